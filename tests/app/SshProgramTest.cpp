// The program as a process with an ssh:// host, driven by quvctl: a script
// connects with --accept-new-host-key and --password-stdin (the password
// as one line of standard input), works in the shell, and sees the host
// close the session; run --wait connect-network answers with the outcome
// (up, or failed with the reason, also a refused telnet connection), and
// no copy of a password is left in the program's memory after the login.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "../session/SshServer.h"
#include "RunningProgram.h"

using namespace quvtest;

namespace {

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Where the writable memory of a process holds the text (the start
// addresses of the regions, empty when nowhere).
std::vector<std::string> MemoryHolding(qint64 pid, const std::string& text) {
  std::vector<std::string> where;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) {
    where.push_back("cannot read the memory of " + std::to_string(pid));
    if (mem >= 0) ::close(mem);
    return where;
  }
  std::string line;
  std::vector<char> chunk(1 << 20);
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    const unsigned long long from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const unsigned long long to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    // Chunks that overlap by the text's length, so nothing is missed at a
    // border.
    for (unsigned long long at = from; at < to;) {
      const size_t want = static_cast<size_t>(std::min<unsigned long long>(chunk.size(), to - at));
      const ssize_t n = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
      if (n <= 0) break;
      if (memmem(chunk.data(), static_cast<size_t>(n), text.data(), text.size())) {
        where.push_back(line);
        break;
      }
      if (static_cast<size_t>(n) < want || at + static_cast<unsigned long long>(n) >= to) break;
      at += static_cast<unsigned long long>(n) - (text.size() - 1);
    }
  }
  ::close(mem);
  return where;
}

// quvctl with one line on its standard input.
Result CtlWithInput(Running& r, const QStringList& args, const QByteArray& input) {
  QProcess ctl;
  ctl.setProcessEnvironment(r.Env());
  ctl.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), args);
  ctl.write(input);
  ctl.closeWriteChannel();
  Result result;
  if (!ctl.waitForFinished(60000)) {
    ctl.kill();
    ctl.waitForFinished(3000);
    return result;
  }
  result.Code = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -2;
  result.Out = ctl.readAllStandardOutput().toStdString();
  result.Err = ctl.readAllStandardError().toStdString();
  return result;
}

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

// run --wait connect-network answers with the login's outcome: a wrong
// password fails with the reason, the right one once the session is up.
TEST(SshProgram, AWaitedConnectAnswersWithTheOutcome) {
  SshServer server;
  if (!server.Ok()) GTEST_SKIP() << server.Why;
  ScopedHome home;
  Running r([&](quv::TSettingsRec& s) {
    s.HostName.assign(server.HostName());
    s.ConnectNetworkAtStart = 0;
  });
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Code == 0; }));
  const Result failed =
      CtlWithInput(r, {"run", "--wait", "connect-network", "--accept-new-host-key", "--password-stdin"}, "wrong\n");
  EXPECT_EQ(failed.Code, 1) << failed.Err;
  EXPECT_TRUE(Has(failed.Err, "failed (tried: keyboard-interactive)")) << failed.Err;
  EXPECT_TRUE(Has(r.Ctl({"status"}).Out, "connection: none"));
  // The failure's box is the user's too.
  if (Has(r.Ctl({"status"}).Out, "box: ")) EXPECT_EQ(r.Ctl({"box"}).Code, 0);
  const Result up =
      CtlWithInput(r, {"run", "--wait", "connect-network", "--password-stdin"}, QByteArray(kSshTestPassword) + "\n");
  EXPECT_EQ(up.Code, 0) << up.Err;
  // Up when the answer came, not still connecting.
  EXPECT_TRUE(Has(r.Ctl({"status"}).Out, "connection: ssh 127.0.0.1:" + std::to_string(server.Port)))
      << r.Ctl({"status"}).Out;
}

// After a failed and a successful login by --password-stdin neither
// password is anywhere in the program's memory.
TEST(SshProgram, NoPasswordStaysInTheProgramsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' allocator keeps freed blocks in quarantine and maps
  // terabytes of shadow memory: the search says nothing about the program.
  GTEST_SKIP() << "not meaningful under AddressSanitizer";
#endif
  SshServer server;
  if (!server.Ok()) GTEST_SKIP() << server.Why;
  ScopedHome home;
  Running r([&](quv::TSettingsRec& s) {
    s.HostName.assign(server.HostName());
    s.ConnectNetworkAtStart = 0;
  });
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Code == 0; }));
  const std::string wrong = "wrong-Pass-7Qz";
  CtlWithInput(r, {"run", "connect-network", "--accept-new-host-key", "--password-stdin"},
               QByteArray::fromStdString(wrong + "\n"));
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, "box: "); }, 30000)) << r.Ctl({"status"}).Out;
  EXPECT_EQ(r.Ctl({"box"}).Code, 0);
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, "connection: none"); }, 30000));
  const Result up =
      CtlWithInput(r, {"run", "connect-network", "--password-stdin"}, QByteArray(kSshTestPassword) + "\n");
  EXPECT_EQ(up.Code, 0) << up.Err;
  const std::string connected = "connection: ssh 127.0.0.1:" + std::to_string(server.Port);
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, connected); }, 30000)) << r.Ctl({"status"}).Out;
  bool shell = false;
  for (int i = 1; i <= 10 && !shell; ++i) {
    ASSERT_EQ(r.Ctl({"type", "--enter", QString("echo QUV=$((%1*7))").arg(i)}).Code, 0);
    shell = WaitFor([&] { return Has(r.Ctl({"screen"}).Out, "QUV=" + std::to_string(i * 7)); }, 2000);
  }
  ASSERT_TRUE(shell) << r.Ctl({"screen"}).Out;
  // The search finds what the program does hold: its host name.
  EXPECT_FALSE(MemoryHolding(r.Program.processId(), server.HostName()).empty());
  for (const std::string& secret : {std::string(kSshTestPassword), wrong}) {
    const std::vector<std::string> where = MemoryHolding(r.Program.processId(), secret);
    std::string text;
    for (const std::string& w : where) text += w + "\n";
    EXPECT_TRUE(where.empty()) << secret << " is in the program's memory at\n" << text;
  }
}

// A telnet connect that is refused: run --wait says so (exit 1 with the
// reason); the keep-alive interval is set and read by a script.
TEST(NetworkProgram, AWaitedTelnetConnectThatIsRefusedFailsAndKeepAliveIsSet) {
  uint16_t closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  Running r([&](quv::TSettingsRec& s) {
    s.TelnetPort = closedPort;
    s.ConnectNetworkAtStart = 0;
  });
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Code == 0; }));
  const Result refused = r.Ctl({"run", "--wait", "connect-network"});
  EXPECT_EQ(refused.Code, 1) << refused.Err;
  EXPECT_TRUE(Has(refused.Err, "refused")) << refused.Err;
  if (Has(r.Ctl({"status"}).Out, "box: ")) EXPECT_EQ(r.Ctl({"box"}).Code, 0);
  // The test's own host: up when the answer comes.
  r.Ctl({"run", "keep-alive", "15"});
  EXPECT_EQ(r.Ctl({"run", "keep-alive"}).Out, "15\n");
  EXPECT_TRUE(Has(ReadWholeFile(r.Home.file("QuvWin.INI")), "KeepAliveSeconds=15"));
  EXPECT_EQ(r.Ctl({"run", "keep-alive", "-1"}).Code, 1);
}

}  // namespace
