/*
 * Handles lines typed at the switch prompt that the terminal answers itself, and answers lines
 * from a loaded command file. LocalCommand matches the trimmed, upper-cased line against the
 * built-in commands in order, and otherwise passes it to CommandFileLookup; its return value tells
 * the caller whether to hold back the line's CR. LoadCommandFile parses the command file into
 * Entries and records where it was read from, which later anchors relative data file names.
 * ExecuteCommandEntry reads an entry's data file, as fixed-length records or as text lines, shows
 * the matching records on screen and usually ends by sending a CR to the switch.
 */
#include "transfer/LocalCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "base/SysError.h"
#include "emulation/Terminal.h"
#include "engine/EventEngine.h"
#include "transfer/LogFiles.h"

namespace quv {

namespace {

// CR ends a line at the switch; BS or DEL, chosen by the BackSpaceSends setting, erases one typed
// character there.
constexpr uint8_t kCR = 13, kBS = 8, kDEL = 127;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// rfind from position 0 only tests for a match at the start, so "LONX" also starts with "LON" and
// is taken as a log command.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Only leading blanks go and trailing blanks stay, so a command file prefix such as "NAME: " keeps
// its separating space.
std::string TrimLeft(const std::string& s) {
  const size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

// The search method: digits only, a leading "-" negates.
int MethodValue(const std::string& field) {
  // TrimBlanks comes first, so a minus after leading blanks still counts as the first character.
  const std::string t = TrimBlanks(field);
  int value = 0;
  // Every non-digit is skipped and the value stops growing at 100000, so "1-2" gives 12 and a long
  // run of digits cannot overflow; " -3" gives -3, which LoadCommandFile then refuses.
  for (char c : t)
    if (c >= '0' && c <= '9') value = std::min(value * 10 + (c - '0'), 100000);
  return !t.empty() && t.front() == '-' ? -value : value;
}

// A record of a byte file: CR and LF left out, trimmed, upper case.
std::string RecordText(const uint8_t* data, size_t size) {
  // For the 6-byte record "ab 1\r\n" the result is "AB 1"; any other bytes are kept as they are.
  std::string r;
  r.reserve(size);
  for (size_t i = 0; i < size; ++i)
    if (data[i] != '\r' && data[i] != '\n') r.push_back(static_cast<char>(data[i]));
  return Upper(TrimBlanks(r));
}

// An argument that is a number: hexadecimal, or decimal with a trailing T.
std::optional<uint16_t> NumberArg(const std::string& arg) {
  // An empty argument is not a number, so the searches fall back to text matching only; text that
  // ParseNumberT refuses gives no number either.
  if (arg.empty()) return std::nullopt;
  const TParsedNumber n = ParseNumberT(arg);
  if (!n.Ok) return std::nullopt;
  return n.Value;
}

// The dialogs' filters (the name's own extension first).
const char* const kLogFilter = "Log Files (*.LOG);;TXT Files (*.TXT);;All Files (*)";
const char* const kIncludeFilter = "Macro Files (*.MAC);;Log Files (*.LOG);;TXT Files (*.TXT);;All Files (*)";

// Puts the name's own extension first as its own filter. For "/logs/TRACE.LOG" the file part is
// "TRACE.LOG" and the extension ".LOG", so the result starts ".LOG (*.LOG);;" before the given
// list. The extension runs from the first dot, and a name without a dot gets the list unchanged.
std::string FilterFor(const std::string& name, const char* rest) {
  const std::string file = name.substr(DirectoryOf(name).size());
  const size_t dot = file.find('.');
  if (dot == std::string::npos) return rest;
  const std::string ext = file.substr(dot);
  return ext + " (*" + ext + ");;" + rest;
}

}  // namespace

TLocalCommands::TLocalCommands(TEventEngine& engine, TTerminal& terminal, TSettingsRec& settings,
                               TErrorReporter& reporter, TLocalCommandHost host)
    : Engine(engine), Terminal(terminal), Settings(settings), Reporter(reporter), Host(std::move(host)) {}

void TLocalCommands::EraseTypedLine(const std::string& line) { Engine.RetypeLine(line, ""); }

void TLocalCommands::Show(const std::string& text) { Engine.DisplayLine(text); }

void TLocalCommands::SendCR() { Engine.SendByte(kCR); }

bool TLocalCommands::LocalCommand(const std::string& line) {
  // Host callbacks are optional; an unset one is skipped.
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  // The password after PAD: the PADS link starts with its CR.
  if (Engine.PadsState == 1) {
    // Any line at all is taken as the password here, even one that reads like a command. Pending
    // input is flushed and the reply buffer emptied before state 2 begins, and the transfer fields
    // are set before the status bar is refreshed.
    Engine.FlushInput();
    Engine.PadsState = 2;
    Engine.PadsReply.clear();
    Engine.TransferActive = true;
    Engine.TransferDirection = 1;
    Engine.TransferKind = 2;
    call(Host.RefreshStatusBar);
    return false;
  }
  // Whole-line commands compare the full trimmed, upper-cased text, while prefixed ones use
  // StartsWith; the checks run in this order, and the first match takes the line.
  const std::string u = Upper(TrimBlanks(line));
  // COL and :COL return false, so the line and its CR still reach the switch; the terminal only
  // turns on its own trace and logging alongside.
  if (u == "COL") {
    if (Settings.ColTurnsTrace) call(Host.TraceOn);
    call(Host.RestartBackgroundLog);
    call(Host.RedrawKestalBar);
    call(Host.RefreshStatusBar);
    return false;
  }
  // These differ from COL only in also turning MINI trace on when ColTurnsMiniTrace is set.
  if (u == ":COL" || u == ":RTB") {
    if (Settings.ColTurnsMiniTrace && Host.MiniTrace) Host.MiniTrace(true);
    if (Settings.ColTurnsTrace) call(Host.TraceOn);
    call(Host.RestartBackgroundLog);
    call(Host.RedrawKestalBar);
    call(Host.RefreshStatusBar);
    return false;
  }
  // LON, and every command below that returns true, is held back from the switch: the caller does
  // not send its CR.
  if (StartsWith(u, "LON")) return LogOn(line);
  if (u == "LOFF") {
    call(Host.CloseLog);
    EraseTypedLine(line);
    call(Host.CommandsChanged);
    call(Host.RefreshStatusBar);
    return true;
  }
  // The trailing blank is required, so a bare BAT or INC line is not taken here and goes on to the
  // command file.
  if (StartsWith(u, "BAT ") || StartsWith(u, "INC ")) return Include(line);
  // Returns false, so PAD itself goes to the switch with its CR; the next typed line is then
  // caught above as the password.
  if (StartsWith(u, "PAD")) {
    Engine.PadsState = 1;
    Engine.PadsReply.clear();
    call(Host.RefreshStatusBar);
    return false;
  }
  // Returns false, so the BDR line also reaches the switch with its CR; it is passed upper-cased,
  // so a lowercase decimal t arrives as T.
  if (StartsWith(u, "BDR ")) {
    LineSpeed(u);
    return false;
  }
  // MFTOFF begins with MFT but not with MFTON, so MiniTrace gets true only for MFTON.
  if (StartsWith(u, "MFTON") || StartsWith(u, "MFTOFF")) {
    if (Host.MiniTrace) Host.MiniTrace(StartsWith(u, "MFTON"));
    call(Host.RefreshStatusBar);
    call(Host.RedrawKestalBar);
    EraseTypedLine(line);
    return true;
  }
  // Anything not built in is offered to the command file; false from there lets the line go to the
  // switch unchanged.
  return CommandFileLookup(line);
}

bool TLocalCommands::LogOn(const std::string& line) {
  EraseTypedLine(line);
  // The name keeps its case: file names on this system are case-sensitive.
  std::string name = TrimBlanks(TrimBlanks(line).substr(3));
  // Dropping the first three characters removes LON; an empty rest falls back to kDefaultLogName
  // in the program directory.
  if (name.empty()) name = ProgramDir + kDefaultLogName;
  // The current log is closed before the dialog, so it stays closed if the dialog is cancelled.
  if (Host.CloseLog) Host.CloseLog();
  const std::string dir = DirectoryOf(name);
  const std::string file = name.substr(dir.size());
  std::optional<std::string> chosen;
  // The dialog starts in the name's folder, or in the program folder for a bare name, with the
  // file part preset; false lets a name that does not exist yet be chosen.
  if (Host.ChooseFile)
    chosen = Host.ChooseFile("Open Log File", FilterFor(name, kLogFilter), dir.empty() ? ProgramDir : dir, file, false);
  if (chosen && !chosen->empty()) {
    // A name longer than the setting's field is used but not stored cut.
    if (chosen->size() <= 80) Settings.LogFileName.assign(*chosen);
    if (Host.OpenLog) Host.OpenLog(*chosen);
  }
  if (Host.RefreshStatusBar) Host.RefreshStatusBar();
  if (Host.CommandsChanged) Host.CommandsChanged();
  // Always true: even a cancelled dialog keeps the LON line away from the switch.
  return true;
}

bool TLocalCommands::Include(const std::string& line) {
  EraseTypedLine(line);
  // The first three characters are BAT or INC; the trimmed rest is the file name, and an empty one
  // ends the command.
  const std::string name = TrimBlanks(TrimBlanks(line).substr(3));
  if (name.empty()) return true;
  std::string path = name;
  // A name not starting with / is taken relative to the program directory; FindFileAnyCase then
  // looks for an existing file whose name differs only in case.
  if (path.front() != '/') path = ProgramDir + path;
  path = FindFileAnyCase(path);
  // Only when no such file exists is the dialog shown, and it requires an existing file; a cancel
  // ends the command with nothing sent.
  if (!FileExists(path)) {
    const std::string dir = DirectoryOf(path);
    const std::string file = path.substr(dir.size());
    std::optional<std::string> chosen;
    if (Host.ChooseFile)
      chosen = Host.ChooseFile("Open Include File", FilterFor(name, kIncludeFilter), dir.empty() ? ProgramDir : dir,
                               file, true);
    if (!chosen || chosen->empty()) return true;
    path = *chosen;
  }
  if (Host.SendIncludeFile) Host.SendIncludeFile(path);
  return true;
}

void TLocalCommands::LineSpeed(const std::string& u) {
  // u starts with "BDR ", so the rate begins at index 4.
  const std::string rate = TrimBlanks(u.substr(4));
  if (rate.empty()) return;
  const bool decimal = rate.back() == 'T';
  // Hexadecimal of at most four digits.
  if (!decimal && rate.size() > 4) return;
  const TParsedNumber n = ParseNumberT(rate);
  if (!n.Ok) return;
  // Only these five speeds are accepted, each mapped to an index for the BaudRate setting: "BDR
  // 9600T", or the hexadecimal "BDR 2580", gives 9600 and index 6. Any other value leaves the
  // speed unchanged.
  static const std::pair<uint16_t, uint8_t> kRates[] = {{300, 1}, {1200, 3}, {2400, 4}, {4800, 5}, {9600, 6}};
  for (const auto& [bps, index] : kRates) {
    if (n.Value != bps) continue;
    // The CR is sent at the old speed, and 2000 ms pass before the BaudRate setting and the serial
    // port change.
    SendCR();
    Engine.PauseMs(2000);
    Settings.BaudRate = index;
    if (Host.ReconfigureSerial) Host.ReconfigureSerial();
    return;
  }
}

// ------------------------------------------------------------ command file

std::string TLocalCommands::CommandFileFolder() const {
  // Relative data file names resolve against the folder the command file was read from, falling
  // back to ProgramDir when nothing was loaded or the path had no folder.
  const std::string dir = DirectoryOf(LoadedFrom);
  return dir.empty() ? ProgramDir : dir;
}

void TLocalCommands::LoadCommandFile() { LoadCommandFile(Settings.CommandFileName.str()); }

void TLocalCommands::LoadCommandFile(const std::string& name) {
  // The old entries go first, so a missing name or a failed read leaves the command file empty
  // rather than stale.
  Entries.clear();
  LoadedFrom.clear();
  if (name.empty()) return;
  std::vector<std::string> lines;
  const std::string path = FindFileAnyCase(name);
  if (const uint32_t code = ReadTextLines(path, lines); code != 0) {
    Reporter.ReportError(rk::FileAccess, code, name);
    return;
  }
  LoadedFrom = path;
  const std::string start = "An error occurred processing the information in " + name + ".\r";
  for (const std::string& line : lines) {
    if (TrimBlanks(line).empty()) continue;
    std::vector<std::string> f;
    // Fields split at every comma: "DIR,DATA.BIN,0,20,> ," gives DIR, DATA.BIN, 0, 20, "> " and an
    // empty Skip.
    size_t pos = 0;
    for (;;) {
      const size_t comma = line.find(',', pos);
      f.push_back(line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    // Padding to six fields makes missing trailing ones empty; fields past the sixth are ignored.
    f.resize(std::max<size_t>(f.size(), 6));
    TCommandEntry e;
    e.Name = Upper(TrimBlanks(f[0]));
    e.DataFile = TrimBlanks(f[1]);
    const int method = MethodValue(f[2]);
    e.Prefix = Upper(TrimLeft(f[4]));
    e.Skip = Upper(TrimBlanks(f[5]));
    // An entry that cannot work is refused, with the line named.
    if (method < 0 || method > 4) {
      Reporter.ReportError(rk::Plain, 0, start + "Wrong search method value --> " + line);
      continue;
    }
    e.Method = static_cast<uint8_t>(method);
    // Methods 3 and 4 read text lines, so their length field is ignored and RecordLength is set to
    // 1; the binary methods need a length from 1 to 255, which fits the uint8_t field.
    const TParsedNumber length = ParseNumberH(f[3]);
    if (e.Method >= 3) {
      e.RecordLength = 1;
    } else if (!length.Ok || length.Value > 255) {
      Reporter.ReportError(rk::Plain, 0, start + "Not valid decimal input --> " + line);
      continue;
    } else if (length.Value == 0) {
      // A record of no bytes would never advance the scan.
      Reporter.ReportError(rk::Plain, 0, start + "Zero length defined for array element --> " + line);
      continue;
    } else {
      e.RecordLength = static_cast<uint8_t>(length.Value);
    }
    // Entries keep the file's order, and CommandFileLookup uses the first whose name matches, so a
    // later duplicate name is never reached.
    Entries.push_back(std::move(e));
  }
}

bool TLocalCommands::CommandFileLookup(const std::string& line) {
  if (Entries.empty()) return false;
  const std::string u = Upper(TrimBlanks(line));
  // The first word selects the entry, and the trimmed rest is the argument, in upper case like the
  // records of binary files that it is matched against.
  const size_t blank = u.find(' ');
  const std::string word = u.substr(0, blank);
  const std::string arg = blank == std::string::npos ? std::string() : TrimBlanks(u.substr(blank + 1));
  const TCommandEntry* entry = nullptr;
  for (const TCommandEntry& e : Entries)
    if (e.Name == word) {
      entry = &e;
      break;
    }
  if (!entry) return false;
  // Typed from column 10 on without an argument: text for the switch.
  if (Terminal.State.CursorCol - static_cast<int>(line.size()) >= 10 && arg.empty()) return false;
  if (Host.SetBusy) Host.SetBusy(true);
  // Each typed character has already reached the switch, so one erase character per character is
  // sent 50 ms apart, then 100 ms more pass before the answer: a 6-character line costs 400 ms.
  const uint8_t erase = Settings.BackSpaceSends == 1 ? kDEL : kBS;
  for (size_t i = 0; i < line.size(); ++i) {
    Engine.SendByte(erase);
    Engine.PauseMs(50);
  }
  Engine.PauseMs(100);
  const TCommandEntry copy = *entry;  // the list may be reloaded meanwhile
  ExecuteCommandEntry(copy, arg);
  if (Host.SetBusy) Host.SetBusy(false);
  return true;
}

void TLocalCommands::ExecuteCommandEntry(const TCommandEntry& entry, const std::string& arg) {
  // The cancel flag is cleared so that an earlier Esc does not end this run.
  Engine.CancelFlag = false;
  std::string path = entry.DataFile;
  if (!path.empty() && path.front() != '/') path = CommandFileFolder() + path;
  path = FindFileAnyCase(path);
  const bool text = entry.Method >= 3;
  std::vector<std::string> lines;
  int fd = -1;
  uint32_t code = 0;
  // Binary methods open a descriptor to read with pread; text methods read all lines first and
  // leave fd at -1, which the closer then ignores.
  if (path.empty() || entry.DataFile.empty()) {
    code = winerr::FileNotFound;
  } else if (text) {
    code = ReadTextLines(path, lines);
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) code = LastSystemError();
  }
  if (code != 0) {
    Reporter.ReportError(rk::FileAccess, code, entry.DataFile + "\rCheck Command File for correct command");
    return;
  }
  // The closer closes fd on every return below.
  struct TCloser {
    int& Fd;
    ~TCloser() {
      if (Fd >= 0) ::close(Fd);
    }
  } closer{fd};
  Show("");
  // For "1F", NumberArg gives 31 as hexadecimal; methods 1 and 2 use that number as a record
  // index.
  const std::optional<uint16_t> number = NumberArg(arg);
  const size_t len = entry.RecordLength;
  std::vector<uint8_t> buf(len);
  auto readAt = [&](uint64_t index, std::string& rec) {
    // Record i starts at byte i * RecordLength; a short read, at end of file or on a final partial
    // record, ends the scan.
    const ssize_t n = ::pread(fd, buf.data(), len, static_cast<off_t>(index * len));
    if (n != static_cast<ssize_t>(len)) return false;
    rec = RecordText(buf.data(), len);
    return true;
  };
  // Pumps pending messages between records; true when the run was cancelled.
  auto cancelled = [&] { return Engine.PumpMessages(pump::Messages); };
  switch (entry.Method) {
    case 0: {
      // A record matches when it contains arg or, when arg is a number, that number's decimal
      // text: arg 1F matches records holding 1F or 31. An empty arg matches every record, and a
      // record equal to Skip is never shown.
      const std::string numberText = number ? std::to_string(*number) : std::string();
      std::string rec;
      for (uint64_t i = 0; readAt(i, rec); ++i) {
        const bool match = arg.empty() || rec.find(arg) != std::string::npos ||
                           (number && rec.find(numberText) != std::string::npos);
        if (match && rec != entry.Skip) Show(entry.Prefix + rec);
        if (cancelled()) {
          Show("");
          return;  // Esc: no CR
        }
      }
      SendCR();
      return;
    }
    case 1: {
      // Without a number there is no index to read: a beep answers, and no CR is sent.
      if (!number) {
        if (Host.Beep) Host.Beep();
        return;
      }
      std::string rec;
      // An index past the end shows nothing and sends no CR.
      if (!readAt(*number, rec)) return;
      Show(entry.Prefix + rec);
      SendCR();
      return;
    }
    case 2: {
      std::string rec;
      if (number) {
        if (readAt(*number, rec)) Show(entry.Prefix + rec);
      } else {
        // Without a number, each matching record is shown after its index as written by
        // WordToDec5; a cancel still ends with the CR.
        for (uint64_t i = 0; readAt(i, rec); ++i) {
          if ((arg.empty() || rec.find(arg) != std::string::npos) && rec != entry.Skip)
            Show(WordToDec5(static_cast<uint16_t>(i)) + " -> " + entry.Prefix + rec);
          if (cancelled()) break;
        }
      }
      SendCR();
      return;
    }
    case 3:
      // Text lines keep their own case while arg is upper case, so a match needs the line's text
      // in upper case.
      for (const std::string& l : lines) {
        if ((arg.empty() || l.find(arg) != std::string::npos) && l != entry.Skip) Show(entry.Prefix + l);
        if (cancelled()) break;
      }
      SendCR();
      return;
    case 4: {
      // Prefix here names the end line. Showing starts at the first line that begins with arg and
      // stops before the first later line equal to it, so only that first block is shown; an empty
      // arg shows every line.
      const std::string end = TrimBlanks(entry.Prefix);
      bool inBlock = arg.empty();
      for (const std::string& l : lines) {
        if (!arg.empty()) {
          if (!inBlock && StartsWith(l, arg.c_str())) inBlock = true;
          if (inBlock && TrimBlanks(l) == end) break;
        }
        if (inBlock) Show(l);
        if (cancelled()) break;
      }
      SendCR();
      return;
    }
    default:
      return;
  }
}

// Bytes pass unchanged, except that a Ctrl-Z anywhere ends the text, an LF right after a CR is
// dropped and a lone LF becomes CR: "A\r\nB\nC" gives "A\rB\rC".
std::string TLocalCommands::IncludeText(const std::string& content) {
  std::string out;
  out.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == 26) break;  // Ctrl-Z ends the file
    if (c == '\n') {
      if (i == 0 || content[i - 1] != '\r') out.push_back('\r');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace quv
