/*
 * TBrowse shows a TBrowseModel's lines as a fixed-pitch grid of cells inside a scroll area, with
 * an optional status column on the left, a blinking caret, and key handling that moves a browse
 * cursor in the list and editor modes or scrolls the view in terminal mode. The model reports its
 * changes through observer calls such as LineAppended, LinesChanged, MarksChanged and BufferReset.
 * Most of these changes are gathered rather than drawn at once: Dirty, CaretChanged and ScrollView
 * add to a dirty rectangle and flags, and a single queued FlushChanges then syncs the bars and
 * requests one repaint. Deferred scrolls build up in PendingDX and PendingDY and are applied by
 * DoPendingScroll from a zero-delay timer. The cell metrics XChar, YChar, ScreenX and ScreenY come
 * from the font and the viewport, and RecalcAllSizes must refresh them before positions are
 * clamped again.
 */
#include "screen/ui/Browse.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "screen/Selection.h"
#include "screen/ui/BookmarkForm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quv {

namespace {

// This bit is ORed into the attribute index to form the font-cache key, so the normal and
// double-width fonts of one attribute get separate entries; an index below 1 << 16 never collides
// with it.
constexpr uint32_t kDoubleKey = 1u << 16;

}  // namespace

// Without a given model the widget creates and owns one; ModelRef points at whichever model is in
// use, so it is never null.
TBrowse::TBrowse(QWidget* parent, TBrowseModel* model)
    : QAbstractScrollArea(parent),
      OwnModel(model ? nullptr : std::make_unique<TBrowseModel>()),
      ModelRef(model ? model : OwnModel.get()) {
  // The model measures fonts through this widget's Metrics and reports its changes to this widget;
  // the destructor unregisters both so the model never calls into a destroyed widget.
  ModelRef->SetFontMetrics(&Metrics);
  ModelRef->SetObserver(this);
  // Identity mapping: each byte shows as the code point of the same value. Bytes below 32 keep a
  // mapping below 32, so PaintLine skips them until GlyphMap is changed.
  for (int i = 0; i < 256; ++i) GlyphMap[static_cast<size_t>(i)] = static_cast<char16_t>(i);
  Font = MakeFont("Courier New", 8, 0);
  // paintEvent fills its whole clip itself, so Qt does not need to erase the background first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Each timeout toggles CaretOn, so the caret is shown for 500 ms and hidden for 500 ms.
  BlinkTimer.setInterval(500);
  connect(&BlinkTimer, &QTimer::timeout, this, &TBrowse::CaretBlink);
  AutoScrollTimer.setInterval(10);
  connect(&AutoScrollTimer, &QTimer::timeout, this, &TBrowse::AutoScrollTick);
  SetScrollBars(TScrollStyle::ssBoth);
  FontChanged();
}

TBrowse::~TBrowse() {
  ModelRef->SetObserver(nullptr);
  ModelRef->SetFontMetrics(nullptr);
}

// Model colours are 0x00BBGGRR, with red in the low byte; for example, 0x0000FF gives QColor(255,
// 0, 0) and 0xFF0000 gives blue.
QColor TBrowse::ColorOf(uint32_t bgr) const { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// ---------------------------------------------------------------- metrics

void TBrowse::SetBrowseFont(const QFont& font) {
  Font = font;
  FontChanged();
}

// One cell must hold the widest of the underlined, bold and italic 'M'. NormalWidth keeps the
// underlined width, and XChar is the largest of the three.
void TBrowse::FontChanged() {
  QFont underline = Font, bold = Font, italic = Font;
  underline.setUnderline(true);
  bold.setBold(true);
  italic.setItalic(true);
  const QFontMetrics fu(underline), fb(bold), fi(italic);
  NormalWidth = std::max(1, fu.horizontalAdvance(QLatin1Char('M')));
  // Row height is the line height plus any positive leading. The lower bound of 1 keeps the
  // divisions in RecalcAllSizes valid.
  YChar = std::max(1, fu.height() + std::max(0, fu.leading()));
  XChar = std::max({NormalWidth, fb.horizontalAdvance(QLatin1Char('M')), fi.horizontalAdvance(QLatin1Char('M'))});
  // Cached draw fonts carry letter spacing computed from the old XChar, so they are all rebuilt
  // lazily.
  Fonts.clear();
  RecalcAllSizes();
  viewport()->update();
  // When the view is not following the end, the current position is only clamped again to the new
  // limits.
  if (!FollowEnd) {
    ScrollTo(LeftColValue, TopLineValue, false);
    return;
  }
  // Column 1 at the end of the buffer once the queue is idle.
  PendingDX += -kMaxCols;
  // -kMaxCols and Count() overshoot on purpose: ScrollView clamps them to column 0 and the last
  // possible top line.
  PendingDY += ModelRef->Count();
  if (!ScrollPending) {
    ScrollPending = true;
    QTimer::singleShot(0, this, &TBrowse::DoPendingScroll);
  }
}

// Only whole cells count. For example, a width of 500 with a 20-pixel status bar and XChar 8 gives
// ScreenX 60; a height of 300 with YChar 14 gives ScreenY 21.
void TBrowse::RecalcAllSizes() {
  const int lsb = ModelRef->LeftStatusBarSize;
  ScreenX = std::max(0, viewport()->width() - lsb) / XChar;
  ScreenY = viewport()->height() / YChar;
}

// Returns the cached font for an attribute in normal or double width, building it on first use.
const TBrowse::TDrawFont& TBrowse::DrawFont(AttrIndex index, bool doubleWidth) {
  const uint32_t key = index | (doubleWidth ? kDoubleKey : 0);
  auto it = Fonts.find(key);
  if (it != Fonts.end()) return *it;
  const TTextAttributeRec& rec = ModelRef->GetAttribute(index);
  // Double-width lines keep the row height: the font of the normal size is
  // stretched to twice its width.
  const bool bigFont = rec.Width > XChar;
  TDrawFont draw;
  draw.Font = MakeFont(rec.FontName, bigFont ? std::max(1, rec.Size / 2) : rec.Size, rec.Style);
  if (doubleWidth) draw.Font.setStretch(200);
  // The natural advance is measured after the stretch, so the spacing corrects the stretched
  // width. For example, advance 16 and natural 14.4 give spacing 1.6; XChar 8 and natural 7.2 give
  // 0.8.
  const qreal natural = QFontMetricsF(draw.Font).horizontalAdvance(QLatin1Char('M'));
  const int advance = doubleWidth ? 2 * XChar : XChar;
  // Every character gets exactly one cell.
  draw.Font.setLetterSpacing(QFont::AbsoluteSpacing, advance - natural);
  // The ascent comes from the base Font, so runs of every attribute share one baseline in the row.
  draw.Ascent = QFontMetrics(Font).ascent();
  return *Fonts.insert(key, draw);
}

// ---------------------------------------------------------------- painting

void TBrowse::paintEvent(QPaintEvent* event) {
  QElapsedTimer clock;
  clock.start();
  // LinesChanged ignores calls while this is set, so changes the model reports while lines are
  // read for painting queue no further repaint.
  Painting = true;
  QPainter p(viewport());
  const QRect clip = event->rect();
  const int width = viewport()->width(), height = viewport()->height();
  const int lsb = ModelRef->LeftStatusBarSize;
  p.fillRect(clip, Color);
  // A grey panel with a white line at lsb-2 and a dark grey line at lsb-1 forms the status
  // column's edge.
  if (lsb > 0) {
    p.fillRect(0, 0, std::max(0, lsb - 2), height, QColor(0xC0, 0xC0, 0xC0));
    p.fillRect(std::max(0, lsb - 2), 0, 1, height, Qt::white);
    p.fillRect(std::max(0, lsb - 1), 0, 1, height, QColor(0x80, 0x80, 0x80));
  }
  QColor lastBack = Color;
  int row = 0;
  const int32_t count = ModelRef->Count();
  // Hidden lines are skipped, so row counts drawn rows rather than line offsets. The test row <=
  // ScreenY paints one extra row, which may be partly visible.
  for (int32_t line = TopLineValue; line < count && row <= ScreenY; ++line) {
    if (!ModelRef->IsLineShown(line)) continue;
    const QRect rowRect(0, row * YChar, width, YChar);
    // Only rows that touch the clip are painted, but every row walked still updates lastBack.
    if (rowRect.intersects(clip)) {
      p.save();
      // The text is clipped to the right of the status column, so runs scrolled off to the left
      // cannot draw over it.
      p.setClipRect(QRect(lsb, 0, width - lsb, height) & clip);
      PaintLine(p, line, row, clip);
      p.restore();
      if (lsb > 0) PaintStatusColumn(p, line, row);
    }
    const TAttrLine attrs = ModelRef->GetLineAttributes(line);
    // The background of column kMaxCols, the line's last cell, is what extends below the final
    // row.
    lastBack = ColorOf(ModelRef->GetAttribute(attrs[kMaxCols - 1]).BackColor);
    ++row;
  }
  // Below the last row: the background of the last line drawn.
  if (row * YChar < height && row > 0)
    p.fillRect(QRect(lsb, row * YChar, width - lsb, height - row * YChar) & clip, lastBack);
  // The caret is drawn last, over the text. LastCaret records its rectangle so FlushChanges and
  // focusOutEvent can repaint where it was.
  const QRect caret = CaretRect();
  if (!caret.isEmpty() && CaretOn) p.fillRect(caret, Qt::black);
  LastCaret = caret;
  Painting = false;
  // LastPaintMs holds the duration of this paint in milliseconds.
  LastPaintMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Paints one line as runs of cells that share an attribute and a mark id. Cells whose character is
// not drawn break runs and keep the fill from paintEvent.
void TBrowse::PaintLine(QPainter& p, int32_t line, int row, const QRect&) {
  std::string text;
  try {
    text = ModelRef->GetLineText(line);
  } catch (const EOutOfResources&) {
    text.clear();  // an unreadable file-backed line shows blank
  }
  // Padding to kMaxCols + 1 keeps every text[col - 1] read in range for columns up to kMaxCols.
  if (text.size() < kMaxCols + 1) text.resize(kMaxCols + 1, ' ');
  const TAttrLine attrs = ModelRef->GetLineAttributes(line);
  // The attribute of column 1 decides whether the whole line is double width.
  const bool doubleWidth = ModelRef->GetAttribute(attrs[0]).Width > XChar;
  const int advance = doubleWidth ? 2 * XChar : XChar;
  // For example, LeftColValue 10 and ScreenX 60 paint columns 11 to 71 of a normal line; a
  // double-width line gives first 5 and last 36.
  const int first = doubleWidth ? LeftColValue / 2 : LeftColValue;  // columns scrolled off
  const int visible = std::min(kMaxCols, doubleWidth ? ScreenX / 2 : ScreenX);
  const int last = std::min(kMaxCols, first + visible + 1);
  const int lsb = ModelRef->LeftStatusBarSize;
  const int y = row * YChar;
  const int width = viewport()->width();

  // Mark layers on this line: columns and the id whose colours apply.
  struct TRange {
    int From = 0, To = 0;
    MarkId Id = 0;
  } ranges[4];
  int layers = 0;
  // Ranges are gathered from layer LayerBookmark down to LayerCursorLine. A layer adds nothing
  // when it has no mark id, its start column is 0, or its end lies before its start.
  for (int layer = mark::LayerBookmark; layer >= mark::LayerCursorLine; --layer) {
    const MarkId id = ModelRef->GetLineMarkId(line, layer);
    if (!id) continue;
    const int from = ModelRef->GetMarkStartCol(line, layer), to = ModelRef->GetMarkEndCol(line, layer);
    if (from > 0 && to >= from) ranges[layers++] = TRange{from, to, id};
  }
  // Returns the mark id whose range covers col, 0 when no range does, or mark::Overlap when two
  // ranges do.
  auto markOf = [&](int col) -> MarkId {
    MarkId found = 0;
    for (int k = 0; k < layers; ++k) {
      if (col < ranges[k].From || col > ranges[k].To) continue;
      if (found) return mark::Overlap;  // two layers at once
      found = ranges[k].Id;
    }
    return found;
  };

  int right = lsb;
  QColor back = ColorOf(ModelRef->GetAttribute(attrs[0]).BackColor);
  QString run;
  int col = first + 1;
  while (col <= last) {
    const uint8_t ch = static_cast<uint8_t>(text[static_cast<size_t>(col - 1)]);
    if (ch < 32 && GlyphMap[ch] < 32) {  // not drawn: the cell keeps the background
      ++col;
      continue;
    }
    const AttrIndex attr = attrs[static_cast<size_t>(col - 1)];
    const MarkId markId = markOf(col);
    const int start = col;
    run.clear();
    while (col <= last) {
      const uint8_t c = static_cast<uint8_t>(text[static_cast<size_t>(col - 1)]);
      // A run ends at an undrawn character, at a change of attribute, or at a change of mark id.
      if ((c < 32 && GlyphMap[c] < 32) || attrs[static_cast<size_t>(col - 1)] != attr || markOf(col) != markId) break;
      run.append(QChar(GlyphMap[c]));
      ++col;
    }
    // Double-width cells start at twice their column, less the normal-width scroll. For example,
    // with LeftColValue 10, XChar 8 and start 6, x = 5*16 + lsb - 80 = lsb.
    const int x = (start - 1) * advance + lsb - LeftColValue * XChar;
    if (x >= width) break;  // runs right of the view are skipped
    const TTextAttributeRec& rec = ModelRef->GetAttribute(attr);
    uint32_t fore = rec.ForeColor, backBgr = rec.BackColor;
    // A mark's colours replace the attribute's colours. For mark::Overlap, or any id that GetMark
    // does not find, the attribute's colours stay.
    if (markId) {
      if (const TMarkAttributes* m = ModelRef->GetMark(markId)) {
        fore = m->ForeColor;
        backBgr = m->BackColor;
      }
    }
    const QRect cell(x, y, static_cast<int>(run.size()) * advance, YChar);
    back = ColorOf(backBgr);
    p.fillRect(cell, back);
    const TDrawFont& font = DrawFont(attr, doubleWidth);
    p.setFont(font.Font);
    p.setPen(ColorOf(fore));
    p.drawText(x, y + font.Ascent, run);
    // right tracks the right edge of the painted runs, so the fill below starts after the last
    // drawn cell.
    right = std::max(right, cell.right() + 1);
  }
  // Right of the line: the last run's background.
  if (right < width) p.fillRect(QRect(right, y, width - right, YChar), back);
}

// Draws up to two dots in the status column from the line's flag bits. Nothing is drawn when none
// of lf::IndicatorMask is set.
void TBrowse::PaintStatusColumn(QPainter& p, int32_t line, int row) {
  const uint8_t flags = ModelRef->GetLineFlags(line);
  if (!(flags & lf::IndicatorMask)) return;
  // This is the middle pixel row of the cell. For example, YChar 14 gives 6 in row 0, and the grey
  // band then spans y 3 to 9.
  const int centre = (YChar + 1) / 2 + row * YChar - 1;
  p.fillRect(QRect(3, centre - 3, 26, 7), QColor(0xC0, 0xC0, 0xC0));
  p.setRenderHint(QPainter::Antialiasing, false);
  // Bit 0x80 draws the left dot, red when 0x40 is also set and blue otherwise.
  if (flags & 0x80) {
    p.setBrush((flags & 0x40) ? Qt::red : Qt::blue);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(5, centre - 2, 5, 5));
  }
  // Bit 0x10 draws the right dot, blue when 0x20 is set and green otherwise, but only while
  // HiddenLineOverride is off.
  if (!ModelRef->HiddenLineOverride && (flags & 0x10)) {
    p.setBrush((flags & 0x20) ? Qt::blue : QColor(0x00, 0xFF, 0x00));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(17, centre - 2, 5, 5));
  }
}

// ---------------------------------------------------------------- caret

QRect TBrowse::CaretRect() const {
  // No caret is shown without focus, while SuppressCursor is set, or when the view has no whole
  // cell.
  if (!hasFocus() || (ModelRef->Options & bo::SuppressCursor) || ScreenX <= 0 || ScreenY <= 0) return {};
  const int col = ModelRef->CaretCol();
  int viewRow = std::min(ModelRef->CaretRow(), ScreenY);
  int x = (col - LeftColValue - 1) * XChar + ModelRef->LeftStatusBarSize;
  if (ModelRef->TerminalMode()) {
    const int64_t line = int64_t{ModelRef->Count()} - ModelRef->Rows() - 1 + ModelRef->CaretRow();
    const bool inView = col > LeftColValue && col <= LeftColValue + ScreenX + 1 && line >= TopLineValue &&
                        line <= TopLineValue + ScreenY;
    if (inView) {
      viewRow = static_cast<int>(line - TopLineValue + 1);
    } else {  // parked in the bottom-right corner
      x = (ScreenX - 1) * XChar + ModelRef->LeftStatusBarSize;
      viewRow = ScreenY;
    }
  }
  // The caret is a bar along the bottom of the cell, YChar/8 high and at least 2 pixels.
  const int thin = std::max(2, YChar / 8);
  return QRect(x, viewRow * YChar - thin, XChar, thin);
}

QPoint TBrowse::CaretToScreen() const {
  const QRect caret = CaretRect();
  // The point is just below the caret's bottom-left corner, or the viewport's origin when no caret
  // shows, mapped to global coordinates.
  const QPoint local = caret.isEmpty() ? QPoint(0, 0) : QPoint(caret.left(), caret.bottom() + 1);
  return viewport()->mapToGlobal(local);
}

void TBrowse::CaretChanged() {
  // Any caret move shows the caret at once and restarts the visible phase of the blink.
  CaretOn = true;
  if (CaretDirty) return;
  CaretDirty = true;
  PostFlush();
}

void TBrowse::Dirty(const QRect& area) {
  if (area.isEmpty()) return;
  // Areas gather into one bounding rectangle until FlushChanges runs.
  DirtyArea |= area;
  PostFlush();
}

void TBrowse::PostFlush() {
  // However many changes arrive, only one FlushChanges is queued per pass of the event queue.
  if (FlushPosted) return;
  FlushPosted = true;
  QMetaObject::invokeMethod(this, &TBrowse::FlushChanges, Qt::QueuedConnection);
}

void TBrowse::FlushChanges() {
  // Clearing the flag first lets a change made during the flush post a new one.
  FlushPosted = false;
  if (BarsDirty) {
    BarsDirty = false;
    SyncScrollBars();
  }
  if (CaretDirty) {
    CaretDirty = false;
    // Both the old and the new caret rectangles are repainted, so the caret disappears from its
    // previous cell.
    DirtyArea |= LastCaret;
    DirtyArea |= CaretRect();
  }
  if (!DirtyArea.isEmpty()) viewport()->update(DirtyArea);
  DirtyArea = QRect();
}

void TBrowse::CaretBlink() {
  CaretOn = !CaretOn;
  // Without focus CaretRect is empty, so the update repaints nothing.
  viewport()->update(CaretRect());
}

void TBrowse::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (!(ModelRef->Options & bo::SuppressCursor)) BlinkTimer.start();
  CaretChanged();
}

void TBrowse::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  BlinkTimer.stop();
  // CaretRect is now empty because focus has gone, so this repaint erases the last drawn caret.
  viewport()->update(LastCaret);
}

// ---------------------------------------------------------------- scrolling

void TBrowse::SyncScrollBars() {
  // SyncingBars makes scrollContentsBy ignore the value changes made here, so setting the bars
  // never feeds back into ScrollTo.
  SyncingBars = true;
  verticalScrollBar()->setRange(0, MaxTopLine());
  verticalScrollBar()->setPageStep(std::max(1, ScreenY));
  verticalScrollBar()->setValue(TopLineValue);
  horizontalScrollBar()->setRange(0, MaxLeftCol());
  horizontalScrollBar()->setPageStep(std::max(1, ScreenX / 2));
  horizontalScrollBar()->setValue(LeftColValue);
  SyncingBars = false;
}

// With AutoScrollBars, the horizontal bar is removed when there is nothing to scroll sideways and
// added back when there is. For example, ssBoth with MaxLeftCol 0 becomes ssVertical. A changed
// style goes through SetScrollBars, which calls back with noAuto true, so this cannot loop.
void TBrowse::UpdateScrollBars(bool noAuto) {
  if (ScrollStyle == TScrollStyle::ssNone) return;
  if (AutoScrollBars && !noAuto) {
    TScrollStyle want = ScrollStyle;
    if (MaxLeftCol() < 1) {
      if (want == TScrollStyle::ssHorizontal) want = TScrollStyle::ssNone;
      if (want == TScrollStyle::ssBoth) want = TScrollStyle::ssVertical;
    } else if (want == TScrollStyle::ssVertical) {
      want = TScrollStyle::ssBoth;
    }
    if (want != ScrollStyle) {
      SetScrollBars(want);
      return;
    }
  }
  SyncScrollBars();
}

void TBrowse::SetScrollBars(TScrollStyle style) {
  ScrollStyle = style;
  const bool h = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
  const bool v = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
  setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // Showing or hiding a bar changes the viewport, so the cell counts are recomputed before the
  // bars are synced.
  RecalcAllSizes();
  UpdateScrollBars(true);
}

// The scroll area's pixel offset is not used; the bars' values become the view's left column and
// top line.
void TBrowse::scrollContentsBy(int, int) {
  if (SyncingBars) return;
  ScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value(), true);
}

void TBrowse::ScrollTo(int newLeft, int32_t newTop, bool) {
  ScrollView(newLeft, newTop);
  // The bars are synced at once here instead of waiting for the queued flush.
  BarsDirty = false;
  SyncScrollBars();
}

void TBrowse::ScrollView(int newLeft, int32_t newTop) {
  // Every scroll path passes through here, so no caller needs to clamp.
  newLeft = std::clamp(newLeft, 0, MaxLeftCol());
  newTop = std::clamp(newTop, 0, MaxTopLine());
  // The bars are marked dirty even when the position is unchanged, because their range may have
  // changed with the line count.
  BarsDirty = true;
  if (newLeft == LeftColValue && newTop == TopLineValue) {
    PostFlush();
    return;
  }
  LeftColValue = newLeft;
  TopLineValue = newTop;
  // The view is repainted, not scrolled by pixels: a repaint is gathered
  // with every other change until the queue runs, while moving the pixels
  // would copy the whole view at every step of fast output.
  CaretDirty = true;
  Dirty(viewport()->rect());
}

void TBrowse::ScrollBy(int dx, int dy) {
  PendingDX += dx;
  PendingDY += dy;
  if (ModelRef->Options & bo::LazyWrite) {
    // Fast output scrolls in steps of less than half a screen while the
    // queue is busy; the rest goes when it is idle.
    const int halfX = std::min(ScreenX, ModelRef->Cols()) / 2;
    const int halfY = std::min(ScreenY, ModelRef->Rows()) / 2;
    if (std::abs(PendingDX) < halfX && std::abs(PendingDY) < halfY) {
      if ((PendingDX || PendingDY) && !ScrollPending) {
        ScrollPending = true;
        QTimer::singleShot(0, this, &TBrowse::DoPendingScroll);
      }
      return;
    }
  }
  const int x = PendingDX, y = PendingDY;
  PendingDX = PendingDY = 0;
  ScrollView(LeftColValue + x, static_cast<int32_t>(std::clamp<int64_t>(int64_t{TopLineValue} + y, 0, INT32_MAX)));
}

void TBrowse::DoPendingScroll() {
  // A scroll withdrawn by ScrollToEnd, SetFollowsEnd or EnterScrollBack leaves ScrollPending
  // false, so a stale timer does nothing.
  if (!ScrollPending) return;
  ScrollPending = false;
  const int x = PendingDX, y = PendingDY;
  PendingDX = PendingDY = 0;
  ScrollView(LeftColValue + x, static_cast<int32_t>(std::clamp<int64_t>(int64_t{TopLineValue} + y, 0, INT32_MAX)));
}

void TBrowse::ScrollToEnd(bool force) {
  // The view is already at the end when its last whole row shows the buffer's last line.
  if (TopLineValue + ScreenY == ModelRef->Count()) return;
  if (!(ModelRef->Options & bo::LazyWrite) || force) {
    ScrollPending = false;
    PendingDX = PendingDY = 0;
  } else if (ScrollPending) {
    // In lazy mode with no force, a queued scroll is left to reach the end.
    return;
  }
  ScrollView(0, MaxTopLine());
}

void TBrowse::CentreLine(int colOffset, int32_t line) {
  // Half the view rounded to the nearest, halves to even.
  const int half = static_cast<int>(std::nearbyint(ScreenY / 2.0));
  ScrollTo(colOffset, static_cast<int32_t>(std::max<int64_t>(0, int64_t{line} - half)), false);
}

void TBrowse::FollowCursor() {
  if (ModelRef->Options & bo::AutoTracking) {
    if (FollowPending) return;
    // At most one follow is queued; FollowPending also lets EnterScrollBack cancel it.
    FollowPending = true;
    // Entering scroll-back withdraws a follow that is still queued.
    QTimer::singleShot(0, this, [this] {
      if (FollowPending) DoFollowCursor();
    });
    return;
  }
  DoFollowCursor();
}

void TBrowse::DoFollowCursor() {
  FollowPending = false;
  // In the list modes the view follows the browse cursor, not the caret.
  if (!ModelRef->TerminalMode()) return;
  // A view without a whole cell can never show the caret: nothing to follow.
  if (ScreenX <= 0 || ScreenY <= 0) return;
  const int col = ModelRef->CaretCol();
  // For example, ScreenX 80 gives a step of 79; from LeftColValue 0, a caret at column 100 moves
  // the view to left 79, where column 100 is visible.
  const int step = std::max(1, ScreenX - 1);
  int newLeft = LeftColValue;
  // Step as a repeated follow would, but at once and always forward.
  while (col <= newLeft && newLeft > 0) newLeft = std::max(0, newLeft - step);
  while (col > newLeft + ScreenX && newLeft < MaxLeftCol()) newLeft = std::min(MaxLeftCol(), newLeft + step);
  // This is the caret's buffer line, computed as in CaretRect.
  const int64_t line = int64_t{ModelRef->Count()} + ModelRef->CaretRow() - ModelRef->Rows() - 1;
  // Only a line strictly inside the view keeps the top line; otherwise the top moves to the caret
  // line, clamped by ScrollView.
  if (line > TopLineValue && line < int64_t{TopLineValue} + ScreenY)
    ScrollView(newLeft, TopLineValue);
  else
    ScrollView(newLeft, static_cast<int32_t>(std::clamp<int64_t>(line, 0, INT32_MAX)));
}

// ---------------------------------------------------------------- model events

void TBrowse::LineAppended(int32_t line, bool paint) {
  // Without painting, only a pending scroll is queued, possibly with zero deltas. When it runs,
  // ScrollView marks the bars dirty and the flush syncs them to the new count.
  if (!paint) {
    // Scroll bars follow when the queue is idle.
    if (!ScrollPending) {
      ScrollPending = true;
      QTimer::singleShot(0, this, &TBrowse::DoPendingScroll);
    }
    return;
  }
  // In lazy mode the one-line scroll may be deferred; otherwise the view jumps to the end at once.
  if (ModelRef->Options & bo::LazyWrite) {
    ScrollBy(0, 1);
  } else {
    ScrollView(0, MaxTopLine());
  }
  InvalidateLines(line, line);
  if (ModelRef->Options & bo::AutoTracking) FollowCursor();
}

void TBrowse::LinesChanged(int32_t first, int32_t last) {
  if (Painting) return;
  InvalidateLines(first, last);
  if (ModelRef->Options & bo::AutoTracking) FollowCursor();
}

// The arguments are terminal screen cells (1-based rows within the last Rows lines and 1-based
// columns), so the view is first forced to the end.
void TBrowse::InvalidateArea(int left, int top, int right, int bottom) {
  ScrollToEnd(true);
  // base maps a terminal row to a view row. For example, Count 100, Rows 24 and TopLineValue 76
  // give base 0.
  const int64_t base = int64_t{ModelRef->Count()} - TopLineValue - ModelRef->Rows();
  int64_t upper = top + base, lower = bottom + base;
  if (lower < 1 || upper > ScreenY) return;
  upper = std::max<int64_t>(upper, 1);
  lower = std::min<int64_t>(lower, ScreenY);
  int l = left - LeftColValue, r = right - LeftColValue;
  if (l > ScreenX || r < 1) return;
  l = std::max(l, 1);
  r = std::min(r, ScreenX);
  const int lsb = ModelRef->LeftStatusBarSize;
  // For example, left 3, right 5, LeftColValue 0, XChar 8 and lsb 0 give x 16 to 40.
  Dirty(QRect(QPoint((l - 1) * XChar + lsb, static_cast<int>(upper - 1) * YChar),
              QPoint(r * XChar + lsb, static_cast<int>(lower) * YChar - 1)));
}

void TBrowse::InvalidateLines(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  const int64_t first = int64_t{a} - TopLineValue, last = int64_t{b} - TopLineValue;
  if (last < 0 || first > ScreenY) return;
  const int top = static_cast<int>(std::max<int64_t>(0, first)) * YChar;
  const int bottom = static_cast<int>(std::min<int64_t>(ScreenY, last) + 1) * YChar;
  const int lsb = ModelRef->LeftStatusBarSize;
  Dirty(QRect(lsb, top, viewport()->width() - lsb, bottom - top));
}

bool TBrowse::IsLineVisible(int32_t line) const {
  // Only the ScreenY whole rows count as visible.
  return line >= TopLineValue && int64_t{line} < int64_t{TopLineValue} + ScreenY;
}

void TBrowse::BufferReset() {
  // The view returns to the first column and line, and any deferred scroll is dropped.
  RecalcAllSizes();
  LeftColValue = 0;
  TopLineValue = 0;
  ScrollPending = false;
  PendingDX = PendingDY = 0;
  UpdateScrollBars(false);
  viewport()->update();
}

void TBrowse::MarksChanged() {
  viewport()->update();
  // The bookmark window's first row follows the selection.
  if (BookmarkWin && BookmarkWin->isVisible()) BookmarkWin->Refresh();
}

void TBrowse::SetFollowsEnd(bool follows) {
  FollowEnd = follows;
  if (follows) return;
  // Turning following off also drops a queued scroll to the end.
  ScrollPending = false;
  PendingDX = PendingDY = 0;
}

void TBrowse::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The cell counts come first, then the bars, which may take room from the view, and then the
  // position.
  RecalcAllSizes();
  UpdateScrollBars(false);
  if (!FollowEnd) {
    // The same top line, as far as the new size allows.
    ScrollTo(LeftColValue, TopLineValue, false);
    return;
  }
  if (!ModelRef->TerminalMode()) {
    // Any pending scroll is applied now instead of at idle.
    ScrollBy(0, 0);
    DoPendingScroll();
  } else {
    PendingDX += -kMaxCols;
    PendingDY += ModelRef->Count();
    if (!ScrollPending) {
      ScrollPending = true;
      QTimer::singleShot(0, this, &TBrowse::DoPendingScroll);
    }
  }
}

// ---------------------------------------------------------------- properties

void TBrowse::SetOptions(TBrowserOptions options) {
  const TBrowserOptions old = ModelRef->Options;
  if (old == options) return;
  // Turning MarkCursorLine off removes the cursor-line mark it painted.
  if ((old & bo::MarkCursorLine) && !(options & bo::MarkCursorLine)) ModelRef->ClearMark(mark::CursorLine);
  ModelRef->Options = options;
  // The blink timer follows SuppressCursor, and it restarts only while the widget has focus.
  if ((options & bo::SuppressCursor) && !(old & bo::SuppressCursor)) BlinkTimer.stop();
  if (!(options & bo::SuppressCursor) && (old & bo::SuppressCursor) && hasFocus()) BlinkTimer.start();
  // Setting both cursor positions again re-applies the cursor-line mark and the caret under the
  // new options.
  SetCursorXPosition(CursorX);
  SetCursorYPosition(CursorY);
  viewport()->update();
}

void TBrowse::SetLeftStatusBarSize(int size) {
  // Negative sizes become 0, and a size of 1 becomes 2, so the two edge lines of the status column
  // both fit.
  ModelRef->LeftStatusBarSize = size == 1 ? 2 : std::max(0, size);
  RecalcAllSizes();
  UpdateScrollBars(false);
  viewport()->update();
}

void TBrowse::SetHiddenLineOverride(bool value) {
  ModelRef->HiddenLineOverride = value;
  viewport()->update();
}

void TBrowse::SetCursorYPosition(int32_t value) {
  const int32_t count = ModelRef->Count();
  // Values are clamped to 1 to Count, or to 1 when the buffer is empty.
  value = std::clamp(value, 1, std::max(1, count));
  if (ModelRef->Options & bo::MarkCursorLine) {
    // The old cursor-line mark is repainted before it is cleared, so its colours disappear.
    if (const TMarkAttributes* m = ModelRef->GetMark(mark::CursorLine); m && m->LinesSet())
      InvalidateLines(m->FirstLine, m->LastLine);
    ModelRef->ClearMark(mark::CursorLine);
  }
  CursorY = value;
  const int32_t line = value - 1;
  if (!IsLineVisible(line)) {
    if (line >= TopLineValue + ScreenY)
      ScrollTo(LeftColValue, value - ScreenY, false);
    else
      ScrollTo(LeftColValue, line, false);
  } else {
    SyncScrollBars();
  }
  if ((ModelRef->Options & bo::MarkCursorLine) && count > 0) {
    // The mark spans the whole line, columns 1 to kMaxCols.
    ModelRef->SetMarkStart(1, line, mark::CursorLine);
    ModelRef->SetMarkEnd(kMaxCols, line, mark::CursorLine);
    InvalidateLines(line, line);
  }
  SearchLine = line;
  // The caret row is 1-based within the view.
  ModelRef->SetCaret(ModelRef->CaretCol(), value - TopLineValue);
}

void TBrowse::SetCursorXPosition(int value) {
  value = std::clamp(value, 1, kMaxCols);
  // The view moves left or right by ScreenX - 1 columns. For example, left 0, ScreenX 80 and value
  // 81 give left 79.
  if (value <= LeftColValue)
    ScrollTo(std::max(0, LeftColValue - ScreenX + 1), TopLineValue, false);
  else if (value > LeftColValue + ScreenX)
    ScrollTo(std::min(kMaxCols, LeftColValue + ScreenX - 1), TopLineValue, false);
  CursorX = value;
  SearchCol = value;
  ModelRef->SetCaret(value, ModelRef->CaretRow());
}

void TBrowse::MoveCursorLines(int64_t delta) {
  const int32_t last = ModelRef->Count() - 1;
  int32_t line = std::clamp(CursorY - 1, 0, std::max(0, last));
  const int step = delta < 0 ? -1 : 1;
  for (int64_t left = delta < 0 ? -delta : delta; left > 0; --left) {
    int32_t next = line + step;
    while (next >= 0 && next <= last && !ModelRef->IsLineShown(next)) next += step;
    if (next < 0 || next > last) break;
    line = next;
  }
  SetCursorYPosition(line + 1);
}

// ---------------------------------------------------------------- scroll-back mode

void TBrowse::EnterScrollBack() {
  // The caret is saved only on the first entry, so a repeated entry does not overwrite the
  // position that LeaveScrollBack restores.
  if (!ScrollBackActive) {
    SavedCaretCol = ModelRef->CaretCol();
    SavedCaretRow = ModelRef->CaretRow();
    ScrollBackActive = true;
  }
  // A deferred scroll or follow of terminal output would take the view away
  // from the browse cursor.
  ScrollPending = false;
  PendingDX = PendingDY = 0;
  FollowPending = false;
  // The options re-apply the browse cursor: let them put it on column 1 of
  // the last line straight away.
  CursorX = 1;
  CursorY = std::max(1, ModelRef->Count());
  SetOptions(ModelRef->Options | bo::MarkCursorLine | bo::ListBox);
  // The bars take room from the view: place the cursor again in the view of
  // the final size.
  SetScrollBars(TScrollStyle::ssBoth);
  SetCursorXPosition(1);
  SetCursorYPosition(ModelRef->Count());
}

void TBrowse::LeaveScrollBack(TScrollStyle configured) {
  if (!ScrollBackActive) return;
  ScrollBackActive = false;
  // The options go first, then the bars, then the saved caret. The final scrolls drop any pending
  // scroll and return to column 1 of the end.
  SetOptions(ModelRef->Options & ~(bo::MarkCursorLine | bo::ListBox));
  ModelRef->ClearMark(mark::CursorLine);  // also when the options had it before
  SetScrollBars(configured);
  ModelRef->SetCaret(SavedCaretCol, SavedCaretRow);
  ScrollToEnd(true);
  ScrollTo(0, MaxTopLine(), false);  // column 1 also when only the column was off
  viewport()->update();
}

// ---------------------------------------------------------------- keys

bool TBrowse::BrowseKey(int qtKey, Qt::KeyboardModifiers mods) {
  // Returns true only for a movement key handled in the ListBox or Editor mode; any other key is
  // left to the caller.
  if (!(ModelRef->Options & (bo::ListBox | bo::Editor))) return false;
  // Shift (keyboard marking) and Ctrl leave the movement as it is.
  if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier)) return false;
  const bool listMarking = (ModelRef->Options & bo::ListBox) != 0;
  if (qtKey == Qt::Key_Shift) {
    // List mode: Shift starts a selection at the browse cursor; it moves
    // nothing, so it does not count as a key of the list modes (false).
    if (!listMarking || ModelRef->Count() == 0) return false;
    // Shift again with the selection's moving end on the cursor: the
    // selection goes on from there.
    if (HasSelection(*ModelRef) && LastMouseLine == CursorY - 1 && LastMouseCol == CursorX - 1 &&
        ModelRef->GetMark(mark::Selection)->LastLine == LastMouseLine)
      return false;
    // The old selection is repainted before a new one starts at the browse cursor.
    if (const TMarkAttributes* m = ModelRef->GetMark(mark::Selection); m && m->Active())
      InvalidateLines(m->FirstLine, m->LastLine);
    StartSelection(*ModelRef, CursorY - 1, CursorX);
    // LastMouseCol and LastMouseLine hold the zero-based cell of the selection's moving end, which
    // the test above uses to continue a selection.
    LastMouseCol = CursorX - 1;
    LastMouseLine = CursorY - 1;
    SelectionMade();
    return false;
  }
  const int repeat = 1;  // Qt delivers auto-repeat as separate events
  switch (qtKey) {
    case Qt::Key_PageUp:
      // Page keys move by ScreenY shown lines.
      MoveCursorLines(-int64_t{repeat} * ScreenY);
      break;
    case Qt::Key_PageDown:
      MoveCursorLines(int64_t{repeat} * ScreenY);
      break;
    case Qt::Key_End:
      SetCursorYPosition(ModelRef->Count());
      break;
    case Qt::Key_Home:
      SetCursorYPosition(1);
      break;
    case Qt::Key_Left:
      SetCursorXPosition(CursorX - repeat);
      break;
    case Qt::Key_Right:
      SetCursorXPosition(CursorX + repeat);
      break;
    case Qt::Key_Up:
      MoveCursorLines(-repeat);
      break;
    case Qt::Key_Down:
      MoveCursorLines(repeat);
      break;
    default:
      return false;
  }
  // With Shift held the cursor cell is the selection's moving end.
  if (listMarking && (mods & Qt::ShiftModifier) && HasSelection(*ModelRef)) {
    ExtendSelection(*ModelRef, CursorY - 1, CursorX);
    // The repaint covers everything from the previous moving end to the new cursor line.
    InvalidateLines(LastMouseLine, CursorY - 1);
    LastMouseCol = CursorX - 1;
    LastMouseLine = CursorY - 1;
    SelectionMade();
  }
  return true;
}

bool TBrowse::TerminalViewKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_PageUp:
      // Page keys move the view by ScreenY lines; ScrollTo clamps negative tops.
      ScrollTo(LeftColValue, TopLineValue - ScreenY, true);
      return true;
    case Qt::Key_PageDown:
      ScrollTo(LeftColValue, static_cast<int32_t>(std::min<int64_t>(int64_t{TopLineValue} + ScreenY, INT32_MAX)), true);
      return true;
    case Qt::Key_End:
      ScrollToEnd(true);
      return true;
    case Qt::Key_Home:
      ScrollTo(LeftColValue, 0, false);
      return true;
    default:
      return false;
  }
}

bool TBrowse::ViewScrollKey(int qtKey, Qt::KeyboardModifiers mods) {
  if (!ModelRef->TerminalMode()) return false;
  // Only Shift alone (the keypad flag is allowed) scrolls the terminal view.
  if ((mods & ~Qt::KeypadModifier) != Qt::ShiftModifier) return false;
  return TerminalViewKey(qtKey);
}

void TBrowse::keyPressEvent(QKeyEvent* event) {
  // In the list and editor modes keys move the browse cursor; otherwise the navigation keys scroll
  // the terminal view whatever the modifiers. Every key also reaches OnKeyDown and is accepted, so
  // it does not propagate to the parent.
  if (ModelRef->Options & (bo::ListBox | bo::Editor))
    BrowseKey(event->key(), event->modifiers());
  else
    TerminalViewKey(event->key());
  if (OnKeyDown) OnKeyDown(event);
  event->accept();
}

void TBrowse::keyReleaseEvent(QKeyEvent* event) {
  if (OnKeyUp) OnKeyUp(event);
  event->accept();
}

}  // namespace quv
