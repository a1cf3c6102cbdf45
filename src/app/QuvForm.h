// The main window. It holds the settings record by value and turns menu
// commands into calls into the other parts of the program.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <string>
#include <vector>

#include "engine/ErrorReport.h"
#include "engine/ui/QtMessagePrompt.h"
#include "settings/SettingsRec.h"

class QAction;
class QMenu;

namespace quv {

class TQUVForm : public QMainWindow {
  Q_OBJECT

 public:
  // args: the command-line parameters after the program name. prompt: where
  // message boxes go (a real message box when null; tests pass a fake).
  explicit TQUVForm(const QStringList& args, IMessagePrompt* prompt = nullptr, QWidget* parent = nullptr);

  const TSettingsRec& Settings() const { return SettingsRec; }
  const std::string& CurrentSettingsFile() const { return CurrentFile; }
  const std::string& ProgramDirectory() const { return ProgDir; }
  TErrorReporter& Reporter() { return ErrorReporter; }

  // Loads a settings-set file: the record, caption, application title and
  // recent-file list. A failure is reported and leaves the settings as they were.
  void OpenQuvSetFile(const std::string& name);
  // Writes the record to CurrentSettingsFile, reporting a failure.
  bool WriteSettingsFile();
  void SwitchSettings();

  // Settings are saved at exit; tests and the orderly-exit path call this.
  void SaveSettingsAtExit();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  void ApplyRecentFiles(const std::vector<std::string>& names);
  void ApplyWindowGeometry();
  void TakeWindowGeometry();
  void SetCaptionFor(const std::string& name);
  void OpenSelClick();
  void SaveSelClick();
  void SaveAsSelClick();
  void ParseCommandLine(const QStringList& args);

  TSettingsRec SettingsRec;
  std::string ProgDir;
  std::string CurrentFile;
  std::string FirstSettingsFile;
  std::string SecondSettingsFile;
  int ActiveSettingsFile = 1;
  TQtMessagePrompt Prompt;
  TErrorReporter ErrorReporter;
  bool SettingsSaved = false;

  QAction* SaveSel = nullptr;
  QAction* RecentSeparator = nullptr;
  std::array<QAction*, 4> PFileNameSel{};
};

}  // namespace quv
