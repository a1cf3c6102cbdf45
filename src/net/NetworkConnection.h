// The network connection: one TCP session, either made by connecting to a
// host and port or accepted on a listening port, or one SSH session to an
// "ssh://" host (net/SshTarget). This is the rule side;
// the socket itself is behind INetSocket (platform: TSockets on Qt).
//
// The main window owns one TNetworkConnection and one socket. It wires the
// socket's events to the handlers below (SessionConnected, SessionAvailable,
// SessionClosed, ErrorOccurred) and then does the window's part: menus and
// buttons (NetworkCommandState), the "Session Closed!" box, the error box
// with the socket's text, the status bar. Data available goes to the event
// engine's network receive loop, which reads with Receive and passes every
// byte through TelnetInput(connection.Telnet, ch, connection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/Telnet.h"

namespace quv {

struct TSettingsRec;
class ISshSocket;
struct TSshTarget;
struct TSshConnectAnswers;

inline constexpr const char* kSessionClosedText = "Session Closed!";
inline constexpr const char* kPortChangedQuestion = "Port changed. Do you wish to disconnect and re-connect?";

// The port table: index (taken modulo 128) → port text for the socket.
// Index 6 is the user-defined telnet port (TelnetPort, 1..65535, as decimal
// text); an index outside the table, or TelnetPort outside that range, gives
// an empty text, which the socket refuses with its own message.
std::string PortText(uint8_t portIndex, int32_t telnetPort);

// The TCP socket as the rules see it. Connect, Listen and errors are
// asynchronous: outcomes arrive as events (session connected, session
// available, session closed, error occurred with a text), never from inside
// the call itself.
class INetSocket {
 public:
  virtual ~INetSocket() = default;
  // Host name or dotted address (resolved by the socket); port as text
  // (number or service name).
  virtual void Connect(const std::string& host, const std::string& port) = 0;
  // Listens on the host's address (empty: every address) and port for one
  // incoming connection.
  virtual void Listen(const std::string& host, const std::string& port) = 0;
  virtual void CancelListen() = 0;
  // Takes the waiting incoming connection; no further one is accepted.
  virtual bool Accept() = 0;
  // Ends the session; no events follow for it.
  virtual void Close() = 0;
  virtual bool Send(const uint8_t* data, size_t size) = 0;
  // Bytes read (0: nothing waiting), or -1 on failure.
  virtual long long Receive(uint8_t* buffer, size_t maxSize) = 0;
  // Keep-alives every `seconds` of silence on the sessions made from now on
  // (0: none), so that a peer gone without a word ends the session.
  virtual void SetKeepAlive(int seconds) { (void)seconds; }
};

// Enabled states after a network command or event: the Connect menu item
// and the connect-network button follow ConnectEnabled, the Disconnect item
// and the disconnect-network button DisconnectEnabled.
struct TNetworkCommandState {
  bool ConnectEnabled = true;
  bool DisconnectEnabled = false;
};
inline TNetworkCommandState NetworkCommandState(bool sessionOpenOrStarted) {
  return TNetworkCommandState{!sessionOpenOrStarted, sessionOpenOrStarted};
}

// Result code of Connection (Kind, Action): the outcome of the operation
// just done for its kind, combined with the open flag of the other kind.
// 2 both, 0 serial only, 1 network only, 3 neither.
int ConnectionResult(bool serialFlag, bool networkFlag);
inline bool NetworkResultOk(int result) { return result == 1 || result == 2; }
inline bool SerialResultOk(int result) { return result == 0 || result == 2; }

namespace conn {
inline constexpr int KindSerial = 0;
inline constexpr int KindNetwork = 1;
inline constexpr int KindBoth = 2;
inline constexpr int ActionOpen = 0;
inline constexpr int ActionClose = 1;
inline constexpr int ActionReconfigure = 2;
}  // namespace conn

// The serial port as Connection sees it; the window adapts the serial
// component (whose errors it reports itself) to this.
class ISerialConnection {
 public:
  virtual ~ISerialConnection() = default;
  // Each: true unless the operation failed.
  virtual bool OpenPort() = 0;
  virtual bool ClosePort() = 0;
  virtual bool ReconfigurePort() = 0;
  virtual bool PortOpen() const = 0;
};

class TNetworkConnection : public ITelnetLine {
 public:
  // ssh: the SSH socket for "ssh://" hosts (null: none).
  explicit TNetworkConnection(INetSocket& socket, ISshSocket* ssh = nullptr);

  // NetworkConnect: connects to HostName at the port of PortIndex. The
  // session is up at SessionConnected. (The engine sets CharsPerTick to 100.)
  void NetworkConnect(const TSettingsRec& settings);
  // NetworkListen: listens on HostName's address and the port of PortIndex.
  void NetworkListen(const TSettingsRec& settings);
  // Connects over SSH (the session has checked the host and the emulation).
  // False when the program has no SSH socket.
  bool NetworkConnectSsh(const TSshTarget& target, const std::string& sshDir, const std::string& terminalType, int cols,
                         int rows, TSshConnectAnswers answers);
  // NetworkDisconnect: ends the session and any listening.
  void NetworkDisconnect();
  // Keep-alives on the sessions made from now on (INetSocket::SetKeepAlive).
  void SetKeepAlive(int seconds);
  int KeepAliveSeconds() const { return KeepAlive; }

  // Socket events.
  void SessionConnected();
  // Accepts the incoming connection; true when a session is now up.
  bool SessionAvailable();
  // The peer closed the session.
  void SessionClosed();
  // A failed connect or a broken session: everything is closed.
  void ErrorOccurred();

  // A session made by connecting is up.
  bool NetworkConnected() const { return Connected; }
  // A session was accepted on the listen port.
  bool ListenAccepted() const { return Accepted; }
  // Sending and receiving use the session when either is true.
  bool SessionOpen() const { return Connected || Accepted; }
  // A connect is under way or listening goes on, no session yet.
  bool Pending() const { return Connecting || Listening; }
  // Waiting on the listen port for the call.
  bool IsListening() const { return Listening; }
  // Telnet rules apply to the session (or the one being opened).
  bool TelnetRules() const { return TelnetPortInUse; }
  // The session (or the one being opened) is SSH; its socket.
  bool SshInUse() const { return SshActive; }
  ISshSocket* SshSocket() const { return SshActive ? Ssh : nullptr; }
  // "host:port" of the SSH session.
  const std::string& SshTargetText() const { return SshText; }

  // Sends on the open session; false when none is open or sending failed.
  bool Send(const uint8_t* data, size_t size);
  long long Receive(uint8_t* buffer, size_t maxSize);

  // Replies of the telnet layer.
  void SendTelnet(const uint8_t* data, size_t size) override { Send(data, size); }

  // The session's telnet state (negotiations end with the session).
  TTelnetState Telnet;

 private:
  void Opened();
  void ClearSession();

  INetSocket& Socket;
  ISshSocket* Ssh = nullptr;
  INetSocket* Active = &Socket;  // the socket of the session or connect under way
  std::string SshText;
  bool SshActive = false;
  bool Connected = false;
  bool Accepted = false;
  bool Connecting = false;
  bool Listening = false;
  bool TelnetPortInUse = false;
  int KeepAlive = 0;
};

// Connection (Kind, Action): the one operation behind every connect and
// disconnect command. Network open = NetworkConnect, close =
// NetworkDisconnect, reconfigure = nothing. `serial` may be null when the
// program has no serial port.
int Connection(int kind, int action, ISerialConnection* serial, TNetworkConnection& network,
               const TSettingsRec& settings);

// Apply/OK of the configuration dialog: true when the host name or the port
// index changed while a connected session is up, i.e. when the window asks
// kPortChangedQuestion (OK: Connection (1, 1) then Connection (1, 0)).
bool NetworkChangeNeedsQuestion(const TSettingsRec& before, const std::string& newHostName, uint8_t newPortIndex,
                                bool networkConnected);

}  // namespace quv
