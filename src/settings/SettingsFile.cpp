/*
 * Reads and writes settings-set files as one fixed-size encoded record each, and keeps QuvWin.INI
 * in the program directory. That file holds up to four recent-file lines followed by a
 * "[QuvWin32]" section of Key=Value options. Every option read re-reads the file. Every write
 * rebuilds the whole text from the recent names and the option section and replaces the file, so
 * the names stay above the section. Failures come back as error codes, as the old list or as the
 * caller's fallback value.
 */
#include "settings/SettingsFile.h"

#include "base/FileIo.h"
#include "base/SysError.h"

#include <optional>

namespace quv {

TSettingsReadResult ReadSettingsFile(const std::string& name, TSettingsRec& rec) {
  std::vector<uint8_t> bytes;
  // A nonzero code with no bytes counts as an open failure, and one with some bytes as a read
  // failure. A file that reads cleanly but is shorter than a record fails with HandleEof. In all
  // three cases rec is left untouched.
  uint32_t code = ReadFileBytes(name, bytes, kSettingsRecSize);
  if (code != 0 && bytes.empty()) return {TSettingsReadStatus::OpenFailed, code};
  if (code != 0) return {TSettingsReadStatus::ReadFailed, code};
  if (bytes.size() < kSettingsRecSize) return {TSettingsReadStatus::ReadFailed, winerr::HandleEof};
  TSettingsBytes raw;
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  rec = DecodeSettings(raw);
  return {};
}

uint32_t WriteSettingsFile(const std::string& name, const TSettingsRec& rec) {
  TSettingsBytes raw = EncodeSettings(rec);
  // The file is created with owner-only permissions, as the header requires for the stored FTP
  // password.
  return WriteFileReplacing(name, raw.data(), raw.size(), kOwnerOnlyMode);
}

std::vector<std::string> ReadRecentFiles(const std::string& programDir) {
  std::vector<std::string> lines;
  std::vector<std::string> names;
  if (ReadTextLines(programDir + kRecentFilesName, lines) != 0) return names;
  for (const auto& line : lines) {
    // Reading stops at four names or at the first line starting with '[', so option lines are
    // never taken as file names. Blank lines are skipped and do not count toward the four.
    if (names.size() == kRecentFilesMax) break;
    if (!line.empty() && line.front() == '[') break;  // the program's options follow
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

namespace {

// The option section of QuvWin.INI as text (empty when there is none).
std::string OptionLines(const std::string& programDir) {
  // Keeps everything from the section header line to the end of the file, header included, each
  // line ended by "\n". UpdateRecentFiles appends this after the new names so that rewriting the
  // list keeps the options.
  std::vector<std::string> lines;
  if (ReadTextLines(programDir + kRecentFilesName, lines) != 0) return {};
  std::string text;
  bool in = false;
  for (const auto& line : lines) {
    if (line == kProgramOptionsSection) in = true;
    if (in) text += line + "\n";
  }
  return text;
}

}  // namespace

namespace {

// The value of a key of the option section (nothing when it is missing).
std::optional<std::string> ProgramValue(const std::string& programDir, const std::string& key) {
  std::vector<std::string> lines;
  if (ReadTextLines(programDir + kRecentFilesName, lines) != 0) return std::nullopt;
  bool in = false;
  for (const auto& line : lines) {
    // Every '[' line re-decides whether we are inside [QuvWin32], so keys of other sections are
    // ignored. The first matching line wins. The prefix includes '=', so key "LogTimeStamps" does
    // not match a line "LogTimeStampsX=1".
    if (!line.empty() && line.front() == '[') in = line == kProgramOptionsSection;
    if (in && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// Writes one key's value, keeping the recent files and the other options.
uint32_t WriteProgramValue(const std::string& programDir, const std::string& key, const std::string& value) {
  // Rebuilds the file as the recent names, then the header, then the old option lines with this
  // key's line replaced or, if absent, appended. Blank option lines are dropped. A failed read is
  // ignored, which yields just the header and this one key.
  std::string text;
  for (const auto& name : ReadRecentFiles(programDir)) text += name + "\n";
  std::vector<std::string> lines;
  ReadTextLines(programDir + kRecentFilesName, lines);
  bool in = false, found = false;
  std::string options;
  for (const auto& line : lines) {
    if (line == kProgramOptionsSection) in = true;
    if (!in || line == kProgramOptionsSection) continue;
    if (line.rfind(key + "=", 0) == 0) {
      options += key + "=" + value + "\n";
      found = true;
    } else if (!line.empty()) {
      options += line + "\n";
    }
  }
  if (!found) options += key + "=" + value + "\n";
  text += std::string(kProgramOptionsSection) + "\n" + options;
  return WriteFileReplacing(programDir + kRecentFilesName, text.data(), text.size(), kDefaultFileMode);
}

}  // namespace

bool ReadProgramOption(const std::string& programDir, const std::string& key) {
  const std::optional<std::string> value = ProgramValue(programDir, key);
  // Only the exact value "1" reads true; "0", "yes" or an empty value read false.
  return value && *value == "1";
}

uint32_t WriteProgramOption(const std::string& programDir, const std::string& key, bool on) {
  return WriteProgramValue(programDir, key, on ? "1" : "0");
}

int ReadProgramNumber(const std::string& programDir, const std::string& key, int missing, int min, int max) {
  const std::optional<std::string> value = ProgramValue(programDir, key);
  // Only 1 to 9 plain digits are accepted, so n cannot overflow int and a sign makes the value
  // missing. For example, with min 0 and max 100, "120" and "-5" both return missing.
  if (!value || value->empty() || value->size() > 9) return missing;
  int n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return missing;
    n = n * 10 + (c - '0');
  }
  return n >= min && n <= max ? n : missing;
}

uint32_t WriteProgramNumber(const std::string& programDir, const std::string& key, int value) {
  return WriteProgramValue(programDir, key, std::to_string(value));
}

std::vector<std::string> UpdateRecentFiles(const std::string& programDir, const std::string& name) {
  std::vector<std::string> old = ReadRecentFiles(programDir);
  // An empty name writes nothing and returns the list as read.
  if (name.empty()) return old;
  // Names keep their case: paths on this system are case-sensitive.
  std::vector<std::string> list{name};
  for (const auto& entry : old) {
    if (list.size() == kRecentFilesMax) break;
    if (entry != name) list.push_back(entry);
  }
  std::string text;
  for (const auto& entry : list) text += entry + "\n";
  text += OptionLines(programDir);
  if (WriteFileReplacing(programDir + kRecentFilesName, text.data(), text.size(), kDefaultFileMode) != 0) {
    // On a failed write the old list is returned, so the menu still matches the file.
    return old;
  }
  return list;
}

std::string WithSettingsExtension(const std::string& name) {
  // A name that already has an extension is kept as given; "site" becomes "site.qse".
  if (name.empty() || HasExtension(name)) return name;
  return name + ".qse";
}

std::string SettingsCaption(const std::string& name) { return "QUV for Windows : [" + name + "]"; }

}  // namespace quv
