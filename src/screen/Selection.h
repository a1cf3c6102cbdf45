// Marking and searching the screen buffer without a display: the selection
// (mark 2) a drag or a line marking makes, its text for the clipboard, and
// the search of the buffer's lines that leaves the find hit (mark 3).
//
// The selection covers, in reading order, everything from its anchor cell
// to its moving end, both cells included. Mark 2 keeps the anchor line in
// FirstLine and the moving end's line in LastLine; StartCol belongs to the
// upper line, EndCol to the lower one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/BrowseModel.h"

namespace quv {

// The selection from (anchorLine, anchorCol) to (line, col); the old one
// is cleared first. Columns are limited to 1..132, lines to the buffer.
// False (nothing marked) when either line does not exist.
bool SelectRange(TBrowseModel& model, int32_t anchorLine, int anchorCol, int32_t line, int col);
// The mouse's and the keyboard's marking: a one-cell selection at
// (line, col), the old one cleared first.
bool StartSelection(TBrowseModel& model, int32_t line, int col);
// The moving end goes to (line, col); only the lines between the old and
// the new end change. Without a selection, StartSelection.
bool ExtendSelection(TBrowseModel& model, int32_t line, int col);
// Whole lines (columns 1..132) from the selection's anchor line, or from
// line when there is no selection, to line (Shift-click).
bool ExtendLineMark(TBrowseModel& model, int32_t line);
// Whole lines a..b (either order), columns 1..132.
bool SelectLines(TBrowseModel& model, int32_t a, int32_t b);
// Every line of the buffer, columns 1..132; nothing when it is empty.
void MarkAll(TBrowseModel& model, MarkId id);
// Clears the layer's slot on every line and leaves the mark without lines.
void UnmarkAll(TBrowseModel& model, MarkId id);
// The selection is active and both its lines exist.
bool HasSelection(const TBrowseModel& model);
// The selected text: each shown line of the selection cut to its marked
// columns, trailing blanks removed, ended by CR LF. Empty without one.
std::string SelectionText(const TBrowseModel& model);

// Writes every line of the buffer, or only the selection's lines cut to
// their marked columns (hidden lines included), each without trailing
// blanks and ended by CR LF. The named file itself is written (a device
// stays one). 0 written; 1 it could not be created, 2 a write failed; err
// gets errno.
int SaveLinesToFile(const TBrowseModel& model, const std::string& name, bool markedOnly, int& err);

// One pattern searched in one text at a time, forward or backward, finding
// overlapping occurrences. Positions are 1-based; 0 means none.
class TTSearch {
 public:
  void SetPattern(std::string_view pattern);
  const std::string& Pattern() const { return PatternText; }
  // The leftmost occurrence in text.
  size_t FindFirstIn(std::string_view text);
  // The next occurrence starting after the current position.
  size_t FindNextIn();
  // The rightmost occurrence in text.
  size_t FindLastIn(std::string_view text);
  // The nearest occurrence starting before the current position.
  size_t FindPrevIn();
  // Search text again from position.
  void SetText(std::string_view text, size_t position);
  size_t Hits() const { return HitCount; }

 private:
  size_t Forward(size_t from);    // first start >= from, or 0
  size_t Backward(size_t below);  // last start < below, or 0

  std::string PatternText;
  std::array<size_t, 256> ForwardShift{};
  std::array<size_t, 256> BackwardShift{};
  std::string Text;
  size_t Position = 0;
  size_t HitCount = 0;
};

// The buffer search: the text of the previous search and where its hit
// was. A hit becomes mark 3 on its line.
class TBufferSearch {
 public:
  bool CaseSensitive = false;
  // Start at the cursor line instead of the first (FindFirst) or the last
  // line (FindPrevious with a new text).
  bool FromCursor = false;
  int32_t CursorLine = 0;

  bool FindFirst(TBrowseModel& model, const std::string& text);
  bool FindNext(TBrowseModel& model, const std::string& text);
  bool FindPrevious(TBrowseModel& model, const std::string& text);
  // Forget the previous search: the next FindNext starts afresh.
  void Forget() { LastSearchText.clear(); }

  int32_t SearchLine = -1;  // 0-based line of the last hit
  int SearchCol = 0;        // 1-based column of the last hit

 private:
  std::string Prepared(std::string text) const;
  std::string LineOf(const TBrowseModel& model, int32_t line) const;
  bool Hit(TBrowseModel& model, int32_t line, size_t col);
  bool ForwardFrom(TBrowseModel& model, int32_t line);
  bool BackwardFrom(TBrowseModel& model, int32_t line);

  std::string LastSearchText;
  TTSearch Search;
};

}  // namespace quv
