/*
 * Drives a shown TBrowse widget and checks its viewport, grabbed as an image, pixel by pixel.
 * Tests cover attribute runs, marks, double-width rows, the left status column, scrolling and
 * caret placement, plus a progress form during load and save. BrowseWidget is an 80 x 10 screen
 * over 40 lines. TallBrowse mimics a terminal window of 300 lines and 80 x 24 with lazy write and
 * auto tracking. TallBrowse tests scroll-back mode, where BrowseKey moves a marked cursor line,
 * and terminal mode, where ViewScrollKey scrolls with Shift keys only. Settle lets queued scrolls
 * and repaints run before each check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "screen/ui/Browse.h"
#include "screen/ui/ProgressForm.h"
#include "support/TempDir.h"

using namespace quv;

namespace {

TTextAttributeRec Attr(uint32_t fore, uint32_t back, uint8_t size = 8) {
  TTextAttributeRec r;
  r.ForeColor = fore;
  r.BackColor = back;
  r.Size = size;
  return r;
}

// Colours as 0x00BBGGRR.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kYellow = 0x00FFFF, kBlue = 0xFF0000, kRed = 0x0000FF;

// Swaps the byte order of a 0x00BBGGRR colour, so kBlue 0xFF0000 becomes qRgb(0, 0, 255).
QRgb Rgb(uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Several rounds run events posted while earlier ones were handled, such as deferred scrolls and
// the repaints they cause.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class BrowseWidget : public ::testing::Test {
 protected:
  // The view is sized for about 60 columns and 12 rows plus margin, so with 40 lines it opens
  // scrolled to the end.
  void SetUp() override {
    W.SetCols(80);
    W.SetRows(10);
    M().Options = bo::FixedPitchOnly;
    Normal = M().AddAttribute(Attr(kBlack, kWhite));
    for (int i = 0; i < 40; ++i) M().AddLine("line " + std::to_string(i), Normal, false);
    W.resize(W.XCharSize() * 60 + 40, W.YCharSize() * 12 + 40);
    W.show();
    Settle();
  }
  TBrowseModel& M() { return W.Model(); }
  // Colour in the middle of a cell (column 1..132, row of the view 0..).
  QRgb CellPixel(const QImage& img, int col, int viewRow, int cellWidth = 0) {
    // A cellWidth of 0 means the widget's normal cell width. x is offset by the status column
    // width, since text starts right of it.
    const int cw = cellWidth ? cellWidth : W.XCharSize();
    return img.pixel((col - 1) * cw + cw / 2 + M().LeftStatusBarSize, viewRow * W.YCharSize() + W.YCharSize() / 2);
  }
  // Screen rows count from the end of the buffer and view rows from TopLine, so their difference
  // gives the row in the image.
  int ViewRowOfScreenRow(int row) { return M().ScreenLine(row) - W.TopLine(); }

  TBrowse W;
  AttrIndex Normal = 0;
};

}  // namespace

TEST_F(BrowseWidget, PaintsAttributeRunsAndMarks) {
  const AttrIndex yellow = M().AddAttribute(Attr(kRed, kYellow));
  const AttrIndex blue = M().AddAttribute(Attr(kWhite, kBlue));
  // Cells 1..4 are yellow, 5..8 blue and 9..16 hold red M's on yellow; the pixel checks below read
  // these cells.
  M().WriteText("    ", 1, 1, yellow, true);
  M().WriteText("    ", 5, 1, blue, true);
  M().WriteText("MMMMMMMM", 9, 1, yellow, true);
  M().WriteText(std::string("\x01", 1), 20, 1, blue, true);  // control character: not drawn
  Settle();
  ASSERT_EQ(W.TopLine(), M().Count() - W.ScreenYSize());  // the view shows the end
  const QImage img = W.viewport()->grab().toImage();
  const int row = ViewRowOfScreenRow(1);
  EXPECT_EQ(CellPixel(img, 2, row), Rgb(kYellow));
  EXPECT_EQ(CellPixel(img, 6, row), Rgb(kBlue));
  EXPECT_EQ(CellPixel(img, 20, row), Rgb(kWhite));  // the control's own background
  EXPECT_EQ(CellPixel(img, 30, row), Rgb(kWhite));
  // Text cells carry the foreground colour somewhere.
  int redPixels = 0;
  // The scan covers cells 9..16. Red above 200 with green below 100 picks out the red glyph
  // pixels, since the yellow background has full green.
  for (int x = 8 * W.XCharSize(); x < 16 * W.XCharSize(); ++x)
    for (int y = row * W.YCharSize(); y < (row + 1) * W.YCharSize(); ++y)
      redPixels += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 100;
  EXPECT_GT(redPixels, 20);

  // A selection over cells 2..3 of the row shows the mark colours.
  const int32_t line = M().ScreenLine(1);
  // The selection covers cells 2..3 of the row: cell 2 takes the mark background and cell 4,
  // outside it, keeps yellow.
  M().SetMarkStart(2, line, mark::Selection);
  M().SetMarkEnd(3, line, mark::Selection);
  M().SetMarkForegroundColor(kWhite);
  M().SetMarkBackgroundColor(kRed);
  Settle();
  const QImage marked = W.viewport()->grab().toImage();
  EXPECT_EQ(CellPixel(marked, 2, row), Rgb(kRed));
  EXPECT_EQ(CellPixel(marked, 4, row), Rgb(kYellow));
}

TEST_F(BrowseWidget, DoubleWidthRow) {
  // A 16-point attribute is wider than a normal cell, which the assert confirms before the layout
  // checks rely on it.
  const AttrIndex wide = M().AddAttribute(Attr(kWhite, kBlue, 16));
  const AttrIndex yellow = M().AddAttribute(Attr(kBlack, kYellow));
  ASSERT_GT(M().GetAttribute(wide).Width, W.XCharSize());
  M().WriteLine("", 2, yellow, false);
  M().WriteText("AB", 1, 2, wide, false);  // columns 1..2 set the line to double width
  M().WriteLine("", 3, yellow, false);
  M().WriteText("  ", 1, 3, Normal, false);  // a normal line for comparison
  // The writes were made with paint off, so the whole screen is invalidated to draw them.
  M().InvalidateArea(1, 1, 132, 10);
  Settle();
  const QImage img = W.viewport()->grab().toImage();
  const int x = W.XCharSize();
  const int wideRow = ViewRowOfScreenRow(2), normalRow = ViewRowOfScreenRow(3);
  // Samples one pixel below the top of a view row. On the normal row, 3.5 cells falls in column 4,
  // yellow, and 1.5 cells in column 2, the Normal white.
  auto at = [&](int px, int viewRow) { return img.pixel(px, viewRow * W.YCharSize() + 1); };
  // Column 2 covers 2x..4x on the wide row; column 3 starts at 4x.
  EXPECT_EQ(at(3 * x + x / 2, wideRow), Rgb(kBlue));
  EXPECT_EQ(at(4 * x + x / 2, wideRow), Rgb(kYellow));
  EXPECT_EQ(at(3 * x + x / 2, normalRow), Rgb(kYellow));
  EXPECT_EQ(at(x + x / 2, normalRow), Rgb(kWhite));
  // Half as many columns fit: column 20 of the wide line is at 38x..40x.
  ASSERT_GE(W.ScreenXSize(), 40);
  // The sample at 39 cells falls in column 20 of the wide line, blank and so yellow; the assert
  // keeps that point inside the view.
  EXPECT_EQ(at(39 * x, wideRow), Rgb(kYellow));
}

TEST_F(BrowseWidget, LazyScrollFollowsTheEnd) {
  // With LazyWrite a painted append queues its scroll to the end instead of doing it at once.
  M().Options |= bo::LazyWrite;
  const int32_t top = W.TopLine();
  for (int i = 0; i < 3; ++i) M().AddLine("more", Normal, true);
  EXPECT_EQ(W.TopLine(), top);  // deferred while the queue is busy
  Settle();
  EXPECT_EQ(W.TopLine(), M().Count() - W.ScreenYSize());
  // Many lines at once scroll in steps without waiting.
  for (int i = 0; i < 50; ++i) M().AddLine("burst", Normal, true);
  // A burst of 50 appends moves the view before any events run.
  EXPECT_GT(W.TopLine(), top + 3);
  Settle();
  EXPECT_EQ(W.TopLine(), W.MaxTopLine());
  // The scroll bar's value and maximum follow TopLine and MaxTopLine.
  EXPECT_EQ(W.verticalScrollBar()->value(), W.TopLine());
  EXPECT_EQ(W.verticalScrollBar()->maximum(), W.MaxTopLine());
}

TEST_F(BrowseWidget, ScrollKeysAndTheParkedCaret) {
  W.setFocus();
  Settle();
  // With the view at the end, caret column 3 sits two cells from the left.
  M().SetCaret(3, 10);
  QRect atEnd = W.CaretRect();
  ASSERT_FALSE(atEnd.isEmpty());
  EXPECT_EQ(atEnd.left(), 2 * W.XCharSize());
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(&W, &home);
  EXPECT_EQ(W.TopLine(), 0);
  // Scrolled back, the caret waits in the bottom-right corner.
  const QRect parked = W.CaretRect();
  EXPECT_EQ(parked.left(), (W.ScreenXSize() - 1) * W.XCharSize());
  QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  for (int i = 0; i < 10; ++i) QApplication::sendEvent(&W, &pageDown);
  EXPECT_EQ(W.TopLine(), W.MaxTopLine());  // stops at the end
  // Back at the end, the caret returns to exactly its old rectangle.
  EXPECT_EQ(W.CaretRect(), atEnd);
  QApplication::sendEvent(&W, &home);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(&W, &end);
  EXPECT_EQ(W.TopLine(), W.MaxTopLine());
  // A line brought to the middle of the view.
  W.CentreLine(0, 20);
  EXPECT_EQ(W.TopLine(), 20 - static_cast<int>(std::nearbyint(W.ScreenYSize() / 2.0)));
  // Terminal output brings a scrolled-back view to the end.
  QApplication::sendEvent(&W, &home);
  M().WriteText("x", 1, 1, Normal, true);
  // This is checked before Settle, so the painted write itself brings the view to the end.
  EXPECT_EQ(W.TopLine(), W.MaxTopLine());
}

TEST_F(BrowseWidget, FollowCursorInATinyViewStops) {
  M().Options |= bo::AutoTracking;
  M().SetCols(132);
  // Widths of 1 pixel, just over one cell and three cells, each plus the vertical bar's width.
  for (const int width : {1, W.XCharSize() + 2, 3 * W.XCharSize()}) {
    W.resize(width + W.verticalScrollBar()->sizeHint().width() + 4, 3 * W.YCharSize() + 30);
    Settle();
    M().SetCaret(132, 10);
    M().WriteText("x", 132, 10, Normal, true);
    Settle();
    QApplication::processEvents();
    // The 1-pixel view may have no columns at all, and then nothing is checked. Otherwise, with
    // AutoTracking, the view moves so column 132 lies in LeftCol + 1 .. LeftCol + ScreenXSize.
    if (W.ScreenXSize() > 0) {
      EXPECT_GT(132, W.LeftCol()) << width;
      EXPECT_LE(132, W.LeftCol() + W.ScreenXSize()) << width;  // caret column visible
    }
    // Moving the caret back to column 1 returns LeftCol to 0.
    M().SetCaret(1, 10);
    M().WriteText("y", 1, 10, Normal, true);
    Settle();
    if (W.ScreenXSize() > 0) {
      EXPECT_EQ(W.LeftCol(), 0) << width;
    }
  }
}

TEST_F(BrowseWidget, LeftStatusColumnAndIndicators) {
  W.SetLeftStatusBarSize(30);
  M().StoreLine("flagged", -1, Normal, 0xC0);
  M().InvalidateArea(1, 1, 132, 10);
  Settle();
  const QImage img = W.viewport()->grab().toImage();
  // Across the 30-pixel column the expected colours are light grey at x 1, white at x 28 and dark
  // grey at x 29.
  EXPECT_EQ(img.pixel(1, 1), qRgb(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(img.pixel(28, 1), qRgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(img.pixel(29, 1), qRgb(0x80, 0x80, 0x80));
  // The stored line is the last one, and this gives its row in the view.
  const int row = M().Count() - 1 - W.TopLine();
  const int centre = (W.YCharSize() + 1) / 2 + row * W.YCharSize() - 1;
  EXPECT_EQ(img.pixel(7, centre), qRgb(0xFF, 0, 0));  // red circle: bits 7 and 6
  // Text starts right of the column.
  EXPECT_EQ(W.ScreenXSize(), (W.viewport()->width() - 30) / W.XCharSize());
}

TEST(ProgressForm, LoadShowsProgressAndCancels) {
  quvtest::TempDir dir;
  std::string content;
  // 60000 CRLF-ended lines make a file large enough for several progress updates.
  for (int i = 0; i < 60000; ++i) content += "progress line " + std::to_string(i) + "\r\n";
  quvtest::WriteWholeFile(dir.file("p.sbf"), content);
  TBrowseModel m;
  m.FileName = dir.file("p.sbf");
  ASSERT_EQ(m.OpenFile(), 0);
  TProgressForm form;
  // After the load the bar's maximum and value both equal the file size, and the form is hidden
  // again.
  m.Load(&form);
  EXPECT_EQ(m.Count(), 60000);
  EXPECT_EQ(form.windowTitle(), "LOADING");
  EXPECT_EQ(form.BarMaximum(), static_cast<int>(content.size()));
  EXPECT_EQ(form.BarValue(), static_cast<int>(content.size()));
  EXPECT_FALSE(form.isVisible());
  // Esc cancels the loop showing the window.
  struct TCancelling : TProgressForm {
    // Rejecting on every pump cancels the load at its first progress step.
    bool Pump() override {
      reject();
      return TProgressForm::Pump();
    }
  } cancelling;
  TBrowseModel again;
  again.FileName = m.FileName;
  m.CloseFile();  // a read-write store has its file to itself
  ASSERT_EQ(again.OpenFile(), 0);
  // The cancelled load keeps fewer than 60000 lines, yet saving with the same form still returns 0
  // and shows "SAVING".
  again.Load(&cancelling);
  EXPECT_LT(again.Count(), 60000);
  EXPECT_EQ(again.SaveToFile(dir.file("out.txt"), &cancelling), 0);
  EXPECT_EQ(cancelling.windowTitle(), "SAVING");
}

// ------------------------------------------------------------ scroll-back and view keys

namespace {

using TKeys = std::vector<std::pair<int, Qt::KeyboardModifiers>>;

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier, kShift = Qt::ShiftModifier, kCtrl = Qt::ControlModifier;

// A list of times copies of one key with the same modifiers.
TKeys Repeat(int key, int times, Qt::KeyboardModifiers mods = Qt::NoModifier) { return TKeys(times, {key, mods}); }

// Concatenates key lists in order.
TKeys Join(std::initializer_list<TKeys> parts) {
  TKeys all;
  for (const TKeys& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The main window's screen: 300 lines, 80 x 24 terminal, a view of about
// 24 rows and 80 columns, lazy scrolling and follow cursor on.
class TallBrowse : public ::testing::Test {
 protected:
  // Entering scroll-back adds MarkCursorLine and ListBox to these, and leaving is expected to
  // restore exactly them.
  static constexpr TBrowserOptions kTerminalOptions = bo::FixedPitchOnly | bo::AutoTracking | bo::LazyWrite;

  void SetUp() override {
    W.SetCols(80);
    W.SetRows(24);
    W.SetOptions(kTerminalOptions);
    Normal = M().AddAttribute(Attr(kBlack, kWhite));
    for (int i = 0; i < 300; ++i) M().AddLine("line " + std::to_string(i), Normal, false);
    W.SetScrollBars(TScrollStyle::ssVertical);
    W.resize(W.XCharSize() * 80 + 40, W.YCharSize() * 24 + 40);
    W.show();
    W.setFocus();
    Settle();
    // The view must have between 10 and 30 rows and fewer columns than kMaxCols, so it can scroll
    // both ways.
    ASSERT_GT(W.ScreenYSize(), 10);
    ASSERT_LT(W.ScreenYSize(), 30);
    ASSERT_GT(W.ScreenXSize(), 66);  // one step right reaches column 132
    ASSERT_LT(W.ScreenXSize(), kMaxCols);
  }
  TBrowseModel& M() { return W.Model(); }

  // Host output just before the user acts: the caret moves to (5, 7), a line
  // is appended; a lazy scroll and a follow of the caret are still queued.
  void TerminalOutput() {
    M().SetCaret(5, 7);
    M().WriteText("x", 5, 7, Normal, true);
    // The append makes Count 301.
    M().AddLine("last", Normal, true);
  }

  // Buffer lines in the cursor-line layer.
  std::vector<int32_t> CursorLineMarks() {
    // Scans every line, not only the visible ones, so a stale mark anywhere is caught.
    std::vector<int32_t> lines;
    for (int32_t l = 0; l < M().Count(); ++l)
      if (M().IsLineMarked(l, mark::LayerCursorLine)) lines.push_back(l);
    return lines;
  }

  // View pixels in the cursor-line colours (black on aqua).
  int AquaPixels() {
    // Counts exact aqua pixels; zero means no cursor-line highlight is drawn anywhere in the view.
    const QImage img = W.viewport()->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == qRgb(0, 0xFF, 0xFF);
    return n;
  }

  bool Press(int key, Qt::KeyboardModifiers mods) {
    // Unlike calling BrowseKey directly, this goes through the widget's own event handling and
    // returns sendEvent's result.
    QKeyEvent e(QEvent::KeyPress, key, mods);
    return QApplication::sendEvent(&W, &e);
  }

  TBrowse W;
  AttrIndex Normal = 0;
};

}  // namespace

TEST_F(TallBrowse, EnterScrollBackPutsTheMarkedCursorOnTheLastLine) {
  // Shift+Home first scrolls the terminal view to the top, so entering scroll-back must bring it
  // back to the end.
  ASSERT_TRUE(W.ViewScrollKey(Qt::Key_Home, kShift));  // the view away from the end
  ASSERT_EQ(W.TopLine(), 0);
  TerminalOutput();
  W.EnterScrollBack();
  EXPECT_TRUE(W.InScrollBack());
  EXPECT_EQ(W.ScrollBars(), TScrollStyle::ssBoth);
  EXPECT_EQ(W.Options(), kTerminalOptions | bo::MarkCursorLine | bo::ListBox);
  EXPECT_FALSE(M().TerminalMode());
  const int32_t n = M().Count();
  // CursorYPosition is 1-based, so the cursor on line n is the zero-based line n - 1 in the marks
  // below.
  EXPECT_EQ(W.CursorYPosition(), n);
  EXPECT_EQ(W.CursorXPosition(), 1);
  EXPECT_EQ(W.TopLine(), n - W.ScreenYSize());  // the cursor line is the last row
  EXPECT_EQ(W.LeftCol(), 0);
  EXPECT_EQ(CursorLineMarks(), std::vector<int32_t>{n - 1});
  // The cursor-line mark spans every column, 1..kMaxCols.
  EXPECT_EQ(M().GetMarkStartCol(n - 1, mark::LayerCursorLine), 1);
  EXPECT_EQ(M().GetMarkEndCol(n - 1, mark::LayerCursorLine), kMaxCols);
  // The queued scroll and follow of the output do not take the view away.
  Settle();
  EXPECT_EQ(W.TopLine(), n - W.ScreenYSize());
  EXPECT_TRUE(W.horizontalScrollBar()->isVisible());
  EXPECT_TRUE(W.verticalScrollBar()->isVisible());
  // The last row shows in the cursor-line colours; the caret sits under
  // column 1 of it.
  const QImage img = W.viewport()->grab().toImage();
  const int lastRow = W.ScreenYSize() - 1;
  // A cell in the middle of the last row is aqua, and the row above keeps the Normal white.
  EXPECT_EQ(img.pixel(40 * W.XCharSize() + W.XCharSize() / 2, lastRow * W.YCharSize() + W.YCharSize() / 2),
            qRgb(0, 0xFF, 0xFF));
  EXPECT_EQ(img.pixel(40 * W.XCharSize(), (lastRow - 1) * W.YCharSize() + W.YCharSize() / 2), qRgb(0xFF, 0xFF, 0xFF));
  const QRect caret = W.CaretRect();
  EXPECT_EQ(caret.left(), 0);
  EXPECT_EQ(caret.bottom() + 1, W.ScreenYSize() * W.YCharSize());
  // Repainting every line (new colour settings) does not pull the view to
  // the terminal caret.
  ASSERT_TRUE(W.BrowseKey(Qt::Key_Home, kCtrl));
  W.LinesChanged(0, n - 1);
  Settle();
  EXPECT_EQ(W.TopLine(), 0);
  EXPECT_EQ(W.CursorYPosition(), 1);
}

namespace {

struct TKeyCase {
  const char* Name;
  TKeys Keys;
  // Browse cursor line (1-based) and TopLine for Count n and ScreenYSize s.
  std::function<std::pair<int32_t, int32_t>(int32_t n, int s)> LineAndTop;
  // Expected browse cursor column; LeftColAtMax expects LeftCol to equal MaxLeftCol.
  int Col = 1;
  bool LeftColAtMax = false;  // else LeftCol 0
};

// gtest prints the case name in failure messages instead of raw bytes.
void PrintTo(const TKeyCase& c, std::ostream* os) { *os << c.Name; }

class ScrollBackKeys : public TallBrowse, public ::testing::WithParamInterface<TKeyCase> {};

// Each case starts with the cursor on line n in the last row and TopLine n - s, where n is Count
// and s is the number of view rows.
const TKeyCase kKeyCases[] = {
    {"Up",
     {{Qt::Key_Up, kNone}},
     [](int32_t n, int s) {
       return std::pair{n - 1, n - s};
     }},
    {"UpAcrossTheTopRow", Repeat(Qt::Key_Up, 30),
     [](int32_t n, int) {
       // After 30 Ups the cursor has passed the top row, so the view follows and its zero-based
       // line n - 31 is the top row: n = 301 gives cursor 271 and TopLine 270.
       return std::pair{n - 30, n - 31};
     }},
    {"PageUp",
     {{Qt::Key_PageUp, kNone}},
     [](int32_t n, int s) {
       // One page moves the cursor from n to n - s, one line above the old top, so it becomes the
       // new top row.
       return std::pair{n - s, n - s - 1};
     }},
    {"PageUpTwice", Repeat(Qt::Key_PageUp, 2),
     [](int32_t n, int s) {
       return std::pair{n - 2 * s, n - 2 * s - 1};
     }},
    {"Home",
     {{Qt::Key_Home, kNone}},
     [](int32_t, int) {
       return std::pair{1, 0};
     }},
    {"CtrlHome",
     {{Qt::Key_Home, kCtrl}},
     [](int32_t, int) {
       return std::pair{1, 0};
     }},
    {"CtrlHomeDown",
     {{Qt::Key_Home, kCtrl}, {Qt::Key_Down, kNone}},
     [](int32_t, int) {
       return std::pair{2, 0};
     }},
    {"CtrlHomePageDown",
     {{Qt::Key_Home, kCtrl}, {Qt::Key_PageDown, kNone}},
     [](int32_t, int s) {
       return std::pair{1 + s, 1};
     }},
    {"CtrlHomeCtrlEnd",
     {{Qt::Key_Home, kCtrl}, {Qt::Key_End, kCtrl}},
     [](int32_t n, int s) {
       return std::pair{n, n - s};
     }},
    {"EndAfterPageUp",
     {{Qt::Key_PageUp, kNone}, {Qt::Key_End, kNone}},
     [](int32_t n, int s) {
       return std::pair{n, n - s};
     }},
    {"UpStopsAtTheFirstLine",
     {{Qt::Key_Home, kCtrl}, {Qt::Key_Up, kNone}, {Qt::Key_PageUp, kNone}},
     [](int32_t, int) {
       return std::pair{1, 0};
     }},
    {"DownStopsAtTheLastLine",
     {{Qt::Key_Down, kNone}, {Qt::Key_PageDown, kNone}},
     [](int32_t n, int s) {
       return std::pair{n, n - s};
     }},
    {"PageDownThenBackUp",
     {{Qt::Key_Home, kCtrl}, {Qt::Key_PageDown, kNone}, {Qt::Key_PageUp, kNone}},
     [](int32_t, int) {
       return std::pair{1, 0};
     }},
    {"ShiftMovesTheSame",
     {{Qt::Key_Up, kShift}},
     [](int32_t n, int s) {
       return std::pair{n - 1, n - s};
     }},
    {"RightRightRightLeft", Join({Repeat(Qt::Key_Right, 3), Repeat(Qt::Key_Left, 1)}),
     [](int32_t n, int s) {
       // Three steps right and one back leave column 3 with no horizontal scroll.
       return std::pair{n, n - s};
     },
     3},
    {"LeftStopsAtColumnOne",
     {{Qt::Key_Left, kNone}},
     [](int32_t n, int s) {
       return std::pair{n, n - s};
     },
     1},
    {"RightToColumn132", Repeat(Qt::Key_Right, 140),
     [](int32_t n, int s) {
       // The cursor stops at kMaxCols and the view scrolls to its right limit.
       return std::pair{n, n - s};
     },
     kMaxCols, true},
    {"RightAndAllTheWayBack", Join({Repeat(Qt::Key_Right, 140), Repeat(Qt::Key_Left, 140)}),
     [](int32_t n, int s) {
       return std::pair{n, n - s};
     },
     1},
};

}  // namespace

TEST_P(ScrollBackKeys, MoveTheCursorAndTheViewFollows) {
  const TKeyCase& c = GetParam();
  // Both bars already: entering changes no size, so nothing re-clamps the
  // view before the queued scroll of the output would run.
  W.SetScrollBars(TScrollStyle::ssBoth);
  Settle();
  TerminalOutput();
  W.EnterScrollBack();
  // BrowseKey returns true for every key it handles, so each key in a case must be taken.
  for (const auto& [key, mods] : c.Keys) ASSERT_TRUE(W.BrowseKey(key, mods)) << key;
  Settle();
  const auto [line, top] = c.LineAndTop(M().Count(), W.ScreenYSize());
  EXPECT_EQ(W.CursorYPosition(), line);
  EXPECT_EQ(W.TopLine(), top);
  EXPECT_EQ(W.CursorXPosition(), c.Col);
  EXPECT_EQ(W.LeftCol(), c.LeftColAtMax ? W.MaxLeftCol() : 0);
  EXPECT_EQ(W.verticalScrollBar()->value(), W.TopLine());
  // Only the cursor line is marked; the caret sits under the cursor cell.
  EXPECT_EQ(CursorLineMarks(), std::vector<int32_t>{line - 1});
  EXPECT_TRUE(W.IsLineVisible(line - 1));
  const QRect caret = W.CaretRect();
  // The caret's left edge is Col - LeftCol - 1 cells in, and its bottom is the bottom of the
  // cursor's view row.
  EXPECT_EQ(caret.left(), (c.Col - W.LeftCol() - 1) * W.XCharSize());
  EXPECT_EQ(caret.bottom() + 1, (line - W.TopLine()) * W.YCharSize());
}

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Keys, ScrollBackKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<TKeyCase>& info) { return std::string(info.param.Name); });

TEST_F(TallBrowse, ScrollBackKeysTheControlDoesNotHandle) {
  TerminalOutput();
  W.EnterScrollBack();
  // One Up moves the cursor off the last line, so a wrongly handled key would show as a change.
  ASSERT_TRUE(W.BrowseKey(Qt::Key_Up, kNone));
  const int32_t line = W.CursorYPosition(), top = W.TopLine();
  const TKeys others = {{Qt::Key_Escape, kNone}, {Qt::Key_A, kNone},      {Qt::Key_F1, kNone},
                        {Qt::Key_Return, kNone}, {Qt::Key_Tab, kNone},    {Qt::Key_Up, Qt::AltModifier},
                        {Qt::Key_Shift, kShift}, {Qt::Key_Insert, kNone}, {Qt::Key_PageUp, Qt::MetaModifier}};
  for (const auto& [key, mods] : others) {
    // Neither path handles these keys, and the cursor and view stay put.
    EXPECT_FALSE(W.BrowseKey(key, mods)) << key;
    EXPECT_FALSE(W.ViewScrollKey(key, mods)) << key;
  }
  EXPECT_FALSE(W.ViewScrollKey(Qt::Key_PageUp, kShift));  // the browse cursor's keys rule here
  EXPECT_EQ(W.CursorYPosition(), line);
  EXPECT_EQ(W.TopLine(), top);
  // The control's own key events go the same way, and on to OnKeyDown.
  int seen = 0;
  // OnKeyDown runs for each key event even when the widget handled it.
  W.OnKeyDown = [&](QKeyEvent*) { ++seen; };
  Press(Qt::Key_Up, kNone);
  Press(Qt::Key_Home, kCtrl);
  Press(Qt::Key_Down, kNone);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(W.CursorYPosition(), 2);
  EXPECT_EQ(W.TopLine(), 0);
}

TEST_F(TallBrowse, LeaveScrollBackRestoresTheTerminalScreen) {
  TerminalOutput();
  const int caretCol = M().CaretCol(), caretRow = M().CaretRow();
  ASSERT_EQ(caretCol, 5);
  ASSERT_EQ(caretRow, 7);
  const struct {
    TScrollStyle Style;
    bool Horizontal, Vertical;
  } cases[] = {{TScrollStyle::ssNone, false, false},
               {TScrollStyle::ssHorizontal, true, false},
               {TScrollStyle::ssVertical, false, true},
               {TScrollStyle::ssBoth, true, true}};
  // Each style is entered and left in turn, so every case also checks that leaving undoes the
  // previous entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    W.EnterScrollBack();
    // A hundred steps right move the view off column 1, which leaving must undo.
    for (int i = 0; i < 100; ++i) W.BrowseKey(Qt::Key_Right, kNone);  // the view off column 1
    Settle();
    ASSERT_GT(W.LeftCol(), 0);
    ASSERT_GT(AquaPixels(), 0);
    W.LeaveScrollBack(c.Style);
    EXPECT_FALSE(W.InScrollBack());
    EXPECT_EQ(W.ScrollBars(), c.Style);
    EXPECT_EQ(W.Options(), kTerminalOptions);
    EXPECT_TRUE(M().TerminalMode());
    EXPECT_TRUE(CursorLineMarks().empty());
    EXPECT_FALSE(M().GetMark(mark::CursorLine)->LinesSet());
    EXPECT_EQ(M().CaretCol(), caretCol);
    EXPECT_EQ(M().CaretRow(), caretRow);
    EXPECT_EQ(W.TopLine(), W.MaxTopLine());
    EXPECT_EQ(W.LeftCol(), 0);
    // Checked again after Settle, so no event queued during scroll-back pulls the view off the end
    // or column 0.
    Settle();
    EXPECT_EQ(W.TopLine(), W.MaxTopLine());
    EXPECT_EQ(W.LeftCol(), 0);
    EXPECT_EQ(W.horizontalScrollBar()->isVisible(), c.Horizontal);
    EXPECT_EQ(W.verticalScrollBar()->isVisible(), c.Vertical);
    EXPECT_EQ(AquaPixels(), 0);
    // The terminal caret is back in its cell at the end of the buffer.
    const QRect caret = W.CaretRect();
    EXPECT_EQ(caret.left(), (caretCol - 1) * W.XCharSize());
    // Adding 1 makes this the caret's 1-based row in the view, whose bottom edge is row ×
    // YCharSize.
    const int64_t row = int64_t{M().ScreenLine(caretRow)} - W.TopLine() + 1;
    EXPECT_EQ(caret.bottom() + 1, row * W.YCharSize());
  }
  // Leaving twice changes nothing.
  W.LeaveScrollBack(TScrollStyle::ssNone);
  EXPECT_EQ(W.ScrollBars(), TScrollStyle::ssBoth);
}

TEST_F(TallBrowse, ShiftKeysScrollTheTerminalViewOnly) {
  TerminalOutput();
  Settle();
  const int caretCol = M().CaretCol(), caretRow = M().CaretRow();
  const int32_t count = M().Count(), cursor = W.CursorYPosition();
  // end is the top of the view when it shows the end of the buffer.
  const int32_t end = W.MaxTopLine();
  const int s = W.ScreenYSize();
  ASSERT_EQ(W.TopLine(), end);
  const struct {
    const char* Name;
    TKeys Keys;
    int32_t Top;
  } cases[] = {
      {"Shift+PageUp", {{Qt::Key_PageUp, kShift}}, end - s},
      {"Shift+PageUp twice", Repeat(Qt::Key_PageUp, 2, kShift), end - 2 * s},
      {"keypad Shift+PageUp", {{Qt::Key_PageUp, kShift | Qt::KeypadModifier}}, end - s},
      {"Shift+Home", {{Qt::Key_Home, kShift}}, 0},
      {"Shift+Home Shift+PageDown", {{Qt::Key_Home, kShift}, {Qt::Key_PageDown, kShift}}, s},
      {"Shift+PageUp past the top", Repeat(Qt::Key_PageUp, 20, kShift), 0},
      {"Shift+Home Shift+End", {{Qt::Key_Home, kShift}, {Qt::Key_End, kShift}}, end},
      {"Shift+PageDown at the end", {{Qt::Key_PageDown, kShift}}, end},
  };
  // Each case must leave the caret, line count, browse cursor and terminal mode as they were. The
  // caret sits in the bottom-right corner exactly when TopLine is below end - (s - caretRow).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [key, mods] : c.Keys) ASSERT_TRUE(W.ViewScrollKey(key, mods));
    Settle();  // nothing queued brings the view back
    EXPECT_EQ(W.TopLine(), c.Top);
    EXPECT_EQ(W.LeftCol(), 0);
    EXPECT_EQ(W.verticalScrollBar()->value(), c.Top);
    EXPECT_EQ(M().CaretCol(), caretCol);
    EXPECT_EQ(M().CaretRow(), caretRow);
    EXPECT_EQ(M().Count(), count);
    EXPECT_EQ(W.CursorYPosition(), cursor);
    EXPECT_TRUE(M().TerminalMode());
    // Away from the end the caret waits in the bottom-right corner.
    EXPECT_EQ(W.CaretRect().left() == (W.ScreenXSize() - 1) * W.XCharSize(), c.Top < end - (s - caretRow));
    // Shift+End brings the view back to the end so the next case starts from the same place.
    ASSERT_TRUE(W.ViewScrollKey(Qt::Key_End, kShift));
    ASSERT_EQ(W.TopLine(), end);
  }
  // Without Shift, or with more than Shift, the keys are the host's; the
  // list-mode keys do nothing in terminal mode.
  const TKeys hostKeys = {{Qt::Key_PageUp, kNone},
                          {Qt::Key_Home, kNone},
                          {Qt::Key_PageUp, kShift | kCtrl},
                          {Qt::Key_Up, kShift},
                          {Qt::Key_A, kShift}};
  for (const auto& [key, mods] : hostKeys) EXPECT_FALSE(W.ViewScrollKey(key, mods)) << key;
  const TKeys listKeys = {{Qt::Key_Up, kNone}, {Qt::Key_PageUp, kNone}, {Qt::Key_Home, kCtrl}};
  for (const auto& [key, mods] : listKeys) EXPECT_FALSE(W.BrowseKey(key, mods)) << key;
  EXPECT_EQ(W.TopLine(), end);
  EXPECT_EQ(M().CaretRow(), caretRow);
}

namespace {

// Centre of the scroll bar's thumb.
QPoint ThumbCentre(QScrollBar* bar) {
  // Fills a style option from the bar's current state, so the style returns the same thumb
  // rectangle the bar uses for hit testing.
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.subControls = QStyle::SC_All;
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = false;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar).center();
}

void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // Sends the event straight to the widget, with the global position mapped from the local one.
  QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(to, &e);
}

}  // namespace

TEST_F(TallBrowse, DraggingTheVerticalBarScrollsTheTerminalView) {
  for (const TScrollStyle style :
       {TScrollStyle::ssVertical, TScrollStyle::ssBoth, TScrollStyle::ssHorizontal, TScrollStyle::ssNone}) {
    SCOPED_TRACE(static_cast<int>(style));
    W.SetScrollBars(style);
    Settle();
    QScrollBar* bar = W.verticalScrollBar();
    // The vertical bar shows only for ssVertical and ssBoth, and the drag is skipped when it is
    // hidden.
    const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
    EXPECT_EQ(bar->isVisible(), vertical);
    EXPECT_EQ(W.horizontalScrollBar()->isVisible(),
              style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth);
    if (!vertical) continue;
    const int32_t end = W.MaxTopLine();
    EXPECT_EQ(bar->minimum(), 0);
    // The bar's range is 0..MaxTopLine with a page step of one view height, so its value equals
    // TopLine.
    EXPECT_EQ(bar->maximum(), end);
    EXPECT_EQ(bar->pageStep(), W.ScreenYSize());
    EXPECT_EQ(bar->value(), end);
    EXPECT_EQ(W.TopLine(), end);
    const int caretRow = M().CaretRow();

    const QPoint grab = ThumbCentre(bar);
    SendMouse(bar, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    // Dragging a full bar height up pins the thumb at the top, so TopLine is 0.
    SendMouse(bar, QEvent::MouseMove, grab - QPoint(0, bar->height()), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(W.TopLine(), 0);  // thumb at the top: the first line
    // A third of the height up from the grab point lands the view between the top and the end.
    SendMouse(bar, QEvent::MouseMove, grab - QPoint(0, bar->height() / 3), Qt::NoButton, Qt::LeftButton);
    EXPECT_GT(W.TopLine(), 0);
    EXPECT_LT(W.TopLine(), end);
    EXPECT_EQ(W.TopLine(), bar->value());
    const int32_t middle = W.TopLine();
    SendMouse(bar, QEvent::MouseButtonRelease, grab - QPoint(0, bar->height() / 3), Qt::LeftButton, Qt::NoButton);
    Settle();
    // After the release and queued events, neither the view nor the terminal caret has moved.
    EXPECT_EQ(W.TopLine(), middle);  // the view stays where the thumb was left
    EXPECT_EQ(M().CaretRow(), caretRow);
    // The arrow below the thumb steps one line.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(W.TopLine(), middle + 1);
    // New output brings the view back to the end.
    M().AddLine("more", Normal, true);
    Settle();
    EXPECT_EQ(W.TopLine(), W.MaxTopLine());
    EXPECT_EQ(bar->value(), W.MaxTopLine());
  }
}
