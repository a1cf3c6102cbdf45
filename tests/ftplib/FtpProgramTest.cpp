// The FTP dialog of the running program, driven by quvctl against the test
// FTP server: a script chooses what happens to a local file of the same
// name, and a file cut short is reported and not kept.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "app/RunningProgram.h"
#include "ftplib/FtpPeer.h"
#include "support/TempDir.h"

using quvtest::Result;
using quvtest::Running;
using quvtest::TempDir;

namespace {

// Substring test used to look for expected lines inside the program's multi-line output.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(FtpProgram, ScriptsChooseReplacingAndAShortFileIsNotKept) {
  // In mode "short", the test expects the receive of short.bin to end at 1000000 of 20000000
  // bytes.
  quvtest::FtpPeer peer("short");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("short.bin"), "announced as 20000000 bytes");
  quvtest::WriteWholeFile(peer.Root.file("whole.txt"), "whole");
  // The lambda edits the settings record before the program starts.
  Running r([&](quv::TSettingsRec& s) {
    s.FtpHostName.assign(peer.Host().toStdString());
    s.FtpUserName.assign("user");
  });
  ASSERT_TRUE(r.Ready());
  TempDir local;
  // This existing local "short.bin" is the name clash that the start options decide about.
  quvtest::WriteWholeFile(local.file("short.bin"), "old");
  {
    QProcess open;
    open.setProcessEnvironment(r.Env());
    // The password goes in on stdin rather than in the argument list.
    open.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), {"run", "ftp-open", "--password-stdin"});
    open.write("secret\n");
    open.closeWriteChannel();
    ASSERT_TRUE(open.waitForFinished(20000));
    ASSERT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
  }
  ASSERT_EQ(r.Ctl({"run", "ftp-connect"}).Code, 0);
  // The control timeout (70000 ms) is longer than the 60 s wait, so ftp-wait reports before Ctl
  // gives up.
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-local", QString::fromStdString(local.path())}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-queue-receive", "short.bin", "whole.txt"}).Code, 0);

  // "--overwrite" is not among the accepted flags, so the call exits with 1 and prints the usage
  // text.
  const Result bad = r.Ctl({"run", "ftp-start", "--overwrite"});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_TRUE(Has(bad.Err, "ftp-start takes --ascii or --binary, and --replace, --skip or --stop")) << bad.Err;

  // By default a script never replaces: the queue stops at the file.
  ASSERT_EQ(r.Ctl({"run", "ftp-start", "--binary"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  std::string status = r.Ctl({"run", "ftp-status"}).Out;
  EXPECT_TRUE(Has(status, "Stopped : short.bin exists in the local folder and is not replaced\n")) << status;
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("short.bin")), "old");
  // whole.txt is not fetched because the queue halted at its first entry.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(local.file("whole.txt"))));

  // Told to replace, the receive comes short: reported, not kept, the queue
  // stops.
  ASSERT_EQ(r.Ctl({"run", "ftp-start", "--binary", "--replace"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  status = r.Ctl({"run", "ftp-status"}).Out;
  EXPECT_TRUE(Has(status, "Free : Incomplete : 1000000 of 20000000 bytes received; nothing was saved")) << status;
  EXPECT_TRUE(Has(status, "Queue stopped : RCV : short.bin\n")) << status;
  const std::string transfers = r.Ctl({"run", "ftp-transfers"}).Out;
  EXPECT_TRUE(Has(transfers, "RCV : short.bin   0001000000\n   Incomplete : 1000000 of 20000000 bytes received"))
      << transfers;
  EXPECT_FALSE(Has(transfers, "whole.txt")) << transfers;
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("short.bin")), "old");
  // Counting every file, hidden ones included, checks that the cut-short receive left no partial
  // or temporary file behind.
  EXPECT_EQ(QDir(QString::fromStdString(local.path())).entryList(QDir::Files | QDir::Hidden).size(), 1);

  // Skipping it, the rest of the queue runs.
  ASSERT_EQ(r.Ctl({"run", "ftp-start", "--skip"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("whole.txt")), "whole");
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("short.bin")), "old");
  // Once every entry is done, a plain start is refused with exit code 1.
  const Result again = r.Ctl({"run", "ftp-start"});
  EXPECT_EQ(again.Code, 1);
  EXPECT_TRUE(Has(again.Err, "every entry of the queue is done")) << again.Err;
  const Result abort = r.Ctl({"run", "ftp-abort", "--later"});
  EXPECT_EQ(abort.Code, 1);
  EXPECT_TRUE(Has(abort.Err, "unknown option: --later")) << abort.Err;

  // run --yes consents to replacing, as for the program's other files.
  quvtest::WriteWholeFile(peer.Root.file("whole.txt"), "whole again");
  ASSERT_EQ(r.Ctl({"run", "ftp-queue-receive", "whole.txt"}).Code, 0);
  // "--yes" comes before the command name and stands in for "--replace" when overwriting
  // whole.txt.
  ASSERT_EQ(r.Ctl({"run", "--yes", "ftp-start"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("whole.txt")), "whole again");
  EXPECT_EQ(r.Ctl({"run", "ftp-close"}).Code, 0);
}

// The user name and password bytes are not valid UTF-8. Login is judged by the status lines and by
// the absence of a 530 reply.
TEST(FtpProgram, SettingsFieldsThatAreNotUtf8LogIn) {
  // Latin-1 user name and password in the settings file.
  quvtest::FtpPeer peer("bytes");
  ASSERT_NE(peer.Port, 0);
  Running r([&](quv::TSettingsRec& s) {
    s.FtpHostName.assign(peer.Host().toStdString());
    s.FtpUserName.assign("J\xfcrgen");
    s.FtpPassword.assign("p\xe4ss");
  });
  ASSERT_TRUE(r.Ready());
  // Without "--password-stdin", the password comes from the settings record.
  ASSERT_EQ(r.Ctl({"run", "ftp-open"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-connect"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  const std::string status = r.Ctl({"run", "ftp-status"}).Out;
  EXPECT_TRUE(Has(status, "Protocol-End Transaction\n")) << status;
  EXPECT_TRUE(Has(status, "Remote Directory = /\n")) << status;
  EXPECT_FALSE(Has(status, "Free : 530")) << status;
  EXPECT_EQ(r.Ctl({"run", "ftp-close"}).Code, 0);
}
