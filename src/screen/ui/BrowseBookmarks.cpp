// The control's bookmark window: shown or hidden, its rows' lines brought
// to the middle of the view, its bookmark rows deleted.
#include "screen/Bookmarks.h"
#include "screen/ui/BookmarkForm.h"
#include "screen/ui/Browse.h"

namespace quv {

// The window is made once and then kept; its OnGoto and OnDelete callbacks lead back into
// GotoBookmarkRow and DeleteBookmarkRow, so a click in its grid moves this control's view or
// removes a bookmark here.
TBookMarkForm* TBrowse::BookmarkWindow() {
  if (!BookmarkWin) {
    BookmarkWin = new TBookMarkForm(*ModelRef, this);
    BookmarkWin->OnGoto = [this](int row) { GotoBookmarkRow(row); };
    BookmarkWin->OnDelete = [this](int row) { DeleteBookmarkRow(row); };
  }
  return BookmarkWin;
}

void TBrowse::SetBookMarkVisible(bool visible) {
  if (visible == BookMarkVisible()) return;
  TBookMarkForm* w = BookmarkWindow();
  if (visible) {
    w->Refresh();
    w->show();
  } else {
    w->hide();
  }
}

bool TBrowse::BookMarkVisible() const { return BookmarkWin && BookmarkWin->isVisible(); }

bool TBrowse::GotoBookmarkRow(int row) {
  const std::vector<TBookmarkRow> rows = BookmarkGrid(*ModelRef);
  // Rows are 1-based: row 1 reads rows[0]. Row 0, a negative row or one past the grid's end
  // returns false and leaves the view where it is.
  if (row < 1 || static_cast<size_t>(row) > rows.size()) return false;
  const int32_t line = rows[static_cast<size_t>(row - 1)].FirstLine;
  if (!ModelRef->ValidLine(line)) return false;
  CentreLine(LeftColValue, line);
  return true;
}

bool TBrowse::DeleteBookmarkRow(int row) {
  if (!DeleteBookmark(*ModelRef, row)) return false;
  // A window not yet made has nothing to refresh.
  if (BookmarkWin) BookmarkWin->Refresh();
  return true;
}

}  // namespace quv
