// The socket layer and the telnet layer against real peers on loopback.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include "NetPeers.h"

using namespace quv;
using namespace quvtest;

namespace {

constexpr uint8_t kUserDefTelnet = 6;

// Starts a scripted telnet peer and connects the terminal to it.
struct ScriptedSession {
  TestTerminal Term;
  PeerProcess Peer;
  bool Started = false;
  bool CannotBind = false;  // the peer could not bind its fixed port

  ScriptedSession(const char* scenario, uint8_t emulation, const char* fixedPort = nullptr,
                  const char* mapFile = nullptr) {
    if (mapFile && Term.Map.LoadFile(mapFile) != 0) return;
    QStringList args{PeerScript("telnet_peer.py"), scenario};
    if (fixedPort) args << fixedPort;
    if (!Peer.Start("python3", args)) return;
    uint16_t port = Peer.WaitPort();
    if (port == 0) {
      CannotBind = Peer.WaitExit(5000) == 77;
      return;
    }
    Term.Connection.Telnet.Emulation = emulation;
    uint8_t index = fixedPort ? 0 : kUserDefTelnet;
    Term.Connection.NetworkConnect(SessionSettings(index, port, emulation));
    Started = WaitFor([this] { return Term.Connection.NetworkConnected(); });
  }
};

}  // namespace

TEST(TelnetSession, NegotiationDoublingAndRecordsWithScriptedHost) {
  ScriptedSession s("telnet", 2);
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  EXPECT_TRUE(s.Term.Connection.TelnetRules());
  ASSERT_TRUE(WaitFor([&] { return s.Term.ScreenHas("TYPE>"); })) << s.Peer.Stderr();
  EXPECT_EQ(s.Term.Screen, std::string("Hello \xFFx\r\nTYPE>"));
  s.Term.Type(
      "a\xFF"
      "b\r");
  ASSERT_TRUE(WaitFor([&] { return s.Term.ScreenHas("REC>"); })) << s.Peer.Stderr();
  EXPECT_TRUE(s.Term.Connection.Telnet.RecordMode);
  s.Term.Type("AB");
  Spin(300);  // the peer would see A and B now if they were not held
  s.Term.Type("\r");
  s.Term.Type("C\r");
  ASSERT_TRUE(WaitFor([&] { return s.Term.Closes == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  EXPECT_TRUE(s.Term.ScreenHas("BYE"));
  EXPECT_TRUE(s.Term.Errors.empty());
  // The session is over: nothing negotiated survives it.
  EXPECT_FALSE(s.Term.Connection.SessionOpen());
  EXPECT_FALSE(s.Term.Connection.Telnet.RecordMode);
  EXPECT_FALSE(s.Term.Connection.Telnet.SessionActive);
}

TEST(TelnetSession, EchoPortTakesNoTelnetCommands) {
  ScriptedSession s("echo_port", 1, "7");
  if (s.CannotBind) GTEST_SKIP() << "port 7 cannot be bound here: " << s.Peer.Stderr();
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  EXPECT_FALSE(s.Term.Connection.TelnetRules());
  ASSERT_TRUE(WaitFor([&] { return s.Term.ScreenHas("B"); })) << s.Peer.Stderr();
  EXPECT_EQ(s.Term.Screen, std::string("A\xFF\xFD\x18"
                                       "B"));
  s.Term.Type("\xFF");
  ASSERT_TRUE(WaitFor([&] { return s.Term.Closes == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  EXPECT_TRUE(s.Term.ScreenHas("END"));
}

TEST(TelnetSession, Tn3270WithCp037Map) {
  ScriptedSession s("tn3270", 3, nullptr, QUV_FIXTURE_DIR "/net/cp037.qma");
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  ASSERT_TRUE(WaitFor([&] { return s.Term.ScreenHas(">"); })) << s.Peer.Stderr();
  // Host code 0xFF came doubled and shows as its terminal code 0x9F.
  EXPECT_EQ(s.Term.Screen, std::string("READY\x9F>"));
  EXPECT_TRUE(s.Term.Connection.Telnet.RecordMode);
  EXPECT_EQ(TelnetDataBits(s.Term.Connection.Telnet, 3), 4);
  s.Term.Type("logon \x9F\r");
  ASSERT_TRUE(WaitFor([&] { return s.Term.Closes == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  EXPECT_TRUE(s.Term.ScreenHas("DONE"));
  // The user's data bits were never touched; the negotiated ones ended.
  EXPECT_EQ(TelnetDataBits(s.Term.Connection.Telnet, 3), 3);
}

TEST(SocketLayer, BytesSentBeforeThePeerClosesAllArrive) {
  ScriptedSession s("bulk_close", 0);
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  ASSERT_TRUE(WaitFor([&] { return s.Term.Closes == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  ASSERT_EQ(s.Term.Screen.size(), 200005u);
  for (size_t i = 0; i < 200000; ++i) ASSERT_EQ(static_cast<uint8_t>(s.Term.Screen[i]), (i * 7) % 251) << i;
  EXPECT_TRUE(s.Term.ScreenHas("<END>"));
  EXPECT_TRUE(s.Term.Errors.empty());
}

TEST(SocketLayer, ListenAcceptsExactlyOneCall) {
  TestTerminal term;
  uint16_t port = FreePort();
  term.Connection.NetworkListen(SessionSettings(kUserDefTelnet, port));
  ASSERT_TRUE(term.Connection.Pending());
  ASSERT_TRUE(term.Socket.IsListening());
  PeerProcess client;
  ASSERT_TRUE(client.Start("python3", {PeerScript("listen_client.py"), QString::number(port)}));
  ASSERT_TRUE(WaitFor([&] { return term.ScreenHas("one"); })) << client.Stderr();
  EXPECT_TRUE(term.Connection.ListenAccepted());
  EXPECT_FALSE(term.Connection.NetworkConnected());
  EXPECT_TRUE(term.Connection.SessionOpen());
  EXPECT_FALSE(term.Socket.IsListening());
  term.Type("two");
  ASSERT_TRUE(WaitFor([&] { return term.Closes == 1; })) << client.Stderr();
  EXPECT_EQ(client.WaitExit(), 0) << client.Stderr();
  EXPECT_EQ(term.Accepts, 1);
  EXPECT_EQ(term.Screen, "onebye");
  // The accepted session ended: no flag is left for sends to a dead socket.
  EXPECT_FALSE(term.Connection.ListenAccepted());
  EXPECT_FALSE(term.Connection.SessionOpen());
  const uint8_t x = 'x';
  EXPECT_FALSE(term.Connection.Send(&x, 1));
}

TEST(SocketLayer, DisconnectWhileListeningStopsListening) {
  TestTerminal term;
  uint16_t port = FreePort();
  term.Connection.NetworkListen(SessionSettings(kUserDefTelnet, port));
  ASSERT_TRUE(term.Socket.IsListening());
  term.Connection.NetworkDisconnect();
  EXPECT_FALSE(term.Socket.IsListening());
  EXPECT_FALSE(term.Connection.Pending());
  QTcpSocket caller;
  caller.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_FALSE(caller.waitForConnected(2000));
  Spin(100);
  EXPECT_EQ(term.Accepts, 0);
}

TEST(SocketLayer, ConnectFailuresComeAsErrorEvents) {
  struct Case {
    const char* Name;
    uint8_t PortIndex;
    int32_t TelnetPort;
    std::string Host;
    std::string Text;
  };
  uint16_t closed = FreePort();
  const Case cases[] = {
      {"refused", kUserDefTelnet, closed, "127.0.0.1", "Connection refused"},
      {"index outside the table", 40, 23, "127.0.0.1", "No port given"},
      {"telnet port 0", kUserDefTelnet, 0, "127.0.0.1", "No port given"},
      {"no host", kUserDefTelnet, closed, "", "No host given"},
  };
  for (const Case& c : cases) {
    TestTerminal term;
    TSettingsRec s = SessionSettings(c.PortIndex, c.TelnetPort);
    s.HostName.assign(c.Host);
    term.Connection.NetworkConnect(s);
    EXPECT_TRUE(term.Errors.empty()) << c.Name << ": the error comes as an event, not from the call";
    ASSERT_TRUE(WaitFor([&] { return !term.Errors.empty(); })) << c.Name;
    EXPECT_NE(term.Errors[0].find(c.Text), std::string::npos) << c.Name << ": " << term.Errors[0];
    EXPECT_FALSE(term.Connection.NetworkConnected());
    EXPECT_FALSE(term.Connection.Pending());
    Spin(50);
    EXPECT_EQ(term.Errors.size(), 1u) << c.Name;
    EXPECT_EQ(term.Closes, 0) << c.Name;
  }
}

TEST(SocketLayer, ListenOnABusyPortIsAnError) {
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
  TestTerminal term;
  term.Connection.NetworkListen(SessionSettings(kUserDefTelnet, busy.serverPort()));
  ASSERT_TRUE(WaitFor([&] { return !term.Errors.empty(); }));
  EXPECT_FALSE(term.Errors[0].empty());
  EXPECT_FALSE(term.Connection.Pending());
  EXPECT_FALSE(term.Socket.IsListening());
}

TEST(SocketLayer, NamesAreResolvedAndOwnCloseIsSilent) {
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  TestTerminal term;
  TSettingsRec s = SessionSettings(kUserDefTelnet, host.serverPort());
  s.HostName.assign("localhost");
  term.Connection.NetworkConnect(s);
  ASSERT_TRUE(WaitFor([&] { return term.Connection.NetworkConnected() && host.hasPendingConnections(); }));
  EXPECT_EQ(term.Connects, 1);
  QTcpSocket* peer = host.nextPendingConnection();
  term.Connection.NetworkDisconnect();
  EXPECT_FALSE(term.Connection.SessionOpen());
  ASSERT_TRUE(WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
  Spin(100);
  EXPECT_EQ(term.Closes, 0);
  EXPECT_TRUE(term.Errors.empty());
}

TEST(SocketLayer, ConnectionOperation) {
  struct FakeSerial : ISerialConnection {
    bool Open = false;
    bool OpenPort() override { return Open = true; }
    bool ClosePort() override {
      Open = false;
      return true;
    }
    bool ReconfigurePort() override { return true; }
    bool PortOpen() const override { return Open; }
  } serial;
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  TestTerminal term;
  TSettingsRec s = SessionSettings(kUserDefTelnet, host.serverPort());
  // The network result is known at once, before the session is up.
  EXPECT_EQ(Connection(conn::KindNetwork, conn::ActionOpen, &serial, term.Connection, s), 1);
  ASSERT_TRUE(WaitFor([&] { return term.Connection.NetworkConnected(); }));
  EXPECT_EQ(Connection(conn::KindSerial, conn::ActionOpen, &serial, term.Connection, s), 2);
  EXPECT_EQ(Connection(conn::KindNetwork, conn::ActionReconfigure, &serial, term.Connection, s), 2);
  EXPECT_TRUE(term.Connection.NetworkConnected());
  EXPECT_EQ(Connection(conn::KindNetwork, conn::ActionClose, &serial, term.Connection, s), 2);
  EXPECT_FALSE(term.Connection.SessionOpen());
  EXPECT_EQ(Connection(conn::KindSerial, conn::ActionClose, &serial, term.Connection, s), 0);
  EXPECT_FALSE(serial.Open);
  EXPECT_EQ(Connection(conn::KindSerial, conn::ActionOpen, nullptr, term.Connection, s), 3);
}

namespace {

// A real telnet server on loopback: socat accepts one connection and runs
// the system's telnetd on it. Empty when the tools are not installed.
struct TelnetServer {
  PeerProcess Socat;
  uint16_t Port = 0;

  static bool Available() {
    return !QStandardPaths::findExecutable("socat").isEmpty() && QFileInfo::exists("/usr/sbin/telnetd");
  }
  bool Start(const QString& telnetdArgs) {
    Port = FreePort();
    QString listen = QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(Port);
    if (!Socat.Start("socat", {"-d", "-d", listen, "EXEC:/usr/sbin/telnetd " + telnetdArgs})) return false;
    QByteArray log;
    return WaitFor([&] {
             log += Socat.Proc.readAllStandardError();
             return log.contains("listening on") || Socat.Proc.state() == QProcess::NotRunning;
           }) &&
           Socat.Proc.state() == QProcess::Running;
  }
};

}  // namespace

TEST(TelnetServerSession, TerminalTypeReachesTheLoginProgram) {
  if (!TelnetServer::Available()) GTEST_SKIP() << "socat or telnetd not installed";
  struct Case {
    uint8_t Emulation;
    const char* Term;
  };
  for (Case c : {Case{2, "TERM=[dec-vt220]"}, Case{0, "TERM=[dec-vt100]"}, Case{3, "TERM=[ibm-3278-2]"}}) {
    TelnetServer server;
    ASSERT_TRUE(server.Start("-h -E " + PeerScript("termtype_login.sh"))) << server.Socat.Stderr();
    TestTerminal term;
    term.Connection.Telnet.Emulation = c.Emulation;
    term.Connection.NetworkConnect(SessionSettings(kUserDefTelnet, server.Port, c.Emulation));
    ASSERT_TRUE(WaitFor([&] { return term.ScreenHas("login: "); })) << term.Screen;
    EXPECT_TRUE(term.ScreenHas(c.Term)) << term.Screen;
    term.Type("quv\r");
    ASSERT_TRUE(WaitFor([&] { return term.ScreenHas("got [quv]"); })) << term.Screen;
    ASSERT_TRUE(WaitFor([&] { return term.Closes == 1; })) << term.Screen;
    EXPECT_TRUE(term.Errors.empty());
    EXPECT_EQ(server.Socat.WaitExit(), 0);
  }
}

TEST(TelnetServerSession, ReachesTheSystemLoginPrompt) {
  if (!TelnetServer::Available() || !QFileInfo::exists("/bin/login")) GTEST_SKIP() << "no telnetd or login";
  TelnetServer server;
  ASSERT_TRUE(server.Start("-h")) << server.Socat.Stderr();
  TestTerminal term;
  term.Connection.Telnet.Emulation = 2;
  term.Connection.NetworkConnect(SessionSettings(kUserDefTelnet, server.Port, 2));
  ASSERT_TRUE(WaitFor([&] { return term.ScreenHas("login: "); })) << term.Screen;
  // The server echoes: after its probe it tells the terminal not to.
  EXPECT_FALSE(TelnetLocalEcho(term.Connection.Telnet, false));
  // No telnet command reached the screen.
  EXPECT_EQ(term.Screen.find('\xFF'), std::string::npos) << term.Screen;
  term.Connection.NetworkDisconnect();
  // The server ends when the terminal has closed the session.
  EXPECT_NE(server.Socat.WaitExit(), -1);
}
