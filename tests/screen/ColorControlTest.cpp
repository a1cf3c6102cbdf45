// The attribute chooser under the offscreen platform: grid preselection,
// mouse buttons on the grid, the style check boxes, OK and Cancel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "screen/ui/ColorControl.h"

using namespace quv;

namespace {

// Shows the dialog with the given colours and style already set, then processes pending events so
// each test reads the grid, check boxes and sample only after the show has been handled.
struct Chooser : ::testing::Test {
  TColorControl Dlg;
  void Open(TColor fg, TColor bg, uint8_t style) {
    Dlg.SetForegroundColor(fg);
    Dlg.SetBackgroundColor(bg);
    Dlg.FontStyle = style;
    Dlg.show();
    QCoreApplication::processEvents();
  }
  // A click on the check box's indicator.
  static void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
  // Clicks the centre of the cell's rectangle; as the tests use it, the left button picks the text
  // colour and the right button picks the background colour.
  void ClickCell(int index, Qt::MouseButton button) {
    QTest::mouseClick(Dlg.ColorGrid, button, {}, Dlg.ColorGrid->CellRect(index).center());
  }
};

}  // namespace

TEST(ColorGridIndex, StandardColoursAndOthers) {
  // TColor keeps red in the low byte, so 0x0000FF at index 9 is red and 0xFF0000 at index 12 is
  // blue.
  const TColor table[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                            0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ColorGridIndex(table[i]), i) << i;
  // Any colour not in the table maps to index 0, which is also black's index.
  for (TColor other : {0x123456u, 0x010101u, 0x80000005u /* a system colour */}) EXPECT_EQ(ColorGridIndex(other), 0);
}

TEST_F(Chooser, ColourOutsideTheGridSurvivesOkUntouched) {
  Open(0x123456, 0xFEDCBA, fsBold);
  EXPECT_EQ(Dlg.ColorGrid->ForegroundIndex, 0);
  EXPECT_EQ(Dlg.ColorGrid->BackgroundIndex, 0);
  // The sample shows the colour itself, not the grid's entry.
  EXPECT_EQ(Dlg.ExampleBox->palette().color(QPalette::Text), QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(Dlg.ExampleBox->palette().color(QPalette::Base), QColor(0xBA, 0xDC, 0xFE));
  // Both grid indexes are 0, yet OK must hand back the colours that were opened rather than black.
  QTest::mouseClick(Dlg.OkBtn, Qt::LeftButton);
  EXPECT_EQ(Dlg.result(), QDialog::Accepted);
  EXPECT_EQ(Dlg.ForegroundColor, 0x123456u);
  EXPECT_EQ(Dlg.BackgroundColor, 0xFEDCBAu);
  EXPECT_EQ(Dlg.FontStyle, fsBold);
}

TEST_F(Chooser, GridButtonsAndCheckBoxesThenOk) {
  Open(clBlue, clWhite, fsBold);
  // clBlue is 0xFF0000, the twelfth entry counting from zero; clWhite is the last.
  EXPECT_EQ(Dlg.ColorGrid->ForegroundIndex, 12);
  EXPECT_EQ(Dlg.ColorGrid->BackgroundIndex, 15);
  EXPECT_TRUE(Dlg.BoldCheckbox->isChecked());
  EXPECT_FALSE(Dlg.ItalicCheckBox->isChecked());

  // Index 9 is 0x0000FF (red), and index 11 is 0x00FFFF, red plus green, which is yellow.
  ClickCell(9, Qt::LeftButton);    // red text
  ClickCell(11, Qt::RightButton);  // on yellow
  EXPECT_EQ(Dlg.SampleForeground(), 0x0000FFu);
  EXPECT_EQ(Dlg.SampleBackground(), 0x00FFFFu);
  // Unticks the bold that Open set and ticks underline, leaving fsUnderline alone.
  Tick(Dlg.BoldCheckbox);
  Tick(Dlg.UnderlineCheckBox);
  EXPECT_EQ(Dlg.SampleStyle(), fsUnderline);
  EXPECT_TRUE(Dlg.ExampleBox->font().underline());
  EXPECT_FALSE(Dlg.ExampleBox->font().bold());
  // Nothing changes before OK.
  EXPECT_EQ(Dlg.ForegroundColor, clBlue);

  QTest::mouseClick(Dlg.OkBtn, Qt::LeftButton);
  EXPECT_EQ(Dlg.ForegroundColor, 0x0000FFu);
  EXPECT_EQ(Dlg.BackgroundColor, 0x00FFFFu);
  EXPECT_EQ(Dlg.FontStyle, fsUnderline);
}

TEST_F(Chooser, CancelReturnsExactlyTheValuesSet) {
  Open(0x0A0B0C, clGreen, fsItalic | fsStrikeOut);
  ClickCell(3, Qt::LeftButton);
  ClickCell(5, Qt::RightButton);
  Tick(Dlg.BoldCheckbox);
  // Cancel discards the grid clicks and the tick, including the colour 0x0A0B0C, which is not in
  // the grid.
  QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
  EXPECT_EQ(Dlg.result(), QDialog::Rejected);
  EXPECT_EQ(Dlg.ForegroundColor, 0x0A0B0Cu);
  EXPECT_EQ(Dlg.BackgroundColor, clGreen);
  EXPECT_EQ(Dlg.FontStyle, fsItalic | fsStrikeOut);
}

TEST_F(Chooser, StrikeOutIsKeptWhenOkIsPressed) {
  // No tick touches strike-out, so OK must carry that bit over from Open while adding italic.
  Open(clBlack, clWhite, fsBold | fsStrikeOut);
  EXPECT_TRUE(Dlg.ExampleBox->font().strikeOut());
  Tick(Dlg.ItalicCheckBox);
  QTest::mouseClick(Dlg.OkBtn, Qt::LeftButton);
  EXPECT_EQ(Dlg.FontStyle, fsBold | fsItalic | fsStrikeOut);
}
