// The program as a process with an ssh:// host, driven by quvctl: a script
// connects with --accept-new-host-key and --password-stdin (the password
// as one line of standard input), works in the shell, and sees the host
// close the session.
#include <gtest/gtest.h>

#include "../session/SshServer.h"
#include "RunningProgram.h"

using namespace quvtest;

namespace {

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(SshProgram, ScriptConnectsWithItsAnswersAndTheHostCloses) {
  SshServer server;
  if (!server.Ok()) GTEST_SKIP() << server.Why;
  ScopedHome home;  // the program inherits HOME: its own .ssh folder
  Running r([&](quv::TSettingsRec& s) {
    s.HostName.assign(server.HostName());
    s.ConnectNetworkAtStart = 0;
  });
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Code == 0; }));
  // The script brings both answers: the unknown key is saved, the
  // password answers the host's keyboard-interactive prompt.
  QProcess connect;
  connect.setProcessEnvironment(r.Env());
  connect.start(QStringLiteral(QUV_BIN_DIR "/quvctl"),
                {"run", "connect-network", "--accept-new-host-key", "--password-stdin"});
  connect.write(QByteArray(kSshTestPassword) + "\n");
  connect.closeWriteChannel();
  ASSERT_TRUE(connect.waitForFinished(20000));
  EXPECT_EQ(connect.exitCode(), 0) << connect.readAllStandardError().toStdString();
  const std::string up = "connection: ssh 127.0.0.1:" + std::to_string(server.Port);
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, up); }, 20000))
      << r.Ctl({"status"}).Out << server.TakeLog();
  EXPECT_TRUE(Has(server.TakeLog(), "keyboard-interactive"));
  EXPECT_TRUE(Has(ReadWholeFile(home.SshDir() + "/known_hosts"), "[127.0.0.1]:" + std::to_string(server.Port)));
  // Once the shell reads its input (a login may flush what came before).
  bool shell = false;
  for (int i = 1; i <= 10 && !shell; ++i) {
    ASSERT_EQ(r.Ctl({"type", "--enter", QString("echo QUV=$((%1*7))").arg(i)}).Code, 0);
    shell = WaitFor([&] { return Has(r.Ctl({"screen"}).Out, "QUV=" + std::to_string(i * 7)); }, 2000);
  }
  ASSERT_TRUE(shell) << r.Ctl({"screen"}).Out;
  // The password is nowhere in the program's files.
  for (const char* f : {"QuvWin32.qse", "QUVHIST.TXT"})
    EXPECT_FALSE(Has(ReadWholeFile(r.Home.file(f)), kSshTestPassword));
  ASSERT_EQ(r.Ctl({"type", "--enter", "exit"}).Code, 0);
  EXPECT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, "box: Session Closed!"); }, 20000))
      << r.Ctl({"status"}).Out;
  EXPECT_TRUE(Has(r.Ctl({"status"}).Out, "connection: none"));
}

}  // namespace
