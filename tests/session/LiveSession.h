// The assembled session on Qt's event loop without a window: the real
// engine host, socket and serial backend (TSessionPlatform), with the
// headless host as its view, in a program directory of its own.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/SessionPlatform.h"
#include "session/Session.h"
#include "support/TempDir.h"

namespace quvtest {

// Runs the event loop until cond() holds or ms pass.
inline bool Until(const std::function<bool()>& cond, int ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void RunLoop(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers every box with its first button of Yes / OK and keeps the texts.
struct YesPrompt : quv::IMessagePrompt {
  int ShowMessage(const quv::TMessageBox& b) override {
    return (b.Buttons & quv::mb::Yes) ? quv::mr::Yes : quv::mr::Ok;
  }
};

struct LiveSession {
  TempDir Home;
  quv::THeadlessHost View;
  YesPrompt Answers;
  std::unique_ptr<quv::TSessionPlatform> Platform;
  QTimer* Ticks = nullptr;

  LiveSession() {
    View.Answers = &Answers;
    Platform = std::make_unique<quv::TSessionPlatform>(View, Home.path());
    S().StartHeadless();
    // The window's 100 ms timer.
    Ticks = new QTimer();
    Ticks->setInterval(100);
    QObject::connect(Ticks, &QTimer::timeout, [this] { S().TimerTick(); });
    Ticks->start();
  }
  ~LiveSession() {
    delete Ticks;
    Platform.reset();
  }

  quv::TSession& S() { return Platform->Session(); }

  // Every buffer line, trailing blanks removed, joined by "\n".
  std::string Text() {
    std::string all;
    quv::TBrowseModel& m = S().Screen;
    for (int32_t i = 0; i < m.Count(); ++i) {
      std::string line = m.GetLineText(i);
      const size_t end = line.find_last_not_of(' ');
      line.resize(end == std::string::npos ? 0 : end + 1);
      all += line + "\n";
    }
    return all;
  }
  bool Shows(const std::string& s) { return Text().find(s) != std::string::npos; }
  std::string CursorRowText() {
    std::string line = S().Screen.GetLineText(S().Screen.ScreenLine(S().Terminal.State.CursorRow));
    const size_t end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
    return line;
  }

  // Typed characters, as the keyboard gives them (Enter is "\r").
  void Type(const std::string& text) {
    for (char c : text) {
      quv::TKeyEvent k;
      k.Code = static_cast<uint8_t>(c);
      S().Key(k);
    }
  }

  // The network settings of a session to 127.0.0.1 on port.
  void NetworkTo(uint16_t port, bool telnet = true) {
    S().Settings.HostName.assign("127.0.0.1");
    S().Settings.PortIndex = telnet ? 6 : 0;
    S().Settings.TelnetPort = port;
  }
};

// The other end of a TCP session: the test's own listening socket.
struct Peer {
  QTcpServer Server;
  QTcpSocket* Conn = nullptr;
  QByteArray Got;

  uint16_t Listen() {
    Server.listen(QHostAddress::LocalHost, 0);
    return Server.serverPort();
  }
  bool Accept() {
    if (!Until([this] { return Server.hasPendingConnections(); })) return false;
    Conn = Server.nextPendingConnection();
    QObject::connect(Conn, &QTcpSocket::readyRead, [this] { Got += Conn->readAll(); });
    return true;
  }
  void Send(const QByteArray& data) {
    Conn->write(data);
    Conn->flush();
  }
  bool WaitFor(const QByteArray& what, int ms = 15000) {
    return Until([&] { return Got.contains(what); }, ms);
  }
};

}  // namespace quvtest
