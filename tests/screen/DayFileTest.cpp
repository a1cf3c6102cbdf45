// The backing file written through: a file cut in the middle of a line, a
// write that fails and the next one that succeeds, Clear.
#include <gtest/gtest.h>
#include <sys/resource.h>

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

TEST_F(DayFile, AFailedWriteKeepsTheLinesAndTheNextOneWritesThem) {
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
  const bool written = M.AppendScrolledLines(false, err);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_FALSE(written);
  EXPECT_NE(err, 0);
  EXPECT_EQ(M.WrittenLines(), 1);
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "first\r\n");  // nothing half written
  EXPECT_EQ(Lines(M), (std::vector<std::string>{"first", "a", "b", "c", "d"}));
  // Room again: the lines held go out, none lost or doubled.
  ASSERT_TRUE(M.AppendScrolledLines(false, err));
  EXPECT_EQ(quvtest::ReadWholeFile(Name), "first\r\na\r\nb\r\n");
  EXPECT_EQ(Lines(M), (std::vector<std::string>{"first", "a", "b", "c", "d"}));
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
