/*
 * Pins down the byte layout of the settings record. The field table must tile the record with no
 * gap or overlap, and the defaults must encode to known bytes at known offsets. Decoding then
 * encoding must reproduce any byte image exactly, including lengths beyond a field's capacity and
 * boolean bytes other than 0 and 1. The helpers that turn stored indexes into values are also
 * checked on out-of-range input.
 */
#include <gtest/gtest.h>

#include <random>

#include "settings/SettingsRec.h"
#include "support/TempDir.h"

using namespace quv;

namespace {

// Reads a fixture and copies at most one record's worth of bytes. A short file leaves the tail
// zero, and the size check reports it.
TSettingsBytes FixtureBytes(const std::string& name) {
  std::string data = quvtest::ReadWholeFile(std::string(QUV_FIXTURE_DIR) + "/settings/" + name);
  EXPECT_EQ(data.size(), kSettingsRecSize);
  TSettingsBytes bytes{};
  std::copy_n(data.begin(), std::min(data.size(), bytes.size()), bytes.begin());
  return bytes;
}

// Little-endian 32-bit read. The top byte is cast first because b[off + 3] is promoted to int, and
// shifting a value of 0x80 or more left by 24 does not fit in a signed int.
uint32_t U32At(const TSettingsBytes& b, size_t off) {
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

}  // namespace

// Each span must start where the previous one ended, the first at 0, and the last must end at
// kSettingsRecSize.
TEST(SettingsLayout, FieldsCoverTheRecordExactlyOnceInOrder) {
  auto spans = SettingsLayout();
  size_t expected = 0;
  for (const auto& s : spans) {
    EXPECT_EQ(s.Offset, expected) << "gap or overlap before " << s.Name;
    expected = s.Offset + s.Size;
  }
  EXPECT_EQ(expected, kSettingsRecSize);
}

TEST(SettingsLayout, FieldSizesOfTheTable) {
  // Spot checks of the table's sizes for each kind of field.
  struct Case {
    const char* Name;
    size_t Offset, Size;
  } cases[] = {{"LogFileName", 8, 81},     {"TabStops", 420, 132},        {"IEAttr", 564, 20},
               {"TriggerEntry", 746, 32},  {"FontName", 914, 42},         {"FontSize", 956, 2},
               {"DialString", 1133, 33},   {"FtpRemotePath", 1963, 256},  {"SoftKeyStrings", 2500, 9216},
               {"AnswerBack", 11805, 256}, {"Reserved12108", 12108, 156}, {"Reserved12264", 12264, 1620},
               {"ReservedColors13884", 13884, 160}};
  // The sizes match the stored forms used below: LogFileName is a length byte plus 80 characters,
  // TabStops has one byte per column, and TriggerEntry is four 8-byte entries. SoftKeyStrings is
  // 9216 = 36 × 256 bytes, and indexes 0 to 35 are read later.
  auto spans = SettingsLayout();
  for (const auto& c : cases) {
    auto it = std::find_if(spans.begin(), spans.end(), [&](const TFieldSpan& s) { return s.Name == std::string(c.Name); });
    ASSERT_NE(it, spans.end()) << c.Name;
    EXPECT_EQ(it->Offset, c.Offset) << c.Name;
    EXPECT_EQ(it->Size, c.Size) << c.Name;
  }
}

TEST(SettingsDefaults, BytesAtTheirOffsets) {
  TSettingsBytes b = EncodeSettings(DefaultSettings());
  // (offset, byte) pairs straight from the table.
  const std::pair<size_t, uint8_t> bytes[] = {
      {0, 0},     {1, 6},     {2, 4},     {3, 0},     {5, 0},     {7, 0},     {8, 0},      {251, 0},
      {252, 0},   {253, 3},   {254, 1},   {255, 0},   {256, 0},   {419, 1},   {552, 0},    {553, 1},
      {554, 1},   {555, 1},   {556, 1},   {557, 1},   {558, 1},   {559, 0},   {560, 0},    {561, 1},
      {744, 2},   {745, 1},   {778, 9},   {780, 0},   {781, 1},   {782, 3},   {784, 2},    {913, 0},
      {1120, 9},  {1121, 15}, {1125, 6},  {1127, 3},  {1128, 2},  {1131, 1},  {1132, 0},   {1638, 5},
      {2475, 1},  {2476, 1},  {2477, 1},  {2478, 0},  {2479, 1},  {2480, 0},  {2481, 0},   {11720, 1},
      {11722, 1}, {12061, 0}, {12062, 0}, {12065, 0}, {12066, 0}, {12067, 0}, {12103, 0},
  };
  for (auto [off, v] : bytes) EXPECT_EQ(b[off], v) << "offset " << off;

  // Default tab stops sit at column 9 and every 8 columns after it. Column 17 maps to offset 420 +
  // 16 = 436 and holds 1; column 10 maps to 429 and holds 0.
  for (int col = 1; col <= 132; ++col)
    EXPECT_EQ(b[420 + col - 1], (col >= 9 && (col - 9) % 8 == 0) ? 1 : 0) << "tab column " << col;

  // Four-byte little-endian values of the same defaults, read through U32At.
  const std::pair<size_t, uint32_t> words[] = {
      {872, 0},        {876, 0xFFFFFF},  {880, 255},  {884, 255}, {888, 0xFFFFFF}, {892, 0xFF0000},
      {896, 0xFFFFFF}, {900, 0xFFFF},    {904, 0xFFFFFF}, {908, 0x8000}, {2484, 5}, {2488, 5},
      {2492, 492},     {2496, 825},      {11716, 0},  {12104, 23}, {13884, 0xFFFFFF}, {14040, 0xFFFFFF},
  };
  for (auto [off, v] : words) EXPECT_EQ(U32At(b, off), v) << "offset " << off;
  // FontSize is a two-byte little-endian field at 956 and 957 that holds 8.
  EXPECT_EQ(b[956] | (b[957] << 8), 8);

  // Four 8-byte trigger entries start at 746. Entry 2, for example, spans 762 to 769, with 766 and
  // 767 set to 0xFF.
  for (int i = 0; i < 4; ++i) {
    size_t base = 746 + 8 * static_cast<size_t>(i);
    EXPECT_EQ(b[base + 4], 0xFF);
    EXPECT_EQ(b[base + 5], 0xFF);
    EXPECT_EQ(b[base], 0);
    EXPECT_EQ(b[base + 6], 0);
  }

  // Strings are length-prefixed: the byte at off gives the count and the characters follow from
  // off + 1. Only those bytes are compared, and any tail after them is ignored.
  auto str = [&](size_t off) { return std::string(reinterpret_cast<const char*>(&b[off + 1]), b[off]); };
  EXPECT_EQ(str(914), "Courier New");
  EXPECT_EQ(str(1133), "ATDP 9,");
  EXPECT_EQ(str(1199), "<P:20>+++<P:20>ATH<CR>");
  EXPECT_EQ(str(1313), "C:\\VARDO\\");
  EXPECT_EQ(str(11805), "<2>AIVT@@   <13><4>");
  EXPECT_EQ(str(1720), "");

  // The nine attribute entries: foreground, background, style, size.
  const std::tuple<size_t, uint32_t, uint8_t> attrs[] = {
      {564, 0xFF0000, 1}, {584, 0x8000, 1}, {604, 0, 0}, {624, 0xFF0000, 1}, {644, 0x8000, 1},
      {664, 0, 0},        {684, 0xFF, 1},   {704, 0, 1}, {724, 0, 1}};
  // Each 20-byte attribute entry holds the foreground word at +0, the background word at +4, the
  // style byte at +8 and the size byte at +9. Every default background is 0xFFFFFF and every size
  // is 8.
  for (auto [off, fg, style] : attrs) {
    EXPECT_EQ(U32At(b, off), fg) << off;
    EXPECT_EQ(U32At(b, off + 4), 0xFFFFFFu) << off;
    EXPECT_EQ(b[off + 8], style) << off;
    EXPECT_EQ(b[off + 9], 8) << off;
  }
}

TEST(SettingsCodec, HandmadeFileDecodesToItsFields) {
  TSettingsRec r = DecodeSettings(FixtureBytes("handmade.qse"));
  EXPECT_EQ(r.ComPort, 2);
  EXPECT_EQ(BaudRateValue(r), 115200u);
  EXPECT_EQ(DataBitsValue(r), 7u);
  EXPECT_EQ(r.Emulation, etVT220);
  EXPECT_EQ(r.LocalEcho, 2);  // kept as stored
  EXPECT_EQ(r.LogFileName.str(), "/var/log/switch/today.log");
  EXPECT_EQ(r.TraceFileName.str(), "C:\\TRACE\\V12.MOD");
  EXPECT_FALSE(r.Wrap);
  // ScreenColumns derives the width from the stored screen-size index. TabStopAt takes 1-based
  // columns 1 to 132, so 0 and 133 give false rather than reading outside the field.
  EXPECT_EQ(ScreenColumns(r), 132u);
  EXPECT_TRUE(TabStopAt(r, 5));
  EXPECT_TRUE(TabStopAt(r, 125));
  EXPECT_FALSE(TabStopAt(r, 9));
  EXPECT_FALSE(TabStopAt(r, 0));
  EXPECT_FALSE(TabStopAt(r, 133));
  EXPECT_EQ(r.FontName.str(), "DejaVu Sans Mono");
  EXPECT_EQ(r.FontSize, 11);
  EXPECT_EQ(r.FontStyle, fsBold | fsUnderline);
  EXPECT_EQ(r.ForegroundColor, 0x00112233u);
  EXPECT_EQ(r.IEAttr.Foreground, 0x00ABCDEFu);
  EXPECT_EQ(r.IEAttr.Background, 0x00010203u);
  EXPECT_EQ(r.IEAttr.Size, 11);
  EXPECT_EQ(r.TriggerEntry[3].MsgNumber, 0x1003);
  EXPECT_EQ(r.TriggerEntry[3].DataOffset, 12);
  EXPECT_EQ(r.TriggerEntry[3].Mask, 0x00FF);
  EXPECT_EQ(r.TriggerEntry[3].Value, 0x0015);
  EXPECT_EQ(r.HangUpString.str(), "<P:10>+++<P:10>ATH0<CR>");
  EXPECT_EQ(r.FtpPassword.str(), "s3cr3t");
  // Only the length is compared. Its 217 characters fit the 256-byte field, whose single length
  // byte allows at most 255.
  EXPECT_EQ(r.FtpRemotePath.str().size(), 217u);
  // WindowLeft decodes as signed, so a window partly off the left edge keeps its negative
  // position.
  EXPECT_EQ(r.WindowLeft, -20);
  EXPECT_EQ(r.WindowWidth, 900);
  EXPECT_EQ(r.SoftKeyStrings[0].str(), "F1 text<CR>");
  EXPECT_EQ(r.SoftKeyStrings[35].str(), "Ctrl-F12<P:20>done");
  EXPECT_EQ(r.SoftKeyDelay, 7);
  EXPECT_EQ(r.AnswerBack.str(), "<2>HELLO<13>");
  EXPECT_EQ(r.ScrollBars, 3);
  EXPECT_EQ(r.TelnetPort, 2323);
}

TEST(SettingsCodec, RoundTripIsByteExact) {
  // The hand-made file, the defaults, and random files (reserved bytes,
  // string tails and odd boolean bytes all included).
  TSettingsBytes handmade = FixtureBytes("handmade.qse");
  EXPECT_EQ(EncodeSettings(DecodeSettings(handmade)), handmade);

  TSettingsBytes defaults = EncodeSettings(DefaultSettings());
  EXPECT_EQ(EncodeSettings(DecodeSettings(defaults)), defaults);

  // The fixed seed makes the 20 random images the same on every run, so a failure names an image
  // that can be reproduced.
  std::mt19937 rng(1234);
  for (int i = 0; i < 20; ++i) {
    TSettingsBytes random;
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(EncodeSettings(DecodeSettings(random)), random) << "random file " << i;
  }
}

TEST(SettingsCodec, OverlongLengthByteReadsAsCapacity) {
  TSettingsBytes b = EncodeSettings(DefaultSettings());
  b[8] = 250;  // LogFileName holds at most 80
  for (size_t i = 9; i < 89; ++i) b[i] = 'a';
  b[89] = 3;   // the next field starts right after
  // Decoding caps the length at the field's capacity, so 250 gives 80 characters and reading stops
  // before byte 89, which belongs to the next field.
  TSettingsRec r = DecodeSettings(b);
  EXPECT_EQ(r.LogFileName.str(), std::string(80, 'a'));
  b[914] = 41;  // FontName: 41 positions, 40 stored when written by us
  EXPECT_EQ(DecodeSettings(b).FontName.str().size(), 41u);
  // The stored bytes are untouched.
  EXPECT_EQ(EncodeSettings(DecodeSettings(b)), b);
}

TEST(SettingsCodec, AssignKeepsWithinTheField) {
  TSettingsRec r = DefaultSettings();
  // assign clips to the capacity, 32 characters for the 33-byte DialString. The second argument
  // sets a smaller limit, 40 for FontName, although a decoded FontName can hold 41.
  r.DialString.assign(std::string(100, 'x'));
  EXPECT_EQ(r.DialString.str().size(), 32u);
  r.FontName.assign(std::string(60, 'f'), 40);
  EXPECT_EQ(r.FontName.str().size(), 40u);
}

// Indexes beyond their tables fall back to defaults instead of reading past the tables: 9600 baud,
// 8 data bits and 80 columns.
TEST(SettingsRanges, OutOfRangeIndexesAreSafe) {
  TSettingsRec r = DefaultSettings();
  r.BaudRate = 200;
  r.DataBits = 9;
  r.WideScreen = 7;
  EXPECT_EQ(BaudRateValue(r), 9600u);
  EXPECT_EQ(DataBitsValue(r), 8u);
  EXPECT_EQ(ScreenColumns(r), 80u);
}
