/*
 * Checks the 256-value two-way byte map used for EBCDIC hosts. It starts as identity, and a
 * 512-byte map file from the fixture folder fills both directions. A short or missing file leaves
 * identity. LoadEbcdicMap wraps LoadFile with the error reporter, and FakePrompt records each box
 * the reporter shows, so the test can count the reports and read their text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulation/EbcdicMap.h"
#include "base/ErrorReport.h"
#include "base/SysError.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;

namespace {

// Records every box instead of showing it and answers Ok, so a failed load never waits for a user.
struct FakePrompt : IMessagePrompt {
  std::vector<TMessageBox> Shown;
  int ShowMessage(const TMessageBox& box) override {
    Shown.push_back(box);
    return mr::Ok;
  }
};

const std::string kCp037 = std::string(QUV_FIXTURE_DIR) + "/net/cp037.qma";

// True only when both directions map each of the 256 values to itself, so a load that filled only
// one direction still counts as not identity.
bool IsIdentity(const TEbcdicMap& map) {
  for (int i = 0; i < 256; ++i)
    if (map.Outbound(static_cast<uint8_t>(i)) != i || map.Inbound(static_cast<uint8_t>(i)) != i) return false;
  return true;
}

}  // namespace

TEST(EbcdicMap, StartsAsIdentity) {
  TEbcdicMap map;
  EXPECT_TRUE(IsIdentity(map));
}

// The fixture is code page 037 as Python's codec defines it.
TEST(EbcdicMap, Cp037TranslatesBothWays) {
  TEbcdicMap map;
  ASSERT_EQ(map.LoadFile(kCp037), 0u);
  struct Pair {
    uint8_t Terminal, Host;
  };
  for (Pair p : {Pair{'A', 0xC1}, Pair{'Z', 0xE9}, Pair{'a', 0x81}, Pair{'0', 0xF0}, Pair{' ', 0x40}, Pair{'\r', 0x0D},
                 Pair{'$', 0x5B}, Pair{0xA2, 0x4A}}) {
    EXPECT_EQ(map.Outbound(p.Terminal), p.Host) << int(p.Terminal);
    EXPECT_EQ(map.Inbound(p.Host), p.Terminal) << int(p.Host);
  }
  // Inbound undoes Outbound for all 256 values, so each direction of the loaded map is a
  // one-to-one permutation.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map.Inbound(map.Outbound(static_cast<uint8_t>(i))), i);
  const std::string text = "LOGON TSO";
  std::string there, back;
  for (char c : text) there += static_cast<char>(map.Outbound(static_cast<uint8_t>(c)));
  for (char c : there) back += static_cast<char>(map.Inbound(static_cast<uint8_t>(c)));
  EXPECT_EQ(there, "\xD3\xD6\xC7\xD6\xD5\x40\xE3\xE2\xD6");
  EXPECT_EQ(back, text);
  map.Reset();
  EXPECT_TRUE(IsIdentity(map));
}

TEST(EbcdicMap, FileSizes) {
  TempDir dir;
  std::string bytes = quvtest::ReadWholeFile(kCp037);
  // The fixture must be exactly 512 bytes, because the long and short files below are built from
  // it.
  ASSERT_EQ(bytes.size(), 512u);

  // 600 bytes: the first 512 are the map.
  quvtest::WriteWholeFile(dir.file("long.qma"), bytes + std::string(88, '\x01'));
  TEbcdicMap map;
  // The 88 trailing 0x01 bytes are ignored, and values from the fixture still come through.
  ASSERT_EQ(map.LoadFile(dir.file("long.qma")), 0u);
  EXPECT_EQ(map.Outbound('A'), 0xC1);
  EXPECT_EQ(map.Inbound(0xFF), 0x9F);

  // 500 bytes: a read error, and the identity map.
  quvtest::WriteWholeFile(dir.file("short.qma"), bytes.substr(0, 500));
  // A short read returns the end-of-file code and resets the map to identity instead of keeping a
  // partial load.
  EXPECT_EQ(map.LoadFile(dir.file("short.qma")), winerr::HandleEof);
  EXPECT_TRUE(IsIdentity(map));
}

TEST(EbcdicMap, LoadReportsOncePerFailureWithTheName) {
  TempDir dir;
  FakePrompt prompt;
  TErrorReporter reporter;
  reporter.SetPrompt(&prompt);
  TEbcdicMap map;

  ASSERT_TRUE(LoadEbcdicMap(map, kCp037, reporter));
  EXPECT_EQ(map.Outbound('A'), 0xC1);
  EXPECT_TRUE(prompt.Shown.empty());

  // An empty name: identity, nothing reported.
  EXPECT_FALSE(LoadEbcdicMap(map, "", reporter));
  EXPECT_TRUE(IsIdentity(map));
  EXPECT_TRUE(prompt.Shown.empty());

  // A short file, then a missing one: each reported once, with its name.
  ASSERT_TRUE(LoadEbcdicMap(map, kCp037, reporter));
  quvtest::WriteWholeFile(dir.file("short.qma"), std::string(500, 'x'));
  EXPECT_FALSE(LoadEbcdicMap(map, dir.file("short.qma"), reporter));
  EXPECT_TRUE(IsIdentity(map));
  ASSERT_EQ(prompt.Shown.size(), 1u);
  // The report names the file by the full path it was given.
  EXPECT_NE(prompt.Shown[0].Text.find("File access error. File = " + dir.file("short.qma")), std::string::npos);
  EXPECT_EQ(prompt.Shown[0].Type, TMsgDlgType::Error);

  ASSERT_TRUE(LoadEbcdicMap(map, kCp037, reporter));
  EXPECT_FALSE(LoadEbcdicMap(map, dir.file("missing.qma"), reporter));
  EXPECT_TRUE(IsIdentity(map));
  ASSERT_EQ(prompt.Shown.size(), 2u);
  EXPECT_NE(prompt.Shown[1].Text.find(dir.file("missing.qma")), std::string::npos);
  EXPECT_NE(prompt.Shown[1].Text.find(SystemErrorText(winerr::FileNotFound)), std::string::npos);
}
