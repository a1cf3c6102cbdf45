// Randomized differential test of the VT100 terminal: random streams of
// printable text, line feeds, scrolling regions, cursor moves and SGR
// changes, fed in random block sizes (sequences cut anywhere) and byte by
// byte, give the screen and attributes of a plain per-character reference
// kept here: a 24 x 80 grid of characters and attribute records.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "TermHarness.h"

namespace {

using quvtest::Term;

constexpr int kRows = 24, kCols = 80;

struct TLook {
  uint32_t Fore = 0, Back = 0;
  uint8_t Style = 0;
  bool operator==(const TLook&) const = default;
};

struct TCell {
  char Ch = ' ';
  TLook Look;
};

// The reference terminal: each byte on its own, cell by cell.
struct TReference {
  std::array<std::array<TCell, kCols + 1>, kRows + 1> Grid{};
  int Col = 1, Row = 1, Top = 1, Bottom = kRows;
  TLook Normal, Cur;
  std::array<uint32_t, 8> Fore{}, Back{};

  void ScrollUp() {
    for (int r = Top; r < Bottom; ++r) Grid[static_cast<size_t>(r)] = Grid[static_cast<size_t>(r + 1)];
    for (int c = 1; c <= kCols; ++c) Grid[static_cast<size_t>(Bottom)][static_cast<size_t>(c)] = TCell{' ', Cur};
  }
  void LineDown() {
    Row += 1;
    if (Row == Bottom + 1) {
      ScrollUp();
      Row = Bottom;
    } else if (Row > kRows) {
      Row = kRows;
    }
  }
  void Print(char ch) {
    if (Col > kCols) {
      Col = 1;
      LineDown();
    }
    Grid[static_cast<size_t>(Row)][static_cast<size_t>(Col)] = TCell{ch, Cur};
    Col += 1;
  }
  void Sgr(const std::vector<int>& params) {
    if (params.empty()) Cur = Normal;
    for (int v : params) {
      if (v == 0)
        Cur = Normal;
      else if (v == 1)
        Cur.Style |= quv::fs::Bold;
      else if (v == 4)
        Cur.Style |= quv::fs::Underline;
      else if (v == 7)
        std::swap(Cur.Fore, Cur.Back);
      else if (v >= 30 && v <= 37)
        Cur.Fore = Fore[static_cast<size_t>(v - 30)];
      else if (v >= 40 && v <= 47)
        Cur.Back = Back[static_cast<size_t>(v - 40)];
    }
  }
  void Region(int top, int bottom) {
    Top = top;
    Bottom = bottom;
    Col = Row = 1;
  }
};

TLook LookOf(const quv::TTextAttributeRec& rec) { return {rec.ForeColor, rec.BackColor, rec.Style}; }

// The colours of SGR 30..37 and 40..47 as the terminal registers them.
void LearnColours(TReference& ref) {
  for (int n = 0; n < 8; ++n) {
    Term t(quv::etVT100);
    t.Feed("\x1b[3" + std::to_string(n) + ";4" + std::to_string(n) + "mX");
    ref.Fore[static_cast<size_t>(n)] = t.AttrAt(1, 1).ForeColor;
    ref.Back[static_cast<size_t>(n)] = t.AttrAt(1, 1).BackColor;
  }
}

// A random stream and the reference fed with it.
std::string Stream(std::mt19937& rng, TReference& ref, int tokens) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string out;
  for (int i = 0; i < tokens; ++i) {
    const int kind = pick(0, 99);
    if (kind < 40) {
      std::string word(static_cast<size_t>(pick(1, 14)), ' ');
      for (char& c : word) c = static_cast<char>(pick(0, 5) == 0 ? ' ' : pick(33, 126));
      for (char c : word) ref.Print(c);
      out += word;
    } else if (kind < 55) {
      out += "\r\n";
      ref.Col = 1;
      ref.LineDown();
    } else if (kind < 60) {
      out += "\n";
      ref.LineDown();
    } else if (kind < 85) {
      static const std::vector<std::vector<int>> kSgr = {{},      {0},      {1},    {4},       {7},      {1, 31},
                                                         {0, 32}, {33, 44}, {1, 7}, {35},      {46},     {0, 1, 36, 41},
                                                         {37},    {4, 30},  {40},   {1, 4, 7}, {34, 47}, {31}};
      const std::vector<int>& p = kSgr[static_cast<size_t>(pick(0, static_cast<int>(kSgr.size()) - 1))];
      std::string seq = "\x1b[";
      for (size_t k = 0; k < p.size(); ++k) seq += (k ? ";" : "") + std::to_string(p[k]);
      out += seq + "m";
      ref.Sgr(p);
    } else if (kind < 92) {
      // A region, or the whole screen again; the cursor goes home.
      if (pick(0, 3) == 0) {
        out += "\x1b[r";
        ref.Region(1, kRows);
      } else {
        const int top = pick(1, kRows - 1), bottom = pick(top + 1, kRows);
        out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
        ref.Region(top, bottom);
      }
    } else {
      // Into the region mostly, so that line feeds scroll it.
      const int row = pick(0, 2) == 0 ? pick(1, kRows) : pick(ref.Top, ref.Bottom);
      const int col = pick(1, kCols);
      out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
      ref.Row = row;
      ref.Col = col;
    }
  }
  return out;
}

void ExpectScreen(Term& t, const TReference& ref, const std::string& where) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const TCell& cell = ref.Grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
      ASSERT_EQ(static_cast<char>(t.S.Screen.GetScreenChar(c, r)), cell.Ch) << where << " row " << r << " col " << c;
      ASSERT_TRUE(LookOf(t.AttrAt(c, r)) == cell.Look) << where << " row " << r << " col " << c;
    }
  }
  ASSERT_EQ(t.Col(), ref.Col) << where;
  ASSERT_EQ(t.RowPos(), ref.Row) << where;
}

TEST(TerminalDiff, RandomRegionsTextAndSgrMatchThePerCharacterReference) {
  TReference colours;
  LearnColours(colours);
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Term bulk(quv::etVT100), bytewise(quv::etVT100);
    TReference ref = colours;
    // The blank screen the terminal starts with.
    ref.Normal = ref.Cur = LookOf(bulk.AttrAt(1, 1));
    for (auto& row : ref.Grid)
      for (TCell& cell : row) cell = TCell{' ', ref.Normal};
    for (int round = 0; round < 30; ++round) {
      const std::string stream = Stream(rng, ref, 60);
      // Blocks of random sizes: sequences are cut at any byte.
      for (size_t i = 0; i < stream.size();) {
        const size_t n =
            std::min(stream.size() - i, static_cast<size_t>(std::uniform_int_distribution<int>(1, 40)(rng)));
        bulk.Feed(std::string_view(stream).substr(i, n));
        i += n;
      }
      bytewise.FeedBytewise(stream);
      const std::string where = "round " + std::to_string(round);
      ExpectScreen(bulk, ref, where + " (blocks)");
      ExpectScreen(bytewise, ref, where + " (byte by byte)");
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
