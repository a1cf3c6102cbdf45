// The main window: one view of the session. It builds its menus and toolbars
// from the session's command table, forwards keys, clicks and its 100 ms
// timer to the session, and shows what the session asks of a view (boxes,
// caption, status bar, bars, scroll-back, dialogs). It decides nothing.
#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "base/ui/QtMessagePrompt.h"
#include "platform/SessionPlatform.h"
#include "session/Session.h"
#include "session/View.h"

class QAction;
class QMenu;
class QPrinter;
class QTimer;
class QToolButton;

namespace quv {

class TBrowse;
class TModemToolbar;
class TSetupDlg;
class TQuvClock;
class TQuvSoftK;
class TQuvFKeyDlg;
class TProgressForm;
class TEngineHost;
class TPadsForm;
class TQuvFindDlg;
class TQuvMemoForm;
class TQuvTabStops;

// The program's icon (packaging/icons/quvwin32.svg), rendered from 16 to 256
// pixels: the window's and the task bar's.
QIcon QuvWin32Icon();
class TModeDialogBox;

class TQUVForm : public QMainWindow, public IQuvView {
  Q_OBJECT

 public:
  // args: the command-line parameters after the program name. prompt: where
  // message boxes go (a real message box when null; tests pass a fake).
  // start: run the program start at once; the program entry starts later,
  // from the event loop, once the signal watch is connected.
  explicit TQUVForm(const QStringList& args, IMessagePrompt* prompt = nullptr, QWidget* parent = nullptr,
                    bool start = true, const std::string& programDir = {});
  ~TQUVForm() override;

  void Start(const QStringList& args);

  TSession& SessionRef() { return Platform->Session(); }
  const TSettingsRec& Settings() const { return Platform->Session().Settings; }
  TSettingsRec& MutableSettings() { return Platform->Session().Settings; }
  TEventEngine& Engine() { return Platform->Session().Engine; }
  TErrorReporter& Reporter() { return Platform->Session().Reporter; }
  TEngineHost& Host() { return Platform->Host(); }
  TBrowse* Screen() const { return QuvScreen; }
  bool SerialIsOpen() { return SessionRef().SerialIsOpen(); }
  bool NetworkIsConnected() { return SessionRef().Network.SessionOpen(); }
  void SwitchSettings() { SessionRef().SwitchSettings(); }
  const std::string& CurrentSettingsFile() { return SessionRef().CurrentSettingsFile(); }
  const std::string& ProgramDirectory() { return SessionRef().ProgramDir(); }
  const std::string& ScreenFileName() { return SessionRef().ScreenFileName(); }
  TQuvClock* StatusBar() const { return QuvStatusBar; }
  TSetupDlg* SetupDialog() const { return SetupDlg; }
  QAction* Action(const QString& name) const { return Actions.value(name, nullptr); }
  QWidget* Bar(const QString& name) const;
  int StartupCountdownValue() const { return StartupCountdown; }
  bool StartupPanelVisible() const;

  // The 100 ms timer step (public for tests).
  void QuvTimerTimer();
  // Ends the program in order without the quit question (SIGTERM, logout).
  void OrderlyExit();

  // --- IQuvView ---
  int ShowMessage(const TMessageBox& box) override;
  void CloseMessages() override;
  void AnswerMessage(int result) override;
  void Beep() override;
  void SetCaption(const std::string& caption) override;
  void SetApplicationTitle(const std::string& title) override;
  void ShowStatus(const TStatusView& status) override;
  void CommandsChanged() override;
  void ShowRecentFiles(const std::vector<std::string>& names) override;
  void ApplyScreenProperties() override;
  void BarToggled(TBar bar, bool visible) override;
  void ScrollBarToggled(bool horizontal, bool on) override;
  void FitTerminal(int cols, int rows) override;
  TWindowGeometry WindowGeometry() override;
  void SetWindowGeometry(const TWindowGeometry& geometry) override;
  void RedrawKestalBar() override;
  void CutStartupCountdown() override;
  void EnterScrollBack() override;
  void LeaveScrollBack() override;
  void RequestClose() override;
  std::optional<std::string> ChooseHistoryLine(const std::vector<std::string>& lines,
                                               const std::string& selected) override;
  std::optional<std::string> ChooseFile(TFileChoice kind, const std::string& title, const std::string& filter,
                                        const std::string& start) override;
  void OpenConfiguration() override;
  bool EditTransfer(TTransferDialog& dialog) override;
  bool EditSoftKeys(const std::string& caption, std::vector<std::string>& texts) override;
  void OpenKeyMapWindow() override;
  void ShowAbout() override;
  bool OpenHelp() override;
  IProgress* Progress() override;
  void SetBusy(bool busy) override;
  bool ClipboardHasText() override;
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& latin1) override;
  void ClearClipboard() override;
  void OpenFindWindow(bool memo) override;
  void ShowFindStatus(int status, bool memo) override;
  void ShowFindHit(int32_t line, bool memo) override;
  int32_t BrowseCursorLine(bool memo) override;
  void ShowMemo(bool modal) override;
  void CloseMemo() override;
  void SetMemoCursor(int32_t line) override;
  void BookmarksChanged(bool memo) override;
  void CentreLine(int32_t line, bool memo) override;
  void ShowBookmarkWindow(bool show) override;
  std::optional<std::string> AskText(const std::string& caption) override;
  bool EditTabStops(std::array<uint8_t, 132>& stops) override;
  void CloseTabStops() override;
  // The tab stops dialog, made when first opened.
  TQuvTabStops* TabStopsDialog() const { return TabStopsDlg; }
  // The mode name dialog and the mode tree (QuvFormModes.cpp).
  void ShowModeDialog(const std::string& name) override;
  std::optional<std::string> AskModeName(const std::string& name) override;
  void ShowModeTree(const std::string& caption, const std::vector<std::pair<int, std::string>>& nodes) override;
  void CloseModeTree() override;
  // The mode name dialog, made when first shown; the tree window while open.
  QDialog* ModeDialog() const;
  QDialog* ModeTreeWindow() const { return ModeTreePtr; }
  // The memo viewer, made when first shown and kept for the whole run.
  TQuvMemoForm* MemoForm() const { return MemoFormPtr; }
  void ShowPadsWindow(bool show) override;
  void PadsChanged() override;
  // Printing (QuvFormPrint.cpp).
  bool ChoosePrint(TPrintChoice& choice) override;
  void PrintSetup() override;
  bool HasDefaultPrinter() override;
  bool PrintPages(const TPrintSpool& spool, const TPrintTarget& target,
                  const std::function<bool(int64_t, int64_t)>& pump, std::string& error) override;
  // SSH questions (QuvFormSsh.cpp).
  THostKeyAnswer AskHostKey(const THostKeyQuestion& question) override;
  std::optional<TSecret> AskSecret(const TSecretQuestion& question) override;
  // The printer of the print dialog and Print Setup, made when first needed.
  QPrinter& PagePrinter();
  // The find window, made when first opened.
  TQuvFindDlg* FindDialog() const { return FindDlg; }
  // The screen's pop-up menu (right mouse button).
  QMenu* ScreenPopUp() const { return MainPopUp; }
  // Command ids that a menu, a pop-up or a toolbar of the window names but
  // the session's table does not hold (or holds without an action), as
  // "where: id"; empty when every item found its command.
  const QStringList& UnknownCommands() const { return UnknownCommandIds; }
  // The window "PADS communication", made when first needed.
  TPadsForm* PadsForm() const { return PadsFormPtr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TSetupHost;

  void CreateComponents();
  void CreateMenus();
  void CreateToolBars();
  QWidget* BarWidget(TBar bar) const;
  void ApplyBarVisibility();
  void SetSoftKeyTexts();
  void EndStartupPanel();
  void ScreenKeyPress(class QKeyEvent* e);
  void ScreenKeyRelease(class QKeyEvent* e);
  // Mouse marking, the middle button, the pop-up menu and the clipboard's
  // watch (QuvFormMarking.cpp).
  void WireMarking();
  // A selection made with the mouse or the keys is also X11's PRIMARY.
  void OfferSelection();
  // The action of a command id for an item of a menu, pop-up or toolbar
  // (where); null, and the id noted in UnknownCommandIds, when there is none.
  QAction* CommandAction(const std::string& id, const char* where);

  IMessagePrompt* GivenPrompt = nullptr;
  TQtMessagePrompt Prompt;
  std::unique_ptr<TSessionPlatform> Platform;
  int StartupCountdown = 100;
  bool Destroying = false;
  bool Busy = false;
  TStatusView LastStatus;

  QHash<QString, QAction*> Actions;
  QStringList UnknownCommandIds;
  std::vector<QAction*> RecentActions;
  std::vector<QToolButton*> KestalButtons;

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
  QPointer<TProgressForm> ProgressDlg;  // may sit on the viewer while a print runs
  TQuvFKeyDlg* QuvFKeyDlg = nullptr;
  TPadsForm* PadsFormPtr = nullptr;
  TQuvFindDlg* FindDlg = nullptr;
  TQuvMemoForm* MemoFormPtr = nullptr;
  TQuvTabStops* TabStopsDlg = nullptr;
  TModeDialogBox* ModeDialogPtr = nullptr;
  QDialog* ModeTreePtr = nullptr;
  QMenu* MainPopUp = nullptr;
  std::unique_ptr<QPrinter> PagePrinterPtr;
  QTimer* QuvTimer = nullptr;
};

}  // namespace quv
