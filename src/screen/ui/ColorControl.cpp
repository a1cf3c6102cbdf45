/*
 * A dialog for picking a foreground and background colour from a 4x4 grid of fixed colours, plus
 * bold, italic and underline, shown on a sample list until OK commits them. TColorGrid stores the
 * cell of a left-button release as its foreground index and that of a right-button release as its
 * background index, then emits Changed. The dialog then takes the grid's colours into its Sample
 * fields and repaints the sample. ForegroundColor, BackgroundColor and FontStyle hold the
 * committed values: showEvent copies them into the Sample fields, and only OkBtnClick copies them
 * back, so Cancel leaves them as they were.
 */
#include "screen/ui/ColorControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quv {

namespace {

// Red is in the low byte, green in the next and blue in the third; for example 0x0000FF gives
// QColor(255, 0, 0).
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The style bits the three check boxes own; StyleChecked keeps every other bit of the style.
constexpr uint8_t kCheckedStyles = fsBold | fsItalic | fsUnderline;

}  // namespace

// Returns 0 both for the first grid colour and for any colour that is not on the grid, including
// one with a nonzero top byte, so such a colour marks cell 0.
int ColorGridIndex(TColor color) {
  for (size_t i = 0; i < kGridColors.size(); ++i)
    if (kGridColors[i] == (color & 0xFFFFFF) && (color >> 24) == 0) return static_cast<int>(i);
  return 0;
}

// ----------------------------------------------------------------- grid

TColorGrid::TColorGrid(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ColorGrid"));
  setMinimumSize(120, 120);
}

QRect TColorGrid::CellRect(int index) const {
  // Each cell is a quarter of the width and height, rounded down; a width of 130 gives cells 32
  // wide and leaves a 2-pixel strip on the right.
  const int w = width() / 4, h = height() / 4;
  return QRect((index % 4) * w, (index / 4) * h, w, h);
}

int TColorGrid::CellAt(QPoint p) const {
  // Below 4 pixels a quarter would be 0 and the divisions below would divide by zero. A point in
  // the leftover strip is clamped to the last column or row; for example x 129 at width 130 gives
  // 129 / 32 = 4, clamped to 3.
  if (!rect().contains(p) || width() < 4 || height() < 4) return -1;
  const int col = std::min(3, p.x() / (width() / 4));
  const int row = std::min(3, p.y() / (height() / 4));
  return row * 4 + col;
}

void TColorGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  for (int i = 0; i < 16; ++i) {
    const QRect r = CellRect(i).adjusted(1, 1, -1, -1);
    const QColor c = ToQColor(kGridColors[static_cast<size_t>(i)]);
    p.fillRect(r, c);
    p.setPen(Qt::gray);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QString mark;
    // The marks read "FG" or "BG" alone, and "FB" when both picks are on the same cell.
    if (i == ForegroundIndex) mark += QStringLiteral("F");
    if (i == BackgroundIndex) mark += (i == ForegroundIndex) ? QStringLiteral("B") : QStringLiteral("BG");
    if (mark == QLatin1String("F")) mark = QStringLiteral("FG");
    if (!mark.isEmpty()) {
      // The mark in the colour that stands out on the cell.
      p.setPen(c.lightness() > 128 ? Qt::black : Qt::white);
      p.drawText(r, Qt::AlignCenter, mark);
    }
  }
}

void TColorGrid::mouseReleaseEvent(QMouseEvent* e) {
  const int cell = CellAt(e->position().toPoint());
  if (cell < 0) return;
  // Other buttons return here, with no repaint and no Changed.
  if (e->button() == Qt::LeftButton)
    ForegroundIndex = cell;
  else if (e->button() == Qt::RightButton)
    BackgroundIndex = cell;
  else
    return;
  update();
  emit Changed();
}

// --------------------------------------------------------------- dialog

TColorControl::TColorControl(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ColorControl"));
  auto* top = new QVBoxLayout(this);
  auto* upper = new QHBoxLayout;
  top->addLayout(upper);

  auto* gridColumn = new QVBoxLayout;
  ColorGrid = new TColorGrid(this);
  gridColumn->addWidget(ColorGrid);
  upper->addLayout(gridColumn);

  auto* checks = new QVBoxLayout;
  BoldCheckbox = new QCheckBox(QStringLiteral("Bold"), this);
  BoldCheckbox->setObjectName(QStringLiteral("BoldCheckbox"));
  ItalicCheckBox = new QCheckBox(QStringLiteral("Italic"), this);
  ItalicCheckBox->setObjectName(QStringLiteral("ItalicCheckBox"));
  UnderlineCheckBox = new QCheckBox(QStringLiteral("Underline"), this);
  UnderlineCheckBox->setObjectName(QStringLiteral("UnderlineCheckBox"));
  for (QCheckBox* c : {BoldCheckbox, ItalicCheckBox, UnderlineCheckBox}) {
    checks->addWidget(c);
    connect(c, &QCheckBox::toggled, this, &TColorControl::StyleChecked);
  }
  checks->addStretch();
  upper->addLayout(checks);

  top->addWidget(new QLabel(QStringLiteral("Left Mousebutton = FG               Right Mousebutton = BG"), this));
  top->addWidget(new QLabel(QStringLiteral("Example"), this));
  ExampleBox = new QListWidget(this);
  ExampleBox->setObjectName(QStringLiteral("ExampleBox"));
  ExampleBox->addItems({QStringLiteral("This is your color definition."), QStringLiteral("If you like it, press OK"),
                        QStringLiteral("                   or correct the color"),
                        QStringLiteral("                   or press CANCEL"), QStringLiteral("Have fun.")});
  ExampleBox->setSelectionMode(QAbstractItemView::NoSelection);
  ExampleBox->setFocusPolicy(Qt::NoFocus);
  ExampleBox->setAutoFillBackground(true);
  top->addWidget(ExampleBox);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  for (QPushButton* b : {OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  top->addLayout(buttons);

  connect(ColorGrid, &TColorGrid::Changed, this, &TColorControl::ColorGridChanged);
  connect(OkBtn, &QPushButton::clicked, this, &TColorControl::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TColorControl::CancelBtnClick);
}

void TColorControl::SetForegroundColor(TColor color) {
  ForegroundColor = color;
  SampleFg = color;
  ColorGrid->ForegroundIndex = ColorGridIndex(color);
  ColorGrid->update();
}

void TColorControl::SetBackgroundColor(TColor color) {
  BackgroundColor = color;
  SampleBg = color;
  ColorGrid->BackgroundIndex = ColorGridIndex(color);
  ColorGrid->update();
}

void TColorControl::showEvent(QShowEvent* e) {
  // The sample starts from the values as set, also for a colour that is not
  // on the grid, so that OK without a change returns them unchanged.
  SampleFg = ForegroundColor;
  SampleBg = BackgroundColor;
  SampleFontStyle = FontStyle;
  // The blockers keep setChecked from running StyleChecked once for each box; ShowSample runs once
  // below, after all three are set.
  const QSignalBlocker b1(BoldCheckbox), b2(ItalicCheckBox), b3(UnderlineCheckBox);
  BoldCheckbox->setChecked(FontStyle & fsBold);
  ItalicCheckBox->setChecked(FontStyle & fsItalic);
  UnderlineCheckBox->setChecked(FontStyle & fsUnderline);
  ShowSample();
  QDialog::showEvent(e);
}

void TColorControl::ColorGridChanged() {
  // The grid's picks replace the sample colours even when the starting colour was not on the grid.
  SampleBg = ColorGrid->BackgroundColor();
  SampleFg = ColorGrid->ForegroundColor();
  ShowSample();
}

void TColorControl::StyleChecked() {
  uint8_t checked = 0;
  if (BoldCheckbox->isChecked()) checked |= fsBold;
  if (ItalicCheckBox->isChecked()) checked |= fsItalic;
  if (UnderlineCheckBox->isChecked()) checked |= fsUnderline;
  // Styles without a check box here (strike-out) stay as they were set.
  SampleFontStyle = static_cast<uint8_t>((SampleFontStyle & ~kCheckedStyles) | checked);
  ShowSample();
}

void TColorControl::ShowSample() {
  QPalette pal = ExampleBox->palette();
  // Base and Window are both set so that the list's background shows the colour, since the box
  // fills its own background.
  pal.setColor(QPalette::Base, ToQColor(SampleBg));
  pal.setColor(QPalette::Window, ToQColor(SampleBg));
  pal.setColor(QPalette::Text, ToQColor(SampleFg));
  ExampleBox->setPalette(pal);
  // With the TypeWriter hint, Qt picks a fixed-pitch font when Courier is not installed.
  QFont f(QStringLiteral("Courier"));
  f.setStyleHint(QFont::TypeWriter);
  f.setBold(SampleFontStyle & fsBold);
  f.setItalic(SampleFontStyle & fsItalic);
  f.setUnderline(SampleFontStyle & fsUnderline);
  f.setStrikeOut(SampleFontStyle & fsStrikeOut);
  ExampleBox->setFont(f);
}

void TColorControl::OkBtnClick() {
  // The sample values become the dialog's values only here.
  ForegroundColor = SampleFg;
  BackgroundColor = SampleBg;
  FontStyle = SampleFontStyle;
  accept();
}

void TColorControl::CancelBtnClick() { reject(); }

}  // namespace quv
