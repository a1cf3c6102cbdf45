// What the window paints, as text: the attribute runs of buffer lines and a
// standalone HTML page of the buffer or the screen. Used by quvreplay
// --attributes/--html, quvctl screen --attributes and File > Export Buffer as
// HTML.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quv {

class TSession;

// Columns First..Last (1-based) painted alike: colours as painted (0x00BBGGRR,
// reverse video already in them) and the style bits (fs::).
struct TAttributeRun {
  int First = 0;
  int Last = 0;
  uint32_t Fore = 0;
  uint32_t Back = 0;
  uint8_t Style = 0;
  bool operator==(const TAttributeRun&) const = default;
};

// One line of the buffer: its text without trailing blanks and its runs.
// The runs cover columns 1 to the last column that is either not blank or
// not in the normal attribute (the settings' colours, no style); nothing for
// a blank line in the normal attribute. A line that cannot be read is empty.
struct TPaintedLine {
  std::string Text;
  std::vector<TAttributeRun> Runs;
};

// The screen rows (screen) or every buffer line.
std::vector<TPaintedLine> PaintedLines(const TSession& session, bool screen);

// "\t1-5 fg=#RRGGBB bg=#RRGGBB bold; 6-80 fg=... " (a tab alone for no runs).
std::string RunsText(const std::vector<TAttributeRun>& runs);

// A standalone HTML page: one <pre> in the configured font and background,
// each run a <span> with its colours and styles, line-drawing codes as their
// Unicode glyphs, text escaped.
std::string PaintedHtml(const TSession& session, bool screen);
// Writes PaintedHtml to a file; false with the reason in `error`.
bool WriteHtmlFile(const TSession& session, const std::string& path, bool screen, std::string& error);

}  // namespace quv
