#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "screen/BrowseModel.h"

using namespace quv;

namespace {

// Sets only colours, point size and face name; every other field keeps the default of
// TTextAttributeRec, so two records built here with equal arguments compare as the same key.
TTextAttributeRec Attr(uint32_t fore, uint32_t back, uint8_t size = 8, std::string font = "Courier New") {
  TTextAttributeRec r;
  r.ForeColor = fore;
  r.BackColor = back;
  r.Size = size;
  r.FontName = std::move(font);
  return r;
}

// Runs as (index, start column) pairs.
std::vector<std::pair<int, int>> Runs(const TBrowseModel& m, int32_t line) {
  // Each run is three bytes: the 16-bit attribute index low byte first, then the start column. The
  // k + 2 < size test drops a trailing partial triple, so bytes 01 00 05 decode to the single pair
  // (1, 5).
  const std::string bytes = m.GetLineRuns(line);
  std::vector<std::pair<int, int>> out;
  for (size_t k = 0; k + 2 < bytes.size(); k += 3)
    out.emplace_back(static_cast<uint8_t>(bytes[k]) | (static_cast<uint8_t>(bytes[k + 1]) << 8),
                     static_cast<uint8_t>(bytes[k + 2]));
  return out;
}

// Only Kind is set, so AddMark gets a fresh bookmark record with default lines and columns.
TMarkAttributes Bookmark() {
  TMarkAttributes m;
  m.Kind = mk::Bookmark;
  return m;
}

// Records every callback as a short string, so a test can compare the exact order: "end!" is a
// forced ScrollToEnd and a trailing " p" is a LineAppended asked to paint.
struct TRecorder : IBrowseObserver {
  std::vector<std::string> Calls;
  void ScrollToEnd(bool force) override { Calls.push_back(force ? "end!" : "end"); }
  void LineAppended(int32_t line, bool paint) override {
    Calls.push_back("add " + std::to_string(line) + (paint ? " p" : ""));
  }
  void LinesChanged(int32_t a, int32_t b) override {
    Calls.push_back("lines " + std::to_string(a) + " " + std::to_string(b));
  }
  void InvalidateArea(int l, int t, int r, int b) override {
    Calls.push_back("area " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                    std::to_string(b));
  }
  void CaretChanged() override { Calls.push_back("caret"); }
  void BufferReset() override { Calls.push_back("reset"); }
  void MarksChanged() override { Calls.push_back("marks"); }
};

// A model with a 80 x 24 screen over 30 blank lines, attribute 0 = normal.
class ModelTest : public ::testing::Test {
 protected:
  // Normal is added first and so gets index 0. With 30 lines over 24 rows, every screen row and
  // row 0 above the screen map to existing lines.
  void SetUp() override {
    Normal = M.AddAttribute(Attr(0x000000, 0xFFFFFF));
    Red = M.AddAttribute(Attr(0x0000FF, 0xFFFFFF));
    M.SetCols(80);
    M.SetRows(24);
    for (int i = 0; i < 30; ++i) M.AddLine("", Normal, false);
  }
  TBrowseModel M;
  AttrIndex Normal = 0, Red = 0;
};

}  // namespace

TEST_F(ModelTest, RunEncodingOfSingleColumnChanges) {
  const int32_t n = M.ScreenLine(24);
  EXPECT_EQ(Runs(M, n), (std::vector<std::pair<int, int>>{{Normal, 1}, {Normal, 132}}));
  struct Case {
    int col;
    std::vector<std::pair<int, int>> runs;
  };
  const int A = Normal, B = Red;
  const Case cases[] = {
      {5, {{A, 1}, {B, 5}, {A, 6}, {A, 132}}}, {1, {{B, 1}, {A, 2}, {A, 132}}}, {2, {{A, 1}, {B, 2}, {A, 3}, {A, 132}}},
      {131, {{A, 1}, {B, 131}, {A, 132}}},     {132, {{A, 1}, {B, 132}}},  // column 132 lives in the final entry alone
  };
  for (const Case& c : cases) {
    // An empty WriteLine resets the line to uniform Normal, so each case starts from the two-entry
    // short form and cases do not add up.
    M.WriteLine("", 24, Normal, false);
    M.WriteText("x", c.col, 24, Red, false);
    EXPECT_EQ(Runs(M, n), c.runs) << "col " << c.col;
    // Every column is checked, not only the written one, so a run boundary one column off fails
    // here.
    for (int col = 1; col <= 132; ++col)
      EXPECT_EQ(M.GetAttributeAt(n, col), col == c.col ? Red : Normal) << "write " << c.col << " col " << col;
  }
  // 131 and 132 differently attributed.
  M.WriteLine("", 24, Normal, false);
  M.SetAttributeAt(n, 131, Red);
  // 7 was never added to the table; the run store still keeps it and reads it back as a plain
  // index.
  M.SetAttributeAt(n, 132, 7);
  EXPECT_EQ(Runs(M, n), (std::vector<std::pair<int, int>>{{A, 1}, {B, 131}, {7, 132}}));
  EXPECT_EQ(M.GetAttributeAt(n, 130), Normal);
  EXPECT_EQ(M.GetAttributeAt(n, 131), Red);
  EXPECT_EQ(M.GetAttributeAt(n, 132), 7);
  // Back to uniform: the short form again.
  M.SetAttributeAt(n, 131, Normal);
  M.SetAttributeAt(n, 132, Normal);
  // With both closing columns back to Normal the line merges into the short form of two entries.
  EXPECT_TRUE(M.IsUniformLine(n));
  EXPECT_EQ(Runs(M, n).size(), 2u);
}

TEST_F(ModelTest, RunsRoundTripRandomLines) {
  // The fixed seed 7 makes every round repeatable. Each round starts with one of up to four small
  // indices and switches to a random one in about one column in ten.
  std::mt19937 rng(7);
  const int32_t n = M.ScreenLine(1);
  for (int round = 0; round < 300; ++round) {
    TAttrLine a{};
    const int kinds = 1 + static_cast<int>(rng() % 4);
    AttrIndex cur = static_cast<AttrIndex>(rng() % kinds);
    for (auto& v : a) {
      // The double modulo keeps the index within 16 bits; values 65536..69999 wrap to 0..4463, so
      // low indices come up somewhat more often.
      if (rng() % 10 == 0) cur = static_cast<AttrIndex>(rng() % 70000 % 65536);
      v = cur;
    }
    M.SetLineAttributes(n, a);
    EXPECT_EQ(M.GetLineAttributes(n), a);
    // Samples columns 1, 14, 27 and so on up to 131.
    for (int col = 1; col <= 132; col += 13) EXPECT_EQ(M.GetAttributeAt(n, col), a[col - 1]);
    const auto runs = Runs(M, n);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front().second, 1);
    EXPECT_EQ(runs.back().second, 132);
  }
}

TEST_F(ModelTest, ScreenRowsFollowTheEndOfTheBuffer) {
  M.WriteText("top", 1, 1, Normal, false);
  EXPECT_EQ(M.GetLineText(30 - 24).substr(0, 3), "top");
  EXPECT_EQ(M.GetScreenChar(1, 1), 't');
  M.AddLine("new", Normal, false);
  EXPECT_EQ(M.GetScreenChar(1, 24), 'n');
  EXPECT_EQ(M.GetScreenChar(1, 23), ' ');
  EXPECT_EQ(M.GetScreenChar(4, 24), ' ');  // padded with blanks
  // Column 133 lies past the line's 132 columns and reads as 0.
  EXPECT_EQ(M.GetScreenChar(133, 24), 0);
  EXPECT_EQ(M.GetScreenChar(1, 0), 't');  // row 0 is the line above the screen
  // A row whose line does not exist does nothing.
  EXPECT_EQ(M.GetScreenChar(1, -100), 0);
  M.WriteText("zz", 1, -100, Red, false);
  M.WriteText("zz", 1, 25, Red, false);
  EXPECT_EQ(M.Count(), 31);
}

TEST_F(ModelTest, WriteTextStaysWithinColumns1To132) {
  const int32_t n = M.ScreenLine(5);
  // Only columns 128..132 take text, five of the ten characters.
  M.WriteText(std::string(10, 'a'), 128, 5, Red, false);
  std::string text = M.GetLineText(n);
  // The stored text is 133 bytes, the byte after column 132 being a blank, and later writes never
  // lengthen it.
  EXPECT_EQ(text.size(), 133u);
  EXPECT_EQ(text.substr(127, 5), "aaaaa");
  EXPECT_EQ(text[132], ' ');
  EXPECT_EQ(M.GetAttributeAt(n, 127), Normal);
  EXPECT_EQ(M.GetAttributeAt(n, 132), Red);
  // Columns left of 1 are ignored, the rest lands from column 1.
  M.WriteText("xyz", -1, 5, Red, false);
  // x would land at column -1 and y at column 0, so only z is stored, at column 1.
  EXPECT_EQ(M.GetLineText(n).substr(0, 2), "z ");
  // A single character at column 0 is dropped whole and column 1 keeps its z.
  M.WriteText("q", 0, 5, Red, false);
  EXPECT_EQ(M.GetLineText(n)[0], 'z');
  // Any write into a line leaves both the InMemory and Changed flags set.
  EXPECT_EQ(M.GetLineFlags(n) & (lf::InMemory | lf::Changed), lf::InMemory | lf::Changed);
  M.WriteText("w", 1000, 5, Red, false);
  EXPECT_EQ(M.GetLineText(n).size(), 133u);
}

TEST_F(ModelTest, WriteLineReplacesTextAndAttributes) {
  // The red text is written first so the replacement can be seen to reset attributes as well as
  // text.
  const int32_t n = M.ScreenLine(3);
  M.WriteText("abcdef", 1, 3, Red, false);
  M.WriteLine("xy", 3, Normal, false);
  EXPECT_EQ(M.GetLineText(n), "xy");
  EXPECT_TRUE(M.IsUniformLine(n));
  // Flags become exactly InMemory | Changed, and the file offset reads -1.
  EXPECT_EQ(M.GetLineFlags(n), lf::InMemory | lf::Changed);
  EXPECT_EQ(M.GetLineFileOffset(n), -1);
}

TEST_F(ModelTest, CopyBlockMovesOverlappingAreas) {
  for (int r = 1; r <= 5; ++r)
    M.WriteText(std::string(1, static_cast<char>('0' + r)) + "....", 1, r, r == 2 ? Red : Normal, false);
  auto col1 = [&](int row) { return static_cast<char>(M.GetScreenChar(1, row)); };
  // Scroll rows 1..5 up by one (source below destination).
  M.CopyBlock({1, 1, 132, 4}, {1, 2, 132, 5}, true, false);
  EXPECT_EQ(std::string({col1(1), col1(2), col1(3), col1(4), col1(5)}), "23455");
  // Row 2's red attribute moves with its text into row 1.
  EXPECT_EQ(M.GetScreenAttributeIndex(1, 1), Red);
  EXPECT_EQ(M.GetScreenAttributeIndex(1, 2), Normal);
  // And down by one (source above destination).
  M.CopyBlock({1, 2, 132, 5}, {1, 1, 132, 4}, true, false);
  // Rows 1..4 land on rows 2..5 and row 1 keeps its 2, giving "22345".
  EXPECT_EQ(std::string({col1(1), col1(2), col1(3), col1(4), col1(5)}), "22345");
  // Insert two characters on one line: the tail moves right intact.
  M.WriteLine("abcdefgh", 10, Normal, false);
  M.SetScreenAttributeIndex(3, 10, Red);
  // Columns 1..130 are copied to 3..132 on row 10, so "abcdefgh" becomes "ababcdefgh". The red
  // cell at column 3 moves to 5, and column 3 takes column 1's Normal.
  M.CopyBlock({3, 10, 132, 10}, {1, 10, 130, 10}, true, false);
  EXPECT_EQ(M.GetLineText(M.ScreenLine(10)).substr(0, 10), "ababcdefgh");
  EXPECT_EQ(M.GetScreenAttributeIndex(5, 10), Red);
  EXPECT_EQ(M.GetScreenAttributeIndex(3, 10), Normal);
  // Delete two: the tail moves left.
  M.CopyBlock({1, 10, 130, 10}, {3, 10, 132, 10}, true, false);
  EXPECT_EQ(M.GetLineText(M.ScreenLine(10)).substr(0, 9), "abcdefgh ");
  // Absolute buffer lines, partly outside the buffer: the missing pairs are skipped.
  M.CopyBlock({1, 28, 132, 31}, {1, 0, 132, 3}, false, false);
  EXPECT_EQ(M.Count(), 30);
}

TEST_F(ModelTest, GrowthKeepsLinesAndMarks) {
  TBrowseModel m;
  // A fresh model hands out 5 as its first free mark id.
  const MarkId first = m.AddMark(Bookmark());
  EXPECT_EQ(first, 5u);
  for (int i = 0; i < kInitialLineCapacity; ++i) m.AddLine("line " + std::to_string(i), 0, false);
  // Filling exactly kInitialLineCapacity lines leaves the capacity at 2708; the single next line
  // doubles it to 5416.
  EXPECT_EQ(m.Capacity(), 2708);
  // Selection, bookmark and find slots and a single-cell attribute are all set before growth, so
  // the test checks that every per-line store is carried over.
  m.SetMarkStart(3, 10, mark::Selection);
  m.SetMarkEnd(9, 12, mark::Selection);
  m.SetLineMarkSlot(2707, mark::LayerBookmark, first);
  m.SetLineMarkSlot(2707, mark::LayerFind, mark::FindHit);
  m.SetAttributeAt(100, 50, 3);
  m.AddLine("one more", 0, false);
  EXPECT_EQ(m.Capacity(), 5416);
  EXPECT_EQ(m.Count(), 2709);
  for (int i = 0; i < kInitialLineCapacity; i += 97) EXPECT_EQ(m.GetLineText(i), "line " + std::to_string(i));
  EXPECT_EQ(m.GetLineText(2708), "one more");
  EXPECT_EQ(m.GetLineMarkId(10, mark::LayerSelection), mark::Selection);
  EXPECT_EQ(m.GetLineMarkId(12, mark::LayerSelection), mark::Selection);
  EXPECT_EQ(m.GetLineMarkId(2707, mark::LayerBookmark), first);
  EXPECT_TRUE(m.IsLineMarked(2707, mark::LayerFind));
  EXPECT_EQ(m.GetAttributeAt(100, 50), 3);
  for (int i = 2709; i <= 5416; ++i) m.AddLine("", 0, false);
  EXPECT_EQ(m.Capacity(), 10832);
}

TEST_F(ModelTest, BookmarkIdsAbove255KeepTheirOwnSlot) {
  std::vector<MarkId> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(M.AddMark(Bookmark()));
  // Ids run up from 5, so the 300th bookmark gets 304.
  EXPECT_EQ(ids.back(), 304u);
  // Id 300 needs more than a byte; the bookmark layer keeps it whole along with its start and end
  // columns.
  M.SetMarkStart(1, 7, 300);
  M.SetMarkEnd(132, 7, 300);
  EXPECT_EQ(M.GetLineMarkId(7, mark::LayerBookmark), 300u);
  EXPECT_EQ(M.GetMarkStartCol(7, mark::LayerBookmark), 1);
  EXPECT_EQ(M.GetMarkEndCol(7, mark::LayerBookmark), 132);
  // Freed ids are reused from 5 on.
  M.FreeMark(6);
  // After freeing 6 the next AddMark returns 6 rather than 305.
  EXPECT_EQ(M.AddMark(Bookmark()), 6u);
  // The fixed layers only take their own small ids.
  M.SetLineMarkSlot(8, mark::LayerSelection, 258);
  // Reading 0 shows the out-of-range id is refused rather than cut down to fit the layer.
  EXPECT_EQ(M.GetLineMarkId(8, mark::LayerSelection), 0u);
}

TEST_F(ModelTest, MarkExtentsAndClearing) {
  // Selection dragged upwards: lines stored reversed.
  TMarkAttributes* sel = M.GetMark(mark::Selection);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->Kind, mk::Selection);
  // FirstLine 12 below LastLine 10 stands for a selection dragged upwards, with AnchorCol 20 fixed
  // at the starting end.
  sel->FirstLine = 12;
  sel->LastLine = 10;
  sel->AnchorCol = 20;
  M.SetMarkEnd(20, 12, mark::Selection);
  M.SetMarkStart(5, 9, mark::Selection);  // moves the upper end, stored in LastLine
  // The lines between the ends are put into the selection layer by hand.
  for (int l = 10; l <= 11; ++l) M.SetLineMarkSlot(l, mark::LayerSelection, mark::Selection);
  EXPECT_EQ(M.GetMark(mark::Selection)->FirstLine, 12);
  EXPECT_EQ(M.GetMark(mark::Selection)->LastLine, 9);
  const int expect[][3] = {{8, 0, 0}, {9, 5, 132}, {10, 1, 132}, {12, 1, 20}, {13, 0, 0}};
  for (const auto& e : expect) {
    EXPECT_EQ(M.GetMarkStartCol(e[0], mark::LayerSelection), e[1]) << e[0];
    EXPECT_EQ(M.GetMarkEndCol(e[0], mark::LayerSelection), e[2]) << e[0];
  }
  // One-line mark covers StartCol..EndCol.
  M.SetMarkStart(4, 20, mark::FindHit);
  M.SetMarkEnd(6, 20, mark::FindHit);
  EXPECT_EQ(M.GetMarkStartCol(20, mark::LayerFind), 4);
  EXPECT_EQ(M.GetMarkEndCol(20, mark::LayerFind), 6);
  M.ClearLineMark(20, mark::Overlap);  // id 4 has no slot
  EXPECT_TRUE(M.IsLineMarked(20, mark::LayerFind));
  // ClearMark removes the id from every line it covered and resets the record to Free with
  // FirstLine -1.
  M.ClearMark(mark::Selection);
  for (int l = 9; l <= 12; ++l) EXPECT_FALSE(M.IsLineMarked(l, mark::LayerSelection));
  EXPECT_EQ(M.GetMark(mark::Selection)->Kind, mk::Free);
  EXPECT_EQ(M.GetMark(mark::Selection)->FirstLine, -1);
  // Id 0 and the unallocated 99 both give nullptr.
  EXPECT_EQ(M.GetMark(0), nullptr);
  EXPECT_EQ(M.GetMark(99), nullptr);
  // Selection colours live in entry 2.
  M.SetMarkForegroundColor(0x123456);
  M.SetMarkBackgroundColor(0x654321);
  EXPECT_EQ(M.GetMark(mark::Selection)->ForeColor, 0x123456u);
  EXPECT_EQ(M.MarkBackgroundColor(), 0x654321u);
  // The Overlap entry is expected to keep background 0x000080, untouched by the selection colour
  // calls.
  EXPECT_EQ(M.GetMark(mark::Overlap)->BackColor, 0x000080u);
}

TEST(AttributeTable, KeyIdentityAndCache) {
  TAttributeManager table;
  EXPECT_EQ(table.CachedRecord().Size, 255);  // the first lookup must search
  // Indices are handed out from 0 in order of first addition, and each add leaves its index in the
  // cache.
  const AttrIndex a = table.AddAttribute(Attr(1, 2));
  const AttrIndex b = table.AddAttribute(Attr(1, 3));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(table.CachedIndex(), 1);
  // a is no longer cached, so this lookup finds it in the list and moves the cache back to it.
  EXPECT_EQ(table.AddAttribute(Attr(1, 2)), a);  // from the list, now cached
  EXPECT_EQ(table.CachedIndex(), a);
  EXPECT_EQ(table.AddAttribute(Attr(1, 2)), a);  // from the cache
  // Metrics are not part of the key.
  TTextAttributeRec withMetrics = Attr(1, 2);
  withMetrics.Width = 99;
  withMetrics.MaxWidth = 99;
  EXPECT_EQ(table.AddAttribute(withMetrics), a);
  // The face name counts exactly, case and length included.
  EXPECT_NE(table.AddAttribute(Attr(1, 2, 8, "courier new")), a);
  EXPECT_NE(table.AddAttribute(Attr(1, 2, 8, "Courier New ")), a);
  EXPECT_NE(table.AddAttribute(Attr(1, 2, 16)), a);
  TTextAttributeRec bold = Attr(1, 2);
  bold.Style = fs::Bold;
  EXPECT_NE(table.AddAttribute(bold), a);
  // a, b and the four variants above make six entries.
  EXPECT_EQ(table.Size(), 6u);
  // Metrics are filled in; twice the size is twice as wide.
  const TTextAttributeRec& normal = table.GetAttribute(a);
  const TTextAttributeRec& twice = table.GetAttribute(table.AddAttribute(Attr(1, 2, 16)));
  EXPECT_GT(normal.Width, 0);
  EXPECT_GT(normal.Height, 0);
  // MaxWidth is the widest of the normal, bold and italic widths.
  EXPECT_EQ(normal.MaxWidth, std::max({normal.Width, normal.BoldWidth, normal.ItalicWidth}));
  EXPECT_EQ(twice.Width, normal.DoubleWidth);
  EXPECT_GT(twice.Width, normal.Width);
  // Names are short strings of 60 characters.
  const AttrIndex longName = table.AddAttribute(Attr(1, 2, 8, std::string(80, 'F')));
  EXPECT_EQ(table.GetAttribute(longName).FontName.size(), 60u);
  // The 80-character name was stored as 60 characters, so a 60-character name matches it.
  EXPECT_EQ(table.AddAttribute(Attr(1, 2, 8, std::string(60, 'F'))), longName);
}

TEST(AttributeTable, FullTableAndFontFailureRaise) {
  struct NoFont : IFontMetrics {
    // Measure always fails, so the first AddAttribute must throw EOutOfResources with the message
    // below.
    bool Measure(const std::string&, int, uint8_t, TFontMetric&) override { return false; }
  } none;
  TAttributeManager broken(&none);
  try {
    broken.AddAttribute(Attr(1, 2));
    FAIL();
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Out of Attribute Memory at line 0");
  }
  TAttributeManager table;
  // Each i gives a distinct foreground, filling all 65536 indices 0..65535. A new key then throws,
  // but an existing key is still found at its index.
  for (uint32_t i = 0; i < 65536; ++i) table.AddAttribute(Attr(i, 0));
  EXPECT_THROW(table.AddAttribute(Attr(0x1000000, 0)), EOutOfResources);
  EXPECT_EQ(table.AddAttribute(Attr(65535, 0)), 65535);
}

TEST_F(ModelTest, OutOfRangeOperationsDoNothing) {
  // Lines -1 and 30 lie outside the 30 lines, and columns 0 and 133 outside 1..132; every read
  // there gives an empty string or 0.
  EXPECT_EQ(M.GetLineText(-1), "");
  EXPECT_EQ(M.GetLineText(30), "");
  EXPECT_EQ(M.GetLineFlags(30), 0);
  EXPECT_EQ(M.GetAttributeAt(30, 1), 0);
  EXPECT_EQ(M.GetAttributeAt(0, 0), 0);
  EXPECT_EQ(M.GetAttributeAt(0, 133), 0);
  M.SetLineText(30, "x");
  M.ReplaceLineText(-5, "x");
  M.SetAttributeAt(0, 133, Red);
  M.SetAttributeAt(0, 0, Red);
  EXPECT_TRUE(M.IsUniformLine(0));
  M.SetLineMarkSlot(30, 4, 5);
  EXPECT_EQ(M.Count(), 30);
  // An attribute argument of -1 means index 0.
  M.AddLine("x", -1, false);
  EXPECT_EQ(M.GetAttributeAt(30, 1), 0);
}

TEST_F(ModelTest, ObserverHearsOneCallPerOperation) {
  TRecorder rec;
  M.SetObserver(&rec);
  M.AddLine("a", Normal, true);
  M.AddLine("b", Normal, false);
  M.WriteText("abc", 1, 24, Normal, true);
  M.WriteText("\x1b", 1, 24, Normal, true);  // control first: not shown at once
  M.WriteLine("x", 1, Normal, true);
  M.CopyBlock({1, 1, 132, 2}, {1, 2, 132, 3}, true, true);
  M.InvalidateArea(1, 2, 3, 4);
  M.SetCaret(100, 30);
  M.Clear();
  const std::vector<std::string> want = {"end",          "add 30 p", "end",  "add 31",    "end",
                                         "lines 31 31",  "end",      "end!", "lines 8 8", "lines 8 10",
                                         "area 1 2 3 4", "caret",    "reset"};
  EXPECT_EQ(rec.Calls, want);
  // SetCaret(100, 30) was clamped to the 80 x 24 screen.
  EXPECT_EQ(M.CaretCol(), 80);
  EXPECT_EQ(M.CaretRow(), 24);
  EXPECT_EQ(M.Count(), 0);
  EXPECT_EQ(M.Capacity(), 0);
  M.SetObserver(nullptr);
}

TEST_F(ModelTest, LineTextFlagsAndReplace) {
  // Hidden and the extra 0x30 bits come back with InMemory added, and Red fills every column up to
  // 132.
  const int32_t i = M.StoreLine("abc", -1, Red, lf::Hidden | 0x30);
  EXPECT_EQ(M.GetLineFlags(i), lf::InMemory | lf::Hidden | 0x30);
  EXPECT_EQ(M.GetLineText(i), "abc");
  EXPECT_EQ(M.GetAttributeAt(i, 132), Red);
  // Hidden lines count only with a status bar and the override off.
  EXPECT_TRUE(M.IsLineShown(i));
  M.LeftStatusBarSize = 30;
  M.HiddenLineOverride = false;
  EXPECT_FALSE(M.IsLineShown(i));
  // SetLineText keeps the existing flags and adds Changed.
  M.SetLineText(i, "abcdef");
  EXPECT_EQ(M.GetLineFlags(i), lf::InMemory | lf::Changed | lf::Hidden | 0x30);
  // ReplaceLineText drops Hidden and the other bits, leaving InMemory | Changed, so the line is
  // shown again.
  M.ReplaceLineText(i, "z");
  EXPECT_EQ(M.GetLineFlags(i), lf::InMemory | lf::Changed);
  EXPECT_TRUE(M.IsLineShown(i));
  std::string text;
  TAttrLine attrs;
  // GetLine fills text and attributes together; the attributes stayed Red through both text
  // rewrites.
  M.GetLine(i, text, attrs);
  EXPECT_EQ(text, "z");
  EXPECT_EQ(attrs[0], Red);
}

TEST(TextStore, RewritesAreCompactedWithoutLosingText) {
  TBrowseModel m;
  for (int i = 0; i < 2000; ++i) m.AddLine("x", 0, false);
  // Each round grows every line, so every rewrite leaves its old bytes behind.
  // Without compaction 2000 * (1 + ... + 299) bytes (about 90 MB) would be lost.
  for (int round = 1; round <= 300; ++round)
    for (int i = 0; i < 2000; ++i)
      m.SetLineText(i, std::string(static_cast<size_t>(round), static_cast<char>('a' + i % 26)));
  // Compaction keeps the dead bytes below 64 MiB while the text of every line survives.
  EXPECT_LT(m.TextBytesGarbage(), 64ull << 20);
  for (int i = 0; i < 2000; i += 37) EXPECT_EQ(m.GetLineText(i), std::string(300, static_cast<char>('a' + i % 26)));
  // Only the current copies count as live: 2000 lines of 300 bytes.
  EXPECT_EQ(m.TextBytesLive(), 2000u * 300u);
}
