// The whole program as a process for end-to-end tests: QuvWin32 under the
// offscreen platform (or an X server) in a folder of its own, connected at
// start to the test's loopback host, and quvctl run as the user runs it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <functional>
#include <string>

#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"

namespace quvtest {

template <class F>
bool WaitFor(F cond, int ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(20);
  }
  return true;
}

struct Result {
  int Code = -1;
  std::string Out, Err;
};

// quvctl run in the given environment: exit code (-1 when it did not end
// in time, -2 when it crashed), standard output and error.
inline Result Quvctl(const QProcessEnvironment& env, const QStringList& args, int ms = 60000) {
  QProcess ctl;
  ctl.setProcessEnvironment(env);
  ctl.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), args);
  Result r;
  if (!ctl.waitForFinished(ms)) {
    ctl.kill();
    ctl.waitForFinished(3000);
    return r;
  }
  r.Code = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -2;
  r.Out = ctl.readAllStandardOutput().toStdString();
  r.Err = ctl.readAllStandardError().toStdString();
  return r;
}

// A running QuvWin32 in a folder of its own, with a loopback host.
struct Running {
  quvtest::TempDir Home, Runtime;
  QTcpServer Server;
  QTcpSocket* Host = nullptr;
  QProcess Program;
  QByteArray FromTerminal;

  // serialDevice: the device of COM1, which the settings open at start
  // instead of the network.
  // display: an X server to show the window on instead of none.
  explicit Running(const std::function<void(quv::TSettingsRec&)>& tweak = {}, const std::string& serialDevice = {},
                   const QString& display = {})
      : SerialDevice(serialDevice), Display(display) {
    Server.listen(QHostAddress::LocalHost);
    quv::TSettingsRec s = quvtest::LoopbackHostSettings(Server.serverPort());
    if (tweak) tweak(s);
    EXPECT_EQ(quv::WriteSettingsFile(Home.file("QuvWin32.qse"), s), 0u);
    Program.setProcessEnvironment(Env());
    Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Program.start(QStringLiteral(QUV_BIN_DIR "/QuvWin32"), {});
    if (Program.waitForStarted(10000) && s.ConnectNetworkAtStart && Server.waitForNewConnection(15000))
      Host = Server.nextPendingConnection();
  }
  std::string SerialDevice;
  QString Display;
  ~Running() {
    if (Program.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(Program.processId()), SIGTERM);
      if (!Program.waitForFinished(20000)) Program.kill();
    }
  }
  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               Display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!Display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), Display);
    env.insert(QStringLiteral("QUVWIN32_HOME"), QString::fromStdString(Home.path()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(Runtime.path()));
    // No printer at all: the print system's client points nowhere.
    env.insert(QStringLiteral("CUPS_SERVER"), QString::fromStdString(Runtime.path() + "no-cups.sock"));
    if (!SerialDevice.empty()) env.insert(QStringLiteral("QUVWIN32_COM1"), QString::fromStdString(SerialDevice));
    return env;
  }
  bool Ready() {
    return Host && WaitFor([&] { return Ctl({"status"}).Out.find("connection: network") != std::string::npos; });
  }
  Result Ctl(const QStringList& args, int ms = 60000) { return Quvctl(Env(), args, ms); }
  void Send(const QByteArray& data) {
    Host->write(data);
    Host->waitForBytesWritten(5000);
  }
  bool HostGets(const QByteArray& what, int ms = 10000) {
    return WaitFor(
        [&] {
          Host->waitForReadyRead(20);
          FromTerminal += Host->readAll();
          return FromTerminal.contains(what);
        },
        ms);
  }
  bool BufferHas(const std::string& text) {
    return WaitFor([&] { return Ctl({"screen", "--buffer"}).Out.find(text) != std::string::npos; });
  }
  std::string SocketPath() const {
    const QStringList socks = QDir(QString::fromStdString(Runtime.path() + "quvwin32"))
                                  .entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files);
    return socks.isEmpty() ? std::string() : Runtime.path() + "quvwin32/" + socks[0].toStdString();
  }
};

}  // namespace quvtest
