// Text and number conversions used all over the terminal: trimming,
// fixed-width decimal and upper-case hexadecimal renderings, and the lenient
// number parsers for values the user types. They treat only the blank
// (code 32) as white space. 16- and 32-bit results wrap as the switch's own
// tools do, so the arithmetic is done in unsigned types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quv {

std::string TrimBlanks(std::string_view text);
// A UTF-16 code unit (of the basic plane) appended as UTF-8; a text so.
void AppendUtf8(std::string& out, char16_t c);
std::string Utf8(std::u16string_view text);
std::string TrimRight(std::string_view text);
std::string StripLeadingZeros(std::string_view text);
bool HasNonBlank(std::string_view text);

// Shorter than 4: left-padded with "0"; longer than 4: "0000".
std::string PadHex4(std::string_view text);
// Pads a short text to 4, upper-cases the first four characters in place and
// tells whether those four are hexadecimal digits.
bool IsHex4(std::string& text);

uint8_t HexDigitValue(char c);
char HexDigitChar(unsigned value);
uint16_t HexToWord(std::string_view text);

std::string ByteToHex2(uint8_t value);
std::string WordToHex4(uint16_t value);
std::string LongToHex8(uint32_t value);
uint8_t Hex2ToByte(std::string_view text);

std::string ByteToDec3(uint8_t value);
std::string WordToDec5(uint16_t value);
std::string IntToDec10(uint32_t value);

struct TParsedNumber {
  bool Ok = false;
  uint16_t Value = 0;
};

// Decimal, or hexadecimal with a trailing "H"/"h".
TParsedNumber ParseNumberH(std::string_view text);
// Hexadecimal, or decimal with a trailing "T"/"t".
TParsedNumber ParseNumberT(std::string_view text);
int16_t StrToSmallInt(std::string_view text);
uint32_t StrToIntDigits(std::string_view text);

}  // namespace quv
