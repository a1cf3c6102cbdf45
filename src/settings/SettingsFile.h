// Settings-set files and the recent-file list "QuvWin.INI".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/SettingsRec.h"

namespace quv {

inline constexpr const char* kRecentFilesName = "QuvWin.INI";
inline constexpr const char* kDefaultSettingsName = "QuvWin32.qse";
inline constexpr size_t kRecentFilesMax = 4;

enum class TSettingsReadStatus { Ok, OpenFailed, ReadFailed };

struct TSettingsReadResult {
  TSettingsReadStatus Status = TSettingsReadStatus::Ok;
  uint32_t Code = 0;  // Windows error code when not Ok
  bool ok() const { return Status == TSettingsReadStatus::Ok; }
};

// Reads one record from a settings-set file. On any failure `rec` is left as
// it was; a file shorter than a record is a read failure.
TSettingsReadResult ReadSettingsFile(const std::string& name, TSettingsRec& rec);

// Creates the file anew with the record. Settings files hold the FTP password
// as typed, so they are created readable by their owner only. 0 or an error
// code.
uint32_t WriteSettingsFile(const std::string& name, const TSettingsRec& rec);

// The first four lines of the recent-file list (empty when it is missing).
std::vector<std::string> ReadRecentFiles(const std::string& programDir);

// Puts Name at the top of the recent-file list, keeping the other names in
// their order without Name, at most four in all, and returns the list as
// shown in the File menu. When the list cannot be rewritten the old list
// stays (an empty Name changes nothing). Errors are silent.
std::vector<std::string> UpdateRecentFiles(const std::string& programDir, const std::string& name);

// The program's own options, kept in "QuvWin.INI" below the recent-file
// list in a section "[QuvWin32]" as "Key=0" or "Key=1" (the settings record
// and its files stay as they are). A missing file or key reads false.
inline constexpr const char* kProgramOptionsSection = "[QuvWin32]";
inline constexpr const char* kLogTimeStampsKey = "LogTimeStamps";
bool ReadProgramOption(const std::string& programDir, const std::string& key);
// Writes one option, keeping the recent files and the other options; 0 or
// an error code.
uint32_t WriteProgramOption(const std::string& programDir, const std::string& key, bool on);
// A number option ("Key=N"); `missing` when the file or the key is missing
// or the value is not a whole number in min..max.
inline constexpr const char* kKeepAliveKey = "KeepAliveSeconds";
inline constexpr int kKeepAliveDefault = 60;
int ReadProgramNumber(const std::string& programDir, const std::string& key, int missing, int min, int max);
uint32_t WriteProgramNumber(const std::string& programDir, const std::string& key, int value);

// A settings name as given on the command line or in Switch Settings:
// ".qse" is added to a name without an extension.
std::string WithSettingsExtension(const std::string& name);

// The main window caption for a settings file name.
std::string SettingsCaption(const std::string& name);

}  // namespace quv
