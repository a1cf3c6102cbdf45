// The settings record: every user setting of the terminal, stored byte for
// byte as a settings-set file (".QSE"). The file is exactly 14044 bytes with
// no header; integers are little-endian, a string[n] is a length byte and n
// character positions. The record is decoded field by field through one
// offset table (VisitSettingsFields), never by casting a packed struct.
//
// Everything a file holds survives a read and a write unchanged: booleans are
// kept as their byte, strings keep all their character positions (also the
// ones past the length), reserved areas keep their bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

inline constexpr size_t kSettingsRecSize = 14044;

// A one-byte boolean that keeps whatever byte the file held.
using TBool8 = uint8_t;
// A Windows colour value 0x00BBGGRR.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clYellow = 0x00FFFF;

// Font style set bits.
inline constexpr uint8_t fsBold = 1u << 0;
inline constexpr uint8_t fsItalic = 1u << 1;
inline constexpr uint8_t fsUnderline = 1u << 2;
inline constexpr uint8_t fsStrikeOut = 1u << 3;

// string[N]: a length byte and N character positions.
template <size_t N>
struct TShortString {
  uint8_t Len = 0;
  std::array<uint8_t, N> Chars{};

  static constexpr size_t Capacity = N;

  // The text; a length byte beyond the capacity (a damaged or foreign file)
  // reads as the capacity, never past the field.
  std::string str() const {
    size_t n = Len < N ? Len : N;
    return std::string(reinterpret_cast<const char*>(Chars.data()), n);
  }
  // Stores at most maxLen (default: the capacity) characters.
  void assign(std::string_view text, size_t maxLen = N) {
    size_t n = text.size();
    if (n > maxLen) n = maxLen;
    if (n > N) n = N;
    Len = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) Chars[i] = static_cast<uint8_t>(text[i]);
  }
  bool empty() const { return Len == 0; }
};

using TString32 = TShortString<32>;
using TString80 = TShortString<80>;
using TString255 = TShortString<255>;

// One of the nine display attributes of the trace decoder (20 bytes).
struct TAttrEntry {
  TColor Foreground = 0;
  TColor Background = 0;
  uint8_t Style = 0;
  uint8_t Size = 0;  // a copy of FontSize when the defaults were set
  std::array<uint8_t, 10> Reserved{};
};

// A trigger condition: message number, data offset, mask, value (8 bytes).
struct TTriggerEntry {
  uint16_t MsgNumber = 0;
  uint16_t DataOffset = 0;
  uint16_t Mask = 0;
  uint16_t Value = 0;
};

template <size_t N>
using TReserved = std::array<uint8_t, N>;

enum TEmulationType : uint8_t { etKestal = 0, etVT100 = 1, etVT220 = 2, etTN3270 = 3 };
enum TFlowControl : uint8_t { fcNone = 0, fcRtsCts = 1, fcDtr = 2, fcXonXoff = 3 };

// Baud rates by BaudRate index.
inline constexpr std::array<uint32_t, 15> kBaudRates = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                        19200, 38400, 56000, 57600, 115200, 128000, 256000};

struct TSettingsRec {
  uint8_t ComPort = 0;
  uint8_t BaudRate = 0;
  uint8_t DataBits = 0;
  uint8_t StopBits = 0;
  uint8_t Parity = 0;
  uint8_t Emulation = 0;
  uint8_t FlowControl = 0;
  TBool8 LocalEcho = 0;
  TString80 LogFileName;
  TString80 TraceFileName;
  TString80 CommandFileName;
  TBool8 FollowCursor = 0;
  uint8_t Reserved252 = 0;
  uint8_t Reserved253 = 0;
  TBool8 Wrap = 0;
  TBool8 NewLine = 0;
  uint8_t WideScreen = 0;
  TString80 SimulateFileName;
  TString80 SendReceiveFileName;
  uint8_t BackSpaceSends = 0;
  std::array<TBool8, 132> TabStops{};  // index 0 = column 1
  TBool8 DisplayMsgHeader = 0;
  TBool8 DisplayMsgBuffer = 0;
  TBool8 DisplayUserBuffer = 0;
  TBool8 VerboseConversion = 0;
  TReserved<2> Reserved556{};
  TBool8 ConvertSetElements = 0;
  TBool8 BackgroundLogging = 0;
  TBool8 ColTurnsTrace = 0;
  TBool8 ColTurnsMiniTrace = 0;
  TReserved<2> Reserved562{};
  TAttrEntry IEAttr;
  TAttrEntry DSS1MsgAttr;
  TAttrEntry SndRcvAttr;
  TAttrEntry MbidAttr;
  TAttrEntry VmiAttr;
  TAttrEntry DataAttr;
  TAttrEntry ErrorAttr;
  TAttrEntry MsgAttr;
  TAttrEntry IndicatorAttr;
  uint8_t TriggerMode = 0;
  uint8_t Reserved745 = 0;
  std::array<TTriggerEntry, 4> TriggerEntry{};
  uint8_t TriggerAction = 0;
  uint8_t Reserved779 = 0;
  uint8_t CharDelay = 0;
  uint8_t LineDelay = 0;
  uint8_t WaitChar = 0;
  TBool8 EOFCtrlZ = 0;
  uint8_t EndOfLine = 0;
  uint8_t Reserved785 = 0;
  uint8_t WaitAfterLine = 0;
  TBool8 CtrlZEnd = 0;
  TBool8 SuppressCtrlChar = 0;
  TReserved<2> Reserved789{};
  TString80 KeymapFileName;
  TColor ForegroundColor = 0;
  TColor BackgroundColor = 0;
  TColor BlinkColor = 0;
  TColor ReservedColor884 = 0;
  TColor MarkForegroundColor = 0;
  TColor MarkBackgroundColor = 0;
  TColor ReservedColor896 = 0;
  TColor ReservedColor900 = 0;
  TColor BookmarkForegroundColor = 0;
  TColor BookmarkBackgroundColor = 0;
  uint8_t Reserved912 = 0;
  uint8_t FontStyle = 0;
  TShortString<41> FontName;  // at most 40 characters are stored
  uint16_t FontSize = 0;
  TString80 Reserved958;
  TString80 LastModeName;
  uint8_t Reserved1120 = 0;
  uint8_t Reserved1121 = 0;
  TReserved<2> Reserved1122{};
  TBool8 SoftkeyEcho = 0;
  uint8_t MaxEchoDelay = 0;
  TBool8 EscFlush = 0;
  uint8_t PadsRetries = 0;
  uint8_t PadsDelay = 0;
  TReserved<2> Reserved1129{};
  TBool8 ImprovedProtocol = 0;
  uint8_t KestalType = 0;
  TString32 DialString;
  TString32 DialNumber;
  TString32 HangUpString;
  TString80 InitModemString;
  TString80 VardoDirectory;
  TString80 VmiFileName;
  TString80 BidFileName;
  uint8_t Reserved1556 = 0;
  TString80 HostName;
  uint8_t PortIndex = 0;
  TString80 FtpUserName;
  TString80 FtpPassword;
  TString80 FtpHostName;
  TString80 FtpAccount;
  TString255 FtpRemotePath;
  TString255 FtpLocalPath;
  TBool8 StatusBarVisible = 0;
  TBool8 ToolBarVisible = 0;
  TBool8 KestalToolBarVisible = 0;
  TBool8 ModemToolBarVisible = 0;
  TBool8 SoftKeyBarVisible = 0;
  TBool8 ShiftSoftKeyBarVisible = 0;
  TBool8 CntrlSoftKeyBarVisible = 0;
  TReserved<2> Reserved2482{};
  int32_t WindowLeft = 0;
  int32_t WindowTop = 0;
  int32_t WindowHeight = 0;
  int32_t WindowWidth = 0;
  std::array<TString255, 36> SoftKeyStrings{};  // F1..F12, Shift-F1..F12, Ctrl-F1..F12
  int32_t SoftKeyDelay = 0;
  uint8_t PrintRangeSetting = 0;
  TBool8 PrintToFileSetting = 0;
  TBool8 LazyScroll = 0;
  TBool8 ETXSendAck = 0;
  TString80 EBCDICMapFileName;
  TString255 AnswerBack;
  TBool8 BookmarkVisible = 0;
  uint8_t ScrollBars = 0;
  TBool8 UseTreeview = 0;
  TBool8 ClrDoesScroll = 0;
  TBool8 ConnectSerialAtStart = 0;
  TBool8 ConnectNetworkAtStart = 0;
  TReserved<37> Reserved12067{};
  int32_t TelnetPort = 0;
  std::array<int32_t, 39> Reserved12108{};
  std::array<TString80, 20> Reserved12264{};
  std::array<TColor, 40> ReservedColors13884{};
};

// Field visitor: calls v(offset, name, field) for every field in file order.
// This is the one offset table of the file format.
template <class Rec, class V>
void VisitSettingsFields(Rec& r, V&& v) {
  v(0, "ComPort", r.ComPort);
  v(1, "BaudRate", r.BaudRate);
  v(2, "DataBits", r.DataBits);
  v(3, "StopBits", r.StopBits);
  v(4, "Parity", r.Parity);
  v(5, "Emulation", r.Emulation);
  v(6, "FlowControl", r.FlowControl);
  v(7, "LocalEcho", r.LocalEcho);
  v(8, "LogFileName", r.LogFileName);
  v(89, "TraceFileName", r.TraceFileName);
  v(170, "CommandFileName", r.CommandFileName);
  v(251, "FollowCursor", r.FollowCursor);
  v(252, "Reserved252", r.Reserved252);
  v(253, "Reserved253", r.Reserved253);
  v(254, "Wrap", r.Wrap);
  v(255, "NewLine", r.NewLine);
  v(256, "WideScreen", r.WideScreen);
  v(257, "SimulateFileName", r.SimulateFileName);
  v(338, "SendReceiveFileName", r.SendReceiveFileName);
  v(419, "BackSpaceSends", r.BackSpaceSends);
  v(420, "TabStops", r.TabStops);
  v(552, "DisplayMsgHeader", r.DisplayMsgHeader);
  v(553, "DisplayMsgBuffer", r.DisplayMsgBuffer);
  v(554, "DisplayUserBuffer", r.DisplayUserBuffer);
  v(555, "VerboseConversion", r.VerboseConversion);
  v(556, "Reserved556", r.Reserved556);
  v(558, "ConvertSetElements", r.ConvertSetElements);
  v(559, "BackgroundLogging", r.BackgroundLogging);
  v(560, "ColTurnsTrace", r.ColTurnsTrace);
  v(561, "ColTurnsMiniTrace", r.ColTurnsMiniTrace);
  v(562, "Reserved562", r.Reserved562);
  v(564, "IEAttr", r.IEAttr);
  v(584, "DSS1MsgAttr", r.DSS1MsgAttr);
  v(604, "SndRcvAttr", r.SndRcvAttr);
  v(624, "MbidAttr", r.MbidAttr);
  v(644, "VmiAttr", r.VmiAttr);
  v(664, "DataAttr", r.DataAttr);
  v(684, "ErrorAttr", r.ErrorAttr);
  v(704, "MsgAttr", r.MsgAttr);
  v(724, "IndicatorAttr", r.IndicatorAttr);
  v(744, "TriggerMode", r.TriggerMode);
  v(745, "Reserved745", r.Reserved745);
  v(746, "TriggerEntry", r.TriggerEntry);
  v(778, "TriggerAction", r.TriggerAction);
  v(779, "Reserved779", r.Reserved779);
  v(780, "CharDelay", r.CharDelay);
  v(781, "LineDelay", r.LineDelay);
  v(782, "WaitChar", r.WaitChar);
  v(783, "EOFCtrlZ", r.EOFCtrlZ);
  v(784, "EndOfLine", r.EndOfLine);
  v(785, "Reserved785", r.Reserved785);
  v(786, "WaitAfterLine", r.WaitAfterLine);
  v(787, "CtrlZEnd", r.CtrlZEnd);
  v(788, "SuppressCtrlChar", r.SuppressCtrlChar);
  v(789, "Reserved789", r.Reserved789);
  v(791, "KeymapFileName", r.KeymapFileName);
  v(872, "ForegroundColor", r.ForegroundColor);
  v(876, "BackgroundColor", r.BackgroundColor);
  v(880, "BlinkColor", r.BlinkColor);
  v(884, "ReservedColor884", r.ReservedColor884);
  v(888, "MarkForegroundColor", r.MarkForegroundColor);
  v(892, "MarkBackgroundColor", r.MarkBackgroundColor);
  v(896, "ReservedColor896", r.ReservedColor896);
  v(900, "ReservedColor900", r.ReservedColor900);
  v(904, "BookmarkForegroundColor", r.BookmarkForegroundColor);
  v(908, "BookmarkBackgroundColor", r.BookmarkBackgroundColor);
  v(912, "Reserved912", r.Reserved912);
  v(913, "FontStyle", r.FontStyle);
  v(914, "FontName", r.FontName);
  v(956, "FontSize", r.FontSize);
  v(958, "Reserved958", r.Reserved958);
  v(1039, "LastModeName", r.LastModeName);
  v(1120, "Reserved1120", r.Reserved1120);
  v(1121, "Reserved1121", r.Reserved1121);
  v(1122, "Reserved1122", r.Reserved1122);
  v(1124, "SoftkeyEcho", r.SoftkeyEcho);
  v(1125, "MaxEchoDelay", r.MaxEchoDelay);
  v(1126, "EscFlush", r.EscFlush);
  v(1127, "PadsRetries", r.PadsRetries);
  v(1128, "PadsDelay", r.PadsDelay);
  v(1129, "Reserved1129", r.Reserved1129);
  v(1131, "ImprovedProtocol", r.ImprovedProtocol);
  v(1132, "KestalType", r.KestalType);
  v(1133, "DialString", r.DialString);
  v(1166, "DialNumber", r.DialNumber);
  v(1199, "HangUpString", r.HangUpString);
  v(1232, "InitModemString", r.InitModemString);
  v(1313, "VardoDirectory", r.VardoDirectory);
  v(1394, "VmiFileName", r.VmiFileName);
  v(1475, "BidFileName", r.BidFileName);
  v(1556, "Reserved1556", r.Reserved1556);
  v(1557, "HostName", r.HostName);
  v(1638, "PortIndex", r.PortIndex);
  v(1639, "FtpUserName", r.FtpUserName);
  v(1720, "FtpPassword", r.FtpPassword);
  v(1801, "FtpHostName", r.FtpHostName);
  v(1882, "FtpAccount", r.FtpAccount);
  v(1963, "FtpRemotePath", r.FtpRemotePath);
  v(2219, "FtpLocalPath", r.FtpLocalPath);
  v(2475, "StatusBarVisible", r.StatusBarVisible);
  v(2476, "ToolBarVisible", r.ToolBarVisible);
  v(2477, "KestalToolBarVisible", r.KestalToolBarVisible);
  v(2478, "ModemToolBarVisible", r.ModemToolBarVisible);
  v(2479, "SoftKeyBarVisible", r.SoftKeyBarVisible);
  v(2480, "ShiftSoftKeyBarVisible", r.ShiftSoftKeyBarVisible);
  v(2481, "CntrlSoftKeyBarVisible", r.CntrlSoftKeyBarVisible);
  v(2482, "Reserved2482", r.Reserved2482);
  v(2484, "WindowLeft", r.WindowLeft);
  v(2488, "WindowTop", r.WindowTop);
  v(2492, "WindowHeight", r.WindowHeight);
  v(2496, "WindowWidth", r.WindowWidth);
  v(2500, "SoftKeyStrings", r.SoftKeyStrings);
  v(11716, "SoftKeyDelay", r.SoftKeyDelay);
  v(11720, "PrintRangeSetting", r.PrintRangeSetting);
  v(11721, "PrintToFileSetting", r.PrintToFileSetting);
  v(11722, "LazyScroll", r.LazyScroll);
  v(11723, "ETXSendAck", r.ETXSendAck);
  v(11724, "EBCDICMapFileName", r.EBCDICMapFileName);
  v(11805, "AnswerBack", r.AnswerBack);
  v(12061, "BookmarkVisible", r.BookmarkVisible);
  v(12062, "ScrollBars", r.ScrollBars);
  v(12063, "UseTreeview", r.UseTreeview);
  v(12064, "ClrDoesScroll", r.ClrDoesScroll);
  v(12065, "ConnectSerialAtStart", r.ConnectSerialAtStart);
  v(12066, "ConnectNetworkAtStart", r.ConnectNetworkAtStart);
  v(12067, "Reserved12067", r.Reserved12067);
  v(12104, "TelnetPort", r.TelnetPort);
  v(12108, "Reserved12108", r.Reserved12108);
  v(12264, "Reserved12264", r.Reserved12264);
  v(13884, "ReservedColors13884", r.ReservedColors13884);
}

using TSettingsBytes = std::array<uint8_t, kSettingsRecSize>;

// Every field set to its documented default (fields without one are 0).
TSettingsRec DefaultSettings();

TSettingsRec DecodeSettings(const TSettingsBytes& bytes);
TSettingsBytes EncodeSettings(const TSettingsRec& rec);

// The file layout as the codec sees it: one span per field, in file order.
struct TFieldSpan {
  size_t Offset;
  size_t Size;
  const char* Name;
};
std::vector<TFieldSpan> SettingsLayout();

// Small accessors for the index fields, clamped where they are used.
uint32_t BaudRateValue(const TSettingsRec& s);   // bit/s of BaudRate; 9600 when out of range
unsigned DataBitsValue(const TSettingsRec& s);   // 4..8; 8 when out of range
unsigned ScreenColumns(const TSettingsRec& s);   // 80 or 132
bool TabStopAt(const TSettingsRec& s, int column);  // column 1..132

}  // namespace quv
