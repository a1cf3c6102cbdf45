// The control socket of a running program: a local stream socket in the
// user's runtime folder through which quvctl and other programs run window
// commands, type, read the screen and the status, and hold a DDE
// conversation (docs/automation.md). Only the owning user gets in: the
// folder is 0700, the socket 0600, and the uid of every peer is checked.
// A request may carry a password (--password-stdin): the connections are
// read straight from their descriptors into one buffer each, and every copy
// of a request is wiped once it is done, so no secret stays in memory.
#pragma once

#include <sys/types.h>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace quv {

class TSession;

class TControlServer : public QObject {
  Q_OBJECT

 public:
  explicit TControlServer(TSession& session, QObject* parent = nullptr);
  ~TControlServer() override;

  // Makes the folder, the socket and the info file; false (with the reason)
  // when the socket cannot be made. The program runs on without it.
  bool Start(std::string* why = nullptr);
  const std::string& SocketPath() const { return SockPath; }
  const std::string& InfoPath() const { return InfoFile; }

  // $XDG_RUNTIME_DIR/quvwin32, else <temporary folder>/quvwin32-<uid>.
  static std::string RuntimeFolder();
  // Whether a peer of that uid may use the socket of a program run by owner.
  static bool PeerAllowed(uid_t peer, uid_t owner) { return peer == owner; }

 private:
  struct TConnection;
  class TLink;
  class TListener;

  // A connection accepted by the listener (its descriptor is ours).
  void Accept(int fd);
  // Sends what waits for the connection, as far as the system takes it.
  void Flush(TConnection* c);
  // Reading on while the connection may take a request.
  void FollowReads(TConnection* c);
  void ReadFrom(TConnection* c);
  void ProcessLines(TConnection* c);
  void Handle(TConnection* c, const std::string& line);
  void Answer(TConnection* c, char tag, const std::string& text);
  void Finish(TConnection* c, int code);
  void FinishWait(TConnection* c);
  void Drop(TConnection* c);
  void Release(TConnection* c);
  bool Listed(const TConnection* c) const;
  void CheckWaiting();
  void WriteInfo();

  TSession& S;
  QLocalServer* Server = nullptr;
  std::string SockPath, InfoFile;
  std::string InfoWritten;
  // Shared: a request that runs a nested event loop keeps its connection
  // alive while the loop may drop it from the list.
  std::vector<std::shared_ptr<TConnection>> Connections;
  QTimer Poll;  // activities waited for, the info file
};

}  // namespace quv
