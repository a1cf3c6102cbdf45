// TTerminal: the terminal state and the screen operations through which all
// terminal output reaches the screen buffer, the byte intake of received
// bytes (terminal-type translation, controls that act at once, escape
// sequences), and the actions of the recognised sequences.
//
// Layers, each driven only by the one above:
//   TerminalByte / TerminalBlock   intake: translation, controls, runs
//   Interpret + MatchSequence      recogniser (SequenceTable.h): action codes
//   Act(code)                      meaning: cursor, erase, modes, replies
//   DisplayChar / DisplayText ...  screen operations on TBrowseModel
//
// Plain text is taken in bulk: TerminalBlock scans to the next byte that is
// not plain for the terminal type and hands the run to DisplayText, which
// writes it with one WriteText per screen row. The result is the same as
// byte by byte.
//
// Cell placement on double-size rows: on a double-width or double-height row
// the cursor moves two columns per character, and the character of cursor
// column c is stored in cell (c + 1) / 2 with an attribute of twice the font
// size, so that the screen paints that cell over columns c and c + 1. The
// row conversions keep the cells and change only their size.
//
// Modes the host switches (VT52 mode, screen width, wrap, new line, local
// echo, tab stops) are run-time state: SettingsForSaving gives the settings
// without them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "emulation/EbcdicMap.h"
#include "emulation/EscapeLog.h"
#include "emulation/HostTransfer.h"
#include "emulation/SequenceTable.h"
#include "base/ErrorReport.h"
#include "screen/BrowseModel.h"
#include "settings/SettingsRec.h"

namespace quv {

class TEventEngine;

// Where the text shown on the screen is copied: the user's log file and a
// running receive of the displayed text. Implemented by the log and
// transfer part; without one nothing is copied.
class IDisplayCapture {
 public:
  virtual ~IDisplayCapture() = default;
  virtual bool LogOpen() = 0;
  // Shown bytes into the log buffer. A failing write switches logging off
  // and is reported once; later calls see LogOpen() false.
  virtual void LogPut(const uint8_t* data, size_t size) = 0;
  // A kind-0 receive of the displayed text runs.
  virtual bool ReceiveTextActive() = 0;
  // One displayed byte (also Ctrl-Z, which the receive handles by its rule).
  virtual void ReceiveText(uint8_t ch) = 0;
};

inline constexpr int kMaxScreenRows = 43;

// Settings the host can switch (bits of the run-time mode bookkeeping).
namespace hm {
inline constexpr unsigned Wrap = 1, NewLine = 2, LocalEcho = 4, Wide = 8, Tabs = 16;
}

// A line-drawing code 0x5F..0x7E as the code page 437 code the screen shows.
uint8_t GraphicsMap(uint8_t ch);
// The line-drawing symbols of line ends (d CR, e LF, h NL) are drawn by
// codes of their own, which the log and the screen file get as the host's
// letters: a line end there would split the line.
namespace lineend {
inline constexpr uint8_t CR = 0x0E, LF = 0x0F, NL = 0x10;
}
// The code a line-drawing cell is stored with (GraphicsMap, but the line
// ends take their own codes), and the byte the log and the screen file get
// for a stored code.
uint8_t GraphicsCell(uint8_t hostCh);
const uint8_t* CellFileCodes();

// A line-size value of LineFlags.
namespace ls {
inline constexpr uint8_t Normal = 0, DoubleWidth = 1, DoubleTop = 2, DoubleBottom = 4;
}

struct TSavedCursor {
  int Col = 1, Row = 1;
  int Attr = 0;
  bool ShiftIn = true, G0Graphics = false, G1Graphics = false;
};

// The terminal state (1-based screen coordinates).
struct TTerminalState {
  int CursorCol = 1, CursorRow = 1;
  int LeftCol = 1, RightCol = 80;
  int ScreenRows = 24;
  int LineWidth = 132;
  int HomeCol = 1, HomeRow = 1;
  int ScrollTop = 1, ScrollBottom = 24;
  int CurAttr = 0;
  std::array<uint8_t, kMaxScreenRows + 2> LineFlags{};  // index = row
  bool G0Graphics = false, G1Graphics = false;
  bool ShiftIn = true;
  bool OriginMode = false;
  TSavedCursor SavedCursor;
  bool KeyboardLocked = false;

  // Recogniser.
  bool EscActive = false;
  std::array<uint8_t, kEscBufferSize> EscBuffer{};
  size_t EscLength = 0;
  // EscLength when the collected bytes last ended in the parameters of a
  // sequence of terminal type EscParamsType (0: they did not).
  size_t EscParamsLength = 0;
  int EscParamsType = -1;
  uint8_t EscParamsClass = 0;
  TParams Params;  // of the last sequence whose action parsed them

  // Host-announced transfer file name.
  bool TransferNameCapture = false;
  std::string TransferName;
};

inline constexpr std::string_view kKestalOnlyText =
    "Option only for Terminal Type = KESTAL\rChange in SETUP|CONFIGURE|DISPLAY|EMULATION";

class TTerminal {
 public:
  TTerminal(TBrowseModel& screen, TSettingsRec& settings, TEventEngine& engine, TErrorReporter& reporter);
  ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  TTerminalState State;
  TEscapeLog EscapeLog;
  THostTransfer Transfer;

  // --- connections (all optional) ---
  IDisplayCapture* Capture = nullptr;
  const TEbcdicMap* Ebcdic = nullptr;  // TN3270 inbound translation
  std::function<void()> OnBeep;
  std::function<void()> OnLineCount;  // the buffer's line count changed
  // Displayable bytes leave the intake here (the engine's DisplayByte,
  // where trace decoding may take them). Empty: DisplayChar.
  std::function<void(uint8_t)> DisplayByteOut;
  // True while something other than the screen takes displayed bytes;
  // plain runs then go through DisplayBlockOut, or byte by byte through
  // DisplayByteOut when it is empty.
  std::function<bool()> DisplayDiverted;
  std::function<void(const uint8_t*, size_t)> DisplayBlockOut;
  // Marked-area conversion: takes DisplayLine texts while it writes its file.
  std::function<bool(const std::string&)> LineDiversion;
  // The VMI name record (25 bytes) of a number, when the name file has it.
  std::function<std::optional<std::string>(uint16_t)> VmiName;
  // An ETX or DECSC while a DDE client conversation is open.
  std::function<void()> OnLineEnd;
  // While set, the terminal answers nothing: its reports, the answerback,
  // the ETX acknowledgement and a host transfer's Y or N are dropped, and
  // no host transfer starts. Set while text that did not come from the host
  // (a paste receive) is fed in.
  bool RepliesOff = false;

  // --- terminal type ---
  // The type in force: the Emulation setting, or the host's VT52 / VT100
  // switch while the setting is unchanged.
  int RuntimeEmulation() const;

  // --- lifecycle ---
  // The terminal reset (start-up and Reset Terminal): line sizes, character
  // sets, origin and keyboard modes, attributes, screen width from the
  // settings; the cursor stays. Ends any sequence being collected.
  void Reset();
  // Makes sure the buffer holds the screen's rows (blank lines added).
  void EnsureScreenLines();

  // --- intake ---
  void TerminalByte(uint8_t ch);
  // Received bytes as TerminalByte would take them one by one. Returns how
  // many were taken: all, or fewer when a transfer started or ended inside
  // the block (up to the end of the step that started or ended it).
  size_t TerminalBlock(const uint8_t* data, size_t size);

  // --- screen operations ---
  void UpdateCursor();
  void DisplayChar(uint8_t ch);
  // A run of printable bytes (32..255 without 127), as DisplayChar of each.
  void DisplayText(const uint8_t* data, size_t size);
  void DisplayLine(std::string_view text, int attr, int row);
  void ScrollRegion(bool up, int count, int attr, int left, int top, int right, int bottom, bool repaint);
  void LineFeedScroll(int row);
  void EraseArea(int startCol, int startRow, int endCol, int endRow, int attr, bool repaint);
  void RepaintArea(int col1, int row1, int col2, int row2);
  void SetScreenWidth(bool wide);
  void PutCell(uint8_t ch, int col, int row, int attr, bool paint);
  uint8_t GetCellChar(int col, int row) const;
  int GetCellAttr(int col, int row) const;
  void SetCellAttr(int col, int row, int attr);
  void MakeRowDoubleHeight(int row);
  void MakeRowDoubleWidth(int row);
  void MakeRowSingle(int row, uint8_t previousSize);
  void ClearRegionAttr();
  void ShowVmiName(uint16_t number, uint8_t indent);
  void Beep();
  void RefreshStatusBar();

  // Attribute of the configured colours and font, no style.
  int NormalAttr();
  // The nine trace decoder attributes registered by the reset.
  std::array<int, 9> TraceAttrs{};

  // --- escape sequence log ---
  // Opens or closes "quvwin.esl" in the given folder; 0 or an error code.
  uint32_t SetEscapeLogOn(bool on, const std::string& folder);

  // --- run-time modes ---
  // The settings as they should be saved: the modes the host switched are
  // given back their values from before, unless the user changed them since.
  TSettingsRec SettingsForSaving(const TSettingsRec& live) const;
  // The user confirmed the settings in use (configuration dialog, a settings
  // file opened): they are the user's values from now on.
  void AcceptSettings();
  // The user has set these modes (hm:: bits) anew: the host no longer
  // counts as their setter, and they are saved as they are.
  void UserSetModes(unsigned bits) { HostChanged &= ~bits; }

  TBrowseModel& Screen() { return ScreenRef; }
  TSettingsRec& Settings() { return SettingsRef; }

 private:
  // Intake.
  void Interpret(uint8_t ch);
  TMatchResult MatchShort(int type, const uint8_t* buf, size_t n);
  // Action, escape log and reset of the collected bytes at a sequence's end.
  void EndSequence(const TMatchResult& r);
  // A whole CSI sequence at p taken at once; the bytes used, 0 for none.
  size_t WholeCsi(const uint8_t* p, size_t n);
  // What cached SGR sequences in a row leave to be done once after the
  // last of them: its parameters and collected bytes into the state.
  struct TSgrPending {
    const uint8_t* Bytes = nullptr;  // the last sequence's bytes after ESC
    size_t Length = 0;
    int Slot = -1;
    int Type = 0;
    bool BasisChecked = false;
  };
  // An SGR sequence at p found in the cache: its attribute applied, the
  // rest left in pending (done at once while the escape log is open); the
  // bytes used, 0 for none.
  size_t CachedSgr(const uint8_t* p, size_t n, TSgrPending& pending);
  void FinishSgr(TSgrPending& pending);
  // Length of the leading run of plain bytes (of the type in PlainType).
  size_t PlainRun(const uint8_t* p, size_t n) const;
  // A run of displayable bytes: to the display path (when diverted) or
  // DisplayText.
  void ShowRun(const uint8_t* data, size_t size);
  // TN3270: the leading run of host codes that the inbound map makes plain,
  // shown in terminal codes; the bytes used.
  size_t InboundRun(const uint8_t* data, size_t size);
  // A plain run of run bytes at data and what follows it while it is plain
  // text and cached SGR sequences that fit on the cursor's row, written at
  // once; the bytes used, 0 when the run is for DisplayText.
  size_t DisplayRow(const uint8_t* data, size_t size, size_t run);
  void RebuildPlainTable(int type);
  void ToDisplay(uint8_t ch);
  // Actions.
  void Act(uint8_t code);
  const TParams& Parse();
  int ParamN() const;  // first parameter, 1 when 0 or absent
  void Send(std::initializer_list<uint8_t> bytes);
  void SendString(std::string_view text);
  void SelectGraphicRendition();
  void ApplySgr();
  void SetModes(bool on);
  void SetDecModes(bool on);
  void DeviceStatusReport();
  void DeviceAttributes();
  void DeleteChars();
  void SetRegion();
  void TransferNameControl();
  void CaptureTransferName(uint8_t ch);
  void HostTransferRequest(bool hostSends);
  void ColumnMode(bool wide);
  void CursorTo(int col, int row);
  // Screen helpers.
  bool GraphicsActive() const { return State.ShiftIn ? State.G0Graphics : State.G1Graphics; }
  void WrapBeforePrint(bool& pendingLF);
  void BottomCheck(bool& pendingLF);
  void PrintSized(uint8_t ch);
  void ShiftLineSizesUp();
  int DoubledAttr(int attr);
  int SizedAttr(int attr, int size);
  int ColoursAttr(int attr, TColor fore, TColor back);
  void LogBytes(const uint8_t* data, size_t size);
  void ResizeRow(int row, int size);
  // Host-switched settings: remember the user's value before the first
  // change, the host's value after each.
  void BeforeHostChange(unsigned bits);
  void AfterHostChange(unsigned bits);
  void UserValuesInto(TSettingsRec& rec) const;
  void RestoreUserModes();

  TBrowseModel& ScreenRef;
  TSettingsRec& SettingsRef;
  TEventEngine& EngineRef;
  TErrorReporter& ReporterRef;

  // The host's VT52 / VT100 switch and the setting it was made under.
  std::optional<uint8_t> HostEmulation;
  uint8_t HostEmulationBase = 0;
  // Plain bytes of the type in PlainType: shown without any rule.
  std::array<bool, 256> Plain{};
  int PlainType = -1;
  // Attribute caches of the hot paths.
  int DoubledFrom = -1, DoubledTo = 0;
  // Matcher results of one-byte buffers and of '[' and a parameter byte,
  // per terminal type.
  static constexpr int kShortTypes = 5;
  struct TShortMatch {
    bool Known = false;
    TMatchResult Result;
  };
  std::array<std::array<TShortMatch, 267>, kShortTypes> ShortMatches{};
  // Results of SGR sequences: the attribute before, the parameters and the
  // attribute after, valid for the attribute table generation and the
  // settings the attributes are made from.
  struct TSgrEntry {
    // The bytes (at most 16) as two words, the bytes past the length zero.
    uint64_t KeyA = 0, KeyB = 0;
    // The length, the terminal type and the attribute before (SgrTag);
    // no sequence has length 0.
    uint64_t Tag = kSgrEmpty;
    int32_t To = 0;
  };
  static constexpr uint64_t kSgrEmpty = 0;
  // Sets of four slots: a host's few dozen sequences (a style and a colour
  // per word, each reset) find room without pushing each other out.
  static constexpr size_t kSgrSlots = 256;
  std::array<TSgrEntry, kSgrSlots> SgrCache{};
  std::array<TParams, kSgrSlots> SgrParams{};      // the parameters of each entry
  std::array<uint8_t, kSgrSlots / 4> SgrVictim{};  // per set: the slot a new entry takes
  struct TSgrBasis {
    uint64_t Generation = ~uint64_t{0};
    TColor Fore = 0, Back = 0, Blink = 0;
    int FontSize = -1;
    decltype(TSettingsRec::FontName) FontName;
  } SgrBasis;
  // True when the cache entries were made from the attributes and settings
  // in use; otherwise the cache is emptied and the basis renewed.
  bool SgrBasisCurrent();
  void RenewSgrBasis();
  // The SGR sequence of these n bytes (after ESC) applied from the cache;
  // false when it is not there. readable: the bytes that may be read there.
  bool SgrFromCache(int type, const uint8_t* bytes, size_t n, size_t readable);
  // The cache slot of these bytes from the current attribute, -1 when they
  // are not there (the basis is not checked).
  int SgrLookUp(int type, const uint8_t* bytes, size_t n, size_t readable);
  bool SgrBasisCheck();  // SgrBasisCurrent for the other source file
  // Values of host-switched settings before the host changed them, and the
  // values it set (fields of the bits in HostChanged).
  unsigned HostChanged = 0;
  struct THostModes {
    TBool8 Wrap = 0, NewLine = 0, LocalEcho = 0;
    uint8_t WideScreen = 0;
    std::array<TBool8, 132> TabStops{};
  } UserModes, HostModes;
};

// --- for the main window ---
// Reset Terminal: the terminal state (and the engine's keyboard modes).
void ResetTerminalState(TTerminal& terminal);
// The refusal text of the options that need KESTAL, when the terminal type
// in force is not KESTAL; nothing when the option may act.
std::optional<std::string> KestalOnlyRefusal(const TTerminal& terminal);
// The same check for a command handler: shows the refusal in the message
// dialog and returns true when the option must not act.
bool RefuseUnlessKestal(const TTerminal& terminal, TErrorReporter& reporter);

}  // namespace quv
