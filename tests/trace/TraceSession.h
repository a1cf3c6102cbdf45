// The assembled session without a window, as quvreplay runs it, for the
// trace decoding tests: settings in, received bytes in, shown lines out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session/HeadlessTerminal.h"
#include "session/Session.h"

namespace quvtest {

// THost: the headless host, or one derived from it (a test's message loop).
template <class THost = quv::TReplyHost>
struct TBasicTraceSession {
  THost Host;
  quv::TSession S{Host};

  explicit TBasicTraceSession(const std::function<void(quv::TSettingsRec&)>& adjust = {}) {
    if (adjust) adjust(S.Settings);
    S.Terminal.AcceptSettings();
    S.Terminal.Reset();
    quv::StartHeadlessTerminal(S);
  }

  // The lines the received bytes leave in the buffer: a last line "end" is
  // sent after them; the blank screen rows before the output and everything
  // from "end" on are left out.
  // A later call gives what follows the "end" of the one before.
  std::vector<std::string> Feed(const std::string& bytes) {
    const std::string all = bytes + "end\r\n";
    quv::FeedReceived(S, reinterpret_cast<const uint8_t*>(all.data()), all.size());
    std::vector<std::string> lines = quv::BufferLinesText(S);
    size_t first = Consumed;
    if (first == 0)
      while (first < lines.size() && lines[first].empty()) ++first;
    size_t last = lines.size();
    while (last > first && lines[last - 1] != "end") --last;
    Consumed = last;
    if (last > first) --last;
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                    lines.begin() + static_cast<std::ptrdiff_t>(last));
  }
  size_t Consumed = 0;
};

using TTraceSession = TBasicTraceSession<>;

// A word line of the MINI trace: " WOR " and an address, the words from
// column 19 on, one every 5 columns.
inline std::string WordLine(const std::vector<std::string>& words, const std::string& address = "1000:0000") {
  std::string line = " WOR " + address;
  line.resize(18, ' ');
  for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
  return line + "\r\n";
}

}  // namespace quvtest
