// The session: the one object that assembles the program. It creates every
// part (settings, error reports, screen buffer, event engine, terminal,
// EBCDIC map, serial port, network connection, command table), owns every
// hook of the engine and connects the parts to each other. What only a
// window can do reaches the window through IQuvView; the main window and the
// headless host are its two views, so both take the same road.
//
// The operating system comes in through three doors the platform layer
// opens: the engine's host (message loop, clock), the network socket and
// the serial port's backend. Without a socket or a backend the program has
// no network or serial port (tools and tests that need neither).
//
// There are no mutable globals: a test builds its own session.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorReport.h"
#include "emulation/EbcdicMap.h"
#include "emulation/Terminal.h"
#include "engine/EventEngine.h"
#include "engine/Lines.h"
#include "keyboard/KeyMap.h"
#include "net/Dde.h"
#include "net/NetworkConnection.h"
#include "screen/BrowseModel.h"
#include "screen/Selection.h"
#include "session/Commands.h"
#include "session/ConnectOutcome.h"
#include "session/FileWatch.h"
#include "session/SessionTrace.h"
#include "session/View.h"
#include "settings/SettingsRec.h"
#include "transfer/LocalCommands.h"
#include "transfer/LogFiles.h"
#include "transfer/Pads.h"
#include "transfer/Paste.h"
#include "transfer/Transfers.h"

namespace quv {

namespace async32 {
class TComm;
class ICommBackend;
}  // namespace async32

// What the platform gives a session.
struct TSessionParts {
  // The TCP socket; null: a socket that never connects.
  INetSocket* Socket = nullptr;
  // The SSH socket for "ssh://" hosts; null: no SSH.
  ISshSocket* Ssh = nullptr;
  // The serial port's backend; null: no serial port.
  std::unique_ptr<async32::ICommBackend> CommBackend;
  // The program directory (with its trailing "/"); fixed files live there.
  std::string ProgramDir;
  // The date and the date and time in the system's short format; empty:
  // the C library's "%x" and "%x %X".
  std::function<std::string()> ShortDate, ShortDateTime;
};

class THeadlessHost;

// Positions of the script commands: LINE is a 0-based line of the buffer,
// negative counted from the end; COL is 1..132 (LINE:COL). False when the
// text is no such line or cell.
bool ParseBufferLine(const TBrowseModel& model, const std::string& text, int32_t& line);
bool ParseBufferPosition(const TBrowseModel& model, const std::string& text, int32_t& line, int& col);
class TSessionModes;
class TSessionDayFile;

// How boxes are answered while a command of the control socket runs: none
// is shown; questions get Yes, No or their default button, and the texts of
// all of them are told back. Only the boxes the command itself raises are
// answered: one raised by what comes in meanwhile (received data, a socket
// event, a tick, a nested event loop) is the user's to answer.
struct TBoxAnswering {
  enum TMode { Yes, No, Default };
  TMode Mode = Default;
  std::vector<std::string> Told;
  bool Error = false;  // an error box was raised
};

class TSession {
  class TEngineView;
  class TNullSocket;
  // First, because the parts below are built on them.
  IEngineHost& HostRef;
  IQuvView& ViewRef;
  std::unique_ptr<TEngineView> EngineAdapter;
  std::unique_ptr<TNullSocket> NullSocketHolder;

 public:
  TSession(IEngineHost& host, IQuvView& view, TSessionParts parts = {});
  // A session on the headless host, which is its own view.
  explicit TSession(THeadlessHost& headless);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // --- the parts ---
  TSettingsRec Settings = DefaultSettings();
  TErrorReporter Reporter;
  TBrowseModel Screen;
  // The memo viewer's lines (a file shown, or a list to choose from).
  TBrowseModel Memo;
  TEventEngine Engine;
  // The TN3270 map the terminal translates with, both ways.
  TEbcdicMap Ebcdic;
  TTerminal Terminal;
  TNetworkConnection Network;
  TCommandTable Commands;
  // The search of the buffer (Find, Find Next, Find Previous).
  TBufferSearch Finder;
  // What the command being run says besides its result, for the control
  // socket: tags as TControlAnswer's ('O', 'E', 'R'). Cleared before each
  // command of the socket.
  std::vector<std::pair<char, std::string>> CommandReplies;
  // The DDE conversation of the control socket (one at a time).
  TDdeConversation Dde;
  // Trace conversion: the trace file set and the live decoder.
  std::unique_ptr<TSessionTrace> Trace;
  // The mode listing (DM) and the marked conversion (CW, CB, double click).
  std::unique_ptr<TSessionModes> Modes;
  std::unique_ptr<TSessionDayFile> DayFile;
  // The log file, the background log, the debug capture, the transfer file.
  TLogFile Log;
  TBackgroundLog Bgl;
  TDebugCapture Debug;
  TTransferFile TransferFile;
  // Local commands typed at the switch prompt and the command file.
  std::unique_ptr<TLocalCommands> Local;
  // The PADS transfer of the window "PADS communication".
  std::unique_ptr<TPads> Pads;
  // Send, receive, simulate, playback and the host's transfers.
  std::unique_ptr<TFileTransfers> Transfers;
  // Paste send and receive of the Edit menu (SessionPaste.cpp).
  std::unique_ptr<TPaste> Paste;
  // The actions of Paste Send / Paste Receive and Paste to Disk: false,
  // with the reason in CommandReplies, when refused or failed.
  bool StartPaste(bool send);
  bool PasteToDisk(const TCommandArgs& args);

  IQuvView& View() { return ViewRef; }
  IEngineHost& Host() { return HostRef; }
  async32::TComm* Comm() { return CommPort.get(); }

  // --- program state ---
  const std::string& ProgramDir() const { return ProgDir; }
  const std::string& CurrentSettingsFile() const { return CurrentFile; }
  const std::string& ScreenFileName() const;
  bool SerialIsOpen() const { return SerialOpen; }
  bool NetworkConnected() const { return Network.NetworkConnected(); }
  // A session is up, or a connect or listen is under way.
  bool NetworkBusy() const { return Network.SessionOpen() || Network.Pending(); }
  bool Started() const { return StartDone; }
  // An orderly end was asked for: no box is shown any more.
  bool Ending() const { return EndRequested; }
  bool Closed() const { return ClosingDone; }

  // --- start and end ---
  // The program start after the window exists: settings file (command-line
  // parameters), connections the settings ask for, the day's screen
  // background file, the screen, the log-in line.
  void Start(const std::vector<std::string>& args);
  // The headless start: the terminal as after a reset on an 80 x 24 screen
  // of blank rows, wide screen off. No files, no connections.
  void StartHeadless();
  // The closing sequence of the window: the quit question (unless asked not
  // to, or an end was requested), settings saved, connections and files
  // closed, the screen buffer saved. False when the user keeps the window.
  bool Close(bool ask = true);
  // SIGTERM, SIGHUP: open boxes close, no new ones are shown, and the
  // window closes without the quit question as soon as it can.
  void RequestEnd();
  // Closing must wait while a receive loop or the start is on the stack.
  bool CanCloseNow() const { return StartDone && !Engine.InReceiveLoop(); }

  // --- commands (also reached through the command table) ---
  // Loads a settings-set file; a failure is reported and changes nothing.
  void OpenSettingsFile(const std::string& name);
  bool SaveSettings();
  bool SaveSettingsAs(const std::string& name);
  void SwitchSettings();
  void ResetTerminal();
  // Exit: both connections closed, every file closed, then the window.
  void Exit();
  int Connection(int kind, int action);
  void ConnectSerial();
  void DisconnectSerial();
  void ConnectNetwork();
  void Listen();
  void DisconnectNetwork();
  void EnterScrollBack();
  // Help > Debug: the debug capture and the escape sequence log; stopping
  // writes the debug log. False when it could not be switched.
  bool SetDebug(bool on);
  bool DebugOn() const;
  // The log file: on under a name (empty: LogFileName), off; false when
  // no log is open afterwards.
  bool LogOn(const std::string& name = "");
  void LogOff();
  // "Time stamp each line" of the log, kept in QuvWin.INI.
  bool LogTimeStamps() const { return Log.TimeStamps; }
  void SetLogTimeStamps(bool on);
  // Reads a command file (empty: CommandFileName); false when it could not
  // be read.
  bool LoadCommandFile(const std::string& name = "");
  // The history window of typed lines: 0 with the typed line (Left), -1
  // the line before (Up), +1 the line after (Down).
  void HistoryWindow(int how);
  // Sends an include file (BAT, INC) through the transfer file.
  bool SendIncludeFile(const std::string& path);
  // The CM button: trace conversion on or off (KESTAL only); false when
  // refused or the trace files could not be opened.
  bool SetTraceConversion(bool on);
  // MI, TR, CE: MINI trace, the trigger and error conversion (KESTAL only);
  // also the hooks of the local commands ("MFTON", "MFTOFF", ":COL", ":RTB").
  bool SetMiniTrace(bool on);
  bool MiniTraceOn() const;
  bool SetTrigger(bool on);
  bool SetErrorConversion(bool on);
  // The configuration changed the Vardo Files Directory: MINI trace goes off
  // and the name files close (they open again from the new folder).
  void VardoDirectoryChanged();
  // MH, MB, UB, CS: the trace display options (KESTAL only).
  bool SetTraceOption(TTraceOption option, bool on);

  // --- input from the window ---
  void TimerTick();
  // One key event record from the keyboard (DispatchEvent 3).
  void Key(const TKeyEvent& key);
  // A key went down with these modifiers (numLockSeen: 1 on, 0 off, -1
  // unknown), before its records follow; a key came up (the lock keys
  // toggle on release).
  void KeyDown(bool shift, bool ctrl, int numLockSeen);
  void KeyUp(uint16_t lockKey);
  // Lock keys as read at start.
  void SetLockKeys(bool caps, bool num, bool scroll);
  // A soft key (1..36) clicked on its bar.
  void SoftKey(int index);

  // --- keyboard map, soft keys, answerback ---
  // The active mappings, consulted for every key event.
  TKeyMapList KeyMapList;
  // KeymapFileName := name, and the map loaded from it (failures are
  // reported); false when the file could not be read.
  bool LoadKeyMap(const std::string& name);
  // Writes lines to the file and names it in KeymapFileName; false on failure.
  bool SaveKeyMap(const std::string& name, const std::vector<std::string>& lines);
  std::vector<std::string> KeyMapLines(TLineForm form) const;
  // The keymap window's OK: the question to save, then the active map from
  // the window's lines.
  void KeyMapWindowOk(const std::vector<std::string>& lines);
  // The keymap window's Load: a file chosen and loaded; its lines, or
  // nothing when none was chosen.
  std::optional<std::vector<std::string>> KeyMapWindowLoad();
  // Row 0..2: the F, Shift-F or Cntrl-F soft keys; 3: the answerback. With
  // args the texts are taken from them (first key on), else the dialog asks.
  bool DefineSoftKeys(int row, const TCommandArgs& args);

  // --- socket events (the platform connects them) ---
  void SocketDataAvailable();
  void SocketConnected();
  void SocketAvailable();
  void SocketClosed();
  void SocketError(const std::string& text);

  // --- SSH connections (SessionSsh.cpp) ---
  // The SSH socket's questions (the platform connects them): answered by
  // the script's connect (quvctl --accept-new-host-key) or by the user.
  void SshHostKeyQuestion(const THostKeyQuestion& question);
  void SshSecretQuestion(const TSecretQuestion& question);
  // "ssh host:port" or "ssh (connecting)"; empty without an SSH session.
  std::string SshConnectionText() const;
  // connect-network's arguments: --accept-new-host-key, and
  // --password-stdin PASSWORD (quvctl puts the line it read after the
  // option). False with a box for others. A script that waits is answered
  // once the session is up or the connect failed (ConnectOutcome).
  bool ConnectNetworkCommand(const TCommandArgs& args);
  // Keep-alives on network sessions: seconds between them (0: none), kept
  // as a program option; applies to the connections made from then on.
  int KeepAliveSeconds() const { return Network.KeepAliveSeconds(); }
  bool SetKeepAliveSeconds(int seconds);
  static constexpr int kKeepAliveMax = 3600;

  // --- the configuration dialog's actions ---
  void ReconnectSerial();
  void ReconfigureSerial();
  void ReconnectNetwork();
  // OK: the terminal takes 80 or 132 columns at once.
  void SetScreenWidth(bool wide);
  // OK, a settings file, the font button: the display attributes follow the
  // settings (existing text too), and the screen properties are applied.
  void ApplyDisplaySettings();
  void EbcdicMapFileNameChanged();

  // --- DDE conversation ---
  // Starts the conversation on a link; false while another one holds it.
  bool DdeServerOpen(IDdeLink& link);
  // One execute request of the conversation's program.
  void DdeExecute(const std::vector<std::string>& lines);
  // The conversation on that link ends, and its client link.
  void DdeServerClose(IDdeLink& link);

  // --- automation ---
  // While set, the boxes of the running command are answered as it says
  // instead of being shown (see TBoxAnsweringScope).
  TBoxAnswering* BoxAnswers = nullptr;
  // The nesting level BoxAnswers was set at: a box raised deeper, by an
  // event that came in meanwhile, is shown to the user.
  int BoxAnswersLevel = 0;
  // How deep the session is in handling something that came from outside
  // the running command: received bytes, socket and serial events, timer
  // ticks, deferred calls, nested event loops.
  int OutsideLevel() const { return OutsideDepth + Engine.ReceiveDepth; }
  // The answering in force for a box raised now; null: the user answers.
  TBoxAnswering* Answering() const { return BoxAnswers && BoxAnswersLevel == OutsideLevel() ? BoxAnswers : nullptr; }
  // Marks the work of its life as coming from outside.
  class TOutside {
   public:
    explicit TOutside(TSession& s) : S(s) { ++S.OutsideDepth; }
    ~TOutside() { --S.OutsideDepth; }
    TOutside(const TOutside&) = delete;
    TOutside& operator=(const TOutside&) = delete;

   private:
    TSession& S;
  };
  // The boxes being shown to the user, innermost last.
  const std::vector<const TMessageBox*>& OpenBoxes() const { return ShownBoxes; }
  // The innermost open box's text on one line; empty when none is open.
  std::string OpenBoxText() const;
  // Answers the innermost open box: Yes, No, OK or Cancel (as if pressed),
  // or without a choice as closing it would (Cancel, else No, else OK).
  // False with the reason when no box is open or it has no such button.
  enum class TBoxReply { Close, Yes, No, Ok, Cancel };
  bool AnswerOpenBox(TBoxReply reply, std::string* why = nullptr);
  // Called once when a command of the running request opens a modal window
  // (about, keyboard map, soft keys, configuration): the request is
  // answered then, while the window stays open for the user.
  std::function<void()> OnModalWindow;
  // Shows a modal window: the running request is told, and its answering
  // is not in force while the user works in the window. allowed: the
  // prefixes of the commands that act on the window ("memo-", "ftp-").
  void RunModal(const std::function<void()>& show, const std::vector<std::string>& allowed = {});
  // A command that answers only once a condition holds (ftp-wait): set by
  // the command, taken by the control request that ran it.
  struct TCommandWait {
    std::function<bool()> Done;
    // The reason the wait ended in failure (exit 1); empty while it goes on.
    std::function<std::string()> Failed;
    double Seconds = 60;
    std::string TimeoutText;
    // Only when the script asked to wait (run --wait).
    bool OnlyWithWait = false;
  };
  TCommandWait CommandWait;

  // --- FTP (SessionFtp.cpp) ---
  // The library's DOFTP, set by the program that links it; unset, the FTP
  // commands are disabled.
  std::function<void(char*, char*, char*, char*)> DoFtp;
  // Calls a Script... method of the open FTP dialog: false when no dialog
  // is open; Ok false with Why when the dialog refused.
  struct TFtpAnswer {
    bool Ok = false;
    std::string Why;
    std::vector<std::string> Out;
  };
  std::function<bool(const std::string& method, const std::vector<std::string>& args, TFtpAnswer& answer)> FtpWindow;
  // Opens the FTP dialog with the settings' four fields, or those given
  // (--host, --user, --account, --password-stdin VALUE); the settings stay.
  bool OpenFtp(const TCommandArgs& args);
  // The quit command: the quit question (unless an end was asked for), then
  // an orderly end as on SIGTERM. False when the user keeps the program.
  bool Quit();
  // The answering of typed text and keys from the control socket.
  TBoxAnswering& ControlBoxes() { return KeyBoxes; }
  // An activity a command started runs (transfer, replay, PADS, paste, a
  // string being sent).
  bool ActivityRunning() const;

  // --- PADS ---
  // The password's CR started the link: the window opens and links.
  void OpenPadsWindow();
  // Bytes reached the PADS ring, outside the receive loop.
  void PadsPoll();
  // While set, the questions of the running PADS command are answered as
  // it says (a command line from the control socket).
  std::unique_ptr<TBoxAnswering> PadsAnswers;

  // --- marking, copy and find (SessionMarking.cpp) ---
  // The find window's request: Find (FindFirst), Find Next or Find
  // Previous of text with the window's two options. The window is told
  // "searching", then found or not found; a request while a search runs is
  // ignored. True when found.
  enum class TFindKind { Next = 0, Previous = 1, First = 2 };
  bool FindRequest(TFindKind kind, const std::string& text, bool caseSensitive, bool fromCursor);
  // The last search's text and options, as the find window shows them.
  const std::string& FindText() const { return LastFindText; }
  bool FindCaseSensitive() const { return FindCase; }
  bool FindStartCursor() const { return FindFromCursor; }
  // The middle mouse button: with a selection, Copy and Unmark; else Paste
  // Send.
  bool MiddleButton();

  // --- the memo viewer (SessionMemo.cpp) ---
  struct TMemoRequest {
    std::string Caption;
    std::string FileName;
    // List mode: the user picks a line (Enter, double click) or cancels
    // (Esc); the window is modal. View mode: modeless unless Wait.
    bool ListMode = false;
    bool Wait = false;
    // Paste to Disk's proposed file and folder.
    std::string LogFileName, DirectoryPath;
  };
  // Loads the file into Memo and shows the viewer. List mode: the chosen
  // line, or nothing when cancelled. View mode: an empty text once shown
  // (or, with Wait, once closed). Nothing, with the error reported, when
  // the file cannot be opened.
  std::optional<std::string> OpenMemo(const TMemoRequest& request);
  bool MemoOpen() const { return MemoIsOpen; }
  bool MemoListMode() const { return MemoIsOpen && MemoList; }
  const std::string& MemoCaption() const { return MemoRequestShown.Caption; }
  // The window's acts: a line chosen in list mode (Enter, double click),
  // or the window left (Esc, Exit, title-bar close). Both close it.
  void MemoChoose(int32_t line);
  void MemoLeave();
  // The memo's find window and its menus' Find Forward / Backward.
  bool MemoFindRequest(TFindKind kind, const std::string& text, bool caseSensitive, bool fromCursor);
  const std::string& MemoFindText() const { return MemoFindString; }
  bool MemoPasteToDisk(const TCommandArgs& args);
  // While a modal window of ours is open, the control socket's `run` takes
  // only the commands acting on that window (ids starting with one of its
  // prefixes; for the memo viewer also those given --memo), clipboard-*
  // and quit.
  bool ModalAllows(const std::string& id, const TCommandArgs& args = {}) const;
  bool ModalOpen() const { return !ModalPrefixes.empty(); }

  // --- tab stops ---
  // The user's (or a script's) tab stops: the live stops and the saved
  // settings both take them, and the host no longer counts as their setter.
  void ApplyTabStops(const std::array<TBool8, 132>& stops);
  // --- printing (SessionPrint.cpp) ---
  // Prints a buffer model, or with markedOnly its selection, at the target:
  // the lines are spooled into memory under the progress window "Spooling
  // Print Area" (Cancel prints nothing), with the engine suspended so that
  // received data waits and nothing changes the lines being read, then the
  // view renders the pages. The screen's File > Print calls it with Screen;
  // another window with a buffer model of its own (the memo viewer) prints
  // that model through the same call. False with the reason in
  // CommandReplies when refused, cancelled or failed. A PDF file that
  // exists is replaced only after a Yes (replaceAsked: the print dialog
  // asked already; a script's request needs run --yes), and only once the
  // print has completed: the pages go to a temporary file beside it.
  bool PrintModel(const TBrowseModel& model, bool markedOnly, const TPrintTarget& target, bool replaceAsked = false);
  // The PDF of print to file: LogFileName with ".pdf" for its extension,
  // else "QuvWin32.pdf" in the program folder.
  std::string PrintFileName() const;
  bool PrintRunning() const { return Printing; }

  // --- status ---
  TStatusView Status() const;
  void RefreshStatusBar();
  // A "[*** ...]" line on the screen.
  void ShowLine(const std::string& text);

  friend class TSessionDayFile;

 private:
  class TViewPrompt;
  class TCommLine;
  class TSessionLine;
  class TSerialConnection;

  void WireHooks();
  void WireConnections();
  void BuildCommands();
  void BuildKeyCommands();
  // Marking, copy and find (SessionMarking.cpp): the actions of the Edit
  // menu's items, and the script-only commands.
  std::function<bool(const TCommandArgs&)> MarkingAction(const std::string& id);
  void BuildMarkingCommands();
  bool Refuse(const std::string& why);
  // Paste Send, Paste Receive, Paste to Disk, Cancel Paste (SessionPaste.cpp).
  void BuildPasteCommands();
  // The ftp-* commands of the FTP dialog (SessionFtp.cpp).
  void BuildFtpCommands();
  // The gauge of a running paste on the status bar.
  void PasteGauge(TStatusView& s) const;
  std::string LastFindText;
  bool FindCase = false, FindFromCursor = false;
  bool FindBusy = false;
  // Runs a search with the stored text and options and shows the hit.
  bool RunFind(TFindKind kind);
  // The memo's search: its own text, options and last hit.
  TBufferSearch MemoFinder;
  std::string MemoFindString;
  bool MemoFindCase = false, MemoFindFromCursor = false;
  bool RunMemoFind(TFindKind kind);
  // One search of a buffer with its search state; the hit is shown.
  bool SearchIn(TBrowseModel& model, TBufferSearch& finder, const std::string& text, bool caseSensitive,
                bool fromCursor, int32_t cursorLine, TFindKind kind, bool memo);
  // The buffer a command acts on: the memo with "--memo" (taken out of
  // args), else the screen. Null, refused, when the memo is not open.
  TBrowseModel* TargetOf(TCommandArgs& args, bool& memo);
  void BuildMemoCommands();
  // Bookmarks and tab stops (SessionBookmarks.cpp): the menu items'
  // actions and the script commands.
  std::function<bool(const TCommandArgs&)> BookmarkAction(const std::string& id);
  void BuildBookmarkCommands();
  bool MemoIsOpen = false, MemoList = false, MemoChosen = false;
  // The viewer's file as it was loaded: a change on disk is told once.
  TFileWatch MemoWatch;
  void MemoTick();
  TMemoRequest MemoRequestShown;
  std::string MemoReturnLine;
  std::vector<std::vector<std::string>> ModalPrefixes;
  // print [--selection] [--pdf FILE]; without arguments outside a script,
  // the print dialog.
  bool PrintCommand(const TCommandArgs& given);
  // A print that failed: the box (not for a script) and the refusal.
  bool PrintFailed(const std::string& why);
  bool Printing = false;
  // The engine stays suspended while a box is open or a buffer walk holds
  // it (EngineHolds > 0).
  bool BoxSuspended = false;
  int EngineHolds = 0;
  void SetEngineSuspended() { Engine.Suspended = BoxSuspended || EngineHolds > 0; }
  // Save Text As: every line, or the selection's, as a text file.
  bool SaveText(TCommandArgs args);
  void ReloadKeyMap();
  void ReportKeyMapLoad(const std::string& name, const TKeyMapLoad& result);
  void NameKeymapFile(const std::string& name);
  void UpdateCommands() { ViewRef.CommandsChanged(); }
  void ParseCommandLine(const std::vector<std::string>& args);
  // An "ssh://" host: opens the SSH session (or refuses it with a box).
  // False when the host name is not an SSH one.
  bool ConnectSsh();
  // The screen's size follows to the host (a window-change request).
  void SshTick();
  int SshCols = 0, SshRows = 0;
  unsigned SshAttempt = 0;  // counts SSH connects: an answer goes to its own
  // What the next connect brings from a script.
  TSshConnectAnswers NextSshAnswers;
  TConnectOutcome ConnectOutcome;
  void WriteLoggedInLine();
  void CloseConnectionsAndFiles();
  void SaveSettingsAtExit();
  void TakeWindowGeometry();
  void SetCaptionFor(const std::string& name);
  void ApplySettingsToView();
  bool WriteSettingsFile();
  void ToggleBarSetting(TBar bar, TBool8& setting);
  void ToggleScrollBar(bool horizontal, const TCommandArgs& args);
  std::string DateText() const;
  std::string DateTimeText() const;
  // Attributes registered from the old display settings follow the new.
  void RemapDisplayAttributes(const TSettingsRec& before);

  class TLogCapture;
  void WireLogs();
  // Transfers (SessionTransfers.cpp): the part, its commands, the dialogs.
  void WireTransfers();
  void BuildTransferCommands();
  // The send, receive or simulate dialog filled from the settings; on OK
  // its fields go back into them. Automation takes the preset values.
  bool RunTransferDialog(TTransferDialogKind kind, const TCommandArgs& args, std::string& name);
  void TransfersChanged();
  // A file chooser that automation answers with the preset name.
  std::optional<std::string> ChooseFileOrPreset(TFileChoice kind, const std::string& title, const std::string& filter,
                                                const std::string& start);
  void CloseLogs();
  std::unique_ptr<TLogCapture> LogCapture;
  void WirePads();

  std::unique_ptr<TViewPrompt> Prompt;
  std::unique_ptr<async32::TComm> CommPort;
  std::unique_ptr<TSerialConnection> SerialConn;
  std::unique_ptr<ISerialLine> SerialLine;
  std::unique_ptr<INetworkLine> NetworkLine;
  std::function<std::string()> ShortDate, ShortDateTime;

  std::string ProgDir;
  std::string CurrentFile;
  std::vector<std::string> RecentNames;
  TBoxAnswering KeyBoxes;
  int OutsideDepth = 0;
  std::vector<const TMessageBox*> ShownBoxes;
  IDdeLink* DdeLink = nullptr;
  bool DdeCaption = false;
  void CloseDdeClient();
  std::string FirstSettingsFile, SecondSettingsFile;
  int ActiveSettingsFile = 1;
  bool SerialOpen = false;
  // A fast host adds thousands of lines a second: the status bar shows the
  // first new line count at once and then the last one at each timer tick.
  void LineCountChanged();
  bool LineCountHeld = false;
  bool LineCountPending = false;
  bool StartDone = false;
  bool EndRequested = false;
  bool ClosingDone = false;
  // The display settings the attributes were last registered from.
  TSettingsRec DisplayedSettings = DefaultSettings();
};

// Boxes answered for the life of the scope: those raised at the level the
// scope was made at, not those of events handled deeper meanwhile.
class TBoxAnsweringScope {
 public:
  TBoxAnsweringScope(TSession& s, TBoxAnswering& answers)
      : S(s), Previous(s.BoxAnswers), PreviousLevel(s.BoxAnswersLevel) {
    s.BoxAnswers = &answers;
    s.BoxAnswersLevel = s.OutsideLevel();
  }
  ~TBoxAnsweringScope() {
    S.BoxAnswers = Previous;
    S.BoxAnswersLevel = PreviousLevel;
  }
  TBoxAnsweringScope(const TBoxAnsweringScope&) = delete;
  TBoxAnsweringScope& operator=(const TBoxAnsweringScope&) = delete;

 private:
  TSession& S;
  TBoxAnswering* Previous;
  int PreviousLevel;
};

// A host and view for sessions without a message loop, lines or window:
// deferred work runs at once, nothing is connected, boxes are answered by a
// prompt (Cancel without one). Used by quvreplay, tests and benchmarks.
class THeadlessHost : public IEngineHost, public IQuvView {
 public:
  // The SSH questions: answered by these (Cancel without them); each one
  // asked is counted.
  std::function<THostKeyAnswer(const THostKeyQuestion&)> HostKeyAnswer;
  std::function<std::optional<TSecret>(const TSecretQuestion&)> SecretAnswer;
  std::vector<THostKeyQuestion> HostKeyQuestions;
  int SecretQuestions = 0;
  THostKeyAnswer AskHostKey(const THostKeyQuestion& q) override {
    HostKeyQuestions.push_back(q);
    return HostKeyAnswer ? HostKeyAnswer(q) : THostKeyAnswer::Cancel;
  }
  std::optional<TSecret> AskSecret(const TSecretQuestion& q) override {
    ++SecretQuestions;
    return SecretAnswer ? SecretAnswer(q) : std::nullopt;
  }
  // IEngineHost
  bool SerialIsOpen() override { return false; }
  long SerialRead(uint8_t*, size_t) override { return -1; }
  size_t SerialBytesWaiting() override { return 0; }
  uint32_t SerialWrite(uint8_t) override { return 0; }
  void SerialSetBreak(bool) override {}
  void SerialPurgeInput() override {}
  bool NetworkIsConnected() override { return false; }
  long NetworkRead(uint8_t*, size_t) override { return -1; }
  void NetworkSend(const uint8_t*, size_t) override {}
  bool NetworkIsTelnetPort() override { return false; }
  void PostSerialBatch(size_t) override {}
  bool SerialBatchQueued() override { return false; }
  void PostSocketDrain() override {}
  bool SocketDrainQueued() override { return false; }
  void ProcessEvents(unsigned) override {}
  void WaitEvents(unsigned ms) override;
  uint64_t TickCountMs() override;

  // IQuvView
  IMessagePrompt* Answers = nullptr;
  std::vector<std::string> Messages;  // texts of every box
  int Beeps = 0;
  TStatusView LastStatus;
  bool ScrollBackShown = false;
  int ShowMessage(const TMessageBox& box) override;
  void CloseMessages() override {}
  void AnswerMessage(int) override {}
  void Beep() override { ++Beeps; }
  void SetCaption(const std::string& caption) override { Caption = caption; }
  void SetApplicationTitle(const std::string&) override {}
  void ShowStatus(const TStatusView& status) override { LastStatus = status; }
  void CommandsChanged() override {}
  void ShowRecentFiles(const std::vector<std::string>&) override {}
  void ApplyScreenProperties() override {}
  void BarToggled(TBar, bool) override {}
  void ScrollBarToggled(bool, bool) override {}
  void FitTerminal(int, int) override {}
  TWindowGeometry WindowGeometry() override { return Geometry; }
  void SetWindowGeometry(const TWindowGeometry& g) override { Geometry = g; }
  void RedrawKestalBar() override {}
  void CutStartupCountdown() override {}
  void EnterScrollBack() override { ScrollBackShown = true; }
  void LeaveScrollBack() override { ScrollBackShown = false; }
  void RequestClose() override { CloseRequested = true; }
  // What the file choosers and the history window answer; empty: Cancel.
  std::function<std::optional<std::string>(TFileChoice, const std::string&, const std::string&)> FileChooser;
  std::function<std::optional<std::string>(const std::vector<std::string>&, const std::string&)> HistoryChooser;
  std::optional<std::string> ChooseFile(TFileChoice kind, const std::string& title, const std::string&,
                                        const std::string& start) override {
    return FileChooser ? FileChooser(kind, title, start) : std::nullopt;
  }
  std::optional<std::string> ChooseHistoryLine(const std::vector<std::string>& lines,
                                               const std::string& selected) override {
    return HistoryChooser ? HistoryChooser(lines, selected) : std::nullopt;
  }
  void OpenConfiguration() override {}
  // What the transfer dialogs answer; empty: Cancel.
  std::function<bool(TTransferDialog&)> TransferDialogAnswer;
  bool EditTransfer(TTransferDialog& dialog) override {
    return TransferDialogAnswer ? TransferDialogAnswer(dialog) : false;
  }
  bool EditSoftKeys(const std::string&, std::vector<std::string>&) override { return false; }
  void OpenKeyMapWindow() override {}
  void ShowAbout() override {}
  bool OpenHelp() override { return false; }
  void ShowPadsWindow(bool show) override { PadsWindowShown = show; }
  void PadsChanged() override { ++PadsChanges; }
  // The progress of long loops (a print's spool); none when null.
  IProgress* ProgressView = nullptr;
  IProgress* Progress() override { return ProgressView; }
  void SetBusy(bool) override {}
  bool ClipboardHasText() override { return Clipboard.has_value(); }
  std::string ClipboardText() override { return Clipboard.value_or(std::string()); }
  void SetClipboardText(const std::string& latin1) override { Clipboard = latin1; }
  void ClearClipboard() override { Clipboard.reset(); }
  void OpenFindWindow(bool) override { ++FindWindowOpened; }
  void ShowFindStatus(int status, bool) override { FindStatus = status; }
  void ShowFindHit(int32_t line, bool) override { FindHitLine = line; }
  int32_t BrowseCursorLine(bool) override { return 0; }
  // The memo viewer: shown (modal or not) and closed; a modal one answers
  // through MemoAnswer (the session's MemoChoose or MemoLeave), else it is
  // left at once.
  std::function<void()> MemoAnswer;
  int MemoShown = 0;
  void ShowMemo(bool modal) override {
    ++MemoShown;
    if (modal && MemoAnswer) MemoAnswer();
  }
  void CloseMemo() override {}
  void SetMemoCursor(int32_t) override {}
  void BookmarksChanged(bool) override {}
  void CentreLine(int32_t line, bool) override { CentredLine = line; }
  void ShowBookmarkWindow(bool show) override { BookmarkWindowShown = show; }
  // What the one-line edit dialog answers; empty: Cancel.
  std::function<std::optional<std::string>(const std::string&)> TextAnswer;
  std::optional<std::string> AskText(const std::string& caption) override {
    return TextAnswer ? TextAnswer(caption) : std::nullopt;
  }
  bool EditTabStops(std::array<TBool8, 132>&) override { return false; }
  void CloseTabStops() override {}
  int32_t CentredLine = -1;
  bool BookmarkWindowShown = false;
  // The mode name dialog and the mode tree: shown, and answered by
  // ModeNameAnswer (empty: the preset is taken) and TreeAnswer.
  std::function<std::optional<std::string>(const std::string&)> ModeNameAnswer;
  std::function<void()> TreeAnswer;
  int ModeDialogShown = 0;
  std::vector<std::pair<int, std::string>> TreeNodes;
  void ShowModeDialog(const std::string&) override { ++ModeDialogShown; }
  std::optional<std::string> AskModeName(const std::string& name) override {
    return ModeNameAnswer ? ModeNameAnswer(name) : std::optional<std::string>(name);
  }
  void ShowModeTree(const std::string&, const std::vector<std::pair<int, std::string>>& nodes) override {
    TreeNodes = nodes;
    if (TreeAnswer) TreeAnswer();
  }
  void CloseModeTree() override {}
  // Printing: the dialog's answer (empty: Cancel), whether a default
  // printer exists, and the text of each printed line with the target.
  std::function<bool(TPrintChoice&)> PrintDialogAnswer;
  bool DefaultPrinter = false;
  int PrintSetups = 0;
  std::vector<std::u16string> PrintedLines;
  TPrintTarget LastPrintTarget;
  bool ChoosePrint(TPrintChoice& choice) override { return PrintDialogAnswer ? PrintDialogAnswer(choice) : false; }
  void PrintSetup() override { ++PrintSetups; }
  bool HasDefaultPrinter() override { return DefaultPrinter; }
  bool PrintPages(const TPrintSpool& spool, const TPrintTarget& target,
                  const std::function<bool(int64_t, int64_t)>& pump, std::string& error) override;
  int FindWindowOpened = 0;
  int FindStatus = -1;
  int32_t FindHitLine = -1;
  std::optional<std::string> Clipboard;
  bool PadsWindowShown = false;
  int PadsChanges = 0;

  std::string Caption;
  TWindowGeometry Geometry;
  bool CloseRequested = false;
};

}  // namespace quv
