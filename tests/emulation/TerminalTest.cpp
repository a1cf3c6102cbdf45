// The terminal through its byte intake: golden byte streams per terminal
// type (screen, cursor, replies), attributes, the screen operations' edge
// cases, and the faults mended against the plain rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TermHarness.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::Term;

namespace {

// CheckGolden turns Rows into a 24-entry expectation, so each row number must lie in 1..24. Text
// is compared after trimming. Col and Row are the 1-based cursor after the whole input, and
// Replies must match the bytes sent to the host exactly, including when nothing is sent.
struct Golden {
  const char* Name;
  int Type;
  std::string Input;
  std::vector<std::pair<int, std::string>> Rows;  // every other row is blank
  int Col, Row;
  std::string Replies;
};

// Rep('a', 3) gives "aaa". The cases use it for runs that reach or pass the 80-column margin.
std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The VT100 ESC a case and the Kestal ENQ case expect these same bytes. The literal is split after
// the hex escape so the letter that follows is not read as part of it.
const std::string kAnswerback =
    "\x02"
    "AIVT@@   \r\x04";

// Type is the emulation number given to Term: 0 Kestal, 1 VT100, 2 VT220, 3 TN3270, as the names
// show. Literals are split after "\x1b" because "\x1bB" would otherwise parse as one longer hex
// escape. Worked case: "vt100 wrap is deferred" writes 80 characters and leaves the cursor at
// column 81 on row 1. One more character wraps to row 2 and leaves the cursor at column 2.
std::vector<Golden> GoldenCases() {
  return {
      {"kestal lines", 0, "ABC\r\nDEF", {{1, "ABC"}, {2, "DEF"}}, 4, 2, ""},
      {"kestal 8-bit bytes are characters", 0, "\x9bx\xe4", {{1, "\x9bx\xe4"}}, 4, 1, ""},
      {"kestal monitor sequence without effect", 0, "\x1b&s0a1d1HA", {{1, "A"}}, 2, 1, ""},
      {"kestal sequence dropped at the failing byte", 0, "\x1b&s0a2X", {{1, "X"}}, 2, 1, ""},
      {"kestal device attributes", 0, "\x1b[c", {}, 1, 1, "\x1b[?1;2c"},
      {"kestal erase rows from the cursor row", 0, "AAA\r\nBBB\r\nCCC\x1b[2;2H\x1bJ", {{1, "AAA"}}, 2, 2, ""},
      {"kestal ESC B is home",
       0,
       "XY\x1b"
       "BZ",
       {{1, "ZY"}},
       2,
       1,
       ""},
      {"kestal form feed clears the region",
       0,
       "\x1b[5;20r\x1b[5;1HROW5\x1b[21;1HROW21\x0c",
       {{21, "ROW21"}},
       1,
       5,
       ""},
      {"kestal width control keeps the screen",
       0,
       "AB\x1b[2w" + Rep('a', 100),
       {{1, "AB" + Rep('a', 100)}},
       103,
       1,
       ""},
      {"vt100 cursor position", 1, "\x1b[1;5HX", {{1, "    X"}}, 6, 1, ""},
      {"vt100 no match drops the sequence", 1, "\x1b[25?X", {{1, "X"}}, 2, 1, ""},
      {"vt100 #9 is no sequence", 1, "\x1b#9X", {{1, "X"}}, 2, 1, ""},
      {"vt100 BEL inside a sequence acts and the sequence goes on",
       1,
       "\x1b[2;\x07"
       "5HX",
       {{2, "    X"}},
       6,
       2,
       ""},
      {"vt100 CR inside a sequence ends it", 1, "AB\x1b[1;\rC", {{1, "ABC"}}, 4, 1, ""},
      {"vt100 8-bit CSI is ESC", 1, "\x9b[2;3HX", {{2, "  X"}}, 4, 2, ""},
      {"vt100 8-bit text loses bit 7", 1, "\xc1", {{1, "A"}}, 2, 1, ""},
      {"vt100 cursor report", 1, "\x1b[3;7H\x1b[6n\x1b[5n", {}, 7, 3, "\x1b[003;007R\x1b[0n"},
      {"vt100 delete characters", 1, "ABCDEFGHIJKLMN\x1b[1;10H\x1b[2P", {{1, "ABCDEFGHILMN"}}, 10, 1, ""},
      {"vt100 insert lines at the region top", 1, "L1\r\nL2\x1b[12;1H\x1b[2L", {{3, "L1"}, {4, "L2"}}, 1, 12, ""},
      {"vt100 line drawing", 1, "\x1b(0lqk\x1b(Bq", {{1, "\xda\xc4\xbfq"}}, 5, 1, ""},
      {"vt100 shift out to G1", 1, "\x1b)0\x0eq\x0fq", {{1, "\xc4q"}}, 3, 1, ""},
      {"vt100 tab stop", 1, "\tX", {{1, "        X"}}, 10, 1, ""},
      {"vt100 NEL IND RI",
       1,
       "A\x1b"
       "EB\x1b"
       "DC\x1bMD",
       {{1, "A"}, {2, "B D"}, {3, " C"}},
       4,
       2,
       ""},
      {"vt100 save and restore cursor",
       1,
       "\x1b[5;5H\x1b"
       "7\x1b[1;1HX\x1b"
       "8Y",
       {{1, "X"}, {5, "    Y"}},
       6,
       5,
       ""},
      {"vt100 erase screen keeps the cursor", 1, "ABC\x1b[2J", {}, 4, 1, ""},
      {"vt100 erase to the cursor", 1, "ABCDEF\x1b[1;3H\x1b[1K", {{1, "   DEF"}}, 3, 1, ""},
      {"vt100 device attributes; no secondary", 1, "\x1b[c\x1b[>c", {}, 1, 1, "\x1b[?1;2c"},
      {"vt100 answerback request",
       1,
       "\x1b"
       "a",
       {},
       1,
       1,
       kAnswerback},
      {"kestal enquiry", 0, "\x05", {}, 1, 1, kAnswerback},
      {"vt100 line feed in a region", 1, "\x1b[5;20r\x1b[20;1HA\nB", {{19, "A"}, {20, " B"}}, 3, 20, ""},
      {"vt100 line feed below the region does not scroll it",
       1,
       "\x1b[5;20r\x1b[5;1HTOP\x1b[22;1HA\nB\nC\nD",
       {{5, "TOP"}, {22, "A"}, {23, " B"}, {24, "  CD"}},
       5,
       24,
       ""},
      {"vt100 wrap off overwrites the last column",
       1,
       "\x1b[?7l" + Rep('a', 85) + "Z",
       {{1, Rep('a', 79) + "Z"}},
       81,
       1,
       ""},
      {"vt100 wrap is deferred", 1, Rep('a', 80), {{1, Rep('a', 80)}}, 81, 1, ""},
      {"vt100 wrap on the next character", 1, Rep('a', 80) + "b", {{1, Rep('a', 80)}, {2, "b"}}, 2, 2, ""},
      {"vt52 mode and back",
       1,
       "\x1b[3;3H\x1b[?2h\x1b"
       "AX\x1bY%*Z\x1bZ\x1b<\x1b[1;1HW",
       {{1, "W"}, {2, "  X"}, {6, "          Z"}},
       2,
       1,
       "\x1b/Z"},
      {"vt220 8-bit controls",
       2,
       "A\x84"
       "B\x9b"
       "33mC",
       {{1, "A"}, {2, " BC"}},
       4,
       2,
       ""},
      {"vt220 device attributes", 2, "\x1b[c\x1b[>c", {}, 1, 1, "\x9b?62;1;6c\x9b>1;10;0c"},
      {"vt220 Latin-1 text", 2, "\xe9t\xe9", {{1, "\xe9t\xe9"}}, 4, 1, ""},
      {"tn3270 no device attributes", 3, "AB\x1b[c", {{1, "AB"}}, 3, 1, ""},
      {"transfer name capture and echo", 1, "\x1b[>fLOG.TXT\r\x1b[>1fX", {{1, "X"}}, 2, 1, "LOG.TXT\r"},
      {"transfer request without a file", 1, "\x1b[>fnone.txt\r\x1b[>1s", {}, 1, 1, "N"},
      {"transfer types 2 and 3 refused", 1, "\x1b[>2r\x1b[>3s", {}, 1, 1, "NN"},
  };
}

// A fresh Term per case keeps modes, regions and replies from leaking between cases. FeedBytewise
// pushes each byte through TerminalInput and flushes once at the end, so both paths must give the
// same screen even when every sequence is split at every byte.
void CheckGolden(const Golden& g, bool bytewise) {
  Term t(g.Type);
  if (bytewise)
    t.FeedBytewise(g.Input);
  else
    t.Feed(g.Input);
  // Rows not named in the case stay empty strings. Subtracting 1 turns the case's 1-based row into
  // the vector index.
  std::vector<std::string> want(24);
  for (const auto& [row, text] : g.Rows) want[static_cast<size_t>(row - 1)] = text;
  // EXPECT rather than ASSERT, so a failing case reports screen, cursor and replies together and
  // the remaining cases still run.
  EXPECT_EQ(t.Rows(), want) << g.Name;
  EXPECT_EQ(t.Col(), g.Col) << g.Name;
  EXPECT_EQ(t.RowPos(), g.Row) << g.Name;
  EXPECT_EQ(t.Replies(), g.Replies) << g.Name;
}

}  // namespace

// Each case is fed as one block, the path where runs of plain text can be taken in bulk.
TEST(TerminalGolden, ByteStreamsInOneBlock) {
  for (const Golden& g : GoldenCases()) CheckGolden(g, false);
}

// The same cases one byte at a time. Together with the block test this shows both intake paths
// agree with the golden values.
TEST(TerminalGolden, ByteStreamsByteByByte) {
  for (const Golden& g : GoldenCases()) CheckGolden(g, true);
}

// Plain runs in bulk give exactly what the byte path gives: text,
// attributes, line count and cursor, over a mixed stream for every type.
TEST(TerminalGolden, BulkRunsEqualTheBytePath) {
  // The pieces mix text, controls, cursor and erase sequences, double-size line controls,
  // character-set switches, regions, wrap, origin and 132-column modes, and bytes with bit 7 set.
  // Random joins of them reach states no golden case names.
  const std::vector<std::string> pieces = {"Hello world ",
                                           "0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF ",
                                           "\r\n",
                                           "\n",
                                           "\t",
                                           "\b",
                                           "\x7f",
                                           "\x1b[5;10H",
                                           "\x1b[2J",
                                           "\x1b[K",
                                           "\x1b[1;31m",
                                           "\x1b[0m",
                                           "\x1b#6",
                                           "\x1b#3",
                                           "\x1b#4",
                                           "\x1b#5",
                                           "\x1b(0",
                                           "\x1b(B",
                                           "lqqk",
                                           "\x0e",
                                           "\x0f",
                                           "\x1b[5;20r",
                                           "\x1b[r",
                                           "\x1b[?7l",
                                           "\x1b[?7h",
                                           "\xe4\xf6\x9b",
                                           "\x1bM",
                                           Rep('x', 80),
                                           "\x1b[?3h",
                                           "\x1b[?3l",
                                           "\x1b[2w",
                                           "\x1b[1w",
                                           "\x0c",
                                           "\x1b[24;70H",
                                           "\x1b[3L",
                                           "\x1b[2M",
                                           "\x1b[4P",
                                           "\x1b"
                                           "D",
                                           "\x1b[?6h",
                                           "\x1b[?6l",
                                           "\x1b[20;1H"};
  for (int type = 0; type <= 3; ++type) {
    // Each type gets its own fixed seed, 1234 to 1237, so a failure reproduces with the same
    // stream.
    std::mt19937 rng(1234u + static_cast<unsigned>(type));
    std::string stream;
    for (int i = 0; i < 3000; ++i) stream += pieces[rng() % pieces.size()];
    Term bulk(type), bytes(type);
    bulk.Feed(stream);
    bytes.FeedBytewise(stream);
    // Count includes scrollback. Equal counts mean both terminals scrolled into history equally
    // often, and this must hold before lines are indexed by l below.
    ASSERT_EQ(bulk.S.Screen.Count(), bytes.S.Screen.Count()) << type;
    // Every line is compared, history as well as the visible screen, text and attributes
    // separately.
    for (int32_t l = 0; l < bulk.S.Screen.Count(); ++l) {
      ASSERT_EQ(bulk.S.Screen.GetLineText(l), bytes.S.Screen.GetLineText(l)) << type << " line " << l;
      ASSERT_EQ(bulk.S.Screen.GetLineAttributes(l), bytes.S.Screen.GetLineAttributes(l)) << type << " line " << l;
    }
    EXPECT_EQ(bulk.Col(), bytes.Col());
    EXPECT_EQ(bulk.RowPos(), bytes.RowPos());
  }
}

// Rows of coloured words (text and SGR sequences met before, taken a row
// at once) give what the byte path gives: text, attributes, cursor, the
// last sequence's parameters and the escape log, also where the rows wrap,
// are cut off without wrap, are double width, hold cleared lines of another
// length, or the line-drawing set is on.
TEST(TerminalGolden, ColouredRowsEqualTheBytePath) {
  // Each entry is one piece, and pieces are drawn at random below to build a long stream.
  std::vector<std::string> pieces;
  const char* const words[] = {"LINK", "IDLE", "BUSY", "0017", "H'3F", "OOS", "ACT", "BLK", "\xe4\xf6"};
  // 8 colours times 9 words gives 72 pieces of the form bold, colour, word, reset, space. These
  // are the same sequences repeated throughout the stream.
  for (int c = 0; c < 8; ++c)
    for (const char* w : words) pieces.push_back("\x1b[1;3" + std::to_string(c) + "m" + w + "\x1b[0m ");
  // Empty, partly empty and multi-parameter SGR forms, so parameter defaults are compared too.
  for (const char* extra : {"\x1b[m", "\x1b[;4m", "\x1b[7;44m", "\x1b[0;1;5m"}) pieces.push_back(extra);
  pieces.push_back("\x1b[1;33m" + Rep('w', 30) + "\x1b[0m");  // wraps within a few rows
  // 90 characters exceed an 80-column row, so this run wraps with wrap on and is cut off at the
  // margin with wrap off.
  pieces.push_back("\x1b[1;32m" + Rep('v', 90) + "\x1b[0m");
  // The list includes "\x1b[1;31" without its final byte and a lone 0x18 byte. The pieces after
  // them arrive while a sequence is still unfinished.
  for (const char* other :
       {"\r\n", "\r\n", "\n", "\x1b[2J", "\x1b[?7l", "\x1b[?7h", "\x1b#6", "\x1b#5", "\x1b(0", "\x1b(B", "\x1b[5;60H",
        "\x1b[24;75H", "\x1b[3;20r", "\x1b[r", "\x1b[K", "\x1b[1;31", "\x18"})
    pieces.push_back(other);
  for (int type = 0; type <= 3; ++type) {
    // ClrDoesScroll is set alike on both terminals, so erase-screen is compared both with and
    // without pushing rows into history.
    for (int clearScrolls = 0; clearScrolls <= 1; ++clearScrolls) {
      SCOPED_TRACE("type " + std::to_string(type) + " clear scrolls " + std::to_string(clearScrolls));
      // Seeds 77 to 84, one for each type and clear-scroll pair.
      std::mt19937 rng(77u + static_cast<unsigned>(type * 2 + clearScrolls));
      std::string stream;
      for (int i = 0; i < 4000; ++i) stream += pieces[rng() % pieces.size()];
      // Separate folders give each terminal its own escape log file, so the two logs can be
      // compared at the end.
      quvtest::TempDir bulkDir, bytesDir;
      Term bulk(type), bytes(type);
      bulk.S.Settings.ClrDoesScroll = bytes.S.Settings.ClrDoesScroll = static_cast<TBool8>(clearScrolls);
      // SetEscapeLogOn returns 0 when the log opens; without that the final file comparison would
      // mean nothing.
      ASSERT_EQ(bulk.T().SetEscapeLogOn(true, bulkDir.path()), 0u);
      ASSERT_EQ(bytes.T().SetEscapeLogOn(true, bytesDir.path()), 0u);
      // The first half with the escape log on, the second with it off.
      const size_t half = stream.size() / 2;
      for (size_t at = 0; at < stream.size();) {
        // Only the bulk log is tested, and both logs are switched off together. Once closed,
        // IsOpen is false, so this runs only once.
        if (at >= half && bulk.T().EscapeLog.IsOpen()) {
          bulk.T().SetEscapeLogOn(false, "");
          bytes.T().SetEscapeLogOn(false, "");
        }
        // Blocks of 1 to 4096 bytes. The same block goes to both terminals, and the byte path
        // flushes after each block.
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 4096);
        bulk.Feed(std::string_view(stream).substr(at, n));
        bytes.FeedBytewise(std::string_view(stream).substr(at, n));
        at += n;
      }
      ASSERT_EQ(bulk.S.Screen.Count(), bytes.S.Screen.Count());
      for (int32_t l = 0; l < bulk.S.Screen.Count(); ++l) {
        ASSERT_EQ(bulk.S.Screen.GetLineText(l), bytes.S.Screen.GetLineText(l)) << "line " << l;
        ASSERT_EQ(bulk.S.Screen.GetLineAttributes(l), bytes.S.Screen.GetLineAttributes(l)) << "line " << l;
      }
      EXPECT_EQ(bulk.Col(), bytes.Col());
      EXPECT_EQ(bulk.RowPos(), bytes.RowPos());
      // The current attribute and the last sequence's parameter values and count must match as
      // well. Bulk handling must leave the parser state exactly as the byte path leaves it.
      EXPECT_EQ(bulk.St().CurAttr, bytes.St().CurAttr);
      EXPECT_EQ(bulk.St().Params.Values, bytes.St().Params.Values);
      EXPECT_EQ(bulk.St().Params.Count, bytes.St().Params.Count);
      // Both logs are written under the same file name in their own folders.
      EXPECT_EQ(quvtest::ReadWholeFile(bulkDir.file("quvwin.esl")),
                quvtest::ReadWholeFile(bytesDir.file("quvwin.esl")));
    }
  }
}

// A sequence met before takes the colours in use now: the settings the
// attributes are made from changed between two rows of coloured words.
TEST(TerminalAttributes, KnownSgrFollowsChangedColours) {
  // Each feed path runs on a fresh terminal.
  for (bool bytewise : {false, true}) {
    Term t(kTypeVT100);
    auto feed = [&](std::string_view bytes) { bytewise ? t.FeedBytewise(bytes) : t.Feed(bytes); };
    // Row 1 is written with the original colour settings.
    feed("\x1b[1;31mAB\x1b[0mC \x1b[1;31mDE\x1b[0mF\r\n");
    // These settings change between the two rows, and the sequences on row 2 are the same ones
    // already met on row 1.
    t.S.Settings.ForegroundColor = 0x123456;
    t.S.Settings.BackgroundColor = 0x654321;
    feed("\x1b[1;31mGH\x1b[0mI \x1b[1;31mJK\x1b[0mL\r\n");
    // Column 3 of row 1 ("C") was drawn before the change and keeps its old foreground.
    EXPECT_NE(t.AttrAt(3, 1).ForeColor, 0x123456u) << bytewise;
    // Bold red stays the fixed red value after the change. The next line checks that its
    // background still equals row 1's background.
    EXPECT_EQ(t.AttrAt(1, 2).ForeColor, 0x0000FFu) << bytewise;
    EXPECT_EQ(t.AttrAt(1, 2).BackColor, t.AttrAt(1, 1).BackColor) << bytewise;
    // Cells after ESC[0m on row 2 take the new foreground and background settings.
    EXPECT_EQ(t.AttrAt(3, 2).ForeColor, 0x123456u) << bytewise;
    EXPECT_EQ(t.AttrAt(3, 2).BackColor, 0x654321u) << bytewise;
    // Row 2 reads "GH" at columns 1-2, "I" at 3, a space at 4, "JK" at 5-6 and "L" at 7. So column
    // 7 is the final reset cell, plain with no style.
    EXPECT_EQ(t.AttrAt(7, 2).ForeColor, 0x123456u) << bytewise;
    EXPECT_EQ(t.AttrAt(7, 2).Style, 0) << bytewise;
  }
}

TEST(TerminalAttributes, SgrColoursAndReset) {
  Term t(1);
  // Columns 1 to 7 hold R, B, N, M, I, K, P. Each is drawn under the SGR just before it, and
  // attributes carry over from one character to the next.
  t.Feed("\x1b[31mR\x1b[0;1mB\x1b[36mN\x1b[46;43mM\x1b[7mI\x1b[5mK\x1b[mP");
  const TSettingsRec& s = t.S.Settings;
  EXPECT_EQ(t.AttrAt(1, 1).ForeColor, 0x0000FFu);  // red
  // "0;1" resets to the colour settings first and then adds bold, so B has the setting colours
  // with bold style.
  EXPECT_EQ(t.AttrAt(2, 1).ForeColor, s.ForegroundColor);
  EXPECT_EQ(t.AttrAt(2, 1).BackColor, s.BackgroundColor);
  EXPECT_EQ(t.AttrAt(2, 1).Style, fs::Bold);
  EXPECT_EQ(t.AttrAt(3, 1).ForeColor, 0x800000u);  // 36 is navy
  // In "46;43" the later parameter wins, so M's background is 43's colour.
  EXPECT_EQ(t.AttrAt(4, 1).BackColor, 0x000080u);  // 43 is maroon
  // SGR 7 swaps the attributes in force: I's foreground is M's maroon background and its
  // background is N's navy foreground.
  EXPECT_EQ(t.AttrAt(5, 1).ForeColor, 0x000080u);  // reversed
  EXPECT_EQ(t.AttrAt(5, 1).BackColor, 0x800000u);
  // SGR 5 shows as the BlinkColor setting as the foreground.
  EXPECT_EQ(t.AttrAt(6, 1).ForeColor, s.BlinkColor);
  // ESC[m with no parameter acts as a reset to the plain settings.
  EXPECT_EQ(t.AttrAt(7, 1).ForeColor, s.ForegroundColor);
  EXPECT_EQ(t.AttrAt(7, 1).Style, 0);
}

TEST(TerminalAttributes, KestalInverseKeepsStyle) {
  Term t(0);
  t.Feed("\x1b[1m\x1b&dBI\x1b&d@N");
  const TSettingsRec& s = t.S.Settings;
  EXPECT_EQ(t.AttrAt(1, 1).ForeColor, s.BackgroundColor);
  EXPECT_EQ(t.AttrAt(1, 1).BackColor, s.ForegroundColor);
  EXPECT_EQ(t.AttrAt(1, 1).Style, fs::Bold);
  EXPECT_EQ(t.AttrAt(2, 1).ForeColor, s.ForegroundColor);
  EXPECT_EQ(t.AttrAt(2, 1).Style, fs::Bold);
}

TEST(TerminalScreen, ScrollBackGrowsOnlyForTheWholeScreen) {
  Term t(1);
  // A line feed on row 24 with the whole screen as region pushes one line into history. The same
  // feed at the bottom of a 5..20 region scrolls only that region and adds nothing.
  const int32_t before = t.S.Screen.Count();
  t.Feed("\x1b[24;1HTOP\n");
  EXPECT_EQ(t.S.Screen.Count(), before + 1);
  // TOP moved up one row because of the scroll.
  EXPECT_EQ(t.Row(23), "TOP");
  t.Feed("\x1b[5;20r\x1b[20;1HR20\n");
  EXPECT_EQ(t.S.Screen.Count(), before + 1);
  EXPECT_EQ(t.Row(19), "R20");
}

TEST(TerminalScreen, RegionEdgesAndClamps) {
  Term t(1);
  // A top below its bottom is refused and the full 1..24 region stays.
  t.Feed("\x1b[5;3r");
  EXPECT_EQ(t.St().ScrollTop, 1);
  EXPECT_EQ(t.St().ScrollBottom, 24);
  // A missing bottom defaults to 24.
  t.Feed("\x1b[5r");
  EXPECT_EQ(t.St().ScrollTop, 5);
  EXPECT_EQ(t.St().ScrollBottom, 24);
  // A bottom of 30 is clamped to 24.
  t.Feed("\x1b[5;30r\x1b[2;1H\x1b[A");
  EXPECT_EQ(t.St().ScrollBottom, 24);
  EXPECT_EQ(t.RowPos(), 5);  // the region limits also from outside
  // In origin mode (?6h), 1;1H goes to the region top, row 5, and the cursor report counts rows
  // from that top, giving 001;001.
  t.Feed("\x1b[?6h\x1b[1;1H\x1b[6n");
  EXPECT_EQ(t.Replies(), "\x1b[001;001R");
  EXPECT_EQ(t.RowPos(), 5);
  // Parameters too large for an int still clamp to the last row and the last column.
  t.Feed("\x1b[99999999999;99999999999H");
  EXPECT_EQ(t.RowPos(), 24);
  EXPECT_EQ(t.Col(), 80);
}

TEST(TerminalScreen, BackspaceDeleteAndTab) {
  Term t(1);
  // Backspace and DEL at column 1 leave the cursor there.
  t.Feed("\b\x7f");
  EXPECT_EQ(t.Col(), 1);
  // DEL after "ABCDE" erases the E and steps back, leaving "ABCD" with the cursor on column 5.
  t.Feed("ABCDE\x7f");
  EXPECT_EQ(t.Row(1), "ABCD");
  EXPECT_EQ(t.Col(), 5);
  t.Feed("\x1b[1;75H\tX");
  EXPECT_EQ(t.Col(), 76);  // no stop before column 79: the cursor stays
}

TEST(TerminalScreen, ClearScreenScrollsWhenSetSo) {
  Term t(1);
  t.S.Settings.ClrDoesScroll = 1;
  const int32_t before = t.S.Screen.Count();
  // With ClrDoesScroll on, ESC[2J pushes all 24 rows into history. "SCREEN" is then found 24 lines
  // above the first screen line.
  t.Feed("SCREEN\x1b[2J");
  EXPECT_EQ(t.S.Screen.Count(), before + 24);
  EXPECT_EQ(quv::TrimmedLine(t.S.Screen, t.S.Screen.ScreenLine(1) - 24), "SCREEN");
}

TEST(TerminalScreen, DisplayLineAppendsAtTheRegionBottomOnly) {
  Term t(0);
  // The cursor goes to row 24, the bottom of the full-screen region.
  t.Feed("\x1b[24;1H");
  const int32_t before = t.S.Screen.Count();
  // Row 0 means the cursor row. At the region bottom the text is appended as a new line, so Count
  // grows by one.
  t.T().DisplayLine("Logged in", t.T().NormalAttr(), 0);
  EXPECT_EQ(t.S.Screen.Count(), before + 1);
  EXPECT_EQ(t.Row(24), "Logged in");
  t.Feed("\x1b[3;5H");
  // On row 3, away from the bottom, the text is written in place, and the cursor moves to column 1
  // of the next row.
  t.T().DisplayLine("msg", t.T().NormalAttr(), 0);
  EXPECT_EQ(t.Row(3), "msg");
  EXPECT_EQ(t.RowPos(), 4);
  EXPECT_EQ(t.Col(), 1);
  // With an explicit row, the text goes there and the cursor stays where it was.
  t.T().DisplayLine("row ten", t.T().NormalAttr(), 10);
  EXPECT_EQ(t.Row(10), "row ten");
  EXPECT_EQ(t.RowPos(), 4);
}

TEST(TerminalScreen, VmiNameLine) {
  Term t(0);
  // The callback knows only 42. For any other number it returns nullopt.
  t.T().VmiName = [](uint16_t n) -> std::optional<std::string> {
    if (n == 42) return std::string("NAME_OF_FORTY_TWO________");
    return std::nullopt;
  };
  t.T().ShowVmiName(42, 1);
  t.T().ShowVmiName(7, 0);
  // The number is zero-padded to five digits between "VMI_" and "_". An unknown number leaves the
  // name part empty, and the second argument changes the row and the leading spaces.
  EXPECT_EQ(t.Row(1), "     VMI_00042_NAME_OF_FORTY_TWO________");
  EXPECT_EQ(t.Row(2), " VMI_00007_");
}

// Double-size rows: one cell per two columns, nothing lost or shown twice.
TEST(TerminalMended, DoubleSizeRowsKeepEveryCharacter) {
  Term t(1);
  // Four characters on a double-width row take four cells but eight columns, so the cursor ends at
  // 1 + 4 * 2 = 9.
  t.Feed("\x1b#6ABCD");
  EXPECT_EQ(t.Row(1), "ABCD");
  EXPECT_EQ(t.Col(), 9);
  EXPECT_GT(t.AttrAt(1, 1).Size, t.S.Settings.FontSize);
  // ESC # 5 returns the row to single size without losing its text.
  t.Feed("\x1b#5");
  EXPECT_EQ(t.Row(1), "ABCD");
  EXPECT_EQ(t.AttrAt(1, 1).Size, t.S.Settings.FontSize);
  // Double height: the top row holds the text, the bottom half writes into it.
  t.Feed("\x1b[5;1H\x1b#3\x1b(0q\x1b(BXY\r\n\x1b#4\x1b(0q\x1b(BXY");
  // The bottom half (ESC # 4) writes into the top row's text, so row 5 holds the line-drawing
  // character and XY once.
  EXPECT_EQ(t.Row(5), "\xc4XY");
  // The bottom row comes back as kMaxCols NUL characters. Trimming keeps them, so the row is not
  // blank text.
  EXPECT_EQ(t.Row(6), std::string(kMaxCols, '\0'));
  // A single row stays untouched by ESC # 5, also the row below it.
  t.Feed("\x1b[10;1HSINGLE LINE WITH TEXT ON THE RIGHT SIDE OF THE SCREEN ......... END\r\nBELOW\x1b[10;1H\x1b#5");
  // A single-size row with long text and the row below it stay exactly as they were after ESC # 5.
  EXPECT_EQ(t.Row(10), "SINGLE LINE WITH TEXT ON THE RIGHT SIDE OF THE SCREEN ......... END");
  EXPECT_EQ(t.Row(11), "BELOW");
  // Wrapping on a double-width row after 40 characters.
  t.Feed("\x1b[15;1H\x1b#6" + Rep('w', 41));
  // 80 columns hold 40 double-width characters, so the 41st wraps to row 16.
  EXPECT_EQ(t.Row(15), Rep('w', 40));
  EXPECT_EQ(t.Row(16), "w");
}

TEST(TerminalMended, DoubleWidthRowWithoutWrapKeepsTheCursorAtTheMargin) {
  // Found by fuzzing: without wrap the cursor waits on the last column, and a
  // double-width character there moved it two columns past the margin.
  Term t(1, false);
  // Without wrap, 40 double-width characters fill the row and the remaining 5 all land on the last
  // one. The cursor must stop at 81, one past the margin.
  t.Feed("\x1b#6" + Rep('w', 45));
  EXPECT_EQ(t.Col(), 81);
  EXPECT_EQ(t.Row(1), Rep('w', 40));
  // In 132-column mode, 66 double-width characters fit, so the cursor stops at 133.
  t.Feed("\x1b[?3h\x1b[3;1H\x1b#6" + Rep('x', 70));
  EXPECT_EQ(t.Col(), 133);
}

TEST(TerminalMended, EraseEndingBeforeItsStartDoesNothing) {
  Term t(1);
  // The cursor is saved at column 120 in 132-column mode, the width drops to 80, and the restore
  // brings column 120 back. Erase-to-end then spans 120..80 and must clear nothing.
  t.Feed(
      "\x1b[?3h\x1b[1;120H\x1b"
      "7\x1b[?3lABC\x1b"
      "8\x1b[K");
  EXPECT_EQ(t.Row(1), "ABC");
  EXPECT_EQ(t.Col(), 120);
}

TEST(TerminalMended, ReverseIndexAboveTheRegionDoesNotScrollIt) {
  Term t(1);
  // Region 5..20 with the cursor on row 3. Reverse index above the region only moves the cursor up
  // to row 2, and TOP stays.
  t.Feed("\x1b[5;20r\x1b[5;1HTOP\x1b[3;1H\x1bM");
  EXPECT_EQ(t.RowPos(), 2);
  EXPECT_EQ(t.Row(5), "TOP");
  // At the region top, reverse index scrolls the region down: TOP moves to row 6 and the cursor
  // stays on row 5.
  t.Feed("\x1b[5;1H\x1bM");
  EXPECT_EQ(t.RowPos(), 5);
  EXPECT_EQ(t.Row(6), "TOP");
}

namespace {
// A capture whose first LogPut stores the bytes and then reports itself closed. Reports counts the
// LogPut calls, so any write after closing would show up as a second report.
class FailingLog : public IDisplayCapture {
 public:
  bool Open = true;
  int Reports = 0;
  std::string Written;
  bool LogOpen() override { return Open; }
  void LogPut(const uint8_t* data, size_t size) override {
    Written.append(reinterpret_cast<const char*>(data), size);
    Open = false;  // the write fails: logging off, reported once
    ++Reports;
  }
  bool ReceiveTextActive() override { return false; }
  void ReceiveText(uint8_t) override {}
};
}  // namespace

TEST(TerminalMended, DisplayLineLogFailureSwitchesLoggingOffOnce) {
  Term t(0);
  FailingLog log;
  t.T().Capture = &log;
  // DisplayLine writes "one" with CR LF to the log, and the log then closes. Neither the failure
  // nor the later writes may throw.
  EXPECT_NO_THROW(t.T().DisplayLine("one", t.T().NormalAttr(), 0));
  EXPECT_NO_THROW(t.T().DisplayLine("two", t.T().NormalAttr(), 0));
  t.Feed("three");
  // "two" and the fed "three" must not reach the closed log.
  EXPECT_EQ(log.Reports, 1);
  EXPECT_EQ(log.Written, "one\r\n");
}

TEST(TerminalMended, HostModesAreNotSaved) {
  Term t(0);
  const TSettingsRec user = t.S.Settings;
  // Host sequences set wide screen, wrap off, modes 12 and 20, clear all tab stops and enter VT52
  // mode. These change the live settings and the runtime type.
  t.Feed("\x1b[2w\x1b[?7l\x1b[12h\x1b[20h\x1b[3g\x1b[?2h");
  EXPECT_EQ(t.S.Settings.WideScreen, 1);
  EXPECT_EQ(t.S.Settings.Wrap, 0);
  EXPECT_EQ(t.T().RuntimeEmulation(), kTypeVT52);
  EXPECT_EQ(t.S.Settings.Emulation, 0);  // the setting itself stays
  // SettingsForSaving swaps the host-set modes back to the user's values, so host changes are not
  // written out.
  TSettingsRec saved = t.T().SettingsForSaving(t.S.Settings);
  EXPECT_EQ(saved.WideScreen, user.WideScreen);
  EXPECT_EQ(saved.Wrap, user.Wrap);
  EXPECT_EQ(saved.LocalEcho, user.LocalEcho);
  EXPECT_EQ(saved.NewLine, user.NewLine);
  EXPECT_EQ(saved.TabStops, user.TabStops);
  // A change the user makes afterwards is kept.
  t.S.Settings.TabStops[4] = 1;
  saved = t.T().SettingsForSaving(t.S.Settings);
  EXPECT_EQ(saved.TabStops, t.S.Settings.TabStops);
  // The user choosing another type ends the host's VT52 mode.
  t.S.Settings.Emulation = 2;
  EXPECT_EQ(t.T().RuntimeEmulation(), kTypeVT220);
  // Reset Terminal brings back the configured modes.
  t.S.Settings.Emulation = 0;
  // VT52 is entered again before the reset, so the reset itself must bring back the Kestal type,
  // wrap, width and right margin.
  t.Feed("\x1b[?2h");
  ResetTerminalState(t.T());
  EXPECT_EQ(t.T().RuntimeEmulation(), kTypeKestal);
  EXPECT_EQ(t.S.Settings.Wrap, user.Wrap);
  EXPECT_EQ(t.S.Settings.WideScreen, user.WideScreen);
  EXPECT_EQ(t.St().RightCol, 80);
}

TEST(TerminalControl, KestalOnlyRefusalAndKeyboardModes) {
  Term k(0), v(1);
  // A refusal text exists only when the runtime type is not Kestal.
  EXPECT_FALSE(KestalOnlyRefusal(k.T()).has_value());
  ASSERT_TRUE(KestalOnlyRefusal(v.T()).has_value());
  EXPECT_EQ(*KestalOnlyRefusal(v.T()),
            "Option only for Terminal Type = KESTAL\rChange in SETUP|CONFIGURE|DISPLAY|EMULATION");
  // RefuseUnlessKestal returns true and shows the text through the prompt when it refuses. It
  // shows nothing on a Kestal terminal.
  EXPECT_FALSE(RefuseUnlessKestal(k.T(), k.S.Reporter));
  EXPECT_TRUE(RefuseUnlessKestal(v.T(), v.S.Reporter));
  ASSERT_EQ(v.Prompt.Texts.size(), 1u);
  EXPECT_EQ(v.Prompt.Texts[0], *KestalOnlyRefusal(v.T()));
  // The host's VT52 mode on a Kestal terminal counts as not Kestal.
  k.Feed("\x1b[?2h");
  EXPECT_TRUE(KestalOnlyRefusal(k.T()).has_value());
  // ?1h sets application cursor keys, ESC = sets the application keypad, and CSI 2h locks the
  // keyboard. The reset clears the two key modes.
  v.Feed("\x1b[?1h\x1b=");
  EXPECT_TRUE(v.S.Engine.CursorKeysApplication);
  EXPECT_TRUE(v.S.Engine.KeypadApplication);
  v.Feed("\x1b[2h");
  EXPECT_TRUE(v.St().KeyboardLocked);
  ResetTerminalState(v.T());
  EXPECT_FALSE(v.S.Engine.CursorKeysApplication);
  EXPECT_FALSE(v.S.Engine.KeypadApplication);
}

TEST(TerminalTn3270, ReceivedBytesGoThroughTheInboundMap) {
  Term t(3);
  // The map is loaded from a fixture file and must load (0) before received bytes are shown
  // through it.
  ASSERT_EQ(t.S.Ebcdic.LoadFile(std::string(QUV_FIXTURE_DIR) + "/net/cp037.qma"), 0u);
  t.Feed("\xc8\x85\x93\x93\x96");  // "Hello" in EBCDIC
  EXPECT_EQ(t.Row(1), "Hello");
}

// Host-initiated transfers: the host's file name is outside input.
TEST(HostTransfer, NamesStayInTheTransferFolderAndFilesNeedConsent) {
  // Each request gets one reply byte, N or Y, after the name is taken from the CR-ended ESC[>f
  // string.
  quvtest::TempDir dir;
  Term t(1);
  t.T().Transfer.Folder = dir.path();
  quvtest::WriteWholeFile(dir.file("keep.txt"), "precious");
  // A path from the host loses its folders.
  t.Feed("\x1b[>f../../keep.txt\r\x1b[>0;0;0;0;1r");
  ASSERT_EQ(t.Prompt.Texts.size(), 1u);  // asked before overwriting
  EXPECT_EQ(t.Replies(), "N");           // the fake prompt cancels
  EXPECT_EQ(quvtest::ReadWholeFile(dir.file("keep.txt")), "precious");
  EXPECT_FALSE(t.S.Engine.TransferActive);
  // Agreement: the file is opened for the transfer.
  t.Prompt.Answer = mr::Yes;
  // With Yes, the same request gives Y and an active transfer in direction 1, on the file in the
  // folder.
  t.Feed("\x1b[>0;0;0;0;1r");
  EXPECT_EQ(t.Replies(), "NY");
  EXPECT_TRUE(t.S.Engine.TransferActive);
  EXPECT_EQ(t.S.Engine.TransferDirection, 1);
  EXPECT_EQ(t.T().Transfer.Path(), dir.file("keep.txt"));
  // One transfer at a time: this one ends before the next request.
  t.S.Commands.Run("cancel");
  // Sending a file to the host also needs consent.
  t.Prompt.Answer = mr::Cancel;
  // The earlier transfer was cancelled first. A send request (s) with Cancel gives N, and with Ok
  // gives Y and direction 0.
  t.Feed("\x1b[>1s");
  EXPECT_EQ(t.Replies(), "NYN");
  t.Prompt.Answer = mr::Ok;
  t.Feed("\x1b[>1s");
  EXPECT_EQ(t.Replies(), "NYNY");
  EXPECT_EQ(t.S.Engine.TransferDirection, 0);
  t.S.Commands.Run("cancel");
  // A new file is created without a question.
  const size_t asked = t.Prompt.Texts.size();
  // Only the last part of the Windows-style path is kept. new.log does not exist yet, so no
  // question is asked and the prompt count stays.
  t.Feed("\x1b[>fC:\\host\\new.log\r\x1b[>0r");
  EXPECT_EQ(t.Replies(), "NYNYY");
  EXPECT_EQ(t.Prompt.Texts.size(), asked);
  EXPECT_EQ(t.T().Transfer.Path(), dir.file("new.log"));
  EXPECT_EQ(t.S.Engine.TransferKind, 1);
  // SafeName returns an empty name for ".." and for a name holding a separator or a control byte.
  EXPECT_EQ(THostTransfer::SafeName(".."), "");
  EXPECT_EQ(THostTransfer::SafeName("a/b\x01"), "");
}

TEST(HostTransfer, NoFolderRefusesEveryRequest) {
  Term t(1);
  // With no folder, both the receive and send requests give N without ever asking the prompt.
  t.Feed("\x1b[>fx.txt\r\x1b[>1r\x1b[>1s");
  EXPECT_EQ(t.Replies(), "NN");
  EXPECT_TRUE(t.Prompt.Texts.empty());
}
