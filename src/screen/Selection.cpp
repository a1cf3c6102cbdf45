/*
 * Keeps the selection as mark 2's record (anchor line, moving-end line, columns) plus a slot on
 * the selection layer of every covered line; each marking function sets the record, then the
 * slots, then calls MarksUpdated. The clipboard text and the file save read the slots and each
 * line's marked columns back. TTSearch is a quick search over one string in either direction,
 * using shift tables that SetPattern builds and that every find relies on. TBufferSearch feeds
 * TTSearch one model line at a time, upper-cased when the search ignores case, and marks a hit as
 * mark 3.
 */
#include "screen/Selection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "base/FileIo.h"

namespace quv {

namespace {

// Columns are clamped to 1..kMaxCols, so 0 becomes 1 and 200 becomes kMaxCols.
int Col(int col) { return std::clamp(col, 1, kMaxCols); }

void ClearSlots(TBrowseModel& model, MarkId id) {
  const int layer = TMarkManager::LayerOfId(id);
  // An id without a layer has no slots to clear.
  if (!layer) return;
  // Only slots holding this id are reset, so another mark on the same layer keeps its lines.
  for (int32_t l = 0; l < model.Count(); ++l)
    if (model.GetLineMarkId(l, layer) == id) model.SetLineMarkSlot(l, layer, 0);
}

}  // namespace

namespace {

// The selection's columns for an anchor cell and a moving end.
void SetSpan(TMarkAttributes& m, int32_t anchorLine, int anchorCol, int32_t line, int col) {
  int startCol = 0, endCol = 0;
  if (anchorLine == line) {
    startCol = std::min(anchorCol, col);
    endCol = std::max(anchorCol, col);
  } else if (line > anchorLine) {
    startCol = anchorCol;
    endCol = col;
  } else {
    startCol = col;
    endCol = anchorCol;
  }
  m.LastLine = line;
  m.StartCol = static_cast<uint8_t>(startCol);
  m.EndCol = static_cast<uint8_t>(endCol);
}

}  // namespace

bool SelectRange(TBrowseModel& model, int32_t anchorLine, int anchorCol, int32_t line, int col) {
  if (!model.ValidLine(anchorLine) || !model.ValidLine(line)) return false;
  // UnmarkAll removes the old selection's slots first, so lines outside the new range lose the
  // mark.
  UnmarkAll(model, mark::Selection);
  TMarkAttributes* m = model.GetMark(mark::Selection);
  anchorCol = Col(anchorCol);
  col = Col(col);
  const int32_t upper = std::min(anchorLine, line), lower = std::max(anchorLine, line);
  m->Kind = mk::Selection;
  m->FirstLine = anchorLine;
  m->AnchorCol = anchorCol;
  SetSpan(*m, anchorLine, anchorCol, line, col);
  // Every line between the two ends gets the selection slot, whichever end was given first.
  for (int32_t l = upper; l <= lower; ++l) model.SetLineMarkSlot(l, mark::LayerSelection, mark::Selection);
  model.MarksUpdated();
  return true;
}


bool StartSelection(TBrowseModel& model, int32_t line, int col) {
  if (!model.ValidLine(line)) return false;
  model.ClearMark(mark::Selection);
  TMarkAttributes* m = model.GetMark(mark::Selection);
  col = Col(col);
  m->Kind = mk::Selection;
  m->FirstLine = line;
  m->AnchorCol = col;
  // A one-cell span: StartCol and EndCol are both col.
  SetSpan(*m, line, col, line, col);
  model.SetLineMarkSlot(line, mark::LayerSelection, mark::Selection);
  model.MarksUpdated();
  return true;
}

bool ExtendSelection(TBrowseModel& model, int32_t line, int col) {
  if (!model.ValidLine(line)) return false;
  TMarkAttributes* m = model.GetMark(mark::Selection);
  // UnmarkAll leaves AnchorCol at -1, so a cleared selection starts afresh here instead of
  // extending from a stale anchor.
  if (!HasSelection(model) || m->AnchorCol < 1) return StartSelection(model, line, col);
  const int32_t anchor = m->FirstLine, old = m->LastLine;
  SetSpan(*m, anchor, m->AnchorCol, line, Col(col));
  // Lines beyond the span of the old and the new end keep their slot.
  const int32_t upper = std::min(anchor, line), lower = std::max(anchor, line);
  for (int32_t l = std::min(old, line); l <= std::max(old, line); ++l)
    model.SetLineMarkSlot(l, mark::LayerSelection, l >= upper && l <= lower ? mark::Selection : 0);
  // The anchor line is set again because the loop covers it only when it lies between the old and
  // the new end.
  model.SetLineMarkSlot(anchor, mark::LayerSelection, mark::Selection);
  model.MarksUpdated();
  return true;
}

bool ExtendLineMark(TBrowseModel& model, int32_t line) {
  if (!model.ValidLine(line)) return false;
  // The anchor is read before ClearMark, after which it could no longer be taken from the mark.
  const int32_t anchor = HasSelection(model) ? model.GetMark(mark::Selection)->FirstLine : line;
  model.ClearMark(mark::Selection);
  TMarkAttributes* m = model.GetMark(mark::Selection);
  m->Kind = mk::Selection;
  m->FirstLine = anchor;
  m->LastLine = line;
  // Whole lines: columns 1 to kMaxCols, anchored at column 1.
  m->AnchorCol = 1;
  m->StartCol = 1;
  m->EndCol = kMaxCols;
  for (int32_t l = std::min(anchor, line); l <= std::max(anchor, line); ++l)
    model.SetLineMarkSlot(l, mark::LayerSelection, mark::Selection);
  model.MarksUpdated();
  return true;
}

bool SelectLines(TBrowseModel& model, int32_t a, int32_t b) {
  if (!model.ValidLine(a) || !model.ValidLine(b)) return false;
  // The upper line becomes the anchor, so FirstLine <= LastLine afterwards.
  if (!SelectRange(model, std::min(a, b), 1, std::max(a, b), kMaxCols)) return false;
  model.GetMark(mark::Selection)->AnchorCol = 1;
  return true;
}

void MarkAll(TBrowseModel& model, MarkId id) {
  TMarkAttributes* m = model.GetMark(id);
  const int layer = TMarkManager::LayerOfId(id);
  if (!m || !layer || model.Count() == 0) return;
  UnmarkAll(model, id);
  // Ids from FirstBookmark up share the bookmark kind; lower ids use their own value as the kind.
  m->Kind = id >= mark::FirstBookmark ? mk::Bookmark : static_cast<uint8_t>(id);
  m->FirstLine = 0;
  m->LastLine = model.Count() - 1;
  m->AnchorCol = 1;
  // Column 1, not 0: a start column of 0 reads as "not marked".
  m->StartCol = 1;
  m->EndCol = kMaxCols;
  for (int32_t l = 0; l < model.Count(); ++l) model.SetLineMarkSlot(l, layer, id);
  model.MarksUpdated();
}

void UnmarkAll(TBrowseModel& model, MarkId id) {
  TMarkAttributes* m = model.GetMark(id);
  if (!m) return;
  ClearSlots(model, id);
  // -1 on all three leaves the mark without lines; ExtendSelection reads an AnchorCol of -1 as no
  // anchor.
  m->FirstLine = m->LastLine = m->AnchorCol = -1;
  model.MarksUpdated();
}

bool HasSelection(const TBrowseModel& model) {
  const TMarkAttributes* m = model.GetMark(mark::Selection);
  // A selection whose lines no longer exist in the buffer counts as none.
  return m && m->Active() && model.ValidLine(m->FirstLine) && model.ValidLine(m->LastLine);
}

namespace {

std::string LineText(const TBrowseModel& model, int32_t l) {
  try {
    // Any std::exception from the model yields an empty line instead of stopping the copy or the
    // save.
    return model.GetLineText(l);
  } catch (const std::exception&) {
    return {};
  }
}

void TrimRight(std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  // A line of blanks only gives npos, and erasing from 0 leaves it empty.
  text.erase(end == std::string::npos ? 0 : end + 1);
}

// The selected part of line l without trailing blanks; false when the
// line holds no part of the selection.
bool MarkedPart(const TBrowseModel& model, int32_t l, std::string& part) {
  if (!model.IsLineMarked(l, mark::LayerSelection)) return false;
  const int from = model.GetMarkStartCol(l, mark::LayerSelection);
  const int to = model.GetMarkEndCol(l, mark::LayerSelection);
  if (from < 1 || to < from) return false;  // column 0: not marked
  const std::string text = LineText(model, l);
  part.clear();
  // A start beyond the line's end gives an empty part, still returned true, so the line is kept as
  // an empty line; substr stops at the text's end, so "abc" marked from column 2 to 10 gives "bc".
  if (static_cast<size_t>(from) <= text.size())
    part = text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  TrimRight(part);
  return true;
}

}  // namespace

std::string SelectionText(const TBrowseModel& model) {
  std::string out;
  if (!HasSelection(model)) return out;
  const TMarkAttributes* m = model.GetMark(mark::Selection);
  const int32_t upper = std::min(m->FirstLine, m->LastLine), lower = std::max(m->FirstLine, m->LastLine);
  std::string part;
  for (int32_t l = upper; l <= lower; ++l) {
    // Hidden lines and lines without a marked part are skipped, so no empty line stands for them.
    if (!model.IsLineShown(l) || !MarkedPart(model, l, part)) continue;
    out += part;
    out += "\r\n";
  }
  return out;
}

int SaveLinesToFile(const TBrowseModel& model, const std::string& name, bool markedOnly, int& err) {
  err = 0;
  std::FILE* f = CreateOwnerOnly(name);
  if (!f) {
    err = errno;
    return 1;
  }
  bool ok = true;
  // put appends CR LF and writes; after the first failure it writes nothing more, so err keeps
  // that failure's errno and the loops below stop.
  auto put = [&](std::string& text) {
    text += "\r\n";
    if (ok && std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
      ok = false;
      err = errno;
    }
  };
  std::string text;
  if (markedOnly) {
    if (HasSelection(model)) {
      const TMarkAttributes* m = model.GetMark(mark::Selection);
      const int32_t upper = std::min(m->FirstLine, m->LastLine), lower = std::max(m->FirstLine, m->LastLine);
      // Hidden lines are included here, unlike in SelectionText; without a selection the file
      // stays empty and the result is 0.
      for (int32_t l = upper; l <= lower && ok; ++l)
        if (MarkedPart(model, l, text)) put(text);
    }
  } else {
    for (int32_t l = 0; l < model.Count() && ok; ++l) {
      text = LineText(model, l);
      TrimRight(text);
      put(text);
    }
  }
  if (ok && std::fflush(f) != 0) {
    ok = false;
    err = errno;
  }
  // The file is closed in every case; a close error counts only when nothing failed before it.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok ? 0 : 2;
}

// ---------------------------------------------------------------- TTSearch

void TTSearch::SetPattern(std::string_view pattern) {
  PatternText.assign(pattern);
  const size_t m = PatternText.size();
  // A byte absent from the pattern moves the window clear past it, by m + 1.
  ForwardShift.fill(m + 1);
  BackwardShift.fill(m + 1);
  // Later positions overwrite earlier ones, so each byte keeps its last place: for "ABB", A shifts
  // 3, B shifts 1, any other byte 4.
  for (size_t i = 1; i <= m; ++i) ForwardShift[static_cast<uint8_t>(PatternText[i - 1])] = m - i + 1;
  // Walking down from m, each byte keeps its first place: for "ABB", A shifts 1, B shifts 2, any
  // other byte 4.
  for (size_t i = m; i >= 1; --i) BackwardShift[static_cast<uint8_t>(PatternText[i - 1])] = i;
  HitCount = 0;
}

size_t TTSearch::Forward(size_t from) {
  const size_t m = PatternText.size(), n = Text.size();
  if (m == 0 || n < m || from < 1) return 0;
  size_t s = from - 1;  // 0-based start of the window
  while (s + m <= n) {
    if (Text.compare(s, m, PatternText) == 0) return s + 1;
    // The window ends at the text's end, so no byte follows it to look up.
    if (s + m >= n) break;
    // The byte just past the window is lined up with its last place in the pattern; with "ABB", a
    // following A moves the window by 3.
    s += ForwardShift[static_cast<uint8_t>(Text[s + m])];
  }
  return 0;
}

size_t TTSearch::Backward(size_t below) {
  const size_t m = PatternText.size(), n = Text.size();
  if (m == 0 || n < m || below < 2) return 0;
  // below is 1-based and exclusive, so the highest 0-based start is below - 2, capped at n - m
  // where the pattern still fits.
  int64_t s = static_cast<int64_t>(std::min(below - 2, n - m));
  while (s >= 0) {
    if (Text.compare(static_cast<size_t>(s), m, PatternText) == 0) return static_cast<size_t>(s) + 1;
    if (s == 0) break;
    // The byte just before the window is lined up with its first place in the pattern, or the
    // window skips past it by m + 1.
    s -= static_cast<int64_t>(BackwardShift[static_cast<uint8_t>(Text[static_cast<size_t>(s - 1)])]);
  }
  return 0;
}

size_t TTSearch::FindFirstIn(std::string_view text) {
  Text.assign(text);
  Position = 0;
  const size_t r = Forward(1);
  if (r) {
    Position = r;
    ++HitCount;
  }
  return r;
}

size_t TTSearch::FindNextIn() {
  // Position + 1 lets a hit begin inside the previous one: "AA" in "AAA" is found at 1, then at 2.
  const size_t r = Forward(Position + 1);
  if (r) {
    Position = r;
    ++HitCount;
  }
  return r;
}

size_t TTSearch::FindLastIn(std::string_view text) {
  Text.assign(text);
  Position = 0;
  // Text.size() + 2 lets Backward begin at the last start where the pattern fits.
  const size_t r = Backward(Text.size() + 2);
  if (r) {
    Position = r;
    ++HitCount;
  }
  return r;
}

size_t TTSearch::FindPrevIn() {
  // Only starts before Position count; from position 1 there are none and 0 comes back.
  const size_t r = Backward(Position);
  if (r) {
    Position = r;
    ++HitCount;
  }
  return r;
}

void TTSearch::SetText(std::string_view text, size_t position) {
  Text.assign(text);
  Position = position;
}

// ---------------------------------------------------------- TBufferSearch

std::string TBufferSearch::Prepared(std::string text) const {
  // Only ASCII a..z are upper-cased; pattern and lines both pass through here, so they compare
  // alike.
  if (!CaseSensitive)
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string TBufferSearch::LineOf(const TBrowseModel& model, int32_t line) const {
  try {
    return Prepared(model.GetLineText(line));
  } catch (const std::exception&) {
    return {};
  }
}

bool TBufferSearch::Hit(TBrowseModel& model, int32_t line, size_t col) {
  model.ClearMark(mark::FindHit);
  SearchLine = line;
  SearchCol = static_cast<int>(col);
  // The hit's columns are clamped to 1..kMaxCols: a 5-character hit at column 130 marks 130..132.
  const int first = Col(static_cast<int>(col));
  const int last = Col(static_cast<int>(col + Search.Pattern().size() - 1));
  model.SetMarkStart(first, line, mark::FindHit);
  model.SetMarkEnd(last, line, mark::FindHit);
  model.MarksUpdated();
  return true;
}

bool TBufferSearch::ForwardFrom(TBrowseModel& model, int32_t line) {
  for (int32_t l = std::max(0, line); l < model.Count(); ++l)
    if (const size_t p = Search.FindFirstIn(LineOf(model, l))) return Hit(model, l, p);
  return false;
}

bool TBufferSearch::BackwardFrom(TBrowseModel& model, int32_t line) {
  for (int32_t l = std::min(line, model.Count() - 1); l >= 0; --l)
    if (const size_t p = Search.FindLastIn(LineOf(model, l))) return Hit(model, l, p);
  return false;
}

bool TBufferSearch::FindFirst(TBrowseModel& model, const std::string& text) {
  if (model.Count() == 0 || text.empty()) return false;
  LastSearchText = Prepared(text);
  Search.SetPattern(LastSearchText);
  // Reset before searching so that, when nothing is found, the next FindNext does not continue
  // from an old hit.
  SearchLine = -1;
  SearchCol = 0;
  return ForwardFrom(model, FromCursor ? std::clamp(CursorLine, 0, model.Count() - 1) : 0);
}

bool TBufferSearch::FindNext(TBrowseModel& model, const std::string& text) {
  if (model.Count() == 0 || text.empty()) return false;
  // A changed text, or a last hit no longer in the buffer, starts a new search; after Forget the
  // stored text is empty and never equals a non-empty text.
  if (Prepared(text) != LastSearchText || !model.ValidLine(SearchLine)) return FindFirst(model, text);
  // The hit line is reloaded with the position at the hit, so FindNextIn tries later starts on
  // that line before the following lines are searched.
  Search.SetText(LineOf(model, SearchLine), static_cast<size_t>(SearchCol));
  if (const size_t p = Search.FindNextIn()) return Hit(model, SearchLine, p);
  return ForwardFrom(model, SearchLine + 1);
}

bool TBufferSearch::FindPrevious(TBrowseModel& model, const std::string& text) {
  if (model.Count() == 0 || text.empty()) return false;
  if (Prepared(text) != LastSearchText || !model.ValidLine(SearchLine)) {
    LastSearchText = Prepared(text);
    Search.SetPattern(LastSearchText);
    SearchLine = -1;
    SearchCol = 0;
    return BackwardFrom(model, FromCursor ? std::clamp(CursorLine, 0, model.Count() - 1) : model.Count() - 1);
  }
  Search.SetText(LineOf(model, SearchLine), static_cast<size_t>(SearchCol));
  if (const size_t p = Search.FindPrevIn()) return Hit(model, SearchLine, p);
  return BackwardFrom(model, SearchLine - 1);
}

}  // namespace quv
