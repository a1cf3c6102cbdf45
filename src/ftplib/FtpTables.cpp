/*
 * Holds the FTP client's fixed texts and string parsers. Numbers map to status, error and timeout
 * texts. Replies and listings are cut into lines and fields with trimming that removes spaces
 * only. SYST and PWD replies give the system kind and the directory, listings become entries with
 * directories first, and host fields, typed commands and local names are checked. ClassifySystem
 * builds on SystemCaption, ParseListing uses Lines, FieldStarts and ParseUnixLine, and ShownText
 * falls back to Latin-1 when ValidUtf8 fails. TFtpSequencer keeps one NextStep that Perform reads,
 * rewrites and then acts on through IFtpSteps.
 */
#include "ftplib/FtpTables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quvftp {

namespace {

// One row of kErrors, which ErrorText scans in order by number.
struct TErrorEntry {
  int Number;
  const char* Text;
};

// The error numbers of the FTP control and their status lines.
constexpr TErrorEntry kErrors[] = {
    {2104, "Port Command Failed.  Unable to open Port"},
    {2105, "Abort Command Failed.  Unable to Abort last command"},
    {2106, "Account Command Failed.  Unable to complete"},
    {2107, "Change Directory Command Failed. Unable to change to specified directory"},
    {2108, "Connect Command Failed.  Unable to connect to remote host"},
    {2109, "Create Directory Command Failed. Unable to create specified directory"},
    {2110, "Delete Directory Command Failed. Unable to delete specified directory"},
    {2111, "Delete File Command Failed. Unable to delete specified file"},
    {2112, "Disconnect Command Failed. Unable to disconnect from remote host"},
    {2113, "Get File Command Failed. Unable to retrieve specified file"},
    {2114, "Help Command Failed. Unable to retrieve help from remote host"},
    {2115, "NOOP Command Failed. Control connection error"},
    {2116, "Name List Command Failed. Unable to retrieve Named list; possible data connection error"},
    {2117, "List Command Failed. Unable to retrieve detailed list; possible data connection error"},
    {2118, "Parent directory Command Failed.  Unable to change directory up"},
    {2119, "Print Directory Command Failed.  Unable to print current directory of remote host"},
    {2120, "Put File Command Failed.  Unable to put file on remote host"},
    {2121, "Put Unique File Command Failed.  Unable to put unique file on remote host"},
    {2122, "Reinitialize Command Failed.  Unable to reinitialize login on remote host"},
    {2123, "Rename File Command Failed.  Unable to rename specified file on remote host"},
    {2124, "Retrieve File Command Failed. Unable to retrieve specified file from remote host"},
    {2125, "Status Command Failed.  Unable to retrieve status from remote host"},
    {2126, "System Command Failed. Unable to issue SYST command to remote host"},
    {2127, "Type Command Failed.  Unable to set transfer type on remote host"},
    {2128, "Error setting OutputDocStream property"},
    {2129, "Error setting InputDocStream property"},
    {2130, "No error detected"},
    {2131, "Firewall host could not complete the OPEN command"},
    {2132, "Firewall host rejected the username"},
    {2133, "Authentication with the firewall host failed"},
    {2134, "Firewall host could not complete the SITE command"},
    {2135, "Firewall host could not complete the USER user@host command"},
    {2157, "Command not implemented"},
    {2171, "Maximum connection(<number>) reached"},
};

// Only ASCII controls and DEL count; callers cast to unsigned char first, so bytes 128 and above
// are never controls.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }

}  // namespace

std::string StateText(int state) {
  static const char* const kStates[] = {"Status : Connecting",    "Status : Resolving Host",
                                        "Status : Host Resolved", "Status : Connected Wait Authentication",
                                        "Status : Disconnecting", "Status : DisConnected"};
  // States are one-based: 1 gives "Status : Connecting" and 6 gives "Status : DisConnected"; 0, 7
  // or negatives give an empty string.
  return state >= 1 && state <= 6 ? kStates[state - 1] : "";
}

std::string ProtocolStateText(int state) {
  static const char* const kStates[] = {"Protocol-Base", "Protocol-Authorization", "Protocol-End Transaction"};
  // Unlike StateText this is zero-based, so 0 is "Protocol-Base" and 3 is already empty.
  return state >= 0 && state <= 2 ? kStates[state] : "";
}

std::string ErrorText(int number) {
  for (const TErrorEntry& e : kErrors)
    if (e.Number == number) return e.Text;
  // Numbers absent from the table, such as 2136 through 2156, give an empty string.
  return "";
}

std::string TimeoutPrefix(int kind) {
  switch (kind) {
    case toConnect:
      return "Connect Timeout : ";
    case toReceive:
      return "Receive Timeout : ";
    case toUser:
      return "User Timeout : ";
    default:
      // Any value other than 1, 2 or 65 lands here.
      return "Undefined Timeout : ";
  }
}

std::string Trim(std::string_view s) {
  // Only spaces are removed, not tabs or line breaks: "  ab\t " becomes "ab\t". An all-blank input
  // meets in the middle and gives "".
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Decimal10(int64_t value) {
  if (value < 0) value = 0;
  char buf[32];
  // Zero-padding to width 10 gives 42 as "0000000042"; values above ten digits print in full, and
  // 32 bytes hold any int64.
  std::snprintf(buf, sizeof buf, "%010lld", static_cast<long long>(value));
  return buf;
}

std::string ControlsToBlanks(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (IsControl(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

std::vector<std::string> SplitReplyLines(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Running to i == size flushes the last piece, which has no control after it. "230-Hi\r\n230 OK"
  // gives "230-Hi" and "230 OK"; the empty piece between CR and LF is dropped.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || IsControl(static_cast<unsigned char>(s[i]))) {
      std::string line = Trim(s.substr(start, i - start));
      if (!line.empty()) lines.push_back(std::move(line));
      start = i + 1;
    }
  }
  return lines;
}

std::string SystemCaption(std::string_view reply) {
  const std::string r = ControlsToBlanks(reply);
  // Drops the three-digit code and its separator: "215 UNIX Type: L8" gives "UNIX Type: L8".
  // Replies of four characters or fewer give "".
  return r.size() > 4 ? r.substr(4) : std::string();
}

ESystemKind ClassifySystem(std::string_view reply) {
  const std::string s = Trim(UpperCase(SystemCaption(reply)));
  // rfind at position 0 only matches a prefix, so "XUNIX" is skUnknown.
  auto starts = [&](const char* p) { return s.rfind(p, 0) == 0; };
  if (starts("WIN32") || starts("UNIX")) return skWin32;
  if (starts("DOS") || starts("MSDOS") || starts("PCDOS")) return skDos;
  if (starts("VMS")) return skVms;
  return skUnknown;
}

std::string DirectoryOfPwdReply(std::string_view reply) {
  // Drops the three-digit reply code; a reply of three characters or fewer leaves nothing and
  // yields "".
  const std::string r = Trim(reply.size() > 3 ? reply.substr(3) : std::string_view());
  if (!r.empty() && r[0] == '"') {
    std::string dir;
    for (size_t i = 1; i < r.size(); ++i) {
      if (r[i] == '"') {
        // A doubled quote inside the name is one literal quote: 257 "a""b" gives a"b. A name with
        // no closing quote returns what was collected.
        if (i + 1 < r.size() && r[i + 1] == '"') {
          dir += '"';
          ++i;
          continue;
        }
        return dir;
      }
      dir += r[i];
    }
    return dir;
  }
  size_t end = 0;
  while (end < r.size() && static_cast<unsigned char>(r[end]) > 32) ++end;
  return r.substr(0, end);
}

namespace {

// Splits at LF and drops one trailing CR. A final LF adds no empty line, but empty lines inside
// the text are kept for callers to skip.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = lf + 1;
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The fields of a line: their start positions; stops after max fields.
std::vector<size_t> FieldStarts(std::string_view line, size_t max) {
  std::vector<size_t> starts;
  size_t i = 0;
  // Stopping after max fields lets the last start run to the end of the line, which keeps blanks
  // inside file names.
  while (i < line.size() && starts.size() < max) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    starts.push_back(i);
    while (i < line.size() && !IsBlank(line[i])) ++i;
  }
  return starts;
}

std::string_view FieldAt(std::string_view line, size_t start) {
  size_t e = start;
  while (e < line.size() && !IsBlank(line[e])) ++e;
  return line.substr(start, e - start);
}

}  // namespace

bool ParseUnixLine(std::string_view line, TRemoteEntry& entry) {
  if (Trim(line).empty()) return false;
  const std::vector<size_t> f = FieldStarts(line, 9);
  if (f.empty()) return false;
  const std::string_view first = FieldAt(line, f[0]);
  // The "total N" header of a Unix listing names no entry.
  if (first == "total" || first == "Total") return false;
  // DOS style: "12-31-20  10:00AM  <DIR>  name" or "... 1234 name".
  if (f.size() >= 4 && first.size() >= 8 && first[2] == '-' && first[5] == '-') {
    const std::string_view third = FieldAt(line, f[2]);
    entry.Dir = third == "<DIR>";
    entry.Name = std::string(line.substr(f[3]));
    entry.Shown = entry.Name;
    return !entry.Name.empty();
  }
  std::string name;
  if (f.size() >= 9) {
    // The ninth field is the name; its start is taken, so "my file.txt" stays whole.
    name = std::string(line.substr(f[8]));
  } else if (line.size() > 54) {
    // Short lines: the name from the 55th character on.
    name = std::string(line.substr(54));
  } else {
    return false;
  }
  entry.Dir = line[0] == 'd';
  // For a symlink, " -> target" is cut so only the link's own name remains.
  if (line[0] == 'l') {
    const size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) name.resize(arrow);
  }
  if (name.empty()) return false;
  entry.Name = name;
  entry.Shown = name;
  return true;
}

std::vector<TRemoteEntry> ParseListing(ESystemKind kind, bool longListing, std::string_view listing) {
  std::vector<TRemoteEntry> dirs, files;
  for (std::string_view line : Lines(listing)) {
    TRemoteEntry e;
    // NLST listings, and LIST from DOS or unknown systems, keep each non-empty line as a file name
    // with no directory flag.
    if (!longListing || (kind != skWin32 && kind != skVms)) {
      if (line.empty()) continue;
      e.Name = std::string(line);
      e.Shown = e.Name;
      files.push_back(std::move(e));
      continue;
    }
    if (kind == skWin32) {
      if (!ParseUnixLine(line, e)) continue;
      // The "." entry is skipped; ".." stays, so the list can move up.
      if (e.Dir && e.Name == ".") continue;
    } else {
      // VMS header and trailer lines are skipped. The name is the first word, and ".DIR" anywhere
      // in it marks a directory: "SUB.DIR;1" is shown as "SUB".
      if (line.rfind("Directory", 0) == 0 || line.rfind("Total", 0) == 0) continue;
      const std::string clean = Trim(ControlsToBlanks(line));
      if (clean.empty()) continue;
      const size_t blank = clean.find(' ');
      e.Name = clean.substr(0, blank);
      const size_t dot = e.Name.find(".DIR");
      e.Dir = dot != std::string::npos;
      e.Shown = e.Dir ? e.Name.substr(0, dot) : e.Name;
    }
    (e.Dir ? dirs : files).push_back(std::move(e));
  }
  // Directories come first, each group keeping the listing's order.
  dirs.insert(dirs.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  return dirs;
}

std::string SafeLocalName(std::string_view remote, bool vms) {
  // Only the part after the last slash or backslash stays: "a/b\\c.txt" gives "c.txt".
  const size_t cut = remote.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? remote : remote.substr(cut + 1));
  if (vms) {
    // On VMS the version after the last ';' is cut: "c.txt;3" gives "c.txt".
    const size_t semi = name.rfind(';');
    if (semi != std::string::npos) name.resize(semi);
  }
  if (name.empty() || name == "." || name == "..") return "";
  for (char c : name)
    if (IsControl(static_cast<unsigned char>(c))) return "";
  return name;
}

// The explicit length 3 puts the NUL into the set; a plain literal would end at it.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

bool ParseHostField(std::string_view field, std::string& host, uint16_t& port) {
  const std::string f = Trim(field);
  // The port defaults to 21 before any check, so it is set even when parsing fails.
  port = 21;
  std::string portText;
  // Bracketed hosts: "[::1]:2121" gives host "::1" and port 2121. Anything after "]" other than
  // ":port" fails.
  if (!f.empty() && f[0] == '[') {
    const size_t close = f.find(']');
    if (close == std::string::npos) return false;
    host = f.substr(1, close - 1);
    const std::string rest = f.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
    }
  } else {
    const size_t colon = f.find(':');
    // Exactly one colon means host:port; two or more mean a bare IPv6 address that keeps port 21.
    if (colon != std::string::npos && f.find(':', colon + 1) == std::string::npos) {
      host = f.substr(0, colon);
      portText = f.substr(colon + 1);
    } else {
      host = f;
    }
  }
  if (host.empty()) return false;
  if (!portText.empty()) {
    // At most five decimal digits, so strtol cannot overflow. "0" and "70000" fail the range
    // check, while "host:" with no digits keeps 21.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const long p = std::strtol(portText.c_str(), nullptr, 10);
    if (p < 1 || p > 65535) return false;
    port = static_cast<uint16_t>(p);
  }
  return true;
}

TCommandLine ParseCommandLine(std::string_view typed) {
  const std::string line = Trim(typed);
  const size_t blank = line.find(' ');
  // With no blank, substr(0, npos) takes the whole line. Only the word is upper-cased, so "cwd
  // /Pub" gives ckCwd with Rest "/Pub".
  const std::string word = UpperCase(line.substr(0, blank));
  TCommandLine c;
  c.Rest = blank == std::string::npos ? std::string() : Trim(line.substr(blank + 1));
  if (word == "CWD")
    c.Kind = ckCwd;
  else if (word == "PWD")
    c.Kind = ckPwd;
  else if (word == "LIST")
    c.Kind = ckList;
  else if (word == "NLST" || word == "NAMELIST")
    c.Kind = ckNameList;
  else if (word == "ABOR" || word == "ABORT")
    c.Kind = ckAbort;
  else if (word == "HELP")
    c.Kind = ckHelp;
  else
    c.Kind = ckExecute;
  return c;
}

namespace {
// The lead byte gives the count of continuation bytes. Each must match 10xxxxxx, and its six low
// bits are shifted into cp.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Fewer than n bytes after the lead byte is a truncated sequence.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values above 0x10FFFF are refused; C0 80 decodes to 0, below
    // 0x80, so it fails.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

std::string ShownText(std::string_view bytes) {
  // Valid UTF-8 passes unchanged. Otherwise each byte is read as Latin-1: 0xE9 becomes C3 A9 and
  // ASCII stays.
  if (ValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void TFtpSequencer::Perform(IFtpSteps& s) {
  // NextStep is rewritten before the action runs, so a value set while the action runs takes
  // effect. Chain: 7 TypeAscii, 4 PrintDir, 5 Noop, 6 RequestListing, 8 ReadListing with PrintDir,
  // 9 Noop, then idle at 0.
  const int step = NextStep;
  switch (step) {
    case 1:
      NextStep = 0;  // the protocol state event sets 2
      s.Authenticate();
      break;
    case 2:
      NextStep = 0;  // the system event sets 3
      s.AskSystem();
      break;
    case 3:
    case 6:
      NextStep = 8;
      s.RequestListing();
      break;
    case 4:
      NextStep = 5;
      s.PrintDir();
      break;
    case 5:
      NextStep = 6;
      s.Noop();
      break;
    case 7:
      NextStep = 4;
      s.TypeAscii();
      break;
    case 8:
      NextStep = 9;
      s.ReadListing();
      s.PrintDir();
      break;
    case 9:
      NextStep = 0;
      s.EnableStartWhenQueued();
      s.Noop();
      break;
    case 11:
    case 12:
      // NextStep is left as it is; NextTransfer decides the next step.
      s.NextTransfer(true);
      break;
    case 13:
      s.NextTransfer(false);
      break;
    case 14:
      // Step 14 does nothing itself and only joins the chain at TYPE ASCII.
      NextStep = 7;
      break;
    case 15:
      NextStep = 7;
      s.ChangeToPendingDir();
      break;
    default:
      // Unknown steps such as 10 make the sequencer idle.
      NextStep = 0;
      break;
  }
}

}  // namespace quvftp
