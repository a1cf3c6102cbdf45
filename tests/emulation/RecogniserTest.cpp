// The recogniser on its own: matching against the tables of each terminal
// type, parameter parsing, and the escape sequence log written through a
// terminal.
#include <gtest/gtest.h>

#include <string>

#include "TermHarness.h"
#include "emulation/SequenceTable.h"
#include "support/TempDir.h"

using namespace quv;

namespace {

// The result after each byte of a sequence (without ESC): 'p' partial,
// 'c' complete, 'n' no match; and the code of the final result.
std::string Trace(int type, std::string_view seq, uint8_t* code = nullptr) {
  std::string out;
  // Matches every prefix from length 1 up, giving one letter per byte; code is left holding the
  // result for the whole sequence.
  for (size_t n = 1; n <= seq.size(); ++n) {
    const TMatchResult r = MatchSequence(SequenceTable(type), reinterpret_cast<const uint8_t*>(seq.data()), n);
    out += r.Kind == TMatch::Partial ? 'p' : r.Kind == TMatch::Complete ? 'c' : 'n';
    if (code) *code = r.Code;
  }
  return out;
}

// Steps holds one letter per byte of Seq, as Trace writes them; Code is 0 in every case whose last
// step is 'n'.
struct MatchCase {
  int Type;
  const char* Seq;
  const char* Steps;
  uint8_t Code;
};

}  // namespace

TEST(Recogniser, MatchesEachTableAsItsEntriesSay) {
  // The same "[2w" fails in VT100 but completes in KESTAL, so entries of one table must not match
  // in another. "[25?" fails exactly at the '?'.
  const MatchCase cases[] = {
      {kTypeVT100, "[1;5H", "ppppc", ac::CUP},
      {kTypeVT100, "[25?", "pppn", 0},
      {kTypeVT100, "#9", "pn", 0},
      {kTypeVT100, "#8", "pc", ac::DECALN},
      {kTypeVT100, "[H", "pc", ac::CUP},
      {kTypeVT100, "[>x", "ppc", ac::GtX},
      {kTypeVT100, "[>1f", "pppc", ac::TransferNameCtl},
      {kTypeVT100, "[>1;2;0;0;1r", "pppppppppppc", ac::HostReceiveRequest},
      {kTypeVT100, "[?25h", "ppppc", ac::DECSET},
      {kTypeVT100, "[?1i", "pppc", ac::PrivateModeI},
      {kTypeVT100, "(0", "pc", ac::G0LineDrawing},
      {kTypeVT100, ")B", "pc", ac::G1TextB},
      {kTypeVT100, "[2w", "ppn", 0},  // the width control is KESTAL's
      {kTypeVT100, "h", "n", 0},
      {kTypeVT100, "Y", "n", 0},
      {kTypeKestal, "[2w", "ppc", ac::ScreenWidthCtl},
      {kTypeKestal, "&s0a1d1H", "pppppppc", 158},
      {kTypeKestal, "&s0a2", "ppppn", 0},
      {kTypeKestal, "&dB", "ppc", ac::KestalInverse},
      {kTypeKestal, "B", "c", ac::KestalHome},
      {kTypeKestal, "H", "c", ac::HTS},
      {kTypeKestal, "0X", "pc", 134},
      {kTypeKestal, "k", "c", ac::KestalEraseRows},
      {kTypeVT52, "A", "c", ac::CUU},
      {kTypeVT52, "Y%*", "ppc", ac::VT52CursorAddress},
      {kTypeVT52, "<", "c", ac::VT52Exit},
      {kTypeVT52, "[", "n", 0},
      {kTypeVT220, "[33m", "pppc", ac::SGR},
      {kTypeTN3270, "[>c", "ppc", ac::SecondaryDA},
  };
  for (const MatchCase& c : cases) {
    // Starting at 0xFF means a Trace that never writes the code fails the check.
    uint8_t code = 0xFF;
    EXPECT_EQ(Trace(c.Type, c.Seq, &code), c.Steps) << c.Type << " " << c.Seq;
    EXPECT_EQ(code, c.Code) << c.Type << " " << c.Seq;
  }
}

TEST(Recogniser, ThirtyBytesNeverMatch) {
  // In this table, 29 bytes after ESC are still partial, and a 30th byte turns the sequence into
  // no match.
  const std::string seq = "[" + std::string(28, '1');  // 29 bytes, still partial
  EXPECT_EQ(MatchSequence(SequenceTable(kTypeVT100), reinterpret_cast<const uint8_t*>(seq.data()), seq.size()).Kind,
            TMatch::Partial);
  const std::string longer = seq + "1";
  EXPECT_EQ(
      MatchSequence(SequenceTable(kTypeVT100), reinterpret_cast<const uint8_t*>(longer.data()), longer.size()).Kind,
      TMatch::NoMatch);
}

TEST(Recogniser, ParsesParametersAndSaturates) {
  auto parse = [](std::string_view s) { return ParseParams(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  // An empty field before a ';' counts as 0, a trailing ';' adds no parameter, and "[H" has none.
  TParams p = parse("[;5H");
  EXPECT_EQ(p.Count, 2);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 5);
  p = parse("[5;H");
  EXPECT_EQ(p.Count, 1);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(parse("[H").Count, 0);
  // Values past 2147483647 stop there instead of wrapping; 2147483648, just one over, stops there
  // too.
  p = parse("[99999999999999999999;2147483647;2147483648m");
  EXPECT_EQ(p[0], 2147483647);
  EXPECT_EQ(p[1], 2147483647);
  EXPECT_EQ(p[2], 2147483647);
  std::string many = "[";
  for (int i = 1; i <= 30; ++i) many += std::to_string(i) + ";";
  p = parse(many + "m");
  // Count reports all 30 parameters given, but only kMaxParams are stored. p[20] is still stored,
  // while p[21] lies past the stored ones and reads 0.
  EXPECT_EQ(p.Count, 30);
  EXPECT_EQ(p.Stored(), kMaxParams);
  EXPECT_EQ(p[20], 21);
  EXPECT_EQ(p[21], 0);  // beyond the stored ones: nothing is read
}

TEST(EscapeLog, WritesSequencesCodesAndStoredParameters) {
  quvtest::TempDir dir;
  quvtest::Term t(kTypeVT100);
  ASSERT_EQ(t.T().SetEscapeLogOn(true, dir.path()), 0u);
  std::string many = "\x1b[";
  for (int i = 1; i <= 13; ++i) many += "1;";  // 28 bytes: under the limit
  // One feed covers several cases: a sequence with parameters, an unmatched "[25?" logged as code
  // 00000, ESC CAN abandoning a sequence with no log line, ESC # 8, and then the long sequence.
  t.Feed("\x1b[1;5H\x1b[25?\x1b\x18Z\x1b#8" + many + "m");
  t.T().SetEscapeLogOn(false, "");
  const std::string log = quvtest::ReadWholeFile(dir.file("quvwin.esl"));
  // Each entry is the sequence without ESC and its code in five digits, followed by one numbered
  // line per stored parameter. Sequences without parameters get no list.
  std::string want =
      "[1;5H = 00005\r\n"
      "       Parameters are :\r\n"
      "         #00001 = 00001\r\n"
      "         #00002 = 00005\r\n"
      "[25? = 00000\r\n"
      "#8 = 00162\r\n" +
      many.substr(1) + "m = 00021\r\n       Parameters are :\r\n";
  for (int i = 1; i <= 13; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "         #%05d = 00001\r\n", i);
    want += line;
  }
  EXPECT_EQ(log, want);
  EXPECT_EQ(t.Row(1), "    Z");  // ESC CAN is dropped silently and Z shown
}

TEST(EscapeLog, FullDeviceClosesTheLog) {
  TEscapeLog log;
  // The test is skipped where /dev/full cannot be opened.
  if (log.Open("/dev/full") != 0) GTEST_SKIP() << "/dev/full not available";
  const uint8_t seq[] = {'[', 'H'};
  // Every write to /dev/full fails, and the log must close itself after that failed write.
  log.Write(seq, 2, ac::CUP, nullptr);
  EXPECT_FALSE(log.IsOpen());
}
