/*
 * Builds a TSession from Qt-backed parts and routes their events into it. The constructor makes
 * the engine host, a TCP and an SSH socket object parented on the private Owner, and a POSIX
 * serial backend. It hands these to TSession together with the program directory and locale date
 * formatters, then connects host callbacks and socket signals to session methods through lambdas
 * that capture the session pointer. Owner is the context of every socket connection. The
 * destructor disconnects first, detaches the engine, and only then destroys the session and the
 * sockets.
 */
#include "platform/SessionPlatform.h"

#include <QDateTime>
#include <QLocale>

#include "platform/EngineHost.h"
#include "platform/ProgramDir.h"
#include "platform/SerialBackendPosix.h"
#include "platform/Sockets.h"
#include "platform/SshSocket.h"
#include "serial/Async32.h"

namespace quv {

// HostObj takes the caller's parent, while the sockets hang off Owner, so their lifetime follows
// this object.
TSessionPlatform::TSessionPlatform(IQuvView& view, const std::string& programDir, QObject* parent)
    : HostObj(std::make_unique<TEngineHost>(parent)), Owner(std::make_unique<QObject>()) {
  SocketObj = new TSockets(Owner.get());
  SocketObj->setObjectName(QStringLiteral("QuvSocket"));
  SshObj = new TSshSocket(Owner.get());
  TSessionParts parts;
  parts.Socket = SocketObj;
  parts.Ssh = SshObj;
  parts.CommBackend = std::make_unique<TPosixCommBackend>();
  // An empty argument falls back to ProgramDir(), which needs a QCoreApplication.
  parts.ProgramDir = programDir.empty() ? ProgramDir() : programDir;
  // Both date texts are made at each call, in the system locale's short format and the local 8-bit
  // encoding.
  parts.ShortDate = [] {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toLocal8Bit().toStdString();
  };
  parts.ShortDateTime = [] {
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toLocal8Bit().toStdString();
  };
  // The serial backend's ownership moves into the session; the sockets are passed as raw pointers
  // and stay owned by Owner.
  SessionObj = std::make_unique<TSession>(*HostObj, view, std::move(parts));
  TSession* s = SessionObj.get();
  // The engine exists only once the session is built, so the host learns of it here.
  HostObj->SetEngine(&s->Engine);
  // An exception inside deferred work is reported; the program goes on.
  HostObj->OnOpenPadsWindow = [s] { s->OpenPadsWindow(); };
  HostObj->OnPadsPoll = [s] { s->PadsPoll(); };
  HostObj->OnException = [s](const std::exception& e) { s->Reporter.ReportError(rk::Plain, 0, e.what()); };
  // With Owner as context, each connection ends when Owner is destroyed.
  QObject::connect(SocketObj, &TSockets::DataAvailable, Owner.get(), [s] { s->SocketDataAvailable(); });
  QObject::connect(SocketObj, &TSockets::SessionConnected, Owner.get(), [s] { s->SocketConnected(); });
  QObject::connect(SocketObj, &TSockets::SessionAvailable, Owner.get(), [s] { s->SocketAvailable(); });
  QObject::connect(SocketObj, &TSockets::SessionClosed, Owner.get(), [s] { s->SocketClosed(); });
  QObject::connect(SocketObj, &TSockets::ErrorOccurred, Owner.get(),
                   [s](const QString& text) { s->SocketError(text.toLocal8Bit().toStdString()); });
  // The SSH session's events take the TCP socket's road.
  QObject::connect(SshObj, &TSshSocket::DataAvailable, Owner.get(), [s] { s->SocketDataAvailable(); });
  QObject::connect(SshObj, &TSshSocket::SessionConnected, Owner.get(), [s] { s->SocketConnected(); });
  QObject::connect(SshObj, &TSshSocket::SessionClosed, Owner.get(), [s] { s->SocketClosed(); });
  QObject::connect(SshObj, &TSshSocket::ErrorOccurred, Owner.get(),
                   [s](const QString& text) { s->SocketError(text.toLocal8Bit().toStdString()); });
  // Host-key texts are converted as UTF-8; the secret prompt goes through the local 8-bit
  // encoding, the one TSshSocket::WorkerSecret decoded it with.
  QObject::connect(SshObj, &TSshSocket::HostKeyQuestion, Owner.get(),
                   [s](const QString& host, const QString& type, const QString& fingerprint) {
                     s->SshHostKeyQuestion({host.toStdString(), type.toStdString(), fingerprint.toStdString()});
                   });
  QObject::connect(SshObj, &TSshSocket::SecretQuestion, Owner.get(),
                   [s](bool passphrase, const QString& caption, const QString& prompt) {
                     s->SshSecretQuestion({passphrase, caption.toStdString(), prompt.toLocal8Bit().toStdString()});
                   });
}

TSessionPlatform::~TSessionPlatform() {
  // No socket event may reach the session while it goes.
  QObject::disconnect(SocketObj, nullptr, Owner.get(), nullptr);
  QObject::disconnect(SshObj, nullptr, Owner.get(), nullptr);
  // The host drops its engine pointer before the session, which holds the engine, goes.
  if (HostObj) HostObj->SetEngine(nullptr);
  // The session is destroyed before Owner, so the sockets it refers to still exist during its
  // teardown.
  SessionObj.reset();
  // The socket objects are Owner's children and are deleted with it.
  Owner.reset();
}

}  // namespace quv
