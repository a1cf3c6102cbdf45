// The requests of the control socket (docs/automation.md) as the session
// answers them: run a command of the table, type, press keys, read the
// screen and the status. The platform's control server reads the request
// lines, hands their fields here and writes the answers back; the DDE
// conversation requests it hands to the session's DDE calls.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quv {

class TSession;

struct TControlAnswer {
  // 'O' a line for standard output, 'E' one for standard error, 'R' raw
  // bytes for standard output.
  std::vector<std::pair<char, std::string>> Lines;
  int Code = 0;  // 0 done, 1 refused or failed, 2 bad request
  // Answer only once the activity the command started has ended.
  bool WaitForActivity = false;
  // Answer only once the program has closed in order (quit).
  bool WaitForEnd = false;
  // Answer once WaitUntil holds (exit 0), or after WaitSeconds with
  // WaitTimeout (exit 1).
  std::function<bool()> WaitUntil;
  // The reason the wait failed (exit 1 with it); empty while it goes on.
  std::function<std::string()> WaitFailed;
  double WaitSeconds = 0;
  std::string WaitTimeout;

  void Out(std::string text) { Lines.emplace_back('O', std::move(text)); }
  void Err(std::string text) { Lines.emplace_back('E', std::move(text)); }
  // Bytes for standard output as they are, nothing added.
  void Raw(std::string text) { Lines.emplace_back('R', std::move(text)); }
};

// Field escaping of the protocol: "%", TAB, LF, CR and the other bytes
// below 32 and 127 as %XX; Unescape accepts %XX for any byte.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& field);
// A line split at TABs, each field unescaped (the LF already removed).
std::vector<std::string> SplitRequest(const std::string& line);

// The longest request line, with its LF.
inline constexpr size_t kMaxRequestLine = 65536;

// Requests other than the DDE conversation's.
TControlAnswer HandleControlRequest(TSession& session, const std::vector<std::string>& fields);

// The status lines ("connection: network", ...).
std::vector<std::string> StatusLines(TSession& session);

// How an activity waited for ended: empty when it ended well, else the
// texts of its failure.
std::vector<std::string> ActivityFailure(TSession& session);

}  // namespace quv
