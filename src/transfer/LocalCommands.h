// Local commands: lines typed at the switch prompt on the KESTAL terminal
// type that the terminal takes for itself (LON, LOFF, COL, :COL, :RTB, BAT,
// INC, PAD, BDR, MFTON, MFTOFF), and the command file, whose entries answer
// a typed line locally from a data file. Every typed character has already
// gone to the switch; a line taken here is erased on the host side with one
// erase character per typed character, and its CR is not sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"

namespace quv {

class TEventEngine;
class TTerminal;

// One entry of the command file.
struct TCommandEntry {
  std::string Name;      // upper case: the first word that selects it
  std::string DataFile;  // as written (upper case only for comparing)
  uint8_t RecordLength = 1;
  uint8_t Method = 0;  // 0 scan, 1 direct, 2 numbered scan, 3 text lines, 4 text blocks
  std::string Prefix;  // upper case; for method 4 the end-of-block line
  std::string Skip;    // upper case
};

// What the local commands ask of the rest of the program.
struct TLocalCommandHost {
  // COL: trace conversion on (when COL turns it on).
  std::function<void()> TraceOn;
  // MINI trace on or off (":COL", ":RTB", MFTON, MFTOFF).
  std::function<void(bool)> MiniTrace;
  // Restart the background log.
  std::function<void()> RestartBackgroundLog;
  // The log: close it; open it under a name (true when open).
  std::function<void()> CloseLog;
  std::function<bool(const std::string&)> OpenLog;
  // An open dialog: title, filter, initial folder, preset name; the file
  // must exist or not. Nothing when cancelled.
  std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&,
                                           const std::string&, bool)>
      ChooseFile;
  // Sends an include file with the pacing of the send settings; false when
  // it could not be started.
  std::function<bool(const std::string&)> SendIncludeFile;
  // The serial port takes the new BaudRate setting.
  std::function<void()> ReconfigureSerial;
  // The window follows: KESTAL toolbar, status bar, log button and menus.
  std::function<void()> RedrawKestalBar, RefreshStatusBar, CommandsChanged;
  // The hourglass while a command file entry runs.
  std::function<void(bool)> SetBusy;
  std::function<void()> Beep;
};

class TLocalCommands {
 public:
  TLocalCommands(TEventEngine& engine, TTerminal& terminal, TSettingsRec& settings, TErrorReporter& reporter,
                 TLocalCommandHost host);

  std::string ProgramDir;
  std::vector<TCommandEntry> Entries;

  // A typed line (Enter with a non-empty line, or the history window); true
  // when the terminal took it (its CR is not sent).
  bool LocalCommand(const std::string& line);
  // Reads the command file named by CommandFileName (or the given name).
  void LoadCommandFile();
  void LoadCommandFile(const std::string& name);
  // The command file's answer to a line; true when taken.
  bool CommandFileLookup(const std::string& line);
  void ExecuteCommandEntry(const TCommandEntry& entry, const std::string& arg);

  // The text of a line sent as an include file: CR LF and LF become CR,
  // a final Ctrl-Z ends it.
  static std::string IncludeText(const std::string& fileContent);

 private:
  void EraseTypedLine(const std::string& line);
  void Show(const std::string& text);
  void SendCR();
  bool LogOn(const std::string& line);
  bool Include(const std::string& line);
  void LineSpeed(const std::string& line);
  std::string CommandFileFolder() const;

  TEventEngine& Engine;
  TTerminal& Terminal;
  TSettingsRec& Settings;
  TErrorReporter& Reporter;
  TLocalCommandHost Host;
  std::string LoadedFrom;
};

}  // namespace quv
