#include "net/SshTarget.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/EventEngine.h"
#include "settings/SettingsRec.h"

namespace quv {

bool IsSshHostName(const std::string& hostName) {
  const size_t n = std::strlen(kSshScheme);
  if (hostName.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(hostName[i])) != kSshScheme[i]) return false;
  return true;
}

std::optional<TSshTarget> ParseSshHost(const std::string& hostName, std::string& error) {
  if (!IsSshHostName(hostName)) {
    error = "Not an ssh:// host: " + hostName;
    return std::nullopt;
  }
  std::string rest = hostName.substr(std::strlen(kSshScheme));
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '/')) rest.pop_back();
  TSshTarget t;
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    t.User = rest.substr(0, at);
    rest = rest.substr(at + 1);
    if (t.User.empty()) {
      error = "No user name before @ in " + hostName;
      return std::nullopt;
    }
  }
  std::string port;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      error = "No closing ] in " + hostName;
      return std::nullopt;
    }
    t.Host = rest.substr(1, close - 1);
    std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        error = "Invalid host: " + hostName;
        return std::nullopt;
      }
      port = after.substr(1);
    }
  } else {
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
      // A bare IPv6 address: no port.
      t.Host = rest;
    } else if (colon != std::string::npos) {
      t.Host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    } else {
      t.Host = rest;
    }
  }
  if (t.Host.empty()) {
    error = "No host given in " + hostName;
    return std::nullopt;
  }
  for (char c : t.Host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@') {
      error = "Invalid host: " + hostName;
      return std::nullopt;
    }
  if (!port.empty()) {
    unsigned long n = 0;
    for (char c : port) {
      // Checking n before each further digit keeps long digit strings from overflowing; "65536"
      // passes the loop and is refused by the range check below, as is "0".
      if (c < '0' || c > '9' || n > 65535) {
        error = "Invalid port: " + port;
        return std::nullopt;
      }
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) {
      error = "Invalid port: " + port;
      return std::nullopt;
    }
    t.Port = static_cast<uint16_t>(n);
  }
  return t;
}

std::string SshTargetText(const TSshTarget& target) {
  // Host "::1" and port 22 give "[::1]:22".
  const bool v6 = target.Host.find(':') != std::string::npos;
  return (v6 ? "[" + target.Host + "]" : target.Host) + ":" + std::to_string(target.Port);
}

const char* SshTerminalType(int runtimeEmulation, int settingsEmulation) {
  // The host's VT52 mode wins over the settings; any settings emulation other than VT220 gives
  // "vt100".
  if (runtimeEmulation == kEmulationVT52) return "vt52";
  return settingsEmulation == etVT220 ? "vt220" : "vt100";
}

void WipeText(std::string& text) noexcept {
  // The whole capacity: a text that was moved from or shortened keeps its
  // old bytes beyond its length (a short one in the object itself).
  text.resize(text.capacity());
  // Writing through volatile keeps the zeroing from being dropped as dead stores before the clear.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
  // The buffer may be released here, but only after it has been zeroed.
  text.shrink_to_fit();
}

void TSecret::Wipe() { WipeText(Text); }

void TSecret::Take(std::string& from) noexcept {
  // If the allocation throws, Text stays empty; the source is still wiped, which keeps the
  // noexcept promise.
  try {
    Text.assign(from.data(), from.size());
  } catch (...) {
    Text.clear();
  }
  WipeText(from);
}

std::string UserSshDir() {
  const char* home = std::getenv("HOME");
  std::string dir = home && *home ? home : "";
  if (dir.empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // The fixed buffer is used for the account lookup; when the lookup fails or the buffer is too
    // small, dir stays empty.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) dir = found->pw_dir;
  }
  // Without any home folder the result is "/.ssh".
  if (dir.empty()) dir = "/";
  if (dir.back() != '/') dir += '/';
  return dir + ".ssh";
}

}  // namespace quv
