// The screen widget showing a terminal: line-drawing codes drawn through the
// terminal's glyph table, double-width rows painted two columns per cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "TermHarness.h"
#include "emulation/TerminalGlyphs.h"
#include "screen/ui/Browse.h"

using namespace quv;

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class TerminalWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    W.resize(W.XCharSize() * 82 + 40, W.YCharSize() * 26 + 40);
    W.show();
    Settle();
  }
  QImage Shot() {
    W.Model().InvalidateArea(1, 1, 132, 24);
    Settle();
    return W.viewport()->grab().toImage();
  }
  // Pixels in a cell that differ from the white background.
  int Ink(const QImage& img, int col, int row) {
    const int top = (T.S.Screen.ScreenLine(row) - W.TopLine()) * W.YCharSize();
    int n = 0;
    for (int x = (col - 1) * W.XCharSize(); x < col * W.XCharSize(); ++x)
      for (int y = top; y < top + W.YCharSize(); ++y) n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n;
  }
  QRgb Middle(const QImage& img, int col, int row) {
    const int top = (T.S.Screen.ScreenLine(row) - W.TopLine()) * W.YCharSize();
    return img.pixel((col - 1) * W.XCharSize() + W.XCharSize() / 2, top + 1);
  }

  quvtest::Term T{1};
  TBrowse W{nullptr, &T.S.Screen};
};

}  // namespace

TEST_F(TerminalWidget, LineDrawingCodesShowThroughTheGlyphTable) {
  T.Feed("\x1b(0`q\x1b(B");  // diamond (stored as 0x04) and a horizontal line
  ASSERT_EQ(T.Row(1), "\x04\xc4");
  EXPECT_EQ(Ink(Shot(), 1, 1), 0);  // without the table a control code is not drawn
  W.GlyphMap = TerminalGlyphMap();
  const QImage img = Shot();
  EXPECT_GT(Ink(img, 1, 1), 0);
  EXPECT_GT(Ink(img, 2, 1), 0);
}

TEST_F(TerminalWidget, DoubleWidthRowsTakeTwoColumnsPerCharacter) {
  T.Feed("\x1b[1;1H\x1b#6\x1b[44mAB\x1b[2;1HAB");
  const QImage img = Shot();
  const QRgb blue = qRgb(0, 0, 255);
  EXPECT_EQ(Middle(img, 4, 1), blue);  // the second cell covers columns 3 and 4
  EXPECT_NE(Middle(img, 4, 2), blue);
  EXPECT_EQ(Middle(img, 2, 2), blue);
}
