// Randomized differential test of the screen store: cell writes, region
// scrolls and line rewrites through the model give the same line texts,
// attributes, run encodings and flags as a plain cell-by-cell reference kept
// here (each line a padded text and an attribute per column).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/TempDir.h"
#include <string>
#include <vector>

#include "screen/BrowseModel.h"
#include "screen/BrowseModelImpl.h"

namespace {

using quv::AttrIndex;
using quv::kMaxCols;
using quv::TAttrLine;
using quv::TBrowseModel;
using quv::TCellRect;

constexpr int kRows = 24;

struct TRefLine {
  std::string Text;
  TAttrLine Attrs{};
  bool Changed = false;
};

// The reference: every operation cell by cell, as the store did it before
// it learnt to move records and splice runs.
struct TReference {
  std::vector<TRefLine> Lines;

  int32_t ScreenLine(int row) const { return static_cast<int32_t>(Lines.size()) - kRows - 1 + row; }
  static std::string Padded(std::string text) {
    if (text.size() < kMaxCols + 1) text.resize(kMaxCols + 1, ' ');
    return text;
  }
  void AddLine(const std::string& text, AttrIndex attr) {
    TRefLine l;
    l.Text = text;
    l.Attrs.fill(attr);
    Lines.push_back(l);
    // The line that leaves the screen keeps its text without trailing blanks.
    const int32_t gone = ScreenLine(0);
    if (gone >= 0) {
      std::string& t = Lines[static_cast<size_t>(gone)].Text;
      t.resize(t.find_last_not_of(' ') == std::string::npos ? 0 : t.find_last_not_of(' ') + 1);
    }
  }
  void WriteText(const std::string& text, int col, int row, AttrIndex attr) {
    const int32_t n = ScreenLine(row);
    if (n < 0 || n >= static_cast<int32_t>(Lines.size())) return;
    TRefLine& l = Lines[static_cast<size_t>(n)];
    l.Text = Padded(l.Text);
    for (size_t i = 0; i < text.size(); ++i) {
      const int64_t c = int64_t{col} + static_cast<int64_t>(i);
      if (c < 1) continue;
      if (c > kMaxCols) break;
      l.Text[static_cast<size_t>(c - 1)] = text[i];
      l.Attrs[static_cast<size_t>(c - 1)] = attr;
    }
    l.Changed = true;
  }
  void WriteLine(const std::string& text, int row, AttrIndex attr) {
    const int32_t n = ScreenLine(row);
    if (n < 0 || n >= static_cast<int32_t>(Lines.size())) return;
    TRefLine& l = Lines[static_cast<size_t>(n)];
    l.Text = text;
    l.Attrs.fill(attr);
    l.Changed = true;
  }
  // CopyBlock with screen rows, the source read before the destination.
  void Copy(const TCellRect& dst, const TCellRect& src) {
    const int lines = dst.Bottom - dst.Top + 1;
    const bool topDown = src.Top > dst.Top;
    for (int k = 0; k < lines; ++k) {
      const int step = topDown ? k : lines - 1 - k;
      TRefLine& d = Lines[static_cast<size_t>(ScreenLine(dst.Top + step))];
      const TRefLine s = Lines[static_cast<size_t>(ScreenLine(src.Top + step))];
      const std::string sText = Padded(s.Text);
      d.Text = Padded(d.Text);
      for (int j = 0; j <= dst.Right - dst.Left; ++j) {
        const int dc = dst.Left + j, sc = src.Left + j;
        if (dc < 1 || dc > kMaxCols || sc < 1 || sc > kMaxCols) continue;
        d.Text[static_cast<size_t>(dc - 1)] = sText[static_cast<size_t>(sc - 1)];
        d.Attrs[static_cast<size_t>(dc - 1)] = s.Attrs[static_cast<size_t>(sc - 1)];
      }
      d.Changed = true;
    }
  }
};

class ModelDiff : public ::testing::Test {
 protected:
  TBrowseModel M;
  TReference R;
  std::vector<AttrIndex> Attrs;

  void SetUp() override {
    M.SetRows(kRows);
    M.SetCols(80);
    for (int i = 0; i < 6; ++i) {
      quv::TTextAttributeRec rec;
      rec.ForeColor = 0x101010u * static_cast<uint32_t>(i);
      rec.Style = static_cast<uint8_t>(i & 1);
      Attrs.push_back(M.AddAttribute(rec));
    }
  }

  void AddLine(const std::string& text, AttrIndex attr) {
    M.AddLine(text, attr, false);
    R.AddLine(text, attr);
  }

  // Scrolls the way the terminal does: records moved when the store can,
  // cells copied otherwise; the rows left behind are erased in left..right.
  void Scroll(int top, int bottom, int count, bool up, int left, int right, AttrIndex attr) {
    const TCellRect dst =
        up ? TCellRect{left, top, right, bottom - count} : TCellRect{left, top + count, right, bottom};
    const TCellRect src =
        up ? TCellRect{left, top + count, right, bottom} : TCellRect{left, top, right, bottom - count};
    if (!M.ScrollScreenRows(top, bottom, count, up, left, right)) M.CopyBlock(dst, src, true, false);
    R.Copy(dst, src);
    const int from = up ? bottom - count + 1 : top, to = up ? bottom : top + count - 1;
    const std::string blanks(static_cast<size_t>(right - left + 1), ' ');
    for (int r = from; r <= to; ++r) {
      M.WriteText(blanks, left, r, attr, false);
      R.WriteText(blanks, left, r, attr);
    }
  }

  // One random operation on both stores: span writes, text writes, scrolls,
  // new lines, line rewrites, a far column.
  void RandomStep(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string fresh(kMaxCols + 1, ' ');
    const int op = pick(0, 99);
    const AttrIndex attr = Attrs[static_cast<size_t>(pick(0, static_cast<int>(Attrs.size()) - 1))];
    if (op < 12) {
      // A row of spans in their attributes at once, as the terminal
      // writes coloured words: the same as each span on its own.
      std::vector<TBrowseModel::TSpan> spans(static_cast<size_t>(pick(1, 8)));
      std::string text;
      for (TBrowseModel::TSpan& sp : spans) {
        sp.Length = static_cast<uint16_t>(pick(0, 9));
        sp.Attr = Attrs[static_cast<size_t>(pick(0, static_cast<int>(Attrs.size()) - 1))];
        for (int k = 0; k < sp.Length; ++k) text += static_cast<char>(pick(33, 126));
      }
      const int col = pick(0, 10) == 0 ? pick(-30, 140) : pick(1, 80);
      const int row = pick(1, kRows);
      M.WriteSpans(text, spans.data(), spans.size(), col, row, false);
      size_t at = 0;
      for (const TBrowseModel::TSpan& sp : spans) {
        R.WriteText(text.substr(at, sp.Length), col + static_cast<int>(at), row, sp.Attr);
        at += sp.Length;
      }
    } else if (op < 55) {
      std::string text(static_cast<size_t>(pick(0, 24)), ' ');
      for (char& c : text) c = static_cast<char>(pick(33, 126));
      const int col = pick(0, 10) == 0 ? pick(-30, 140) : pick(1, 80);
      const int row = pick(1, kRows);
      M.WriteText(text, col, row, attr, false);
      R.WriteText(text, col, row, attr);
    } else if (op < 80) {
      const int top = pick(1, kRows - 1), bottom = pick(top + 1, kRows);
      const int count = pick(1, bottom - top);
      // Mostly the terminal's margins: the whole width, 80 columns.
      int left = 1, right = 80;
      if (pick(0, 3) == 0) {
        left = pick(1, 40);
        right = pick(left, kMaxCols);
      }
      Scroll(top, bottom, count, pick(0, 1) == 1, left, right, attr);
    } else if (op < 88) {
      // A fresh blank row, or a line of text, also with a few trailing
      // blanks (shortened where it stands when it leaves the screen),
      // added as it is or as a finished line (kept without them at once).
      std::string text = fresh;
      if (pick(0, 1) == 0) {
        text.assign(static_cast<size_t>(pick(0, 90)), 'x');
        if (pick(0, 1) == 0) text.append(static_cast<size_t>(pick(1, 20)), ' ');
      }
      if (pick(0, 2) == 0) {
        M.AddTextLine(text, attr, false);
        const size_t end = text.find_last_not_of(' ');
        R.AddLine(text.substr(0, end == std::string::npos ? 0 : end + 1), attr);
      } else {
        AddLine(text, attr);
      }
    } else if (op < 94) {
      const std::string text(static_cast<size_t>(pick(0, 140)), static_cast<char>(pick(65, 90)));
      const int row = pick(1, kRows);
      M.WriteLine(text, row, attr, false);
      R.WriteLine(text, row, attr);
    } else {
      // A column far right that differs from the rows around it.
      const int row = pick(1, kRows), col = pick(81, kMaxCols);
      M.WriteText("#", col, row, attr, false);
      R.WriteText("#", col, row, attr);
    }
  }

  // Lines below trimmedBelow are read back from a file, which keeps them
  // without their trailing blanks.
  void ExpectSame(const std::string& where, int32_t trimmedBelow = 0) {
    ASSERT_EQ(M.Count(), static_cast<int32_t>(R.Lines.size())) << where;
    for (int32_t n = 0; n < M.Count(); ++n) {
      const TRefLine& l = R.Lines[static_cast<size_t>(n)];
      if (n < trimmedBelow) {
        const size_t end = l.Text.find_last_not_of(' ');
        ASSERT_EQ(M.GetLineText(n), l.Text.substr(0, end == std::string::npos ? 0 : end + 1))
            << where << ", line " << n;
      } else {
        ASSERT_EQ(M.GetLineText(n), l.Text) << where << ", line " << n;
      }
      ASSERT_EQ(M.GetLineAttributes(n), l.Attrs) << where << ", line " << n;
      // The encoding is the canonical one: a line of one attribute keeps
      // no run buffer, every other line the runs EncodeRuns gives.
      const bool uniform = std::all_of(l.Attrs.begin(), l.Attrs.end(), [&](AttrIndex a) { return a == l.Attrs[0]; });
      ASSERT_EQ(M.IsUniformLine(n), uniform) << where << ", line " << n;
      ASSERT_EQ(M.GetLineRuns(n), quv::EncodeRuns(l.Attrs)) << where << ", line " << n;
      ASSERT_EQ((M.GetLineFlags(n) & quv::lf::Changed) != 0, l.Changed) << where << ", line " << n;
    }
  }
};

// Writes of random spans (also past both edges, also several spans in
// their attributes at once), scrolls of random regions
// and margins (also with rows that differ outside the margins, and with
// short lines), whole-line rewrites and fresh lines (blank rows, lines of
// text with and without trailing blanks, finished lines).
TEST_F(ModelDiff, RandomWritesScrollsAndRewritesMatchTheCellReference) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    M.Clear();
    R.Lines.clear();
    std::mt19937 rng(seed);
    const std::string fresh(kMaxCols + 1, ' ');
    for (int i = 0; i < kRows + 3; ++i) AddLine(fresh, Attrs[0]);
    for (int step = 0; step < 400; ++step) {
      RandomStep(rng);
      ExpectSame("step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

// Line output as trace conversion and other line-oriented output makes it:
// mostly new lines (some with trailing blanks, some finished lines), now and
// then a cell write. Lines leave the screen untouched, so their trailing
// blanks go where they stand; text written later on such a line is placed
// right.
TEST_F(ModelDiff, AddedLinesLoseTheirTrailingBlanksWhenTheyLeaveTheScreen) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    M.Clear();
    R.Lines.clear();
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < kRows + 3; ++i) AddLine(std::string(kMaxCols + 1, ' '), Attrs[0]);
    for (int step = 0; step < 300; ++step) {
      const AttrIndex attr = Attrs[static_cast<size_t>(pick(0, static_cast<int>(Attrs.size()) - 1))];
      if (pick(0, 9) == 0) {
        const std::string text(static_cast<size_t>(pick(1, 30)), static_cast<char>(pick(65, 90)));
        const int col = pick(1, 100), row = pick(1, kRows);
        M.WriteText(text, col, row, attr, false);
        R.WriteText(text, col, row, attr);
      } else {
        std::string text(static_cast<size_t>(pick(0, 100)), static_cast<char>(pick(97, 122)));
        text.append(static_cast<size_t>(pick(0, 3) == 0 ? pick(0, 120) : pick(0, 12)), ' ');
        if (pick(0, 1) == 0) {
          M.AddTextLine(text, attr, false);
          const size_t end = text.find_last_not_of(' ');
          R.AddLine(text.substr(0, end == std::string::npos ? 0 : end + 1), attr);
        } else {
          AddLine(text, attr);
        }
      }
      ExpectSame("step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

// The same operations, with the lines that left the screen written to the
// backing file now and then (by the caller or by the writing thread) and
// read back from it: every line reads as it did (those on the file without
// trailing blanks), and the file ends as a whole save of the buffer would
// write it.
TEST_F(ModelDiff, LinesWrittenThroughToTheFileReadBackTheSame) {
  quvtest::TempDir dir;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    M.StopWriteThrough();
    M.CloseFile();
    M.Clear();
    R.Lines.clear();
    const std::string file = dir.file("day" + std::to_string(seed) + ".sbf");
    quvtest::WriteWholeFile(file, "");
    M.FileName = file;
    M.Medium = quv::TMedium::mtDiskReadWrite;
    ASSERT_EQ(M.OpenFile(), 0);
    ASSERT_TRUE(M.StartWriteThrough());
    std::mt19937 rng(seed);
    const std::string fresh(kMaxCols + 1, ' ');
    for (int i = 0; i < kRows + 3; ++i) AddLine(fresh, Attrs[0]);
    for (int step = 0; step < 400; ++step) {
      RandomStep(rng);
      // Now and then the lines above the screen go to the file, written by
      // the caller or by the writing thread (taken up at a later step).
      const int pick = std::uniform_int_distribution<int>(0, 15)(rng);
      int err = 0;
      if (pick == 0) ASSERT_TRUE(M.AppendScrolledLines(false, err)) << err;
      if (pick == 1) ASSERT_TRUE(M.StartAppendScrolledLines(err)) << err;
      ExpectSame("step " + std::to_string(step), M.WrittenLines());
      if (HasFatalFailure()) return;
    }
    ASSERT_GT(M.WrittenLines(), 0);
    ASSERT_TRUE(M.WriteThroughConsistent());
    int err = 0;
    ASSERT_TRUE(M.AppendScrolledLines(true, err));
    ASSERT_EQ(M.SaveToFile(dir.file("whole.sbf")), 0);
    EXPECT_EQ(quvtest::ReadWholeFile(file), quvtest::ReadWholeFile(dir.file("whole.sbf")));
  }
  M.StopWriteThrough();
  M.CloseFile();
}
