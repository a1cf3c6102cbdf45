// The FTP library's tables: listing parsers, the local-name rule, the host
// field, the system kind, the PWD reply, status texts.
#include <gtest/gtest.h>

#include "ftplib/FtpTables.h"

using namespace quvftp;

namespace {

// Flattens each entry to an optional "DIR : " prefix, then the shown text, "|", and the name. One
// vector compare then checks order, kind and both names.
std::vector<std::string> Entries(ESystemKind kind, bool longListing, const std::string& body) {
  std::vector<std::string> out;
  for (const TRemoteEntry& e : ParseListing(kind, longListing, body))
    out.push_back((e.Dir ? "DIR : " : "") + e.Shown + "|" + e.Name);
  return out;
}

}  // namespace

TEST(FtpTables, UnixListingsByFields) {
  const std::string body =
      "total 12\r\n"
      "drwxr-xr-x    2 user     group        4096 Jan  1 10:00 .\r\n"
      "drwxr-xr-x    2 user     group        4096 Jan  1 10:00 ..\r\n"
      "-rw-r--r--    1 user     group         123 Jan  1 10:00 two  blanks.txt\r\n"
      "lrwxrwxrwx    1 user     group           7 Jan  1 10:00 link -> target\r\n"
      "drwxr-xr-x    2 user     group        4096 Jan  1  2020 sub\r\n"
      "12-31-20  10:00AM       <DIR>          Dos Dir\r\n"
      "12-31-20  10:00AM                  42 dos.txt\r\n"
      "-rw-r--r-- 1 u g 5 Jan  1 10:00\r\n"
      "\r\n";
  // Expected results: the "total" line, ".", the blank line and the nameless short line are
  // dropped, while ".." is kept. Directories come before files, the double blank survives, the
  // link is cut at " -> ", and the DOS-style lines parse in the same body.
  EXPECT_EQ(Entries(skWin32, true, body),
            (std::vector<std::string>{"DIR : ..|..", "DIR : sub|sub", "DIR : Dos Dir|Dos Dir",
                                      "two  blanks.txt|two  blanks.txt", "link|link", "dos.txt|dos.txt"}));
}

TEST(FtpTables, ShortUnixLineFallsBackToColumn55) {
  // Fewer than nine fields, but long: the name from the 55th character on.
  const std::string line = std::string("drwx------") + std::string(44, ' ') + "odd";
  TRemoteEntry e;
  ASSERT_TRUE(ParseUnixLine(line, e));
  EXPECT_TRUE(e.Dir);
  EXPECT_EQ(e.Name, "odd");
}

TEST(FtpTables, VmsAndOtherListings) {
  const std::string vms =
      "Directory DKA0:[USER]\r\n\r\nSUB.DIR;1   1/3  1-JAN-2020\r\nDATA.TXT;2   2/3\r\n\r\nTotal of 2 files.\r\n";
  // The header, blank and "Total" lines are dropped. ".DIR" marks a directory, whose shown text
  // loses ".DIR;1" while Name keeps the full form. A file keeps its version in both.
  EXPECT_EQ(Entries(skVms, true, vms), (std::vector<std::string>{"DIR : SUB|SUB.DIR;1", "DATA.TXT;2|DATA.TXT;2"}));
  // For an unknown system with a short listing, each non-empty line is kept as it is.
  EXPECT_EQ(Entries(skUnknown, false, "PS:<USER>\r\nFILE.TXT.1\r\n"),
            (std::vector<std::string>{"PS:<USER>|PS:<USER>", "FILE.TXT.1|FILE.TXT.1"}));
}

// Only the part after the last "/" or "\" survives. ".", "..", a trailing slash, a CR or tab, or
// empty input all give "". With Vms set, ";version" is stripped.
TEST(FtpTables, SafeLocalNames) {
  struct Case {
    const char* Remote;
    bool Vms;
    const char* Local;
  } cases[] = {
      {"plain.txt", false, "plain.txt"},
      {"../evil", false, "evil"},
      {"/etc/passwd", false, "passwd"},
      {"a\\b\\c.txt", false, "c.txt"},
      {"..", false, ""},
      {".", false, ""},
      {"dir/", false, ""},
      {"bad\rname", false, ""},
      {"tab\tname", false, ""},
      {"DATA.TXT;2", true, "DATA.TXT"},
      {"DATA.TXT;2", false, "DATA.TXT;2"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeLocalName(c.Remote, c.Vms), c.Local) << c.Remote;
}

// The port defaults to 21, and a bracketed IPv6 address works with or without a port. A bare "::1"
// is taken whole as the host. Port 0, a port over 65535, a non-numeric port, empty input and an
// unclosed bracket are rejected, and host and port are only compared on success.
TEST(FtpTables, HostField) {
  struct Case {
    const char* Field;
    bool Ok;
    const char* Host;
    int Port;
  } cases[] = {
      {"ftp.example", true, "ftp.example", 21},
      {"127.0.0.1:2121", true, "127.0.0.1", 2121},
      {"[::1]:2121", true, "::1", 2121},
      {"[::1]", true, "::1", 21},
      {"::1", true, "::1", 21},
      {"host:0", false, "", 0},
      {"host:70000", false, "", 0},
      {"host:x", false, "", 0},
      {"", false, "", 0},
      {"[::1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParseHostField(c.Field, host, port), c.Ok) << c.Field;
    if (c.Ok) {
      EXPECT_EQ(host, c.Host) << c.Field;
      EXPECT_EQ(port, c.Port) << c.Field;
    }
  }
}

TEST(FtpTables, SystemKindPwdAndTexts) {
  EXPECT_EQ(ClassifySystem("215 WIN32"), skWin32);
  // A UNIX SYST reply also maps to skWin32, the kind whose parser read both Unix and DOS lines
  // above.
  EXPECT_EQ(ClassifySystem("215 UNIX Type: L8"), skWin32);
  EXPECT_EQ(ClassifySystem("215 VMS V7.3"), skVms);
  EXPECT_EQ(ClassifySystem("215 MSDOS"), skDos);
  EXPECT_EQ(ClassifySystem("215 TOPS20"), skUnknown);
  EXPECT_EQ(SystemCaption("215 WIN32"), "WIN32");
  // A doubled quote inside the quoted name becomes one quote, and the trailing blank is kept. An
  // unquoted reply yields the first word after the code.
  EXPECT_EQ(DirectoryOfPwdReply("257 \"/home/a \"\"b\"\"\" is the current directory"), "/home/a \"b\"");
  EXPECT_EQ(DirectoryOfPwdReply("257 /usr/x is current"), "/usr/x");
  EXPECT_EQ(ErrorText(2107), "Change Directory Command Failed. Unable to change to specified directory");
  // A code with no text yields an empty string.
  EXPECT_EQ(ErrorText(9999), "");
  EXPECT_EQ(StateText(6), "Status : DisConnected");
  EXPECT_EQ(TimeoutPrefix(65), "User Timeout : ");
  // Splits at CRLF and drops the continuation line's leading blank.
  EXPECT_EQ(SplitReplyLines("214-The commands:\r\n USER PASS\r\n214 Help OK."),
            (std::vector<std::string>{"214-The commands:", "USER PASS", "214 Help OK."}));
  // The explicit length 3 keeps the embedded NUL inside the string.
  EXPECT_TRUE(HasLineBreakOrNul(std::string("a\0b", 3)));
  EXPECT_TRUE(HasLineBreakOrNul("a\nb"));
  EXPECT_FALSE(HasLineBreakOrNul("a b"));
  // A byte that is not valid UTF-8 is re-encoded as two bytes, and text that is already UTF-8
  // passes unchanged.
  EXPECT_EQ(ShownText("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(ShownText("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(FtpTables, CommandLine) {
  // The verb matches regardless of case and surrounding blanks. Rest keeps the blank inside "sub
  // dir", and "SITE" maps to ckExecute.
  EXPECT_EQ(ParseCommandLine("  cwd  sub dir ").Kind, ckCwd);
  EXPECT_EQ(ParseCommandLine("  cwd  sub dir ").Rest, "sub dir");
  EXPECT_EQ(ParseCommandLine("namelist *.txt").Kind, ckNameList);
  EXPECT_EQ(ParseCommandLine("ABORT").Kind, ckAbort);
  EXPECT_EQ(ParseCommandLine("SITE UMASK 022").Kind, ckExecute);
}
