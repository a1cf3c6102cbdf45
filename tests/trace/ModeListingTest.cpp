// The listing of a mode's definition: a line per kind, a structure with
// CASE and VARLENGTH fields, arrays with named indexes, sets and value
// names, the tree form; damaged files (a chain that returns, an array of
// 2^48 elements) end, and a set value at the element count has no text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/ModeListing.h"
#include "trace/TraceSample.h"

namespace {

using namespace quv;
using Lines = std::vector<std::string>;

// Lists the modes of a written sample trace set directly through TModeListing, without a session,
// and compares the text from ListingText with the expected lines. It covers each kind of mode, a
// structure in verbose form, the tree form, a set range end without a name, and damaged files.
// ListMode collects every line and every report through the output callbacks and returns them
// together with whether the name was found and whether the listing was cut. TOpenSample keeps the
// files open on the sample's settings. A test that patches the image bytes calls Reopen so the
// listing reads the patched files.
struct TListed {
  bool Found = false;
  std::vector<TListingLine> Lines;
  std::vector<std::string> Reports;
  bool Cut = false;
};

// A new TModeListing is made for each call, so the reports and the cut flag belong to this listing
// alone.
TListed ListMode(const TTraceFiles& files, const std::string& name, bool verbose = false) {
  TListed r;
  TListingOutput out;
  // Both callbacks capture r by reference; they are only called during List, while r is still
  // alive.
  out.Line = [&](const TListingLine& l) { r.Lines.push_back(l); };
  out.Report = [&](const TTraceError& e) { r.Reports.push_back(quvtest::Describe(e)); };
  TModeListing listing(files, verbose, out);
  r.Found = listing.List(name);
  // Cut is read after List returns, once the listing has ended.
  r.Cut = listing.Cut();
  return r;
}

struct TOpenSample {
  quvtest::TWrittenSample W;
  // Settings is taken from W, which is declared first and so already holds the written sample.
  TSettingsRec Settings = W.Settings();
  TTraceFiles Files;
  // EXPECT rather than ASSERT, because an ASSERT cannot return from a constructor.
  TOpenSample() { EXPECT_TRUE(Files.Open(Settings).Ok); }
  // The files are closed before W.Write replaces them on disk, then opened again, so later
  // listings read the patched image.
  void Reopen() {
    Files.Close();
    W.Write();
    EXPECT_TRUE(Files.Open(Settings).Ok);
  }
};

struct TCase {
  const char* Name;
  Lines Expected;
};

TEST(ModeListing, EveryKindOfModeSetAndValueName) {
  TOpenSample s;
  // Lookup ignores case: "word" lists as WORD. The names of COLOUR's values come before its name,
  // and the aliases repeat their own name.
  const TCase cases[] = {
      {"BYTE", {"BYTE = BIN(0000000008)"}},
      {"word", {"WORD = INT"}},
      {"LONG", {"LONG = LONG_INT"}},
      {"FLAG", {"FLAG = Boolean"}},
      {"EXT_BIT", {"EXT_BIT  *** UNDEFINED = 0F"}},
      {"BITS3", {"BITS3 = BIT(0000000003)"}},
      {"LETTER", {"LETTER = CHAR"}},
      {"POINTER", {"POINTER = PTR"}},
      {"REFERENCE", {"REFERENCE = REF"}},
      {"LONG_REFERENCE", {"LONG_REFERENCE = LONG_REF"}},
      {"LONG_POINTER", {"LONG_POINTER = LONG_PTR"}},
      {"COUNT", {"COUNT = RANGE (0000:0063)"}},
      {"STATE", {"STATE = RANGE (0000_IDLE:0003_GONE)", "    0000 IDLE", "    0001 BUSY", "    0003 GONE"}},
      {"COLOUR", {"    0000 RED", "    0001 GREEN", "    0002 ", "    0003 BLUE", "    0004 BLACK", "COLOUR"}},
      {"STATE_ALIAS",
       {"STATE_ALIAS    STATE_ALIAS = RANGE (0000_IDLE:0003_GONE)", "      0000 IDLE", "      0001 BUSY",
        "      0003 GONE"}},
      {"COLOUR_ALIAS",
       {"COLOUR_ALIAS  COLOUR_ALIAS    SET", "    0000 RED", "    0001 GREEN", "    0002 ", "    0003 BLUE",
        "    0004 BLACK"}},
      {"GRID", {"GRID = ARRAY PACK", "  (00000) = BOOL", "  (00001) = BOOL", "  (00002) = BOOL", "  (00003) = BOOL"}},
      {"TABLE",
       {"TABLE = ARRAY", "  (00 ,0001_SLOT_A) = BIN(0000000008)", "  (00 ,0002_SLOT_B) = BIN(0000000008)",
        "  (01 ,0001_SLOT_A) = BIN(0000000008)", "  (01 ,0002_SLOT_B) = BIN(0000000008)",
        "  (02 ,0001_SLOT_A) = BIN(0000000008)", "  (02 ,0002_SLOT_B) = BIN(0000000008)"}},
      {"WEEKDAY", {"WEEKDAY = SET ", "  0000 MON", "  0001 TUE", "  0002 WED"}},
      {"SLOT_B", {"SLOT_B = SLOT NUMBER (00002)"}},
  };
  // Every case must be found and must list with no reports at all.
  for (const TCase& c : cases) {
    const TListed r = ListMode(s.Files, c.Name);
    EXPECT_TRUE(r.Found) << c.Name;
    EXPECT_EQ(ListingText(r.Lines, false), c.Expected) << c.Name;
    EXPECT_TRUE(r.Reports.empty()) << c.Name;
  }
  // An unknown name gives Found false.
  EXPECT_FALSE(ListMode(s.Files, "NO_SUCH_MODE").Found);
}

TEST(ModeListing, StructureWithCaseVarlengthAndNestedFields) {
  TOpenSample s;
  // The verbose listing expands HEADER's fields, the CASE variants, the DATA array with its named
  // indexes, and the value names of COLOUR and STATE under their fields.
  const TListed r = ListMode(s.Files, "SETUP_MSG", true);
  ASSERT_TRUE(r.Found);
  const Lines expected = {
      "SETUP_MSG",
      "  0000@0 000016 HDR    HEADER ",
      "    0000@0 000008 LEN     = BIN ",
      "    0001@0 000008 KIND     = BIN ",
      "  0002@0 000008 SELECT     = BIN RevPack",
      "  CASE SELECT OF (00001)",
      "    0003@0 000016 A     = INT ",
      "  CASE SELECT OF (ELSE)",
      "    0003@2 000003 B    COLOUR = SET ",
      "      0000 RED",
      "      0001 GREEN",
      "      0002 ",
      "      0003 BLUE",
      "      0004 BLACK",
      "  0005@0 000008 SIZE     = BIN ",
      "  0006@0 000048 DATA     = ARRAY VARLENGTH ( SIZE + 00002 )",
      "  (MON,0001_SLOT_A) = BIN(0000000008)",
      "  (MON,0002_SLOT_B) = BIN(0000000008)",
      "  (TUE,0001_SLOT_A) = BIN(0000000008)",
      "  (TUE,0002_SLOT_B) = BIN(0000000008)",
      "  (WED,0001_SLOT_A) = BIN(0000000008)",
      "  (WED,0002_SLOT_B) = BIN(0000000008)",
      "  000C@4 000002 STATE     = RANGE  = RANGE (0000_IDLE:0003_GONE)",
      "      0000 IDLE",
      "      0001 BUSY",
      "      0003 GONE",
      "  000D@0 000008 ODD    *** UNDEFINED = 33 ",
  };

  EXPECT_EQ(ListingText(r.Lines, false), expected);
}

TEST(ModeListing, TreeFormPutsEachLevelBelowAnEmptyNode) {
  TOpenSample s;
  const TListed r = ListMode(s.Files, "HEADER");
  ASSERT_TRUE(r.Found);
  // ListingText with true gives the tree form: an empty line, the name, an empty node for the
  // level, then the fields indented one step.
  const Lines tree = {"", "HEADER", "  ", "  0000@0 000008 LEN     = BIN", "  0001@0 000008 KIND     = BIN"};
  EXPECT_EQ(ListingText(r.Lines, true), tree);
}

TEST(ModeListing, SetValueAtTheElementCountHasNoText) {
  quvtest::TWrittenSample w;
  TModeRecord r;
  // A range over COLOUR's set from 3 to 5, whose high end has no value name.
  r.ModeName = "COLOUR_RANGE";
  r.Kind = modekind::Range;
  r.SubKind = modekind::Set;
  // Taking Ref from COLOUR's record makes this range use the same set of names.
  r.Ref = w.Sample.B.ModeRecord(w.Sample.Colour).Ref;
  r.Low = 3;
  r.High = 5;  // five elements: 5 is past the last name
  r.SizeBits = 3;
  w.Sample.B.Mode(r);
  w.Image = w.Sample.B.Build();
  w.Write();
  TTraceFiles files;
  ASSERT_TRUE(files.Open(w.Settings()).Ok);
  // Verbose shows BLUE for 3 and nothing for 5; the short form shows 03 and likewise nothing for
  // 5.
  EXPECT_EQ(ListingText(ListMode(files, "COLOUR_RANGE", true).Lines, false), Lines{"COLOUR_RANGE = RANGE (BLUE:)"});
  EXPECT_EQ(ListingText(ListMode(files, "COLOUR_RANGE", false).Lines, false), Lines{"COLOUR_RANGE = RANGE (03 :)"});
}

TEST(ModeListing, DamagedFilesEnd) {
  TOpenSample s;
  // The value name chain of STATE returns from its last record to its first.
  const TModeRecord& state = s.W.Sample.B.ModeRecord(s.W.Sample.State);
  const int32_t first = state.SynChain;
  int32_t last = first;
  while (s.W.Sample.B.SynRecords()[static_cast<size_t>(last)].SynNext != -1)
    last = s.W.Sample.B.SynRecords()[static_cast<size_t>(last)].SynNext;
  // The last record's SynNext is overwritten in the .syn image with the first record's index.
  quvtest::PutU32(s.W.Image.Files[".syn"], static_cast<size_t>(last) * kSynRecordSize + synoff::SynNext,
                  static_cast<uint32_t>(first));
  // GRID gets three index ranges of 65536 values each.
  for (size_t dim : {modeoff::Dim1, modeoff::Dim2, modeoff::Dim3}) {
    // Each dimension's first 16-bit word becomes 0x8000 and the next one 0x7FFF, which read as
    // signed are -32768 and 32767.
    quvtest::PutU16(s.W.Image.Files[".mod"], static_cast<size_t>(s.W.Sample.Grid) * kModeRecordSize + dim, 0x8000);
    quvtest::PutU16(s.W.Image.Files[".mod"], static_cast<size_t>(s.W.Sample.Grid) * kModeRecordSize + dim + 2, 0x7FFF);
  }
  // The patched .syn and .mod images are written and opened again.
  s.Reopen();

  const TListed chain = ListMode(s.Files, "STATE");
  const Lines text = ListingText(chain.Lines, false);
  // The looping chain ends. It gives at least the head line and the three names, and no more than
  // the head line, one line per synonym record and one extra line. It also produces a report.
  ASSERT_GE(text.size(), 4u);
  EXPECT_LE(text.size(), 1u + s.Files.SynonymRecordCount() + 1);
  EXPECT_FALSE(chain.Reports.empty());

  const TListed grid = ListMode(s.Files, "GRID");
  // GRID stops after kMaxListingLines element lines plus a closing line, and Cut is set.
  EXPECT_TRUE(grid.Cut);
  const Lines gridText = ListingText(grid.Lines, false);
  ASSERT_EQ(gridText.size(), kMaxListingLines + 1);
  EXPECT_EQ(gridText.back(), "*** listing cut");
  // Every index starts at -32768, the signed value of 0x8000.
  EXPECT_EQ(gridText[1], "  (-32768,-32768,-32768) = BOOL");
}

}  // namespace
