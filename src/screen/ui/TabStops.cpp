/*
 * Builds the tab stops dialog and its slider. TTabSlider keeps one flag per column 1..132 in
 * Marks, and after the style has painted the slider it draws a tick under the groove for each set
 * flag, placed by TickX from the same style geometry. TQuvTabStops wires Set Tab and Reset Tab to
 * mark or clear the slider's current value, and mirrors that value in the five-digit label.
 * Execute copies the caller's array into the marks and runs the dialog modally; only on OK does it
 * copy the marks back, so Cancel leaves the array untouched.
 */
#include "screen/ui/TabStops.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace quv {

// The range starts at 0 although marks exist only from 1, so at value 0 Set Tab and Reset Tab
// change nothing. The minimum width reserves 4 pixels per column plus 40.
TTabSlider::TTabSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("SlideBar"));
  setRange(0, 132);
  setPageStep(8);
  setMinimumWidth(132 * 4 + 40);
  setMinimumHeight(36);
}

// Every change repaints, so a tick appears or vanishes at once.
void TTabSlider::SetMark(int col, bool on) {
  if (col < 1 || col > 132) return;
  Marks[static_cast<size_t>(col)] = on;
  update();
}

// Bounds are checked before indexing, so column 0 or 133 reads false rather than reading past the
// array.
bool TTabSlider::Mark(int col) const { return col >= 1 && col <= 132 && Marks[static_cast<size_t>(col)]; }

// Places the tick where the handle's centre would sit at value col. The travel is the groove width
// less the handle width, offset by half a handle. With a 540-pixel groove and a 20-pixel handle,
// column 66 of 0..132 lands 260 + 10 pixels right of the groove's left edge. std::max keeps the
// span at least 1 for a collapsed widget.
int TTabSlider::TickX(int col) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const int span = groove.width() - handle.width();
  return groove.left() + handle.width() / 2 +
         QStyle::sliderPositionFromValue(minimum(), maximum(), col, std::max(1, span), opt.upsideDown);
}

// The base slider is painted first, so the ticks are drawn over it.
void TTabSlider::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // A short double line, 10 pixels long, under the groove.
  const int top = std::min(height() - 11, groove.bottom() + 3);
  // top is capped at height - 11 so the ten-pixel tick stays inside the widget when the groove
  // sits low. The second line, one pixel to the right, makes each tick two pixels wide.
  for (int col = 1; col <= 132; ++col) {
    if (!Marks[static_cast<size_t>(col)]) continue;
    const int x = TickX(col);
    p.drawLine(x, top, x, top + 9);
    p.drawLine(x + 1, top, x + 1, top + 9);
  }
}

TQuvTabStops::TQuvTabStops(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TQuvTabStops"));
  setWindowTitle(QStringLiteral("Set Tab Stops"));
  SlideBar = new TTabSlider(this);
  PositionLbl = new QLabel(QStringLiteral("00000"), this);
  PositionLbl->setObjectName(QStringLiteral("PositionLbl"));
  SetBtn = new QPushButton(QStringLiteral("Set Tab"), this);
  SetBtn->setObjectName(QStringLiteral("SetBtn"));
  ResetBtn = new QPushButton(QStringLiteral("Reset Tab"), this);
  ResetBtn->setObjectName(QStringLiteral("ResetBtn"));
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  HelpBtn->setAutoDefault(false);
  auto* top = new QHBoxLayout;
  top->addWidget(SlideBar, 1);
  top->addWidget(PositionLbl);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {SetBtn, ResetBtn}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (QPushButton* b : {OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // Pads to five digits, so value 8 shows 00008. Execute repeats this formatting because
  // valueChanged does not fire when the value stays put.
  auto showPosition = [this] { PositionLbl->setText(QStringLiteral("%1").arg(SlideBar->value(), 5, 10, QLatin1Char('0'))); };
  connect(SlideBar, &QSlider::valueChanged, this, showPosition);
  // Both buttons act on the column under the slider, and SetMark ignores column 0.
  connect(SetBtn, &QPushButton::clicked, this, [this] { SlideBar->SetMark(SlideBar->value(), true); });
  connect(ResetBtn, &QPushButton::clicked, this, [this] { SlideBar->SetMark(SlideBar->value(), false); });
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Help calls OnHelp only when one is set and never closes the dialog.
  connect(HelpBtn, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
}

// Entry col-1 maps to mark col, and any nonzero entry counts as a stop. Every mark is reset from
// the array on each call, so marks from an earlier cancelled run do not carry over. Stops are
// written back as 0 or 1 only.
bool TQuvTabStops::Execute(std::array<uint8_t, 132>& stops) {
  for (int col = 1; col <= 132; ++col) SlideBar->SetMark(col, stops[static_cast<size_t>(col - 1)] != 0);
  PositionLbl->setText(QStringLiteral("%1").arg(SlideBar->value(), 5, 10, QLatin1Char('0')));
  if (exec() != QDialog::Accepted) return false;
  for (int col = 1; col <= 132; ++col) stops[static_cast<size_t>(col - 1)] = SlideBar->Mark(col) ? 1 : 0;
  return true;
}

}  // namespace quv
