#include "platform/Sockets.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <exception>

namespace quv {

uint16_t ResolvePortText(const std::string& port) {
  if (port.empty()) return 0;
  bool digits = true;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    if (port.size() > 5) return 0;
    unsigned long n = std::stoul(port);
    return n <= 65535 ? static_cast<uint16_t>(n) : 0;
  }
  // A service name from the system's services list.
  struct servent result {};
  struct servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r(port.c_str(), "tcp", &result, buffer, sizeof buffer, &found) != 0 || found == nullptr) return 0;
  return ntohs(static_cast<uint16_t>(found->s_port));
}

void SetTcpKeepAlive(int fd, int seconds) {
  const int on = seconds > 0 ? 1 : 0;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  if (seconds <= 0) return;
  const int count = kKeepAliveMissed;
  const unsigned int userTimeout = static_cast<unsigned int>(seconds) * kKeepAliveMissed * 1000u;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

namespace {

// What the socket holds of received data the program has not taken yet.
// Beyond it the data waits in the system (and the peer slows down), so a
// burst faster than the display leaves no large buffer behind in the heap.
constexpr qint64 kReadBufferSize = 4 << 20;

QString PortError(const std::string& port) {
  if (port.empty()) return QStringLiteral("No port given");
  return QStringLiteral("Invalid port: %1").arg(QString::fromStdString(port));
}

}  // namespace

TSockets::TSockets(QObject* parent) : QObject(parent) {}

TSockets::~TSockets() {
  DropSocket();
  DropServer();
}

void TSockets::Connect(const std::string& host, const std::string& port) {
  Close();
  uint16_t number = ResolvePortText(port);
  if (number == 0) {
    PostError(PortError(port));
    return;
  }
  if (host.empty()) {
    PostError(QStringLiteral("No host given"));
    return;
  }
  auto* socket = new QTcpSocket(this);
  Attach(socket);
  socket->connectToHost(QString::fromStdString(host), number);
}

void TSockets::Listen(const std::string& host, const std::string& port) {
  Close();
  bool zero = port == "0";
  uint16_t number = zero ? 0 : ResolvePortText(port);
  if (number == 0 && !zero) {
    PostError(PortError(port));
    return;
  }
  QHostAddress address(QHostAddress::Any);
  if (!host.empty()) {
    QString name = QString::fromStdString(host);
    if (!address.setAddress(name)) {
      // A name: listen on its first address (a blocking lookup, done once).
      QHostInfo info = QHostInfo::fromName(name);
      if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        PostError(QStringLiteral("Host not found: %1").arg(name));
        return;
      }
      address = info.addresses().first();
      for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
          address = a;
          break;
        }
    }
  }
  Server = new QTcpServer(this);
  Server->setMaxPendingConnections(1);
  connect(Server, &QTcpServer::newConnection, this, [this] {
    if (Socket == nullptr) emit SessionAvailable();
  });
  if (!Server->listen(address, number)) {
    QString text = Server->errorString();
    DropServer();
    PostError(text);
  }
}

void TSockets::CancelListen() { DropServer(); }

bool TSockets::Accept() {
  if (Server == nullptr || Socket != nullptr || !Server->hasPendingConnections()) return false;
  QTcpSocket* socket = Server->nextPendingConnection();
  // Exactly one connection: stop listening, so that later callers are refused.
  DropServer();
  if (socket == nullptr) return false;
  socket->setParent(this);
  Attach(socket);
  if (socket->state() != QAbstractSocket::ConnectedState)
    PostClosed();
  else
    StartKeepAlive(socket);
  return true;
}

void TSockets::Close() {
  ++Generation;
  DropSocket();
  DropServer();
}

bool TSockets::Send(const uint8_t* data, size_t size) {
  if (Socket == nullptr || Socket->state() != QAbstractSocket::ConnectedState) return false;
  qint64 written = Socket->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  if (written != static_cast<qint64>(size)) return false;
  Socket->flush();  // on its way now, in one piece where the system allows
  return true;
}

long long TSockets::Receive(uint8_t* buffer, size_t maxSize) {
  if (Socket == nullptr) return -1;
  return Socket->read(reinterpret_cast<char*>(buffer), static_cast<qint64>(maxSize));
}

bool TSockets::IsListening() const { return Server != nullptr && Server->isListening(); }

uint16_t TSockets::ListenPort() const { return IsListening() ? Server->serverPort() : 0; }

bool TSockets::IsConnected() const { return Socket != nullptr && Socket->state() == QAbstractSocket::ConnectedState; }

void TSockets::Attach(QTcpSocket* socket) {
  Socket = socket;
  EndSignalled = false;
  socket->setReadBufferSize(kReadBufferSize);
  SessionKeepAlive = 0;
  connect(socket, &QTcpSocket::connected, this, [this, socket] {
    StartKeepAlive(socket);
    emit SessionConnected();
  });
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
    SignalData();
    // The socket does not report what came in during its own readyRead.
    if (Socket == socket && socket->bytesAvailable() > 0) PostDataCheck();
  });
  connect(socket, &QTcpSocket::disconnected, this, [this] {
    if (EndSignalled) return;
    EndSignalled = true;
    emit SessionClosed();
  });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
    // The peer closing is an ordinary end (disconnected follows), not an error.
    if (error == QAbstractSocket::RemoteHostClosedError || EndSignalled) return;
    EndSignalled = true;
    // A session the keep-alive found dead ended like one the peer closed.
    if (SessionKeepAlive > 0 &&
        (error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::NetworkError)) {
      emit SessionClosed();
      return;
    }
    emit ErrorOccurred(socket->errorString());
  });
}

void TSockets::StartKeepAlive(QTcpSocket* socket) {
  SessionKeepAlive = KeepAliveSeconds;
  const auto fd = static_cast<int>(socket->socketDescriptor());
  if (fd >= 0) SetTcpKeepAlive(fd, KeepAliveSeconds);
}

void TSockets::DropSocket() {
  if (Socket == nullptr) return;
  QTcpSocket* socket = Socket;
  Socket = nullptr;
  socket->disconnect(this);
  // An orderly close: what was sent still goes out before the FIN. The
  // socket goes when it is closed (possibly inside one of its own signals,
  // so later), at the latest with this object.
  connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  socket->disconnectFromHost();
  if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void TSockets::DropServer() {
  if (Server == nullptr) return;
  QTcpServer* server = Server;
  Server = nullptr;
  server->disconnect(this);
  server->close();
  // Callers that got in before the close are turned away.
  while (server->hasPendingConnections()) {
    QTcpSocket* extra = server->nextPendingConnection();
    if (extra == nullptr) break;
    extra->abort();
    extra->deleteLater();
  }
  server->deleteLater();
}

void TSockets::PostError(const QString& text) {
  unsigned generation = Generation;
  QMetaObject::invokeMethod(
      this,
      [this, generation, text] {
        if (generation == Generation) emit ErrorOccurred(text);
      },
      Qt::QueuedConnection);
}

void TSockets::SignalData() {
  try {
    emit DataAvailable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "network data handler failed: %s\n", e.what());
  }
}

void TSockets::PostDataCheck() {
  if (DataCheckQueued) return;
  DataCheckQueued = true;
  unsigned generation = Generation;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        DataCheckQueued = false;
        if (generation != Generation || Socket == nullptr || Socket->bytesAvailable() <= 0) return;
        SignalData();
      },
      Qt::QueuedConnection);
}

void TSockets::PostClosed() {
  unsigned generation = Generation;
  QTcpSocket* socket = Socket;
  QMetaObject::invokeMethod(
      this,
      [this, generation, socket] {
        if (generation != Generation || Socket != socket || EndSignalled) return;
        EndSignalled = true;
        emit SessionClosed();
      },
      Qt::QueuedConnection);
}

}  // namespace quv
