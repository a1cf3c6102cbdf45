// Font metrics for the attribute table from the real fonts (QFontMetrics).
#pragma once

#include <QFont>

#include "screen/TextAttribute.h"

namespace quv {

class TQtFontMetrics : public IFontMetrics {
 public:
  bool Measure(const std::string& faceName, int pointSize, uint8_t style, TFontMetric& out) override;
};

// The font of a face, size and style set.
QFont MakeFont(const std::string& faceName, int pointSize, uint8_t style);

}  // namespace quv
