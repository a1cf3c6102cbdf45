// The terminal's intake for one terminal type (QUV_FUZZ_EMULATION; with
// QUV_FUZZ_VT52 the host first switches a VT100 into VT52 mode). The first
// byte chooses the screen width (bit 0: 132 columns) and the size of the
// blocks the rest arrives in; after each block the cursor, the screen and
// the buffer must be sound.
#include <algorithm>

#include "FuzzSupport.h"
#include "session/HeadlessTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  quv::TReplyHost host;
  quv::TSession s(host);
  s.Settings.Emulation = QUV_FUZZ_EMULATION;
  s.Terminal.AcceptSettings();
  s.Terminal.Reset();
  quv::StartHeadlessTerminal(s);
  const uint8_t control = data[0];
  if (control & 1) s.Terminal.SetScreenWidth(true);
#ifdef QUV_FUZZ_VT52
  const std::string vt52 = "\x1b[?2h";
  quv::FeedReceived(s, reinterpret_cast<const uint8_t*>(vt52.data()), vt52.size());
#endif
  const size_t block = 1 + static_cast<size_t>(control >> 1) * 7;
  int32_t lines = s.Screen.Count();
  for (size_t at = 1; at < size; at += block) {
    quv::FeedReceived(s, data + at, std::min(block, size - at));
    const quv::TTerminalState& st = s.Terminal.State;
    QUV_FUZZ_CHECK(st.RightCol == 80 || st.RightCol == 132, "right column %d", st.RightCol);
    // The cursor stays within the stored line and its pending-wrap column.
    // On the screen's width it may lie right of the margin: a VT52 cursor
    // address reaches column 132 on an 80-column screen, and ESC 8 restores
    // a cursor saved on a wider screen as it was; printing there wraps.
    QUV_FUZZ_CHECK(st.CursorCol >= 1 && st.CursorCol <= std::max(st.RightCol, st.LineWidth) + 1,
                   "cursor column %d of %d", st.CursorCol, st.RightCol);
    QUV_FUZZ_CHECK(st.CursorRow >= 1 && st.CursorRow <= st.ScreenRows, "cursor row %d of %d", st.CursorRow,
                   st.ScreenRows);
    QUV_FUZZ_CHECK(s.Screen.Count() >= lines, "line count fell from %d to %d", lines, s.Screen.Count());
    QUV_FUZZ_CHECK(s.Screen.Count() >= st.ScreenRows, "%d lines for %d rows", s.Screen.Count(), st.ScreenRows);
    lines = s.Screen.Count();
  }
  // No line holds anything right of column 132 (screen lines keep one
  // blank column more, where the cursor waits to wrap).
  for (int32_t i = 0; i < s.Screen.Count(); ++i) {
    const std::string text = s.Screen.GetLineText(i);
    QUV_FUZZ_CHECK(text.size() <= static_cast<size_t>(quv::kMaxCols) + 1 &&
                       text.find_first_not_of(' ', quv::kMaxCols) == std::string::npos,
                   "line %d is %zu long", i, text.size());
  }
  return 0;
}
