// TBrowse: the screen buffer's widget. It paints a TBrowseModel (text runs in
// their attributes and mark colours, double-width lines, the left status
// column), keeps the view position and scroll bars, the terminal caret and
// the browse cursor of the list modes. It only reads the model while
// painting; everything that changes lines goes through the model.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "screen/BrowseModel.h"
#include "screen/ui/QtFontMetrics.h"

namespace quv {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TBrowse : public QAbstractScrollArea, public IBrowseObserver {
  Q_OBJECT
 public:
  // Without a model the widget makes its own.
  explicit TBrowse(QWidget* parent = nullptr, TBrowseModel* model = nullptr);
  ~TBrowse() override;

  TBrowseModel& Model() { return *ModelRef; }
  const TBrowseModel& Model() const { return *ModelRef; }

  // --- cell metrics and view ---
  void SetBrowseFont(const QFont& font);
  const QFont& BrowseFont() const { return Font; }
  void FontChanged();
  void RecalcAllSizes();
  int XCharSize() const { return XChar; }
  int YCharSize() const { return YChar; }
  int ScreenXSize() const { return ScreenX; }
  int ScreenYSize() const { return ScreenY; }
  int LeftCol() const { return LeftColValue; }
  int32_t TopLine() const { return TopLineValue; }
  int MaxLeftCol() const { return std::max(0, kMaxCols - ScreenX); }
  int32_t MaxTopLine() const { return std::max(0, ModelRef->Count() - ScreenY); }

  void ScrollTo(int newLeft, int32_t newTop, bool skipHidden);
  void ScrollBy(int dx, int dy);
  void ScrollToEnd(bool force) override;
  void FollowCursor();
  // Brings a buffer line to the middle of the view.
  void CentreLine(int colOffset, int32_t line);
  void UpdateScrollBars(bool noAuto);
  // The terminal's view goes to the end of its buffer when its size or font
  // changes (the newest lines stay in view). A viewer of a file keeps its
  // top line instead; turning this off also drops a move to the end that is
  // still queued.
  void SetFollowsEnd(bool follows);
  bool FollowsEnd() const { return FollowEnd; }
  // Repaint the view rows of buffer lines a..b (either order).
  void InvalidateLines(int32_t a, int32_t b);
  bool IsLineVisible(int32_t line) const;
  // Screen point below the caret line (for a pop-up menu).
  QPoint CaretToScreen() const;
  // The caret's rectangle in the viewport; empty when it is not shown.
  QRect CaretRect() const;

  // --- properties ---
  void SetOptions(TBrowserOptions options);
  TBrowserOptions Options() const { return ModelRef->Options; }
  void SetCols(int cols) { ModelRef->SetCols(cols); }
  void SetRows(int rows) { ModelRef->SetRows(rows); }
  void SetScrollBars(TScrollStyle style);
  TScrollStyle ScrollBars() const { return ScrollStyle; }
  bool AutoScrollBars = false;
  void SetLeftStatusBarSize(int size);
  void SetHiddenLineOverride(bool value);
  bool FillBack = false;
  // The control's own background (cells of control characters show it).
  QColor Color = Qt::white;
  void SetCursorYPosition(int32_t value);
  void SetCursorXPosition(int value);
  int32_t CursorYPosition() const { return CursorY; }
  int CursorXPosition() const { return CursorX; }
  // Where searching starts (the browse cursor's last cell).
  int32_t SearchStartLine() const { return SearchLine; }
  int SearchStartCol() const { return SearchCol; }

  // --- scroll-back mode of the terminal screen ---
  // Both scroll bars, the list-mode options (boMarkCursorLine + boListBox)
  // and the browse cursor on column 1 of the last line, in view. The
  // terminal caret is kept aside until LeaveScrollBack.
  void EnterScrollBack();
  // Back to terminal mode: the configured scroll bars, the two options and
  // the cursor-line mark removed, the terminal caret where it was, the view
  // at column 1 of the end.
  void LeaveScrollBack(TScrollStyle configured);
  bool InScrollBack() const { return ScrollBackActive; }

  // --- keys ---
  // The list and editor modes' own keys: Up/Down a line, Page Up/Down a
  // page, Home/End (with or without Ctrl) the first/last line, Left/Right a
  // column; the view follows the browse cursor. True when the key was one
  // of them; terminal mode handles none.
  bool BrowseKey(int qtKey, Qt::KeyboardModifiers mods);
  // Terminal mode: Shift+Page Up/Down scroll the view a page, Shift+Home
  // shows the top of the buffer, Shift+End the end. Neither the terminal
  // caret nor the buffer changes. True when the key was one of them.
  bool ViewScrollKey(int qtKey, Qt::KeyboardModifiers mods);

  // Byte to character of the screen font (Latin-1 unless changed). Control
  // bytes whose entry is below 32 are not drawn; the terminal gives the
  // line-drawing codes real glyphs (emulation/TerminalGlyphs.h).
  std::array<char16_t, 256> GlyphMap{};

  // --- marking with the mouse and, in list mode, Shift and the cursor keys ---
  // The buffer cell under a viewport point: the 0-based line (limited to the
  // last view row and the buffer; hidden lines are skipped) and the 0-based
  // column (at most 132, negative on the left status bar). False when the
  // buffer is empty.
  bool CellAt(const QPoint& point, int32_t& line, int& col) const;
  // The last cell the mouse marked: 0-based column and line.
  int MouseXPosition() const { return LastMouseCol; }
  int32_t MouseYPosition() const { return LastMouseLine; }
  // Raised after the control's own handling.
  std::function<void(int col, int32_t line)> OnStatusBarClk, OnStatusBarDblClk;
  std::function<void(QMouseEvent*)> OnMouseLButtonDown, OnMouseLButtonUp, OnMouseMove;
  std::function<void(QMouseEvent*)> OnMouseMButtonDown, OnMouseRButtonDown, OnMouseRDblClk;
  // A double click on a cell: 0-based column and line.
  std::function<void(int col, int32_t line)> OnMouseLDblClk;
  // A drag, click, double click or the keyboard changed the selection.
  std::function<void()> OnSelectionMade;
  // A find hit on line: its row is repainted when it lies inside the view,
  // else the view brings it to the middle.
  void ShowHit(int32_t line);
  bool AutoScrolling() const { return AutoScrollTimer.isActive(); }
  int AutoScrollLines() const { return AutoScrollStep; }

  // --- bookmarks (BrowseBookmarks.cpp) ---
  // The bookmark window of this control, made when first needed.
  class TBookMarkForm* BookmarkWindow();
  void SetBookMarkVisible(bool visible);
  bool BookMarkVisible() const;
  // A grid row (1 the selection, 2 and up the bookmarks): its first line to
  // the middle of the view. False when the row holds no line.
  bool GotoBookmarkRow(int row);
  // Removes the bookmark of a row (2 and up); false when it holds none.
  bool DeleteBookmarkRow(int row);

  // Raised after the control's own key handling.
  std::function<void(QKeyEvent*)> OnKeyDown;
  std::function<void(QKeyEvent*)> OnKeyUp;

  // Time of the last full paint, for the benchmark.
  double LastPaintMilliseconds() const { return LastPaintMs; }

  // --- IBrowseObserver ---
  void LineAppended(int32_t line, bool paint) override;
  void LinesChanged(int32_t first, int32_t last) override;
  void InvalidateArea(int left, int top, int right, int bottom) override;
  void CaretChanged() override;
  void BufferReset() override;
  void MarksChanged() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the terminal
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct TDrawFont {
    QFont Font;
    int Ascent = 0;
  };
  const TDrawFont& DrawFont(AttrIndex index, bool doubleWidth);
  void PaintLine(QPainter& p, int32_t line, int row, const QRect& clip);
  void PaintStatusColumn(QPainter& p, int32_t line, int row);
  void DoFollowCursor();
  void DoPendingScroll();
  void CaretBlink();
  void SyncScrollBars();
  // Terminal output moves the caret, appends lines and scrolls thousands of
  // times between two paints. Those changes are gathered here and handed to
  // Qt once, when the event loop runs: a QWidget::update or a scroll bar
  // range costs more than the change itself. Paints use the bounding
  // rectangle of what changed, as Qt's own gathering would give them.
  void Dirty(const QRect& area);
  void PostFlush();
  void FlushChanges();
  // ScrollTo with the scroll bars following at the flush.
  void ScrollView(int newLeft, int32_t newTop);
  // Browse cursor up (negative) or down by shown lines, stopping at the ends.
  void MoveCursorLines(int64_t delta);
  // Terminal mode's Page Up/Down, Home and End: they move only the view.
  bool TerminalViewKey(int qtKey);
  QColor ColorOf(uint32_t bgr) const;
  // The buffer line shown on a view row (hidden lines skipped), limited to
  // the last view row and the last line.
  int32_t LineOfRow(int row) const;
  // A move of the pressed mouse (also replayed by the auto-scroll timer).
  void DragTo(const QPoint& point);
  void AutoScrollTick();
  void StopAutoScroll();
  // The selection is the one the mouse or the keys made: rows repainted,
  // OnSelectionMade raised.
  void SelectionMade();

  std::unique_ptr<TBrowseModel> OwnModel;
  TBrowseModel* ModelRef;
  TQtFontMetrics Metrics;
  QFont Font;
  int XChar = 8, YChar = 16, NormalWidth = 8;
  int ScreenX = 0, ScreenY = 0;
  int LeftColValue = 0;
  int32_t TopLineValue = 0;
  TScrollStyle ScrollStyle = TScrollStyle::ssBoth;
  int32_t CursorY = 1;
  int CursorX = 1;
  int32_t SearchLine = 0;
  int SearchCol = 1;
  bool Painting = false;
  bool SyncingBars = false;
  bool CaretOn = true;
  QRect LastCaret;
  QRect DirtyArea;           // viewport pixels to repaint at the flush
  bool CaretDirty = false;   // the caret's old and new places too
  bool BarsDirty = false;    // the scroll bars follow at the flush
  bool FlushPosted = false;
  QTimer BlinkTimer;
  bool FollowPending = false;
  bool ScrollBackActive = false;
  int SavedCaretCol = 1, SavedCaretRow = 1;  // the terminal caret during scroll-back
  bool ScrollPending = false;
  bool FollowEnd = true;
  int PendingDX = 0, PendingDY = 0;
  QHash<uint32_t, TDrawFont> Fonts;  // by attribute index and double width
  double LastPaintMs = 0;
  // Mouse marking.
  bool ButtonDown = false;
  bool MovedSincePress = false;
  int LastMouseCol = -1;
  int32_t LastMouseLine = -1;
  QPoint LastMousePoint;
  QTimer AutoScrollTimer;
  class TBookMarkForm* BookmarkWin = nullptr;
  int AutoScrollStep = 1, AutoScrollTicks = 1;
};

}  // namespace quv
