/*
 * Converts between text and numbers with fixed-width renderings and 16- or 32-bit arithmetic that
 * wraps. The two parsers for user input trim blanks, pick hexadecimal or decimal from a trailing
 * letter, and share ParseDecimal16 and ParseHex16. The hexadecimal path goes through IsHex4, which
 * pads and upper-cases its argument in place before HexToWord reads it. All the renderings go
 * through ToHex and ToDec.
 */
#include "base/StringHelpers.h"

namespace quv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Decimal reading shared by both parsers: right to left, a weight that grows
// by 10 at every position, blanks take a position and add nothing, anything
// else rejects the text. 16-bit arithmetic.
TParsedNumber ParseDecimal16(std::string_view text) {
  // A blank takes a position: "1 2" is 2 + 1·100 = 102. Sums wrap at 65536, so "70000" gives 4464,
  // and an empty text is accepted as 0.
  TParsedNumber result{true, 0};
  uint16_t weight = 1;
  for (size_t i = text.size(); i-- > 0;) {
    char c = text[i];
    if (IsDigit(c)) {
      result.Value = static_cast<uint16_t>(result.Value + weight * static_cast<uint16_t>(c - '0'));
    } else if (c != ' ') {
      return TParsedNumber{false, 0};
    }
    weight = static_cast<uint16_t>(weight * 10u);
  }
  return result;
}

// Taken by value because IsHex4 rewrites the copy; "a" becomes "000A" before HexToWord reads it.
TParsedNumber ParseHex16(std::string text) {
  if (!IsHex4(text)) return TParsedNumber{false, 0};
  return TParsedNumber{true, HexToWord(text)};
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  // Only the blank is trimmed; an empty text or one of blanks alone gives "".
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes up to U+07FF and three above that: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) AppendUtf8(out, c);
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  return std::string(text.substr(0, last + 1));
}

std::string StripLeadingZeros(std::string_view text) {
  // "0012" gives "12"; a text of zeros alone gives "", which the callers below read as 0.
  size_t first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first));
}

bool HasNonBlank(std::string_view text) {
  return text.find_first_not_of(' ') != std::string_view::npos;
}

std::string PadHex4(std::string_view text) {
  // "A" becomes "000A"; a text longer than four characters becomes "0000".
  if (text.size() > 4) return "0000";
  return std::string(4 - text.size(), '0') + std::string(text);
}

bool IsHex4(std::string& text) {
  // Changes the caller's string: the first four characters are checked and upper-cased, and any
  // beyond them are left as they are.
  if (text.size() < 4) text = PadHex4(text);
  bool ok = true;
  for (size_t i = 0; i < 4; ++i) {
    char& c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!IsHexDigit(c)) ok = false;
  }
  return ok;
}

uint8_t HexDigitValue(char c) {
  if (IsDigit(c)) return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  // A non-hexadecimal character counts as 0, so HexToWord("1G") is 0x10.
  return 0;
}

char HexDigitChar(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return kDigits[value & 0x0F];
}

uint16_t HexToWord(std::string_view text) {
  uint16_t value = 0;
  // Each digit shifts the sum by four bits, and the sum wraps at 16 bits.
  for (char c : text) value = static_cast<uint16_t>(value * 16u + HexDigitValue(c));
  return value;
}

namespace {
std::string ToHex(uint32_t value, int digits) {
  // Fills from the right and stops at the width, so higher digits are dropped; LongToHex8(0x1F)
  // gives "0000001F".
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = HexDigitChar(value & 0x0F);
    value >>= 4;
  }
  return out;
}

std::string ToDec(uint32_t value, int digits) {
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out;
}
}  // namespace

std::string ByteToHex2(uint8_t value) { return ToHex(value, 2); }
std::string WordToHex4(uint16_t value) { return ToHex(value, 4); }
std::string LongToHex8(uint32_t value) { return ToHex(value, 8); }

uint8_t Hex2ToByte(std::string_view text) {
  // A missing character counts as 0: "A" gives 0xA0 and "" gives 0.
  uint8_t high = text.size() > 0 ? HexDigitValue(text[0]) : 0;
  uint8_t low = text.size() > 1 ? HexDigitValue(text[1]) : 0;
  return static_cast<uint8_t>(high * 16 + low);
}

std::string ByteToDec3(uint8_t value) { return ToDec(value, 3); }
std::string WordToDec5(uint16_t value) { return ToDec(value, 5); }
std::string IntToDec10(uint32_t value) { return ToDec(value, 10); }

TParsedNumber ParseNumberH(std::string_view text) {
  std::string t = TrimBlanks(text);
  // An empty or all-blank text is a valid 0 for both parsers.
  if (t.empty()) return TParsedNumber{true, 0};
  char last = t.back();
  // "1FH" reads as hexadecimal 0x1F and "10" as decimal 10; ParseNumberT reverses this, so there
  // "10" is 0x10 and "10T" is 10.
  if (last == 'H' || last == 'h') {
    t.pop_back();
    return ParseHex16(t);
  }
  return ParseDecimal16(t);
}

TParsedNumber ParseNumberT(std::string_view text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return TParsedNumber{true, 0};
  char last = t.back();
  if (last == 'T' || last == 't') {
    t.pop_back();
    return ParseDecimal16(t);
  }
  return ParseHex16(t);
}

int16_t StrToSmallInt(std::string_view text) {
  // Zeros are stripped before the sign is checked, so "00-5" gives -5. Non-digits are skipped but
  // still take a position, so "1x2" gives 102. The value wraps at 16 bits, so "40000" gives
  // -25536.
  std::string t = StripLeadingZeros(TrimBlanks(text));
  if (t.empty()) return 0;
  bool negative = false;
  if (t.front() == '-') {
    negative = true;
    t.erase(0, 1);
  }
  uint16_t value = 0;
  uint16_t weight = 1;
  for (size_t i = t.size(); i-- > 0;) {
    if (IsDigit(t[i])) value = static_cast<uint16_t>(value + weight * static_cast<uint16_t>(t[i] - '0'));
    weight = static_cast<uint16_t>(weight * 10u);
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// A sign is no sign here: "-5" gives 5, and the sum wraps at 32 bits.
uint32_t StrToIntDigits(std::string_view text) {
  std::string t = StripLeadingZeros(TrimBlanks(text));
  uint32_t value = 0;
  uint32_t weight = 1;
  for (size_t i = t.size(); i-- > 0;) {
    if (IsDigit(t[i])) value += weight * static_cast<uint32_t>(t[i] - '0');
    weight *= 10u;
  }
  return value;
}

}  // namespace quv
