// Marking with the mouse: a drag selects from the cell of the button-down
// to the cell under the pointer in reading order; outside the view the
// pointer scrolls it, a line every 10 ms at first and twice as many after
// every five ticks. A click (button up on the cell of the button-down)
// leaves no selection; Shift-click marks whole lines from the selection's
// first line; a double click selects its cell.
#include <QMouseEvent>

#include <algorithm>

#include "screen/Selection.h"
#include "screen/ui/Browse.h"

namespace quv {

namespace {

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int32_t TBrowse::LineOfRow(int row) const {
  const int32_t last = ModelRef->Count() - 1;
  row = std::clamp(row, 0, std::max(0, ScreenY - 1));
  int32_t line = std::min(TopLineValue, last);
  while (line < last && !ModelRef->IsLineShown(line)) ++line;
  for (int r = 0; r < row && line < last; ++r) {
    int32_t next = line + 1;
    while (next < last && !ModelRef->IsLineShown(next)) ++next;
    line = next;
  }
  return std::max(0, line);
}

bool TBrowse::CellAt(const QPoint& point, int32_t& line, int& col) const {
  if (ModelRef->Count() == 0) return false;
  line = LineOfRow(FloorDiv(point.y(), YChar));
  const int lsb = ModelRef->LeftStatusBarSize;
  if (lsb > 0 && point.x() < lsb)
    col = -1;
  else
    col = std::min(FloorDiv(point.x() - lsb, XChar) + LeftColValue, kMaxCols);
  col = std::max(col, lsb > 0 ? -1 : 0);
  return true;
}

void TBrowse::SelectionMade() {
  if (const TMarkAttributes* m = ModelRef->GetMark(mark::Selection); m && m->LinesSet())
    InvalidateLines(m->FirstLine, m->LastLine);
  if (OnSelectionMade) OnSelectionMade();
}

void TBrowse::ShowHit(int32_t line) {
  if (line > TopLineValue && int64_t{line} < int64_t{TopLineValue} + ScreenY)
    InvalidateLines(line, line);
  else
    ScrollTo(LeftColValue, std::max(0, line - ScreenY / 2), false);
}

void TBrowse::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::MiddleButton) {
    if (OnMouseMButtonDown) OnMouseMButtonDown(event);
    return;
  }
  if (event->button() == Qt::RightButton) {
    if (OnMouseRButtonDown) OnMouseRButtonDown(event);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  int32_t line = 0;
  int col = 0;
  if (!CellAt(at, line, col)) return;
  if (col < 0) {
    if (OnStatusBarClk) OnStatusBarClk(col, line);
    return;
  }
  ButtonDown = true;
  MovedSincePress = false;
  LastMousePoint = at;
  if (event->modifiers() & Qt::ShiftModifier) {
    if (const TMarkAttributes* m = ModelRef->GetMark(mark::Selection); m && m->Active())
      InvalidateLines(m->FirstLine, m->LastLine);
    ExtendLineMark(*ModelRef, line);
    // A Shift-click is no click: the button-up keeps the lines.
    MovedSincePress = true;
    LastMouseCol = col;
    LastMouseLine = line;
    SelectionMade();
    return;
  }
  const int k = col + 1;
  if (ModelRef->Options & (bo::ListBox | bo::Editor | bo::MarkCursorLine)) {
    SetCursorYPosition(line + 1);
    SetCursorXPosition(k);
  }
  if (const TMarkAttributes* m = ModelRef->GetMark(mark::Selection); m && m->Active())
    InvalidateLines(m->FirstLine, m->LastLine);
  StartSelection(*ModelRef, line, k);
  LastMouseCol = col;
  LastMouseLine = line;
  InvalidateLines(line, line);
  if (OnMouseLButtonDown) OnMouseLButtonDown(event);
}

void TBrowse::mouseMoveEvent(QMouseEvent* event) {
  if (ButtonDown) {
    LastMousePoint = event->position().toPoint();
    DragTo(LastMousePoint);
  }
  if (OnMouseMove) OnMouseMove(event);
}

void TBrowse::DragTo(const QPoint& at) {
  const int32_t count = ModelRef->Count();
  if (count == 0 || !HasSelection(*ModelRef)) return;
  int32_t line = 0;
  int col = 0;
  CellAt(at, line, col);
  col = std::max(col, 0);
  int32_t newTop = TopLineValue;
  int newLeft = LeftColValue;
  bool scrolling = false;
  // Above or below the view: the view scrolls by AutoScrollStep lines.
  // The selection follows to the first (last) line the view then shows.
  if (at.y() < 0) {
    newTop = std::max(0, TopLineValue - AutoScrollStep);
    line = newTop;
    scrolling = true;
  } else if (at.y() >= ScreenY * YChar) {
    newTop = static_cast<int32_t>(std::min<int64_t>(MaxTopLine(), int64_t{TopLineValue} + AutoScrollStep));
    line = static_cast<int32_t>(std::min<int64_t>(count - 1, int64_t{newTop} + ScreenY - 1));
    scrolling = true;
  }
  // Left or right of the view: a column at a time.
  const int lsb = ModelRef->LeftStatusBarSize;
  if (at.x() >= lsb + ScreenX * XChar) {
    col = std::min(kMaxCols, LeftColValue + ScreenX);
    newLeft = std::min(MaxLeftCol(), LeftColValue + 1);
    scrolling = true;
  } else if (at.x() < lsb) {
    col = std::max(0, LeftColValue - 1);
    newLeft = std::max(0, LeftColValue - 1);
    scrolling = true;
  }
  if (scrolling) {
    if (!AutoScrollTimer.isActive()) {
      AutoScrollStep = 1;
      AutoScrollTicks = 1;
      AutoScrollTimer.start();
    } else if (++AutoScrollTicks > 5) {
      AutoScrollStep *= 2;
      AutoScrollTicks = 1;
    }
  } else {
    StopAutoScroll();
  }
  if (newTop != TopLineValue || newLeft != LeftColValue) ScrollTo(newLeft, newTop, true);
  col = std::min(col, kMaxCols - 1);
  if (line == LastMouseLine && col == LastMouseCol) return;
  const int32_t previous = LastMouseLine;
  ExtendSelection(*ModelRef, line, col + 1);
  InvalidateLines(previous, line);
  LastMouseCol = col;
  LastMouseLine = line;
  MovedSincePress = true;
}

void TBrowse::AutoScrollTick() {
  if (!ButtonDown) {
    StopAutoScroll();
    return;
  }
  DragTo(LastMousePoint);
}

void TBrowse::StopAutoScroll() {
  AutoScrollTimer.stop();
  AutoScrollStep = 1;
  AutoScrollTicks = 1;
}

void TBrowse::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasDown = ButtonDown;
  ButtonDown = false;
  StopAutoScroll();
  if (!wasDown) return;  // the button-up of a double click
  if (!MovedSincePress) {
    // A click: the button came up on the cell it went down on.
    if (const TMarkAttributes* m = ModelRef->GetMark(mark::Selection); m && m->Active())
      InvalidateLines(m->FirstLine, m->LastLine);
    ModelRef->ClearMark(mark::Selection);
    ModelRef->MarksUpdated();
  }
  SelectionMade();
  if (OnMouseLButtonUp) OnMouseLButtonUp(event);
}

void TBrowse::mouseDoubleClickEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    if (OnMouseRDblClk) OnMouseRDblClk(event);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  ButtonDown = false;
  StopAutoScroll();
  int32_t line = 0;
  int col = 0;
  if (!CellAt(at, line, col)) return;
  if (col < 0) {
    if (OnStatusBarDblClk) OnStatusBarDblClk(col, line);
    return;
  }
  if (const TMarkAttributes* m = ModelRef->GetMark(mark::Selection); m && m->Active())
    InvalidateLines(m->FirstLine, m->LastLine);
  if (event->modifiers() & Qt::ShiftModifier)
    ExtendLineMark(*ModelRef, line);
  else
    StartSelection(*ModelRef, line, col + 1);
  LastMouseCol = col;
  LastMouseLine = line;
  SelectionMade();
  if (OnMouseLDblClk) OnMouseLDblClk(col, line);
}

}  // namespace quv
