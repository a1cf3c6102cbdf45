// MINI trace through the assembled session: every record kind of the word
// lines, the trace names, lines that are not word lines, damaged input.
#include <gtest/gtest.h>

#include "trace/TraceMini.h"
#include "trace/TraceSession.h"

namespace {

using quvtest::TTraceSession;
using quvtest::WordLine;
using Lines = std::vector<std::string>;

// Every line gets a trailing newline, so the whole output compares as one text, and an empty
// expected list still differs from a single empty line.
std::string Join(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Name labels a failure, Input is raw session text fed in one piece, and Expected holds every line
// shown, in order.
struct TMiniCase {
  const char* Name;
  std::string Input;
  Lines Expected;
};

// A whole line of AAAA opens the block after an FFF3 or FFFF message record. Its words up to kAllC
// are shown as UBUF lines, or for FFF3 as an MBID list.
const std::string kAllA = WordLine({"AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAA"});
// As the last word of a register dump's second line, BBBB ends the dump; as a whole line, it
// starts a dump area shown as DUMP AREA with DATA lines.
const std::string kAllB = WordLine({"BBBB", "BBBB", "BBBB", "BBBB", "BBBB", "BBBB", "BBBB", "BBBB"});
// A whole line of CCCC closes a user buffer or a dump area; the line after it is decoded as a new
// record.
const std::string kAllC = WordLine({"CCCC", "CCCC", "CCCC", "CCCC", "CCCC", "CCCC", "CCCC", "CCCC"});
// A whole line of DDDD after a register dump starts its user buffer, which shows all eight words
// of the next line.
const std::string kAllD = WordLine({"DDDD", "DDDD", "DDDD", "DDDD", "DDDD", "DDDD", "DDDD", "DDDD"});

// The first word of a word line picks the record kind. FFF5 and FFFC both give a time stamp, but
// only FFF5 prints its resolution. FFF0 and FFF4 take a further data line, while FFFD and FFFE
// keep their data on one line. Shell traces and packets end their data at a CCCC word. Message
// records show their number in decimal, so 0077 prints as 00119 and 002A as 00042. An MBID list is
// read low byte first, so BBAA shows as AA BB.
std::vector<TMiniCase> MiniCases() {
  // Multi-line cases concatenate WordLine strings, so the session receives several lines in a
  // single feed.
  return {
      {"time stamp with resolution",
       WordLine({"FFF5", "1730", "0529", "0001", "0002", "007B", "0000", "0000"}),
       {" TIME  121Ns resolution 23:48:05:1       00010002 MS    123 US", ""}},
      {"time stamp",
       WordLine({"FFFC", "0000", "3B07", "0000", "0000", "0000", "0000", "0000"}),
       {" TIME 00:00:59:7       00000000 MS    000 US", ""}},
      {"interrupt and its data line",
       WordLine({"FFF0", "1234", "5678", "0000", "00AB", "0000", "0000", "0001"}) +
           WordLine({"1111", "2222", "3333", "4444", "5555", "6666", "7777", "8888"}),
       {" SSM INTERUPT CS:IP = 5678:1234 Procedure ID = 00AB",
        "         DATA = 1234 5678 0000 00AB 0000 0000 0001 1111",
        "         DATA = 2222 3333 4444 5555 6666 7777 8888"}},
      {"interrupt with its data",
       WordLine({"FFFD", "0100", "0200", "0000", "0007", "0000", "0000", "0000"}),
       {" SSM INTERUPT CS:IP = 0200:0100 Procedure ID = 0007", "         DATA = 0100 0200 0000 0007 0000 0000 0000"}},
      {"procedure call and its data line",
       WordLine({"FFF4", "0010", "0020", "0000", "0033", "0000", "0000", "0000"}) +
           WordLine({"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008"}),
       {" OSN CALL     CS:IP = 0020:0010 Primitive nbr = 0033",
        "         DATA = 0010 0020 0000 0033 0000 0000 0000 0001",
        "         DATA = 0002 0003 0004 0005 0006 0007 0008"}},
      {"procedure call with its data",
       WordLine({"FFFE", "0010", "0020", "0000", "0033", "0000", "0000", "0000"}),
       {" OSN CALL     CS:IP = 0020:0010 Primitive nbr = 0033", "         DATA = 0010 0020 0000 0033 0000 0000 0000"}},
      {"sent by OSN, local",
       WordLine({"FFF6", "FFFE", "FFFF", "0000", "0000", "0000", "0000", "0000"}),
       {"   SEND BY OSN  LOCAL"}},
      {"sent by FMMID, external",
       WordLine({"FFF6", "8123", "FFFD", "0000", "0000", "0000", "0000", "0000"}),
       {"   SEND BY FMMID = H'0123 EXTERNAL"}},
      {"sent by NA",
       WordLine({"FFF6", "0042", "FFFF", "0000", "0000", "0000", "0000", "0000"}),
       {"   SEND BY NA = H'0042 LOCAL"}},
      {"received by OSN",
       WordLine({"FFF6", "FFFE", "0010", "0000", "0000", "0000", "0000", "0000"}),
       {"   RECEIVED BY OSN"}},
      {"received by FMMID",
       WordLine({"FFF6", "0001", "8010", "0000", "0000", "0000", "0000", "0000"}),
       {"   RECEIVED BY FMMID = H'0010"}},
      {"received by NA",
       WordLine({"FFF6", "0001", "0010", "0000", "0000", "0000", "0000", "0000"}),
       {"   RECEIVED BY NA = H'0010"}},
      {"shell trace in one line",
       WordLine({"FFF7", "1102", "0005", "0102", "0003", "CCCC", "0000", "0000"}),
       {"SHELL TRACING   CFCS: From CC_ME                 To SIG_INFORMATION       Task = PROC_NR",
        "         DATA = 0005 0102 0003"}},
      {"shell trace over two lines",
       WordLine({"FFF7", "1301", "0009", "0609", "0000", "0001", "0002", "0003"}) +
           WordLine({"0004", "0005", "CCCC", "0000", "0000", "0000", "0000", "0000"}),
       {"SHELL TRACING   ISS : From L2_L3_ME      To BIP_HANDLER",
        "         DATA = 0009 0609 0000 0001 0002 0003 0004 0005"}},
      {"received packet on link 1",
       WordLine({"FFF8", "0001", "0002", "0003", "0004", "0005", "0006", "0007"}) +
           WordLine({"0008", "CCCC", "0000", "0000", "0000", "0000", "0000", "0000"}),
       {" RECEIVED PACKET ON LINK 1", "         DATA = 0001 0002 0003 0004 0005 0006 0007 0008"}},
      {"sent packet on link 1",
       WordLine({"FFF9", "0A0B", "CCCC", "0000", "0000", "0000", "0000", "0000"}),
       {" SEND PACKET ON PCM LINK 1", "         DATA = 0A0B"}},
      {"received packet on link 0",
       WordLine({"FFFA", "0A0B", "CCCC", "0000", "0000", "0000", "0000", "0000"}),
       {" RECEIVED PACKET ON LINK 0", "         DATA = 0A0B"}},
      {"sent packet on link 0",
       WordLine({"FFFB", "0A0B", "0C0D", "CCCC", "0000", "0000", "0000", "0000"}),
       {" SEND PACKET ON PCM LINK 0", "         DATA = 0A0B 0C0D"}},
      {"register dump",
       WordLine({"FFBB", "0001", "0002", "0003", "0004", "0005", "0006", "0007"}) +
           WordLine({"0008", "0009", "000A", "000B", "000C", "000D", "000E", "BBBB"}),
       {" BRP   FL   CS   IP   AX   BX   CX   DX   SS   SP   BP   DS   SI   ES   DI",
        "      0001 0002 0003 0004 0005 0006 0007 0008 0009 000A 000B 000C 000D 000E"}},
      {"register dump, dump area and its end",
       WordLine({"FFBB", "0001", "0002", "0003", "0004", "0005", "0006", "0007"}) +
           WordLine({"0008", "0009", "000A", "000B", "000C", "000D", "000E", "BBBB"}) + kAllB +
           WordLine({"1111", "2222", "3333", "4444", "5555", "6666", "7777", "8888"}) + kAllC +
           WordLine({"FFF6", "FFFE", "FFFF", "0000", "0000", "0000", "0000", "0000"}),
       {" BRP   FL   CS   IP   AX   BX   CX   DX   SS   SP   BP   DS   SI   ES   DI",
        "      0001 0002 0003 0004 0005 0006 0007 0008 0009 000A 000B 000C 000D 000E", " DUMP AREA",
        "         DATA = 1111 2222 3333 4444 5555 6666 7777 8888", "   SEND BY OSN  LOCAL"}},
      {"dump area as a record",
       kAllB + WordLine({"0101", "0202", "0303", "0404", "0505", "0606", "0707", "0808"}),
       {" DUMP AREA", "         DATA = 0101 0202 0303 0404 0505 0606 0707 0808"}},
      {"a message in one line",
       WordLine({"0077", "0012", "0034", "0056", "0078", "1111", "2222", "3333"}),
       {"00119           0056_0078 0012_0034 0000 0000 .... ....:.... .... RCV 00:00:00.0",
        "         DATA = 1111 2222 3333"}},
      {"a one-line MBID message record and its user buffer, an MBID list",
       WordLine({"FFF3", "002A", "8001", "0002", "0003", "0004", "0000", "0000"}) + kAllA +
           WordLine({"0201", "BBAA", "E581", "FF00", "9905", "1100", "3322", "5544"}) + kAllC,
       {"00042           0003_0004 8001_0002 0000 0000 .... ....:.... .... SND 00:00:00.0", "MBID_0001_",
        " DATA = AA BB", "MBID_0081_", "    MBID_00E5_", "MBID_END", "MBID_0099_", " DATA = 11 22 33 44 55"}},
      {"a four-line message record without path or buffer",
       WordLine({"FFFF", "0A10", "0400", "002A", "0003", "0004", "8001", "0002"}) +
           WordLine({"0101", "0202", "0303", "0404", "0505", "0606", "0707", "0808"}) +
           WordLine({"0909", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) +
           WordLine({"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}),
       {"00042           8001_0002 0003_0004 0A10 0400 .... ....:.... .... RCV 00:00:00.0",
        "         DATA = 0101 0202 0303 0404 0505"}},
      {"a four-line message record with a path",
       WordLine({"FFFF", "0A10", "0100", "002A", "9003", "0004", "8001", "0002"}) +
           WordLine({"00C1", "0202", "0303", "0404", "0505", "0606", "0707", "0808"}) +
           WordLine({"0909", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) +
           WordLine({"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}),
       {"00042           8001_0002 9003_0004 0A10 0100 00C1 ....:.... .... SND 00:00:00.0",
        "         DATA = 0202 0303 0404 0505"}},
      {"a four-line message record with a user buffer",
       WordLine({"FFFF", "0E10", "0120", "002A", "0003", "0004", "8001", "0002"}) +
           WordLine({"00C1", "0B00", "000A", "0006", "0303", "0404", "0505", "0606"}) +
           WordLine({"0707", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) +
           WordLine({"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) + kAllA +
           WordLine({"1111", "2222", "3333", "4444", "0000", "0000", "0000", "0000"}) + kAllC,
       {"00042           8001_0002 0003_0004 0E10 0120 00C1 000A:0B00 0006 RCV 00:00:00.0",
        "         DATA = 0303 0404 0505", "         UBUF = 1111 2222 3333"}},
      {"a register dump's user buffer after DDDD",
       WordLine({"FFBB", "0001", "0002", "0003", "0004", "0005", "0006", "0007"}) +
           WordLine({"0008", "0009", "000A", "000B", "000C", "000D", "000E", "BBBB"}) + kAllD +
           WordLine({"1212", "3434", "0000", "0000", "0000", "0000", "0000", "0000"}) + kAllC,
       {" BRP   FL   CS   IP   AX   BX   CX   DX   SS   SP   BP   DS   SI   ES   DI",
        "      0001 0002 0003 0004 0005 0006 0007 0008 0009 000A 000B 000C 000D 000E",
        "         UBUF = 1212 3434 0000 0000 0000 0000 0000 0000"}},
      {"lines that are not word lines are shown unchanged",
       "switch> show trace\r\n" + std::string(60, '-') + "\r\n",
       {"switch> show trace", std::string(60, '-')}},
      {"a short line shows the stored lines of a message record",
       WordLine({"FFFF", "0A10", "0400", "002A", "0003", "0004", "8001", "0002"}) + "abc\r\n",
       {" WOR 1000:0000    FFFF 0A10 0400 002A 0003 0004 8001 0002", "abc"}},
      {"a time stamp whose words are missing",
       " WOR 1000:0000    FFF5" + std::string(35, ' ') + "\r\n",
       {" TIME  121Ns resolution 00:00:00:0       00000000 MS    000 US", ""}},
      {"a message length past what the lines hold is cut to them",
       WordLine({"FFFF", "FF10", "0400", "002A", "0003", "0004", "8001", "0002"}) +
           WordLine({"0101", "0202", "0303", "0404", "0505", "0606", "0707", "0808"}) +
           WordLine({"0909", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) +
           WordLine({"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0A0A"}),
       {"00042           8001_0002 0003_0004 FF10 0400 .... ....:.... .... RCV 00:00:00.0",
        "         DATA = 0101 0202 0303 0404 0505 0606 0707 0808",
        "         DATA = 0909 0000 0000 0000 0000 0000 0000 0000",
        "         DATA = 0000 0000 0000 0000 0000 0000 0000 0A0A"}},
      {"a register dump cut short by a short line shows its stored line",
       WordLine({"FFBB", "0001", "0002", "0003", "0004", "0005", "0006", "0007"}) + "abc\r\n",
       {" BRP   FL   CS   IP   AX   BX   CX   DX   SS   SP   BP   DS   SI   ES   DI",
        " WOR 1000:0000    FFBB 0001 0002 0003 0004 0005 0006 0007", "abc"}},
      {"carriage returns and control characters are dropped",
       "ab\x07"
       "c\r\r\n" +
           WordLine({"FFF6", "FFFE", "FFFF", "0000", "0000", "0000", "0000", "0000"}),
       {"abc", "   SEND BY OSN  LOCAL"}},
  };
}

// Each case gets a fresh session, so a record left open by one case cannot absorb the next case's
// lines.
TEST(TraceMini, EveryRecordKindDecodes) {
  for (const TMiniCase& c : MiniCases()) {
    TTraceSession t;
    // Mini trace must switch on, or the case would only test plain text output.
    ASSERT_TRUE(t.S.SetMiniTrace(true));
    // Whole outputs are compared as single strings, and the case name labels any failure.
    EXPECT_EQ(Join(t.Feed(c.Input)), Join(c.Expected)) << c.Name;
  }
}

// MiniTraceName picks the family from W's high byte, 0x10 to 0x1C; anything else gives UNKNOWN. In
// some families X and Y pick the names, and unknown names print as UNKNOWN padded to the column
// width.
TEST(TraceMini, TraceNames) {
  struct TCase {
    uint16_t W, X, Y;
    const char* Expected;
  };
  const TCase cases[] = {
      {0x1000, 0, 0, "IPPIW : SENT IPP PACKET"},
      {0x1001, 0, 0, "IPPIW : RECEIVED IPP PACKET"},
      {0x1002, 0, 0, "IPPIW : "},
      {0x1100, 0x00FF, 0x0004, "CFCS: From CFCS_SHELL            To DUMMY                 Task = INT_MSG_ID"},
      {0x1100, 0x1323, 0x0005, "CFCS: From UNKNOWN               To UNKNOWN               Task = UNKNOWN   "},
      {0x1100, 0x2628, 0x0000, "CFCS: From REMOTE_ACCESS_HANDLER To SS_ME                 Task = TSA_MSGID "},
      {0x1200, 0x0708, 0, "SSF : From SSF_CDE              To UNKNOWN             "},
      {0x12FF, 0xFF06, 0, "SSF : From DUMMY                To SSF_TRIGGER_HANDLING"},
      {0x1300, 0x020A, 0, "ISS : From V1_L3_CIRCUIT To UNKNOWN      "},
      {0x1400, 0, 0, "ISUP ASIG: "},
      {0x1500, 0, 0, "TUP/NTUP ASIG: "},
      {0x1600, 0, 0, "ISUP TSIG: "},
      {0x1700, 0, 0, "TUP/NTUP TSIG: "},
      {0x1800, 0, 0, "ASIGN CAS: "},
      {0x1900, 0, 0, "DMCP/A TRACING: "},
      {0x1A00, 0, 0, "BSSAP TRACING: "},
      {0x1B00, 0, 0, "N5 ASIGN TRACING: "},
      {0x1C00, 0, 0, "N5 TSIGN TRACING: "},
      {0x1D00, 0, 0, "UNKNOWN: "},
      {0x0F00, 0, 0, "UNKNOWN: "},
  };
  // std::hex prints W in hex in the failure message.
  for (const TCase& c : cases) EXPECT_EQ(quv::MiniTraceName(c.W, c.X, c.Y), c.Expected) << std::hex << c.W;
}

TEST(TraceMini, LongLinesThatAreNoWordLinesAreShownAsTheyAre) {
  // Without conversion a long line that is no word line is shown as it is
  // (with conversion on it is the line collector's: the automation test).
  TTraceSession t;
  ASSERT_TRUE(t.S.SetMiniTrace(true));
  // The line is longer than a word line but does not have a word line's form.
  const std::string dataLine = "DATA = 1234 5678 9ABC DEF0 1234 5678 9ABC DEF0 1234 5678 9ABC DEF0";
  // Only the line end is removed.
  EXPECT_EQ(Join(t.Feed(dataLine + "\r\n")), Join({dataLine}));
}

TEST(TraceMini, DamagedInputNeverReadsPastTheLine) {
  // Cut words, invalid hex, every marker at the end of the data, a line of
  // exactly 56 characters, lines of more than 80 characters.
  const std::vector<std::string> markers = {"FFF0", "FFF1", "FFF2", "FFF3", "FFF4", "FFF5", "FFF6", "FFF7",
                                            "FFF8", "FFF9", "FFFA", "FFFB", "FFFC", "FFFD", "FFFE", "FFFF",
                                            "FFBB", "AAAA", "BBBB", "CCCC", "DDDD", "0001"};
  for (const std::string& m : markers) {
    // Each marker gets its own session, with KestalType set to 2 in its settings.
    TTraceSession t([](quv::TSettingsRec& s) { s.KestalType = 2; });
    ASSERT_TRUE(t.S.SetMiniTrace(true));
    // ZZZZ is not hex, "12" is a cut word, and the remaining words are empty.
    std::string line = WordLine({m, "ZZZZ", "12", "", "", "", "", ""});
    // The two-character line end is dropped so the line can then be padded to exactly 56
    // characters.
    line = line.substr(0, line.size() - 2);
    line.resize(56, ' ');
    const std::string cut = line.substr(0, 56) + "\r\n";
    // The marker followed by 100 F characters makes a line well over 80 characters long.
    const std::string longLine = " WOR 1000:0000    " + m + std::string(100, 'F') + "\r\n";
    // Three more cut lines follow, so any kind that waits for further lines receives only damaged
    // ones.
    const Lines shown = t.Feed(cut + longLine + cut + cut + cut);
    // Whatever each record shows, the session goes on with the next line.
    EXPECT_EQ(t.Feed("after\r\n").back(), "after") << m;
  }
}

TEST(TraceMini, EscSwitchesMiniTraceOffAndTheStatusFollows) {
  TTraceSession t;
  ASSERT_TRUE(t.S.SetMiniTrace(true));
  // Switching mini trace on sets both the status flag and the check mark of the "mini" command.
  EXPECT_TRUE(t.S.Status().Mini);
  EXPECT_TRUE(t.S.Commands.IsChecked(*t.S.Commands.Find("mini")));
  // Esc as the keyboard path gives it.
  t.S.Engine.CancelActivities(false);
  // CancelActivities switches mini trace off, and the status shows it.
  EXPECT_FALSE(t.S.Status().Mini);
  // Word lines are plain text again.
  const std::string line = WordLine({"FFF6", "FFFE", "FFFF", "0000", "0000", "0000", "0000", "0000"});
  // With mini trace off, the word line is shown as fed, minus its two-character line end.
  EXPECT_EQ(t.Feed(line).back(), line.substr(0, line.size() - 2));
}

TEST(TraceMini, ANewVardoDirectorySwitchesMiniTraceOff) {
  TTraceSession t;
  ASSERT_TRUE(t.S.SetMiniTrace(true));
  // A changed directory switches mini trace off and closes the message name files.
  t.S.VardoDirectoryChanged();
  EXPECT_FALSE(t.S.Status().Mini);
  EXPECT_FALSE(t.S.Trace->Files.MsgNamesOpen());
}

TEST(TraceMini, RefusedOnOtherTerminalTypes) {
  // Under VT100 emulation, mini trace, trigger and error conversion are all refused.
  TTraceSession t([](quv::TSettingsRec& s) { s.Emulation = quv::etVT100; });
  EXPECT_FALSE(t.S.SetMiniTrace(true));
  EXPECT_FALSE(t.S.SetTrigger(true));
  EXPECT_FALSE(t.S.SetErrorConversion(true));
  ASSERT_FALSE(t.Host.Messages.empty());
  // The last host message names the terminal type these options require.
  EXPECT_NE(t.Host.Messages.back().find("Option only for Terminal Type = KESTAL"), std::string::npos);
}

}  // namespace
