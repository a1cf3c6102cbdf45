// Printing the buffer, the part without a printer: the lines of a screen
// buffer model (the terminal's, or a memo viewer's) as runs of characters
// in one attribute, ready for a page renderer.
//
// Every line is spooled into memory first; the printer is opened only once
// the last line is in, so a cancelled print leaves nothing behind (no page
// at the printer, no PDF file).
//
// The rules of one line:
//   - only shown lines are printed (a hidden line gives no line at all);
//   - the text without its trailing blanks; every cell keeps its column:
//     each byte goes through the screen's glyph table (line-drawing codes
//     below 0x20 print as their glyphs), a control byte that the screen does
//     not draw prints as a blank, so nothing shifts and no TAB, CR or LF
//     reaches the printer;
//   - a run ends where the attribute index changes;
//   - MarkedOnly: the lines of the selection (mark 2) from its upper to its
//     lower line; of each line only the columns within its marked columns
//     (so a selection that starts in the middle of a line prints that line
//     from its first marked column, at the left margin); a line that is not
//     marked prints nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "screen/BrowseModel.h"

namespace quv {

// The caption of the progress window while the lines are spooled.
inline constexpr const char* kSpoolingTitle = "Spooling Print Area";
// The document's name at the printer.
inline constexpr const char* kPrintDocName = "Quv for Windows";
// The message loop runs once per this many lines of the range.
inline constexpr int32_t kSpoolPumpEvery = 251;

struct TPrintSpoolOptions {
  bool MarkedOnly = false;
  // Cell byte to the character drawn; null: bytes below 0x20 as blanks,
  // the rest as Latin-1.
  const std::array<char16_t, 256>* Glyphs = nullptr;
  // The screen font's size in points: an attribute of twice this size or
  // more is double width (0: none is).
  int BaseFontSize = 0;
  // Called after every kSpoolPumpEvery lines of the range with the lines
  // done and the range's size: lets the message loop run and shows
  // progress. True cancels the spooling.
  std::function<bool(int64_t done, int64_t total)> Pump;
};

enum class TSpoolResult {
  Done,
  NoSelection,  // MarkedOnly without an active selection: nothing spooled
  Cancelled,    // nothing kept
};

// One run: characters in one attribute.
struct TPrintRun {
  std::u16string Text;
  AttrIndex Attr = 0;
};

// What a renderer needs of an attribute, copied when it was spooled.
struct TPrintAttribute {
  uint32_t ForeColor = 0x000000;  // 0x00BBGGRR
  uint32_t BackColor = 0xFFFFFF;
  uint8_t Style = 0;  // fs::
  uint8_t Size = 10;  // points; a double-width attribute has the doubled size
  bool DoubleWidth = false;
  std::string FontName;
};

class TPrintSpool {
 public:
  TSpoolResult Spool(const TBrowseModel& model, const TPrintSpoolOptions& options);

  // The printed lines, in order (an empty line has no runs).
  size_t LineCount() const { return LineStarts.size(); }
  // Runs of line i.
  std::vector<TPrintRun> Runs(size_t line) const;
  // The line's characters, all runs together.
  std::u16string LineText(size_t line) const;
  const TPrintAttribute& Attribute(AttrIndex index) const;
  // Bytes held (cells and run records).
  size_t MemoryBytes() const;
  void Clear();

 private:
  struct TRunRec {
    uint32_t Offset = 0;  // into Text
    uint16_t Length = 0;
    AttrIndex Attr = 0;
  };
  void AddRun(std::string_view cells, AttrIndex attr, const TBrowseModel& model, int baseSize);

  // The cells' bytes (one byte per character, half the memory of the
  // glyphs), turned into glyphs through Glyphs when read.
  std::string Text;
  std::array<char16_t, 256> Glyphs{};
  std::vector<TRunRec> RunRecs;
  std::vector<uint32_t> LineStarts;  // first run of each line
  std::unordered_map<AttrIndex, TPrintAttribute> Attributes;
};

}  // namespace quv
