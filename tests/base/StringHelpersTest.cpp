/*
 * Table-driven checks of the string helpers: trimming that treats only spaces as blanks,
 * four-digit hex fields, fixed-width hex and decimal renderings, and lenient number parsers. On
 * overflow these parsers wrap rather than fail, and an empty text gives 0.
 */
#include <gtest/gtest.h>

#include "base/StringHelpers.h"

using namespace quv;

TEST(StringHelpers, Trimming) {
  // Each row gives the text, then the expected TrimBlanks and TrimRight results and the
  // HasNonBlank answer.
  const std::tuple<std::string, std::string, std::string, bool> cases[] = {
      // text, TrimBlanks, TrimRight, HasNonBlank
      {"", "", "", false},
      {"    ", "", "", false},
      {"  a b  ", "a b", "  a b", true},
      {"\tx\t", "\tx\t", "\tx\t", true},  // only blanks count
      {"x", "x", "x", true},
  };
  for (const auto& [text, trim, right, nonBlank] : cases) {
    EXPECT_EQ(TrimBlanks(text), trim) << '"' << text << '"';
    EXPECT_EQ(TrimRight(text), right) << '"' << text << '"';
    EXPECT_EQ(HasNonBlank(text), nonBlank) << '"' << text << '"';
  }
  EXPECT_EQ(StripLeadingZeros("000120"), "120");
  // A text made only of zeros strips to empty, not to "0".
  EXPECT_EQ(StripLeadingZeros("0000"), "");
  // A leading blank stops the stripping.
  EXPECT_EQ(StripLeadingZeros(" 01"), " 01");
}

TEST(StringHelpers, HexFourDigitFields) {
  EXPECT_EQ(PadHex4("7"), "0007");
  EXPECT_EQ(PadHex4(""), "0000");
  EXPECT_EQ(PadHex4("abcd"), "abcd");
  // A text longer than four digits does not fit, and gives "0000" rather than being cut.
  EXPECT_EQ(PadHex4("12345"), "0000");

  // IsHex4 edits its argument in place: it pads to four and upper-cases the hex letters, even when
  // it fails, as "12g4" becoming "12G4" and "-1" padded to "00-1" show.
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"ab", true, "00AB"},     {"fFfF", true, "FFFF"}, {"12g4", false, "12G4"},
      {"12345", true, "12345"},  // longer texts are checked on their first four
      {"abcdz", true, "ABCDz"}, {"", true, "0000"},     {"-1", false, "00-1"},
  };
  for (auto [text, ok, after] : cases) {
    std::string t = text;
    EXPECT_EQ(IsHex4(t), ok) << text;
    EXPECT_EQ(t, after) << text;
  }
}

TEST(StringHelpers, DigitsAndRenderings) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('f'), 15);
  // Characters that are not hex digits give 0 rather than an error.
  EXPECT_EQ(HexDigitValue('g'), 0);
  EXPECT_EQ(HexDigitValue(' '), 0);
  EXPECT_EQ(HexDigitChar(0), '0');
  EXPECT_EQ(HexDigitChar(11), 'B');
  EXPECT_EQ(HexToWord("1aF"), 0x1AF);
  // 0x12345 keeps its low 16 bits, 0x2345.
  EXPECT_EQ(HexToWord("12345"), 0x2345);  // kept to 16 bits
  // "1x" reads as 1*16 + 0.
  EXPECT_EQ(HexToWord("1x"), 0x10);       // non-hex counts as 0
  EXPECT_EQ(ByteToHex2(0x0A), "0A");
  EXPECT_EQ(WordToHex4(0xBEEF), "BEEF");
  EXPECT_EQ(WordToHex4(0x1), "0001");
  EXPECT_EQ(LongToHex8(0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(LongToHex8(0x100), "00000100");
  EXPECT_EQ(Hex2ToByte("7f"), 0x7F);
  // Only the first two characters are read.
  EXPECT_EQ(Hex2ToByte("FF00"), 0xFF);
  EXPECT_EQ(Hex2ToByte("F"), 0xF0);  // a short text reads as if padded
  EXPECT_EQ(Hex2ToByte(""), 0);
  EXPECT_EQ(ByteToDec3(7), "007");
  EXPECT_EQ(ByteToDec3(255), "255");
  EXPECT_EQ(WordToDec5(65535), "65535");
  EXPECT_EQ(WordToDec5(42), "00042");
  EXPECT_EQ(IntToDec10(123), "0000000123");
  EXPECT_EQ(IntToDec10(4294967295u), "4294967295");
}

// A trailing H marks hex and anything else is decimal, so "1A" fails; outer blanks are ignored and
// an inner blank counts as 0, giving " 1 2 " = 102.
TEST(StringHelpers, ParseNumberH) {
  const std::tuple<std::string, bool, uint16_t> cases[] = {
      {"1A", false, 0},       {"1AH", true, 26},  {"1ah", true, 26}, {"12345H", true, 0x2345},
      {"", true, 0},          {"   ", true, 0},   {"20", true, 20},  {" 1 2 ", true, 102},  // blanks take a place
      {"65535", true, 65535}, {"65536", true, 0},                                           // 16-bit wrap
      {"ZZH", false, 0},      {"H", true, 0},     {"-5", false, 0},
  };
  for (auto [text, ok, value] : cases) {
    TParsedNumber n = ParseNumberH(text);
    EXPECT_EQ(n.Ok, ok) << '"' << text << '"';
    if (ok) {
      // The value is compared only where parsing is expected to succeed.
      EXPECT_EQ(n.Value, value) << text;
    }
  }
}

// The default here is hex, and a trailing T marks decimal; 99999T wraps to 99999 - 65536 = 34463.
TEST(StringHelpers, ParseNumberT) {
  const std::tuple<std::string, bool, uint16_t> cases[] = {
      {"20", true, 0x20},     {"20T", true, 20}, {"20t", true, 20}, {"", true, 0},
      {"ffff", true, 0xFFFF}, {"G1", false, 0},  {"1aT", false, 0}, {"99999T", true, static_cast<uint16_t>(99999)},
  };
  for (auto [text, ok, value] : cases) {
    TParsedNumber n = ParseNumberT(text);
    EXPECT_EQ(n.Ok, ok) << '"' << text << '"';
    if (ok) {
      EXPECT_EQ(n.Value, value) << text;
    }
  }
}

TEST(StringHelpers, LenientIntegers) {
  EXPECT_EQ(StrToIntDigits("Line 12"), 12u);
  // A letter after the digits counts as a 0 digit, so "12a" gives 120, while the surrounding
  // blanks in "  0042 " add nothing.
  EXPECT_EQ(StrToIntDigits("12a"), 120u);  // the letter still takes a position
  EXPECT_EQ(StrToIntDigits("  0042 "), 42u);
  EXPECT_EQ(StrToIntDigits(""), 0u);
  // 4294967296 is 2^32, so a 32-bit wrap gives 0.
  EXPECT_EQ(StrToIntDigits("4294967296"), 0u);  // 32-bit wrap
  EXPECT_EQ(StrToSmallInt("-12"), -12);
  EXPECT_EQ(StrToSmallInt("007"), 7);
  // 32768 wraps in 16 bits to -32768.
  EXPECT_EQ(StrToSmallInt("32768"), -32768);  // 16-bit wrap
  EXPECT_EQ(StrToSmallInt("-"), 0);
  EXPECT_EQ(StrToSmallInt(""), 0);
  EXPECT_EQ(StrToSmallInt("1x"), 10);
}
