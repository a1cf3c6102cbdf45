// TSshSocket: an SSH session (libssh) as the terminal's byte stream, beside
// the TCP socket (platform/Sockets) and with the same events. libssh runs
// on a worker thread of the connection: name lookup, TCP connect, key
// exchange, host key, authentication, the PTY and the shell, then the data
// loop. The worker posts what happens to the event loop, so the window never
// waits on the network; questions (host key, password, passphrase) arrive as
// signals and the worker waits for the answer (or for Close).
//   DataAvailable     bytes are waiting (read them with Receive until 0)
//   SessionConnected  the shell runs
//   SessionClosed     the host ended the session, signalled once the bytes
//                     it sent before have been taken
//   ErrorOccurred     the connect, the host key, the login or the session
//                     failed, with a readable text
//   HostKeyQuestion   an unknown host key: AnswerHostKey
//   SecretQuestion    a password or passphrase: AnswerSecret
// Nothing is signalled for a session ended by Close.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "net/SshTarget.h"

namespace quv {

struct TSshWorker;

class TSshSocket : public QObject, public ISshSocket {
  Q_OBJECT

 public:
  explicit TSshSocket(QObject* parent = nullptr);
  ~TSshSocket() override;

  void ConnectSsh(const TSshTarget& target, const std::string& sshDir, const std::string& terminalType, int cols,
                  int rows, TSshConnectAnswers answers) override;
  void Close() override;
  bool Send(const uint8_t* data, size_t size) override;
  long long Receive(uint8_t* buffer, size_t maxSize) override;
  void WindowChange(int cols, int rows) override;
  void SendBreak() override;
  void AnswerHostKey(THostKeyAnswer answer) override;
  void AnswerSecret(std::optional<TSecret> secret) override;
  void SetKeepAlive(int seconds) override { KeepAliveSeconds = seconds; }

 signals:
  void DataAvailable();
  void SessionConnected();
  void SessionClosed();
  void ErrorOccurred(const QString& text);
  void HostKeyQuestion(const QString& host, const QString& keyType, const QString& fingerprint);
  void SecretQuestion(bool passphrase, const QString& caption, const QString& prompt);

 private:
  friend struct TSshWorker;
  // From the worker, on the event loop.
  void WorkerData(uint64_t id);
  void WorkerConnected(uint64_t id);
  void WorkerClosed(uint64_t id);
  void WorkerError(uint64_t id, const QString& text);
  void WorkerHostKey(uint64_t id, const THostKeyQuestion& q);
  void WorkerSecret(uint64_t id, const TSecretQuestion& q);
  // The current worker when it is the one of that id.
  TSshWorker* Live(uint64_t id) const;
  void SignalData();
  void PostDataCheck();
  // Workers of earlier connections that have not ended yet.
  void ReapRetired(bool all);

  std::shared_ptr<TSshWorker> Current;
  std::vector<std::shared_ptr<TSshWorker>> Retired;
  // The host closed while bytes were still waiting: SessionClosed once
  // they have been taken.
  void PostClosedWhenEmpty();
  bool DataCheckQueued = false;
  bool ClosedPending = false;
  uint64_t LastId = 0;
  int KeepAliveSeconds = 0;
};

}  // namespace quv
