// The attribute chooser: a foreground colour, a background colour and the
// bold, italic and underline styles of one display attribute. The left mouse
// button on the colour grid picks the foreground, the right one the
// background; the sample shows the result. The caller sets the caption and
// the values, runs the dialog modally and reads the values back; Cancel
// leaves them exactly as they were set.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "settings/SettingsRec.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace quv {

// The 16 standard colours of the grid, by grid index (0x00BBGGRR).
inline constexpr std::array<TColor, 16> kGridColors = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                                       0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                       0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Grid index of a colour; a colour that is not one of the 16 gives 0.
int ColorGridIndex(TColor color);

// The 4 x 4 grid of the standard colours with a foreground and a background
// mark ("FG", "BG"; "FB" when both are on one cell).
class TColorGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TColorGrid(QWidget* parent = nullptr);
  int ForegroundIndex = 0;
  int BackgroundIndex = 0;
  TColor ForegroundColor() const { return kGridColors[static_cast<size_t>(ForegroundIndex)]; }
  TColor BackgroundColor() const { return kGridColors[static_cast<size_t>(BackgroundIndex)]; }
  // The cell under a point, or -1.
  int CellAt(QPoint p) const;
  QRect CellRect(int index) const;
  QSize sizeHint() const override { return {160, 160}; }

 signals:
  // A mouse button was released on a cell.
  void Changed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TColorControl : public QDialog {
  Q_OBJECT

 public:
  explicit TColorControl(QWidget* parent = nullptr);

  // The values; the caller sets them before showing and reads them after.
  TColor ForegroundColor = clWhite;
  TColor BackgroundColor = clBlack;
  uint8_t FontStyle = 0;  // fsBold | fsItalic | fsUnderline (| fsStrikeOut, kept)

  // Store the value and preselect the grid entry.
  void SetForegroundColor(TColor color);
  void SetBackgroundColor(TColor color);

  // What the sample shows at the moment.
  TColor SampleForeground() const { return SampleFg; }
  TColor SampleBackground() const { return SampleBg; }
  uint8_t SampleStyle() const { return SampleFontStyle; }

  void OkBtnClick();
  void CancelBtnClick();

  TColorGrid* ColorGrid = nullptr;
  QCheckBox* BoldCheckbox = nullptr;
  QCheckBox* ItalicCheckBox = nullptr;
  QCheckBox* UnderlineCheckBox = nullptr;
  QListWidget* ExampleBox = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ColorGridChanged();
  void StyleChecked();
  void ShowSample();

  TColor SampleFg = clWhite;
  TColor SampleBg = clBlack;
  uint8_t SampleFontStyle = 0;
};

}  // namespace quv
