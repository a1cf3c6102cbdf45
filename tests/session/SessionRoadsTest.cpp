// The assembled session against real peers on loopback, one table per road:
// network in and out, telnet commands, keys to the line, the serial line.
// No copy of the wiring: the session is built as the program builds it.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "LiveSession.h"
#include "emulation/EbcdicMap.h"
#include "serial/SocatPair.h"

using namespace quv;
using namespace quvtest;

namespace {

// This is the telnet command prefix byte. The tables place it before each command or
// subnegotiation byte.
const QByteArray kIac("\xFF", 1);

// Bytes builds a byte array from ints, one byte each. A literal passed as const char* could not
// carry the zero in typeIs's IS code.
QByteArray Bytes(std::initializer_list<int> b) {
  QByteArray out;
  for (int v : b) out.append(static_cast<char>(v));
  return out;
}

// A session connected to the test's peer on a telnet port.
struct Connected {
  LiveSession L;
  Peer P;
  bool Ok = false;
  // The emulation is set and the terminal reset before connecting. NetworkTo then points the
  // session at the peer's listening port.
  explicit Connected(uint8_t emulation = 0) {
    L.S().Settings.Emulation = emulation;
    L.S().Terminal.Reset();
    L.NetworkTo(P.Listen());
    L.S().ConnectNetwork();
    // Ok holds only when the peer took the connection and the session reports it connected. Every
    // test asserts it before using P.
    Ok = P.Accept() && Until([this] { return L.S().Network.NetworkConnected(); });
  }
};

}  // namespace

// --- network in and out ---

TEST(SessionNetwork, HostTextShowsAndTypedTextReachesTheHost) {
  struct Case {
    const char* Name;
    uint8_t Emulation;
    QByteArray FromHost;
    std::string Shown;
    std::string Typed;
    QByteArray AtHost;
  };
  // The 255 case splits its literal because "\xFF" followed directly by "b" would be read as one
  // hex escape. The explicit length 4 keeps both 0xFF bytes.
  const Case cases[] = {
      {"kestal", 0, "switch> ", "switch>", "dis-x\r", "dis-x\r"},
      {"vt100", 1, "\x1b[1mbold\x1b[0m plain", "bold plain", "ls\r", "ls\r"},
      // A 255 from the host comes doubled and shows once; a typed 255 goes doubled.
      {"doubled 255", 2,
       QByteArray("a\xFF\xFF"
                  "b",
                  4),
       "a\xFF"
       "b",
       "\xFF", QByteArray("\xFF\xFF", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Connected s(c.Emulation);
    ASSERT_TRUE(s.Ok);
    s.P.Send(c.FromHost);
    EXPECT_TRUE(Until([&] { return s.L.Shows(c.Shown); })) << s.L.Text();
    s.L.Type(c.Typed);
    // The bytes are dumped in hex on failure, since they may not be printable.
    EXPECT_TRUE(s.P.WaitFor(c.AtHost)) << s.P.Got.toHex().toStdString();
    // A clean exchange raises no message box.
    EXPECT_TRUE(s.L.View.Messages.empty());
  }
}

TEST(SessionNetwork, PromptInItsOwnSegmentAfterTheNegotiationShowsAtOnce) {
  // The host sends its negotiation and, in a segment of its own right
  // after it, the prompt; then nothing until the user types.
  for (int gap : {0, 30}) {
    SCOPED_TRACE(gap);
    LiveSession l;
    QProcess peer;
    TempDir dir;
    const std::string received = dir.file("received");
    peer.start("python3", {QStringLiteral(QUV_SOURCE_DIR "/tests/net/peers/telnet_peer.py"), "split_prompt",
                           "--received", QString::fromStdString(received), "--gap", QString::number(gap)});
    ASSERT_TRUE(peer.waitForStarted(5000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    // The peer's first output line is "PORT n"; mid(5) skips the "PORT " prefix to read n.
    const QByteArray line = peer.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    l.NetworkTo(static_cast<uint16_t>(line.mid(5).toUInt()));
    l.S().ConnectNetwork();
    ASSERT_TRUE(Until([&] { return l.Shows("login:"); }, 10000)) << l.Text();
    // The negotiation was answered, and nothing of it reached the screen.
    EXPECT_EQ(l.Text().find('\xFF'), std::string::npos);
    l.Type("quv\r");
    // The received file is read until the typed line appears. Only then is the negotiation answer
    // looked for in it.
    ASSERT_TRUE(Until([&] { return ReadWholeFile(received).find("quv\r") != std::string::npos; }, 10000));
    EXPECT_NE(ReadWholeFile(received).find("\xFF\xFB\x18"), std::string::npos);  // WILL TERMINAL-TYPE
    l.S().DisconnectNetwork();
    // Disconnecting lets the peer end; a nonzero exit shows its stderr.
    ASSERT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
  }
}

TEST(SessionNetwork, TheHostsCloseIsReportedAndEndsTheSession) {
  Connected s;
  ASSERT_TRUE(s.Ok);
  s.P.Send("bye\r\n");
  ASSERT_TRUE(Until([&] { return s.L.Shows("bye"); }));
  // The peer closes its end. The session must notice this by itself, shown by SessionOpen turning
  // false, exactly one box with that text, and a not-connected status.
  s.P.Conn->disconnectFromHost();
  ASSERT_TRUE(Until([&] { return !s.L.S().Network.SessionOpen(); }));
  ASSERT_EQ(s.L.View.Messages.size(), 1u);
  EXPECT_EQ(s.L.View.Messages[0], "Session Closed!");
  EXPECT_FALSE(s.L.View.LastStatus.Connected);
}

// --- telnet commands ---

TEST(SessionTelnet, CommandsActOnTheScreenAndTerminalTypeIsAnswered) {
  struct Case {
    const char* Name;
    uint8_t Emulation;
    QByteArray FromHost;
    std::string CursorRow;  // the cursor's row afterwards
    QByteArray Reply;       // what the terminal answers (empty: nothing)
  };
  // This is the host's terminal type request: a subnegotiation for option 24 with code 1, closed
  // by the prefix byte and 0xF0. typeIs builds the same frame with code 0 and a name.
  const QByteArray sendType = kIac + Bytes({0xFA, 24, 1}) + kIac + Bytes({0xF0});
  auto typeIs = [](const char* name) { return kIac + Bytes({0xFA, 24, 0}) + QByteArray(name) + kIac + Bytes({0xF0}); };
  // In the EL case, "hello" leaves the cursor in column 6. EL blanks the row without moving the
  // cursor, so the marker lands in column 6 and the row minus the marker is five blanks. In the EC
  // case, "c" is erased and "d" takes its place. The expected replies show that emulation 0
  // answers DEC-VT100, the same as VT100.
  const Case cases[] = {
      // The cursor stays where it was.
      {"EL erases the cursor row", 0, "hello" + kIac + Bytes({0xF8}), "     ", {}},
      {"EC erases the last character", 1, "abc" + kIac + Bytes({0xF7}) + "d", "abd", {}},
      {"AYT and NOP are taken out", 0, "a" + kIac + Bytes({0xF6}) + "b" + kIac + Bytes({0xF1}) + "c", "abc", {}},
      {"TTYPE KESTAL", 0, kIac + Bytes({0xFD, 24}) + sendType, "", kIac + Bytes({0xFB, 24}) + typeIs("DEC-VT100")},
      {"TTYPE VT100", 1, kIac + Bytes({0xFD, 24}) + sendType, "", kIac + Bytes({0xFB, 24}) + typeIs("DEC-VT100")},
      {"TTYPE VT220", 2, kIac + Bytes({0xFD, 24}) + sendType, "", kIac + Bytes({0xFB, 24}) + typeIs("DEC-VT220")},
      {"TTYPE TN3270", 3, kIac + Bytes({0xFD, 24}) + sendType, "", kIac + Bytes({0xFB, 24}) + typeIs("IBM-3278-2")},
      // The host switches VT52 mode on first: the answer follows the mode.
      {"TTYPE in host VT52 mode", 1, "\x1b[?2h" + kIac + Bytes({0xFD, 24}) + sendType, "",
       kIac + Bytes({0xFB, 24}) + typeIs("DEC-VT52")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Connected s(c.Emulation);
    ASSERT_TRUE(s.Ok);
    s.P.Send(c.FromHost);
    // The marker arrives after the command on the same stream. Once it shows, the command has been
    // handled.
    s.P.Send("|");  // a marker after the command
    ASSERT_TRUE(Until([&] { return s.L.Shows("|"); })) << s.L.Text();
    std::string row = s.L.CursorRowText();
    ASSERT_FALSE(row.empty());
    row.pop_back();  // the marker
    EXPECT_EQ(row, c.CursorRow);
    if (!c.Reply.isEmpty()) {
      EXPECT_TRUE(s.P.WaitFor(c.Reply, 5000)) << s.P.Got.toHex().toStdString();
    } else {
      // When no reply is expected, the loop runs for 100 ms and the peer must have received
      // nothing in that time.
      RunLoop(100);
      EXPECT_TRUE(s.P.Got.isEmpty()) << s.P.Got.toHex().toStdString();
    }
  }
}

// --- keys to the line ---

TEST(SessionKeys, KeysLeaveAsTheTerminalTypeSendsThem) {
  struct Case {
    const char* Name;
    uint8_t Emulation;
    QByteArray HostFirst;  // modes the host sets before the key
    TKeyEvent Key;
    QByteArray AtHost;
  };
  // virt makes a virtual key event from a key code. plain, below, makes an event carrying a
  // character code.
  auto virt = [](uint16_t code) {
    TKeyEvent k;
    k.IsVirtual = true;
    k.Code = code;
    return k;
  };
  auto plain = [](char c) {
    TKeyEvent k;
    k.Code = static_cast<uint8_t>(c);
    return k;
  };
  const Case cases[] = {
      {"VT100 cursor up", 1, {}, virt(vk::Up), "\x1b[A"},
      {"VT100 application cursor keys", 1, "\x1b[?1h", virt(vk::Up), "\x1bOA"},
      {"VT52 mode cursor up", 1, "\x1b[?2h", virt(vk::Up),
       "\x1b"
       "A"},
      {"KESTAL character", 0, {}, plain('x'), "x"},
      {"VT220 Enter", 2, {}, plain('\r'), "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Connected s(c.Emulation);
    ASSERT_TRUE(s.Ok);
    // The mode bytes are followed by a marker. The key is pressed only after the marker shows, so
    // the mode is already in effect.
    if (!c.HostFirst.isEmpty()) {
      s.P.Send(c.HostFirst + "|");
      ASSERT_TRUE(Until([&] { return s.L.Shows("|"); }));
    }
    s.L.S().Key(c.Key);
    EXPECT_TRUE(s.P.WaitFor(c.AtHost, 5000)) << s.P.Got.toHex().toStdString();
    // Waiting 50 ms more and requiring equality makes any byte sent after the expected ones a
    // failure.
    RunLoop(50);
    EXPECT_EQ(s.P.Got, c.AtHost);
  }
}

TEST(SessionKeys, Tn3270KeysAndTextGoThroughTheMapBothWays) {
  // Emulation 3 is TN3270, per the terminal type table. Setting the map file name and calling
  // EbcdicMapFileNameChanged must load it without a box; Messages[0] is streamed only on failure,
  // when a box exists.
  Connected s(3);
  ASSERT_TRUE(s.Ok);
  s.L.S().Settings.EBCDICMapFileName.assign(QUV_FIXTURE_DIR "/net/cp037.qma");
  s.L.S().EbcdicMapFileNameChanged();
  ASSERT_TRUE(s.L.View.Messages.empty()) << s.L.View.Messages[0];
  // "HI" in code page 037.
  s.P.Send(Bytes({0xC8, 0xC9}));
  ASSERT_TRUE(Until([&] { return s.L.Shows("HI"); })) << s.L.Text();
  s.L.Type("A");
  // With the map loaded, a typed "A" must reach the host as 0xC1.
  EXPECT_TRUE(s.P.WaitFor(Bytes({0xC1})));
}

// --- the serial line ---

TEST(SessionSerial, BytesFromTheLineShowAndTypedKeysLeaveOnIt) {
  SocatPair pair;
  ASSERT_TRUE(pair.ok());
  // COM port 0 is pointed at end a of the pair, and the test holds end b. Unset and Close undo the
  // environment and close the descriptor at scope exit, also when an ASSERT returns early.
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(pair.a()));
  struct Unset {
    ~Unset() { qunsetenv("QUVWIN32_COM1"); }
  } unset;
  LiveSession l;
  l.S().Settings.ComPort = 0;
  l.S().ConnectSerial();
  ASSERT_TRUE(l.S().SerialIsOpen()) << (l.View.Messages.empty() ? "" : l.View.Messages[0]);
  EXPECT_TRUE(l.View.LastStatus.Connected);
  const int fd = OpenPeer(pair.b());
  ASSERT_GE(fd, 0);
  struct Close {
    int Fd;
    ~Close() { ::close(Fd); }
  } closer{fd};
  struct Case {
    std::string FromLine, Shown, Typed, OnLine;
  };
  const Case cases[] = {
      {"ready\r\n", "ready", "go\r", "go\r"},
      {std::string(3000, 'x') + "END\r\n", "xxxEND", "y", "y"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::write(fd, c.FromLine.data(), c.FromLine.size()), static_cast<ssize_t>(c.FromLine.size()));
    EXPECT_TRUE(Until([&] { return l.Shows(c.Shown); })) << c.Shown;
    l.Type(c.Typed);
    std::string got;
    // Bytes read from the line accumulate across polls. Equality means any extra byte on the line
    // fails the case.
    EXPECT_TRUE(Until(
        [&] {
          char buf[256];
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
          return got == c.OnLine;
        },
        5000))
        << got;
  }
  // Disconnecting must both close the port and turn the status to not connected.
  l.S().DisconnectSerial();
  EXPECT_FALSE(l.S().SerialIsOpen());
  EXPECT_FALSE(l.View.LastStatus.Connected);
}

// --- a real telnet server ---

namespace {

// socat accepts one connection and runs the system's telnetd on it.
struct TelnetServer {
  QProcess Socat;
  uint16_t Port = 0;
  // The tests are skipped unless socat is on the path and telnetd exists at that fixed location.
  static bool Available() {
    return !QStandardPaths::findExecutable("socat").isEmpty() && QFileInfo::exists("/usr/sbin/telnetd");
  }
  bool Start(const QString& telnetdArgs) {
    // A free port is found by listening on port 0 and closing again. socat then listens on that
    // port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    Port = probe.serverPort();
    probe.close();
    Socat.start("socat", {"-d", "-d", QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(Port),
                          "EXEC:/usr/sbin/telnetd " + telnetdArgs});
    if (!Socat.waitForStarted(5000)) return false;
    QByteArray log;
    // socat's -d -d log on stderr is collected until it reports listening or the process stops.
    // Start returns true only if socat is still running.
    return Until([&] {
             log += Socat.readAllStandardError();
             return log.contains("listening on") || Socat.state() == QProcess::NotRunning;
           }) &&
           Socat.state() == QProcess::Running;
  }
  ~TelnetServer() {
    // A server still running is killed, and the destructor waits up to 3 s for it to end.
    if (Socat.state() != QProcess::NotRunning) {
      Socat.kill();
      Socat.waitForFinished(3000);
    }
  }
};

}  // namespace

TEST(SessionTelnetServer, TerminalTypeReachesTheLoginProgram) {
  if (!TelnetServer::Available()) GTEST_SKIP() << "socat or telnetd not installed";
  struct Case {
    uint8_t Emulation;
    const char* Term;
  };
  // Emulations 2, 0 and 1 are expected to give the TERM lines listed; KESTAL is seen as dec-vt100,
  // as in the terminal type table.
  for (Case c : {Case{2, "TERM=[dec-vt220]"}, Case{0, "TERM=[dec-vt100]"}, Case{1, "TERM=[dec-vt100]"}}) {
    SCOPED_TRACE(c.Term);
    TelnetServer server;
    // telnetd runs the test script in place of login. After printing TERM and prompting, the
    // script answers with what was typed, and the session must then close.
    ASSERT_TRUE(server.Start(QStringLiteral("-h -E " QUV_SOURCE_DIR "/tests/net/peers/termtype_login.sh")));
    LiveSession l;
    l.S().Settings.Emulation = c.Emulation;
    l.S().Terminal.Reset();
    l.NetworkTo(server.Port);
    l.S().ConnectNetwork();
    ASSERT_TRUE(Until([&] { return l.Shows("login:"); })) << l.Text();
    EXPECT_TRUE(l.Shows(c.Term)) << l.Text();
    l.Type("quv\r");
    ASSERT_TRUE(Until([&] { return l.Shows("got [quv]"); })) << l.Text();
    ASSERT_TRUE(Until([&] { return !l.S().Network.SessionOpen(); })) << l.Text();
  }
}

TEST(SessionTelnetServer, ReachesTheSystemLoginPromptWithoutMoreHostData) {
  if (!TelnetServer::Available() || !QFileInfo::exists("/bin/login")) GTEST_SKIP() << "no telnetd or login";
  TelnetServer server;
  ASSERT_TRUE(server.Start("-h"));
  LiveSession l;
  l.S().Settings.Emulation = 2;
  l.S().Terminal.Reset();
  l.NetworkTo(server.Port);
  l.S().ConnectNetwork();
  ASSERT_TRUE(Until([&] { return l.Shows("login:"); })) << l.Text();
  // The server echoes: after its probe it tells the terminal not to.
  EXPECT_FALSE(TelnetLocalEcho(l.S().Network.Telnet, false));
  EXPECT_EQ(l.Text().find('\xFF'), std::string::npos);
  l.S().DisconnectNetwork();
}

TEST(SessionNetwork, BelRingsTheBellAndTheLineCountFollows) {
  Connected s;
  ASSERT_TRUE(s.Ok);
  const int64_t lines = s.L.S().Screen.Count();
  // One BEL is sent among 30 line feeds, so exactly one beep is expected and the line count must
  // grow.
  s.P.Send("ring\x07" + QByteArray(30, '\n') + "|");
  ASSERT_TRUE(Until([&] { return s.L.Shows("|"); }));
  EXPECT_EQ(s.L.View.Beeps, 1);
  // The count of a burst of lines shows by the next timer tick.
  EXPECT_TRUE(Until([&] { return s.L.View.LastStatus.LinesInBuffer == s.L.S().Screen.Count(); }));
  EXPECT_GT(s.L.View.LastStatus.LinesInBuffer, lines);
}
