// SSH connections of the assembled session against a real sshd on
// loopback (SshServer.h): key logins (key file, agent), the password by
// keyboard-interactive, the terminal type and size the host sees and the
// width change, every byte value through the channel into a binary receive
// file, PADS with the switch's side in the remote shell, the host-key
// questions (unknown: accepted and saved; changed: refused; revoked:
// refused), a wrong password and the question after it, TN3270 refused,
// the host closing, a host gone silent found by the keep-alive, and no
// socket to the host left after a disconnect.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <fstream>
#include <sstream>

#include "LiveSession.h"
#include "SshServer.h"
#include "net/SshTarget.h"
#include "session/Control.h"

using namespace quv;
using namespace quvtest;

namespace {

// The descriptors of this process that are TCP sockets connected to that
// loopback port.
std::vector<int> SocketsTo(uint16_t port) {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  while (const dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == dirfd(dir)) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == port) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

// The processes below pid (children, grandchildren, ...).
std::vector<pid_t> Descendants(pid_t pid) {
  std::vector<pid_t> all{pid}, found;
  for (size_t i = 0; i < all.size(); ++i) {
    DIR* dir = opendir("/proc");
    if (!dir) break;
    while (const dirent* e = readdir(dir)) {
      const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
      if (p <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == all[i]) {
        all.push_back(p);
        found.push_back(p);
      }
    }
    closedir(dir);
  }
  return found;
}

struct SshFixture : ::testing::Test {
  SshServer Server;
  ScopedHome Home;
  std::unique_ptr<LiveSession> L;

  void SetUp() override {
    if (!Server.Ok()) GTEST_SKIP() << Server.Why;
    L = std::make_unique<LiveSession>();
  }
  void TearDown() override {
    if (L) L->S().DisconnectNetwork();
    L.reset();
  }
  TSession& S() { return L->S(); }
  void UseKeyFile() {
    WriteWholeFile(Home.SshDir() + "/id_ed25519", ReadWholeFile(Server.UserKey));
    WriteWholeFile(Home.SshDir() + "/id_ed25519.pub", ReadWholeFile(Server.UserKey + ".pub"));
    ::chmod((Home.SshDir() + "/id_ed25519").c_str(), 0600);
  }
  void KnowHost() { WriteWholeFile(Home.SshDir() + "/known_hosts", Server.KnownHostsLine()); }
  std::string Status() {
    for (const std::string& line : StatusLines(S()))
      if (line.rfind("connection: ", 0) == 0) return line;
    return {};
  }
  bool Connected() { return S().Network.SessionOpen(); }
  // Waits until connected or a box was shown; once connected, until the
  // shell reads its input (a login may flush what was typed before).
  bool ConnectAndWait(const TCommandArgs& args = {}) {
    S().Settings.HostName.assign(Server.HostName());
    const size_t boxes = L->View.Messages.size();
    EXPECT_TRUE(S().Commands.Run("connect-network", args));
    if (!Until([&] { return Connected() || L->View.Messages.size() > boxes; }, 20000) || !Connected()) return false;
    for (int i = 0; i < 10; ++i) {
      const std::string probe = "UP=" + std::to_string(++Probes * 2);
      L->Type("echo UP=$((" + std::to_string(Probes) + "*2))\r");
      if (Until([&] { return L->Shows(probe); }, 2000)) return true;
    }
    return false;
  }
  int Probes = 0;
  std::string Boxes() {
    std::string all;
    for (const auto& m : L->View.Messages) all += m + "\n";
    return all;
  }
  // Types a shell line and waits for a text on the screen.
  bool Run(const std::string& line, const std::string& expect) {
    L->Type(line + "\r");
    return Until([&] { return L->Shows(expect); }, 15000);
  }
};

TEST_F(SshFixture, KeyFileLoginTerminalTypeSizeAndWidthChange) {
  UseKeyFile();
  L->View.HostKeyAnswer = [](const THostKeyQuestion&) { return THostKeyAnswer::AcceptAndSave; };
  S().Settings.Emulation = etVT100;
  ASSERT_TRUE(ConnectAndWait()) << Boxes() << Server.TakeLog() << L->Text();
  // The unknown key was asked about once, with its type and fingerprint,
  // and saved under HOME.
  ASSERT_EQ(L->View.HostKeyQuestions.size(), 1u);
  EXPECT_EQ(L->View.HostKeyQuestions[0].KeyType, "ssh-ed25519");
  EXPECT_EQ(L->View.HostKeyQuestions[0].Fingerprint.rfind("SHA256:", 0), 0u);
  EXPECT_NE(ReadWholeFile(Home.SshDir() + "/known_hosts").find("[127.0.0.1]:" + std::to_string(Server.Port)),
            std::string::npos);
  EXPECT_EQ(Status(), "connection: ssh 127.0.0.1:" + std::to_string(Server.Port));
  EXPECT_EQ(L->View.LastStatus.SshConnection, "ssh 127.0.0.1:" + std::to_string(Server.Port));
  EXPECT_EQ(L->View.SecretQuestions, 0);
  ASSERT_TRUE(Run("echo T=$TERM; stty size | sed s/^/S=/", "S=24 80")) << L->Text();
  EXPECT_TRUE(L->Shows("T=vt100"));
  // 132 columns: the host learns it by a window change.
  S().SetScreenWidth(true);
  ASSERT_TRUE(Run("stty size | sed s/^/W=/", "W=24 132"))
      << L->Text() << "|" << S().Terminal.State.RightCol << " " << S().Screen.Count() << Server.TakeLog();
  // Break is SSH's break request; the session stays.
  ASSERT_TRUE(S().Commands.Run("send-break"));
  ASSERT_TRUE(Run("echo AFTER=BREAK", "AFTER=BREAK")) << L->Text();
}

TEST_F(SshFixture, Vt220TerminalTypeWithAKnownHost) {
  UseKeyFile();
  KnowHost();
  S().Settings.Emulation = etVT220;
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  EXPECT_TRUE(L->View.HostKeyQuestions.empty());
  ASSERT_TRUE(Run("echo T=$TERM.", "T=vt220.")) << L->Text();
}

TEST_F(SshFixture, AgentLoginWithHashedKnownHosts) {
  // The key is only in the agent; known_hosts holds a hashed entry.
  KnowHost();
  ASSERT_TRUE(RunTool("ssh-keygen", {"-q", "-H", "-f", QString::fromStdString(Home.SshDir() + "/known_hosts")}));
  ASSERT_EQ(ReadWholeFile(Home.SshDir() + "/known_hosts").rfind("|1|", 0), 0u);
  const std::string sock = Home.Dir.file("agent.sock");
  QProcess agent;
  agent.start("ssh-agent", {"-D", "-a", QString::fromStdString(sock)});
  ASSERT_TRUE(agent.waitForStarted(5000));
  ASSERT_TRUE(Until([&] { return access(sock.c_str(), F_OK) == 0; }, 10000));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("SSH_AUTH_SOCK", QString::fromStdString(sock));
  ASSERT_TRUE(RunTool("ssh-add", {QString::fromStdString(Server.UserKey)}, nullptr, &env));
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  const bool ok = ConnectAndWait();
  EXPECT_TRUE(ok) << Boxes() << Server.TakeLog();
  if (ok) EXPECT_TRUE(Run("echo AGENT=OK", "AGENT=OK")) << L->Text();
  EXPECT_TRUE(L->View.HostKeyQuestions.empty());
  EXPECT_EQ(L->View.SecretQuestions, 0);
  S().DisconnectNetwork();
  agent.terminate();
  agent.waitForFinished(5000);
}

TEST_F(SshFixture, PasswordByKeyboardInteractiveFromTheScriptAndAWrongOne) {
  // No key anywhere: the script's password answers the host's prompt.
  ASSERT_TRUE(ConnectAndWait({"--accept-new-host-key", "--password-stdin", kSshTestPassword}))
      << Boxes() << Server.TakeLog();
  EXPECT_TRUE(L->View.HostKeyQuestions.empty());
  EXPECT_EQ(L->View.SecretQuestions, 0);
  EXPECT_NE(Server.TakeLog().find("keyboard-interactive"), std::string::npos);
  ASSERT_TRUE(Run("echo PW=OK", "PW=OK")) << L->Text();
  S().DisconnectNetwork();
  // A wrong one: one try, then a box naming the methods tried; no hang.
  L->View.Messages.clear();
  EXPECT_FALSE(ConnectAndWait({"--password-stdin", "wrong"}));
  ASSERT_TRUE(Until([&] { return !S().NetworkBusy(); }, 20000));
  EXPECT_NE(Boxes().find("failed (tried: keyboard-interactive)"), std::string::npos) << Boxes();
  EXPECT_EQ(Status(), "connection: none");
  // Without a script's password the question goes to the user.
  L->View.Messages.clear();
  std::vector<TSecretQuestion> asked;
  L->View.SecretAnswer = [&](const TSecretQuestion& q) -> std::optional<TSecret> {
    asked.push_back(q);
    return TSecret(kSshTestPassword);
  };
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].Passphrase);
}

TEST_F(SshFixture, EveryByteValueIntoABinaryReceiveFile) {
  UseKeyFile();
  KnowHost();
  std::string data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  const std::string source = Server.Dir.file("bytes.bin");
  WriteWholeFile(source, data);
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  // The tty passes bytes untouched and echoes nothing while cat runs.
  ASSERT_TRUE(Run("stty raw -echo; echo READ''Y; read -n 1 x; cat " + source + "; sleep 1; stty sane", "\nREADY"))
      << L->Text();
  const std::string file = L->Home.file("received.bin");
  ASSERT_TRUE(S().Commands.Run("receive", {file, "--binary"}));
  L->Type("g");
  ASSERT_TRUE(Until([&] { return S().Transfers->Count() >= data.size(); }, 15000)) << S().Transfers->Count();
  ASSERT_TRUE(S().Commands.Run("cancel"));
  const std::string got = ReadWholeFile(file);
  ASSERT_GE(got.size(), data.size());
  EXPECT_EQ(got.substr(0, data.size()), data);
}

// The switch's side of PADS (the tests' PADS peer) runs in the remote
// shell on the session's own terminal, raw: files with many 255s go both
// ways through the channel as on a serial line.
TEST_F(SshFixture, PadsFilesGoBothWaysWithTheSwitchSideInTheRemoteShell) {
  UseKeyFile();
  KnowHost();
  TSettingsRec& set = S().Settings;
  set.Emulation = 0;  // KESTAL: PAD is a local command
  set.PadsDelay = 0;
  set.PadsRetries = 3;
  set.ImprovedProtocol = 1;
  TempDir store, local;
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  // Its log goes to a file: on the terminal it would be line noise.
  ASSERT_TRUE(Run("python3 " QUV_SOURCE_DIR "/tests/transfer/pads_peer.py --pty /dev/tty --lifetime 120 --store " +
                      store.path() + " 2>" + store.file("peer.log"),
                  "\nREADY"))
      << L->Text();
  L->Type("PAD\r");
  ASSERT_TRUE(Until([&] { return S().Engine.PadsReply.find("PASSWORD:") != std::string::npos; })) << L->Text();
  L->Type("SECRET\r");
  ASSERT_TRUE(Until([&] { return S().Pads->Idle(); }, 20000)) << L->Text() << ReadWholeFile(store.file("peer.log"));
  auto run = [&](const std::string& line) {
    if (!S().Pads->Command(line)) return false;
    return Until([&] { return !S().Pads->Busy(); }, 60000) && S().Pads->LastOk();
  };
  int file = 1;
  for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{5000}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string data;
    for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i % 3 == 0 ? 0xFF : (i * 37 + size) & 0xFF));
    const std::string up = local.file("up" + std::to_string(size) + ".bin");
    const std::string down = local.file("down" + std::to_string(size) + ".bin");
    WriteWholeFile(up, data);
    const std::string where = "2," + std::to_string(file);
    ASSERT_TRUE(run("WRI " + up + " " + where));
    EXPECT_EQ(ReadWholeFile(store.file("2_" + std::to_string(file) + ".bin")), data);
    ASSERT_TRUE(run("REA " + where + " " + down));
    EXPECT_EQ(ReadWholeFile(down), data);
    ++file;
  }
  EXPECT_TRUE(run("EXIT"));
  EXPECT_EQ(S().Engine.PadsState, 0);
}

TEST_F(SshFixture, UnknownKeyCancelledAndAChangedKeyRefusedWithItsLine) {
  UseKeyFile();
  // Cancel: no session, nothing saved.
  ASSERT_FALSE(ConnectAndWait());
  EXPECT_EQ(L->View.HostKeyQuestions.size(), 1u);
  EXPECT_NE(Boxes().find("was not accepted"), std::string::npos) << Boxes();
  EXPECT_EQ(ReadWholeFile(Home.SshDir() + "/known_hosts"), "");
  // Another key for this host on line 2: refused without a question, even
  // with the script's --accept-new-host-key.
  const std::string other = Server.Dir.file("other_key");
  ASSERT_TRUE(MakeKey(other));
  std::string pub = ReadWholeFile(other + ".pub");
  pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
  WriteWholeFile(Home.SshDir() + "/known_hosts",
                 "# earlier hosts\n[127.0.0.1]:" + std::to_string(Server.Port) + " " + pub + "\n");
  L->View.Messages.clear();
  ASSERT_FALSE(ConnectAndWait({"--accept-new-host-key"}));
  EXPECT_EQ(L->View.HostKeyQuestions.size(), 1u);
  EXPECT_NE(Boxes().find("has changed"), std::string::npos) << Boxes();
  EXPECT_NE(Boxes().find(Home.SshDir() + "/known_hosts line 2"), std::string::npos) << Boxes();
  EXPECT_FALSE(S().NetworkBusy());
}

TEST_F(SshFixture, HostClosingShowsSessionClosed) {
  UseKeyFile();
  KnowHost();
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  L->Type("exit\r");
  ASSERT_TRUE(Until([&] { return !Connected(); }, 15000));
  ASSERT_TRUE(Until([&] { return Boxes().find(kSessionClosedText) != std::string::npos; }, 5000)) << Boxes();
  EXPECT_EQ(Status(), "connection: none");
}

// Each connect and disconnect used to leave its TCP connection (and the
// host's login slot) open until the program ended: after a session that
// was up, and after a connect given up in the host's silence.
TEST_F(SshFixture, DisconnectLeavesNoSocketToTheHost) {
  UseKeyFile();
  KnowHost();
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  ASSERT_EQ(SocketsTo(Server.Port).size(), 1u);
  S().DisconnectNetwork();
  EXPECT_TRUE(Until([&] { return SocketsTo(Server.Port).empty(); }, 15000)) << SocketsTo(Server.Port).size();
  // A host that takes the connection and never says a word.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  S().Settings.HostName.assign("ssh://127.0.0.1:" + std::to_string(silent.serverPort()));
  ASSERT_TRUE(S().Commands.Run("connect-network"));
  ASSERT_TRUE(Until([&] { return silent.hasPendingConnections(); }, 15000));
  ASSERT_TRUE(Until([&] { return SocketsTo(silent.serverPort()).size() == 1; }, 15000));
  S().DisconnectNetwork();
  EXPECT_TRUE(Until([&] { return SocketsTo(silent.serverPort()).empty(); }, 15000))
      << SocketsTo(silent.serverPort()).size();
}

// A known_hosts whose last line has no line end: the saved key goes on a
// line of its own and the earlier line stays as it was.
TEST_F(SshFixture, AcceptAndSaveEndsTheLastLineFirst) {
  UseKeyFile();
  const std::string otherKey = Server.Dir.file("other_key");
  ASSERT_TRUE(MakeKey(otherKey));
  std::string pub = ReadWholeFile(otherKey + ".pub");
  const std::string other = "otherhost " + pub.substr(0, pub.find(' ', pub.find(' ') + 1));
  WriteWholeFile(Home.SshDir() + "/known_hosts", other);  // no line end
  L->View.HostKeyAnswer = [](const THostKeyQuestion&) { return THostKeyAnswer::AcceptAndSave; };
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  const std::string text = ReadWholeFile(Home.SshDir() + "/known_hosts");
  const std::string saved = "\n[127.0.0.1]:" + std::to_string(Server.Port) + " ssh-ed25519 ";
  EXPECT_EQ(text.rfind(other + saved, 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
  S().DisconnectNetwork();
  // The saved line serves: no question the next time.
  L->View.HostKeyAnswer = nullptr;
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  EXPECT_EQ(L->View.HostKeyQuestions.size(), 1u);
}

// A key marked @revoked is refused without a question, naming the file and
// the line, also when the script accepts new keys and also when another
// line lists it as the host's key.
TEST_F(SshFixture, ARevokedHostKeyIsRefusedWithItsLine) {
  UseKeyFile();
  std::string pub = ReadWholeFile(Server.HostKey + ".pub");
  pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
  const std::string file = Home.SshDir() + "/known_hosts";
  for (const std::string& known : {std::string(), Server.KnownHostsLine()}) {
    SCOPED_TRACE(known.empty() ? "revoked only" : "revoked and known");
    WriteWholeFile(file, known + "# keys no longer to be trusted\n@revoked * " + pub + " stolen\n");
    const int line = known.empty() ? 2 : 3;
    L->View.Messages.clear();
    L->View.HostKeyQuestions.clear();
    ASSERT_FALSE(ConnectAndWait({"--accept-new-host-key"}));
    ASSERT_TRUE(Until([&] { return !S().NetworkBusy(); }, 20000));
    EXPECT_NE(Boxes().find("REVOKED HOST KEY DETECTED"), std::string::npos) << Boxes();
    EXPECT_NE(Boxes().find(file + " line " + std::to_string(line)), std::string::npos) << Boxes();
    EXPECT_TRUE(L->View.HostKeyQuestions.empty());
    EXPECT_FALSE(Connected());
  }
}

// After a wrong password the next question says that the last try failed.
TEST_F(SshFixture, TheQuestionAfterAWrongPasswordSaysSo) {
  std::vector<TSecretQuestion> asked;
  L->View.SecretAnswer = [&](const TSecretQuestion& q) -> std::optional<TSecret> {
    asked.push_back(q);
    return TSecret(asked.size() == 1 ? "wrong" : kSshTestPassword);
  };
  ASSERT_TRUE(ConnectAndWait({"--accept-new-host-key"})) << Boxes() << Server.TakeLog();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Prompt.find("last try failed"), std::string::npos) << asked[0].Prompt;
  EXPECT_NE(asked[1].Prompt.find("The last try failed"), std::string::npos) << asked[1].Prompt;
  EXPECT_NE(asked[1].Prompt.find("Password"), std::string::npos) << asked[1].Prompt;
}

// A host that goes silent without closing (here: sshd stopped, so the
// system still acknowledges every packet) is found by the keep-alive and
// ends as "Session Closed!".
TEST_F(SshFixture, AHostGoneSilentEndsAsSessionClosed) {
  UseKeyFile();
  KnowHost();
  ASSERT_TRUE(S().Commands.Run("keep-alive", {"1"}));
  ASSERT_TRUE(ConnectAndWait()) << Boxes();
  // Quiet for a while with the host there: the session stays.
  ASSERT_TRUE(Run("sleep 5; echo STILL=$((2+3))", "STILL=5")) << L->Text() << Boxes();
  EXPECT_TRUE(Connected());
  const std::vector<pid_t> sshd = Descendants(static_cast<pid_t>(Server.Sshd.processId()));
  ASSERT_FALSE(sshd.empty());
  for (pid_t p : sshd) kill(p, SIGSTOP);
  const bool closed = Until([&] { return Boxes().find(kSessionClosedText) != std::string::npos; }, 30000);
  for (pid_t p : sshd) kill(p, SIGCONT);
  EXPECT_TRUE(closed) << Boxes();
  EXPECT_FALSE(Connected());
  EXPECT_EQ(Status(), "connection: none");
}

TEST_F(SshFixture, Tn3270IsRefused) {
  S().Settings.Emulation = etTN3270;
  S().Settings.HostName.assign(Server.HostName());
  S().Commands.Run("connect-network");
  EXPECT_NE(Boxes().find(kSshTn3270Refused), std::string::npos) << Boxes();
  EXPECT_FALSE(S().NetworkBusy());
}

// Telnet connections have TCP keep-alive at the interval set with
// keep-alive (and none with 0).
TEST(NetworkKeepAlive, TelnetSocketsProbeAtTheSetInterval) {
  LiveSession l;
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  TSession& s = l.S();
  s.Settings.HostName.assign("127.0.0.1");
  s.Settings.PortIndex = 6;
  s.Settings.TelnetPort = peer.serverPort();
  for (int seconds : {7, 0}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(s.Commands.Run("keep-alive", {std::to_string(seconds)}));
    ASSERT_TRUE(s.Commands.Run("connect-network"));
    ASSERT_TRUE(Until([&] { return s.Network.SessionOpen(); }, 15000));
    const std::vector<int> fds = SocketsTo(peer.serverPort());
    ASSERT_EQ(fds.size(), 1u);
    int on = -1, idle = -1;
    socklen_t len = sizeof on;
    ASSERT_EQ(getsockopt(fds[0], SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    EXPECT_EQ(on != 0, seconds > 0);
    if (seconds > 0) {
      len = sizeof idle;
      ASSERT_EQ(getsockopt(fds[0], IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len), 0);
      EXPECT_EQ(idle, seconds);
    }
    s.DisconnectNetwork();
    while (peer.hasPendingConnections()) delete peer.nextPendingConnection();
  }
  // The interval is the program's own option, kept for the next start.
  EXPECT_NE(ReadWholeFile(l.Home.file("QuvWin.INI")).find("KeepAliveSeconds=0"), std::string::npos);
  EXPECT_FALSE(s.Commands.Run("keep-alive", {"x"}));
  EXPECT_FALSE(s.Commands.Run("keep-alive", {"3601"}));
}

}  // namespace
