// What the session asks of whatever shows it. The session decides; a view
// only shows: the main window is one view, the headless host of quvreplay,
// the tests and the benchmarks is another. Every method is pure virtual, so
// a view that leaves one out does not compile, and nothing the session asks
// for is dropped without anyone noticing.
//
// Painting is not here: the screen widget follows the screen buffer model
// through IBrowseObserver.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorReport.h"
#include "net/SshTarget.h"
#include "screen/PageChoice.h"

namespace quv {

class IProgress;
class TPrintSpool;

// The bars of the main window, in layout order.
enum class TBar { Tool, Kestal, Modem, CntrlSoftKey, ShiftSoftKey, SoftKey, Status };

// What the status bar shows, gathered by the session.
struct TStatusView {
  bool WideScreen = false;
  bool Connected = false;
  int64_t LinesInBuffer = 0;
  bool NumLock = false, CapsLock = false, ScrollLock = false;
  bool Log = false, Mini = false, Trace = false;
  // The transfer gauge in place of the screen size.
  bool Gauge = false;
  int64_t GaugeMax = 0, GaugeProgress = 0;
  // "ssh host:port" or "ssh (connecting)" while an SSH session is up or
  // being opened; empty otherwise.
  std::string SshConnection;
};

// Window position and client size (the settings' WindowLeft .. WindowHeight).
struct TWindowGeometry {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// File choosers.
enum class TFileChoice { Open, Save };

// The dialogs of the transfers: "Send File Selection" (send, and simulate
// with only the file name usable) and "Receive File Parameters" (the two
// check boxes only for ASCII).
enum class TTransferDialogKind { Send, Simulate, ReceiveAscii, ReceiveBinary };
struct TTransferDialog {
  TTransferDialogKind Kind = TTransferDialogKind::Send;
  std::string FileName;
  // Send: Character Delay (0 No Wait, 1 Paced By Echo), Line Delay (0 No
  // Wait, 1 Wait For A Character, 2 Wait For x/10 Seconds, 3 Wait For A
  // Keystroke), End Of Line (0 CR, 1 LF, 2 No Change, 3 CR-LF, 4 LF-CR),
  // Char To Wait For, Wait After Line (0..100), Ctrl-Z at EOF.
  int CharDelay = 0, LineDelay = 0, EndOfLine = 0;
  uint8_t WaitChar = 3;
  int WaitAfterLine = 0;
  bool EOFCtrlZ = false;
  // Receive ASCII: Ctrl-Z Ends Transfer, Suppress Control Characters.
  bool CtrlZEnd = false, SuppressCtrlChar = false;
};

// The print dialog: its range and print-to-file choice come preset and go
// back as the user left them on OK.
struct TPrintChoice {
  bool Selection = false;  // the range: the selection, else everything
  bool ToFile = false;     // print to a PDF file
  std::string FileName;    // the PDF's name, preset; the one chosen on OK
  // The dialog itself asked before a file of that name was replaced.
  bool ReplaceAsked = false;
  TPageChoice Pages;  // as the user left them on OK
};

// Where a print goes, and the screen font its pages use.
struct TPrintTarget {
  enum TKind { DefaultPrinter, ChosenPrinter, Pdf };
  TKind Kind = DefaultPrinter;  // ChosenPrinter: the last print dialog's
  std::string PdfFile;
  // The file the pages are written to: a temporary one beside PdfFile that
  // replaces it once the print has completed (empty: PdfFile itself).
  std::string WriteTo;
  std::string FontName = "Courier New";
  int FontSize = 10;
  TPageChoice Pages;
};

class IQuvView {
 public:
  virtual ~IQuvView() = default;

  // --- boxes ---
  // Shows a box modally; the button pressed (mr::), Cancel when closed.
  virtual int ShowMessage(const TMessageBox& box) = 0;
  // Closes every open box as if it were closed without a button (an
  // orderly end was asked for).
  virtual void CloseMessages() = 0;
  // Closes the innermost open box with that button (mr::), as if it had
  // been pressed; nothing when no box is open.
  virtual void AnswerMessage(int result) = 0;
  // The sound of BEL.
  virtual void Beep() = 0;

  // --- window ---
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  virtual void ShowStatus(const TStatusView& status) = 0;
  // The enabled and checked states of the command table changed.
  virtual void CommandsChanged() = 0;
  virtual void ShowRecentFiles(const std::vector<std::string>& names) = 0;
  // The settings changed as a whole: font, colours, bars, scroll bars, soft
  // key texts, screen options and the modem toolbar follow them.
  virtual void ApplyScreenProperties() = 0;
  // A bar was shown or hidden from the Window menu: the window grows or
  // shrinks by the bar so that the screen keeps its size.
  virtual void BarToggled(TBar bar, bool visible) = 0;
  // A scroll bar was switched from the Window menu: the window grows or
  // shrinks by the bar (horizontal: height, vertical: width).
  virtual void ScrollBarToggled(bool horizontal, bool on) = 0;
  // The window takes the size of a terminal screen of cols x rows cells.
  virtual void FitTerminal(int cols, int rows) = 0;
  virtual TWindowGeometry WindowGeometry() = 0;
  virtual void SetWindowGeometry(const TWindowGeometry& geometry) = 0;
  virtual void RedrawKestalBar() = 0;
  // The first byte or key ends the start-up panel at the next tick.
  virtual void CutStartupCountdown() = 0;
  // Scroll-back mode: the screen shows its browse cursor and both scroll
  // bars, and its keys move through the buffer, until Leave.
  virtual void EnterScrollBack() = 0;
  virtual void LeaveScrollBack() = 0;
  // The window closes (Exit, or an orderly end); the session's closing
  // sequence runs from there.
  virtual void RequestClose() = 0;

  // --- dialogs ---
  virtual std::optional<std::string> ChooseFile(TFileChoice kind, const std::string& title, const std::string& filter,
                                                const std::string& start) = 0;
  // The history window: an edit line over the caret with the typed lines
  // to pick from, the selected one preset. The text on OK, else nothing.
  virtual std::optional<std::string> ChooseHistoryLine(const std::vector<std::string>& lines,
                                                       const std::string& selected) = 0;
  virtual void OpenConfiguration() = 0;
  // A transfer dialog, edited in place; false when cancelled.
  virtual bool EditTransfer(TTransferDialog& dialog) = 0;
  // The soft key definition dialog under caption: twelve texts, or one for
  // the answerback, edited in place; false when cancelled.
  virtual bool EditSoftKeys(const std::string& caption, std::vector<std::string>& texts) = 0;
  // The keyboard mapping window (modal).
  virtual void OpenKeyMapWindow() = 0;
  virtual void ShowAbout() = 0;
  // Opens the user guide; false when it cannot be opened.
  virtual bool OpenHelp() = 0;
  // The window "PADS communication" opens (true) or closes (false); it
  // shows what the session's TPads holds.
  virtual void ShowPadsWindow(bool show) = 0;
  // The PADS status list, state, fields or busy flag changed.
  virtual void PadsChanged() = 0;
  // Progress of long loads and saves; null when the view shows none.
  virtual IProgress* Progress() = 0;
  virtual void SetBusy(bool busy) = 0;

  // --- find (memo: the memo viewer's, else the screen's) ---
  // The find window opens (modeless, on top) with the session's last search
  // text and options; its buttons call TSession::FindRequest (or
  // MemoFindRequest) later, from the event loop.
  virtual void OpenFindWindow(bool memo) = 0;
  // The find window's caption: 0 found, 1 searching, 2 not found.
  virtual void ShowFindStatus(int status, bool memo) = 0;
  // A find hit on a line: the view shows it (in the middle when it was not
  // inside the view).
  virtual void ShowFindHit(int32_t line, bool memo) = 0;
  // The 0-based line of the browse cursor (the screen's in scroll-back).
  virtual int32_t BrowseCursorLine(bool memo) = 0;

  // --- the memo viewer ---
  // Shows the viewer on the session's Memo lines, its caption and list or
  // view mode from the session. Modal: returns once the window is left
  // (the window calls TSession::MemoChoose or MemoLeave); else at once.
  virtual void ShowMemo(bool modal) = 0;
  // Closes the viewer (the session has already taken its result).
  virtual void CloseMemo() = 0;
  // The viewer's browse cursor to a 0-based line.
  virtual void SetMemoCursor(int32_t line) = 0;

  // --- bookmarks and tab stops ---
  // The bookmarks or the selection changed: the bookmark window follows.
  virtual void BookmarksChanged(bool memo) = 0;
  // Brings a line to the middle of the screen (or the viewer).
  virtual void CentreLine(int32_t line, bool memo) = 0;
  // The screen's bookmark window shows or hides.
  virtual void ShowBookmarkWindow(bool show) = 0;
  // The one-line edit dialog under caption; the text on OK, else nothing.
  virtual std::optional<std::string> AskText(const std::string& caption) = 0;
  // The tab stops dialog (modal), edited in place; false when cancelled.
  virtual bool EditTabStops(std::array<uint8_t, 132>& stops) = 0;
  // Closes the tab stops dialog as Cancel (a script has set the stops).
  virtual void CloseTabStops() = 0;
  // --- the mode name dialog and the mode tree (DM, CW, CB) ---
  // The mode name dialog, modeless and on top, with the name preset; its
  // buttons call the session's TSessionModes (OK, Cancel, Browse).
  virtual void ShowModeDialog(const std::string& name) = 0;
  // The same dialog asked modally: the text on OK, nothing on Cancel.
  virtual std::optional<std::string> AskModeName(const std::string& name) = 0;
  // The tree window of a mode listing (modal): one node per line, by depth
  // (0 top level); returns once closed.
  virtual void ShowModeTree(const std::string& caption, const std::vector<std::pair<int, std::string>>& nodes) = 0;
  virtual void CloseModeTree() = 0;

  // --- clipboard (text as Latin-1 bytes) ---
  virtual bool ClipboardHasText() = 0;
  // Characters outside Latin-1 come as "?"; empty when there is no text.
  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& latin1) = 0;
  virtual void ClearClipboard() = 0;

  // --- printing ---
  // The print dialog (selection and print-to-file options on); false on
  // Cancel. On OK the choice holds what the user picked, and the printer
  // picked is ChosenPrinter until the next dialog.
  virtual bool ChoosePrint(TPrintChoice& choice) = 0;
  // The page setup dialog of the printer that prints next.
  virtual void PrintSetup() = 0;
  // The system has a default printer.
  virtual bool HasDefaultPrinter() = 0;
  // The spool's pages at the target; pump as TPrintSpoolOptions::Pump (true
  // cancels and nothing is printed). False with the reason otherwise.
  virtual bool PrintPages(const TPrintSpool& spool, const TPrintTarget& target,
                          const std::function<bool(int64_t, int64_t)>& pump, std::string& error) = 0;

  // --- SSH connections ---
  // An unknown host key: "Accept and save", "Accept once" or "Cancel".
  virtual THostKeyAnswer AskHostKey(const THostKeyQuestion& question) = 0;
  // A password or passphrase, typed without echo; nothing on Cancel. The
  // view keeps no copy of it.
  virtual std::optional<TSecret> AskSecret(const TSecretQuestion& question) = 0;
};

}  // namespace quv
