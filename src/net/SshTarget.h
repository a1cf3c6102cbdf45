// SSH beside telnet: a host name "ssh://[user@]host[:port]" (IPv6 as
// "[addr]:port") makes Connect open an SSH session on the SSH socket
// instead of a TCP connection. The settings record stays as it is: the
// scheme lives in HostName. This file holds the rules (plain C++); the
// socket itself is platform/SshSocket on libssh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/NetworkConnection.h"

namespace quv {

inline constexpr const char* kSshScheme = "ssh://";
inline constexpr const char* kSshTn3270Refused =
    "TN3270 needs a telnet connection; SSH cannot carry it. Choose another terminal type or a telnet host.";

struct TSshTarget {
  std::string User;  // empty: the login name
  std::string Host;  // without brackets
  uint16_t Port = 22;
};

// The host name starts with "ssh://" (in any case).
bool IsSshHostName(const std::string& hostName);
// The target of an "ssh://" host name; nothing with the reason in error when
// the rest is not [user@]host[:port].
std::optional<TSshTarget> ParseSshHost(const std::string& hostName, std::string& error);
// "host:port" ("[v6]:port" for IPv6 addresses), as the status shows it.
std::string SshTargetText(const TSshTarget& target);

// The terminfo name the host gets in the PTY request: vt100 for KESTAL and
// VT100, vt220 for VT220, vt52 in the host's VT52 mode.
const char* SshTerminalType(int runtimeEmulation, int settingsEmulation);

// The answer to the host-key question.
enum class THostKeyAnswer { Cancel, AcceptOnce, AcceptAndSave };

// The question of an unknown host key.
struct THostKeyQuestion {
  std::string Host;         // "host:port"
  std::string KeyType;      // "ssh-ed25519"
  std::string Fingerprint;  // "SHA256:..."
};

// A password or passphrase question.
struct TSecretQuestion {
  bool Passphrase = false;  // a key file's passphrase, else the host's password
  std::string Caption;      // the dialog's caption
  std::string Prompt;       // the host's or the key's prompt text
};

// A text that is wiped before its memory goes.
class TSecret {
 public:
  TSecret() = default;
  // Copied in; the source text is wiped (a moved std::string would leave
  // a short text's bytes in the source).
  explicit TSecret(std::string&& text) { Take(text); }
  explicit TSecret(std::string_view text) : Text(text) {}
  explicit TSecret(const char* text) : Text(text) {}
  TSecret(const TSecret&) = delete;
  TSecret& operator=(const TSecret&) = delete;
  TSecret(TSecret&& other) noexcept { Take(other.Text); }
  TSecret& operator=(TSecret&& other) noexcept {
    if (this != &other) {
      Wipe();
      Take(other.Text);
    }
    return *this;
  }
  ~TSecret() { Wipe(); }
  const std::string& str() const { return Text; }
  const char* c_str() const { return Text.c_str(); }
  void Wipe();

 private:
  // Copies the bytes into Text (no reallocation when they fit) and wipes
  // the source.
  void Take(std::string& from) noexcept;
  std::string Text;
};
// Overwrites every byte a text holds, also those beyond its length (not
// optimised away), and empties it.
void WipeText(std::string& text) noexcept;

// What a script's connect brought along: an unknown host key is accepted
// (and saved) only with AcceptNewHostKey, the password question answered
// only with Password. Without them the questions go to the user.
struct TSshConnectAnswers {
  bool AcceptNewHostKey = false;
  std::optional<TSecret> Password;
};

// The SSH socket as the rules see it: a byte stream like the TCP socket
// (INetSocket's events), plus what only SSH has. Questions (host key,
// password, passphrase) arrive as events too; the connection waits until
// they are answered.
class ISshSocket : public INetSocket {
 public:
  // Opens the session: TCP, key exchange, host key, authentication, then a
  // PTY of terminalType, cols x rows and a shell. SessionConnected once the
  // shell runs. Answers of a script are kept for this connection only.
  virtual void ConnectSsh(const TSshTarget& target, const std::string& sshDir, const std::string& terminalType,
                          int cols, int rows, TSshConnectAnswers answers) = 0;
  // The screen's size changed (a window-change request).
  virtual void WindowChange(int cols, int rows) = 0;
  // RFC 4335 break.
  virtual void SendBreak() = 0;
  // Answers to the questions asked (see the platform's events).
  virtual void AnswerHostKey(THostKeyAnswer answer) = 0;
  // Nothing: cancelled.
  virtual void AnswerSecret(std::optional<TSecret> secret) = 0;
  // Listening is TCP only.
  void Listen(const std::string&, const std::string&) override {}
  void CancelListen() override {}
  bool Accept() override { return false; }
  void Connect(const std::string&, const std::string&) override {}
};

// Where the user's SSH files are: $HOME/.ssh, or the account's home folder's
// .ssh when HOME is unset or empty.
std::string UserSshDir();

}  // namespace quv
