/*
 * Exercises the settings file helpers against real files in a temporary folder. A read followed by
 * a write reproduces the bytes, and a write replaces the file with owner-only permissions. A
 * failed read reports a status and a code and leaves the record alone. The recent-files list is
 * kept newest first, capped at four and written back after every open, and the name helpers for
 * the extension and the caption are checked last.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/SysError.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::ReadWholeFile;
using quvtest::TempDir;
using quvtest::WriteWholeFile;

// A read into the defaults followed by a write must give back the fixture byte for byte, so
// neither side may drop or rewrite any field.
TEST(SettingsFile, WriteThenReadRestoresEveryByte) {
  TempDir dir;
  std::string fixture = ReadWholeFile(std::string(QUV_FIXTURE_DIR) + "/settings/handmade.qse");
  WriteWholeFile(dir.file("a.qse"), fixture);
  TSettingsRec rec = DefaultSettings();
  ASSERT_TRUE(ReadSettingsFile(dir.file("a.qse"), rec).ok());
  ASSERT_EQ(WriteSettingsFile(dir.file("b.qse"), rec), 0u);
  EXPECT_EQ(ReadWholeFile(dir.file("b.qse")), fixture);
}

// The file already exists with mode 0644 and three bytes of content. After the write it must hold
// exactly one record with mode 0600, so neither the old mode nor the old content carries over.
TEST(SettingsFile, CreatedForTheOwnerOnly) {
  TempDir dir;
  std::string name = dir.file("secret.qse");
  WriteWholeFile(name, "old");
  chmod(name.c_str(), 0644);
  TSettingsRec rec = DefaultSettings();
  rec.FtpPassword.assign("pw");
  ASSERT_EQ(WriteSettingsFile(name, rec), 0u);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kSettingsRecSize));
}

TEST(SettingsFile, ShortFileIsAReadErrorAndKeepsTheSettings) {
  TempDir dir;
  // 14043 bytes is less than a record, which reaches at least offset 14044 because
  // ReservedColors13884 spans 13884 + 160.
  WriteWholeFile(dir.file("short.qse"), std::string(14043, '\x01'));
  TSettingsRec rec = DefaultSettings();
  rec.ComPort = 3;
  // The failed read must not touch rec: ComPort stays at the 3 set above and byte 1 keeps its
  // default.
  auto result = ReadSettingsFile(dir.file("short.qse"), rec);
  EXPECT_EQ(result.Status, TSettingsReadStatus::ReadFailed);
  EXPECT_NE(result.Code, 0u);
  EXPECT_EQ(rec.ComPort, 3);
  EXPECT_EQ(EncodeSettings(rec)[1], 6);  // untouched default

  WriteWholeFile(dir.file("empty.qse"), "");
  EXPECT_EQ(ReadSettingsFile(dir.file("empty.qse"), rec).Status, TSettingsReadStatus::ReadFailed);
}

TEST(SettingsFile, MissingFileIsAnOpenErrorWithItsCode) {
  TempDir dir;
  TSettingsRec rec = DefaultSettings();
  auto result = ReadSettingsFile(dir.file("nope.qse"), rec);
  EXPECT_EQ(result.Status, TSettingsReadStatus::OpenFailed);
  // The code is the Windows-style winerr value for a missing file.
  EXPECT_EQ(result.Code, winerr::FileNotFound);
  // A folder is not a settings file either.
  EXPECT_FALSE(ReadSettingsFile(dir.path(), rec).ok());
}

TEST(SettingsFile, LongerFileReadsItsFirstRecord) {
  TempDir dir;
  std::string fixture = ReadWholeFile(std::string(QUV_FIXTURE_DIR) + "/settings/handmade.qse");
  // Bytes after the first record are ignored. 2323 is the TelnetPort stored in the fixture.
  WriteWholeFile(dir.file("long.qse"), fixture + "trailing");
  TSettingsRec rec = DefaultSettings();
  ASSERT_TRUE(ReadSettingsFile(dir.file("long.qse"), rec).ok());
  EXPECT_EQ(rec.TelnetPort, 2323);
}

TEST(SettingsFile, WriteIntoMissingFolderReportsTheCode) {
  TempDir dir;
  // A missing parent folder yields the same FileNotFound code that a failed read reports.
  EXPECT_EQ(WriteSettingsFile(dir.file("no/such/dir/x.qse"), DefaultSettings()), winerr::FileNotFound);
}

// Each step checks both the list UpdateRecentFiles returns and the list read back from disk, so
// after every open the stored file must match the returned order.
TEST(RecentFiles, OrderAfterASequenceOfOpens) {
  TempDir dir;
  using List = std::vector<std::string>;
  struct Step {
    std::string Opened;
    List Expected;
  } steps[] = {
      {"/s/A.qse", {"/s/A.qse"}},
      {"/s/B.qse", {"/s/B.qse", "/s/A.qse"}},
      {"/s/B.qse", {"/s/B.qse", "/s/A.qse"}},  // already first: order unchanged
      {"/s/C.qse", {"/s/C.qse", "/s/B.qse", "/s/A.qse"}},
      {"/s/A.qse", {"/s/A.qse", "/s/C.qse", "/s/B.qse"}},  // moves to the top
      {"/s/D.qse", {"/s/D.qse", "/s/A.qse", "/s/C.qse", "/s/B.qse"}},
      {"/s/E.qse", {"/s/E.qse", "/s/D.qse", "/s/A.qse", "/s/C.qse"}},  // the oldest goes
      {"/s/e.qse", {"/s/e.qse", "/s/E.qse", "/s/D.qse", "/s/A.qse"}},  // case is kept
  };
  for (const auto& step : steps) {
    EXPECT_EQ(UpdateRecentFiles(dir.path(), step.Opened), step.Expected) << step.Opened;
    EXPECT_EQ(ReadRecentFiles(dir.path()), step.Expected) << step.Opened;
  }
}

// CRLF endings are stripped and the blank line is skipped, so the six non-empty lines give the
// first four. A folder without the list yields an empty vector rather than an error.
TEST(RecentFiles, ReadsWindowsLineEndsAndAtMostFour) {
  TempDir dir;
  WriteWholeFile(dir.file(kRecentFilesName), "C:\\A.QSE\r\nC:\\B.QSE\r\n\r\nC:\\C.QSE\r\nD\r\nE\r\n");
  EXPECT_EQ(ReadRecentFiles(dir.path()), (std::vector<std::string>{"C:\\A.QSE", "C:\\B.QSE", "C:\\C.QSE", "D"}));
  EXPECT_TRUE(ReadRecentFiles(dir.file("missing/")).empty());
}

TEST(RecentFiles, UnwritableListLeavesItAsItWas) {
  // Permission bits do not stop root, so for root the read-only folder would not make the write
  // fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  WriteWholeFile(dir.file(kRecentFilesName), "X\n");
  // 0500 leaves the folder readable but not writable. It is set back to 0700 afterwards so the
  // temporary folder can be removed.
  chmod(dir.path().c_str(), 0500);
  EXPECT_EQ(UpdateRecentFiles(dir.path(), "Y"), std::vector<std::string>{"X"});
  chmod(dir.path().c_str(), 0700);
}

// The extension is added only when missing and is compared without regard to case. The dot in
// dir.d is not taken for an extension.
TEST(SettingsNames, ExtensionAndCaption) {
  EXPECT_EQ(WithSettingsExtension("site"), "site.qse");
  EXPECT_EQ(WithSettingsExtension("site.QSE"), "site.QSE");
  EXPECT_EQ(WithSettingsExtension("dir.d/site"), "dir.d/site.qse");
  EXPECT_EQ(SettingsCaption("/x/a.qse"), "QUV for Windows : [/x/a.qse]");
}
