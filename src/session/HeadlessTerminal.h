// A terminal session without a window, for quvreplay, tests and benchmarks:
// a host that keeps every byte the terminal sends back, the start as after a
// terminal reset, feeding received bytes, and the screen and buffer as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/Session.h"

namespace quv {

// Counts as a connected (non-telnet) line so that replies are sent, and
// keeps them.
class TReplyHost : public THeadlessHost {
 public:
  std::vector<uint8_t> Replies;
  bool NetworkIsConnected() override { return true; }
  void NetworkSend(const uint8_t* data, size_t size) override { Replies.insert(Replies.end(), data, data + size); }
};

// 80 x 24 after a terminal reset with the session's settings (wide screen
// off); the screen is the buffer's last 24 lines, blank lines appended.
void StartHeadlessTerminal(TSession& session);

// Bytes as received: through TerminalInput in one block, then the string
// sender (answerback) runs to its end.
void FeedReceived(TSession& session, const uint8_t* data, size_t size);
void FlushStringSender(TSession& session);
// The end of the received bytes: the trace idle timer runs out as it would
// after two quiet seconds, so a trailing partial line is shown and an open
// user buffer converted.
void FinishReceived(TSession& session);

// Text of a line with trailing blanks removed, bytes as stored.
std::string TrimmedLine(const TBrowseModel& screen, int32_t line);
std::vector<std::string> ScreenRowsText(const TSession& session);
std::vector<std::string> BufferLinesText(const TSession& session);

}  // namespace quv
