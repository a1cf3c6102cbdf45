/*
 * Runs a session with no window: it starts it, feeds it received bytes, ends the input, and reads
 * the screen or buffer back as trimmed text. FeedReceived hands a whole block to the engine and
 * then runs the string sender to its end. FinishReceived fires the trace idle timeout at most
 * once. ScreenRowsText maps screen rows 1..ScreenRows to buffer lines, while BufferLinesText takes
 * every stored line.
 */
#include "session/HeadlessTerminal.h"

namespace quv {

void StartHeadlessTerminal(TSession& session) { session.StartHeadless(); }

void FlushStringSender(TSession& session) {
  // The loop stops when the StringSend bit clears or after 100000 steps, whichever comes first.
  TEventEngine& e = session.Engine;
  // Pause and echo waits are skipped: nothing answers here.
  for (int guard = 0; guard < 100000 && (e.Activities & act::StringSend); ++guard) {
    // Both waits are cleared before every step, so each step sends without waiting for a pause or
    // an echo.
    e.Timers[tmr::Char] = 0;
    e.Timers[tmr::Echo] = 0;
    e.StringSendStep();
  }
}

void FeedReceived(TSession& session, const uint8_t* data, size_t size) {
  session.Engine.TerminalInputBlock(data, size);
  if (session.Engine.Activities & act::StringSend) FlushStringSender(session);
}

void FinishReceived(TSession& session) {
  int& idle = session.Engine.Timers[tmr::TraceIdle];
  // A timer at zero or below is not armed, so there is no pending partial line to show.
  if (idle <= 0) return;
  // The timer is cleared before the call, so a second FinishReceived does nothing.
  idle = 0;
  session.Trace->IdleTimeout();
}

std::string TrimmedLine(const TBrowseModel& screen, int32_t line) {
  std::string text = screen.GetLineText(line);
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  text.resize(end);
  return text;
}

std::vector<std::string> ScreenRowsText(const TSession& session) {
  std::vector<std::string> rows;
  for (int r = 1; r <= session.Terminal.State.ScreenRows; ++r)
    rows.push_back(TrimmedLine(session.Screen, session.Screen.ScreenLine(r)));
  return rows;
}

std::vector<std::string> BufferLinesText(const TSession& session) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(session.Screen.Count()));
  for (int32_t i = 0; i < session.Screen.Count(); ++i) lines.push_back(TrimmedLine(session.Screen, i));
  return lines;
}

}  // namespace quv
