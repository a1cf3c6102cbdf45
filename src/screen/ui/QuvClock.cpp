/*
 * Draws a one-row status bar that shows either a clock with ten text panels or six resource
 * panels. A left click toggles between the two when AllowClick is set. An 800 ms timer polls the
 * clock text, the lock-key bits or the resource figures. It repaints only when what would be drawn
 * differs from what was last painted. Texts, alerts and gauge values come from BarState, and the
 * callbacks LockState, ResourceSource and LinesSource supply live data. Setters return early or
 * repaint only on a real change.
 */
#include "screen/ui/QuvClock.h"

#include <QEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QTimerEvent>
#include <algorithm>

namespace quv {

TQuvClock::TQuvClock(QWidget* parent) : QWidget(parent) {
  setMinimumWidth(ClockWidthValue);
  setFixedHeight(20);
  setToolTip(HintNow);
  UpdateAlertFont();
  // Ticks come to timerEvent. A period under one second means each change of the seconds is seen.
  Timer.start(800, this);
}

QSize TQuvClock::sizeHint() const { return QSize(std::max(219, ClockWidthValue), 20); }

void TQuvClock::SetPanelMode(TPanelMode mode) {
  // The painted caches are cleared even when the mode is unchanged. The next tick then finds a
  // difference and repaints.
  PaintedResources = TResourceFigures{};
  PaintedClock.clear();
  if (mode == Mode) return;
  Mode = mode;
  TimerStep();
  // The tooltip pair follows the mode: the hint of the new mode becomes current and the old one is
  // kept for the next toggle.
  std::swap(HintNow, HintNext);
  setToolTip(HintNow);
  update();
}

void TQuvClock::SetClockWidth(int w) {
  ClockWidthValue = std::max(0, w);
  setMinimumWidth(ClockWidthValue);
  update();
}

void TQuvClock::SetBevel(TBevel b) {
  Bevel = b;
  update();
}

void TQuvClock::SetBevelWidth(int w) {
  BevelWidth = std::max(0, w);
  update();
}

void TQuvClock::SetSpace(int s) {
  Space = std::max(0, s);
  update();
}

void TQuvClock::SetAlertFont(const QFont& f) {
  AlertFontValue = f;
  // Once a font is set explicitly, the alert font no longer follows the widget's font. Alerts then
  // keep the normal text colour instead of red.
  AlertMatch = false;
  update();
}

void TQuvClock::UpdateAlertFont() {
  // While AlertMatch is set, the alert font tracks the widget font. This runs on FontChange and
  // before each resource paint.
  if (AlertMatch) AlertFontValue = font();
}

void TQuvClock::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) UpdateAlertFont();
  QWidget::changeEvent(e);
}

void TQuvClock::SetFlag(bool& field, bool v) {
  if (field == v) return;
  field = v;
  update();
}

void TQuvClock::SetGauge(bool v) {
  // BarState's setters return whether the value changed, so an unchanged value triggers no
  // repaint.
  if (BarState.SetGauge(v)) update();
}
void TQuvClock::SetGaugeMin(int64_t v) {
  if (BarState.SetGaugeMin(v)) update();
}
void TQuvClock::SetGaugeMax(int64_t v) {
  if (BarState.SetGaugeMax(v)) update();
}
void TQuvClock::SetGaugeProgress(int64_t v) {
  if (BarState.SetGaugeProgress(v)) update();
}

QString TQuvClock::ClockText(const QTime& time, const QLocale& locale) {
  // The long format names the time zone ("t"); the clock leaves it out,
  // with the brackets or blanks around it.
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString clock;
  bool quoted = false;
  for (QChar c : format) {
    // A quote toggles quoting and is itself kept. Only a 't' outside quotes is dropped, so
    // "HH:mm:ss t" becomes "HH:mm:ss " and then "HH:mm:ss".
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || c != QLatin1Char('t')) clock += c;
  }
  // Removes the brackets that held the zone, as in "h:mm AP (t)". The simplified step then
  // collapses the leftover blanks.
  clock.replace(QStringLiteral("()"), QString());
  clock = clock.simplified();
  return locale.toString(time, clock).left(20);
}

uint32_t TQuvClock::CurrentBits() const {
  bool num = false, caps = false, scroll = false;
  // Without a LockState callback, all three keys count as off.
  if (LockState) LockState(num, caps, scroll);
  return BarState.IndicatorBits(num, caps, scroll);
}

void TQuvClock::TimerStep() {
  if (Mode == TPanelMode::pmResources) {
    TResourceFigures f = ResourceSource ? ResourceSource() : TResourceFigures{};
    if (!(f == PaintedResources)) {
      PaintedResources = f;
      update();
    }
    return;
  }
  const uint32_t bits = CurrentBits();
  const QString now = ClockText(QTime::currentTime());
  // PaintedClock is set in paintEvent, while PaintedBits is set here. Either one differing from
  // the current value starts a repaint.
  if (now != PaintedClock || bits != PaintedBits) {
    PaintedBits = bits;
    update();
  }
}

void TQuvClock::timerEvent(QTimerEvent* e) {
  if (e->timerId() == Timer.timerId()) TimerStep();
  else QWidget::timerEvent(e);
}

void TQuvClock::resizeEvent(QResizeEvent* e) {
  // The bar is never narrower than its clock.
  if (width() < ClockWidthValue) resize(ClockWidthValue, height());
  QWidget::resizeEvent(e);
}

void TQuvClock::mousePressEvent(QMouseEvent* e) {
  if (AllowClick && e->button() == Qt::LeftButton)
    SetPanelMode(Mode == TPanelMode::pmClock ? TPanelMode::pmResources : TPanelMode::pmClock);
}

void TQuvClock::DrawPanel(QPainter& p, const QRect& r, const QString& text, const QFont& f, const QColor& color) {
  // A panel no wider than its two bevels draws nothing, not even its bevel.
  if (r.width() <= 2 * BevelWidth) return;
  if (Bevel != TBevel::None && BevelWidth > 0) {
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Lowered puts the dark edge at the top left, raised puts it at the bottom right. Each pass
    // draws one pixel further in.
    const QColor topLeft = Bevel == TBevel::Lowered ? dark : light;
    const QColor bottomRight = Bevel == TBevel::Lowered ? light : dark;
    for (int i = 0; i < BevelWidth; ++i) {
      QRect b = r.adjusted(i, i, -i - 1, -i - 1);
      p.setPen(topLeft);
      p.drawLine(b.topLeft(), b.topRight());
      p.drawLine(b.topLeft(), b.bottomLeft());
      p.setPen(bottomRight);
      p.drawLine(b.bottomLeft(), b.bottomRight());
      p.drawLine(b.topRight(), b.bottomRight());
    }
  }
  if (text.isEmpty()) return;
  p.setFont(f);
  p.setPen(color);
  const QFontMetrics fm(f);
  const int freeW = r.width() - fm.horizontalAdvance(text);
  const int freeH = r.height() - fm.height();
  const QRect inner = r.adjusted(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth);
  p.save();
  p.setClipRect(inner);
  // Text is centred with at least a 1-pixel offset and clipped inside the bevel, so overlong text
  // is cut rather than spilling into the next panel.
  p.drawText(r.left() + std::max(1, freeW / 2), r.top() + std::max(1, freeH / 2) + fm.ascent(), text);
  p.restore();
}

void TQuvClock::DrawGauge(QPainter& p, const QRect& r) {
  const QRect inner(r.left() + 1, r.top() + 1, r.width() - 3, r.height() - 3);
  if (inner.width() <= 0 || inner.height() <= 0) return;
  p.fillRect(inner, palette().color(QPalette::Window));
  // The std::min caps the bar at the inner width if the percentage exceeds 100. For example, a
  // width of 80 at 50 percent gives 40.
  const int barWidth = std::min(inner.width(), inner.width() * BarState.GaugePercent() / 100);
  if (barWidth > 0) p.fillRect(QRect(inner.left(), inner.top(), barWidth, inner.height()), Qt::blue);
}

void TQuvClock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QFont normal = font();
  PaintedClock = ClockText(QTime::currentTime());
  if (LinesSource) BarState.LinesInBuffer = LinesSource();
  const int right = width();
  if (Mode == TPanelMode::pmClock) {
    const QColor text = palette().color(QPalette::WindowText);
    DrawPanel(p, QRect(0, 0, ClockWidthValue, height()), PaintedClock, normal, text);
    const int left = ClockWidthValue + Space;
    // For a width of 1019, a clock of 219 and a Space of 2: left is 221 and w is 77. Panel 9
    // starts at 932 and takes the remainder, 85.
    const int w = std::max(0, (right - left - 10 * Space) / 10);
    const auto texts = BarState.PanelTexts(CurrentBits());
    for (int i = 0; i < 10; ++i) {
      const int x = left + i * (w + Space);
      const int pw = i == 9 ? std::max(0, right - Space - x) : w;
      QRect panel(x, 0, pw, height());
      // When the gauge is on, panel 7 shows the gauge in place of its text.
      if (i == 7 && BarState.Gauge) {
        DrawPanel(p, panel, QString(), normal, text);
        DrawGauge(p, panel);
      } else {
        DrawPanel(p, panel, QString::fromStdString(texts[static_cast<size_t>(i)]), normal, text);
      }
    }
    return;
  }
  UpdateAlertFont();
  const QFont alert = AlertFontValue;
  const QColor text = palette().color(QPalette::WindowText);
  const auto texts = TStatusBarState::ResourceTexts(PaintedResources);
  const auto alerts = BarState.ResourceAlerts(PaintedResources);
  // Six panels share the width, with the last one taking any rounding remainder.
  const int w = std::max(0, (right - 5 * Space) / 6);
  for (int i = 0; i < 6; ++i) {
    const int x = i * (w + Space);
    const int pw = i == 5 ? std::max(0, right - x) : w;
    const bool isAlert = alerts[static_cast<size_t>(i)];
    // With a matching alert font the alert is the normal font in red.
    const QColor color = isAlert && AlertMatch ? QColor(Qt::red) : text;
    DrawPanel(p, QRect(x, 0, pw, height()), QString::fromStdString(texts[static_cast<size_t>(i)]),
              isAlert ? alert : normal, color);
  }
}

}  // namespace quv
