#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/Bookmarks.h"
#include "screen/BrowseModel.h"
#include "screen/Selection.h"

using namespace quv;

namespace {

void Fill(TBrowseModel& m, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) m.StoreLine(l, -1, 0, lf::InMemory);
}

}  // namespace

TEST(TTSearchTest, FindsEveryOccurrenceInOrderBothWays) {
  TTSearch s;
  s.SetPattern("aa");
  EXPECT_EQ(s.FindFirstIn("xaaa"), 2u);
  EXPECT_EQ(s.FindNextIn(), 3u);  // overlapping
  EXPECT_EQ(s.FindNextIn(), 0u);
  EXPECT_EQ(s.FindLastIn("aaa aa"), 5u);
  EXPECT_EQ(s.FindPrevIn(), 2u);
  EXPECT_EQ(s.FindPrevIn(), 1u);
  EXPECT_EQ(s.FindPrevIn(), 0u);
  EXPECT_EQ(s.FindFirstIn("a"), 0u);  // text shorter than the pattern
  s.SetText("aaaa", 2);
  EXPECT_EQ(s.FindNextIn(), 3u);
  s.SetText("aaaa", 2);
  EXPECT_EQ(s.FindPrevIn(), 1u);
}

TEST(TTSearchTest, AgreesWithAPlainScan) {
  const std::vector<std::string> texts = {"abcabcabd", "ababababa", "xyz", "", "abdabcab", "cabcabcabc"};
  const std::vector<std::string> patterns = {"abc", "ab", "aba", "c", "abcabc", "zz"};
  for (const std::string& p : patterns) {
    for (const std::string& t : texts) {
      std::vector<size_t> expected;
      for (size_t i = 0; i + p.size() <= t.size(); ++i)
        if (t.compare(i, p.size(), p) == 0) expected.push_back(i + 1);
      TTSearch s;
      s.SetPattern(p);
      std::vector<size_t> forward, backward;
      for (size_t r = s.FindFirstIn(t); r; r = s.FindNextIn()) forward.push_back(r);
      for (size_t r = s.FindLastIn(t); r; r = s.FindPrevIn()) backward.insert(backward.begin(), r);
      EXPECT_EQ(forward, expected) << p << " in " << t;
      EXPECT_EQ(backward, expected) << p << " in " << t;
    }
  }
}

TEST(BufferSearchTest, TableOfSearches) {
  struct Step {
    const char* Op;  // f first, n next, p previous
    const char* Text;
    bool Case;
    int32_t Line;  // -1: not found
    int Col;
  };
  const std::vector<std::string> lines = {"start", "one aaa two", "ABC here", "then aBc", "abc last"};
  const std::vector<std::vector<Step>> table = {
      {{"f", "aa", false, 1, 5}, {"n", "aa", false, 1, 6}, {"n", "aa", false, -1, 0}},
      {{"f", "abc", false, 2, 1}, {"n", "abc", false, 3, 6}, {"n", "abc", false, 4, 1}},
      {{"f", "abc", true, 4, 1}, {"n", "abc", true, -1, 0}},
      {{"f", "aBc", true, 3, 6}},
      {{"p", "abc", false, 4, 1}, {"p", "abc", false, 3, 6}, {"p", "abc", false, 2, 1}, {"p", "abc", false, -1, 0}},
      {{"p", "aa", false, 1, 6}, {"p", "aa", false, 1, 5}, {"n", "aa", false, 1, 6}},
      {{"f", "abc", false, 2, 1}, {"n", "two", false, 1, 9}, {"n", "zzz", false, -1, 0}},
      {{"f", "", false, -1, 0}},
  };
  for (size_t k = 0; k < table.size(); ++k) {
    TBrowseModel m;
    Fill(m, lines);
    TBufferSearch s;
    for (const Step& st : table[k]) {
      s.CaseSensitive = st.Case;
      const std::string op = st.Op;
      const bool found = op == "f"   ? s.FindFirst(m, st.Text)
                         : op == "n" ? s.FindNext(m, st.Text)
                                     : s.FindPrevious(m, st.Text);
      ASSERT_EQ(found, st.Line >= 0) << "row " << k << " " << op << " " << st.Text;
      if (!found) continue;
      EXPECT_EQ(s.SearchLine, st.Line) << "row " << k << " " << op << " " << st.Text;
      EXPECT_EQ(s.SearchCol, st.Col) << "row " << k << " " << op << " " << st.Text;
      // The hit is mark 3 on its line, covering the text.
      EXPECT_EQ(m.GetMarkStartCol(st.Line, mark::LayerFind), st.Col);
      EXPECT_EQ(m.GetMarkEndCol(st.Line, mark::LayerFind), st.Col + static_cast<int>(std::string(st.Text).size()) - 1);
    }
  }
}

TEST(BufferSearchTest, FromTheCursorLine) {
  TBrowseModel m;
  Fill(m, {"x abc", "abc", "y", "zabc"});
  TBufferSearch s;
  s.FromCursor = true;
  s.CursorLine = 2;
  ASSERT_TRUE(s.FindFirst(m, "abc"));
  EXPECT_EQ(s.SearchLine, 3);
  ASSERT_TRUE(s.FindPrevious(m, "ab"));
  EXPECT_EQ(s.SearchLine, 1);
  // Only one find hit at a time.
  EXPECT_FALSE(m.IsLineMarked(3, mark::LayerFind));
}

TEST(SelectionTest, TextOfARangeInReadingOrder) {
  TBrowseModel m;
  Fill(m, {"line zero   ", "first line here", "second", "third line end   ", "fourth"});
  ASSERT_TRUE(SelectRange(m, 1, 7, 3, 5));
  EXPECT_EQ(SelectionText(m), "line here\r\nsecond\r\nthird\r\n");
  // Dragged upwards from the anchor: the same cells.
  ASSERT_TRUE(SelectRange(m, 3, 5, 1, 7));
  EXPECT_EQ(SelectionText(m), "line here\r\nsecond\r\nthird\r\n");
  // One line, back to the left of the anchor; a single cell stays.
  ASSERT_TRUE(SelectRange(m, 1, 10, 1, 7));
  EXPECT_EQ(SelectionText(m), "line\r\n");
  ASSERT_TRUE(SelectRange(m, 4, 2, 4, 2));
  EXPECT_EQ(SelectionText(m), "o\r\n");
  // The old selection's lines lost their slot.
  EXPECT_FALSE(m.IsLineMarked(1, mark::LayerSelection));
  EXPECT_FALSE(SelectRange(m, 0, 1, 5, 1));
}

TEST(SelectionTest, SelectAllIncludesLineZeroAndUnmarkEndsIt) {
  TBrowseModel m;
  EXPECT_FALSE(HasSelection(m));
  MarkAll(m, mark::Selection);
  EXPECT_FALSE(HasSelection(m));  // nothing to mark in an empty buffer
  Fill(m, {"top   ", "", "bottom"});
  MarkAll(m, mark::Selection);
  ASSERT_TRUE(HasSelection(m));
  EXPECT_EQ(m.GetMarkStartCol(0, mark::LayerSelection), 1);
  EXPECT_EQ(SelectionText(m), "top\r\n\r\nbottom\r\n");
  ASSERT_TRUE(SelectLines(m, 2, 1));
  EXPECT_EQ(SelectionText(m), "\r\nbottom\r\n");
  UnmarkAll(m, mark::Selection);
  EXPECT_FALSE(HasSelection(m));
  EXPECT_EQ(SelectionText(m), "");
  for (int32_t l = 0; l < m.Count(); ++l) EXPECT_FALSE(m.IsLineMarked(l, mark::LayerSelection));
}

// The mouse moves the selection's end a few lines at a time and recomputes
// only the lines between the old and the new end: after every move the
// marks must be those a whole new selection to that cell makes.
TEST(SelectionTest, MovingTheEndMarksWhatAWholeSelectionMarks) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back("line " + std::to_string(i) + " of the buffer");
  TBrowseModel moved, fresh;
  Fill(moved, lines);
  Fill(fresh, lines);
  auto slots = [](const TBrowseModel& m) {
    std::string s;
    for (int32_t l = 0; l < m.Count(); ++l)
      s += std::to_string(m.GetMarkStartCol(l, mark::LayerSelection)) + "-" +
           std::to_string(m.GetMarkEndCol(l, mark::LayerSelection)) + " ";
    return s;
  };
  const int32_t anchorLine = 20;
  const int anchorCol = 7;
  ASSERT_TRUE(StartSelection(moved, anchorLine, anchorCol));
  // Down, back across the anchor, far up, onto the anchor line, the ends.
  const std::pair<int32_t, int> path[] = {{21, 3}, {25, 1}, {22, 9}, {19, 2}, {3, 12}, {20, 2},
                                          {20, 9}, {0, 1}, {39, 132}, {18, 7}, {20, 7}};
  for (const auto& [line, col] : path) {
    ASSERT_TRUE(ExtendSelection(moved, line, col));
    ASSERT_TRUE(SelectRange(fresh, anchorLine, anchorCol, line, col));
    EXPECT_EQ(slots(moved), slots(fresh)) << line << ":" << col;
    EXPECT_EQ(SelectionText(moved), SelectionText(fresh)) << line << ":" << col;
  }
  // Shift-click: whole lines from the anchor line.
  ASSERT_TRUE(ExtendLineMark(moved, 23));
  EXPECT_EQ(SelectionText(moved), "line 20 of the buffer\r\nline 21 of the buffer\r\nline 22 of the buffer\r\n"
                                  "line 23 of the buffer\r\n");
}

// Emptying the buffer ends the selection, the find hit and the bookmarks:
// their lines are gone.
TEST(SelectionTest, ClearingTheBufferEndsEveryMark) {
  TBrowseModel m;
  Fill(m, {"alpha", "beta", "gamma"});
  ASSERT_TRUE(SelectLines(m, 0, 2));
  TBufferSearch find;
  ASSERT_TRUE(find.FindFirst(m, "beta"));
  TMarkAttributes bookmark;
  bookmark.Kind = mk::Bookmark;
  bookmark.FirstLine = 1;
  bookmark.LastLine = 2;
  const MarkId b = m.AddMark(bookmark);
  m.Clear();
  for (MarkId id : {mark::Selection, mark::FindHit, b}) {
    EXPECT_FALSE(m.GetMark(id)->Active()) << id;
    EXPECT_EQ(m.GetMark(id)->FirstLine, -1) << id;
  }
  EXPECT_FALSE(HasSelection(m));
  Fill(m, {"new one", "new two", "new three"});
  EXPECT_EQ(SelectionText(m), "");
}

// ------------------------------------------------------------ bookmarks

TEST(BookmarkTest, MadeFromTheSelectionListedInOrderAndDeletedByTheirOwnRow) {
  TBrowseModel m;
  Fill(m, {"zero line", "one line", "two line", "three line", "four line"});
  EXPECT_EQ(AddBookmark(m, "none", 1, 2), 0u);  // no selection: nothing
  EXPECT_TRUE(m.BookmarkRows.empty());
  // Dragged upwards: the bookmark starts on the upper line, at its column.
  ASSERT_TRUE(SelectRange(m, 3, 4, 1, 6));
  const MarkId a = AddBookmark(m, "A", 0xFFFFFF, 0x00FF00);
  ASSERT_GE(a, mark::FirstBookmark);
  EXPECT_FALSE(HasSelection(m));
  // A second one beginning on the same line, over fewer lines.
  ASSERT_TRUE(SelectLines(m, 1, 2));
  const MarkId b = AddBookmark(m, "B", 0xFFFFFF, 0x00FF00);
  std::vector<TBookmarkRow> rows = BookmarkGrid(m);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "No Marked Lines");
  EXPECT_EQ(rows[1].Line, "0000000001");
  EXPECT_EQ(rows[1].Name, "A");
  EXPECT_EQ(rows[1].Content, "ine");
  EXPECT_EQ(rows[2].Name, "B");
  EXPECT_EQ(rows[2].Content, "one line");
  EXPECT_EQ(m.GetLineMarkId(1, mark::LayerBookmark), b);
  // Deleting the earlier row frees A, not the B its line's slot holds...
  ASSERT_TRUE(DeleteBookmark(m, 2));
  EXPECT_FALSE(m.GetMark(a)->Active());
  EXPECT_EQ(m.GetLineMarkId(1, mark::LayerBookmark), b);
  EXPECT_EQ(m.GetLineMarkId(3, mark::LayerBookmark), 0u);
  // ...and deleting B after a new A over the same lines shows A again where
  // they overlap.
  ASSERT_TRUE(SelectLines(m, 0, 3));
  const MarkId c = AddBookmark(m, "C", 1, 2);
  EXPECT_EQ(c, a);  // the freed id is used again
  ASSERT_TRUE(SelectLines(m, 2, 2));
  const MarkId d = AddBookmark(m, "D", 1, 2);
  ASSERT_TRUE(DeleteBookmark(m, 4));  // D
  EXPECT_EQ(m.GetLineMarkId(2, mark::LayerBookmark), c);
  EXPECT_FALSE(m.GetMark(d)->Active());
  EXPECT_FALSE(DeleteBookmark(m, 1));  // the selection row holds no bookmark
  EXPECT_FALSE(DeleteBookmark(m, 9));
  // The selection row shows the upper line of an upward drag.
  ASSERT_TRUE(SelectRange(m, 4, 2, 3, 3));
  rows = BookmarkGrid(m);
  EXPECT_EQ(rows[0].Line, "0000000003");
  EXPECT_EQ(rows[0].Name, "Marked Lines");
  EXPECT_EQ(rows[0].Content, "ree line");
  // Emptying the buffer ends them all.
  m.Clear();
  EXPECT_EQ(BookmarkGrid(m).size(), 1u);
}
