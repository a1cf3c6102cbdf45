// The backing file written through: a file cut in the middle of a line, a
// write that fails and the next one that succeeds, Clear.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <string>

#include "screen/BrowseModel.h"
#include "support/TempDir.h"

using namespace quv;

namespace {

struct DayFile : ::testing::Test {
  quvtest::TempDir Dir;
  TBrowseModel M;
  std::string Name;
  void Open(const std::string& content) {
    Name = Dir.file("QuvWin.sbf");
    quvtest::WriteWholeFile(Name, content);
    M.FileName = Name;
    M.Medium = TMedium::mtDiskReadWrite;
    M.SetRows(2);
    ASSERT_EQ(M.OpenFile(), 0);
    M.Load();
    ASSERT_TRUE(M.StartWriteThrough());
  }
  ~DayFile() override {
    M.StopWriteThrough();
    M.CloseFile();
  }
  std::vector<std::string> Lines(const TBrowseModel& m) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < m.Count(); ++i) out.push_back(m.GetLineText(i));
    return out;
  }
};

}  // namespace

TEST_F(DayFile, AFileCutInALineKeepsItsTailAsALineAndGrowsAfterIt) {
  Open("one\r\ntwo\r\nthr");
  ASSERT_EQ(Lines(M), (std::vector<std::string>{"one", "two", "thr"}));
  for (const char* l : {"four   ", "five", "six", "seven"}) M.AddLine(l, 0, false);
  int err = 0;
  ASSERT_TRUE(M.AppendScrolledLines(false, err));
  // Above the two screen rows: "four" and "five", now read from the file.
  EXPECT_EQ(M.WrittenLines(), 5);
  EXPECT_EQ(M.GetLineText(3), "four");
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "one\r\ntwo\r\nthr\r\nfour\r\nfive\r\n");
  ASSERT_TRUE(M.AppendScrolledLines(true, err));
  // The file is this store's alone while it is open.
  TBrowseModel again;
  again.FileName = Name;
  again.Medium = TMedium::mtDiskReadOnly;
  EXPECT_EQ(again.OpenFile(), 1);
  M.StopWriteThrough();
  M.CloseFile();
  again.FileName = Name;
  again.Medium = TMedium::mtDiskReadOnly;
  ASSERT_EQ(again.OpenFile(), 0);
  again.Load();
  EXPECT_EQ(Lines(again), (std::vector<std::string>{"one", "two", "thr", "four", "five", "six", "seven"}));
}

// The lines above the screen appended by the caller (the exit's road) or by
// the writing thread (the timer's road): the same file and the same lines.
struct DayFileRoad : DayFile, ::testing::WithParamInterface<bool> {
  bool Append(int& err) {
    if (!GetParam()) return M.AppendScrolledLines(false, err);
    if (!M.StartAppendScrolledLines(err)) return false;
    return M.FinishAppendScrolledLines(err);
  }
};

INSTANTIATE_TEST_SUITE_P(Roads, DayFileRoad, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Thread" : "Caller"; });

TEST_P(DayFileRoad, AFailedWriteKeepsTheLinesAndTheNextOneWritesThem) {
  Open("first\r\n");
  for (const char* l : {"a", "b", "c", "d"}) M.AddLine(l, 0, false);
  // No more room: every write past the file's size fails.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 7;  // "first\r\n"
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  int err = 0;
  const bool written = Append(err);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_FALSE(written);
  EXPECT_NE(err, 0);
  EXPECT_EQ(M.WrittenLines(), 1);
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "first\r\n");  // nothing half written
  EXPECT_EQ(Lines(M), (std::vector<std::string>{"first", "a", "b", "c", "d"}));
  // Room again: the lines held go out, none lost or doubled.
  ASSERT_TRUE(Append(err));
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "first\r\na\r\nb\r\n");
  EXPECT_EQ(Lines(M), (std::vector<std::string>{"first", "a", "b", "c", "d"}));
  ASSERT_TRUE(M.AppendScrolledLines(true, err));
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "first\r\na\r\nb\r\nc\r\nd\r\n");
}

// Bytes the file shows as others (the line-drawing codes) are written as
// those, wherever they stand in the line; such a line keeps its own text in
// memory. Every byte value at every place of an eight-byte word.
TEST_P(DayFileRoad, CellCodesAreWrittenAsTheFileShowsThem) {
  std::array<uint8_t, 256> map{};
  for (int b = 0; b < 256; ++b) map[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
  for (int b = 1; b < 0x20; ++b) map[static_cast<size_t>(b)] = '~';
  map[0x7F] = '#';
  map[0xC4] = '-';
  M.SaveCodeMap = map.data();
  Open("");
  std::vector<std::string> sent;
  std::string expected;
  for (int b = 1; b < 256; ++b) {
    if (b == ' ') continue;
    for (int at : {0, 3, 7, 8, 12, 17}) {
      std::string text = "ABCDEFGHIJKLMNOPQRSTUVWX";
      text[static_cast<size_t>(at)] = static_cast<char>(b);
      sent.push_back(text);
      for (char& c : text) c = static_cast<char>(map[static_cast<uint8_t>(c)]);
      expected += text + "\r\n";
    }
  }
  for (const std::string& l : sent) M.AddLine(l, 0, false);
  M.AddLine("last", 0, false);
  M.AddLine("row", 0, false);
  int err = 0;
  ASSERT_TRUE(Append(err)) << err;
  EXPECT_EQ(quvtest::ReadWholeFile(Name), expected);
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(M.GetLineText(static_cast<int32_t>(i)), sent[i]) << i;
}

// A line changed while the thread writes it (a taller screen took it back)
// keeps its new text; the exit then knows the file needs a whole save.
TEST_F(DayFile, ALineChangedWhileItIsWrittenKeepsItsNewText) {
  Open("");
  for (const char* l : {"one", "two", "", "three", "four"}) M.AddLine(l, 0, false);
  int err = 0;
  ASSERT_TRUE(M.StartAppendScrolledLines(err));
  M.SetLineText(1, "TWO");
  ASSERT_TRUE(M.FinishAppendScrolledLines(err));
  EXPECT_EQ(M.WrittenLines(), 3);
  EXPECT_EQ(Lines(M), (std::vector<std::string>{"one", "TWO", "", "three", "four"}));
  EXPECT_FALSE(M.WriteThroughConsistent());
  // The store keeps its lines and a whole save writes the new text.
  ASSERT_EQ(M.SaveToFile(Dir.file("whole.sbf")), 0);
  EXPECT_EQ(quvtest::ReadWholeFile(Dir.file("whole.sbf")), "one\r\nTWO\r\n\r\nthree\r\nfour\r\n");
}

TEST_F(DayFile, ClearEmptiesTheFileWithTheBuffer) {
  Open("old\r\nlines\r\n");
  for (const char* l : {"x", "y", "z"}) M.AddLine(l, 0, false);
  int err = 0;
  ASSERT_TRUE(M.AppendScrolledLines(false, err));
  M.Clear();
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "");
  M.SetRows(2);
  for (const char* l : {"new", "ones", "here"}) M.AddLine(l, 0, false);
  ASSERT_TRUE(M.AppendScrolledLines(true, err));
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "new\r\nones\r\nhere\r\n");
}

// Written through, the arena's compaction visits only the lines that still
// hold their text in memory: one there before the file took over, one whose
// byte the file shows as another, one changed while the thread wrote it, one
// written and then changed again, and the screen. Each keeps its text when
// the arena they lived in is given back.
TEST_F(DayFile, CompactionKeepsTheTextOfEveryLineStillInMemory) {
  std::array<uint8_t, 256> map{};
  for (int b = 0; b < 256; ++b) map[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
  map[0xC4] = '-';
  M.SaveCodeMap = map.data();
  Name = Dir.file("QuvWin.sbf");
  quvtest::WriteWholeFile(Name, "on the file\r\n");
  M.FileName = Name;
  M.Medium = TMedium::mtDiskReadWrite;
  M.SetRows(2);
  ASSERT_EQ(M.OpenFile(), 0);
  M.Load();
  M.AddLine("before the file took over", 0, false);
  ASSERT_TRUE(M.StartWriteThrough());
  M.AddLine("drawn \xC4\xC4 line", 0, false);
  M.AddLine("changed while written", 0, false);
  M.AddLine("written, then changed", 0, false);
  int err = 0;
  ASSERT_TRUE(M.StartAppendScrolledLines(err));
  M.SetLineText(3, "CHANGED WHILE WRITTEN");
  ASSERT_TRUE(M.FinishAppendScrolledLines(err));
  M.SetLineText(4, "WRITTEN, THEN CHANGED");
  // Enough lines written through to make most of the arena garbage.
  const std::string filler(200, 'x');
  const uint64_t garbageBefore = M.TextBytesGarbage();
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 20000; ++i) M.AddLine(filler, 0, false);
    ASSERT_TRUE(M.StartAppendScrolledLines(err));
    ASSERT_TRUE(M.FinishAppendScrolledLines(err));
  }
  M.AddLine("screen one", 0, false);
  M.AddLine("screen two", 0, false);
  // Compacted: far less garbage than the 16 MB of texts written through.
  EXPECT_LT(M.TextBytesGarbage(), garbageBefore + (8ull << 20));
  EXPECT_LT(M.TextBytesLive(), 1u << 20);
  const std::vector<std::string> lines = Lines(M);
  ASSERT_EQ(lines.size(), 80007u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"on the file", "before the file took over", "drawn \xC4\xC4 line",
                                      "CHANGED WHILE WRITTEN", "WRITTEN, THEN CHANGED"}));
  for (size_t i = 5; i < 80005; ++i) ASSERT_EQ(lines[i], filler) << i;
  EXPECT_EQ(lines[80005], "screen one");
  EXPECT_EQ(lines[80006], "screen two");
}
