// Every lookup of the trace file set against what the generator wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/StringHelpers.h"
#include "base/SysError.h"
#include "trace/TraceFiles.h"
#include "trace/TraceSample.h"

using namespace quv;
using namespace quvtest;

namespace {

// Pads text with spaces to exactly width characters, because the name files and synonym texts are
// compared at their fixed widths; for example, Padded("STATE", 40) is STATE followed by 35 spaces.
// The text must be no longer than width.
std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// The fixture opens the trace file set that TWrittenSample wrote, and every test compares what
// TTraceFiles reads with the generator's records in S.B. Lookups return a TTraceError that tests
// as false when nothing went wrong, which is why success is checked with ASSERT_FALSE.
class TraceLookup : public ::testing::Test {
 protected:
  // Both the main files and the error text file must open without errors, so no lookup runs on a
  // half-open file set.
  void SetUp() override {
    TTraceOpenResult r = Files.Open(W.Settings());
    ASSERT_TRUE(r.Ok);
    ASSERT_TRUE(r.Errors.empty());
    ASSERT_FALSE(Files.OpenErrorFile(W.Settings()));
  }
  // W is declared before S because S binds to W.Sample and members are initialised in declaration
  // order.
  TWrittenSample W;
  TTraceSample& S = W.Sample;
  // Files stays closed until SetUp opens it from W's settings.
  TTraceFiles Files;
};

}  // namespace

// Mode records and field records share one index space in the mode file. Each index holds one or
// the other, and IsFieldRecord decides which reader applies. The counts must agree so that the
// loop covers every record, and << i names the failing index.
TEST_F(TraceLookup, EveryRecordOfTheModeFileReadsAsWritten) {
  ASSERT_EQ(Files.ModeRecordCount(), S.B.RecordCount());
  for (int32_t i = 0; i < static_cast<int32_t>(S.B.RecordCount()); ++i) {
    if (S.B.IsFieldRecord(i)) {
      TFieldRecord field;
      ASSERT_FALSE(Files.ReadFieldRecord(i, field)) << i;
      EXPECT_EQ(field, S.B.FieldRecord(i)) << i;
    } else {
      TModeRecord mode;
      ASSERT_FALSE(Files.ReadModeRecord(i, mode)) << i;
      EXPECT_EQ(mode, S.B.ModeRecord(i)) << i;
    }
  }
}

TEST_F(TraceLookup, RecordFieldsSitAtTheirOffsets) {
  // Checked against the bytes themselves, not against the generator's records.
  TModeRecordBytes raw{};
  ASSERT_FALSE(Files.ReadRawModeRecord(S.Table, raw));
  EXPECT_EQ(raw[6], 5);  // "TABLE"
  EXPECT_EQ(raw[51], modekind::Array);
  EXPECT_EQ(raw[52], modekind::Bin);
  EXPECT_EQ(GetI32(&raw[47]), S.Byte);
  // The i16 values at 63, 65 and 71 and the i32 values at 67 and 75 appear again, decoded, as Dim1
  // {0, 2, DayBlock} and Dim2 {1, 2, SlotChain} below.
  EXPECT_EQ(GetI16(&raw[63]), 0);
  EXPECT_EQ(GetI16(&raw[65]), 2);
  EXPECT_EQ(GetI32(&raw[67]), S.DayBlock);
  EXPECT_EQ(GetI16(&raw[71]), 1);
  EXPECT_EQ(GetI32(&raw[75]), S.SlotChain);
  EXPECT_EQ(GetI32(&raw[87]), 8);
  EXPECT_EQ(GetU16(&raw[91]), modeflag::Dim2Synonyms);

  TModeRecord table;
  ASSERT_FALSE(Files.ReadModeRecord(S.Table, table));
  EXPECT_EQ(table.Dim1, (TArrayDim{0, 2, S.DayBlock}));
  EXPECT_EQ(table.Dim2, (TArrayDim{1, 2, S.SlotChain}));
  // A third dimension the table does not use reads as zero bounds with a reference of -1.
  EXPECT_EQ(table.Dim3, (TArrayDim{0, 0, -1}));
  // Dim1 from 0 to 2 gives three entries and Dim2 from 1 to 2 gives two; at 8 bits each that is 3
  // * 2 * 8 = 48.
  EXPECT_EQ(table.SizeBits, 3 * 2 * 8);

  // A field record has its own byte layout, so the kind pair sits at 99 and 55 here, not at 51 and
  // 52 as in the table's mode record.
  const int32_t data = S.B.FieldIndex(S.Setup, "DATA");
  ASSERT_FALSE(Files.ReadRawModeRecord(data, raw));
  EXPECT_EQ(raw[99], modekind::Array);
  EXPECT_EQ(raw[55], modekind::Bin);
  EXPECT_EQ(GetI32(&raw[69]), S.DayBlock);
  EXPECT_EQ(GetI32(&raw[77]), S.SlotChain);
  EXPECT_EQ(GetI32(&raw[89]), 8);
  EXPECT_EQ(GetI32(&raw[95]), S.Byte);
  // The i32 at 101 holds the record index of the SIZE field of the same mode.
  EXPECT_EQ(GetI32(&raw[101]), S.B.FieldIndex(S.Setup, "SIZE"));
  EXPECT_EQ(GetU16(&raw[105]), 2);
  // One u16 carries both the field flags and the mode flag Dim2Synonyms.
  EXPECT_EQ(GetU16(&raw[107]), fieldflag::VarLength | fieldflag::ByteBoundary | modeflag::Dim2Synonyms);

  TFieldRecord field;
  ASSERT_FALSE(Files.ReadFieldRecord(data, field));
  EXPECT_EQ(field.FieldName, "DATA");
  EXPECT_EQ(field.DomainName, "");  // an ARRAY field has its element description there
  EXPECT_EQ(field.WordOffset, 6);
  EXPECT_EQ(field.ElemKind, modekind::Bin);

  // STATE is checked by its bit offset, whereas DATA above was checked by its word offset.
  ASSERT_FALSE(Files.ReadFieldRecord(S.B.FieldIndex(S.Setup, "STATE"), field));
  EXPECT_EQ(field.FieldKind, modekind::NamedRange);
  EXPECT_EQ(field.BitOffset, 4);
  EXPECT_EQ(field.DomainName, "STATE");
  ASSERT_FALSE(Files.ReadFieldRecord(S.B.FieldIndex(S.Setup, "ODD"), field));
  // A kind with no named constant is still decoded and keeps its domain name.
  EXPECT_EQ(field.FieldKind, 0x33);
  EXPECT_EQ(field.DomainName, "ODD_MODE");
}

// A mode's fields are the records that directly follow it, up to the next mode record or the end
// of the file. Word has no fields because a mode record follows it; LongName has none because it
// is the last record.
TEST_F(TraceLookup, FieldsOfAStructureEndAtTheNextKey) {
  struct Case {
    int32_t Mode;
    std::vector<std::string> Fields;
  };
  const Case cases[] = {
      {S.Setup, {"HDR", "SELECT", "A", "B", "SIZE", "DATA", "STATE", "ODD"}},
      {S.Header, {"LEN", "KIND"}},
      {S.Word, {}},
      {S.LongName, {}},  // the last record of the file
  };
  for (const Case& c : cases) {
    std::vector<TFieldRecord> fields;
    ASSERT_FALSE(Files.ReadFieldRecords(c.Mode, fields)) << c.Mode;
    std::vector<std::string> names;
    for (size_t i = 0; i < fields.size(); ++i) {
      names.push_back(fields[i].FieldName);
      // Field i of a mode is the record at Mode + 1 + i, so this checks both each field's content
      // and its position.
      EXPECT_EQ(fields[i], S.B.FieldRecord(c.Mode + 1 + static_cast<int32_t>(i)));
    }
    // The name list catches missing or extra fields, which the per-record check over fields.size()
    // alone would miss.
    EXPECT_EQ(names, c.Fields) << c.Mode;
  }
}

TEST_F(TraceLookup, TagsAndPackTypes) {
  // A and B are variants selected by the SELECT field: A by case value 1, B by the Else flag.
  const int32_t select = S.B.FieldIndex(S.Setup, "SELECT");
  TFieldRecord a, b;
  ASSERT_FALSE(Files.ReadFieldRecord(S.B.FieldIndex(S.Setup, "A"), a));
  ASSERT_FALSE(Files.ReadFieldRecord(S.B.FieldIndex(S.Setup, "B"), b));
  EXPECT_EQ(a.TagRef, select);
  EXPECT_EQ(a.CaseValue, 1);
  EXPECT_EQ(b.TagRef, select);
  EXPECT_EQ(b.FieldFlags & fieldflag::Else, fieldflag::Else);

  TTagRecord tag;
  // A field's TagRef is also the index of its tag record, which ReadTagRecord reads.
  ASSERT_FALSE(Files.ReadTagRecord(a.TagRef, tag));
  EXPECT_EQ(tag, (TTagRecord{8, 2, 0, 1, true}));
  // PackType resolves against the inherited value it is given: this tag turns Unpacked into
  // RevPack, while the SIZE tag below keeps an inherited Pack unchanged.
  EXPECT_EQ(tag.PackType(packtype::Unpacked), packtype::RevPack);
  ASSERT_FALSE(Files.ReadTagRecord(S.B.FieldIndex(S.Setup, "SIZE"), tag));
  EXPECT_EQ(tag, (TTagRecord{8, 5, 0, 0, false}));
  EXPECT_EQ(tag.PackType(packtype::Pack), packtype::Pack);

  struct Case {
    uint8_t Pack;
    uint16_t ModeFlags;
    uint8_t Inherited, Expected;
  };
  // With Pack 0 the mode takes the inherited value even when the RevPack flag is set (0 stays 0, 1
  // stays 1). With Pack 1 the RevPack flag turns 1 into 2, and Pack 2 with an inherited 2 gives 2.
  const Case modes[] = {
      {0, 0, 0, 0}, {0, modeflag::RevPack, 1, 1}, {1, 0, 0, 1}, {1, modeflag::RevPack, 0, 2}, {2, 0, 2, 2}};
  for (const Case& c : modes) {
    TModeRecord m;
    m.Pack = c.Pack;
    m.ModeFlags = c.ModeFlags;
    EXPECT_EQ(m.PackType(c.Inherited), c.Expected) << int(c.Pack) << " " << c.ModeFlags;
  }
  struct FieldCase {
    uint8_t Kind, Pack;
    uint16_t Flags;
    uint8_t Expected;
  };
  // On an Int field only RevPack raises Pack 1 to 2; on an Array field only ArrayRevPack does;
  // with Pack 0 the flag changes nothing.
  const FieldCase fields[] = {{modekind::Int, 1, fieldflag::RevPack, 2},
                              {modekind::Int, 1, fieldflag::ArrayRevPack, 1},
                              {modekind::Array, 1, fieldflag::RevPack, 1},
                              {modekind::Array, 1, fieldflag::ArrayRevPack, 2},
                              {modekind::Array, 0, fieldflag::ArrayRevPack, 0}};
  for (const FieldCase& c : fields) {
    TFieldRecord f;
    f.FieldKind = c.Kind;
    f.FieldPack = c.Pack;
    f.FieldFlags = c.Flags;
    EXPECT_EQ(f.PackType(packtype::Unpacked), c.Expected) << int(c.Kind) << " " << c.Flags;
  }
}

TEST_F(TraceLookup, SetElementNames) {
  // A set mode's Ref is the offset of its element block in the set element file. DayBlock is such
  // an offset, used directly.
  const int32_t colour = S.B.ModeRecord(S.Colour).Ref;
  EXPECT_EQ(S.B.ModeRecord(S.Colour).SizeBits, 3);  // five elements need three bits
  struct Case {
    int32_t Block;
    uint32_t Value;
    uint16_t Count;
    bool Named;
    std::string Name;
  };
  // Value 2 is a gap in COLOUR: it has no name but still reports Count 5. Values 5 and 65535 lie
  // past the five elements and are likewise unnamed, with no error.
  const Case cases[] = {
      {colour, 0, 5, true, "RED"},   {colour, 1, 5, true, "GREEN"},   {colour, 2, 5, false, ""},
      {colour, 3, 5, true, "BLUE"},  {colour, 4, 5, true, "BLACK"},   {colour, 5, 5, false, ""},
      {colour, 65535, 5, false, ""}, {S.DayBlock, 2, 3, true, "WED"}, {S.DayBlock, 0, 3, true, "MON"},
  };
  for (const Case& c : cases) {
    TSetElement e;
    ASSERT_FALSE(Files.SetElementName(c.Block, c.Value, e)) << c.Value;
    EXPECT_EQ(e.Count, c.Count) << c.Value;
    EXPECT_EQ(e.Named, c.Named) << c.Value;
    EXPECT_EQ(e.Name, c.Name) << c.Value;
  }
  uint16_t count = 0;
  // ReadSetCount reads only the element count of a block, here the three days.
  ASSERT_FALSE(Files.ReadSetCount(S.DayBlock, count));
  EXPECT_EQ(count, 3);
  std::vector<std::string> names;
  // The full list keeps the gap as an empty string, so each position in the vector equals its
  // element value.
  ASSERT_FALSE(Files.ReadSetElements(colour, names));
  EXPECT_EQ(names, (std::vector<std::string>{"RED", "GREEN", "", "BLUE", "BLACK"}));
}

// Setting bit 7 in two length bytes must not change the names read, whether through single lookups
// or through the full list.
TEST(TraceSetElements, BitSevenOfTheLengthByteIsNotPartOfTheLength) {
  TWrittenSample w;
  const int32_t block = w.Sample.B.ModeRecord(w.Sample.Colour).Ref;
  // Length bytes of the names: RED at +4, GREEN at +8.
  w.Image.Files[".sem"][block + 8] |= 0x80;
  w.Image.Files[".sem"][block + 4] |= 0x80;
  // Both edits change the in-memory image; Write puts them on disk before the files are opened.
  w.Write();
  TTraceFiles files;
  ASSERT_TRUE(files.Open(w.Settings()).Ok);
  // BLUE's length byte is untouched, so this checks that the changed bytes do not shift the names
  // that follow.
  for (auto [value, name] : {std::pair{0u, "RED"}, {1u, "GREEN"}, {3u, "BLUE"}}) {
    TSetElement e;
    ASSERT_FALSE(files.SetElementName(block, value, e));
    EXPECT_EQ(e.Name, name);
  }
  std::vector<std::string> names;
  ASSERT_FALSE(files.ReadSetElements(block, names));
  EXPECT_EQ(names, (std::vector<std::string>{"RED", "GREEN", "", "BLUE", "BLACK"}));
}

TEST_F(TraceLookup, ValueNamesFollowTheirChain) {
  // A mode's SynChain is the index of the first record of its chain in the synonym file.
  const int32_t state = S.B.ModeRecord(S.State).SynChain;
  const auto count = static_cast<int32_t>(Files.SynonymRecordCount());
  // The out-of-range cases below are built from this count of 5.
  ASSERT_EQ(count, 5);
  struct Case {
    int32_t Chain;
    uint16_t Value;
    bool Found;
    std::string Name, Text;
  };
  // Value 2 is absent from the STATE chain although SLOT_B has value 2, so a walk never returns
  // another chain's record. Starts of -1 or -7, and starts at or past the record count, give Found
  // false without an error.
  const Case cases[] = {
      {state, 0, true, "IDLE", "STATE"},
      {state, 1, true, "BUSY", "STATE"},
      {state, 3, true, "GONE", "STATE"},  // the first records do not hold it: the walk goes on
      {state, 2, false, "", ""},
      {S.SlotChain, 2, true, "SLOT_B", "SLOT NUMBER"},
      {S.SlotChain, 1, true, "SLOT_A", "SLOT"},
      {-1, 0, false, "", ""},
      {-7, 0, false, "", ""},
      {count, 0, false, "", ""},  // one beyond the end: no names
      {count + 100, 0, false, "", ""},
  };
  for (const Case& c : cases) {
    TSynonymLookup l;
    ASSERT_FALSE(Files.SynonymName(c.Chain, c.Value, l)) << c.Chain << " " << c.Value;
    EXPECT_EQ(l.Found, c.Found) << c.Chain << " " << c.Value;
    if (!c.Found) continue;
    // SynName keeps its padding to kSynTextSize and SynText keeps its padding to 40, so trailing
    // spaces are trimmed only for the name comparison.
    EXPECT_EQ(TrimRight(l.Syn.SynName), c.Name);
    EXPECT_EQ(l.Syn.SynName.size(), kSynTextSize);
    EXPECT_EQ(l.Syn.SynText, Padded(c.Text, 40));
    EXPECT_EQ(l.Syn.SynValue, c.Value);
    // Index is the record's position in the synonym file, checked against the generator's list.
    EXPECT_EQ(l.Syn, S.B.SynRecords()[l.Index]);
  }
  std::vector<TSynRecord> chain;
  ASSERT_FALSE(Files.ReadSynonymChain(state, chain));
  // The STATE chain read in full is exactly the three records from its start.
  EXPECT_EQ(chain, (std::vector<TSynRecord>(S.B.SynRecords().begin() + state, S.B.SynRecords().begin() + state + 3)));
  ASSERT_FALSE(Files.ReadSynonymChain(-1, chain));
  // A chain start of -1 gives an empty vector and no error.
  EXPECT_TRUE(chain.empty());
}

TEST_F(TraceLookup, MessageUserBufferAndMbidEntries) {
  struct Case {
    uint32_t Number;
    std::optional<int32_t> Entry;
  };
  // Numbers 0 to 5 have entries, each either a mode index or one of the msgentry markers; 6 and
  // above, including 0x10000 and 0xFFFFFFFF, have none.
  const Case messages[] = {{0, S.Setup},        {1, msgentry::NoMode},   {2, msgentry::MbidList},
                           {3, msgentry::Dss1}, {4, msgentry::NoMode},   {5, msgentry::DataKind5},
                           {6, std::nullopt},   {0x10000, std::nullopt}, {0xFFFFFFFF, std::nullopt}};
  for (const Case& c : messages) {
    // Starting from a set value shows that a number with no entry resets the result to nullopt
    // rather than leaving it unchanged.
    std::optional<int32_t> entry = 12345;
    ASSERT_FALSE(Files.MessageModeEntry(c.Number, entry)) << c.Number;
    EXPECT_EQ(entry, c.Entry) << c.Number;
  }
  const Case buffers[] = {{0, S.Header}, {1, msgentry::DataKind3}, {2, msgentry::DataKind4}, {3, std::nullopt}};
  for (const Case& c : buffers) {
    std::optional<int32_t> entry;
    ASSERT_FALSE(Files.UserBufferModeEntry(c.Number, entry)) << c.Number;
    EXPECT_EQ(entry, c.Entry) << c.Number;
  }
  struct MbidCase {
    uint32_t Number;
    std::optional<TMbidEntry> Entry;
  };
  // Each MBID entry is a pair of values; entry 2 holds a reference of -1 yet still exists, unlike
  // numbers 4 and up.
  const MbidCase mbids[] = {{0, TMbidEntry{1, S.Header}},
                            {1, TMbidEntry{0, S.B.ModeRecord(S.Colour).Ref}},
                            {2, TMbidEntry{0, -1}},
                            {3, TMbidEntry{1, S.Setup}},
                            {4, std::nullopt},
                            {0xFFFFFFFF, std::nullopt}};
  for (const MbidCase& c : mbids) {
    std::optional<TMbidEntry> entry;
    ASSERT_FALSE(Files.MbidEntry(c.Number, entry)) << c.Number;
    EXPECT_EQ(entry, c.Entry) << c.Number;
  }
}

TEST_F(TraceLookup, ModesByName) {
  int named = 0;
  // Every mode record, and only mode records, must be found by its own name at its own index; the
  // count of 21 fixes how many mode records the sample has.
  for (int32_t i = 0; i < static_cast<int32_t>(S.B.RecordCount()); ++i) {
    if (S.B.IsFieldRecord(i)) continue;
    const TModeRecord& m = S.B.ModeRecord(i);
    TModeLookup l;
    ASSERT_FALSE(Files.FindModeByName(m.ModeName, l)) << m.ModeName;
    EXPECT_TRUE(l.Found) << m.ModeName;
    EXPECT_EQ(l.ModeIndex, i) << m.ModeName;
    EXPECT_EQ(l.Mode, m) << m.ModeName;
    ++named;
  }
  EXPECT_EQ(named, 21);
  struct Case {
    std::string Name;
    int32_t Index;  // -1: not found
  };
  // Only whole names match: the prefix SETUP, a trailing underscore and one extra character all
  // miss. AAAA and ZZZZ fall before and after every key, and the empty string and the single byte
  // 0xFF probe the ends as well. A miss leaves ModeIndex at -1.
  const Case cases[] = {
      {kFortyCharName, S.LongName},             // a key of exactly 40 characters
      {"setup_msg", S.Setup},                   // compared in upper case
      {std::string(kFortyCharName) + "X", -1},  // longer than any key
      {"SETUP", -1},
      {"SETUP_MSG_", -1},
      {"", -1},
      {"AAAA", -1},
      {"ZZZZ", -1},
      {"\xFF", -1},
  };
  for (const Case& c : cases) {
    TModeLookup l;
    ASSERT_FALSE(Files.FindModeByName(c.Name, l)) << c.Name;
    EXPECT_EQ(l.Found, c.Index >= 0) << c.Name;
    EXPECT_EQ(l.ModeIndex, c.Index) << c.Name;
  }
}

TEST_F(TraceLookup, SetsAndValueNamesByName) {
  struct SetCase {
    std::string Name;
    int32_t Offset;
  };
  // Set names also match regardless of case ("weekday"). STATE is a name elsewhere in the sample
  // but not a set, and a miss gives Offset -1.
  const SetCase sets[] = {{"COLOUR", S.B.ModeRecord(S.Colour).Ref}, {"weekday", S.DayBlock}, {"STATE", -1}, {"", -1}};
  for (const SetCase& c : sets) {
    TSetLookup l;
    ASSERT_FALSE(Files.FindSetByName(c.Name, l)) << c.Name;
    EXPECT_EQ(l.Found, c.Offset >= 0) << c.Name;
    EXPECT_EQ(l.Offset, c.Offset) << c.Name;
  }
  struct SynCase {
    std::string Name;
    bool Found;
    uint16_t Value;
    std::string Text;
  };
  // Only synonym names are keys: STATE, which is a synonym text, is not found.
  const SynCase syns[] = {{"BUSY", true, 1, "STATE"},
                          {"GONE", true, 3, "STATE"},
                          {"SLOT_B", true, 2, "SLOT NUMBER"},
                          {"NOPE", false, 0, ""},
                          {"STATE", false, 0, ""}};
  for (const SynCase& c : syns) {
    TSynonymLookup l;
    ASSERT_FALSE(Files.FindSynonymByName(c.Name, l)) << c.Name;
    EXPECT_EQ(l.Found, c.Found) << c.Name;
    if (!c.Found) continue;
    EXPECT_EQ(l.Syn.SynValue, c.Value) << c.Name;
    EXPECT_EQ(l.Syn.SynText, Padded(c.Text, 40)) << c.Name;
  }
}

// A file set with a single mode tests the name search at its smallest: one key, with names before
// it, after it and just beyond it.
TEST(TraceNameIndex, OneRecordAndEmptyIndexes) {
  TempDir dir;
  TTraceSetBuilder b;
  const int32_t only = b.Int("ONLY");
  b.Build().Write(dir.file("one"), dir.file("vardo"));
  TTraceFiles files;
  ASSERT_TRUE(files.Open(TraceSettings(dir.file("one"), "")).Ok);
  struct Case {
    std::string Name;
    bool Found;
  };
  for (const Case& c : {Case{"ONLY", true}, {"A", false}, {"Z", false}, {"ONLY_", false}}) {
    TModeLookup l;
    ASSERT_FALSE(files.FindModeByName(c.Name, l)) << c.Name;
    EXPECT_EQ(l.Found, c.Found) << c.Name;
    if (c.Found) {
      EXPECT_EQ(l.ModeIndex, only);
    }
  }
  // ".sen" and ".sna" are empty: nothing is found and nothing reported.
  TSetLookup set;
  EXPECT_FALSE(files.FindSetByName("ONLY", set));
  EXPECT_FALSE(set.Found);
  TSynonymLookup syn;
  EXPECT_FALSE(files.FindSynonymByName("ONLY", syn));
  EXPECT_FALSE(syn.Found);
  // No name index at all: a report with its name.
  std::filesystem::remove(dir.file("one.sen"));
  // Once the set name file is removed after Open, the lookup reports FileAccess with FileNotFound
  // and the file's path as Text.
  TTraceError e = files.FindSetByName("ONLY", set);
  EXPECT_EQ(e.Kind, rk::FileAccess);
  EXPECT_EQ(e.Code, winerr::FileNotFound);
  EXPECT_EQ(e.Text, dir.file("one.sen"));
  // CheckFileOpens reports FileOpen for the removed file and nothing for one.mna, which still
  // exists.
  EXPECT_EQ(CheckFileOpens(dir.file("one.sen")).Kind, rk::FileOpen);
  EXPECT_FALSE(CheckFileOpens(dir.file("one.mna")));
}

// Name files hold fixed-width text: message names are 10 characters, VMI and MBID names 25, and
// error texts 17. A gap reads as blanks, and a number past the end gives nullopt.
TEST_F(TraceLookup, NameFileRecords) {
  struct Case {
    std::function<std::optional<std::string>()> Read;
    std::optional<std::string> Text;
  };
  const Case cases[] = {
      {[&] { return Files.MessageName(0); }, "SETUP     "},
      {[&] { return Files.MessageName(5); }, "0123456789"},
      {[&] { return Files.MessageName(3); }, "          "},  // a gap
      {[&] { return Files.MessageName(6); }, std::nullopt},
      {[&] { return Files.VmiName(0); }, Padded("VMI_ZERO", 25)},
      {[&] { return Files.VmiName(3); }, std::nullopt},
      {[&] { return Files.MbidName(1); }, Padded("MBID_ONE", 25)},
      {[&] { return Files.MbidName(0xFFFFFFFF); }, std::nullopt},
      {[&] { return Files.ErrorText(3); }, Padded("LINE FAULT", 17)},
      {[&] { return Files.ErrorText(4); }, std::nullopt},
  };
  // i identifies the failing case in the message, since the lambdas cannot be printed.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Read(), cases[i].Text) << i;
  // Closing the error file removes only the error texts. Closing the name files removes the
  // message names, yet the trace files themselves stay open.
  Files.CloseErrorFile();
  EXPECT_FALSE(Files.ErrorText(3));
  Files.CloseNameFiles();
  EXPECT_FALSE(Files.MessageName(0));
  EXPECT_TRUE(Files.IsOpen());
}

TEST_F(TraceLookup, ModeNameList) {
  std::vector<std::string> names;
  // The list is read from the .mnt file named by the settings and has as many names as there are
  // mode records.
  ASSERT_FALSE(ReadModeNameList(W.Settings(), names));
  ASSERT_EQ(names.size(), 21u);
  EXPECT_EQ(names.front(), "BYTE");
  EXPECT_EQ(names.back(), kFortyCharName);
  std::filesystem::remove(W.Base + ".mnt");
  // On failure the list is cleared rather than keeping the 21 names from the first call, and Text
  // names the missing file.
  TTraceError e = ReadModeNameList(W.Settings(), names);
  EXPECT_EQ(e.Kind, rk::FileAccess);
  EXPECT_EQ(e.Text, W.Base + ".mnt");
  EXPECT_TRUE(names.empty());
}

TEST_F(TraceLookup, RecordsOutsideTheFileAndClosedFiles) {
  struct Case {
    int32_t Index;
    std::string Text;
  };
  // An index outside the file reports FileAccess with HandleEof. The text shows the index as eight
  // hex digits, so -1 prints as FFFFFFFF.
  const auto count = static_cast<int32_t>(Files.ModeRecordCount());
  for (const Case& c : {Case{count, "Mode File. Mode index = " + LongToHex8(count)},
                        {-1, "Mode File. Mode index = FFFFFFFF"},
                        {0x7FFFFFFF, "Mode File. Mode index = 7FFFFFFF"}}) {
    TModeRecord m;
    TTraceError e = Files.ReadModeRecord(c.Index, m);
    EXPECT_EQ(e.Kind, rk::FileAccess) << c.Index;
    EXPECT_EQ(e.Code, winerr::HandleEof) << c.Index;
    EXPECT_EQ(e.Text, c.Text) << c.Index;
  }
  TSetElement set;
  // A negative set offset is printed the same way, so -2 appears as FFFFFFFE.
  TTraceError e = Files.SetElementName(-2, 0, set);
  EXPECT_EQ(e.Text, "Unable to read Set Element File. File Index = FFFFFFFE");

  // After Close every read reports InvalidHandle instead of end of file, with the same message
  // text as before, and SynonymName also leaves Found false.
  Files.Close();
  TModeRecord m;
  e = Files.ReadModeRecord(0, m);
  EXPECT_EQ(e.Kind, rk::FileAccess);
  EXPECT_EQ(e.Code, winerr::InvalidHandle);
  EXPECT_EQ(e.Text, "Mode File. Mode index = 00000000");
  e = Files.SetElementName(0, 0, set);
  EXPECT_EQ(e.Text, "Unable to read Set Element File. File Index = 00000000");
  TSynonymLookup syn;
  e = Files.SynonymName(0, 0, syn);
  EXPECT_EQ(e.Text, "Unable to read Syn-Mode-File. File Index = 00000000");
  EXPECT_FALSE(syn.Found);
}

TEST_F(TraceLookup, CancelStopsTheWalksWithNothingFound) {
  // The check is polled by chain walks, field collection and name search. While it returns true,
  // each of them returns no error and an empty result. The lambda reads cancel by reference, so
  // clearing it takes effect on the next call.
  bool cancel = true;
  Files.SetCancelCheck([&] { return cancel; });
  TSynonymLookup syn;
  EXPECT_FALSE(Files.SynonymName(S.B.ModeRecord(S.State).SynChain, 3, syn));
  EXPECT_FALSE(syn.Found);
  std::vector<TFieldRecord> fields;
  EXPECT_FALSE(Files.ReadFieldRecords(S.Setup, fields));
  EXPECT_TRUE(fields.empty());
  TModeLookup mode;
  EXPECT_FALSE(Files.FindModeByName("SETUP_MSG", mode));
  EXPECT_FALSE(mode.Found);
  cancel = false;
  EXPECT_FALSE(Files.FindModeByName("SETUP_MSG", mode));
  EXPECT_TRUE(mode.Found);
}
