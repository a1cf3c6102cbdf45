/*
 * Tests TBrowseModel as a store of screen lines loaded from and saved to a file. LoadText writes
 * bytes to a temporary file, opens it read-write and loads it, and AllLines reads every line back,
 * so most tests compare the lines the loader cut from given bytes. The cases cover the line-ending
 * and 255-character split rules, lines kept as file offsets until written, OpenFile results and
 * locking, and saving, whose progress calls TCountingProgress records and can cancel.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "screen/BrowseModel.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::ReadWholeFile;
using quvtest::TempDir;
using quvtest::WriteWholeFile;

namespace {

std::vector<std::string> AllLines(const TBrowseModel& m) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < m.Count(); ++i) out.push_back(m.GetLineText(i));
  return out;
}

std::vector<std::string> LoadText(const std::string& content, TBrowseModel& m, const TempDir& dir) {
  const std::string path = dir.file("screen.sbf");
  WriteWholeFile(path, content);
  m.FileName = path;
  m.Medium = TMedium::mtDiskReadWrite;
  EXPECT_EQ(m.OpenFile(), 0);
  m.Load();
  return AllLines(m);
}

// Pump asks for a cancel by returning true on exactly the PumpsBeforeCancel-th call; with the
// default -1 the count, which starts at 0 and rises, never matches.
struct TCountingProgress : IProgress {
  int PumpsBeforeCancel = -1;
  int Pumps = 0;
  std::string Title;
  int64_t Max = 0, Position = 0;
  bool Finished = false;
  void Start(const std::string& title, int64_t max) override {
    Title = title;
    Max = max;
  }
  void SetPosition(int64_t pos) override { Position = pos; }
  bool Pump() override { return ++Pumps == PumpsBeforeCancel; }
  void Finish() override { Finished = true; }
};

}  // namespace

TEST(BrowseFile, LineEndings) {
  const std::string l600(600, 'q');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // CR LF and LF CR each end one line, while CR CR or LF LF end two and leave an empty line; an
  // ending at the very end adds no line. Text past 255 characters splits without an ending, so 600
  // gives 255, 255 and 90, and a 256th character before LF becomes a line of its own.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"LF CR", "ab\n\rcd\n\r", {"ab", "cd"}},
      {"LF LF", "ab\n\ncd", {"ab", "", "cd"}},
      {"CR CR", "ab\r\rcd", {"ab", "", "cd"}},
      {"CR CR at the end", "ab\r\r", {"ab", ""}},
      {"single LF", "ab\ncd\n", {"ab", "cd"}},
      {"single CR", "ab\rcd\r", {"ab", "cd"}},
      {"mixed", "a\r\nb\n\rc\n\nd\r\re", {"a", "b", "c", "", "d", "", "e"}},
      {"no ending", "ab\r\nlast", {"ab", "last"}},
      {"only endings", "\r\n\r\n", {"", ""}},
      {"600 characters", l600, {std::string(255, 'q'), std::string(255, 'q'), std::string(90, 'q')}},
      {"255 exactly then CR LF", std::string(255, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
      {"256 then LF", std::string(256, 'x') + "\n", {std::string(255, 'x'), "x"}},
      {"control bytes kept", std::string("a\tb\0c\x1b[m\r\n", 10), {std::string("a\tb\0c\x1b[m", 8)}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TBrowseModel m;
    EXPECT_EQ(LoadText(c.content, m, dir), c.lines) << c.name;
    // MaxLineLength must equal the longest expected line: 0 for the empty file, 255 for the
    // 600-character case.
    EXPECT_EQ(m.MaxLineLength,
              c.lines.empty() ? 0
                              : static_cast<int>(std::max_element(c.lines.begin(), c.lines.end(),
                                                                  [](auto& a, auto& b) { return a.size() < b.size(); })
                                                     ->size()))
        << c.name;
  }
}

TEST(BrowseFile, LineEndsAcrossReadBoundaries) {
  // Lines of every length around the read size, so that CR LF pairs and
  // 255-character splits fall on the boundary somewhere.
  std::string content;
  std::vector<std::string> want;
  for (int i = 0; content.size() < 700000; ++i) {
    // Line i has i % 300 copies of one letter and ends in CR LF, LF or CR by i % 3, so lengths
    // from 0 to 299 meet every ending.
    std::string text(static_cast<size_t>(i % 300), static_cast<char>('A' + i % 26));
    content += text + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    // The expected pieces are 255-character slices, so length 299 gives 255 and 44; an empty text
    // still gives one empty line through the at == 0 test and the break.
    for (size_t at = 0; at < text.size() || (at == 0 && text.empty()); at += 255) {
      want.push_back(text.substr(at, 255));
      if (text.empty()) break;
    }
  }
  TempDir dir;
  TBrowseModel m;
  EXPECT_EQ(LoadText(content, m, dir), want);
  // Offsets point at each line's text.
  for (int32_t i = 0; i < m.Count(); i += 101) {
    if (m.GetLineLength(i) == 0) continue;
    // Split pieces have offsets of their own: the second piece of a 299-character line must point
    // 255 bytes past the first.
    EXPECT_EQ(content.substr(static_cast<size_t>(m.GetLineFileOffset(i)), m.GetLineLength(i)),
              want[static_cast<size_t>(i)]);
  }
}

// The loader against a byte-by-byte reference of the line rules: random
// text with CR and LF in every combination, line ends on both sides of each
// 64-byte scan word and of the read blocks, lines past 255 characters.
TEST(BrowseFile, RandomLineEndsMatchTheByteReference) {
  // The reference keeps at most one ending byte pending; the next byte either pairs with it as one
  // ending, ends a line with it, or closes the line before text.
  auto reference = [](const std::string& content) {
    std::vector<std::string> lines;
    std::string cur;
    bool pendCR = false, pendLF = false;
    auto end = [&] {
      lines.push_back(cur);
      cur.clear();
    };
    for (char b : content) {
      if (b == '\r') {
        if (pendLF) {  // LF CR
          end();
          pendCR = pendLF = false;
        } else if (pendCR) {  // CR CR: the second stays pending
          end();
        } else {
          pendCR = true;
        }
      } else if (b == '\n') {
        if (pendCR) {  // CR LF
          end();
          pendCR = pendLF = false;
        } else {
          if (pendLF) end();  // LF LF
          pendLF = true;
        }
      } else {
        if (pendCR || pendLF) {
          end();
          pendCR = pendLF = false;
        }
        // The 256th text character starts a new line before it is added.
        if (cur.size() == 255) end();
        cur += b;
      }
    }
    if (pendCR || pendLF || !cur.empty()) end();
    return lines;
  };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string content;
    const size_t size = seed <= 3 ? 5000 : 600000;  // the long ones span several read blocks
    while (content.size() < size) {
      const int kind = pick(0, 9);
      if (kind < 5) {
        // Text up to a CR LF that falls on a chosen position of a scan word.
        const int at = pick(58, 69);
        // The CR lands at byte at % 64 of the next 64-byte word: from size 100 and at 63, want is
        // 128 + 63 = 191, so CR is that word's last byte and LF the first byte of the next; at 64
        // to 69 put CR at bytes 0 to 5.
        const size_t want = (content.size() / 64 + 1) * 64 + static_cast<size_t>(at % 64);
        while (content.size() < want) content += static_cast<char>(pick('A', 'Z'));
        content += "\r\n";
      } else if (kind < 8) {
        const char* ends[] = {"\r", "\n", "\r\n", "\n\r", "\r\r", "\n\n", "\r\n\r", "\n\r\n"};
        content += std::string(static_cast<size_t>(pick(0, 90)), static_cast<char>(pick('a', 'z')));
        content += ends[pick(0, 7)];
      } else {
        // Digit runs of 200 to 700 bytes with no ending force 255-character splits.
        content += std::string(static_cast<size_t>(pick(200, 700)), static_cast<char>(pick('0', '9')));
      }
    }
    // Each content is loaded with MapLoadOff false and true, so both load paths must match the
    // reference.
    for (bool mapped : {true, false}) {
      quvtest::TempDir dir;
      TBrowseModel m;
      m.MapLoadOff = !mapped;
      const std::vector<std::string> got = LoadText(content, m, dir);
      const std::vector<std::string> want = reference(content);
      ASSERT_EQ(got.size(), want.size()) << mapped;
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i << " mapped " << mapped;
    }
  }
}

TEST(BrowseFile, LoadedLinesStayOnDiskUntilWritten) {
  TempDir dir;
  TBrowseModel m;
  m.SetRows(2);
  m.SetCols(80);
  LoadText("first\r\nsecond\r\nthird\r\n", m, dir);
  ASSERT_EQ(m.Count(), 3);
  // A loaded line is not InMemory; its text stays in the file at offset 7, just past "first\r\n".
  EXPECT_EQ(m.GetLineFlags(1) & lf::InMemory, 0);
  EXPECT_EQ(m.GetLineFileOffset(1), 7);
  EXPECT_EQ(m.GetScreenChar(2, 1), 'e');
  // All lines carry the load attribute.
  const TTextAttributeRec& a = m.GetAttribute(m.GetAttributeAt(2, 132));
  EXPECT_EQ(a.FontName, "Courier New");
  EXPECT_EQ(a.Size, 8);
  EXPECT_EQ(a.ForeColor, 0x000000u);
  EXPECT_EQ(a.BackColor, 0xFFFFFFu);
  // Writing gives a line its own text; the file is unchanged.
  m.WriteText("SE", 1, 1, 0, false);
  EXPECT_EQ(m.GetLineText(1).substr(0, 6), "SEcond");
  EXPECT_EQ(m.GetLineFileOffset(1), -1);
  m.ReplaceLineText(2, "new third");
  EXPECT_EQ(m.GetLineText(2), "new third");
  EXPECT_EQ(ReadWholeFile(m.FileName), "first\r\nsecond\r\nthird\r\n");
  // A file-backed line that cannot be read raises.
  m.CloseFile();
  EXPECT_EQ(m.StreamState(), TStreamState::None);
  try {
    m.GetLineText(0);
    FAIL();
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Unable to read screen file");
  }
  EXPECT_EQ(m.GetLineText(2), "new third");
}

TEST(BrowseFile, FileCutShortUnderTheStore) {
  TempDir dir;
  TBrowseModel m;
  LoadText("one\r\ntwo\r\nthree\r\n", m, dir);
  ASSERT_EQ(::truncate(m.FileName.c_str(), 6), 0);
  EXPECT_EQ(m.GetLineText(0), "one");
  EXPECT_THROW(m.GetLineText(2), EOutOfResources);
  // Saving reports the failure through the exception and keeps the old file.
  EXPECT_THROW(m.SaveToFile(m.FileName), EOutOfResources);
  EXPECT_EQ(ReadWholeFile(m.FileName), "one\r\nt");
}

TEST(BrowseFile, OffsetsBeyond4GiB) {
  TempDir dir;
  const std::string path = dir.file("big.sbf");
  // far is 5 × 2^30 + 17 = 5368709137; an offset cut to 32 bits would point elsewhere.
  const int64_t far = (int64_t{5} << 30) + 17;  // past 2 and 4 GiB
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "near", 4, 0), 4);
  if (::pwrite(fd, "far away", 8, static_cast<off_t>(far)) != 8) {
    ::close(fd);
    GTEST_SKIP() << "no sparse files here";
  }
  ::close(fd);
  TBrowseModel m;
  m.FileName = path;
  ASSERT_EQ(m.OpenFile(), 0);
  m.AddFileLine("near", 0, 0, 0);
  m.AddFileLine("far away", far, 0, 0);
  EXPECT_EQ(m.GetLineFileOffset(1), far);
  EXPECT_EQ(m.GetLineText(0), "near");
  EXPECT_EQ(m.GetLineText(1), "far away");
}

TEST(BrowseFile, OpenFileResults) {
  TempDir dir;
  TBrowseModel m;
  // OpenFile gives -1 with no FileName, 1 when the file cannot be opened as Medium asks, and 0 on
  // success.
  EXPECT_EQ(m.OpenFile(), -1);
  m.FileName = dir.file("missing.sbf");
  EXPECT_EQ(m.OpenFile(), 1);
  WriteWholeFile(m.FileName, "x\r\n");
  ::chmod(m.FileName.c_str(), 0444);
  m.Medium = TMedium::mtDiskReadOnly;
  EXPECT_EQ(m.OpenFile(), 0);
  EXPECT_EQ(m.StreamState(), TStreamState::ReadOnly);
  m.Medium = TMedium::mtDiskReadWrite;
  if (::geteuid() != 0) {
    EXPECT_EQ(m.OpenFile(), 1);  // root may write anyway
  }
  ::chmod(m.FileName.c_str(), 0644);
  EXPECT_EQ(m.OpenFile(), 0);
  EXPECT_EQ(m.StreamState(), TStreamState::ReadWrite);
  // Without a stream LoadFile does nothing.
  m.CloseFile();
  m.LoadFile();
  EXPECT_EQ(m.Count(), 0);
  // Another holder of a write lock keeps the file from being opened.
  const int other = ::open(m.FileName.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(m.OpenFile(), 1);
  ::close(other);
  EXPECT_EQ(m.OpenFile(), 0);
  // A second read-write store of the same file (another instance) is
  // refused, so that it takes another file; read-only stores share.
  TBrowseModel second;
  second.FileName = m.FileName;
  // m still holds the file read-write, so second is refused; after both switch to read-only and
  // reopen, each succeeds.
  EXPECT_EQ(second.OpenFile(), 1);
  m.Medium = TMedium::mtDiskReadOnly;
  second.Medium = TMedium::mtDiskReadOnly;
  EXPECT_EQ(m.OpenFile(), 0);
  EXPECT_EQ(second.OpenFile(), 0);
}

TEST(BrowseFile, SaveWritesTrimmedLinesWithCrLf) {
  TempDir dir;
  TBrowseModel m;
  m.AddLine("abc   ", 0, false);
  m.AddLine("", 0, false);
  m.AddLine("   ", 0, false);
  m.AddLine(" x y ", 0, false);
  TCountingProgress progress;
  EXPECT_EQ(m.SaveToFile(dir.file("out.txt"), &progress), 0);
  // Trailing blanks are dropped and leading ones kept; blank and empty lines both come out as a
  // bare CR LF.
  EXPECT_EQ(ReadWholeFile(dir.file("out.txt")), "abc\r\n\r\n\r\n x y\r\n");
  EXPECT_EQ(progress.Title, "SAVING");
  EXPECT_EQ(progress.Max, 3);
  EXPECT_TRUE(progress.Finished);
  // Replaces an existing file, keeping its permissions.
  WriteWholeFile(dir.file("old.txt"), std::string(5000, 'o'));
  ::chmod(dir.file("old.txt").c_str(), 0640);
  // The 5000-byte file is replaced whole, with no tail of 'o' left, and its 0640 mode stays.
  EXPECT_EQ(m.SaveToFile(dir.file("old.txt")), 0);
  EXPECT_EQ(ReadWholeFile(dir.file("old.txt")), "abc\r\n\r\n\r\n x y\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Failures.
  EXPECT_EQ(m.SaveToFile(""), -1);
  EXPECT_EQ(m.SaveToFile(dir.file("no/such/folder/out.txt")), 1);
  // No temporary files are left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.txt", "out.txt"}));
}

TEST(BrowseFile, SaveOntoTheBackingFileKeepsItsLines) {
  TempDir dir;
  TBrowseModel m;
  m.SetRows(1);
  m.SetCols(80);
  std::string content;
  for (int i = 0; i < 5000; ++i) content += "background line " + std::to_string(i) + "   \r\n";
  LoadText(content, m, dir);
  ASSERT_EQ(m.Count(), 5000);
  m.AddLine("appended today", 0, false);
  EXPECT_EQ(m.SaveToFile(m.FileName), 0);
  std::string want;
  for (int i = 0; i < 5000; ++i) want += "background line " + std::to_string(i) + "\r\n";
  want += "appended today\r\n";
  EXPECT_EQ(ReadWholeFile(m.FileName), want);
  // The store still reads its file-backed lines, and a second save agrees.
  EXPECT_EQ(m.GetLineText(4999), "background line 4999   ");
  EXPECT_EQ(m.SaveToFile(m.FileName), 0);
  EXPECT_EQ(ReadWholeFile(m.FileName), want);
  // Reloading the saved file gives the same lines.
  TBrowseModel again;
  again.FileName = m.FileName;
  ASSERT_EQ(again.OpenFile(), 0);
  again.Load();
  EXPECT_EQ(again.Count(), 5001);
  EXPECT_EQ(again.GetLineText(5000), "appended today");
}

TEST(BrowseFile, CancelStopsLoadAndSave) {
  TempDir dir;
  TBrowseModel m;
  std::string content;
  for (int i = 0; i < 100000; ++i) content += "0123456789012345678901234567890123456789\r\n";
  TCountingProgress loading;
  // The cancel comes on the second Pump, so the load stops partway, yet Finish is still called and
  // Count lies strictly between 0 and 100000.
  loading.PumpsBeforeCancel = 2;
  WriteWholeFile(dir.file("in.sbf"), content);
  m.FileName = dir.file("in.sbf");
  ASSERT_EQ(m.OpenFile(), 0);
  m.Load(&loading);
  EXPECT_EQ(loading.Title, "LOADING");
  EXPECT_EQ(loading.Max, static_cast<int64_t>(content.size()));
  EXPECT_TRUE(loading.Finished);
  EXPECT_GT(m.Count(), 0);
  EXPECT_LT(m.Count(), 100000);
  const int32_t loaded = m.Count();
  TCountingProgress saving;
  saving.PumpsBeforeCancel = 3;
  EXPECT_EQ(m.SaveToFile(dir.file("out.txt"), &saving), 0);
  const std::string saved = ReadWholeFile(dir.file("out.txt"));
  // Each saved line is 42 bytes, the 40 digits and CR LF, so the cancel on the third Pump leaves
  // 603 × 42 = 25326 bytes.
  EXPECT_EQ(saved.size(), 603u * 42u);  // three rounds of 201 lines
  EXPECT_LT(603, loaded);
}
