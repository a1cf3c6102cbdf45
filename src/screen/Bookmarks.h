// Bookmarks: named, coloured marks over buffer lines (ids 5 and up, the
// bookmark layer), made from the selection, listed in the order they were
// added. The bookmark window's grid shows the selection in row 1 and the
// bookmarks in rows 2 and up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/BrowseModel.h"

namespace quv {

// A row of the grid: "Line #" (10 zero-padded digits, empty for no
// selection), "Mark Name", "Line Content"; Id is the bookmark's (0 for
// row 1).
struct TBookmarkRow {
  std::string Line, Name, Content;
  MarkId Id = 0;
  int32_t FirstLine = -1;
};

// The selection becomes a bookmark over its lines (the selection is gone
// afterwards). 0 when there is no selection.
MarkId AddBookmark(TBrowseModel& model, const std::string& name, uint32_t foreColor, uint32_t backColor);
// Removes the bookmark of grid row (2 and up); the lines it covered show
// the bookmarks that remain on them. False when the row holds none.
bool DeleteBookmark(TBrowseModel& model, int row);
// Row 1 (the selection summary) and one row per bookmark.
std::vector<TBookmarkRow> BookmarkGrid(const TBrowseModel& model);

}  // namespace quv
