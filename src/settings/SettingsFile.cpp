#include "settings/SettingsFile.h"

#include "base/FileIo.h"
#include "base/SysError.h"

namespace quv {

TSettingsReadResult ReadSettingsFile(const std::string& name, TSettingsRec& rec) {
  std::vector<uint8_t> bytes;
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
  return WriteFileReplacing(name, raw.data(), raw.size(), kOwnerOnlyMode);
}

std::vector<std::string> ReadRecentFiles(const std::string& programDir) {
  std::vector<std::string> lines;
  std::vector<std::string> names;
  if (ReadTextLines(programDir + kRecentFilesName, lines) != 0) return names;
  for (const auto& line : lines) {
    if (names.size() == kRecentFilesMax) break;
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::vector<std::string> UpdateRecentFiles(const std::string& programDir, const std::string& name) {
  std::vector<std::string> old = ReadRecentFiles(programDir);
  if (name.empty()) return old;
  // Names keep their case: paths on this system are case-sensitive.
  std::vector<std::string> list{name};
  for (const auto& entry : old) {
    if (list.size() == kRecentFilesMax) break;
    if (entry != name) list.push_back(entry);
  }
  std::string text;
  for (const auto& entry : list) text += entry + "\n";
  if (WriteFileReplacing(programDir + kRecentFilesName, text.data(), text.size(), kDefaultFileMode) != 0) {
    return old;
  }
  return list;
}

std::string WithSettingsExtension(const std::string& name) {
  if (name.empty() || HasExtension(name)) return name;
  return name + ".qse";
}

std::string SettingsCaption(const std::string& name) { return "QUV for Windows : [" + name + "]"; }

}  // namespace quv
