/*
 * Draws a fixed-height bar with its caption in a left area LabelWidthValue pixels wide, followed
 * by twelve equal keys separated by Space-pixel gaps. Each key has an optional bevel and shows its
 * hint centred and clipped inside it. KeySpan is the only code that computes key geometry, and
 * painting, click handling and tooltips all go through it, so they agree for the current width.
 * Setters clamp negative sizes to zero and repaint. A left click on a key calls OnMouseClk with
 * its number, and moving onto another key changes the tooltip to that key's hint.
 */
#include "keyboard/ui/QuvSoftK.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace quv {

TQuvSoftK::TQuvSoftK(QWidget* parent) : QWidget(parent) {
  setFixedHeight(20);
  // The minimum width keeps at least the whole caption area.
  setMinimumWidth(LabelWidthValue);
  setMouseTracking(true);
}

void TQuvSoftK::SetSoftKeyLabel(const QString& text) {
  Label = text;
  update();
}

void TQuvSoftK::SetHint(int index, const QString& text) {
  // Indexes outside 1..12 are ignored, and nothing is repainted.
  if (index < 1 || index > 12) return;
  Hints[static_cast<size_t>(index - 1)] = text;
  update();
}

QString TQuvSoftK::HintOf(int index) const {
  return index >= 1 && index <= 12 ? Hints[static_cast<size_t>(index - 1)] : QString();
}

void TQuvSoftK::SetLabelWidth(int w) {
  LabelWidthValue = std::max(0, w);
  setMinimumWidth(LabelWidthValue);
  update();
}

void TQuvSoftK::SetBevel(TBevel b) {
  Bevel = b;
  update();
}

void TQuvSoftK::SetBevelWidth(int w) {
  BevelWidth = std::max(0, w);
  update();
}

void TQuvSoftK::SetSpace(int s) {
  Space = std::max(0, s);
  update();
}

void TQuvSoftK::resizeEvent(QResizeEvent* e) {
  // A resize narrower than the caption area is widened back to it.
  if (width() < LabelWidthValue) resize(LabelWidthValue, height());
  QWidget::resizeEvent(e);
}

std::pair<int, int> TQuvSoftK::KeySpan(int index) const {
  // Key i covers the pixels from its left x up to (not including) x + w,
  // the last key up to the frame less Space; Space pixels of gap follow each
  // key. A click on a gap pixel belongs to no key.
  const int clientRight = width();
  // With width 219, Space 1 and LabelWidthValue 45: x0 is 47 and w is (219-47-12-1)/12 = 13. Key 1
  // spans 47..59 and key 2 spans 61..73. Key 12 runs from 201 to 219-1-1 = 217, exclusive, so it
  // spans 201..216. The last key takes the remainder of the division.
  const int x0 = LabelWidthValue + Space + 1;
  const int w = std::max(0, (clientRight - x0 - 12 * Space - 1) / 12);
  int left = x0;
  int end = left;
  // left moves on only before the final pass, so it stays at the start of the requested key. An
  // index of 0 or less skips the loop and gives {x0, x0-1}, an empty span.
  for (int i = 1; i <= index; ++i) {
    end = i == 12 ? clientRight - Space - 1 : std::min(left + w, clientRight - Space - 1);
    if (i < index) left = end + Space;
  }
  return {left, end - 1};
}

int TQuvSoftK::KeyAt(int x) const {
  for (int i = 1; i <= 12; ++i) {
    auto [l, r] = KeySpan(i);
    if (x >= l && x <= r) return i;
  }
  // Zero covers the caption, the gaps and the pixels right of the last key.
  return 0;
}

void TQuvSoftK::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor background = palette().color(QPalette::Button);
  p.fillRect(rect(), background);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(palette().color(QPalette::ButtonText));
  // The caption area ends at LabelWidthValue, or at the inner right edge on a narrower bar.
  const QRect caption(inner.left(), inner.top(), std::min(inner.right(), LabelWidthValue) - inner.left(), inner.height());
  p.drawText(caption, Qt::AlignCenter, Label);

  p.setFont(font());
  const QFontMetrics fm(font());
  for (int i = 1; i <= 12; ++i) {
    auto [l, r] = KeySpan(i);
    const QRect key(l, inner.top(), r - l + 1, inner.height());
    // A key no wider than both bevels together is skipped entirely, with no bevel and no hint.
    if (key.width() <= 2 * BevelWidth) continue;
    if (Bevel != TBevel::None && BevelWidth > 0) {
      const QColor shadow = palette().color(QPalette::Dark);
      const QColor light = palette().color(QPalette::Light);
      // Lowered draws dark top and left edges and light bottom and right edges. Raised and Space
      // both draw light top and left edges with black bottom and right edges.
      const QColor tl = Bevel == TBevel::Lowered ? shadow : light;
      const QColor br = Bevel == TBevel::Lowered ? light : QColor(Qt::black);
      for (int b = 0; b < BevelWidth; ++b) {
        // Each pass draws one ring a pixel further in. The extra -1 is needed because QRect's
        // right and bottom are the last pixels drawn.
        const QRect f = key.adjusted(b, b, -b - 1, -b - 1);
        p.setPen(tl);
        p.drawLine(f.topLeft(), f.topRight());
        p.drawLine(f.topLeft(), f.bottomLeft());
        p.setPen(br);
        p.drawLine(f.bottomLeft(), f.bottomRight());
        p.drawLine(f.topRight(), f.bottomRight());
      }
    }
    const QString& text = Hints[static_cast<size_t>(i - 1)];
    if (!text.isEmpty()) {
      p.save();
      p.setClipRect(key.adjusted(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth));
      p.setPen(palette().color(QPalette::ButtonText));
      // Text wider than the key starts one pixel in and is cut at the right by the clip rectangle.
      const int dx = std::max(1, (key.width() - fm.horizontalAdvance(text)) / 2);
      const int dy = std::max(0, (key.height() - fm.height()) / 2);
      p.drawText(key.left() + dx, key.top() + dy + fm.ascent(), text);
      p.restore();
    }
  }
}

void TQuvSoftK::mousePressEvent(QMouseEvent* e) {
  // Only the left button counts, and only when a handler is set.
  if (e->button() != Qt::LeftButton || !OnMouseClk) return;
  const QPoint pos = e->position().toPoint();
  if (pos.y() < 0 || pos.y() >= height()) return;
  if (int key = KeyAt(pos.x())) OnMouseClk(key);
}

void TQuvSoftK::mouseMoveEvent(QMouseEvent* e) {
  const int key = KeyAt(e->position().toPoint().x());
  // LastHinted stops the tooltip from being reset on every move within one key. Moving over the
  // caption or a gap keeps the last key's tooltip.
  if (key != 0 && key != LastHinted) {
    LastHinted = key;
    setToolTip(HintOf(key));
    // Hiding the current tip lets the new key's hint show on the next hover instead of the old one
    // staying up.
    QToolTip::hideText();
  }
}

}  // namespace quv
