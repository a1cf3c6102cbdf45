// Mode value conversion against trace file sets written by the generator:
// golden lines per mode kind, structures with CASE, VARLENGTH, VARPAR and
// OPTPAR fields, arrays in their long and short forms, synonyms, set
// elements, and damaged files and data that end with a message, never a hang.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "base/StringHelpers.h"
#include "settings/SettingsRec.h"
#include "support/TempDir.h"
#include "trace/TraceConvert.h"
#include "trace/TraceFiles.h"
#include "trace/TraceSetBuilder.h"

using namespace quv;
using namespace quvtest;

namespace quv {
// Google Test finds this overload by argument-dependent lookup because it sits in namespace quv. A
// failing comparison of two TBitPos values then prints them as {byte, bit} and not as raw bytes.
void PrintTo(const TBitPos& pos, std::ostream* os) { *os << "{" << pos.Byte << ", " << pos.Bit << "}"; }
}  // namespace quv

namespace {

using TBytes = std::vector<uint8_t>;
using TLines = std::vector<std::string>;

// Only the low 32 bits of the index are kept before formatting. The result builds the expected
// "Mode index = ..." report texts, in the same eight-digit form as the literal 000003E7 used for
// index 999 further down.
std::string Hex8(int64_t v) { return LongToHex8(static_cast<uint32_t>(v)); }

// A set written into a temporary folder, opened, and a converter that
// records what it prints and reports.
class TraceConvertTest : public ::testing::Test {
 protected:
  // Both settings start switched on. Several tests change them between calls to Message after Open
  // and expect different output, so the converter follows the current values and not a copy made
  // at Open.
  void SetUp() override {
    Settings.ConvertSetElements = 1;
    Settings.VerboseConversion = 1;
  }

  // Every mode must already be in B, because the image is built here once. The optional damage
  // callback edits the built file bytes before they are written. The builder's indexes, taken
  // before the damage, therefore still name the records the test means to break.
  void Open(const std::function<void(TTraceSetImage&)>& damage = {}) {
    TTraceSetImage image = B.Build();
    if (damage) damage(image);
    image.WriteSet(Dir.file("set"));
    // Files.Open finds the set through the settings, so the name must be stored before the call.
    Settings.TraceFileName.assign(Dir.file("set"));
    const TTraceOpenResult opened = Files.Open(Settings);
    ASSERT_TRUE(opened.Ok);
    TConvertOutput out;
    // Text and kind go into two parallel vectors, so Message can check every line's kind against
    // Lines entry by entry.
    out.Line = [this](std::string_view text, TTraceAttr kind) {
      Lines.emplace_back(text);
      Kinds.push_back(kind);
    };
    out.Report = [this](const TTraceError& error) { Reports.push_back(error); };
    // Pumps only counts calls. StructuresAndTheirFields expects at least one during its
    // conversions.
    out.Pump = [this] { ++Pumps; };
    // An empty CancelWhen means the conversion is never cancelled. EscStopsTheConversion sets it
    // to a test on the lines printed so far.
    out.Cancelled = [this] { return CancelWhen && CancelWhen(); };
    // The column is read through this callback, so changing RightCol after Open takes effect on
    // the next message.
    out.RightCol = [this] { return RightCol; };
    // The converter is made last, after every callback it is given has been set.
    Convert = std::make_unique<TTraceConvert>(Files, Settings, out);
  }

  // The data as a message of `mode`: (mode, 0, 0, false, L * 8, 0, 0, "", L).
  // The buffer behind the data holds 0xEE, which must never show.
  TLines Message(int32_t mode, const TBytes& data) {
    // Clearing all three records first makes Lines, Kinds and Reports hold the output of this one
    // message only. That is why later tests can assert an exact report count per call.
    Lines.clear();
    Kinds.clear();
    Reports.clear();
    Buffer.fill(0xEE);
    std::copy(data.begin(), data.end(), Buffer.begin());
    const auto length = static_cast<int32_t>(data.size());
    // The data length goes in both as a byte count L and as a bit count L * 8. The returned end
    // position is kept in Extent for the structure tests to compare.
    Extent = Convert->ConvertMode(TTraceData{Buffer, data.size()}, mode, 0, 0, false,
                                  static_cast<uint32_t>(length) * 8u, 0, 0, "", length);
    // Every line of a plain message must be of kind Data. A line of another kind fails the test
    // wherever Message is used.
    for (TTraceAttr kind : Kinds) EXPECT_EQ(kind, TTraceAttr::Data);
    return Lines;
  }

  // Mode file damage is reported as the mode file's name, a carriage return, and then the message
  // text.
  std::string ModeFileDamage(const std::string& what) { return Files.FileName(".mod") + "\r" + what; }

  TTraceSetBuilder B;
  TempDir Dir;
  TSettingsRec Settings;
  TTraceFiles Files;
  std::unique_ptr<TTraceConvert> Convert;
  // The buffer is always kDataBufferSize long. Only the first L bytes count as data; the rest hold
  // the 0xEE filler.
  std::array<uint8_t, kDataBufferSize> Buffer{};
  TLines Lines;
  std::vector<TTraceAttr> Kinds;
  std::vector<TTraceError> Reports;
  TBitPos Extent;
  int Pumps = 0;
  // The default of 80 is the width the LongBitStrings test checks its first line against.
  int RightCol = 80;
  std::function<bool()> CancelWhen;
};

// ------------------------------------------------------------ bit extraction

TEST(TraceExtractTest, PackTypesFindTheBitsTheirOwnWay) {
  // Bytes 6 and 7 hold 0xFF but lie past the length of 6. Any case that reaches them must read
  // zero there, for example {5, 0, 16} giving 0x0098 and not 0xFF98.
  const std::array<uint8_t, 8> bytes{0x5A, 0x10, 0x32, 0x54, 0x76, 0x98, 0xFF, 0xFF};
  const TTraceData data{bytes, 6};
  struct Case {
    int64_t Byte;
    int Bit;
    int Length;
    uint8_t Pack;
    uint32_t Expected;
  };
  // Unpacked counts bits from the low end, Pack from the top. For 0x5A = 0101 1010 at bit 1,
  // unpacked gives (0x5A >> 1) & 15 = 0xD, while Pack takes the four bits 1011 = 0xB after the top
  // bit. The 32-bit cases read bytes 1 to 5 (0x10 to 0x98): little-endian this is 0x9876543210,
  // which shifted right by 4 keeps 0x87654321. In top-down order it is 10 32 54 76 98, from which
  // 32 bits after bit 4 give 0x03254769.
  const Case cases[] = {
      {0, 2, 4, packtype::Pack, 0x6},      // bits 2..5 from the top of 0101 1010
      {0, 2, 4, packtype::Unpacked, 0x6},  // (0x5A >> 2) and 15
      {0, 1, 4, packtype::Pack, 0xB},
      {0, 1, 4, packtype::Unpacked, 0xD},
      {0, 1, 4, packtype::RevPack, 0xD},           // RevPack reads as unpacked
      {0, 9, 4, packtype::Unpacked, 0x8},          // bit 9 carries into byte 1: (0x10 >> 1) and 15
      {1, 4, 32, packtype::Unpacked, 0x87654321},  // 32 bits at bit 4 read through 64 bits
      {1, 4, 32, packtype::Pack, 0x03254769},
      {4, 0, 16, packtype::Unpacked, 0x9876},
      {5, 0, 16, packtype::Unpacked, 0x0098},  // byte 6 lies beyond DataLength: zero
      {6, 0, 8, packtype::Pack, 0},
      {-3, 0, 8, packtype::Unpacked, 0},
      {0, 0, 0, packtype::Unpacked, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << c.Byte << " bit " << c.Bit << " length " << c.Length << " pack "
                                    << int(c.Pack));
    // Each case is checked with the 32-bit extractor. Cases of up to 16 bits must give the same
    // value from the 16-bit extractor.
    EXPECT_EQ(ExtractBits32(data, c.Byte, c.Bit, c.Length, c.Pack), c.Expected);
    if (c.Length <= 16) {
      EXPECT_EQ(ExtractBits16(data, c.Byte, c.Bit, c.Length, c.Pack), c.Expected);
    }
  }
  // With an unpacked read at byte 1, bytes 0x10 and 0x32 give 0x3210. The 16-bit extractor stops
  // there, and the 0x54 and 0x76 a 32-bit read would add are left out.
  EXPECT_EQ(ExtractBits16(data, 1, 0, 32, packtype::Unpacked), 0x3210);  // at most 16 bits
}

// ------------------------------------------------------------ one value per kind

struct ValueCase {
  // Labels the case in SCOPED_TRACE output.
  const char* What;
  // Adds the case's mode to the builder and returns its index. It is called once per case, before
  // Open writes the set.
  std::function<int32_t(TTraceSetBuilder&)> Make;
  TBytes Data;
  // Field and Single differ where a mode prints differently inside a structure than on its own. A
  // CHAR field keeps a trailing space, and a named RANGE field shows bare bits where a single
  // value shows its name.
  std::string Field;   // the line of a field F of this mode
  std::string Single;  // the line of a message of this mode
};

// The third name is empty. So value 3 prints "blue", value 2 has no name and prints "02 ", and
// value 6 lies past the five elements and prints "06" with no trailing space.
int32_t Colour(TTraceSetBuilder& b) { return b.Set("COLOUR", {"RED", "GREEN", "", "BLUE", "BLACK"}); }
// The range runs from 0 to 3 in 2 bits, with names for 0, 1 and 3 only. Value 2 therefore has no
// name to print.
int32_t State(TTraceSetBuilder& b) { return b.NamedRange("STATE", 0, 3, 2, {{"IDLE", 0}, {"BUSY", 1}, {"GONE", 3}}); }

const std::vector<ValueCase>& ValueCases() {
  // The data is little-endian where a value spans bytes: 0x34 0x12 is INT 1234. REF splits into a
  // word and a word, F00D 0001, and LONG_REF into a long and a word. BOOL 0xFE prints False, so
  // the value is not just tested for non-zero. The 3-bit BIT of 0xFD keeps 101 = 5. The 12-bit BIN
  // of 0x1234 keeps 0x234 and prints it as "0234".
  static const std::vector<ValueCase> cases = {
      {"BOOL true", [](auto& b) { return b.Bool("FLAG"); }, {0x01}, "  F = True", "  True"},
      {"BOOL false", [](auto& b) { return b.Bool("FLAG"); }, {0xFE}, "  F = False", "  False"},
      {"INT", [](auto& b) { return b.Int("WORD"); }, {0x34, 0x12}, "  F = 1234 ", "  1234 "},
      {"LONG_INT",
       [](auto& b) { return b.LongInt("LONG"); },
       {0x78, 0x56, 0x34, 0x12},
       "  F = 12345678 ",
       "  12345678 "},
      {"PTR", [](auto& b) { return b.Ptr("P"); }, {0x34, 0x12, 0x78, 0x56}, "  F = 1234 5678 ", "  1234 5678 "},
      {"REF", [](auto& b) { return b.Ref("R"); }, {0x0D, 0xF0, 0x01, 0x00}, "  F = F00D 0001 ", "  F00D 0001 "},
      {"LONG_REF",
       [](auto& b) { return b.LongRef("LR"); },
       {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A},
       "  F = 12345678 9ABC ",
       "  12345678 9ABC "},
      {"LONG_PTR",
       [](auto& b) { return b.LongPtr("LP"); },
       {0x01, 0, 0, 0, 0x02, 0},
       "  F = 00000001 0002 ",
       "  00000001 0002 "},
      {"BIT of 3 bits: one digit", [](auto& b) { return b.Bit("B3", 3); }, {0xFD}, "  F = 5 ", "  5 "},
      {"BIT of 5 bits: two digits", [](auto& b) { return b.Bit("B5", 5); }, {0x15}, "  F = 15 ", "  15 "},
      {"BIN of 12 bits unpacked: four digits",
       [](auto& b) { return b.Bin("B12", 12); },
       {0x34, 0x12},
       "  F = 0234 ",
       "  0234 "},
      {"BIN of 24 bits: byte by byte",
       [](auto& b) { return b.Bin("B24", 24); },
       {0x01, 0x02, 0x03},
       "  F = 01 02 03 ",
       "  01 02 03 "},
      {"RANGE", [](auto& b) { return b.Range("COUNT", 0, 99, 7); }, {0x63}, "  F = 63 ", "  63 "},
      {"CHAR", [](auto& b) { return b.Char("LETTER"); }, {'A'}, "  F = A ", "  A"},
      {"EXTENTIONBIT", [](auto& b) { return b.ExtentionBit("EXT"); }, {0x03}, "  F = 1 ", "  1 "},
      {"SET element named", Colour, {0x03}, "  F = blue", "  blue"},
      {"SET element without a name", Colour, {0x02}, "  F = 02 ", "  02 "},
      {"SET value beyond the elements", Colour, {0x06}, "  F = 06", "  06"},
      {"RANGE with names: a field prints bits, a value its name", State, {0x01}, "  F = 1 ", "  0001(BUSY)"},
      {"RANGE with names, value without a name", State, {0x02}, "  F = 2 ", "  2"},
      {"synonym of a SET",
       [](auto& b) { return b.Synonym("COLOUR_ALIAS", Colour(b)); },
       {0x04},
       "  F = black",
       "  black"},
      {"synonym of a RANGE with names descends",
       [](auto& b) { return b.Synonym("STATE_ALIAS", State(b)); },
       {0x03},
       "  F = 0003(GONE)",
       "  0003(GONE)"},
      {"synonym of a RANGE printing its value by name",
       [](auto& b) {
         // This synonym record is built by hand so it can carry a Range SubKind, its own chain of
         // value names and the ValueByName flag together. With these, 0xC8 prints as "00C8(HIGH)"
         // both as a field and as a value.
         TModeRecord m;
         m.ModeName = "LEVEL_NAMED";
         m.Kind = modekind::Synonym;
         m.SubKind = modekind::Range;
         m.SizeBits = 8;
         m.Ref = b.Range("LEVEL", 0, 255, 8);
         m.SynChain = b.SynonymChain({{"LOW", 1}, {"HIGH", 0xC8}}, "LEVEL_NAMED");
         m.ModeFlags = modeflag::ValueByName;
         return b.Mode(m);
       },
       {0xC8},
       "  F = 00C8(HIGH)",
       "  00C8(HIGH)"},
      {"synonym of a RANGE without names descends",
       [](auto& b) { return b.Synonym("LVL", b.Range("L", 0, 255, 8)); },
       {0xC8},
       "  F = C8 ",
       "  C8 "},
      {"synonym of a synonym of INT",
       [](auto& b) { return b.Synonym("W2", b.Synonym("W1", b.Int("W"))); },
       {0x34, 0x12},
       "  F = 1234 ",
       "  1234 "},
      {"undefined kind",
       [](auto& b) {
         // Kind 5 is none of the kinds the converter names. As a field it still prints one line
         // with the mode name and the kind in two hex digits, and it files no report.
         TModeRecord m;
         m.ModeName = "ODD";
         m.Kind = 5;
         m.SizeBits = 8;
         return b.Mode(m);
       },
       {0x00},
       "  F = *** UNDEFINED = ODD domain_mode_type = 05",
       "  *** UNDEFINED = 05"},
  };
  return cases;
}

TEST_F(TraceConvertTest, EveryKindAsFieldAndAsValue) {
  // Each case gets its own one-field structure S<i>, field F at byte 0. All structures must be
  // added before Open.
  std::vector<std::pair<int32_t, int32_t>> modes;  // (mode, structure with field F of it)
  for (size_t i = 0; i < ValueCases().size(); ++i) {
    const int32_t mode = ValueCases()[i].Make(B);
    modes.emplace_back(mode, B.Structure("S" + std::to_string(i), {{.Name = "F", .Mode = mode, .Byte = 0}}));
  }
  Open();
  for (size_t i = 0; i < ValueCases().size(); ++i) {
    const ValueCase& c = ValueCases()[i];
    SCOPED_TRACE(c.What);
    // The same bytes are converted twice: once through the structure, to get the field line, and
    // once as the mode itself.
    EXPECT_EQ(Message(modes[i].second, c.Data), TLines{c.Field});
    EXPECT_EQ(Message(modes[i].first, c.Data), TLines{c.Single});
    EXPECT_TRUE(Reports.empty());
  }
}

TEST_F(TraceConvertTest, BitStringsBySizeAndPackType) {
  const int32_t bin4 = B.Bin("B4", 4), bin12 = B.Bin("B12", 12), bin24 = B.Bin("B24", 24);
  struct Case {
    const char* What;
    TFieldSpec Field;
    TBytes Data;
    std::string Line;
  };
  // The 12-bit cases show Pack going byte by byte: 0x12, then the top four bits of 0x34, giving
  // "12 03". Unpacked reads one word instead, 0x3412 & 0xFFF = "0412". A 24-bit field at byte 1
  // with three data bytes has only two bytes left, so it prints "0A 0B" and reads nothing past the
  // data.
  const std::vector<Case> cases = {
      {"4 Pack bits at bit 2", {.Name = "F", .Mode = bin4, .Bit = 2, .Pack = 1}, {0x5A}, "  F = 6 "},
      {"4 unpacked bits at bit 2", {.Name = "F", .Mode = bin4, .Bit = 2}, {0x5A}, "  F = 6 "},
      {"4 Pack bits at bit 1", {.Name = "F", .Mode = bin4, .Bit = 1, .Pack = 1}, {0x5A}, "  F = B "},
      {"4 unpacked bits at bit 1", {.Name = "F", .Mode = bin4, .Bit = 1}, {0x5A}, "  F = D "},
      {"4 RevPack bits at bit 1",
       {.Name = "F", .Mode = bin4, .Bit = 1, .Pack = 1, .Flags = fieldflag::RevPack},
       {0x5A},
       "  F = D "},
      {"12 Pack bits: two bytes", {.Name = "F", .Mode = bin12, .Pack = 1}, {0x12, 0x34}, "  F = 12 03 "},
      {"12 unpacked bits: one word", {.Name = "F", .Mode = bin12}, {0x12, 0x34}, "  F = 0412 "},
      {"24 unpacked bits", {.Name = "F", .Mode = bin24}, {0x01, 0x02, 0x03}, "  F = 01 02 03 "},
      {"24 Pack bits", {.Name = "F", .Mode = bin24, .Pack = 1}, {0x01, 0x02, 0x03}, "  F = 01 02 03 "},
      {"24 RevPack bits",
       {.Name = "F", .Mode = bin24, .Pack = 1, .Flags = fieldflag::RevPack},
       {0x01, 0x02, 0x03},
       "  F = 01 02 03 "},
      {"24 bits at byte 1 with two bytes of data: as far as they go",
       {.Name = "F", .Mode = bin24, .Byte = 1},
       {0x00, 0x0A, 0x0B},
       "  F = 0A 0B "},
  };
  std::vector<int32_t> structures;
  for (size_t i = 0; i < cases.size(); ++i)
    structures.push_back(B.Structure("S" + std::to_string(i), {cases[i].Field}));
  Open();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].What);
    EXPECT_EQ(Message(structures[i], cases[i].Data), TLines{cases[i].Line});
  }
}

// 200 bits are 25 bytes of "XX " at three characters each. The prefix "  LONGFIELD = " is 14
// characters, and 14 + 22 * 3 = 80, so at column 80 the first line holds 22 bytes. The last three
// go on a line indented 14 spaces, under the values. At 132 columns all 25 fit: 14 + 75 = 89.
TEST_F(TraceConvertTest, LongBitStringsContinueBeforeTheRightColumn) {
  const int32_t bin = B.Bin("B200", 200);
  const int32_t s = B.Structure("LONG", {{.Name = "LONGFIELD", .Mode = bin}});
  Open();
  TBytes data(25);
  std::string first = "  LONGFIELD = ", rest = std::string(14, ' '), wide = first;
  for (int i = 0; i < 25; ++i) {
    data[i] = static_cast<uint8_t>(i + 1);
    (i < 22 ? first : rest) += ByteToHex2(static_cast<uint8_t>(i + 1)) + " ";
    wide += ByteToHex2(static_cast<uint8_t>(i + 1)) + " ";
  }
  EXPECT_EQ(Message(s, data), (TLines{first, rest}));
  EXPECT_EQ(first.size(), 80u);
  RightCol = 132;
  EXPECT_EQ(Message(s, data), TLines{wide});
}

TEST_F(TraceConvertTest, SetElementsOnAndOff) {
  const int32_t colour = Colour(B);
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("E" + std::to_string(i));
  // 300 elements need 9 bits, since 256 < 300 <= 512.
  const int32_t wide = B.Set("WIDE", many);  // 9 bits
  many[261].clear();
  const int32_t wideHole = B.Set("WIDE_HOLE", many);
  const int32_t s = B.Structure("S", {{.Name = "F", .Mode = colour}});
  Open();
  struct Case {
    int32_t Mode;
    TBytes Data;
    bool On;
    std::string Line;
  };
  // Nine unpacked bits of 0x05 0xFF give 0x105 = 261, so "e261" with names on. With names off, or
  // where name 261 is empty, the value shows as "0105", and only the empty-name form keeps a
  // trailing space. 0x2D 0x01 gives 301, past the 300 elements, so it prints "012D". For COLOUR,
  // 0x0E masked to its bits gives 6, past its five elements.
  const Case cases[] = {
      {s, {0x03}, true, "  F = blue"},       {s, {0x03}, false, "  F = 03"},
      {s, {0x02}, true, "  F = 02 "},        {s, {0x02}, false, "  F = 02"},
      {s, {0x0E}, true, "  F = 06"},         {wide, {0x05, 0xFF}, true, "  e261"},
      {wide, {0x05, 0x01}, false, "  0105"}, {wideHole, {0x05, 0x01}, true, "  0105 "},
      {wide, {0x2D, 0x01}, true, "  012D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    // Switched per case after Open. The converter reads the setting each time it converts.
    Settings.ConvertSetElements = c.On ? 1 : 0;
    EXPECT_EQ(Message(c.Mode, c.Data), TLines{c.Line});
  }
}

// ------------------------------------------------------------ structures

struct StructureCase {
  const char* What;
  int32_t Mode;
  // The bytes given to Message; the buffer behind them holds 0xEE.
  TBytes Data;
  TLines Lines;
  // The end position ConvertMode must return, as {byte, bit}.
  TBitPos Extent;
};

TEST_F(TraceConvertTest, StructuresAndTheirFields) {
  const int32_t byte = B.Bin("BYTE", 8), word = B.Int("WORD"), flag = B.Bool("FLAG");
  const int32_t header =
      B.Structure("HEADER", {{.Name = "LEN", .Mode = byte, .Byte = 0}, {.Name = "KIND", .Mode = byte, .Byte = 1}});
  // HDR is itself a structure, so its fields print one level deeper, indented by two more spaces.
  const int32_t nested = B.Structure("MSG", {{.Name = "HDR", .Mode = header, .Byte = 0},
                                             {.Name = "FLAG", .Mode = flag, .Byte = 2},
                                             {.Name = "COUNT", .Mode = word, .Byte = 3}});
  const int32_t bits = B.Structure("BITS", {{.Name = "LOW", .Mode = B.Bit("B3", 3), .Byte = 0, .Bit = 2}});
  // SEL is the tag for both groups. A or B fill byte 1 and C or D fill byte 4, with B and D as the
  // ELSE fields. U carries no tag and always prints.
  const int32_t cased =
      B.Structure("CASED", {
                               {.Name = "SEL", .Mode = byte, .Byte = 0},
                               {.Name = "A", .Mode = word, .Byte = 1, .Tag = "SEL", .CaseValue = 1},
                               {.Name = "B", .Mode = byte, .Byte = 1, .Flags = fieldflag::Else, .Tag = "SEL"},
                               {.Name = "U", .Mode = byte, .Byte = 3},
                               {.Name = "C", .Mode = byte, .Byte = 4, .Tag = "SEL", .CaseValue = 5},
                               {.Name = "D", .Mode = byte, .Byte = 4, .Flags = fieldflag::Else, .Tag = "SEL"},
                           });
  // F2 is declared at byte 0, but the golden case prints it from byte 2 (0x56). The AdjustOffset
  // word moves the fields after it.
  const int32_t adjusted =
      B.Structure("ADJ", {{.Name = "F1", .Mode = word, .Byte = 0, .Flags = fieldflag::AdjustOffset},
                          {.Name = "F2", .Mode = byte, .Byte = 0}});
  const int32_t bytes = B.Array("BYTES", byte, {0, 9});
  const int32_t words = B.Array("WORDS", word, {0, 9});
  // LEN limits DATA to as many of its ten elements as LEN says. NEXT is declared at byte 1 but is
  // read after the elements actually shown.
  const int32_t varArray =
      B.Structure("VARARRAY", {{.Name = "LEN", .Mode = byte, .Byte = 0},
                               {.Name = "DATA", .Mode = bytes, .Byte = 1, .Flags = fieldflag::VarLength, .Tag = "LEN"},
                               {.Name = "NEXT", .Mode = byte, .Byte = 1}});
  // The golden case shows N = 01 printing two words, elements 00000 and 00001, with NEXT read from
  // byte 5.
  const int32_t countedArray = B.Structure("COUNTED", {{.Name = "N", .Mode = byte, .Byte = 0},
                                                       {.Name = "DATA",
                                                        .Mode = words,
                                                        .Byte = 1,
                                                        .Flags = fieldflag::VarLength | fieldflag::ByteBoundary,
                                                        .Tag = "N",
                                                        .CaseValue = 1},
                                                       {.Name = "NEXT", .Mode = byte, .Byte = 1}});
  const int32_t sub = B.Structure("SUB", {{.Name = "X", .Mode = byte, .Byte = 0},
                                          {.Name = "Y", .Mode = byte, .Byte = 1},
                                          {.Name = "Z", .Mode = byte, .Byte = 2}});
  // With LEN = 2 only X and Y of SUB print. AFTER follows them at byte 3.
  const int32_t varSub =
      B.Structure("VARSUB", {{.Name = "LEN", .Mode = byte, .Byte = 0},
                             {.Name = "S", .Mode = sub, .Byte = 1, .Flags = fieldflag::VarLength, .Tag = "LEN"},
                             {.Name = "AFTER", .Mode = byte, .Byte = 1}});
  const int32_t pair =
      B.Structure("PAIR", {{.Name = "A", .Mode = byte, .Byte = 0}, {.Name = "B", .Mode = byte, .Byte = 1}});
  const int32_t varPar = B.Structure("VARPAR", {{.Name = "K", .Mode = byte, .Byte = 0},
                                                {.Name = "P", .Mode = pair, .Byte = 1, .Flags = fieldflag::VarPar}});
  const int32_t element = B.Structure("IE", {{.Name = "ID", .Mode = byte, .Byte = 0},
                                             {.Name = "LEN", .Mode = byte, .Byte = 1},
                                             {.Name = "VAL", .Mode = byte, .Byte = 2}});
  const int32_t optPar = B.Structure("OPTPAR", {{.Name = "K", .Mode = byte, .Byte = 0},
                                                {.Name = "O", .Mode = element, .Byte = 1, .Flags = fieldflag::OptPar}});
  Open();

  // Each case also fixes the returned end. {0, 5} is bit 2 plus the 3-bit field. In the CASE
  // cases, SEL 1 picks A but fails C (CaseValue 5), so D prints. SEL 2 takes both ELSE fields, and
  // SEL 5 takes B and C. Data cut short after byte 0 stops the nested structure after LEN, with
  // the end at {1, 0}. The VARPAR data's 0xEE never shows. VARPAR and OPTPAR both return {1, 0}.
  const std::vector<StructureCase> cases = {
      {"nested structure",
       nested,
       {0x05, 0x01, 0x01, 0x34, 0x12},
       {"  HDR ", "    LEN = 05 ", "    KIND = 01 ", "  FLAG = True", "  COUNT = 1234 "},
       {5, 0}},
      {"data shorter than the mode", nested, {0x05}, {"  HDR ", "    LEN = 05 "}, {1, 0}},
      {"a field at a bit position", bits, {0x14}, {"  LOW = 5 "}, {0, 5}},
      {"CASE variant",
       cased,
       {0x01, 0x34, 0x12, 0x77, 0x99},
       {"  SEL = 01 ", "  A = 1234 ", "  U = 77 ", "  D = 99 "},
       {5, 0}},
      {"ELSE variant",
       cased,
       {0x02, 0x34, 0x12, 0x77, 0x99},
       {"  SEL = 02 ", "  B = 34 ", "  U = 77 ", "  D = 99 "},
       {5, 0}},
      {"second group",
       cased,
       {0x05, 0x34, 0x12, 0x77, 0x99},
       {"  SEL = 05 ", "  B = 34 ", "  U = 77 ", "  C = 99 "},
       {5, 0}},
      {"Adjust Offset", adjusted, {0x34, 0x12, 0x56}, {"  F1 = 1234 ", "  F2 = 56 "}, {3, 0}},
      {"VARLENGTH array up to the tag's length",
       varArray,
       {0x03, 0xAA, 0xBB, 0xCC, 0x55, 0x66},
       {"  LEN = 03 ", "  DATA ", "  (00000) = AA ", "  (00001) = BB ", "  (00002) = CC ", "  NEXT = 55 "},
       {5, 0}},
      {"VARLENGTH array of the tag's count",
       countedArray,
       {0x01, 0x11, 0x11, 0x22, 0x22, 0x55, 0x66},
       {"  N = 01 ", "  DATA ", "  (00000) = 1111 ", "  (00001) = 2222 ", "  NEXT = 55 "},
       {6, 0}},
      {"VARLENGTH structure",
       varSub,
       {0x02, 0x0A, 0x0B, 0x0C, 0x0D},
       {"  LEN = 02 ", "  S ", "    X = 0A ", "    Y = 0B ", "  AFTER = 0C "},
       {4, 0}},
      {"VARPAR",
       varPar,
       {0x07, 0x02, 0xEE, 0x02, 0x31, 0x32},
       {"  K = 07 ", "  P ", "    A = 31 ", "    B = 32 "},
       {1, 0}},
      {"OPTPAR",
       optPar,
       {0x07, 0x01, 0x11, 0x01, 0xAA, 0x22, 0x01, 0xBB, 0x00, 0x33},
       {"  K = 07 ", "  O ", "    ID = 11 ", "    LEN = 01 ", "    VAL = AA ", "  O ", "    ID = 22 ", "    LEN = 01 ",
        "    VAL = BB "},
       {1, 0}},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Message(c.Mode, c.Data), c.Lines);
    EXPECT_EQ(Extent, c.Extent);
    EXPECT_TRUE(Reports.empty());
  }
  // Counted over all the cases above.
  EXPECT_GT(Pumps, 0);
}

TEST_F(TraceConvertTest, NamePrefixAndLevelOfACaller) {
  const int32_t byte = B.Bin("BYTE", 8);
  const int32_t header =
      B.Structure("HEADER", {{.Name = "LEN", .Mode = byte, .Byte = 0}, {.Name = "KIND", .Mode = byte, .Byte = 1}});
  Open();
  Buffer.fill(0);
  Buffer[4] = 0x09;
  Buffer[5] = 0x0A;
  const TTraceData data{Buffer, 6};
  // As an MBID decoder calls it: the value at byte 4, one level down.
  EXPECT_EQ(Convert->ConvertMode(data, header, 4, 0, false, 16, 0, 1, "    MBID = value", 2), (TBitPos{2, 0}));
  EXPECT_EQ(Lines, (TLines{"    MBID ", "    LEN = 09 ", "    KIND = 0A "}));
  Lines.clear();
  // For a plain value, the value goes on the caller's line right after its prefix. The end {1, 0}
  // is again relative to byte 5.
  EXPECT_EQ(Convert->ConvertMode(data, byte, 5, 0, false, 8, 0, 0, "  X = ", 1), (TBitPos{1, 0}));
  EXPECT_EQ(Lines, TLines{"  X = 0A "});
}

// ------------------------------------------------------------ arrays

TEST_F(TraceConvertTest, ArraysLongAndShortForm) {
  const int32_t byte = B.Bin("BYTE", 8), word = B.Int("WORD"), letter = B.Char("LETTER");
  const int32_t flag = B.Bool("FLAG");
  const int32_t colour = Colour(B);
  const int32_t header =
      B.Structure("HEADER", {{.Name = "LEN", .Mode = byte, .Byte = 0}, {.Name = "KIND", .Mode = byte, .Byte = 1}});
  const int32_t days = B.SetBlock("WEEKDAY", {"MON", "TUE", "WED"});
  const int32_t slots = B.SynonymChain({{"SLOT_A", 1}, {"SLOT_B", 2}}, "SLOT");
  const int32_t words = B.Array("WORDS", word, {0, 3});
  const int32_t twelve = B.Array("TWELVE", word, {0, 11});
  const int32_t grid = B.Array("GRID", flag, {0, 3});
  // Changed through the builder's record before Open writes the set, so the packed form reaches
  // the file.
  B.ModeRecord(grid).Pack = 1;
  // The first index is named by the WEEKDAY set block and runs 0 to 2. The second is named by the
  // SLOT synonym chain and runs 1 to 2.
  const int32_t table = B.Array("TABLE", byte, {0, 2, days}, {1, 2, slots, true});
  const int32_t records = B.Array("RECORDS", header, {0, 1});
  const int32_t colours = B.Array("COLOURS", colour, {0, 2});
  const int32_t cube = B.Array("CUBE", byte, {0, 1}, {0, 1}, {5, 6});
  const int32_t text = B.Array("TEXT", letter, {0, 4});
  // 65536 elements in each of three dimensions. Only the four data bytes must print.
  const int32_t huge = B.Array("HUGE", byte, {-32768, 32767}, {-32768, 32767}, {-32768, 32767});
  const int32_t inArray = B.Structure("HOLDER", {{.Name = "N", .Mode = byte}, {.Name = "T", .Mode = words, .Byte = 1}});
  Open();

  struct Case {
    const char* What;
    int32_t Mode;
    bool Verbose;
    bool SetNames;
    TBytes Data;
    TLines Lines;
  };
  TBytes twelveData;
  for (uint8_t i = 0; i < 12; ++i) twelveData.insert(twelveData.end(), {i, 0});
  // In the short form, each word adds five characters after a two-space start: 2 + 11 * 5 = 57, so
  // the twelfth word starts a new line. Packed BOOL 0xB0 = 1011 0000 read from the top gives True,
  // False, True, True. Indexes list the last dimension fastest. With set names off, the WEEKDAY
  // index prints "00" where it showed "mon", while the synonym names stay. An ARRAY field prints
  // its name on a line of its own, then its elements below.
  const std::vector<Case> cases = {
      {"INT, verbose",
       words,
       true,
       true,
       {1, 0, 2, 0, 3, 0, 4, 0},
       {"  (00000) = 0001 ", "  (00001) = 0002 ", "  (00002) = 0003 ", "  (00003) = 0004 "}},
      {"INT, short form", words, false, true, {1, 0, 2, 0, 3, 0, 4, 0}, {"  0001 0002 0003 0004 "}},
      {"short form lines end before column 59",
       twelve,
       false,
       true,
       twelveData,
       {"  0000 0001 0002 0003 0004 0005 0006 0007 0008 0009 000A ", "  000B "}},
      {"packed BOOL, verbose",
       grid,
       true,
       true,
       {0xB0},
       {"  (00000) = True", "  (00001) = False", "  (00002) = True", "  (00003) = True"}},
      {"packed BOOL, short form", grid, false, true, {0xB0}, {"  T F T T "}},
      {"named indexes",
       table,
       true,
       true,
       {1, 2, 3, 4, 5, 6},
       {"  (mon,0001(SLOT_A)) = 01 ", "  (mon,0002(SLOT_B)) = 02 ", "  (tue,0001(SLOT_A)) = 03 ",
        "  (tue,0002(SLOT_B)) = 04 ", "  (wed,0001(SLOT_A)) = 05 ", "  (wed,0002(SLOT_B)) = 06 "}},
      {"set-named index with set elements off",
       table,
       true,
       false,
       {1, 2},
       {"  (00,0001(SLOT_A)) = 01 ", "  (00,0002(SLOT_B)) = 02 "}},
      {"structures",
       records,
       false,
       true,
       {5, 1, 6, 2},
       {"  (00000) ", "    LEN = 05 ", "    KIND = 01 ", "  (00001) ", "    LEN = 06 ", "    KIND = 02 "}},
      {"set elements", colours, false, true, {3, 0, 6}, {"  (00000) = blue", "  (00001) = red", "  (00002) = 06"}},
      {"three indexes",
       cube,
       true,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8},
       {"  (00000,00000,00005) = 01 ", "  (00000,00000,00006) = 02 ", "  (00000,00001,00005) = 03 ",
        "  (00000,00001,00006) = 04 ", "  (00001,00000,00005) = 05 ", "  (00001,00000,00006) = 06 ",
        "  (00001,00001,00005) = 07 ", "  (00001,00001,00006) = 08 "}},
      {"CHAR, short form", text, false, true, {'H', 'E', 'L', 'L', 'O'}, {"  HELLO"}},
      {"CHAR, verbose", text, true, true, {'H', 'I'}, {"  (00000) = H", "  (00001) = I"}},
      {"an element count beyond the data", huge, false, true, {1, 2, 3, 4}, {"  01 02 03 04 "}},
      {"ARRAY field, verbose",
       inArray,
       true,
       true,
       {9, 1, 0, 2, 0},
       {"  N = 09 ", "  T ", "  (00000) = 0001 ", "  (00001) = 0002 "}},
      {"ARRAY field, short form", inArray, false, true, {9, 1, 0, 2, 0}, {"  N = 09 ", "  T ", "  0001 0002 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Both settings are changed per case, after Open.
    Settings.VerboseConversion = c.Verbose ? 1 : 0;
    Settings.ConvertSetElements = c.SetNames ? 1 : 0;
    EXPECT_EQ(Message(c.Mode, c.Data), c.Lines);
    EXPECT_TRUE(Reports.empty());
  }
}

TEST_F(TraceConvertTest, IndexAndValueNameTexts) {
  const int32_t days = B.SetBlock("WEEKDAY", {"MON", "", "WED"});
  const int32_t slots = B.SynonymChain({{"SLOT_A", 1}, {"SLOT_B", 2}}, "SLOT");
  Open();
  struct Case {
    int32_t Value;
    int32_t Names;
    uint16_t Flags;
    int Dimension;
    std::string Text;
  };
  // Without names, an index pads to five digits with the sign kept in front, and a wider value is
  // not cut: 123456 stays six digits. Through WEEKDAY, 2 is "wed", 1 meets the empty name and
  // prints "01 ", and 9, past the three names, prints "09". Through SLOT, 2 gives "0002(SLOT_B)"
  // and the unnamed 7 gives "0007".
  const Case cases[] = {
      {3, -1, 0, 1, "00003"},           {-7, -1, 0, 1, "-00007"}, {123456, -1, 0, 2, "123456"},
      {2, days, 0, 1, "wed"},           {1, days, 0, 1, "01 "},   {9, days, 0, 1, "09"},
      {2, slots, 2, 2, "0002(SLOT_B)"}, {7, slots, 4, 3, "0007"}, {2, days, 1, 2, "wed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert->IndexText(c.Value, c.Names, c.Flags, c.Dimension), c.Text);

  const std::array<uint8_t, 2> bytes{0x01, 0x02};
  const TTraceData data{bytes, 2};
  EXPECT_EQ(Convert->SynonymName(data, slots, 1, 0, 0, 0), "0001(SLOT_A)");  // bits 0: the position is the value
  // Eight bits at byte 0 read 0x01, the value named SLOT_A.
  EXPECT_EQ(Convert->SynonymName(data, slots, 0, 0, 0, 8), "0001(SLOT_A)");
  // Twelve unpacked bits of 0x01 0x02 give 0x201. SLOT has no name for it, so the bare four digits
  // print.
  EXPECT_EQ(Convert->SynonymName(data, slots, 0, 0, 0, 12), "0201");
  // A names index of -1 prints the 3-bit value alone, one digit.
  EXPECT_EQ(Convert->SynonymName(data, -1, 0, 0, 0, 3), "1");
  EXPECT_EQ(Convert->SetElementName(data, days, -1, 1, 0, 0), "wed");  // 2 bits at byte 1
  EXPECT_EQ(Convert->SetElementName(data, days, 0, 0, 0, 0), "mon");
  EXPECT_TRUE(Reports.empty());
}

// ------------------------------------------------------------ damage

TEST_F(TraceConvertTest, StructureNestedElevenLevelsPrintsNothingBelowLevelTen) {
  const int32_t byte = B.Bin("BYTE", 8);
  // chain[k] holds k structures around the value.
  std::vector<int32_t> chain{byte};
  for (int k = 1; k <= 12; ++k)
    chain.push_back(B.Structure("N" + std::to_string(k), {{.Name = "S", .Mode = chain.back()}}));
  Open();
  // Structure names at levels 1 to 10; the innermost structure at level 10
  // shows its value, at level 11 it shows nothing.
  TLines names;
  // Each level indents two more spaces. The value of chain[11] sits at level 11, 22 spaces in,
  // under ten lines of structure names.
  for (int level = 1; level <= 10; ++level) names.push_back(std::string(2 * level, ' ') + "S ");
  TLines ten = names, eleven = names;
  ten.push_back(std::string(22, ' ') + "S = 07 ");
  EXPECT_EQ(Message(chain[11], {0x07}), ten);
  // chain[12] prints the same ten name lines, and neither the level-11 structure nor its value.
  // This costs no report.
  EXPECT_EQ(Message(chain[12], {0x07}), eleven);
  EXPECT_TRUE(Reports.empty());
}

TEST_F(TraceConvertTest, DamagedModesEndWithAMessage) {
  const int32_t byte = B.Bin("BYTE", 8);
  // Two synonyms of each other.
  const auto first = static_cast<int32_t>(B.RecordCount());
  TModeRecord loop;
  loop.Kind = modekind::Synonym;
  loop.SubKind = modekind::Synonym;
  loop.SizeBits = 8;
  loop.ModeName = "LOOP_A";
  loop.Ref = first + 1;
  B.Mode(loop);
  loop.ModeName = "LOOP_B";
  loop.Ref = first;
  B.Mode(loop);
  const int32_t holder = B.Structure("HOLDER", {{.Name = "A", .Mode = byte, .Byte = 0},
                                                {.Name = "L", .Mode = first, .Byte = 1},
                                                {.Name = "C", .Mode = byte, .Byte = 2}});
  // A structure with a field of its own mode.
  const auto self = static_cast<int32_t>(B.RecordCount());
  B.Structure("SELF", {{.Name = "X", .Mode = byte, .Byte = 0},
                       {.Name = "ME", .Byte = 0, .Bits = 24, .Kind = modekind::Synonym, .FieldMode = self},
                       {.Name = "Y", .Mode = byte, .Byte = 2}});
  const int32_t pastEnd = B.Structure("PAST", {{.Name = "A", .Mode = byte, .Byte = 0},
                                               {.Name = "BAD", .Byte = 1, .Bits = 8, .Kind = 1, .FieldMode = 999},
                                               {.Name = "C", .Mode = byte, .Byte = 2}});
  Open();

  // The loop prints nothing and is reported once, by the index of the mode first asked for.
  EXPECT_EQ(Message(first, {0x01}), TLines{});
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Kind, rk::TraceFileRead);
  EXPECT_EQ(Reports[0].Text, ModeFileDamage("Mode refers to itself. Mode index = " + Hex8(first)));

  // Inside a structure, the looping field L prints nothing, but A and C on either side still
  // print. The report again names LOOP_A.
  EXPECT_EQ(Message(holder, {0x01, 0x02, 0x03}), (TLines{"  A = 01 ", "  C = 03 "}));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Text, ModeFileDamage("Mode refers to itself. Mode index = " + Hex8(first)));

  EXPECT_EQ(Message(self, {0x01, 0x02, 0x03}), (TLines{"  X = 01 ", "  Y = 03 "}));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Text, ModeFileDamage("Mode refers to itself. Mode index = " + Hex8(self)));

  // A mode index past the end of the mode file gives a FileAccess report in a plain form, without
  // the file name prefix. 999 prints as 000003E7.
  EXPECT_EQ(Message(pastEnd, {0x01, 0x02, 0x03}), (TLines{"  A = 01 ", "  C = 03 "}));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Kind, rk::FileAccess);
  EXPECT_EQ(Reports[0].Text, "Mode File. Mode index = 000003E7");

  // 12345 is reported as 00003039.
  EXPECT_EQ(Message(12345, {0x01}), TLines{});
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Text, "Mode File. Mode index = 00003039");
}

TEST_F(TraceConvertTest, ModeFileCutShortInsideAStructure) {
  const int32_t byte = B.Bin("BYTE", 8);
  const int32_t last = B.Structure("LAST", {{.Name = "A", .Mode = byte, .Byte = 0},
                                            {.Name = "B", .Mode = byte, .Byte = 1},
                                            {.Name = "C", .Mode = byte, .Byte = 2}});
  // The record the cut is expected to reach, as the report's index shows.
  const int32_t cut = B.FieldIndex(last, "C");
  // Removes the last 50 bytes of the mode file after building and before writing.
  Open([](TTraceSetImage& image) { image.Files[".mod"].resize(image.Files[".mod"].size() - 50); });
  // Fields A and B, whose records are intact, still print before the report ends the structure.
  EXPECT_EQ(Message(last, {0x01, 0x02, 0x03}), (TLines{"  A = 01 ", "  B = 02 "}));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Kind, rk::FileAccess);
  EXPECT_EQ(Reports[0].Text, "Mode File. Mode index = " + Hex8(cut));
}

TEST_F(TraceConvertTest, DamagedNamesPrintTheValueInHexadecimal) {
  const int32_t colour = Colour(B);
  const int32_t state = State(B);
  const int32_t byte = B.Bin("BYTE", 8);
  const int32_t s = B.Structure("S", {{.Name = "A", .Mode = byte, .Byte = 0},
                                      {.Name = "LONGNAME", .Mode = byte, .Byte = 1},
                                      {.Name = "C", .Mode = byte, .Byte = 2}});
  const int32_t longName = B.FieldIndex(s, "LONGNAME");
  const int32_t block = B.ModeRecord(colour).Ref;
  const int32_t chain = B.ModeRecord(state).SynChain;
  // Each edit damages one file of the set at an index the builder handed out before Open.
  Open([&](TTraceSetImage& image) {
    PutU16(image.Files[".sem"], static_cast<size_t>(block), 50);  // more elements than names
    PutU32(image.Files[".syn"], static_cast<size_t>(chain + 2) * kSynRecordSize + 83, static_cast<uint32_t>(chain));
    image.Files[".mod"][static_cast<size_t>(longName) * kModeRecordSize + 6] = 41;
  });

  // With the names unusable, 0x0A is shown as its hex value and a TraceFileRead report explains
  // why.
  EXPECT_EQ(Message(colour, {0x0A}), TLines{"  0A"});
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Kind, rk::TraceFileRead);
  EXPECT_NE(Reports[0].Text.find("Set element names run past their block"), std::string::npos);

  EXPECT_EQ(Message(state, {0x02}), TLines{"  2"});
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Kind, rk::TraceFileRead);
  EXPECT_NE(Reports[0].Text.find("Value name chain returns to a record"), std::string::npos);
  // Value 3 has a name and prints with no report. The loop in the chain is only reported when a
  // search for a missing name, here value 2, runs into it.
  EXPECT_EQ(Message(state, {0x03}), TLines{"  0003(GONE)"});
  EXPECT_TRUE(Reports.empty());

  // A field record that cannot be read ends its level.
  EXPECT_EQ(Message(s, {0x01, 0x02, 0x03}), TLines{"  A = 01 "});
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Kind, rk::TraceFileRead);
}

TEST_F(TraceConvertTest, ConversionStopsAfterItsSteps) {
  // Eight fields at the same place, each of the next such structure: 8^6 values.
  int32_t mode = B.Bin("BYTE", 8);
  for (int k = 0; k < 6; ++k) {
    std::vector<TFieldSpec> fields;
    for (int f = 0; f < 8; ++f) fields.push_back({.Name = "F" + std::to_string(f), .Mode = mode});
    mode = B.Structure("FAN" + std::to_string(k), fields);
  }
  Open();
  // A public limit on the steps of one conversion. The fan below needs far more than 1000.
  Convert->MaxSteps = 1000;
  // Six levels of eight fields over one byte would print 8^6 = 262144 value lines if nothing
  // stopped the conversion.
  const TLines lines = Message(mode, {0x01});
  EXPECT_LT(lines.size(), 1000u);
  ASSERT_EQ(Reports.size(), 1u);
  // A single report naming the outermost mode, no matter how deep the conversion was when it
  // stopped.
  EXPECT_EQ(Reports[0].Text, ModeFileDamage("Conversion stopped after too many steps. Mode index = " + Hex8(mode)));
}

TEST_F(TraceConvertTest, EscStopsTheConversion) {
  const int32_t byte = B.Bin("BYTE", 8);
  std::vector<TFieldSpec> fields;
  for (uint16_t f = 0; f < 5; ++f) fields.push_back({.Name = "F" + std::to_string(f), .Mode = byte, .Byte = f});
  const int32_t s = B.Structure("FIVE", fields);
  const int32_t bin = B.Bin("B200", 200);
  Open();
  // Cancel is asked for once two lines have been recorded, and F2 to F4 never print.
  CancelWhen = [this] { return Lines.size() >= 2; };
  EXPECT_EQ(Message(s, {1, 2, 3, 4, 5}), (TLines{"  F0 = 01 ", "  F1 = 02 "}));
  CancelWhen = [this] { return Lines.size() >= 1; };
  // At column 20, "  " plus six values of "11 " makes 20 characters, so the first line holds six
  // bytes.
  RightCol = 20;
  // The line begun when Esc came is still shown.
  EXPECT_EQ(Message(bin, TBytes(25, 0x11)), (TLines{"  11 11 11 11 11 11 ", "  11 "}));
  EXPECT_TRUE(Reports.empty());
}

}  // namespace
