// The telnet layer through the assembled session, and the socket layer on
// its own, against real peers on loopback.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include "NetPeers.h"

using namespace quv;
using namespace quvtest;

namespace {

// Index 6 is the table entry whose port comes from TelnetPort, so a peer's printed port can be
// used as it is.
constexpr uint8_t kUserDefTelnet = 6;

// Starts a scripted telnet peer and connects the whole session to it.
struct ScriptedSession {
  LiveSession Live;
  PeerProcess Peer;
  bool Started = false;
  bool CannotBind = false;  // the peer could not bind its fixed port

  // Every early return leaves Started false, so each test's first ASSERT on Started fails and
  // prints the peer's stderr.
  ScriptedSession(const char* scenario, uint8_t emulation, const char* fixedPort = nullptr,
                  const char* mapFile = nullptr) {
    TSession& s = Live.S();
    s.Settings.Emulation = emulation;
    if (mapFile) {
      s.Settings.EBCDICMapFileName.assign(mapFile);
      s.EbcdicMapFileNameChanged();
      // Any message shown after the map file name changes stops setup before a peer is started.
      if (!Live.View.Messages.empty()) return;
    }
    s.Terminal.Reset();
    QStringList args{PeerScript("telnet_peer.py"), scenario};
    if (fixedPort) args << fixedPort;
    if (!Peer.Start("python3", args)) return;
    uint16_t port = Peer.WaitPort();
    if (port == 0) {
      // WaitExit gives -1 on a timeout, so only a real exit code of 77 marks the port as
      // unbindable; any other failure stays a plain failure.
      CannotBind = Peer.WaitExit(5000) == 77;
      return;
    }
    Live.NetworkTo(port);
    if (fixedPort) s.Settings.PortIndex = 0;  // Echo, port 7
    s.ConnectNetwork();
    // Waits up to WaitFor's default 15000 ms for the session to report open.
    Started = WaitFor([this] { return Live.S().Network.SessionOpen(); });
  }
  // Counts close messages rather than testing for one, so the tests' "== 1" also catches a close
  // reported twice.
  int Closes() const {
    int n = 0;
    for (const std::string& m : Live.View.Messages) n += m == kSessionClosedText;
    return n;
  }
};

}  // namespace

TEST(TelnetSession, NegotiationDoublingAndRecordsWithScriptedHost) {
  ScriptedSession s("telnet", 2);
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  EXPECT_TRUE(s.Live.S().Network.TelnetRules());
  ASSERT_TRUE(WaitFor([&] { return s.Live.Shows("TYPE>"); })) << s.Peer.Stderr();
  // The doubled 255 shows once; the NOP and the negotiation not at all.
  EXPECT_TRUE(s.Live.Shows("Hello \xFFx\n")) << s.Live.Text();
  // The literal is split because "\xFFb" would read b as a further hex digit of the same escape.
  s.Live.Type(
      "a\xFF"
      "b\r");
  ASSERT_TRUE(WaitFor([&] { return s.Live.Shows("REC>"); })) << s.Peer.Stderr();
  EXPECT_TRUE(s.Live.S().Network.Telnet.RecordMode);
  s.Live.Type("AB");
  // With record mode on, A and B must stay held until the CR; the pause gives the peer time to
  // notice bytes that arrive too early.
  RunLoop(300);  // the peer would see A and B now if they were not held
  s.Live.Type("\r");
  s.Live.Type("C\r");
  ASSERT_TRUE(WaitFor([&] { return s.Closes() == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  EXPECT_TRUE(s.Live.Shows("BYE"));
  // The close message is the only one, so negotiation and records produced no error messages.
  EXPECT_EQ(s.Live.View.Messages.size(), 1u);
  // The session is over: nothing negotiated survives it.
  EXPECT_FALSE(s.Live.S().Network.SessionOpen());
  EXPECT_FALSE(s.Live.S().Network.Telnet.RecordMode);
  EXPECT_FALSE(s.Live.S().Network.Telnet.SessionActive);
}

TEST(TelnetSession, EchoPortTakesNoTelnetCommands) {
  ScriptedSession s("echo_port", 1, "7");
  // The peer exits with 77 when it cannot bind port 7; the test is skipped rather than failed.
  if (s.CannotBind) GTEST_SKIP() << "port 7 cannot be bound here: " << s.Peer.Stderr();
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  // Index 0 is not a telnet port index, so the session takes no telnet rules and a typed 255 is
  // sent once.
  EXPECT_FALSE(s.Live.S().Network.TelnetRules());
  ASSERT_TRUE(WaitFor([&] { return s.Live.Shows("B"); })) << s.Peer.Stderr();
  // The peer checks that a typed 255 goes once and that nothing answers.
  s.Live.Type("\xFF");
  ASSERT_TRUE(WaitFor([&] { return s.Closes() == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  EXPECT_TRUE(s.Live.Shows("END"));
}

TEST(TelnetSession, Tn3270WithCp037Map) {
  ScriptedSession s("tn3270", 3, nullptr, QUV_FIXTURE_DIR "/net/cp037.qma");
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  ASSERT_TRUE(WaitFor([&] { return s.Live.Shows(">"); })) << s.Peer.Stderr();
  // Host code 0xFF came doubled and shows as its terminal code 0x9F.
  EXPECT_TRUE(s.Live.Shows("READY\x9F>")) << s.Live.Text();
  EXPECT_TRUE(s.Live.S().Network.Telnet.RecordMode);
  // The second argument is the user's own data bits; while binary is agreed the negotiated value 4
  // is returned instead.
  EXPECT_EQ(TelnetDataBits(s.Live.S().Network.Telnet, 3), 4);
  // The typed 0x9F goes out through the map as host code 0xFF and so must be doubled on the line.
  s.Live.Type("logon \x9F\r");
  ASSERT_TRUE(WaitFor([&] { return s.Closes() == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  EXPECT_TRUE(s.Live.Shows("DONE"));
  // The user's data bits were never touched; the negotiated ones ended.
  EXPECT_EQ(TelnetDataBits(s.Live.S().Network.Telnet, 3), 3);
}

namespace {

// The socket layer alone against a scripted peer.
struct ProbedSession {
  SocketProbe Term;
  PeerProcess Peer;
  bool Started = false;
  explicit ProbedSession(const char* scenario) {
    if (!Peer.Start("python3", {PeerScript("telnet_peer.py"), scenario})) return;
    uint16_t port = Peer.WaitPort();
    if (port == 0) return;
    // Connects the bare connection, with no session behind it, straight to the peer's printed
    // port.
    Term.Connection.NetworkConnect(SessionSettings(kUserDefTelnet, port));
    Started = WaitFor([this] { return Term.Connection.NetworkConnected(); });
  }
};

}  // namespace

TEST(SocketLayer, BytesSentBeforeThePeerClosesAllArrive) {
  ProbedSession s("bulk_close");
  ASSERT_TRUE(s.Started) << s.Peer.Stderr();
  ASSERT_TRUE(WaitFor([&] { return s.Term.Closes == 1; })) << s.Peer.Stderr();
  EXPECT_EQ(s.Peer.WaitExit(), 0) << s.Peer.Stderr();
  // 6000000 patterned bytes plus the 5 bytes of "<END>"; SocketProbe reads everything left before
  // handling the close, so bytes still buffered at the close count too.
  ASSERT_EQ(s.Term.Received.size(), 6000005u);
  // Byte i must be (i * 7) % 251, e.g. i = 36 gives 252 % 251 = 1; the ASSERT stops at the first
  // wrong byte and prints its index.
  for (size_t i = 0; i < 6000000; ++i) ASSERT_EQ(static_cast<uint8_t>(s.Term.Received[i]), (i * 7) % 251) << i;
  EXPECT_TRUE(s.Term.Has("<END>"));
  EXPECT_TRUE(s.Term.Errors.empty());
}

TEST(SocketLayer, ListenAcceptsExactlyOneCall) {
  SocketProbe term;
  uint16_t port = FreePort();
  // FreePort only found the port free a moment ago, so another process could take it first.
  term.Connection.NetworkListen(SessionSettings(kUserDefTelnet, port));
  ASSERT_TRUE(term.Connection.Pending());
  ASSERT_TRUE(term.Socket.IsListening());
  PeerProcess client;
  ASSERT_TRUE(client.Start("python3", {PeerScript("listen_client.py"), QString::number(port)}));
  ASSERT_TRUE(WaitFor([&] { return term.Has("one"); })) << client.Stderr();
  EXPECT_TRUE(term.Connection.ListenAccepted());
  // An accepted call opens a session without counting as a connection made by this side.
  EXPECT_FALSE(term.Connection.NetworkConnected());
  EXPECT_TRUE(term.Connection.SessionOpen());
  // Listening stops once the call is accepted, so a second caller would not be taken.
  EXPECT_FALSE(term.Socket.IsListening());
  term.Send("two");
  ASSERT_TRUE(WaitFor([&] { return term.Closes == 1; })) << client.Stderr();
  EXPECT_EQ(client.WaitExit(), 0) << client.Stderr();
  EXPECT_EQ(term.Accepts, 1);
  EXPECT_EQ(term.Received, "onebye");
  // The accepted session ended: no flag is left for sends to a dead socket.
  EXPECT_FALSE(term.Connection.ListenAccepted());
  EXPECT_FALSE(term.Connection.SessionOpen());
  const uint8_t x = 'x';
  // Send reports false once the accepted session has ended.
  EXPECT_FALSE(term.Connection.Send(&x, 1));
}

TEST(SocketLayer, DisconnectWhileListeningStopsListening) {
  SocketProbe term;
  uint16_t port = FreePort();
  term.Connection.NetworkListen(SessionSettings(kUserDefTelnet, port));
  ASSERT_TRUE(term.Socket.IsListening());
  term.Connection.NetworkDisconnect();
  EXPECT_FALSE(term.Socket.IsListening());
  EXPECT_FALSE(term.Connection.Pending());
  QTcpSocket caller;
  caller.connectToHost(QHostAddress::LocalHost, port);
  // After NetworkDisconnect nothing listens on the port, so the connect attempt fails within 2000
  // ms.
  EXPECT_FALSE(caller.waitForConnected(2000));
  // Lets any late SessionAvailable event arrive before Accepts is counted.
  RunLoop(100);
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
  // The port is released when FreePort returns, so a connect to it is refused unless another
  // process takes it meanwhile.
  uint16_t closed = FreePort();
  const Case cases[] = {
      {"refused", kUserDefTelnet, closed, "127.0.0.1", "Connection refused"},
      {"index outside the table", 40, 23, "127.0.0.1", "No port given"},
      {"telnet port 0", kUserDefTelnet, 0, "127.0.0.1", "No port given"},
      {"no host", kUserDefTelnet, closed, "", "No host given"},
  };
  for (const Case& c : cases) {
    SocketProbe term;
    TSettingsRec s = SessionSettings(c.PortIndex, c.TelnetPort);
    s.HostName.assign(c.Host);
    // NetworkConnect reports no error from the call itself; each case expects it as a later
    // ErrorOccurred event.
    term.Connection.NetworkConnect(s);
    EXPECT_TRUE(term.Errors.empty()) << c.Name << ": the error comes as an event, not from the call";
    ASSERT_TRUE(WaitFor([&] { return !term.Errors.empty(); })) << c.Name;
    EXPECT_NE(term.Errors[0].find(c.Text), std::string::npos) << c.Name << ": " << term.Errors[0];
    EXPECT_FALSE(term.Connection.NetworkConnected());
    EXPECT_FALSE(term.Connection.Pending());
    // Gives a second error event time to arrive, so a failure reported twice is caught.
    RunLoop(50);
    EXPECT_EQ(term.Errors.size(), 1u) << c.Name;
    // A failed connect never reports a session close.
    EXPECT_EQ(term.Closes, 0) << c.Name;
  }
}

TEST(SocketLayer, ListenOnABusyPortIsAnError) {
  QTcpServer busy;
  // The server keeps the port taken for the whole test, so NetworkListen cannot bind it.
  ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
  SocketProbe term;
  term.Connection.NetworkListen(SessionSettings(kUserDefTelnet, busy.serverPort()));
  ASSERT_TRUE(WaitFor([&] { return !term.Errors.empty(); }));
  EXPECT_FALSE(term.Errors[0].empty());
  EXPECT_FALSE(term.Connection.Pending());
  EXPECT_FALSE(term.Socket.IsListening());
}

TEST(SocketLayer, NamesAreResolvedAndOwnCloseIsSilent) {
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  SocketProbe term;
  TSettingsRec s = SessionSettings(kUserDefTelnet, host.serverPort());
  // A name rather than an address, so the connect must resolve it before connecting.
  s.HostName.assign("localhost");
  term.Connection.NetworkConnect(s);
  ASSERT_TRUE(WaitFor([&] { return term.Connection.NetworkConnected() && host.hasPendingConnections(); }));
  EXPECT_EQ(term.Connects, 1);
  QTcpSocket* peer = host.nextPendingConnection();
  term.Connection.NetworkDisconnect();
  EXPECT_FALSE(term.Connection.SessionOpen());
  // Waits until the peer has seen the close, so a SessionClosed event would have had time to
  // arrive.
  ASSERT_TRUE(WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
  RunLoop(100);
  // Closing from this side raises no SessionClosed event and no error.
  EXPECT_EQ(term.Closes, 0);
  EXPECT_TRUE(term.Errors.empty());
}

TEST(SocketLayer, ConnectionOperation) {
  // Stands in for the serial port and only records whether it is open.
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
  SocketProbe term;
  TSettingsRec s = SessionSettings(kUserDefTelnet, host.serverPort());
  // The network result is known at once, before the session is up.
  EXPECT_EQ(Connection(conn::KindNetwork, conn::ActionOpen, &serial, term.Connection, s), 1);
  ASSERT_TRUE(WaitFor([&] { return term.Connection.NetworkConnected(); }));
  // With the network connected and the serial port now open, the result is 2, which both
  // NetworkResultOk and SerialResultOk accept.
  EXPECT_EQ(Connection(conn::KindSerial, conn::ActionOpen, &serial, term.Connection, s), 2);
  // Reconfiguring the network leaves the session connected.
  EXPECT_EQ(Connection(conn::KindNetwork, conn::ActionReconfigure, &serial, term.Connection, s), 2);
  EXPECT_TRUE(term.Connection.NetworkConnected());
  EXPECT_EQ(Connection(conn::KindNetwork, conn::ActionClose, &serial, term.Connection, s), 2);
  EXPECT_FALSE(term.Connection.SessionOpen());
  // With both closed the serial close gives 0, which SerialResultOk accepts and NetworkResultOk
  // does not.
  EXPECT_EQ(Connection(conn::KindSerial, conn::ActionClose, &serial, term.Connection, s), 0);
  EXPECT_FALSE(serial.Open);
  // With no serial connection given, opening the serial port gives 3, which neither check accepts.
  EXPECT_EQ(Connection(conn::KindSerial, conn::ActionOpen, nullptr, term.Connection, s), 3);
}
