// PADS frames, status texts and command lines, without a line.
#include <gtest/gtest.h>

#include "transfer/Pads.h"

using namespace quv;
using namespace quv::pads;

TEST(PadsFrames, ChecksumLengthBytesAndBlockLength) {
  // The link request asking for the improved protocol, and without it.
  EXPECT_EQ(BuildFrame(tLink, 0, 2, {}), (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x02, 0xFE, 0x03}));
  // Without the improved protocol the flag byte is 0, so the checksum byte is 0 as well.
  EXPECT_EQ(BuildFrame(tLink, 0, 0, {}), (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x00, 0x03}));
  const std::vector<uint8_t> f = BuildFrame(tReadBlock, 2, 0, {0x10, 0x27});
  // The bytes between the first and the last, checksum included, must add up to a multiple of 256;
  // for the link frame above, 00 + 00 + 02 + FE = 0x100.
  unsigned sum = 0;
  for (size_t i = 1; i + 1 < f.size(); ++i) sum += f[i];
  EXPECT_EQ(sum & 0xFF, 0u);

  struct LoadCase {
    size_t N;
    uint8_t Length, Extra;
  };
  // Length runs 1 to 64 and is never 0, and Extra counts the whole 64-byte groups before it. So
  // 128 gives 64 and 1, not 0 and 2, and 1000 gives 15 * 64 + 40.
  for (const LoadCase& c : {LoadCase{100, 36, 1}, LoadCase{128, 64, 1}, LoadCase{64, 64, 0}, LoadCase{1, 1, 0},
                            LoadCase{1000, 40, 15}, LoadCase{16384, 64, 255}}) {
    SCOPED_TRACE(c.N);
    EXPECT_EQ(LoadLengthBytes(c.N), std::make_pair(c.Length, c.Extra));
    EXPECT_EQ(static_cast<size_t>(LoadLengthBytes(c.N).second) * 64 + LoadLengthBytes(c.N).first, c.N);
  }
  struct BlockCase {
    uint32_t Announced, Size, Length;
  };
  // Each result is a whole multiple of Announced, and 0 stays 0: 40 against 64 gives 80, 30
  // against 75 gives 60, and 25 against 64 gives 75.
  for (const BlockCase& c :
       {BlockCase{100, 1024, 1000}, BlockCase{100, 64, 100}, BlockCase{40, 64, 80}, BlockCase{128, 64, 128},
        BlockCase{0, 64, 0}, BlockCase{25, 64, 75}, BlockCase{30, 75, 60}, BlockCase{20, 50, 40}}) {
    SCOPED_TRACE(std::to_string(c.Announced) + " " + std::to_string(c.Size));
    EXPECT_EQ(AdjustedBlockLength(c.Announced, c.Size), c.Length);
  }
}

TEST(PadsFrames, StatusTextsAndReplyCodes) {
  // Status 0 pads its 17-character text with blanks to 55 characters, the same width that status
  // 11 gives as blanks only.
  EXPECT_EQ(StatusLine(0), "Waiting for input" + std::string(38, ' '));
  // With a tries count, the padded text is followed by ": tries = N" and five blanks.
  EXPECT_EQ(StatusLine(1, 2), "Linking                  : tries = 2     ");
  EXPECT_EQ(StatusLine(29, 3), "### ERROR ### Timeout on reception     : tries = 3     ");
  EXPECT_EQ(StatusLine(33), "### ERROR ### Header of CMD nacked" + std::string(35, ' '));
  // Error texts start at offset 14, right after the "### ERROR ### " prefix.
  EXPECT_EQ(StatusLine(16).substr(14, 18), "Error opening file");
  EXPECT_EQ(StatusLine(17).substr(14, 15), "Wrong msg error");
  EXPECT_EQ(StatusLine(11), std::string(55, ' '));
  // Named reply codes are padded to 15 characters, while a code without a name prints as three
  // zero-padded digits.
  EXPECT_EQ(ReplyCodeText(16), "ios timeout    ");
  EXPECT_EQ(ReplyCodeText(34), "slave timeout  ");
  EXPECT_EQ(ReplyCodeText(99), "099");
  EXPECT_EQ(ReplyCodeText(2), "002");
}

TEST(PadsFrames, CommandLines) {
  using K = TPadsCommandLine;
  struct Case {
    std::string Line;
    K::EKind Kind;
    uint16_t Device, File;
    std::string Local, Error;
  };
  const Case cases[] = {
      {"REA 1,2 Local.Bin", K::Read, 1, 2, "Local.Bin", ""},
      {"  rea 10h,0FFH  My File.txt ", K::Read, 16, 255, "My File.txt", ""},
      {"WRI /tmp/Up Load.GLS 3,4", K::Write, 3, 4, "/tmp/Up Load.GLS", ""},
      {"dea 7,65535", K::Deallocate, 7, 65535, "", ""},
      {"DEA 7,65536", K::Bad, 0, 0, "", "?? Wrong logical file id /65536/"},
      {"DEA 1;2", K::Bad, 0, 0, "", "?? " + StatusText(25) + " /1;2/"},
      {"REA 1,2", K::Bad, 0, 0, "", "?? " + StatusText(25) + " /1,2/"},
      {"REA Z,2 x", K::Bad, 0, 0, "", "?? Wrong logical device id /Z/"},
      {"WRI x", K::Bad, 0, 0, "", "?? " + StatusText(25) + " /x/"},
      {"exit", K::Exit, 0, 0, "", ""},
      {"RE", K::Exit, 0, 0, "", ""},
      {"REL", K::Exit, 0, 0, "", ""},
      {"", K::None, 0, 0, "", ""},
      {"FOO 1", K::Unknown, 0, 0, "", "?? Unrecognized command /FOO 1/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    const TPadsCommandLine p = ParseCommandLine(c.Line);
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_EQ(p.Error, c.Error);
    // The ids and local name of a rejected line are not compared.
    if (c.Error.empty()) {
      EXPECT_EQ(p.Device, c.Device);
      EXPECT_EQ(p.File, c.File);
      EXPECT_EQ(p.Local, c.Local);
    }
  }
}
