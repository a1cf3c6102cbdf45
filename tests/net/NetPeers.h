// Test support for the network tests: a probe of the socket layer and
// outside peer processes on loopback.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <string>
#include <vector>

#include "net/NetworkConnection.h"
#include "platform/Sockets.h"
#include "session/LiveSession.h"
#include "settings/SettingsRec.h"

namespace quvtest {

// Runs the event loop until cond() holds or ms pass.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 15000) { return Until(cond, ms); }

// A loopback port that was free a moment ago.
inline uint16_t FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The socket and the connection rules with nothing behind them: the raw
// bytes received and the socket's events, counted. For tests of the socket
// layer itself; the terminal's road is tested through the real session.
class SocketProbe {
 public:
  SocketProbe() : Connection(Socket) {
    QObject::connect(&Socket, &quv::TSockets::DataAvailable, [this] { ReadAll(); });
    QObject::connect(&Socket, &quv::TSockets::SessionConnected, [this] {
      Connection.SessionConnected();
      ++Connects;
    });
    QObject::connect(&Socket, &quv::TSockets::SessionAvailable, [this] {
      if (Connection.SessionAvailable()) ++Accepts;
    });
    QObject::connect(&Socket, &quv::TSockets::SessionClosed, [this] {
      ReadAll();
      Connection.SessionClosed();
      ++Closes;
    });
    QObject::connect(&Socket, &quv::TSockets::ErrorOccurred, [this](const QString& text) {
      Connection.ErrorOccurred();
      Errors.push_back(text.toStdString());
    });
  }

  void ReadAll() {
    uint8_t buf[8192];
    for (;;) {
      long long n = Connection.Receive(buf, sizeof buf);
      if (n <= 0) break;
      Received.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
  }
  void Send(const std::string& text) { Connection.Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  bool Has(const std::string& s) const { return Received.find(s) != std::string::npos; }

  quv::TSockets Socket;
  quv::TNetworkConnection Connection;
  std::string Received;
  std::vector<std::string> Errors;
  int Connects = 0, Accepts = 0, Closes = 0;
};

// A peer program; its first output line "PORT <n>" gives its port.
class PeerProcess {
 public:
  ~PeerProcess() { Stop(); }

  bool Start(const QString& program, const QStringList& args) {
    Proc.start(program, args);
    return Proc.waitForStarted(5000);
  }
  uint16_t WaitPort() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      if (Proc.canReadLine()) {
        QByteArray line = Proc.readLine().trimmed();
        if (line.startsWith("PORT ")) return static_cast<uint16_t>(line.mid(5).toUInt());
      }
      if (Proc.state() == QProcess::NotRunning) return 0;
      Proc.waitForReadyRead(100);
    }
    return 0;
  }
  // Exit code after the peer ended by itself (or -1 on a timeout).
  int WaitExit(int ms = 20000) {
    if (!WaitFor([this] { return Proc.state() == QProcess::NotRunning; }, ms)) return -1;
    return Proc.exitCode();
  }
  std::string Stderr() { return Proc.readAllStandardError().toStdString(); }
  void Stop() {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.kill();
      Proc.waitForFinished(3000);
    }
  }
  QProcess Proc;
};

inline QString PeerScript(const char* name) { return QStringLiteral(QUV_SOURCE_DIR "/tests/net/peers/") + name; }

inline quv::TSettingsRec SessionSettings(uint8_t portIndex, int32_t telnetPort, uint8_t emulation = 0) {
  quv::TSettingsRec s = quv::DefaultSettings();
  s.HostName.assign("127.0.0.1");
  s.PortIndex = portIndex;
  s.TelnetPort = telnetPort;
  s.Emulation = emulation;
  return s;
}

}  // namespace quvtest
