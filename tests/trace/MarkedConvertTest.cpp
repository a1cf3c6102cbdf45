// The conversion of a marked trace dump through the assembled session
// (convert-word, convert-byte, convert-line as the control socket runs
// them): a table of marked lines per kind and mark column, the questions
// answered both ways, the named modes and the special names, a synonym as
// the target, the mail length; the oracle: a dump decoded live (CM on) and
// converted after marking (CM off) gives the same data lines, and a message
// half collected with CM on survives a conversion.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "screen/Selection.h"
#include "session/SessionModes.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"
#include "trace/TraceSample.h"
#include "trace/TraceSession.h"

namespace {

using Lines = std::vector<std::string>;

// A header line of a marked message (direction at column 67), as the
// monitor prints it: name to column 16, source at 17, destination at 27,
// length and routing at 37, PTFF at 42, path at 47, buffer pointer at 52,
// size at 62, direction at 67, time at 71.
std::string HeaderLine(const std::string& name, unsigned length) {
  std::string line(80, ' ');
  auto put = [&](size_t col, const std::string& text) { line.replace(col - 1, text.size(), text); };
  char llra[8];
  std::snprintf(llra, sizeof llra, "%02X10", length);
  put(1, name);
  put(17, "0123_4567");
  put(27, "0ABC_0001");
  put(37, llra);
  put(42, "2800");
  put(47, "....");
  put(52, "....:....");
  put(62, "....");
  put(67, "SND");
  put(71, "12:34:56.7");
  return line;
}

struct TMarked {
  quvtest::TWrittenSample W;
  std::unique_ptr<quvtest::TTraceSession> T;
  explicit TMarked(bool header = false) {
    // Message 7 is SETUP_MSG (message 0 is no number for the decoder).
    W.Sample.B.Message(7, W.Sample.Setup);
    W.Sample.B.MessageName(7, "SETUP7");
    W.Image = W.Sample.B.Build();
    W.Write();
    T = std::make_unique<quvtest::TTraceSession>([this, header](quv::TSettingsRec& s) {
      s.TraceFileName.assign(W.Base);
      s.VardoDirectory.assign(W.Vardo);
      s.DisplayMsgHeader = header ? 1 : 0;
      s.DisplayMsgBuffer = 1;
      s.DisplayUserBuffer = 1;
    });
  }
  quv::TSession& S() { return T->S; }
  // Shows text lines on the screen as received (conversion off); the
  // buffer line of the first one.
  int32_t Put(const Lines& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    const Lines before = quv::BufferLinesText(S());
    T->Feed(text);
    const Lines after = quv::BufferLinesText(S());
    // The first line fed is found from the end.
    for (int32_t i = static_cast<int32_t>(after.size()) - 1; i >= 0; --i)
      if (after[static_cast<size_t>(i)] == TrimRight(lines.front())) {
        int32_t first = i;
        // The last occurrence that is followed by the other lines.
        return first;
      }
    return -1;
  }
  static std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  struct TRun {
    bool Ok = false;
    Lines Out, Told, Errors;
  };
  TRun Run(const std::string& id, const quv::TCommandArgs& args,
           quv::TBoxAnswering::TMode mode = quv::TBoxAnswering::Default) {
    TRun r;
    quv::TBoxAnswering boxes;
    boxes.Mode = mode;
    S().CommandReplies.clear();
    {
      quv::TBoxAnsweringScope scope(S(), boxes);
      r.Ok = S().Commands.Run(id, args);
    }
    for (const auto& [tag, text] : S().CommandReplies) (tag == 'O' ? r.Out : r.Errors).push_back(text);
    r.Told = boxes.Told;
    r.Ok = r.Ok && !boxes.Error;
    return r;
  }
};

std::string Join(const Lines& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

struct TAlignCase {
  const char* Line;
  const char* Command;
  int Column;
  std::vector<std::string> Extra;  // --yes, --no
  bool Ok;
  Lines Expected;  // converted into HEADER (LEN and KIND bytes); or the refusal
};

TEST(MarkedConvert, MarkColumnsAndQuestionsPerLine) {
  const std::string refused = "Your mark didn't start on a Word or Byte. Please Correct your marked area";
  const std::vector<TAlignCase> cases = {
      // Bytes from the mark on; a mark in column 2 reads column 0 as a blank.
      {"12 34 56", "convert-byte", 2, {}, true, {"  LEN = 12 ", "  KIND = 34 "}},
      {"12 34 56", "convert-byte", 4, {}, true, {"  LEN = 34 ", "  KIND = 56 "}},
      // A word of three characters would start before column 1: not aligned.
      {"123 4567", "convert-word", 3, {}, false, {refused}},
      {"0102 0304", "convert-word", 3, {}, true, {"  LEN = 02 ", "  KIND = 01 "}},
      {"0102 0304", "convert-word", 6, {}, true, {"  LEN = 04 ", "  KIND = 03 "}},
      // A byte on the first or second character of a word, then words.
      {"0102 0304 0506", "convert-byte", 6, {}, true, {"  LEN = 03 ", "  KIND = 06 "}},
      {"0102 0304 0506", "convert-byte", 7, {}, true, {"  LEN = 03 ", "  KIND = 06 "}},
      // On a blank.
      {"0102 0304", "convert-word", 5, {}, false, {refused}},
      {"WOR 0000:0010 = 0201 0403", "convert-word", 16, {"--yes"}, true, {"  LEN = 01 ", "  KIND = 02 "}},
      {"WOR 0000:0010 = 0201 0403", "convert-word", 16, {"--no"}, false, {refused}},
      {"BYT 0000:0020 = 01 02 03", "convert-byte", 16, {"--yes"}, true, {"  LEN = 01 ", "  KIND = 02 "}},
      {"BYT 0000:0020 = 01 02 03", "convert-byte", 16, {"--no"}, false, {refused}},
      {"BYT 0000:0020 = 01 02 03", "convert-word", 16, {"--yes"}, false, {refused}},
      // Column 1: the line is classified (a word dump line is dumped).
      {"WOR 0000:0010 = 0201 0403", "convert-word", 1, {}, true, {"  LEN = 01 ", "  KIND = 02 "}},
  };
  for (const TAlignCase& c : cases) {
    TMarked m;
    const int32_t at = m.Put({c.Line});
    ASSERT_GE(at, 0) << c.Line;
    quv::TCommandArgs args = {"--at", std::to_string(at) + ":" + std::to_string(c.Column), "--mode", "header"};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    const TMarked::TRun r = m.Run(c.Command, args);
    const std::string what = std::string(c.Command) + " " + c.Line + " @" + std::to_string(c.Column);
    EXPECT_EQ(r.Ok, c.Ok) << what << "\n" << Join(r.Errors);
    EXPECT_EQ(c.Ok ? r.Out : r.Told, c.Expected) << what;
  }
}

TEST(MarkedConvert, KindsOfFirstLines) {
  TMarked m;
  const int32_t at = m.Put({"MBID_0001 ", "DATA = 03", "MAIL  0001  0002 LEN = 0003 12:00", "DATA = 41 42 43 44 45",
                            "IE = 05", "IE_DATA = 01 02 03", "UBUF = 0102 0304", "PARM = 01 02", "N7PAR = 1",
                            "MSG_DATA = 0102 0304", "0102 0304 0506 ", "0708 ", "WHATEVER"});
  ASSERT_GE(at, 0);
  struct TKindCase {
    int32_t Line;
    Lines Expected;
  };
  const std::vector<TKindCase> cases = {
      {at, {"MBID_0001_MBID_ONE                 ", "blue"}},
      {at + 2,
       {"MAIL  OBCI  ADDR  TASK  SND   TASK  RCV   LEN                         TIME",
        "MAIL  0001  0002 LEN = 0003 12:00", "    MAIL_DATA =  4241 0043"}},
      // Gathered, not converted: their bytes as a dump.
      {at + 4, {"           DATA 0201 0003"}},
      {at + 6, {"           DATA 0102 0304"}},
      {at + 7, {"           DATA 0201"}},
      {at + 8, {}},
      // A dump line takes the word lines after it.
      {at + 9, {"           DATA 0102 0304 0102 0304 0506 0708"}},
      {at + 10, {"           DATA 0102 0304 0506 0708"}},
  };
  for (const TKindCase& c : cases) {
    const TMarked::TRun r = m.Run("convert-line", {std::to_string(c.Line)});
    EXPECT_TRUE(r.Ok) << c.Line << Join(r.Errors);
    EXPECT_EQ(r.Out, c.Expected) << c.Line;
  }
  const TMarked::TRun other = m.Run("convert-line", {std::to_string(at + 12)});
  EXPECT_FALSE(other.Ok);
  EXPECT_EQ(other.Told, Lines{"Your mark didn't start on a Word or Byte. Please Correct your marked area"});
}

TEST(MarkedConvert, NamedModesAndSpecialNames) {
  TMarked m;
  const int32_t at = m.Put({"WOR 0000:0010 = 0201 0403 4241", "WOR 0000:0018 = 0A43"});
  ASSERT_GE(at, 0);
  const std::string pos = std::to_string(at) + ":17";
  struct TNameCase {
    const char* Name;
    bool Ok;
    Lines Expected;  // the lines, or the boxes told
  };
  const std::vector<TNameCase> cases = {
      {"WORD", true, {"  0201 "}},
      {"weekday", true, {"tue"}},  // the set element of the value at byte 0
      {"ASCII",
       true,
       {std::string("\x01\x02\x03\x04"
                    "AB"
                    "C",
                    7)}},
      {"SLOT_B", false, {"Mode is a synonym.  Parent mode = SLOT NUMBER  Value = H'0002"}},
      {"NO_SUCH_MODE", false, {"Mode Name not found !"}},
  };
  for (const TNameCase& c : cases) {
    const TMarked::TRun r = m.Run("convert-word", {"--at", pos, "--mode", c.Name});
    EXPECT_EQ(r.Ok, c.Ok) << c.Name;
    Lines told = r.Told;
    for (std::string& t : told)
      for (char& ch : t)
        if (ch == '\r' || ch == '\n') ch = ' ';
    EXPECT_EQ(c.Ok ? r.Out : told, c.Expected) << c.Name;
  }
  // Without --mode the last name is taken (the dialog's preset).
  m.S().Settings.LastModeName.assign("WORD");
  EXPECT_EQ(m.Run("convert-word", {"--at", pos}).Out, Lines{"  0201 "});
  // The dialog answers when the window asks.
  m.T->Host.ModeNameAnswer = [](const std::string& preset) {
    EXPECT_EQ(preset, "WORD");
    return std::optional<std::string>("header");
  };
  ASSERT_TRUE(quv::StartSelection(m.S().Screen, at, 17));
  std::vector<std::string> printed;
  m.S().Commands.Run("convert-word");
  EXPECT_EQ(m.S().Memo.Count(), 2);
  EXPECT_EQ(m.S().Settings.LastModeName.str(), "HEADER");
  EXPECT_FALSE(quv::HasSelection(m.S().Screen));
  EXPECT_EQ(m.S().MemoCaption(), "Convert a Message into it's mode");
  // Without a selection: refused.
  const TMarked::TRun none = m.Run("convert-byte", {});
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.Errors, Lines{"No Marked Lines"});
}

TEST(MarkedConvert, MsgTakesABinaryHeader) {
  TMarked m;
  // w0 .. w7: message 7, length 14 in b3, no path (b5 low bits 3), no size;
  // 16 header bytes, then the data of SETUP_MSG.
  const int32_t at = m.Put({"WOR 0000:0010 = 0000 0E00 0300 0007 0001 0002 0003 0004",
                            "WOR 0000:0018 = 0201 0403 0506 0708 090A 0B0C 0D0E"});
  const TMarked::TRun r = m.Run("convert-word", {"--at", std::to_string(at) + ":17", "--mode", "MSG"});
  ASSERT_TRUE(r.Ok) << Join(r.Errors);
  ASSERT_GE(r.Out.size(), 4u);
  EXPECT_EQ(r.Out[0], " MSG  NAME       SRC_PID   DST_PID  LLRA PTFF PATH  BUF_PTR  SIZE");
  EXPECT_EQ(r.Out[1].substr(0, 7), "7 SETUP");
  EXPECT_EQ(r.Out[2], "  HDR ");
  EXPECT_EQ(r.Out[3], "    LEN = 01 ");
}

// The lines the live decoder shows for a message (CM on), and the marked
// conversion of the same text (CM off): the same data lines.
TEST(MarkedConvert, OracleLiveAndMarkedGiveTheSameDataLines) {
  const Lines text = {HeaderLine("00007", 14), "DATA = 0201 0403 0506 0708 090A 0B0C 0D0E"};
  Lines live;
  {
    TMarked m;
    ASSERT_TRUE(m.S().SetTraceConversion(true));
    std::string bytes;
    for (const std::string& l : text) bytes += l + "\r\n";
    live = m.T->Feed(bytes);
  }
  TMarked m;
  const int32_t at = m.Put(text);
  const TMarked::TRun r = m.Run("convert-line", {std::to_string(at)});
  ASSERT_TRUE(r.Ok) << Join(r.Errors);
  ASSERT_GE(live.size(), 3u);
  ASSERT_GE(r.Out.size(), 3u);
  EXPECT_EQ(r.Out[0], "00007 SETUP7    ");
  // The screen keeps no blanks at the ends of lines.
  Lines marked;
  for (auto l = r.Out.begin() + 2; l != r.Out.end(); ++l) marked.push_back(TMarked::TrimRight(*l));
  EXPECT_EQ(marked, Lines(live.begin() + 1, live.end())) << Join(live);
}

TEST(MarkedConvert, AMessageHalfCollectedWithConversionOnSurvives) {
  const Lines part1 = {HeaderLine("00007", 14), "DATA = 0201 0403 0506"};
  const std::string rest = "DATA = 0708 090A 0B0C 0D0E\r\n";
  auto feed = [](TMarked& m, const Lines& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    return m.T->Feed(bytes);
  };
  Lines expected;
  {
    TMarked m;
    m.Put({"WOR 0000:0010 = 0201 0403"});
    ASSERT_TRUE(m.S().SetTraceConversion(true));
    feed(m, part1);
    expected = m.T->Feed(rest);
  }
  TMarked m;
  const int32_t at = m.Put({"WOR 0000:0010 = 0201 0403"});
  ASSERT_TRUE(m.S().SetTraceConversion(true));
  const uint64_t generation = m.S().Trace->Files.Generation();
  feed(m, part1);
  const size_t fds = quvtest::OpenFileCount();
  const TMarked::TRun r = m.Run("convert-word", {"--at", std::to_string(at) + ":17", "--mode", "HEADER"});
  ASSERT_TRUE(r.Ok) << Join(r.Errors);
  EXPECT_EQ(r.Out, (Lines{"  LEN = 01 ", "  KIND = 02 "}));
  // Conversion stays on with the same files; nothing stays open.
  EXPECT_TRUE(m.S().Trace->Converting());
  EXPECT_EQ(m.S().Trace->Files.Generation(), generation);
  m.S().MemoLeave();
  EXPECT_EQ(quvtest::OpenFileCount(), fds);
  EXPECT_EQ(m.T->Feed(rest), expected);
  EXPECT_GT(expected.size(), 3u);
}

TEST(MarkedConvert, ConversionOffBeforeAndAfter) {
  TMarked m;
  const int32_t at = m.Put({"WOR 0000:0010 = 0201 0403"});
  const size_t fds = quvtest::OpenFileCount();
  ASSERT_TRUE(m.Run("convert-word", {"--at", std::to_string(at) + ":17", "--mode", "HEADER"}).Ok);
  EXPECT_FALSE(m.S().Trace->Converting());
  EXPECT_FALSE(m.S().Trace->Files.IsOpen());
  // The viewer holds the temporary file open until it closes.
  m.S().MemoLeave();
  EXPECT_EQ(quvtest::OpenFileCount(), fds);
  // The double click is for KESTAL only.
  m.S().Settings.Emulation = quv::etVT100;
  const TMarked::TRun vt = m.Run("convert-line", {std::to_string(at)});
  EXPECT_FALSE(vt.Ok);
  EXPECT_EQ(vt.Errors, Lines{"Option only for Terminal Type = KESTAL"});
}

TEST(MarkedConvert, QuvreplayPrintsTheConvertedLinesOrTheRefusal) {
  quvtest::TWrittenSample w;
  quv::TSettingsRec rec = quv::DefaultSettings();
  rec.TraceFileName.assign(w.Base);
  rec.VardoDirectory.assign(w.Vardo);
  rec.LastModeName.assign("WORD");
  const std::string qse = w.Dir.file("t.qse");
  ASSERT_EQ(quv::WriteSettingsFile(qse, rec), 0u);
  const std::string input = w.Dir.file("in"), out = w.Dir.file("out"), err = w.Dir.file("err");
  quvtest::WriteWholeFile(input, "WOR 0000:0010 = 0201 0403\r\nBYT 0000:0020 = 01 02\r\n");
  auto run = [&](const std::string& args) {
    const std::string cmd =
        std::string(QUV_BIN_DIR) + "/quvreplay --settings " + qse + " " + args + " " + input + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("--convert word 0:17 --mode HEADER"), 0) << quvtest::ReadWholeFile(err);
  EXPECT_EQ(quvtest::ReadWholeFile(out), "  LEN = 01 \n  KIND = 02 \n");
  ASSERT_EQ(run("--convert word 0:17"), 0) << quvtest::ReadWholeFile(err);
  EXPECT_EQ(quvtest::ReadWholeFile(out), "  0201 \n");
  // On a blank of a "BYT " line: the question, answered OK by default.
  ASSERT_EQ(run("--convert byte -23:4 --mode HEADER"), 0) << quvtest::ReadWholeFile(err);
  EXPECT_EQ(quvtest::ReadWholeFile(out), "  LEN = 01 \n  KIND = 02 \n");
  EXPECT_EQ(run("--convert byte 1:4 --mode HEADER --no"), 1);
  EXPECT_NE(quvtest::ReadWholeFile(err).find("Your mark didn't start on a Word or Byte."), std::string::npos);
  EXPECT_EQ(run("--convert word 0:17 --mode SLOT_B"), 1);
  EXPECT_NE(quvtest::ReadWholeFile(err).find("Mode is a synonym."), std::string::npos);
}

}  // namespace
