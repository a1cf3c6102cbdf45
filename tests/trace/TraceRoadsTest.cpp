// Trace conversion through the assembled session: message names with text
// after the number, Esc (also in the middle of a long conversion), the
// padding byte of a word dump, the 4077-byte limit, missing index files, and
// quvreplay at the end of its input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "support/TempDir.h"
#include "trace/TraceSession.h"
#include "trace/TraceSetBuilder.h"

namespace {

using quvtest::TTraceSession;
using Lines = std::vector<std::string>;

// An 80-column header line in the older layout: the message name from
// column 1, source, destination, length/routing, PTFF, path, buffer pointer,
// size, direction and time at their columns.
std::string Header(const std::string& name, size_t length, const std::string& size = "....") {
  std::string line(80, ' ');
  auto put = [&](size_t col, const std::string& text) { line.replace(col - 1, text.size(), text); };
  char llra[8];
  std::snprintf(llra, sizeof llra, "%02zX10", length);
  put(1, name);
  put(14, "0123_4567");
  put(24, "0ABC_0001");
  put(34, llra);
  put(39, "2800");
  put(44, "....");
  put(49, "....:....");
  put(59, size);
  put(65, "SND");
  put(70, "12:34:56.78");
  return line;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// A trace set: message 42 a structure of two words, 43 a dump, 44 an MBID
// list, 45 a DSS1 message, 46 an array of 127 words (and its user buffer a
// dump), 47 a user buffer of 2000 words.
struct TSet {
  quvtest::TempDir Dir;
  std::string Base = Dir.file("set");
  explicit TSet(const std::function<void(quvtest::TTraceSetImage&)>& damage = {}) {
    quvtest::TTraceSetBuilder b;
    for (int i = 0; i < 10; ++i) b.Int("RESERVED_" + std::to_string(i));
    const int32_t word = b.Int("WORD");
    const int32_t setup =
        b.Structure("SETUP_MSG", {{.Name = "A", .Mode = word, .Byte = 0}, {.Name = "B", .Mode = word, .Byte = 2}});
    const int32_t words = b.Array("WORDS", word, {.Low = 0, .High = 126});
    const int32_t many = b.Array("MANY_WORDS", word, {.Low = 0, .High = 1999});
    b.Message(42, setup);
    b.Message(43, quv::msgentry::NoMode);
    b.Message(44, quv::msgentry::MbidList);
    b.Message(45, quv::msgentry::Dss1);
    b.Message(46, words);
    b.UserBuffer(46, quv::msgentry::NoMode);
    b.Message(47, quv::msgentry::NoMode);
    b.UserBuffer(47, many);
    b.MessageName(42, "SETUP");
    quvtest::TTraceSetImage image = b.Build();
    if (damage) damage(image);
    image.Write(Base, Dir.file("vardo/"));
  }
  std::function<void(quv::TSettingsRec&)> Settings(bool verbose = false) const {
    return [this, verbose](quv::TSettingsRec& s) {
      s.TraceFileName.assign(Base);
      s.VardoDirectory.assign(Dir.file("vardo/"));
      s.DisplayMsgHeader = 0;
      s.DisplayMsgBuffer = 1;
      s.DisplayUserBuffer = 1;
      s.VerboseConversion = verbose ? 1 : 0;
    };
  }
};

// The lines without the empty one the screen leaves where output first
// reaches its last row.
Lines NonEmpty(Lines lines) {
  std::erase(lines, std::string());
  return lines;
}

quv::TKeyEvent EscKey() {
  quv::TKeyEvent k;
  k.Code = 27;
  return k;
}

// The headless host whose message loop runs a test's action the first time
// a conversion lets it run.
struct TPumpHost : quv::TReplyHost {
  std::function<void()> DuringPump;
  int Pumps = 0;
  void ProcessEvents(unsigned) override {
    ++Pumps;
    if (!DuringPump) return;
    std::function<void()> action = std::move(DuringPump);
    DuringPump = nullptr;
    action();
  }
};

// ------------------------------------------------------------ message names

struct TNameCase {
  const char* Name;
  std::string Input;
  Lines Expected;  // after the header line
};

TEST(TraceRoads, AMessageNameWithTextAfterItsNumberIsConverted) {
  TSet set;
  const std::vector<TNameCase> cases = {
      {"number alone", Header("00042", 4) + "\r\nDATA = 0201 0403\r\n", {"  A = 0201", "  B = 0403"}},
      {"number and name", Header("00042 SETUP", 4) + "\r\nDATA = 0201 0403\r\n", {"  A = 0201", "  B = 0403"}},
      {"number and name, dumped", Header("00043 ALERT", 4) + "\r\nDATA = 0201 0403\r\n", {"           DATA 0201 0403"}},
      {"letters A to F count", Header("0002F TEXT", 4) + "\r\nDATA = 0201 0403\r\n", {"  A = 0201", "  B = 0403"}},
  };
  for (const TNameCase& c : cases) {
    TTraceSession t(set.Settings());
    ASSERT_TRUE(t.S.SetTraceConversion(true)) << c.Name;
    Lines shown = t.Feed(c.Input);
    ASSERT_FALSE(shown.empty()) << c.Name;
    EXPECT_EQ(shown.front().substr(0, 11), c.Input.substr(0, 11)) << c.Name;
    shown.erase(shown.begin());
    EXPECT_EQ(shown, c.Expected) << c.Name;
  }
}

// ------------------------------------------------------------ Esc

TEST(TraceRoads, EscStopsConversionClosesItsFilesAndGivesRowOneBack) {
  TSet set;
  TTraceSession t(set.Settings());
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  ASSERT_TRUE(t.S.SetTrigger(true));
  ASSERT_TRUE(t.S.SetTraceConversion(false));
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  ASSERT_EQ(t.S.Terminal.State.ScrollTop, 2);
  ASSERT_TRUE(t.S.Trace->Files.IsOpen());
  ASSERT_TRUE(t.Host.LastStatus.Trace);

  // A partial line is still collected when Esc comes.
  t.Feed("");
  const std::string partial = "Prompt>";
  quv::FeedReceived(t.S, reinterpret_cast<const uint8_t*>(partial.data()), partial.size());
  t.S.Key(EscKey());

  EXPECT_EQ(t.S.Trace->Decoder().TraceMode, 0);
  EXPECT_FALSE(t.S.Trace->Files.IsOpen());
  EXPECT_FALSE(t.S.Trace->Files.MsgNamesOpen());
  EXPECT_EQ(t.S.Terminal.State.ScrollTop, 1);
  // The status bar and the CM toggle were brought up to date.
  EXPECT_FALSE(t.Host.LastStatus.Trace);
  EXPECT_FALSE(t.S.Status().Trace);
  EXPECT_FALSE(t.S.Commands.IsChecked(*t.S.Commands.Find("trace")));

  // The partial line shows as it came; a message is plain text again.
  const std::string header = Header("00042", 4);
  const Lines shown = t.Feed(header + "\r\nDATA = 0201 0403\r\n");
  EXPECT_EQ(shown, (Lines{partial, header.substr(0, header.find_last_not_of(' ') + 1), "DATA = 0201 0403"}));
}

TEST(TraceRoads, EscReachesALongConversion) {
  TSet set;
  quvtest::TBasicTraceSession<TPumpHost> t(set.Settings(true));
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  t.Host.DuringPump = [&t] { t.S.Key(EscKey()); };
  // Message 47: a user buffer of 2000 words, one line each.
  std::string input = Header("00047", 8, "0FA0") + "\r\n";
  for (int line = 0; line < 250; ++line) {
    input += "UBUF =";
    for (int w = 0; w < 8; ++w) input += " " + Hex4(static_cast<unsigned>(line * 8 + w));
    input += "\r\n";
  }
  const std::string after = "after the message";
  const Lines shown = NonEmpty(t.Feed(input + after + "\r\n"));

  EXPECT_GT(t.Host.Pumps, 0);
  EXPECT_EQ(t.S.Trace->Decoder().TraceMode, 0);
  EXPECT_FALSE(t.S.Trace->Files.IsOpen());
  EXPECT_FALSE(t.Host.LastStatus.Trace);
  // The conversion stopped within a few of its 2000 elements; what came
  // after it is plain text.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front().substr(0, 5), "00047");
  EXPECT_LE(shown.size(), 2u + 100u);
  EXPECT_EQ(shown.back(), after);
  for (size_t i = 1; i + 1 < shown.size(); ++i) EXPECT_EQ(shown[i].substr(0, 4), "  (0") << shown[i];
}

TEST(TraceRoads, BytesShownDuringAConversionComeAfterIt) {
  TSet set;
  quvtest::TBasicTraceSession<TPumpHost> t([&set](quv::TSettingsRec& s) {
    set.Settings(true)(s);
    s.LocalEcho = 1;
  });
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  // Typed with local echo while the conversion runs.
  t.Host.DuringPump = [&t] {
    for (char c : std::string("typed")) {
      quv::TKeyEvent k;
      k.Code = static_cast<uint8_t>(c);
      t.S.Key(k);
    }
  };
  std::string input = Header("00046", 254) + "\r\n";
  for (int line = 0; line < 16; ++line) {
    input += "DATA =";
    for (int w = 0; w < 8 && line * 8 + w < 127; ++w) input += " " + Hex4(static_cast<unsigned>(line * 8 + w));
    input += "\r\n";
  }
  const Lines shown = NonEmpty(t.Feed(input + "text\r\n"));
  EXPECT_GT(t.Host.Pumps, 0);
  ASSERT_EQ(shown.size(), 1u + 127u + 1u);
  EXPECT_EQ(shown[1], "  (00000) = 0000");
  EXPECT_EQ(shown[127], "  (00126) = 007E");
  // The echo joins the line that was coming in.
  EXPECT_EQ(shown[128], "typedtext");
  EXPECT_TRUE(t.S.Trace->Converting());
}

TEST(TraceRoads, ConversionSwitchedOffDuringAConversionEndsAfterIt) {
  TSet set;
  // Short form: the 127 words on a few lines.
  quvtest::TBasicTraceSession<TPumpHost> t(set.Settings(false));
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  bool switched = false;
  t.Host.DuringPump = [&] { switched = t.S.SetTraceConversion(false); };
  std::string input = Header("00046", 254) + "\r\n";
  for (int line = 0; line < 16; ++line) {
    input += "DATA =";
    for (int w = 0; w < 8 && line * 8 + w < 127; ++w) input += " " + Hex4(static_cast<unsigned>(line * 8 + w));
    input += "\r\n";
  }
  const Lines shown = t.Feed(input + "DATA = 0001\r\n");
  EXPECT_GT(t.Host.Pumps, 0);
  EXPECT_TRUE(switched);
  // The message is converted whole, with the files it needs; then
  // conversion is off and the next line comes as it is.
  ASSERT_GE(shown.size(), 3u);
  std::string values;
  for (size_t i = 1; i + 1 < shown.size(); ++i) values += shown[i] + " ";
  std::string expected;
  for (unsigned w = 0; w < 127; ++w) expected += (w % 11 == 0 ? "  " : "") + Hex4(w) + " ";
  EXPECT_EQ(values, expected);
  EXPECT_EQ(shown.back(), "DATA = 0001");
  EXPECT_TRUE(t.Host.Messages.empty());
  EXPECT_FALSE(t.S.Trace->Converting());
  EXPECT_FALSE(t.S.Trace->Files.IsOpen());
  EXPECT_FALSE(t.Host.LastStatus.Trace);
}

// ------------------------------------------------------------ padding

struct TPaddingCase {
  const char* Name;
  std::string Number;
  size_t Length;
  std::string Words;  // the DATA line's words: the last holds a padding byte
  Lines Expected;     // after the header line
};

TEST(TraceRoads, DecodersAndTheDumpStopAtTheMessageLength) {
  TSet set;
  const std::vector<TPaddingCase> cases = {
      {"dump", "00043", 5, "0201 0403 AA05", {"           DATA 0201 0403 0005"}},
      {"MBID list", "00044", 3, "E281 0000", {"MBID_0081_", "    MBID_00E2_", "MBID_END"}},
      {"DSS1",
       "00045",
       5,
       "0108 0505 00A1",
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 05", "  MSG TYPE      = 05",
        "    IE = A1"}},
  };
  for (const TPaddingCase& c : cases) {
    TTraceSession t(set.Settings());
    ASSERT_TRUE(t.S.SetTraceConversion(true)) << c.Name;
    Lines shown = t.Feed(Header(c.Number, c.Length) + "\r\nDATA = " + c.Words + "\r\n");
    ASSERT_FALSE(shown.empty()) << c.Name;
    shown.erase(shown.begin());
    EXPECT_EQ(shown, c.Expected) << c.Name;
  }
}

TEST(TraceRoads, AWordDumpAtTheSizeLimitKeepsWholeWords) {
  TSet set;
  TTraceSession t(set.Settings());
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  // A user buffer of FFFF bytes: 2080 words come, 2038 fit below the limit.
  std::string input = Header("00046", 8, "FFFF") + "\r\n";
  unsigned next = 0;
  for (int line = 0; line < 260; ++line) {
    input += "UBUF =";
    for (int w = 0; w < 8; ++w) input += " " + Hex4(next++);
    input += "\r\n";
  }
  const Lines shown = NonEmpty(t.Feed(input + "\r\n"));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[1], "------------------# data size to long i.e. more then 4K bytes #-----------------");
  std::vector<std::string> words;
  for (size_t i = 2; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i].substr(0, 15), "           UBUF") << shown[i];
    for (size_t p = 16; p + 4 <= shown[i].size(); p += 5) words.push_back(shown[i].substr(p, 4));
  }
  // The last word that came takes the place of the last whole word.
  ASSERT_EQ(words.size(), 2038u);
  EXPECT_EQ(words[2036], Hex4(2036));
  EXPECT_EQ(words[2037], Hex4(next - 1));
}

// ------------------------------------------------------------ missing index files

TEST(TraceRoads, AMissingIndexFileIsNamedWithItsExtension) {
  for (const char* ext : {".msg", ".usb"}) {
    TSet set([ext](quvtest::TTraceSetImage& image) { image.Files.erase(ext); });
    TTraceSession t(set.Settings());
    ASSERT_TRUE(t.S.SetTraceConversion(true)) << ext;
    t.Feed(Header("00046", 10, "0002") + "\r\nDATA = 0001 0002 0003 0004\r\nUBUF = 0201\r\n");
    ASSERT_FALSE(t.Host.Messages.empty()) << ext;
    EXPECT_NE(t.Host.Messages.back().find("The file = " + set.Base + ext), std::string::npos) << t.Host.Messages.back();
  }
}

// ------------------------------------------------------------ quvreplay

TEST(TraceRoads, QuvreplayShowsWhatTheIdleTimerWouldAtTheEndOfItsInput) {
  TSet set;
  quv::TSettingsRec rec = quv::DefaultSettings();
  set.Settings()(rec);
  const std::string qse = set.Dir.file("trace.qse");
  ASSERT_EQ(quv::WriteSettingsFile(qse, rec), 0u);
  // A user buffer whose size is not reached, then a prompt without a line end.
  const std::string input = set.Dir.file("input");
  quvtest::WriteWholeFile(input, Header("00046", 8, "0010") + "\r\nUBUF = 0201 0403\r\nPrompt>");
  const std::string out = set.Dir.file("out");
  const std::string cmd = std::string(QUV_BIN_DIR) + "/quvreplay --trace --settings " + qse + " " + input + " >" + out +
                          " 2>" + set.Dir.file("err");
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << quvtest::ReadWholeFile(set.Dir.file("err"));
  const std::string text = quvtest::ReadWholeFile(out);
  // After the header: the user buffer, then the prompt, each on its line.
  EXPECT_NE(text.find("12:34:56.78\n           UBUF 0201 0403\nPrompt>\n"), std::string::npos) << text;
}

}  // namespace
