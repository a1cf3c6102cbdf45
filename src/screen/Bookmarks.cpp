/*
 * Turns a TBrowseModel's selection into bookmark marks, removes them again and builds the bookmark
 * window's grid. AddBookmark copies the selection mark, orders its lines and registers it, moves
 * the lines from the selection layer to the bookmark layer, then frees the selection and appends
 * the id to BookmarkRows. Grid row numbers map onto BookmarkRows at row minus two. Each change
 * ends with MarksUpdated.
 */
#include "screen/Bookmarks.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "screen/Selection.h"

namespace quv {

namespace {

// Zero-padded to ten characters, e.g. 42 gives 0000000042.
std::string LineNumber(int32_t line) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", static_cast<int>(line));
  return buf;
}

// The text of the upper line of a mark from its first marked column (up to
// its last when it covers one line), trailing blanks removed.
std::string FirstLineText(const TBrowseModel& model, const TMarkAttributes& m) {
  const int32_t upper = std::min(m.FirstLine, m.LastLine);
  std::string text;
  try {
    text = model.GetLineText(upper);
  } catch (const std::exception&) {
    return {};
  }
  // Columns count from 1, and 0 is taken as 1. Example: a one-line mark from column 3 to 7 over "
  // hello world" gives substr(2, 5) = "hello".
  const size_t from = m.StartCol > 0 ? static_cast<size_t>(m.StartCol - 1) : 0;
  if (from >= text.size()) return {};
  text = m.FirstLine == m.LastLine && m.EndCol >= m.StartCol ? text.substr(from, size_t(m.EndCol) - from)
                                                             : text.substr(from);
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

void PutSlots(TBrowseModel& model, const TMarkAttributes& m, MarkId id) {
  // Clamped to the model's lines, so a mark reaching past either end touches only lines that
  // exist.
  const int32_t upper = std::max(0, std::min(m.FirstLine, m.LastLine));
  const int32_t lower = std::min(model.Count() - 1, std::max(m.FirstLine, m.LastLine));
  for (int32_t l = upper; l <= lower; ++l) model.SetLineMarkSlot(l, mark::LayerBookmark, id);
}

}  // namespace

MarkId AddBookmark(TBrowseModel& model, const std::string& name, uint32_t foreColor, uint32_t backColor) {
  if (!HasSelection(model)) return 0;
  // A copy, since the selection mark is freed further down.
  const TMarkAttributes sel = *model.GetMark(mark::Selection);
  TMarkAttributes rec = sel;
  rec.Kind = mk::Bookmark;
  // The upper line first: the start column belongs to it.
  rec.FirstLine = std::min(sel.FirstLine, sel.LastLine);
  rec.LastLine = std::max(sel.FirstLine, sel.LastLine);
  rec.ForeColor = foreColor;
  rec.BackColor = backColor;
  rec.Name = name;
  const MarkId id = model.AddMark(rec);
  // The lines leave the selection layer before the bookmark layer takes them, and the selection is
  // freed only after the new mark has its id.
  for (int32_t l = rec.FirstLine; l <= rec.LastLine; ++l) model.SetLineMarkSlot(l, mark::LayerSelection, 0);
  PutSlots(model, rec, id);
  model.FreeMark(mark::Selection);
  model.BookmarkRows.push_back(id);
  model.MarksUpdated();
  return id;
}

bool DeleteBookmark(TBrowseModel& model, int row) {
  // Grid row 2 is BookmarkRows[0]; row 1, lower rows and rows past the end hold no bookmark.
  if (row < 2 || static_cast<size_t>(row - 2) >= model.BookmarkRows.size()) return false;
  const MarkId id = model.BookmarkRows[static_cast<size_t>(row - 2)];
  // The id leaves the list before the redraw below, so that loop visits only the others; a mark
  // that is already gone still counts as deleted.
  model.BookmarkRows.erase(model.BookmarkRows.begin() + (row - 2));
  TMarkAttributes* m = model.GetMark(id);
  if (!m || !m->Active()) return true;
  const int32_t upper = std::max(0, std::min(m->FirstLine, m->LastLine));
  const int32_t lower = std::min(model.Count() - 1, std::max(m->FirstLine, m->LastLine));
  // The row's own bookmark goes; where others overlap it, the latest of
  // them shows again.
  for (int32_t l = upper; l <= lower; ++l)
    if (model.GetLineMarkId(l, mark::LayerBookmark) == id) model.SetLineMarkSlot(l, mark::LayerBookmark, 0);
  model.FreeMark(id);
  for (MarkId other : model.BookmarkRows) {
    const TMarkAttributes* o = model.GetMark(other);
    if (!o || !o->Active()) continue;
    // Only the overlap with the freed range is rewritten.
    const int32_t from = std::max(upper, std::min(o->FirstLine, o->LastLine));
    const int32_t to = std::min(lower, std::max(o->FirstLine, o->LastLine));
    for (int32_t l = from; l <= to; ++l) model.SetLineMarkSlot(l, mark::LayerBookmark, other);
  }
  model.MarksUpdated();
  return true;
}

std::vector<TBookmarkRow> BookmarkGrid(const TBrowseModel& model) {
  std::vector<TBookmarkRow> rows;
  TBookmarkRow selection;
  // Row 1 is always present; without a selection it carries only its name.
  if (HasSelection(model)) {
    const TMarkAttributes& m = *model.GetMark(mark::Selection);
    selection.FirstLine = std::min(m.FirstLine, m.LastLine);
    selection.Line = LineNumber(selection.FirstLine);
    selection.Name = "Marked Lines";
    selection.Content = FirstLineText(model, m);
  } else {
    selection.Name = "No Marked Lines";
  }
  rows.push_back(selection);
  for (MarkId id : model.BookmarkRows) {
    const TMarkAttributes* m = model.GetMark(id);
    TBookmarkRow row;
    row.Id = id;
    // A bookmark whose mark is gone or inactive keeps its row and id but shows no line, name or
    // content.
    if (m && m->Active()) {
      row.FirstLine = std::min(m->FirstLine, m->LastLine);
      row.Line = LineNumber(row.FirstLine);
      row.Name = m->Name;
      row.Content = FirstLineText(model, *m);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace quv
