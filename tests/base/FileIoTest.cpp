/*
 * Exercises the file helpers in temporary directories: writing by replacement, reading lines with
 * any line ending, splitting names with either path separator, and finding a file whose name
 * differs only in letter case. Failures come back as Windows-style error codes, with 0 for success
 * and winerr::FileNotFound for a missing file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/FileIo.h"
#include "base/SysError.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;

TEST(FileIo, ReplacingKeepsNoTemporaryAndSetsTheMode) {
  TempDir dir;
  std::string target = dir.file("t.bin");
  ASSERT_EQ(WriteFileReplacing(target, "abc", 3, 0600), 0u);
  // The second write goes over an existing file and must still succeed.
  ASSERT_EQ(WriteFileReplacing(target, "defg", 4, 0600), 0u);
  EXPECT_EQ(quvtest::ReadWholeFile(target), "defg");
  struct stat st {};
  stat(target.c_str(), &st);
  // Only the permission bits are compared, masked with 0777.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A single directory entry shows that no temporary file is left beside the target.
  size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(FileIo, TextLinesOfEveryEnding) {
  TempDir dir;
  // CRLF, LF and a lone CR all end a line, and the last line has no ending.
  quvtest::WriteWholeFile(dir.file("l.txt"), "a\r\nb\nc\rd");
  std::vector<std::string> lines;
  ASSERT_EQ(ReadTextLines(dir.file("l.txt"), lines), 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  // A missing file gives the Windows-style not-found code, not an errno.
  EXPECT_EQ(ReadTextLines(dir.file("none.txt"), lines), winerr::FileNotFound);
}

TEST(FileIo, NameParts) {
  EXPECT_EQ(DirectoryOf("/a/b/c.qse"), "/a/b/");
  // Backslashes count as separators too, and the trailing separator is kept.
  EXPECT_EQ(DirectoryOf("C:\\QUV\\x.qse"), "C:\\QUV\\");
  EXPECT_EQ(DirectoryOf("x.qse"), "");
  // Only the last dot of the base name starts the extension; dots in folder names are ignored.
  EXPECT_EQ(BaseNameWithoutExtension("/a/b.c/site.v2.qse"), "site.v2");
  // The colon after a drive letter counts as a separator.
  EXPECT_EQ(BaseNameWithoutExtension("C:site"), "site");
  // The dot sits in the folder name, so the file itself has no extension.
  EXPECT_FALSE(HasExtension("/a.b/site"));
  EXPECT_TRUE(HasExtension("site.qse"));
}

TEST(FileIo, FileNamedInAnyCase) {
  TempDir dir;
  quvtest::WriteWholeFile(dir.file("quvwin.tel"), "a");
  quvtest::WriteWholeFile(dir.file("Dial.Tel"), "b");
  quvtest::WriteWholeFile(dir.file("DIAL.TEL"), "c");
  // A folder whose name matches in some case, to check that only regular files are found.
  std::filesystem::create_directory(dir.file("FOLDER.TEL"));
  struct Case {
    std::string Asked, Found;
  };
  const Case cases[] = {
      {dir.file("QUVWIN.TEL"), dir.file("quvwin.tel")},
      {dir.file("quvwin.tel"), dir.file("quvwin.tel")},
      {dir.file("Dial.Tel"), dir.file("Dial.Tel")},        // the exact name first
      {dir.file("dial.tel"), dir.file("DIAL.TEL")},        // else the first in name order
      {dir.file("folder.tel"), dir.file("folder.tel")},    // only files count
      {dir.file("missing.tel"), dir.file("missing.tel")},  // nothing: the name asked for
      {dir.file("nodir/QUVWIN.TEL"), dir.file("nodir/QUVWIN.TEL")},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFileAnyCase(c.Asked), c.Found) << c.Asked;

  // A name without a folder is looked up in the working directory.
  const auto before = std::filesystem::current_path();
  // Changes the process working directory; it is restored below, and because EXPECT does not
  // abort, the restore always runs.
  std::filesystem::current_path(dir.path());
  // The result carries no folder part, just as the name asked for had none.
  EXPECT_EQ(FindFileAnyCase("QUVWIN.TEL"), "quvwin.tel");
  std::filesystem::current_path(before);
}
