// The print spool: which lines and columns a print takes, in which runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "emulation/TerminalGlyphs.h"
#include "base/StringHelpers.h"
#include "screen/BrowseModel.h"
#include "screen/PrintSpool.h"
#include "screen/Selection.h"

using namespace quv;

namespace {

// Each printed line as "text" for one run in attribute 0, runs in other
// attributes as "text@N", runs joined by "|".
std::vector<std::string> Dump(const TPrintSpool& spool) {
  // Each run's text is converted to UTF-8, and a nonzero attribute index is appended, so
  // "ab|cd@1|ef" means three runs on one line.
  std::vector<std::string> out;
  for (size_t i = 0; i < spool.LineCount(); ++i) {
    std::string line;
    for (const TPrintRun& r : spool.Runs(i)) {
      if (!line.empty()) line += '|';
      line += Utf8(r.Text);
      if (r.Attr != 0) line += "@" + std::to_string(r.Attr);
    }
    out.push_back(line);
  }
  return out;
}

// One table row, filled by aggregate initialisation in the order of the fields below.
struct TCase {
  const char* Name;
  std::vector<std::string> Lines;
  // Columns first..last of line take a second attribute (index 1).
  struct TPaint {
    int32_t Line;
    int First, Last;
  };
  std::vector<TPaint> Paint;
  std::vector<int32_t> Hidden;  // lines flagged hidden, with a status bar
  bool MarkedOnly = false;
  // SelectRange(anchor line, col, line, col); Line -1: no selection.
  int32_t FromLine = -1;
  int FromCol = 0;
  int32_t ToLine = -1;
  int ToCol = 0;
  TSpoolResult Result = TSpoolResult::Done;
  std::vector<std::string> Expected;
};

}  // namespace

TEST(PrintSpoolTest, TableOfLinesRunsAndMarkedColumns) {
  // Each row lists its name, lines, painted spans, hidden lines, marked-only flag, the selection's
  // anchor line and column and its end line and column, the result and the expected dump.
  const std::vector<TCase> cases = {
      {"every line, trailing blanks gone, empty lines kept",
       {"abc   ", "", "  x"},
       {},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"abc", "", "  x"}},
      {"a run ends where the attribute changes",
       {"abcdef"},
       {{0, 3, 4}},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"ab|cd@1|ef"}},
      {"an attribute beyond the text prints nothing",
       {"ab"},
       {{0, 5, 80}},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"ab"}},
      {"leading control bytes keep their columns",
       {"\x01\x02"
        "ab"},
       {},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"  ab"}},
      {"line-drawing codes print as their glyphs, never as TAB, CR or LF",
       {"a\tb\rc\nd\x0C"
        "e"},
       {},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"a\u2409b\u240Dc\u240Ad\u240Ce"}},
      {"code page 437 above 0x7F",
       {"\xC4\xC4\xB3"},
       {},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"\u2500\u2500\u2502"}},
      {"only control bytes: an empty-looking line",
       {"\x01\x02\x03", "z"},
       {},
       {},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"   ", "z"}},
      {"hidden lines give no line at all",
       {"one", "two", "three"},
       {},
       {1},
       false,
       -1,
       0,
       -1,
       0,
       TSpoolResult::Done,
       {"one", "three"}},
      {"selection from the middle of a line prints from its first marked column",
       {"hello world", "second line", "third"},
       {},
       {},
       true,
       0,
       7,
       2,
       3,
       TSpoolResult::Done,
       {"world", "second line", "thi"}},
      {"selection made upwards",
       {"hello world", "second line", "third"},
       {},
       {},
       true,
       2,
       3,
       0,
       7,
       TSpoolResult::Done,
       {"world", "second line", "thi"}},
      {"only the selection's lines", {"a", "b", "c", "d"}, {}, {}, true, 1, 1, 2, 1, TSpoolResult::Done, {"b", "c"}},
      {"a marked column that is the last of a run and one that is the first of one",
       {"aaBBcc"},
       {{0, 3, 4}},
       {},
       true,
       0,
       4,
       0,
       5,
       TSpoolResult::Done,
       {"B@1|c"}},
      {"a marked column that is the first of a run",
       {"aaBBcc"},
       {{0, 3, 4}},
       {},
       true,
       0,
       2,
       0,
       3,
       TSpoolResult::Done,
       {"a|B@1"}},
      {"marked columns beyond the text: an empty line",
       {"abc", "defgh"},
       {},
       {},
       true,
       0,
       10,
       1,
       2,
       TSpoolResult::Done,
       {"", "de"}},
      {"hidden lines inside a selection are skipped",
       {"one", "two", "three"},
       {},
       {1},
       true,
       0,
       1,
       2,
       132,
       TSpoolResult::Done,
       {"one", "three"}},
      {"marked only without a selection prints nothing",
       {"one", "two"},
       {},
       {},
       true,
       -1,
       0,
       -1,
       0,
       TSpoolResult::NoSelection,
       {}},
  };
  // The glyph map lets control bytes and codes above 0x7F print as their glyphs, such as 0xC4 as
  // U+2500 and TAB as U+2409.
  const std::array<char16_t, 256> glyphs = TerminalGlyphMap();
  for (const TCase& c : cases) {
    TBrowseModel m;
    TTextAttributeRec second;
    second.ForeColor = 0x0000FF;
    second.BackColor = 0x00FF00;
    // Index 0 holds a default record and index 1 the painted one, so a run in attribute 1 dumps as
    // "@1".
    ASSERT_EQ(m.AddAttribute(TTextAttributeRec{}), 0);
    ASSERT_EQ(m.AddAttribute(second), 1);
    for (size_t i = 0; i < c.Lines.size(); ++i) {
      const bool hidden = std::find(c.Hidden.begin(), c.Hidden.end(), static_cast<int32_t>(i)) != c.Hidden.end();
      // Every line is stored in memory, with the Hidden flag added for the lines the row lists.
      m.StoreLine(c.Lines[i], -1, 0, static_cast<uint8_t>(lf::InMemory | (hidden ? lf::Hidden : 0)));
    }
    // Rows with hidden lines get a status bar and have the override off, and under these settings
    // the expected output leaves those lines out.
    if (!c.Hidden.empty()) {
      m.LeftStatusBarSize = 16;
      m.HiddenLineOverride = false;
    }
    for (const TCase::TPaint& p : c.Paint)
      for (int col = p.First; col <= p.Last; ++col) m.SetAttributeAt(p.Line, col, 1);
    if (c.FromLine >= 0) {
      ASSERT_TRUE(SelectRange(m, c.FromLine, c.FromCol, c.ToLine, c.ToCol)) << c.Name;
    }
    TPrintSpool spool;
    TPrintSpoolOptions o;
    o.MarkedOnly = c.MarkedOnly;
    o.Glyphs = &glyphs;
    // Each row's result and dump are checked on a fresh model and spool.
    EXPECT_EQ(spool.Spool(m, o), c.Result) << c.Name;
    EXPECT_EQ(Dump(spool), c.Expected) << c.Name;
  }
}

TEST(PrintSpoolTest, AttributesAreCopiedWithTheDoubleWidthFlag) {
  TBrowseModel m;
  TTextAttributeRec normal, wide;
  normal.Size = 10;
  normal.ForeColor = 0x112233;
  wide.Size = 20;
  wide.ForeColor = 0x0000FF;
  wide.BackColor = 0xFF0000;
  wide.Style = fs::Bold;
  // AddAttribute returns each record's index, which StoreLine then uses for the whole line.
  const AttrIndex n = m.AddAttribute(normal), w = m.AddAttribute(wide);
  m.StoreLine("narrow", -1, n, lf::InMemory);
  m.StoreLine("WIDE", -1, w, lf::InMemory);
  TPrintSpool spool;
  TPrintSpoolOptions o;
  // With a base size of 10, the size-20 record comes out flagged double width and the size-10 one
  // does not.
  o.BaseFontSize = 10;
  ASSERT_EQ(spool.Spool(m, o), TSpoolResult::Done);
  ASSERT_EQ(spool.LineCount(), 2u);
  const TPrintAttribute& a = spool.Attribute(spool.Runs(1).at(0).Attr);
  EXPECT_TRUE(a.DoubleWidth);
  EXPECT_EQ(a.Size, 20);
  EXPECT_EQ(a.ForeColor, 0x0000FFu);
  EXPECT_EQ(a.BackColor, 0xFF0000u);
  EXPECT_EQ(a.Style, fs::Bold);
  EXPECT_EQ(a.FontName, "Courier New");
  const TPrintAttribute& b = spool.Attribute(spool.Runs(0).at(0).Attr);
  EXPECT_FALSE(b.DoubleWidth);
  EXPECT_EQ(b.ForeColor, 0x112233u);
  // The table is a copy: the model's later changes do not reach it.
  m.RemapAttributes([](TTextAttributeRec& r) {
    r.ForeColor = 0xABCDEF;
    return true;
  });
  EXPECT_EQ(spool.Attribute(spool.Runs(0).at(0).Attr).ForeColor, 0x112233u);
}

// With 800 lines, the pump is called after 251, 502 and 753 lines; 1004 is past the total, so no
// fourth call is made.
TEST(PrintSpoolTest, PumpsEvery251LinesAndCancelKeepsNothing) {
  TBrowseModel m;
  for (int i = 0; i < 800; ++i) m.StoreLine("line " + std::to_string(i), -1, 0, lf::InMemory);
  std::vector<std::pair<int64_t, int64_t>> calls;
  TPrintSpool spool;
  TPrintSpoolOptions o;
  o.Pump = [&](int64_t done, int64_t total) {
    calls.emplace_back(done, total);
    // Returning false lets the spool go on.
    return false;
  };
  ASSERT_EQ(spool.Spool(m, o), TSpoolResult::Done);
  EXPECT_EQ(spool.LineCount(), 800u);
  const std::vector<std::pair<int64_t, int64_t>> expected = {{251, 800}, {502, 800}, {753, 800}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(Utf8(spool.LineText(799)), "line 799");

  calls.clear();
  o.Pump = [&](int64_t done, int64_t total) {
    calls.emplace_back(done, total);
    // Returning true on the second call cancels the spool, so the calls stop at two and the spool
    // is emptied.
    return done >= 502;  // Cancel pressed during the second step
  };
  EXPECT_EQ(spool.Spool(m, o), TSpoolResult::Cancelled);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(spool.LineCount(), 0u);
  // After the cancel, the spool holds fewer than 64 bytes, so the memory for the lines already
  // spooled has been released.
  EXPECT_LT(spool.MemoryBytes(), 64u);  // the memory is given back
}
