// TSockets: the terminal's TCP socket on Qt's event loop. One session at a
// time, made by connecting to a host and port or by listening and accepting
// exactly one incoming connection. Outcomes arrive as signals on the event
// loop, never from inside a call:
//   DataAvailable     bytes are waiting (read them with Receive). Bytes that
//                     come in while a handler of this signal runs (and pumps
//                     the event loop) are not announced by the socket; when
//                     bytes still wait after the handler, the signal comes
//                     once more on the next turn of the event loop. A handler
//                     should read until Receive returns 0. An exception that
//                     escapes a handler is caught and written to stderr.
//   SessionConnected  a connect succeeded
//   SessionAvailable  an incoming connection waits on the listen port (Accept)
//   SessionClosed     the peer closed the session (bytes it sent before stay
//                     readable until the next Connect, Listen or Close)
//   ErrorOccurred     a connect or listen failed or the session broke, with a
//                     readable text
// Nothing is signalled for a session or listen ended by Close/CancelListen.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "net/NetworkConnection.h"

class QTcpServer;
class QTcpSocket;

namespace quv {

class TSockets : public QObject, public INetSocket {
  Q_OBJECT

 public:
  explicit TSockets(QObject* parent = nullptr);
  ~TSockets() override;

  // Port text: a decimal number 1..65535 or a TCP service name. Listen also
  // takes "0" (any free port, see ListenPort).
  void Connect(const std::string& host, const std::string& port) override;
  void Listen(const std::string& host, const std::string& port) override;
  void CancelListen() override;
  bool Accept() override;
  void Close() override;
  bool Send(const uint8_t* data, size_t size) override;
  long long Receive(uint8_t* buffer, size_t maxSize) override;
  void SetKeepAlive(int seconds) override { KeepAliveSeconds = seconds; }

  bool IsListening() const;
  // The port listened on (0 when not listening).
  uint16_t ListenPort() const;
  bool IsConnected() const;

 signals:
  void DataAvailable();
  void SessionConnected();
  void SessionAvailable();
  void SessionClosed();
  void ErrorOccurred(const QString& text);

 private:
  void Attach(QTcpSocket* socket);
  void DropSocket();
  void DropServer();
  // Signals an error on the next turn of the event loop, unless the socket
  // has been closed or reused by then.
  void PostError(const QString& text);
  void PostClosed();
  // DataAvailable with a handler's exception kept from the event loop.
  void SignalData();
  // One more DataAvailable on the next turn of the event loop (at most one
  // queued), for bytes a handler left or that came in while it ran.
  void PostDataCheck();

  QTcpSocket* Socket = nullptr;
  QTcpServer* Server = nullptr;
  bool EndSignalled = false;  // the session's end (closed or error) was signalled
  bool DataCheckQueued = false;
  unsigned Generation = 0;  // bumped by every Connect, Listen and Close
  int KeepAliveSeconds = 0;
  // The keep-alive of the session now up (0: none).
  int SessionKeepAlive = 0;
  void StartKeepAlive(QTcpSocket* socket);
};

// The port number of a port text (number or service name); 0 when none.
uint16_t ResolvePortText(const std::string& port);

// A peer that leaves this many keep-alive intervals unanswered is gone.
inline constexpr int kKeepAliveMissed = 3;
// TCP keep-alive on a connected socket: probes after `seconds` of silence,
// and the connection given up when probes or sent data stay unanswered for
// kKeepAliveMissed intervals. 0: no keep-alive.
void SetTcpKeepAlive(int fd, int seconds);

}  // namespace quv
