// The main window: the place where everything meets. It holds the settings
// record by value, owns the event engine and its host, the bars, the status
// bar and the 100 ms timer, and turns menu commands, toolbar buttons and
// deferred messages into calls into the other parts of the program.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "emulation/EbcdicMap.h"
#include "base/ErrorReport.h"
#include "engine/EventEngine.h"
#include "engine/Lines.h"
#include "session/Session.h"
#include "base/ui/QtMessagePrompt.h"
#include "net/NetworkConnection.h"
#include "platform/EngineHost.h"
#include "serial/Async32.h"
#include "settings/SettingsRec.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QComboBox;
class QLineEdit;

namespace quv {

class TBrowse;
class TModemToolbar;
class TSetupDlg;
class TQuvClock;
class TQuvSoftK;
class TSockets;

class TQUVForm : public QMainWindow {
  Q_OBJECT

 public:
  // args: the command-line parameters after the program name. prompt: where
  // message boxes go (a real message box when null; tests pass a fake).
  explicit TQUVForm(const QStringList& args, IMessagePrompt* prompt = nullptr, QWidget* parent = nullptr);
  ~TQUVForm() override;

  const TSettingsRec& Settings() const { return Session->Settings; }
  TSettingsRec& MutableSettings() { return Session->Settings; }
  TSession& SessionRef() { return *Session; }
  TBrowse* Screen() const { return QuvScreen; }
  const std::string& ScreenFileName() const { return ScreenFile; }
  bool SerialIsOpen() const { return SerialOpen; }
  bool NetworkIsConnected() const { return Network && Network->SessionOpen(); }
  TNetworkConnection& NetworkConn() { return *Network; }
  const std::string& CurrentSettingsFile() const { return CurrentFile; }
  const std::string& ProgramDirectory() const { return ProgDir; }
  TErrorReporter& Reporter() { return Session->Reporter; }
  TEventEngine& Engine() { return Session->Engine; }
  TEngineHost& Host() { return *EngineHostObj; }
  TQuvClock* StatusBar() const { return QuvStatusBar; }
  TSetupDlg* SetupDialog() const { return SetupDlg; }
  const TEbcdicMap& Ebcdic() const { return Session->Ebcdic; }
  QAction* Action(const QString& name) const { return Actions.value(name, nullptr); }
  QWidget* Bar(const QString& name) const;
  int StartupCountdownValue() const { return StartupCountdown; }
  bool StartupPanelVisible() const;

  // Loads a settings-set file: the record, caption, application title and
  // recent-file list. A failure is reported and leaves the settings as they were.
  void OpenQuvSetFile(const std::string& name);
  // Writes the record to CurrentSettingsFile, reporting a failure.
  bool WriteSettingsFile();
  void SwitchSettings();

  // The 100 ms timer step (public for tests).
  void QuvTimerTimer();
  // Ends the program in order without the quit question (SIGTERM, logout).
  void OrderlyExit();
  void CloseWhenIdle();
  // Applies the settings to the window: bars, soft key texts, status bar.
  void ApplyScreenProperties();
  void ResetTerminal();

  // Connection (Kind, Action) and the commands on it; each ends by
  // refreshing the status bar.
  int Connection(int kind, int action);
  void ConnectSerialClick();
  void DisconnectSerialClick();
  void ConnectNetworkClick();
  void ListenNetworkClick();
  void DisconnectNetworkClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateMenus();
  void CreateToolBars();
  QAction* AddCommand(QMenu* menu, const QString& name, const QString& caption, bool enabled = true);
  void ApplyRecentFiles(const std::vector<std::string>& names);
  void ApplyWindowGeometry();
  void TakeWindowGeometry();
  void SetCaptionFor(const std::string& name);
  void OpenSelClick();
  void SaveSelClick();
  void SaveAsSelClick();
  void ExitSelClick();
  void AboutSelClick();
  void HelpSelClick();
  void ToggleBar(const QString& actionName, QWidget* bar, TBool8& setting);
  void ApplyBarVisibility();
  void SetSoftKeyTexts();
  void ParseCommandLine(const QStringList& args);
  void EndStartupPanel();
  void RefreshStatusBar();
  void CloseConnectionsAndFiles();
  void SaveSettingsAtExit();
  void ScreenKeyPress(class QKeyEvent* e);
  void ScreenKeyRelease(class QKeyEvent* e);
  void OpenScreenBackgroundFile();
  void SaveScreenBackgroundFile();
  void WriteLoggedInLine();
  void ShowLine(const std::string& text);
  void CreateConnections();
  void UpdateConnectionCommands();
  void SocketSessionClosed();
  void SocketError(const QString& text);

  std::string ProgDir;
  std::string CurrentFile;
  std::string FirstSettingsFile;
  std::string SecondSettingsFile;
  int ActiveSettingsFile = 1;
  class TSerialConnection;
  friend class TSerialConnection;
  class TSetupHost;
  friend class TSetupHost;

  TQtMessagePrompt Prompt;
  std::unique_ptr<TEngineHost> EngineHostObj;
  std::unique_ptr<TSession> Session;
  bool SerialOpen = false;
  std::string ScreenFile;       // the day's screen background file of this run
  std::string ScreenFileSuffix; // "" or "00".."13" when another instance has the plain name

  // Serial port and network session.
  std::unique_ptr<async32::TComm> QuvComm;
  std::unique_ptr<ISerialLine> SerialLine;
  TSockets* QuvSocket = nullptr;
  std::unique_ptr<TNetworkConnection> Network;
  std::unique_ptr<INetworkLine> NetworkLine;
  std::unique_ptr<ISerialConnection> SerialConnection;
  int StartupCountdown = 100;
  bool ExitDone = false;
  bool SkipQuitQuestion = false;
  bool ClosingDone = false;
  bool Destroying = false;

  QHash<QString, QAction*> Actions;
  QAction* RecentSeparator = nullptr;
  std::array<QAction*, 4> PFileNameSel{};

  QWidget* QuvToolBar = nullptr;
  QWidget* KESTALToolBar = nullptr;
  TModemToolbar* ModemToolbar = nullptr;
  TBrowse* QuvScreen = nullptr;
  QWidget* QuvStartupPanel = nullptr;
  TQuvSoftK* QuvSoftKey = nullptr;
  TQuvSoftK* QuvShiftSoftKey = nullptr;
  TQuvSoftK* QuvCntrlSoftKey = nullptr;
  TQuvClock* QuvStatusBar = nullptr;
  std::unique_ptr<TSetupHost> SetupHost;
  TSetupDlg* SetupDlg = nullptr;
  QTimer* QuvTimer = nullptr;
};

}  // namespace quv
