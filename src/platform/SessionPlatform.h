// A session on Qt's event loop: the engine's host, the TCP and SSH sockets
// and the serial port's backend made for real and connected to the session. The
// main window holds one; so do the tests that drive the whole program
// without a window. Its view is given by the holder.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "session/Session.h"

namespace quv {

class TEngineHost;
class TSockets;
class TSshSocket;

class TSessionPlatform {
 public:
  // programDir: where the program's own files are (empty: ProgramDir()).
  explicit TSessionPlatform(IQuvView& view, const std::string& programDir = {}, QObject* parent = nullptr);
  ~TSessionPlatform();
  TSessionPlatform(const TSessionPlatform&) = delete;
  TSessionPlatform& operator=(const TSessionPlatform&) = delete;

  TSession& Session() { return *SessionObj; }
  TEngineHost& Host() { return *HostObj; }
  TSockets& Socket() { return *SocketObj; }
  TSshSocket& Ssh() { return *SshObj; }

 private:
  std::unique_ptr<TEngineHost> HostObj;
  TSockets* SocketObj = nullptr;
  TSshSocket* SshObj = nullptr;
  std::unique_ptr<QObject> Owner;  // parent of the socket
  std::unique_ptr<TSession> SessionObj;
};

}  // namespace quv
