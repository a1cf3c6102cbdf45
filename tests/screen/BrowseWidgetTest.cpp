#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <cmath>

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

QRgb Rgb(uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class BrowseWidget : public ::testing::Test {
 protected:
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
    const int cw = cellWidth ? cellWidth : W.XCharSize();
    return img.pixel((col - 1) * cw + cw / 2 + M().LeftStatusBarSize, viewRow * W.YCharSize() + W.YCharSize() / 2);
  }
  int ViewRowOfScreenRow(int row) { return M().ScreenLine(row) - W.TopLine(); }

  TBrowse W;
  AttrIndex Normal = 0;
};

}  // namespace

TEST_F(BrowseWidget, PaintsAttributeRunsAndMarks) {
  const AttrIndex yellow = M().AddAttribute(Attr(kRed, kYellow));
  const AttrIndex blue = M().AddAttribute(Attr(kWhite, kBlue));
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
  for (int x = 8 * W.XCharSize(); x < 16 * W.XCharSize(); ++x)
    for (int y = row * W.YCharSize(); y < (row + 1) * W.YCharSize(); ++y)
      redPixels += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 100;
  EXPECT_GT(redPixels, 20);

  // A selection over cells 2..3 of the row shows the mark colours.
  const int32_t line = M().ScreenLine(1);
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
  const AttrIndex wide = M().AddAttribute(Attr(kWhite, kBlue, 16));
  const AttrIndex yellow = M().AddAttribute(Attr(kBlack, kYellow));
  ASSERT_GT(M().GetAttribute(wide).Width, W.XCharSize());
  M().WriteLine("", 2, yellow, false);
  M().WriteText("AB", 1, 2, wide, false);  // columns 1..2 set the line to double width
  M().WriteLine("", 3, yellow, false);
  M().WriteText("  ", 1, 3, Normal, false);  // a normal line for comparison
  M().InvalidateArea(1, 1, 132, 10);
  Settle();
  const QImage img = W.viewport()->grab().toImage();
  const int x = W.XCharSize();
  const int wideRow = ViewRowOfScreenRow(2), normalRow = ViewRowOfScreenRow(3);
  auto at = [&](int px, int viewRow) { return img.pixel(px, viewRow * W.YCharSize() + 1); };
  // Column 2 covers 2x..4x on the wide row; column 3 starts at 4x.
  EXPECT_EQ(at(3 * x + x / 2, wideRow), Rgb(kBlue));
  EXPECT_EQ(at(4 * x + x / 2, wideRow), Rgb(kYellow));
  EXPECT_EQ(at(3 * x + x / 2, normalRow), Rgb(kYellow));
  EXPECT_EQ(at(x + x / 2, normalRow), Rgb(kWhite));
  // Half as many columns fit: column 20 of the wide line is at 38x..40x.
  ASSERT_GE(W.ScreenXSize(), 40);
  EXPECT_EQ(at(39 * x, wideRow), Rgb(kYellow));
}

TEST_F(BrowseWidget, LazyScrollFollowsTheEnd) {
  M().Options |= bo::LazyWrite;
  const int32_t top = W.TopLine();
  for (int i = 0; i < 3; ++i) M().AddLine("more", Normal, true);
  EXPECT_EQ(W.TopLine(), top);  // deferred while the queue is busy
  Settle();
  EXPECT_EQ(W.TopLine(), M().Count() - W.ScreenYSize());
  // Many lines at once scroll in steps without waiting.
  for (int i = 0; i < 50; ++i) M().AddLine("burst", Normal, true);
  EXPECT_GT(W.TopLine(), top + 3);
  Settle();
  EXPECT_EQ(W.TopLine(), W.MaxTopLine());
  EXPECT_EQ(W.verticalScrollBar()->value(), W.TopLine());
  EXPECT_EQ(W.verticalScrollBar()->maximum(), W.MaxTopLine());
}

TEST_F(BrowseWidget, ScrollKeysAndTheParkedCaret) {
  W.setFocus();
  Settle();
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
  EXPECT_EQ(W.TopLine(), W.MaxTopLine());
}

TEST_F(BrowseWidget, FollowCursorInATinyViewStops) {
  M().Options |= bo::AutoTracking;
  M().SetCols(132);
  for (const int width : {1, W.XCharSize() + 2, 3 * W.XCharSize()}) {
    W.resize(width + W.verticalScrollBar()->sizeHint().width() + 4, 3 * W.YCharSize() + 30);
    Settle();
    M().SetCaret(132, 10);
    M().WriteText("x", 132, 10, Normal, true);
    Settle();
    QApplication::processEvents();
    if (W.ScreenXSize() > 0) {
      EXPECT_GT(132, W.LeftCol()) << width;
      EXPECT_LE(132, W.LeftCol() + W.ScreenXSize()) << width;  // caret column visible
    }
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
  EXPECT_EQ(img.pixel(1, 1), qRgb(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(img.pixel(28, 1), qRgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(img.pixel(29, 1), qRgb(0x80, 0x80, 0x80));
  const int row = M().Count() - 1 - W.TopLine();
  const int centre = (W.YCharSize() + 1) / 2 + row * W.YCharSize() - 1;
  EXPECT_EQ(img.pixel(7, centre), qRgb(0xFF, 0, 0));  // red circle: bits 7 and 6
  // Text starts right of the column.
  EXPECT_EQ(W.ScreenXSize(), (W.viewport()->width() - 30) / W.XCharSize());
}

TEST(ProgressForm, LoadShowsProgressAndCancels) {
  quvtest::TempDir dir;
  std::string content;
  for (int i = 0; i < 60000; ++i) content += "progress line " + std::to_string(i) + "\r\n";
  quvtest::WriteWholeFile(dir.file("p.sbf"), content);
  TBrowseModel m;
  m.FileName = dir.file("p.sbf");
  ASSERT_EQ(m.OpenFile(), 0);
  TProgressForm form;
  m.Load(&form);
  EXPECT_EQ(m.Count(), 60000);
  EXPECT_EQ(form.windowTitle(), "LOADING");
  EXPECT_EQ(form.BarMaximum(), static_cast<int>(content.size()));
  EXPECT_EQ(form.BarValue(), static_cast<int>(content.size()));
  EXPECT_FALSE(form.isVisible());
  // Esc cancels the loop showing the window.
  struct TCancelling : TProgressForm {
    bool Pump() override {
      reject();
      return TProgressForm::Pump();
    }
  } cancelling;
  TBrowseModel again;
  again.FileName = m.FileName;
  m.CloseFile();  // a read-write store has its file to itself
  ASSERT_EQ(again.OpenFile(), 0);
  again.Load(&cancelling);
  EXPECT_LT(again.Count(), 60000);
  EXPECT_EQ(again.SaveToFile(dir.file("out.txt"), &cancelling), 0);
  EXPECT_EQ(cancelling.windowTitle(), "SAVING");
}
