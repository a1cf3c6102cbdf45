// The FTP dialog offscreen against the test FTP server (pyftpdlib) on
// loopback: login and listing, the queue both ways, the listing styles, the
// data connection's address, timeouts, refused logins and hostile names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "FtpPeer.h"
#include "ftplib/FtpForm.h"
#include "support/TempDir.h"

using namespace quvftp;
using quvtest::FtpPeer;
using quvtest::TempDir;

namespace {

// Pumps Qt events for up to 20 ms, then sleeps 2 ms, until cond holds, so socket signals keep
// being delivered while the test waits. Returns false once more than ms milliseconds pass with
// cond still false. The default is 20 seconds.
bool WaitUntil(const std::function<bool()>& cond, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Script calls return a QVariantMap. "out" holds the result's lines and "ok" says whether the call
// was accepted. A missing key converts to an empty list or false.
QStringList Out(const QVariantMap& m) { return m.value(QStringLiteral("out")).toStringList(); }
bool Ok(const QVariantMap& m) { return m.value(QStringLiteral("ok")).toBool(); }

// Matches by prefix because status lines carry a fixed label followed by reply text that varies.
bool HasLine(const QStringList& lines, const QString& prefix) {
  for (const QString& l : lines)
    if (l.startsWith(prefix)) return true;
  return false;
}

// 70000 bytes whose pattern shifts by one every 256 bytes. Because 7 is odd, every byte value
// 0..255 occurs in each 256-byte run, so CR, LF and NUL are all present and any line-end change in
// binary mode would show as a mismatch.
std::string Binary() {
  std::string s;
  for (int i = 0; i < 70000; ++i) s += static_cast<char>((i * 7 + i / 256) & 255);
  return s;
}

// A dialog with the peer's host, logged in, its first listing shown.
struct Dialog {
  // Uses a 10 ms tick, user "user", the given password, the peer's host and a fresh local folder.
  // Every line the client logs is collected in Sent, where tests look up the commands that went
  // out. tweak runs before show and connect, so limits it sets apply from the first reply. Started
  // says only that ScriptConnect accepted the request, not that the login succeeded.
  explicit Dialog(FtpPeer& peer, const QString& password = QStringLiteral("secret"),
                  const std::function<void(TFTPForm&)>& tweak = {}) {
    Form.SetTickInterval(10);
    Form.SetFields(QStringLiteral("user"), password, QString(), peer.Host());
    Form.SetLocalFolder(QString::fromStdString(Local.path()));
    QObject::connect(&Form.Client(), &TFtpClient::Log, [this](const QString& l) { Sent << l; });
    if (tweak) tweak(Form);
    Form.show();
    Started = Ok(Form.ScriptConnect());
  }
  bool Idle() { return Ok(Form.ScriptIdle()); }
  bool WaitIdle() {
    // Idle alone is not enough here: the client's state must also have left stConnecting.
    return WaitUntil([this] { return Idle() && Form.Client().State() != TFtpClient::stConnecting; });
  }
  // Logged in with a listing.
  bool WaitListed() {
    // Waits until all three hold together: the form is idle, ProtocolState is 2, and the status
    // list has a "Remote Directory = " line.
    return WaitUntil(
        [this] { return Idle() && Form.Client().ProtocolState() == 2 && HasStatus("Remote Directory = "); });
  }
  bool HasStatus(const char* prefix) { return HasLine(Out(Form.ScriptStatus()), QString::fromUtf8(prefix)); }
  QStringList Remote() { return Out(Form.ScriptRemote()); }
  // Members are destroyed in reverse order, so Form is torn down before the Local folder it points
  // at is removed.
  TempDir Local;
  TFTPForm Form;
  QStringList Sent;
  bool Started = false;
};

}  // namespace

TEST(FtpDialog, LogsInListsAndNeverShowsThePassword) {
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("hello.txt"), "hi\n");
  ASSERT_EQ(::mkdir(peer.Root.file("sub").c_str(), 0755), 0);
  Dialog d(peer);
  ASSERT_TRUE(d.Started);
  ASSERT_TRUE(d.WaitListed());
  // Folders are listed first, with a "DIR : " prefix.
  EXPECT_EQ(d.Remote(), (QStringList{QStringLiteral("DIR : sub"), QStringLiteral("hello.txt")}));
  const QStringList status = Out(d.Form.ScriptStatus());
  for (const char* line : {"Status : Connecting", "Status : Connected Wait Authentication", "Protocol-Authorization",
                           "Protocol-End Transaction", "S: SYST", "Remote System = 215 UNIX Type: L8", "S: LIST",
                           "List : ", "S: PWD", "PWDR : 257", "Remote Directory = /", "NOOP : 200", "Free : "})
    EXPECT_TRUE(HasLine(status, QString::fromLatin1(line))) << line;
  EXPECT_TRUE(d.Form.windowTitle().startsWith(QStringLiteral("Quv FTP Dialog. Connected to 127.0.0.1. UNIX")));
  // The password "secret" must not appear in any status or log line. The log masks it as "PASS
  // ****".
  for (const QString& l : status + d.Sent) EXPECT_FALSE(l.contains(QStringLiteral("secret"))) << l.toStdString();
  EXPECT_TRUE(d.Sent.contains(QStringLiteral("PASS ****")));

  // The sequencer walks into a folder from its entry and lists it.
  quvtest::WriteWholeFile(peer.Root.file("sub/inner.txt"), "x");
  // Fails for a name that is not in the current listing.
  EXPECT_FALSE(Ok(d.Form.ScriptCd(QStringLiteral("nothere"))));
  ASSERT_TRUE(Ok(d.Form.ScriptCd(QStringLiteral("sub"))));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.Remote().contains(QStringLiteral("inner.txt")); }));
  EXPECT_TRUE(d.HasStatus("Changed Remote Directory = 250"));
  EXPECT_EQ(d.Form.RemoteDir, QStringLiteral("/sub"));

  // Disconnecting resets the window.
  ASSERT_TRUE(Ok(d.Form.ScriptDisconnect()));
  ASSERT_TRUE(WaitUntil([&] { return d.Form.Client().State() == TFtpClient::stDisconnected; }));
  EXPECT_TRUE(d.Remote().isEmpty());
  EXPECT_EQ(d.Form.windowTitle(), QStringLiteral("Quv FTP Dialog."));
  // Once disconnected, Start is refused.
  EXPECT_FALSE(Ok(d.Form.ScriptStart(QString())));
}

TEST(FtpDialog, QueueOfTwoSendsAndAReceive) {
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  const std::string data = Binary();
  quvtest::WriteWholeFile(peer.Root.file("r.bin"), data);
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  quvtest::WriteWholeFile(d.Local.file("a.bin"), data + "a");
  quvtest::WriteWholeFile(d.Local.file("b.txt"), "b\r\nline\n");
  EXPECT_FALSE(Ok(d.Form.ScriptQueueSend({QStringLiteral("missing")})));
  EXPECT_FALSE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("not-listed")})));
  ASSERT_TRUE(Ok(d.Form.ScriptQueueSend({QStringLiteral("a.bin"), QStringLiteral("b.txt")})));
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("r.bin")})));
  // The queue shows the full local path; the server gets the base name.
  EXPECT_EQ(d.Form.TransferFilesBox->item(0)->text(), QStringLiteral("SND : ") + d.Form.LocalFolder() + "/a.bin");
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringLiteral("binary"))));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.Remote().contains(QStringLiteral("a.bin")); }));
  EXPECT_EQ(quvtest::ReadWholeFile(peer.Root.file("a.bin")), data + "a");
  EXPECT_EQ(quvtest::ReadWholeFile(peer.Root.file("b.txt")), "b\r\nline\n");
  EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("r.bin")), data);
  const QStringList lines = Out(d.Form.ScriptTransfers());
  ASSERT_EQ(lines.size(), 6) << lines.join('|').toStdString();
  // Each entry gives two lines, the entry with its size in ten digits and then the reply line, so
  // three entries make six. 70001 shows as 0000070001.
  EXPECT_EQ(lines[0], QStringLiteral("SND : ") + d.Form.LocalFolder() + "/a.bin   0000070001");
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("   226")));
  EXPECT_EQ(lines[4], QStringLiteral("RCV : r.bin   0000070000"));
  EXPECT_TRUE(d.HasStatus("Sending File : b.txt"));
  EXPECT_TRUE(d.HasStatus("Receiving File : r.bin"));
  EXPECT_TRUE(d.HasStatus("Binary : 200"));
  // No working files are left in the local folder.
  EXPECT_EQ(QDir(d.Form.LocalFolder()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// The rawascii server stores what it gets unchanged. A send of "x\ny\n" must arrive as
// "x\r\ny\r\n", and the received "p\r\nq\r\n" must land as "p\nq\n".
TEST(FtpDialog, AsciiConvertsLineEnds) {
  // The server keeps the bytes as they come: the conversion is the client's.
  FtpPeer peer("rawascii");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("dos.txt"), "p\r\nq\r\n");
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  quvtest::WriteWholeFile(d.Local.file("unix.txt"), "x\ny\n");
  ASSERT_TRUE(Ok(d.Form.ScriptQueueSend({QStringLiteral("unix.txt")})));
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("dos.txt")})));
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringLiteral("ascii"))));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.Remote().contains(QStringLiteral("unix.txt")); }));
  EXPECT_EQ(quvtest::ReadWholeFile(peer.Root.file("unix.txt")), "x\r\ny\r\n");
  EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("dos.txt")), "p\nq\n");
}

TEST(FtpDialog, ListingStylesOfTheServersSystem) {
  struct Case {
    const char* Mode;
    QStringList Remote;
    const char* Caption;
  } cases[] = {
      {"win32", {"DIR : SUBDIR", "report one.txt"}, "WIN32"},
      {"vms", {"DIR : SUB", "DATA.TXT;2"}, "VMS V7.3"},
      {"tops20", {"PS:<USER>", "FILE.TXT.1", "OTHER.DAT.3"}, "TOPS20"},
  };
  // Each mode is a server reporting a different system. The parsed listing and the end of the
  // window title must match that system.
  for (const Case& c : cases) {
    FtpPeer peer(c.Mode);
    ASSERT_NE(peer.Port, 0);
    Dialog d(peer);
    ASSERT_TRUE(d.WaitListed()) << c.Mode;
    EXPECT_EQ(d.Remote(), c.Remote) << c.Mode;
    EXPECT_TRUE(d.Form.windowTitle().endsWith(QString::fromLatin1(c.Caption))) << c.Mode;
    if (std::string(c.Mode) == "vms") {
      // The remote name keeps its version, the local one does not; the
      // folder is changed into by its name without ".DIR;1".
      ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("DATA.TXT;2")})));
      ASSERT_TRUE(Ok(d.Form.ScriptStart(QString())));
      ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Receiving File : DATA.TXT"); }));
      ASSERT_TRUE(WaitUntil([&] { return d.Idle(); }));
      EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("DATA.TXT")), "owned");
      ASSERT_TRUE(Ok(d.Form.ScriptCd(QStringLiteral("SUB"))));
      ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("S : CWD SUB"); }));
    }
  }
}

// For each mode, the receive counts as done when the transfer report has its two lines and the
// local file holds the server's data.
TEST(FtpDialog, DataConnectionsGoToTheControlPeer) {
  // masq: EPSV refused, PASV names 127.0.0.2 where nothing listens; active:
  // EPSV and PASV refused, the server connects back.
  for (const char* mode : {"masq", "active"}) {
    FtpPeer peer(mode);
    ASSERT_NE(peer.Port, 0);
    quvtest::WriteWholeFile(peer.Root.file("f.txt"), "data");
    Dialog d(peer);
    ASSERT_TRUE(d.WaitListed()) << mode;
    EXPECT_EQ(d.Remote(), QStringList{QStringLiteral("f.txt")}) << mode;
    ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("f.txt")})));
    ASSERT_TRUE(Ok(d.Form.ScriptStart(QString())));
    ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 2; })) << mode;
    EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("f.txt")), "data") << mode;
  }
}

// ReplyTimeoutMs of 300 makes the silent server trip the reply timeout quickly. After it, the
// client disconnects and the Connect button is enabled again.
TEST(FtpDialog, SilentServerTimesOutAndGoesIdle) {
  FtpPeer peer("stall");
  ASSERT_NE(peer.Port, 0);
  Dialog d(peer, QStringLiteral("secret"), [](TFTPForm& f) { f.Client().ReplyTimeoutMs = 300; });
  ASSERT_TRUE(WaitUntil([&] { return d.HasStatus("Receive Timeout : "); }));
  ASSERT_TRUE(d.WaitIdle());
  EXPECT_TRUE(d.HasStatus("Status : DisConnected"));
  EXPECT_TRUE(d.Form.Connect->isEnabled());
}

// The QTcpServer accepts the connection but never sends a greeting, so the 300 ms connect timeout
// fires.
TEST(FtpDialog, ConnectTimesOut) {
  // A listening socket that never greets: the connect times out.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  TFTPForm form;
  form.SetTickInterval(10);
  form.Client().ConnectTimeoutMs = 300;
  form.SetFields("u", "p", "", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
  ASSERT_TRUE(Ok(form.ScriptConnect()));
  ASSERT_TRUE(WaitUntil([&] { return HasLine(Out(form.ScriptStatus()), QStringLiteral("Connect Timeout : ")); }));
  EXPECT_TRUE(Ok(form.ScriptIdle()));
  EXPECT_TRUE(form.Connect->isEnabled());
  // No host name: refused without connecting.
  form.SetFields("u", "p", "", QString());
  // A refused ScriptConnect gives its reason under "why".
  EXPECT_EQ(form.ScriptConnect().value("why").toString(), QStringLiteral("No HostName specified"));
}

// A wrong password brings a 530 reply. The session stops there: SYST is never sent and the listing
// stays empty.
TEST(FtpDialog, RefusedLoginLeavesTheListEmpty) {
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  Dialog d(peer, QStringLiteral("wrong"));
  ASSERT_TRUE(WaitUntil([&] { return d.HasStatus("Free : 530"); }));
  ASSERT_TRUE(d.WaitIdle());
  EXPECT_TRUE(d.Remote().isEmpty());
  EXPECT_FALSE(d.HasStatus("S: SYST"));
}

TEST(FtpDialog, HostileNamesStayInTheFolder) {
  FtpPeer peer("hostile");
  ASSERT_NE(peer.Port, 0);
  TempDir outer;
  const std::string folder = outer.file("in");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  quvtest::WriteWholeFile(outer.file("target"), "keep");
  ASSERT_EQ(::symlink(outer.file("target").c_str(), (folder + "/linked").c_str()), 0);
  quvtest::WriteWholeFile(peer.Root.file("victim"), "v");
  // Recorded first so that a /tmp/evilabs left by something else cannot fail the test.
  const bool absBefore = QFile::exists(QStringLiteral("/tmp/evilabs"));
  Dialog d(peer);
  d.Form.SetLocalFolder(QString::fromStdString(folder));
  ASSERT_TRUE(d.WaitListed());
  QStringList remote = d.Remote();
  // Six names are listed. The first, a folder whose name holds a CR, is set aside for the ScriptCd
  // check, and the other five are queued.
  ASSERT_EQ(remote.size(), 6);
  ASSERT_EQ(remote.takeFirst(), QStringLiteral("DIR : d\rDELE victim"));
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive(remote)));
  // "linked" exists: replacing it is asked for.
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringList{QStringLiteral("replace")})));
  // Ten report lines means all five entries finished, two lines each.
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 10; }));
  // Both names land inside the chosen folder. Nothing is written to the outer folder or to /tmp.
  EXPECT_EQ(quvtest::ReadWholeFile(folder + "/evil"), "owned");
  EXPECT_EQ(quvtest::ReadWholeFile(folder + "/evilabs"), "owned");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(outer.file("evil"))));
  EXPECT_EQ(QFile::exists(QStringLiteral("/tmp/evilabs")), absBefore);
  // The symlink is replaced by the file, its target untouched.
  struct stat st {};
  ASSERT_EQ(::lstat((folder + "/linked").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(quvtest::ReadWholeFile(outer.file("target")), "keep");
  // The names with a CR are never sent: no DELE reached the server.
  EXPECT_TRUE(d.HasStatus("Refused : the name bad"));
  ASSERT_TRUE(Ok(d.Form.ScriptCd(QStringLiteral("d\rDELE victim"))));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Refused : a name or argument holds CR, LF or NUL"); }));
  EXPECT_EQ(quvtest::ReadWholeFile(peer.Root.file("victim")), "v");
  EXPECT_TRUE(d.HasStatus("Refused : the name .. does not name a file"));
  // Exactly three files remain in the folder: evil, evilabs and the replaced linked. Neither
  // refused name produced a file.
  EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
  // A typed command with a line break goes nowhere either.
  EXPECT_FALSE(Ok(d.Form.ScriptCommand(QStringLiteral("NOOP\r\nDELE victim"))));
  EXPECT_EQ(quvtest::ReadWholeFile(peer.Root.file("victim")), "v");
}

// The file is deleted on the server after it was listed, so the RETR fails. The old local copy
// must survive, with no working file beside it.
TEST(FtpDialog, FailedReceiveKeepsTheOldFileAndLeavesNothing) {
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("gone.txt"), "new");
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  quvtest::WriteWholeFile(d.Local.file("gone.txt"), "old");
  ASSERT_EQ(::unlink(peer.Root.file("gone.txt").c_str()), 0);
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("gone.txt")})));
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringList{QStringLiteral("replace")})));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 2; }));
  EXPECT_TRUE(d.HasStatus("Retrieve File Command Failed."));
  EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("gone.txt")), "old");
  EXPECT_EQ(QDir(d.Form.LocalFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// "SITE HELP" goes to the server as typed and its 214 reply is logged. The lower-case "help" fills
// the transfer list with a list of supported commands and also sends HELP to the server.
TEST(FtpDialog, TypedCommandsAndHelp) {
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  ASSERT_TRUE(Ok(d.Form.ScriptCommand(QStringLiteral("SITE HELP"))));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Execute : 214"); }));
  EXPECT_TRUE(d.HasStatus("EXEC : SITE HELP"));
  ASSERT_TRUE(Ok(d.Form.ScriptCommand(QStringLiteral("help"))));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && !Out(d.Form.ScriptTransfers()).isEmpty(); }));
  const QStringList help = Out(d.Form.ScriptTransfers());
  EXPECT_EQ(help.first(), QStringLiteral("Help - List of supported commands"));
  EXPECT_GT(help.size(), 3);
  EXPECT_TRUE(d.HasStatus("S: HELP"));
}

// A vsftpd process serves as the server. Port 0 means it did not start. The login is anonymous
// with an empty password, and the same 70000-byte pattern is sent.
TEST(FtpDialog, RealUnixServer) {
  quvtest::Vsftpd server;
  ASSERT_NE(server.Port, 0) << "vsftpd did not start";
  quvtest::WriteWholeFile(server.Root.file("pub/there.txt"), "from vsftpd\n");
  TempDir local;
  quvtest::WriteWholeFile(local.file("up.bin"), Binary());
  TFTPForm form;
  form.SetTickInterval(10);
  form.SetFields(QStringLiteral("anonymous"), QString(), QString(), server.Host());
  form.SetLocalFolder(QString::fromStdString(local.path()));
  ASSERT_TRUE(Ok(form.ScriptConnect()));
  // ProtocolState 2 is part of idle here because this form has no Dialog helper.
  auto idle = [&] { return Ok(form.ScriptIdle()) && form.Client().ProtocolState() == 2; };
  ASSERT_TRUE(WaitUntil([&] { return idle() && Out(form.ScriptRemote()).contains(QStringLiteral("DIR : pub")); }))
      << Out(form.ScriptStatus()).join('\n').toStdString();
  ASSERT_TRUE(Ok(form.ScriptCd(QStringLiteral("pub"))));
  ASSERT_TRUE(WaitUntil([&] { return idle() && Out(form.ScriptRemote()).contains(QStringLiteral("there.txt")); }));
  // Run as the test's user, vsftpd does not change its root.
  EXPECT_TRUE(form.RemoteDir.endsWith(QStringLiteral("/pub")));
  ASSERT_TRUE(Ok(form.ScriptQueueSend({QStringLiteral("up.bin")})));
  ASSERT_TRUE(Ok(form.ScriptQueueReceive({QStringLiteral("there.txt")})));
  ASSERT_TRUE(Ok(form.ScriptStart(QStringLiteral("binary"))));
  ASSERT_TRUE(WaitUntil([&] { return idle() && Out(form.ScriptRemote()).contains(QStringLiteral("up.bin")); }));
  EXPECT_EQ(quvtest::ReadWholeFile(server.Root.file("pub/up.bin")), Binary());
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("there.txt")), "from vsftpd\n");
}

// The slow server keeps the receive running. Waiting for DocBytes > 0 makes the abort hit a
// transfer that is in progress.
TEST(FtpDialog, AbortStopsAReceiveAndLeavesNothing) {
  FtpPeer peer("slow");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("slow.bin"), "x");
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("slow.bin")})));
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QString())));
  ASSERT_TRUE(WaitUntil([&] { return d.Form.Client().DocBytes() > 0; }));
  ASSERT_TRUE(Ok(d.Form.ScriptAbort()));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Transfer Aborted : "); }))
      << Out(d.Form.ScriptStatus()).join('\n').toStdString();
  EXPECT_TRUE(d.Form.Client().Connected());
  // After the abort the control connection stays open and no partial file is left.
  EXPECT_TRUE(QDir(d.Form.LocalFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // The connection still answers in order.
  const qsizetype before = Out(d.Form.ScriptStatus()).size();
  ASSERT_TRUE(Ok(d.Form.ScriptCommand(QStringLiteral("PWD"))));
  // More than four new status lines must arrive, including the PWD and NOOP replies. This shows
  // replies still pair with the commands that asked for them.
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptStatus()).size() > before + 4; }));
  const QStringList after = Out(d.Form.ScriptStatus()).mid(before);
  EXPECT_TRUE(HasLine(after, QStringLiteral("PWDR : 257"))) << after.join('\n').toStdString();
  EXPECT_TRUE(HasLine(after, QStringLiteral("NOOP : 200"))) << after.join('\n').toStdString();
}

// The flood server sends replies with no end. With MaxReplyLines at 1000, the client refuses the
// reply and disconnects, and the status list stays under 100 lines.
TEST(FtpDialog, EndlessRepliesAreBounded) {
  FtpPeer peer("flood");
  ASSERT_NE(peer.Port, 0);
  Dialog d(peer, QStringLiteral("secret"), [](TFTPForm& f) { f.Client().MaxReplyLines = 1000; });
  ASSERT_TRUE(WaitUntil([&] { return d.HasStatus("Refused : the server's reply has more than 1000 lines"); }));
  ASSERT_TRUE(d.WaitIdle());
  EXPECT_TRUE(d.HasStatus("Status : DisConnected"));
  EXPECT_LT(Out(d.Form.ScriptStatus()).size(), 100);
}

// MaxReplyLines is raised to 10000 so the line limit does not fire before a long line arrives.
// Each PWDR line is cut to 4096 characters after its 7-character "PWDR : " prefix, which makes
// 4103.
TEST(FtpDialog, OverlongReplyLinesAreCut) {
  FtpPeer peer("flood");
  ASSERT_NE(peer.Port, 0);
  TFTPForm form;
  form.Client().MaxReplyLines = 10000;
  form.SetTickInterval(10);
  form.SetFields("user", "secret", "", peer.Host());
  ASSERT_TRUE(Ok(form.ScriptConnect()));
  ASSERT_TRUE(WaitUntil([&] { return HasLine(Out(form.ScriptStatus()), QStringLiteral("PWDR : 257")); }));
  for (const QString& l : Out(form.ScriptStatus()))
    if (l.startsWith(QStringLiteral("PWDR : "))) EXPECT_EQ(l.size(), 4096 + 7);
}

// A MaxListing of 50 bytes is below the win32 listing's size. The listing is aborted and stays
// empty, but the connection is kept.
TEST(FtpDialog, ListingsAreBounded) {
  FtpPeer peer("win32");
  ASSERT_NE(peer.Port, 0);
  Dialog d(peer, QStringLiteral("secret"), [](TFTPForm& f) { f.Client().MaxListing = 50; });
  ASSERT_TRUE(WaitUntil([&] { return d.HasStatus("Refused : the listing is longer than 50 bytes"); }));
  ASSERT_TRUE(d.WaitIdle());
  EXPECT_TRUE(d.HasStatus("Transfer Aborted : "));
  EXPECT_TRUE(d.Remote().isEmpty());
  EXPECT_TRUE(d.Form.Client().Connected());
}

namespace {

// Counts exact matches only. It is used to count how often a command appears in Sent.
int Count(const QStringList& lines, const QString& line) {
  int n = 0;
  for (const QString& l : lines) n += l == line ? 1 : 0;
  return n;
}

// Sorted by name. Hidden and system files are included, so a leftover working file shows up.
QStringList LocalFiles(const Dialog& d) {
  return QDir(d.Form.LocalFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Answers the question about a local file that exists: clicks the button
// named by the next answer, once per question.
struct Answerer {
  // Every 5 ms, looks for a visible QMessageBox whose objectName equals question. It records the
  // box's text and clicks the button whose text equals the next answer. Once the answers run out
  // it clicks "Cancel". It handles at most one box per tick. QTimer also fires inside a modal
  // box's nested event loop, so questions asked during a click are answered before that click
  // returns.
  explicit Answerer(QStringList answers, const char* question = TFTPForm::kReplaceQuestion)
      : Answers(std::move(answers)) {
    Timer.setInterval(5);
    QObject::connect(&Timer, &QTimer::timeout, [this, question] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->objectName() != QLatin1String(question)) continue;
        Questions << box->text();
        const QString answer = Answers.isEmpty() ? QStringLiteral("Cancel") : Answers.takeFirst();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == answer) b->click();
        return;
      }
    });
    Timer.start();
  }
  QStringList Answers, Questions;
  QTimer Timer;
};

}  // namespace

// Each mode must end with "Incomplete" and the size that actually arrived, 1000000, shown as
// 0001000000. The queue stops before next.txt is requested, the old short.bin is kept, and no
// working file is left. Cancel is disabled and OK is enabled again.
TEST(FtpDialog, AReceiveShorterThanAnnouncedFailsAndKeepsTheOldFile) {
  // The server announces 20000000 bytes (in its 150 reply, or to SIZE),
  // sends 1000000, closes the data connection and replies 226.
  for (const char* mode : {"short", "shortsize"}) {
    FtpPeer peer(mode);
    ASSERT_NE(peer.Port, 0);
    quvtest::WriteWholeFile(peer.Root.file("short.bin"), "announced as 20000000 bytes");
    quvtest::WriteWholeFile(peer.Root.file("next.txt"), "next");
    Dialog d(peer);
    ASSERT_TRUE(d.WaitListed()) << mode;
    quvtest::WriteWholeFile(d.Local.file("short.bin"), "old");
    ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("short.bin"), QStringLiteral("next.txt")})));
    ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringList{QStringLiteral("binary"), QStringLiteral("replace")})));
    ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Queue stopped : "); })) << mode;
    const QString why = QStringLiteral("Incomplete : 1000000 of 20000000 bytes received; nothing was saved");
    const QStringList lines = Out(d.Form.ScriptTransfers());
    ASSERT_EQ(lines.size(), 2) << mode << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("RCV : short.bin   0001000000")) << mode;
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("   ") + why)) << mode << lines[1].toStdString();
    EXPECT_TRUE(d.HasStatus("Retrieve File Command Failed.")) << mode;
    EXPECT_TRUE(HasLine(Out(d.Form.ScriptStatus()), QStringLiteral("Free : ") + why)) << mode;
    EXPECT_TRUE(d.HasStatus("Queue stopped : RCV : short.bin")) << mode;
    // The old file stays, no working file is left, and the queue went no
    // further.
    EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("short.bin")), "old") << mode;
    EXPECT_EQ(LocalFiles(d), QStringList{QStringLiteral("short.bin")}) << mode;
    EXPECT_FALSE(d.Sent.contains(QStringLiteral("RETR next.txt"))) << mode;
    EXPECT_TRUE(d.Form.Client().Incomplete()) << mode;
    EXPECT_FALSE(d.Form.CancelBtn->isEnabled()) << mode;
    EXPECT_TRUE(d.Form.OKBtn->isEnabled()) << mode;
  }
}

// Without options, or with "stop", the queue halts at a.txt and b.txt is not received. "skip"
// keeps the old a.txt and still receives b.txt. "replace" receives both. RETR a.txt is sent only
// when a.txt is replaced. The same server serves every case, and each case gets a fresh local
// folder.
TEST(FtpDialog, AScriptSaysWhetherALocalFileIsReplaced) {
  struct Case {
    QStringList Options;
    const char* A;       // a.txt afterwards
    const char* B;       // b.txt afterwards (none locally before)
    const char* Status;  // a line of the status list
  } cases[] = {
      {{}, "old", "", "Stopped : a.txt exists in the local folder and is not replaced"},
      {{"stop"}, "old", "", "Stopped : a.txt exists in the local folder and is not replaced"},
      {{"skip"}, "old", "new b", "Skipped : a.txt exists in the local folder"},
      {{"replace"}, "new a", "new b", "Receiving File : a.txt"},
  };
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("a.txt"), "new a");
  quvtest::WriteWholeFile(peer.Root.file("b.txt"), "new b");
  for (const Case& c : cases) {
    const std::string name = c.Options.join(',').toStdString();
    Dialog d(peer);
    ASSERT_TRUE(d.WaitListed()) << name;
    quvtest::WriteWholeFile(d.Local.file("a.txt"), "old");
    ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("a.txt"), QStringLiteral("b.txt")})));
    ASSERT_TRUE(Ok(d.Form.ScriptStart(c.Options))) << name;
    ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Remote Directory = ") && d.HasStatus(c.Status); }))
        << name << Out(d.Form.ScriptStatus()).join('\n').toStdString();
    ASSERT_TRUE(d.WaitIdle());
    EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("a.txt")), c.A) << name;
    EXPECT_EQ(QFile::exists(QString::fromStdString(d.Local.file("b.txt"))), *c.B != 0) << name;
    if (*c.B) EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("b.txt")), c.B) << name;
    EXPECT_EQ(Count(d.Sent, QStringLiteral("RETR a.txt")), std::string(c.A) == "old" ? 0 : 1) << name;
  }
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("a.txt")})));
  // An option the script does not know is refused, and the reason names it.
  EXPECT_EQ(d.Form.ScriptStart(QStringList{QStringLiteral("overwrite")}).value("why").toString(),
            QStringLiteral("unknown option: overwrite"));
}

// Clicking OK asks about each existing file, and the Answerer clicks the answers in order.
// "Replace all" is asked once and covers .b too. "Cancel" stops the queue with both old files in
// place. Two local files afterwards means no working file was left.
TEST(FtpDialog, StartAsksBeforeReplacingALocalFile) {
  // Both files exist locally; Start asks for each (or once for Replace
  // all); Cancel stops the queue.
  struct Case {
    QStringList Answers;
    int Questions;
    const char* A;
    const char* B;
  } cases[] = {
      {{"Replace", "Skip"}, 2, "new a", "old b"},
      {{"Replace all"}, 1, "new a", "new b"},
      {{"Skip", "Replace"}, 2, "old a", "new b"},
      {{"Cancel"}, 1, "old a", "old b"},
  };
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("a.txt"), "new a");
  quvtest::WriteWholeFile(peer.Root.file(".b"), "new b");
  for (const Case& c : cases) {
    const std::string name = c.Answers.join(',').toStdString();
    Dialog d(peer);
    ASSERT_TRUE(d.WaitListed()) << name;
    quvtest::WriteWholeFile(d.Local.file("a.txt"), "old a");
    quvtest::WriteWholeFile(d.Local.file(".b"), "old b");
    ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("a.txt"), QStringLiteral(".b")})));
    ASSERT_TRUE(d.Form.OKBtn->isEnabled());
    Answerer answerer(c.Answers);
    d.Form.OKBtn->click();
    ASSERT_TRUE(WaitUntil([&] { return d.Idle() && !d.Form.CancelBtn->isEnabled() && !d.Form.QueueRunning(); }))
        << name;
    ASSERT_TRUE(d.WaitIdle());
    EXPECT_EQ(answerer.Questions.size(), c.Questions) << name;
    ASSERT_FALSE(answerer.Questions.isEmpty()) << name;
    EXPECT_EQ(answerer.Questions[0], QStringLiteral("a.txt already exists in ") + d.Form.LocalFolder() +
                                         QStringLiteral(".\nReplace it with the remote file a.txt?"));
    EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("a.txt")), c.A) << name;
    EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file(".b")), c.B) << name;
    EXPECT_EQ(LocalFiles(d).size(), 2) << name;
  }
}

// The dups server lists a/dup.txt and b/dup.txt, which share a base name. The first lands as
// dup.txt. The second is refused before any RETR is sent, so its report line shows size 0 and the
// local folder holds one file.
TEST(FtpDialog, TwoRemoteFilesNeverLandOnOneLocalFile) {
  FtpPeer peer("dups");
  ASSERT_NE(peer.Port, 0);
  for (const char* dir : {"a", "b"}) {
    ASSERT_EQ(::mkdir(peer.Root.file(dir).c_str(), 0755), 0);
    quvtest::WriteWholeFile(peer.Root.file(std::string(dir) + "/dup.txt"), std::string("from ") + dir);
  }
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  ASSERT_EQ(d.Remote(), (QStringList{QStringLiteral("a/dup.txt"), QStringLiteral("b/dup.txt")}));
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive(d.Remote())));
  // Even told to replace, the second never replaces the first.
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringList{QStringLiteral("replace")})));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 4; }));
  EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("dup.txt")), "from a");
  EXPECT_TRUE(d.HasStatus("Refused : dup.txt was received from /a/dup.txt and is not replaced by /b/dup.txt"));
  const QStringList lines = Out(d.Form.ScriptTransfers());
  EXPECT_EQ(lines[2], QStringLiteral("RCV : b/dup.txt   0000000000"));
  EXPECT_EQ(Count(d.Sent, QStringLiteral("RETR b/dup.txt")), 0);
  EXPECT_EQ(LocalFiles(d), QStringList{QStringLiteral("dup.txt")});
}

// The first run leaves four report lines, two entries with two lines each. A finished queue
// disables OK and the script's Start is refused. The test then forces OK back on and clicks it:
// the RETR and STOR counts below stay at one, so nothing reruns.
TEST(FtpDialog, StartAgainRunsOnlyWhatIsLeft) {
  FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("r.txt"), "r");
  quvtest::WriteWholeFile(peer.Root.file("s.txt"), "s");
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  quvtest::WriteWholeFile(d.Local.file("up.txt"), "up");
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("r.txt")})));
  ASSERT_TRUE(Ok(d.Form.ScriptQueueSend({QStringLiteral("up.txt")})));
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QString())));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 4; }));
  // Done: Start has nothing to run, by script or by button.
  EXPECT_FALSE(d.Form.OKBtn->isEnabled());
  EXPECT_EQ(d.Form.ScriptStart(QString()).value("why").toString(), QStringLiteral("every entry of the queue is done"));
  d.Form.OKBtn->setEnabled(true);
  d.Form.OKBtn->click();
  ASSERT_TRUE(d.WaitIdle());
  // A new entry runs alone.
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("s.txt")})));
  EXPECT_TRUE(d.Form.OKBtn->isEnabled());
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QString())));
  // Only the new entry runs. The report grows from four lines to six, with its entry line at index
  // 4.
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 6; }));
  ASSERT_TRUE(d.WaitIdle());
  EXPECT_EQ(Count(d.Sent, QStringLiteral("RETR r.txt")), 1);
  EXPECT_EQ(Count(d.Sent, QStringLiteral("STOR up.txt")), 1);
  EXPECT_EQ(Count(d.Sent, QStringLiteral("RETR s.txt")), 1);
  EXPECT_EQ(Out(d.Form.ScriptTransfers())[4], QStringLiteral("RCV : s.txt   0000000001"));
  EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("s.txt")), "s");
}

// All entries are selected and deleted while slow.bin is being received. other.bin is removed but
// the running entry stays, and after the abort, other.bin is never requested.
TEST(FtpDialog, TheRunningEntryStaysInTheQueue) {
  FtpPeer peer("slow");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("slow.bin"), "x");
  quvtest::WriteWholeFile(peer.Root.file("other.bin"), "y");
  Dialog d(peer);
  ASSERT_TRUE(d.WaitListed());
  ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("slow.bin"), QStringLiteral("other.bin")})));
  ASSERT_TRUE(Ok(d.Form.ScriptStart(QString())));
  ASSERT_TRUE(WaitUntil([&] { return d.Form.Client().DocBytes() > 0; }));
  EXPECT_TRUE(d.Sent.contains(QStringLiteral("RETR slow.bin")));
  // Delete with every entry selected: the others go, the running one stays.
  d.Form.TransferFilesBox->selectAll();
  QTest::keyClick(d.Form.TransferFilesBox, Qt::Key_Delete);
  ASSERT_EQ(d.Form.TransferFilesBox->count(), 1);
  EXPECT_EQ(d.Form.TransferFilesBox->item(0)->text(), QStringLiteral("RCV : slow.bin"));
  EXPECT_TRUE(d.HasStatus("Refused : RCV : slow.bin is being transferred and stays in the queue; Abort stops it"));
  ASSERT_TRUE(Ok(d.Form.ScriptAbort()));
  ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Transfer Aborted : "); }));
  // The report names the file that was being received.
  const QStringList lines = Out(d.Form.ScriptTransfers());
  ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("RCV : slow.bin   "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("   Transfer Aborted : "))) << lines[1].toStdString();
  EXPECT_FALSE(d.Sent.contains(QStringLiteral("RETR other.bin")));
}

// Tries each combination of script or user with keep or drop. 500 KiB is 512000 bytes, and the
// transfer waits until more than 20 KiB has arrived. At 1 KiB every 20 ms the whole file takes
// about 10 seconds, so the final wait allows 60 seconds.
TEST(FtpDialog, AnAbortedReceiveCanBeResumed) {
  // The slow server sends 500 KiB from the REST position, 1 KiB every 20 ms.
  std::string whole;
  for (int i = 0; i < 500 * 1024; ++i) whole += static_cast<char>((i * 7 + i / 256) & 255);
  enum EHow { ScriptKeeps, UserKeeps, ScriptDrops, UserDrops };
  for (EHow how : {ScriptKeeps, UserKeeps, ScriptDrops, UserDrops}) {
    const bool keep = how == ScriptKeeps || how == UserKeeps;
    FtpPeer peer("slow");
    ASSERT_NE(peer.Port, 0);
    quvtest::WriteWholeFile(peer.Root.file("slow.bin"), "x");
    Dialog d(peer);
    ASSERT_TRUE(d.WaitListed()) << how;
    ASSERT_TRUE(Ok(d.Form.ScriptQueueReceive({QStringLiteral("slow.bin")})));
    ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringLiteral("binary"))));
    ASSERT_TRUE(WaitUntil([&] { return d.Form.Client().DocBytes() > 20 * 1024; })) << how;
    std::unique_ptr<Answerer> answerer;
    if (how == UserKeeps || how == UserDrops) {
      answerer = std::make_unique<Answerer>(QStringList{keep ? QStringLiteral("Keep") : QStringLiteral("Delete")},
                                            TFTPForm::kKeepQuestion);
      d.Form.CancelBtn->click();
      EXPECT_EQ(answerer->Questions.size(), 1) << how;
    } else {
      // "now" is not a valid abort option, so it is refused. "keep" keeps what has arrived, and no
      // option drops it.
      EXPECT_FALSE(Ok(d.Form.ScriptAbort(QStringList{QStringLiteral("now")})));
      ASSERT_TRUE(Ok(d.Form.ScriptAbort(keep ? QStringList{QStringLiteral("keep")} : QStringList())));
    }
    ASSERT_TRUE(WaitUntil([&] { return d.Idle() && d.HasStatus("Transfer Aborted : "); })) << how;
    const QStringList kept = LocalFiles(d);
    qint64 at = 0;
    if (keep) {
      // What came is kept in the private working file.
      ASSERT_EQ(kept.size(), 1) << how;
      ASSERT_TRUE(kept[0].startsWith(QStringLiteral(".quvftp-"))) << how;
      struct stat st {};
      const std::string path = d.Local.file(kept[0].toStdString());
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // The kept working file has a ".quvftp-" name, mode 0600 and exactly the first at bytes of
      // the data.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << how;
      at = st.st_size;
      ASSERT_GT(at, 0) << how;
      EXPECT_EQ(quvtest::ReadWholeFile(path), whole.substr(0, static_cast<size_t>(at))) << how;
      EXPECT_TRUE(HasLine(Out(d.Form.ScriptStatus()),
                          QStringLiteral("Kept : %1 bytes of slow.bin; Start resumes the receive").arg(at)))
          << how;
    } else {
      EXPECT_TRUE(kept.isEmpty()) << how;
    }
    ASSERT_TRUE(Ok(d.Form.ScriptStart(QStringLiteral("binary"))));
    ASSERT_TRUE(WaitUntil([&] { return d.Idle() && Out(d.Form.ScriptTransfers()).size() == 4; }, 60000)) << how;
    EXPECT_EQ(quvtest::ReadWholeFile(d.Local.file("slow.bin")), whole) << how;
    EXPECT_EQ(LocalFiles(d), QStringList{QStringLiteral("slow.bin")}) << how;
    // A resume sends REST with the kept size and reports "Resuming". Without kept data, at stays 0
    // and no REST is sent.
    EXPECT_EQ(d.Sent.contains(QStringLiteral("REST %1").arg(at)), keep) << how;
    EXPECT_EQ(d.HasStatus("Resuming File : slow.bin from byte "), keep) << how;
    EXPECT_EQ(Out(d.Form.ScriptTransfers())[2], QStringLiteral("RCV : slow.bin   0000512000")) << how;
  }
}

// SetFieldBytes takes raw bytes. The user field shows them decoded as Latin-1, and the log shows
// the USER line in that decoded form. The server's files are a Latin-1 name and a name made of the
// UTF-8 replacement character's bytes. Each is listed in a form that can be shown, and each lands
// on a local file named with the server's original bytes.
TEST(FtpDialog, BytesThatAreNotUtf8GoAsTheyAre) {
  // The server takes names, users and passwords as bytes: the user
  // "J\xfcrgen" with the password "p\xe4ss" (Latin-1, as an older settings
  // file holds them).
  FtpPeer peer("bytes");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("caf\xe9.txt"), "latin-1");
  quvtest::WriteWholeFile(peer.Root.file("caf\xef\xbf\xbd.txt"), "replacement");
  TFTPForm form;
  form.SetTickInterval(10);
  TempDir local;
  form.SetLocalFolder(QString::fromStdString(local.path()));
  form.SetFieldBytes("J\xfcrgen", "p\xe4ss", "", peer.Host());
  EXPECT_EQ(form.FTpUserIDEdt->text(), QString::fromUtf8("J\xc3\xbcrgen"));
  QStringList sent;
  QObject::connect(&form.Client(), &TFtpClient::Log, [&](const QString& l) { sent << l; });
  ASSERT_TRUE(Ok(form.ScriptConnect()));
  ASSERT_TRUE(WaitUntil([&] {
    return Ok(form.ScriptIdle()) && HasLine(Out(form.ScriptStatus()), QStringLiteral("Remote Directory = "));
  })) << Out(form.ScriptStatus()).join('\n').toStdString();
  EXPECT_TRUE(sent.contains(QString::fromUtf8("USER J\xc3\xbcrgen")));
  EXPECT_EQ(form.Client().ProtocolState(), 2);
  // Both names are listed as they can be shown, and land on two local
  // files that keep the server's bytes.
  const QString latin1 = QString::fromUtf8("caf\xc3\xa9.txt"), replacement = QString::fromUtf8("caf\xef\xbf\xbd.txt");
  ASSERT_TRUE(Out(form.ScriptRemote()).contains(latin1)) << Out(form.ScriptRemote()).join('|').toStdString();
  ASSERT_TRUE(Ok(form.ScriptQueueReceive({latin1, replacement})));
  ASSERT_TRUE(Ok(form.ScriptStart(QStringLiteral("binary"))));
  ASSERT_TRUE(WaitUntil([&] { return Ok(form.ScriptIdle()) && Out(form.ScriptTransfers()).size() == 4; }));
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("caf\xe9.txt")), "latin-1");
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("caf\xef\xbf\xbd.txt")), "replacement");
  EXPECT_TRUE(HasLine(Out(form.ScriptStatus()), QStringLiteral("Receiving File : ") + latin1));

  // A field the user changed goes as typed.
  TFTPForm typed;
  typed.SetTickInterval(10);
  typed.SetFieldBytes("J\xfcrgen", "p\xe4ss", "", peer.Host());
  // Editing the password replaces the stored bytes with the typed text, which the server refuses
  // with 530.
  typed.FTPPasswordEdt->setText(QString::fromUtf8("p\xc3\xa4ss2"));
  ASSERT_TRUE(Ok(typed.ScriptConnect()));
  ASSERT_TRUE(WaitUntil([&] { return HasLine(Out(typed.ScriptStatus()), QStringLiteral("Free : 530")); }))
      << Out(typed.ScriptStatus()).join('\n').toStdString();
}
