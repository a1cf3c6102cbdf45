// The main window's serial port and network session against real peers: a
// socat pty pair as the switch's serial line, a TCP server on loopback.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <thread>

#include "app/QuvForm.h"
#include "screen/ui/Browse.h"
#include "serial/SocatPair.h"
#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::AnsweringPrompt;
using quvtest::TempDir;

namespace {

// A program directory with a settings file the window reads at start.
struct Home {
  TempDir Dir;
  explicit Home(const TSettingsRec& settings) {
    qputenv("QUVWIN32_HOME", QByteArray::fromStdString(Dir.path()));
    EXPECT_EQ(WriteSettingsFile(Dir.file("QuvWin32.qse"), settings), 0u);
  }
  ~Home() { qunsetenv("QUVWIN32_HOME"); }
};

// True when a line of the screen buffer holds text.
bool ScreenShows(TQUVForm& form, const std::string& text) {
  TBrowseModel& m = form.SessionRef().Screen;
  for (int32_t line = std::max(0, m.Count() - 60); line < m.Count(); ++line)
    if (m.GetLineText(line).find(text) != std::string::npos) return true;
  return false;
}

template <class F>
bool Spin(F cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

}  // namespace

TEST(WindowSerial, ConnectsAtStartSendsTypedKeysAndDisconnects) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(pair.a()));
  TSettingsRec s = DefaultSettings();
  s.ComPort = 0;
  s.BaudRate = 12;  // 115200
  s.ConnectSerialAtStart = 1;
  s.Emulation = etVT100;  // keys go straight out (no KESTAL command line)
  Home home(s);
  AnsweringPrompt prompt;
  {
    TQUVForm form({}, &prompt);
    ASSERT_TRUE(form.SerialIsOpen()) << (prompt.Texts.empty() ? "" : prompt.Texts[0]);
    EXPECT_FALSE(form.Action("SerialPortSel")->isEnabled());
    EXPECT_TRUE(form.Action("DisConSerialSel")->isEnabled());
    int peer = quvtest::OpenPeer(pair.b());
    ASSERT_GE(peer, 0);
    form.show();
    QTest::keyClicks(form.Screen(), "abc");
    EXPECT_EQ(quvtest::ReadFor(peer, 3, 3000), "abc");
    // What the switch sends is shown.
    quvtest::WriteAll(peer, "hello from the switch\r\n", 23);
    EXPECT_TRUE(Spin([&] { return ScreenShows(form, "hello from the switch"); }, 5000));
    form.Action("DisConSerialSel")->trigger();
    EXPECT_FALSE(form.SerialIsOpen());
    EXPECT_TRUE(form.Action("SerialPortSel")->isEnabled());
    ::close(peer);
    form.Action("SerialPortSel")->trigger();
    EXPECT_TRUE(form.SerialIsOpen());
    form.close();
  }
  // The connect-at-start flag records the open port at exit.
  TSettingsRec saved = DefaultSettings();
  ASSERT_TRUE(ReadSettingsFile(home.Dir.file("QuvWin32.qse"), saved).ok());
  EXPECT_EQ(saved.ConnectSerialAtStart, 1);
  qunsetenv("QUVWIN32_COM1");
}

TEST(WindowSerial, AMissingDeviceIsReportedAndLeavesThePortClosed) {
  TempDir dir;
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(dir.file("no-such-tty")));
  TSettingsRec s = DefaultSettings();
  Home home(s);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.Action("SerialPortSel")->trigger();
  EXPECT_FALSE(form.SerialIsOpen());
  ASSERT_EQ(prompt.Texts.size(), 1u);
  EXPECT_TRUE(form.Action("SerialPortSel")->isEnabled());
  EXPECT_FALSE(form.Action("DisConSerialSel")->isEnabled());
  qunsetenv("QUVWIN32_COM1");
}

TEST(WindowNetwork, TelnetSessionNegotiatesSendsKeysAndReportsTheClose) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  TSettingsRec s = DefaultSettings();
  s.HostName.assign("127.0.0.1");
  s.PortIndex = 6;  // user-defined telnet port
  s.TelnetPort = server.serverPort();
  s.Emulation = etVT100;
  s.ConnectNetworkAtStart = 1;
  Home home(s);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  ASSERT_TRUE(Spin([&] { return server.hasPendingConnections(); }, 5000));
  QTcpSocket* peer = server.nextPendingConnection();
  ASSERT_TRUE(Spin([&] { return form.NetworkIsConnected(); }, 5000));
  EXPECT_FALSE(form.Action("NetworkPortSel")->isEnabled());
  EXPECT_TRUE(form.Action("DisconNetworkSel")->isEnabled());

  // The host asks for the terminal type; the window's telnet layer answers.
  peer->write(QByteArray("\xFF\xFD\x18", 3));
  ASSERT_TRUE(Spin([&] { return peer->bytesAvailable() >= 3; }, 5000));
  EXPECT_EQ(peer->readAll(), QByteArray("\xFF\xFB\x18", 3));
  peer->write(QByteArray("\xFF\xFA\x18\x01\xFF\xF0", 6));
  QByteArray ttype;
  ASSERT_TRUE(Spin(
      [&] {
        ttype += peer->readAll();
        return ttype.endsWith(QByteArray("\xFF\xF0", 2));
      },
      5000));
  EXPECT_TRUE(ttype.contains("VT100")) << ttype.toStdString();

  // Text between telnet commands is shown, the commands are not.
  peer->write(QByteArray("login\xFF\xFB\x01: ok\r\n", 13));
  EXPECT_TRUE(Spin([&] { return ScreenShows(form, "login: ok"); }, 5000));
  peer->readAll();

  // Typed keys reach the host; a 255 is doubled on a telnet port.
  QTest::keyClicks(form.Screen(), "ok");
  ASSERT_TRUE(Spin([&] { return peer->bytesAvailable() >= 2; }, 5000));
  EXPECT_EQ(peer->readAll(), QByteArray("ok"));
  form.Engine().SendByte(255);
  ASSERT_TRUE(Spin([&] { return peer->bytesAvailable() >= 2; }, 5000));
  EXPECT_EQ(peer->readAll(), QByteArray("\xFF\xFF", 2));

  // The host ends the session.
  peer->close();
  ASSERT_TRUE(Spin([&] { return !form.NetworkIsConnected(); }, 5000));
  ASSERT_TRUE(Spin([&] { return !prompt.Texts.empty(); }, 5000));
  EXPECT_EQ(prompt.Texts.back(), "Session Closed!");
  EXPECT_TRUE(form.Action("NetworkPortSel")->isEnabled());
  EXPECT_FALSE(form.Action("DisconNetworkSel")->isEnabled());
}

TEST(WindowNetwork, ListenAcceptsOneCallerAndARefusedConnectIsReported) {
  // Find a free port, then let the window listen on it.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  TSettingsRec s = DefaultSettings();
  s.HostName.assign("127.0.0.1");
  s.PortIndex = 6;
  s.TelnetPort = port;
  Home home(s);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.Action("ListenPort1")->trigger();
  EXPECT_TRUE(form.Action("DisconNetworkSel")->isEnabled());
  QTcpSocket caller;
  caller.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(Spin([&] { return form.NetworkIsConnected(); }, 5000));
  QTcpSocket second;
  second.connectToHost(QHostAddress::LocalHost, port);
  Spin([&] { return second.state() == QAbstractSocket::UnconnectedState; }, 2000);
  EXPECT_NE(second.state(), QAbstractSocket::ConnectedState);
  form.Action("DisconNetworkSel")->trigger();
  EXPECT_FALSE(form.NetworkIsConnected());

  // Nobody listens any more: the connect fails with the socket's text.
  prompt.Texts.clear();
  form.Action("NetworkPortSel")->trigger();
  ASSERT_TRUE(Spin([&] { return !prompt.Texts.empty(); }, 5000));
  EXPECT_FALSE(form.NetworkIsConnected());
  EXPECT_TRUE(Spin([&] { return form.Action("NetworkPortSel")->isEnabled(); }, 2000));
}

namespace {
// What reached the receive path, in order (the background-log tap sees every
// byte at the moment the engine hands it on).
struct ReceiveTap {
  std::string Bytes;
  explicit ReceiveTap(TQUVForm& form) {
    form.Engine().Hooks.BackgroundLog = [this](const uint8_t* d, size_t n) {
      Bytes.append(reinterpret_cast<const char*>(d), n);
    };
  }
};

// A prompt that keeps its box open for a while, running the event loop as
// a modal box does, and lets the test act meanwhile.
struct SlowPrompt : IMessagePrompt {
  std::function<void()> WhileOpen;
  int ShowMessage(const TMessageBox& b) override {
    if (WhileOpen) WhileOpen();
    return (b.Buttons & mb::Yes) ? mr::Yes : mr::Ok;
  }
};
}  // namespace

TEST(WindowSerial, ReceivedBytesWaitForABoxAndForScrollBackAndStayInOrder) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(pair.a()));
  TSettingsRec s = DefaultSettings();
  s.ConnectSerialAtStart = 1;
  Home home(s);
  SlowPrompt prompt;
  TQUVForm form({}, &prompt);
  ASSERT_TRUE(form.SerialIsOpen());
  ReceiveTap tap(form);
  int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);

  quvtest::WriteAll(peer, "first;", 6);
  ASSERT_TRUE(Spin([&] { return tap.Bytes == "first;"; }, 5000));

  // While a box is open, bytes wait in the port.
  std::string seenWhileOpen;
  prompt.WhileOpen = [&] {
    quvtest::WriteAll(peer, "box-1;", 6);
    QTest::qWait(300);
    quvtest::WriteAll(peer, "box-2;", 6);
    QTest::qWait(300);
    seenWhileOpen = tap.Bytes;
  };
  form.Reporter().ReportError(rk::Plain, 0, "a box");
  EXPECT_EQ(seenWhileOpen, "first;");
  ASSERT_TRUE(Spin([&] { return tap.Bytes.size() >= 18; }, 5000));
  EXPECT_EQ(tap.Bytes, "first;box-1;box-2;");

  // In scroll-back mode nothing is taken until Esc.
  form.Action("ScrollBufferOpt")->trigger();
  std::string bulk;
  for (int i = 0; i < 3000; ++i) bulk += static_cast<char>('a' + i % 26);
  quvtest::WriteAll(peer, bulk.data(), bulk.size());
  QTest::qWait(500);
  EXPECT_EQ(tap.Bytes, "first;box-1;box-2;");
  QTest::keyClick(form.Screen(), Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return tap.Bytes.size() >= 18 + bulk.size(); }, 5000));
  EXPECT_EQ(tap.Bytes, "first;box-1;box-2;" + bulk);
  ::close(peer);
  qunsetenv("QUVWIN32_COM1");
}

TEST(WindowSerial, SoftKeyPauseTagSendsItsHalvesTwoSecondsApart) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(pair.a()));
  TSettingsRec s = DefaultSettings();
  s.ConnectSerialAtStart = 1;
  s.SoftKeyStrings[0].assign("ab<P:20>cd<CR>");
  Home home(s);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  ASSERT_TRUE(form.SerialIsOpen());
  int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);
  form.show();
  QElapsedTimer clock;
  clock.start();
  QTest::keyClick(form.Screen(), Qt::Key_F1);  // KESTAL: F1 is soft key 1
  std::string got;
  qint64 firstAt = -1, secondAt = -1;
  Spin(
      [&] {
        // A short bounded read: the peer's descriptor blocks.
        std::string piece = quvtest::ReadFor(peer, 1, 5);
        if (!piece.empty()) {
          got += piece;
          if (firstAt < 0 && got.find("ab") != std::string::npos) firstAt = clock.elapsed();
          if (secondAt < 0 && got.find("cd") != std::string::npos) secondAt = clock.elapsed();
        }
        return got.find('\r') != std::string::npos;
      },
      8000);
  EXPECT_EQ(got, "abcd\r");
  ASSERT_GE(firstAt, 0);
  ASSERT_GE(secondAt, 0);
  EXPECT_GE(secondAt - firstAt, 1500);  // a pause of 20 ticks of 100 ms
  ::close(peer);
  qunsetenv("QUVWIN32_COM1");
}

TEST(WindowNetwork, ReceivedBytesWaitForScrollBackAndNoneIsLost) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  TSettingsRec s = DefaultSettings();
  s.HostName.assign("127.0.0.1");
  s.PortIndex = 6;
  s.TelnetPort = server.serverPort();
  s.ConnectNetworkAtStart = 1;
  Home home(s);
  SlowPrompt prompt;
  TQUVForm form({}, &prompt);
  ReceiveTap tap(form);
  ASSERT_TRUE(Spin([&] { return server.hasPendingConnections(); }, 5000));
  QTcpSocket* peer = server.nextPendingConnection();
  ASSERT_TRUE(Spin([&] { return form.NetworkIsConnected(); }, 5000));

  std::string expected;
  for (int i = 0; i < 200000; ++i) expected += static_cast<char>('A' + i % 26);
  // Half arrives while a box is open, the rest in scroll-back mode.
  prompt.WhileOpen = [&] {
    peer->write(expected.data(), 100000);
    peer->flush();
    QTest::qWait(300);
  };
  form.Reporter().ReportError(rk::Plain, 0, "a box");
  form.Action("ScrollBufferOpt")->trigger();
  peer->write(expected.data() + 100000, 100000);
  peer->flush();
  QTest::qWait(300);
  const size_t beforeEsc = tap.Bytes.size();
  QTest::keyClick(form.Screen(), Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return tap.Bytes.size() >= expected.size(); }, 10000));
  EXPECT_LE(beforeEsc, 100000u);
  EXPECT_TRUE(tap.Bytes == expected);
}

TEST(WindowSerial, AMegabyteAtFullSpeedArrivesWholeAndInOrder) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(pair.a()));
  TSettingsRec s = DefaultSettings();
  s.BaudRate = 14;  // 256000: a pty takes any speed
  s.ConnectSerialAtStart = 1;
  Home home(s);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  ASSERT_TRUE(form.SerialIsOpen());
  ReceiveTap tap(form);
  int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);
  std::string pattern;
  pattern.reserve(1 << 20);
  for (uint32_t i = 0; pattern.size() < (1u << 20); ++i) pattern += std::to_string(i * 2654435761u) + ' ';
  pattern.resize(1 << 20);
  // The peer writes from its own thread at full speed while the window runs.
  std::thread writer([&] { quvtest::WriteAll(peer, pattern.data(), pattern.size()); });
  const bool all = Spin([&] { return tap.Bytes.size() >= pattern.size(); }, 60000);
  writer.join();
  ASSERT_TRUE(all) << tap.Bytes.size();
  EXPECT_TRUE(tap.Bytes == pattern);
  ::close(peer);
  qunsetenv("QUVWIN32_COM1");
}

TEST(WindowSerial, Tn3270SendsTypedKeysThroughTheEbcdicMap) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  qputenv("QUVWIN32_COM1", QByteArray::fromStdString(pair.a()));
  TSettingsRec s = DefaultSettings();
  s.ConnectSerialAtStart = 1;
  s.Emulation = etTN3270;
  s.EBCDICMapFileName.assign(std::string(QUV_FIXTURE_DIR) + "/net/cp037.qma");
  Home home(s);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  ASSERT_TRUE(form.SerialIsOpen());
  ASSERT_TRUE(prompt.Texts.empty());
  int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);
  form.show();
  QTest::keyClicks(form.Screen(), "a");
  EXPECT_EQ(quvtest::ReadFor(peer, 1, 3000), "\x81");  // "a" in code page 037
  ::close(peer);
  qunsetenv("QUVWIN32_COM1");
}
