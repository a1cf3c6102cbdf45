#include "screen/ui/QtFontMetrics.h"

#include <QFontMetrics>

namespace quv {

QFont MakeFont(const std::string& faceName, int pointSize, uint8_t style) {
  QFont font(QString::fromStdString(faceName));
  font.setStyleHint(QFont::TypeWriter);  // a fixed-pitch stand-in when the face is missing
  font.setPointSize(pointSize > 0 ? pointSize : 8);
  font.setBold(style & fs::Bold);
  font.setItalic(style & fs::Italic);
  font.setUnderline(style & fs::Underline);
  font.setStrikeOut(style & fs::StrikeOut);
  return font;
}

bool TQtFontMetrics::Measure(const std::string& faceName, int pointSize, uint8_t style, TFontMetric& out) {
  if (pointSize <= 0) return false;
  const QFontMetrics fm(MakeFont(faceName, pointSize, style));
  // The cell width is the advance of a fixed-pitch character.
  out.AveCharWidth = fm.horizontalAdvance(QLatin1Char('M'));
  out.Height = fm.height();
  out.ExternalLeading = std::max(0, fm.leading());
  out.Overhang = 0;
  return out.AveCharWidth > 0 && out.Height > 0;
}

}  // namespace quv
