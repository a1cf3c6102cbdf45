/*
 * Maps settings to a socket port text and drives one TCP or SSH session through four flags:
 * Connecting, Connected, Listening and Accepted. Connect, listen and SSH connect first end any
 * session or attempt, then pick Active and start the asynchronous socket call. SessionConnected or
 * SessionAvailable later starts the telnet state, while SessionClosed, ErrorOccurred or
 * NetworkDisconnect clear the flags and end it. Connection folds the serial port's state and the
 * network's into one result code.
 */
#include "net/NetworkConnection.h"

#include "net/SshTarget.h"
#include "settings/SettingsRec.h"

namespace quv {

namespace {

// Slot 6 is never read: PortText answers that index from TelnetPort before looking here.
const char* const kPortTable[] = {"7",  "9",  "13", "15", "19", "23", nullptr, "21", "1",
                                  "11", "20", "25", "37", "43", "53", "101",   "111"};
constexpr size_t kPortTableSize = sizeof(kPortTable) / sizeof(kPortTable[0]);
constexpr uint8_t kUserDefTelnet = 6;

}  // namespace

std::string PortText(uint8_t portIndex, int32_t telnetPort) {
  // Index 134 acts as 6, so with TelnetPort 2323 it gives "2323"; TelnetPort 0 or 70000 gives "".
  uint8_t i = portIndex % 128;
  if (i == kUserDefTelnet) {
    if (telnetPort < 1 || telnetPort > 65535) return {};
    return std::to_string(telnetPort);
  }
  // Indexes 17 to 127 fall outside the table and give "".
  if (i >= kPortTableSize) return {};
  return kPortTable[i];
}

int ConnectionResult(bool serialFlag, bool networkFlag) {
  if (serialFlag && networkFlag) return 2;
  if (serialFlag) return 0;
  if (networkFlag) return 1;
  return 3;
}

TNetworkConnection::TNetworkConnection(INetSocket& socket, ISshSocket* ssh) : Socket(socket), Ssh(ssh) {}

void TNetworkConnection::NetworkConnect(const TSettingsRec& settings) {
  // A new session replaces whatever was open or under way.
  if (SessionOpen() || Pending()) NetworkDisconnect();
  Active = &Socket;
  SshActive = false;
  TelnetPortInUse = IsTelnetPortIndex(settings.PortIndex);
  // Set before the call because the outcome only arrives as a later event, and SessionConnected
  // ignores events without this flag.
  Connecting = true;
  Socket.Connect(settings.HostName.str(), PortText(settings.PortIndex, settings.TelnetPort));
}

bool TNetworkConnection::NetworkConnectSsh(const TSshTarget& target, const std::string& sshDir,
                                           const std::string& terminalType, int cols, int rows,
                                           TSshConnectAnswers answers) {
  if (SessionOpen() || Pending()) NetworkDisconnect();
  // The old session is ended before this check, so a call without an SSH socket still leaves
  // nothing open.
  if (Ssh == nullptr) return false;
  Active = Ssh;
  SshActive = true;
  // ClearSession leaves Active, SshActive and SshText as they are, so these still describe the
  // last session until the next connect or listen.
  SshText = quv::SshTargetText(target);
  // The telnet rules never apply on SSH.
  TelnetPortInUse = false;
  Connecting = true;
  Ssh->ConnectSsh(target, sshDir, terminalType, cols, rows, std::move(answers));
  return true;
}

void TNetworkConnection::NetworkListen(const TSettingsRec& settings) {
  if (SessionOpen() || Pending()) NetworkDisconnect();
  // Listening is TCP only.
  Active = &Socket;
  SshActive = false;
  TelnetPortInUse = IsTelnetPortIndex(settings.PortIndex);
  Listening = true;
  Socket.Listen(settings.HostName.str(), PortText(settings.PortIndex, settings.TelnetPort));
}

void TNetworkConnection::NetworkDisconnect() {
  // An accepted session came from the listen socket, so it is cancelled too; a plain listen with
  // no session is only cancelled, never closed.
  if (Listening || Accepted) Socket.CancelListen();
  if (Connected || Connecting || Accepted) Active->Close();
  ClearSession();
}

void TNetworkConnection::SetKeepAlive(int seconds) {
  KeepAlive = seconds;
  Socket.SetKeepAlive(seconds);
  if (Ssh) Ssh->SetKeepAlive(seconds);
}

void TNetworkConnection::SessionConnected() {
  if (!Connecting) return;  // a late event of a connect given up meanwhile
  Connecting = false;
  Connected = true;
  Opened();
}

bool TNetworkConnection::SessionAvailable() {
  if (!Listening) return false;
  // A failed Accept leaves Listening set, so a later available event can still be taken.
  if (!Socket.Accept()) return false;
  Listening = false;
  Accepted = true;
  Opened();
  return true;
}

void TNetworkConnection::SessionClosed() {
  // Both session flags go: sends must not go to a dead socket.
  if (Accepted) Socket.CancelListen();
  // Active is not closed here, since the peer already ended the session.
  ClearSession();
}

void TNetworkConnection::ErrorOccurred() { NetworkDisconnect(); }

bool TNetworkConnection::Send(const uint8_t* data, size_t size) {
  if (!SessionOpen()) return false;
  return Active->Send(data, size);
}

long long TNetworkConnection::Receive(uint8_t* buffer, size_t maxSize) {
  // Bytes that arrived before the peer closed stay readable after it.
  return Active->Receive(buffer, maxSize);
}

// Both the connect path and the accept path start telnet here, with the telnet-port choice made
// when the session began.
void TNetworkConnection::Opened() { TelnetBeginSession(Telnet, TelnetPortInUse); }

void TNetworkConnection::ClearSession() {
  Connected = false;
  Accepted = false;
  Connecting = false;
  Listening = false;
  TelnetEndSession(Telnet);
}

int Connection(int kind, int action, ISerialConnection* serial, TNetworkConnection& network,
               const TSettingsRec& settings) {
  // Each flag starts from the current state, and an operation on its kind replaces it. Serial open
  // that succeeds with the network idle gives (true, false), result 0. A network close while the
  // serial port is open gives (true, true), result 2.
  bool serialFlag = serial != nullptr && serial->PortOpen();
  bool networkFlag = network.SessionOpen() || network.Pending();
  if ((kind == conn::KindSerial || kind == conn::KindBoth) && serial != nullptr) {
    if (action == conn::ActionOpen)
      serialFlag = serial->OpenPort();
    else if (action == conn::ActionClose)
      serialFlag = serial->ClosePort();
    else if (action == conn::ActionReconfigure)
      serialFlag = serial->ReconfigurePort();
  }
  if (kind == conn::KindNetwork || kind == conn::KindBoth) {
    if (action == conn::ActionOpen)
      network.NetworkConnect(settings);
    else if (action == conn::ActionClose)
      network.NetworkDisconnect();
    networkFlag = true;  // network operations report their failures as socket events
  }
  return ConnectionResult(serialFlag, networkFlag);
}

bool NetworkChangeNeedsQuestion(const TSettingsRec& before, const std::string& newHostName, uint8_t newPortIndex,
                                bool networkConnected) {
  if (!networkConnected) return false;
  // Only the host name and the port index count, so a new TelnetPort number behind the same index
  // asks nothing.
  return before.HostName.str() != newHostName || before.PortIndex != newPortIndex;
}

}  // namespace quv
