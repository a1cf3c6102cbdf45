// Character attributes of the screen buffer and the font metrics behind them.
// A record's key (colours, style, size, face name) identifies it; the metric
// fields are derived from the font and filled in when the record is
// registered in the attribute table.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quv {

// Font style bits of TTextAttributeRec::Style.
namespace fs {
inline constexpr uint8_t Bold = 1;
inline constexpr uint8_t Italic = 2;
inline constexpr uint8_t Underline = 4;
inline constexpr uint8_t StrikeOut = 8;
}  // namespace fs

// Face names are short strings of at most 60 characters.
inline constexpr size_t kFontNameMax = 60;

struct TTextAttributeRec {
  uint32_t ForeColor = 0x000000;  // 0x00BBGGRR
  uint32_t BackColor = 0xFFFFFF;
  uint8_t Style = 0;
  uint8_t Size = 8;  // points; twice the screen font size gives double width
  // Filled in by the table:
  uint8_t Width = 0;   // average character width (pixels)
  uint8_t Height = 0;  // character height plus external leading
  uint8_t BoldWidth = 0;
  uint8_t DoubleWidth = 0;  // average width at twice the size
  uint8_t DoubleHeight = 0;
  uint8_t ItalicWidth = 0;
  uint8_t MaxWidth = 0;  // largest of Width, BoldWidth, ItalicWidth
  uint8_t Overhang = 0;  // of the italic font
  std::string FontName = "Courier New";
};

// Same key: colours, style, size and the exact face name.
inline bool SameAttributeKey(const TTextAttributeRec& a, const TTextAttributeRec& b) {
  return a.ForeColor == b.ForeColor && a.BackColor == b.BackColor && a.Style == b.Style && a.Size == b.Size &&
         a.FontName == b.FontName;
}

// Text metrics of one font, in pixels.
struct TFontMetric {
  int AveCharWidth = 0;
  int Height = 0;  // ascent + descent
  int ExternalLeading = 0;
  int Overhang = 0;
};

// How the buffer learns the cell sizes of a font. The widget answers with
// the real font; headless users and tests use TFixedFontMetrics.
class IFontMetrics {
 public:
  virtual ~IFontMetrics() = default;
  // False when the font cannot be created.
  virtual bool Measure(const std::string& faceName, int pointSize, uint8_t style, TFontMetric& out) = 0;
};

// A fixed-pitch font model without any display: width 0.6 and height 1.2 of
// the pixel size at 96 dpi; bold and italic keep the width.
class TFixedFontMetrics : public IFontMetrics {
 public:
  bool Measure(const std::string& faceName, int pointSize, uint8_t style, TFontMetric& out) override;
};

// The platform's out-of-resources error, raised by the buffer with fixed
// texts when memory, fonts or the backing file fail.
class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quv
