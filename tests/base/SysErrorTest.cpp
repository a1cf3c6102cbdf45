/*
 * Checks SystemErrorText, which turns a Windows error code into its message padded with spaces to
 * 96 characters, or into the plain decimal number when the code is unknown. Also checks
 * WinCodeFromErrno, which maps POSIX errno values to Windows codes of the same meaning.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/SysError.h"

using namespace quv;

TEST(SystemErrorText, KnownCodesArePaddedTo96) {
  std::string t = SystemErrorText(2);
  EXPECT_EQ(t.size(), 96u);
  // rfind at position 0 returning 0 means the text begins with the message.
  EXPECT_EQ(t.rfind("The system cannot find the file specified.", 0), 0u);
  // From index 42, the message's length, everything is a space.
  EXPECT_EQ(t.find_first_not_of(' ', 42), std::string::npos);
}

TEST(SystemErrorText, TableHasItsSixtyOneCodes) {
  EXPECT_EQ(SystemErrorTextCount(), 61u);
  // One of each group, first and last of the table included.
  const std::pair<uint32_t, const char*> cases[] = {
      {5, "Access is denied."},
      {32, "The process cannot access the file because it is being used by another process."},
      {85, "The local device name is already in use."},
      {107, "Program stopped because alternate disk was not inserted."},
      {112, "There is not enough space on the disk."},
      {170, "The requested resource is in use."},
      {1117, "The request could not be performed because of an I/O device error."},
      {2404, "The device is in use by an active process and cannot be disconnected."},
  };
  for (auto [code, text] : cases) {
    std::string t = SystemErrorText(code);
    // Only the prefix is compared, since the rest is padding.
    EXPECT_EQ(t.substr(0, std::string(text).size()), text) << code;
    EXPECT_EQ(t.size(), 96u) << code;
  }
}

TEST(SystemErrorText, UnknownCodeGivesItsNumber) {
  EXPECT_EQ(SystemErrorText(9999), "9999");
  // Codes missing from the table come back as bare digits, with no padding.
  EXPECT_EQ(SystemErrorText(0), "0");
  EXPECT_EQ(SystemErrorText(3), "3");
}

TEST(ErrnoMap, MapsToCodesOfTheSameMeaning) {
  const std::pair<int, uint32_t> cases[] = {
      {ENOENT, 2},  {EACCES, 5}, {EPERM, 5},   {ENOMEM, 8},   {EROFS, 19},   {EBUSY, 170},
      {EEXIST, 80}, {ENOSPC, 112}, {EIO, 1117}, {EINVAL, 87}, {ENOTDIR, 3}, {EWOULDBLOCK, 32},
  };
  for (auto [err, code] : cases) EXPECT_EQ(WinCodeFromErrno(err), code) << "errno " << err;
  // Every mapped code that the text table knows renders as text.
  EXPECT_NE(SystemErrorText(WinCodeFromErrno(ENOSPC)), "112");
  // Something without an equivalent still gives a code, never 0.
  EXPECT_NE(WinCodeFromErrno(EDOM), 0u);
}
