// SSH connections of the assembled session against a real sshd on
// loopback (SshServer.h): key logins (key file, agent), the password by
// keyboard-interactive, the terminal type and size the host sees and the
// width change, every byte value through the channel into a binary receive
// file, PADS with the switch's side in the remote shell, the host-key
// questions (unknown: accepted and saved; changed: refused), a wrong
// password, TN3270 refused, the host closing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>

#include "LiveSession.h"
#include "SshServer.h"
#include "net/SshTarget.h"
#include "session/Control.h"

using namespace quv;
using namespace quvtest;

namespace {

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

TEST_F(SshFixture, Tn3270IsRefused) {
  S().Settings.Emulation = etTN3270;
  S().Settings.HostName.assign(Server.HostName());
  S().Commands.Run("connect-network");
  EXPECT_NE(Boxes().find(kSshTn3270Refused), std::string::npos) << Boxes();
  EXPECT_FALSE(S().NetworkBusy());
}

}  // namespace
