// The main window's serial port and network session against real peers: a
// socat pty pair as the switch's serial line, a TCP server on loopback.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "app/QuvForm.h"
#include "screen/ui/Browse.h"
#include "serial/SocatPair.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;

namespace {

struct AnsweringPrompt : IMessagePrompt {
  std::vector<std::string> Texts;
  int ShowMessage(const TMessageBox& b) override {
    Texts.push_back(b.Text);
    return (b.Buttons & mb::Yes) ? mr::Yes : mr::Ok;
  }
};

// A program directory with a settings file the window reads at start.
struct Home {
  TempDir Dir;
  explicit Home(const TSettingsRec& settings) {
    qputenv("QUVWIN32_HOME", QByteArray::fromStdString(Dir.path()));
    EXPECT_EQ(WriteSettingsFile(Dir.file("QuvWin32.qse"), settings), 0u);
  }
  ~Home() { qunsetenv("QUVWIN32_HOME"); }
};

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
  ASSERT_TRUE(Spin([&] {
    ttype += peer->readAll();
    return ttype.endsWith(QByteArray("\xFF\xF0", 2));
  }, 5000));
  EXPECT_TRUE(ttype.contains("VT100")) << ttype.toStdString();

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
