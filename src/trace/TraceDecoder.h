// The live message decoder of trace conversion. While conversion is on, every
// byte the host sends for display comes here instead of to the terminal: the
// text is collected line by line, header lines are decoded and shown, the
// hexadecimal dump lines are gathered into DataBuffer, and a complete message
// or user buffer is handed to the mode conversion or the protocol decoders.
// Any other line is shown unchanged.
//
// Plain C++: the trace files, the mode conversion, the protocol decoders, the
// trigger and the screen are reached through the small interfaces below, so
// the decoder runs the same against the real parts and against test fakes.
// Received text is untrusted: every store into DataBuffer is bounded and a
// garbled line is shown or skipped, never followed past its end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "settings/SettingsRec.h"

namespace quv {

inline constexpr size_t kDataBufferSize = 4096;
// Collection never grows beyond this many bytes.
inline constexpr uint16_t kDataLimit = 4077;
// A collected line holds at most this many characters.
inline constexpr int kTraceLineMax = 80;
// Ticks of 100 ms without a received byte before a partial line is shown.
inline constexpr int kTraceIdleTicks = 20;

inline constexpr std::string_view kDataTooLongText =
    "------------------# data size to long i.e. more then 4K bytes #-----------------";

// Which buffer a conversion or dump is about.
inline constexpr int kWhichMessage = 1;
inline constexpr int kWhichUserBuffer = 2;

// DataKind values: how the collected data is decoded.
namespace dk {
inline constexpr uint8_t ByMode = 0;
inline constexpr uint8_t MbidList = 1;
inline constexpr uint8_t Dss1 = 2;
inline constexpr uint8_t NotDecoded3 = 3;
inline constexpr uint8_t NotDecoded4 = 4;
inline constexpr uint8_t Unsettled = 5;
}  // namespace dk

// The nine display attributes of trace output, in the order of the settings
// record's attribute entries.
enum class TTraceAttr : uint8_t { IE, Dss1Msg, SndRcv, Mbid, Vmi, Data, Error, Msg, Indicator };

// The entry of a message or user buffer number in its index file.
struct TModeEntry {
  enum TStatus : uint8_t {
    Found,      // Entry holds the mode record index or a negative code
    NotOpen,    // the index file is not open (FileName names it)
    NoEntry,    // the file is too short for this number
    ReadError,  // the read failed (ErrorCode: the system error code)
  };
  TStatus Status = NoEntry;
  int32_t Entry = -1;
  uint32_t ErrorCode = 0;
  std::string FileName;
};

// The trace file set: opening and closing, and the message and user buffer
// indexes (what a collected message needs to find its mode).
class ITraceFiles {
 public:
  virtual ~ITraceFiles() = default;
  // False when conversion must stay off (the set could not be opened).
  virtual bool OpenTraceFiles() = 0;
  virtual void CloseTraceFiles() = 0;
  virtual void OpenNameFiles() = 0;
  virtual void CloseNameFiles() = 0;
  virtual TModeEntry MessageModeEntry(uint32_t number) = 0;
  virtual TModeEntry UserBufferModeEntry(uint32_t number) = 0;
};

// What converts collected data into readable lines: the mode conversion and
// the protocol decoders. They read the data from the decoder's DataBuffer and
// DataLength, which they share, and write their own lines.
class ITraceConverter {
 public:
  virtual ~ITraceConverter() = default;
  virtual void ConvertMode(int32_t modeIndex, uint16_t startByte, uint8_t startBit, bool fixedLength, uint32_t sizeBits,
                           uint8_t packType, int level, const std::string& namePrefix, int32_t length) = 0;
  // MBID lists of the TQ31 and TQ32 monitors.
  virtual void DecodeMbidList() = 0;
  // MBID records of the TQ34 monitor.
  virtual void DecodeMbidRecords() = 0;
  virtual void DecodeDss1() = 0;
  // The "CE" button: error messages are decoded, other messages dumped.
  virtual bool ErrorConversionOn() const = 0;
  // Shows an error report message; false when its error text could not be
  // read (the caller then dumps the data).
  virtual bool DecodeErrorMessage() = 0;
};

// The trigger that holds conversion back until a chosen message arrives.
class ITraceTrigger {
 public:
  virtual ~ITraceTrigger() = default;
  virtual bool TriggerOn() const = 0;
  // Kind 0: a header was decoded; 1: message data, 2: a user buffer is about
  // to be converted. True: accepted.
  virtual bool TriggerCheck(int kind) = 0;
  // The text put before the message name on the trigger line.
  virtual std::string TriggerStateText() const = 0;
  // Back to waiting, no candidate, no names.
  virtual void ResetTrigger() = 0;
};

// Where the decoder writes, and the few engine values it uses. Every hook is
// optional; an empty one does nothing (or reads false / index 0).
struct TTraceOutput {
  // A line of the screen operations layer; row 0 adds a line, row 1 writes
  // the first screen row in place (the trigger line).
  std::function<void(std::string_view text, int attr, int row)> DisplayLine;
  // The attribute index of an element kind.
  std::function<int(TTraceAttr kind)> AttrIndex;
  std::function<void(int kind, uint32_t code, const std::string& text)> ReportError;
  // (Re-)arms the trace idle timer; the engine calls IdleTimeout when it runs out.
  std::function<void(int ticks)> ArmIdleTimer;
  // CancelFlag (Esc) and its reset.
  std::function<bool()> Cancelled;
  std::function<void()> ClearCancel;
  // The top row of the scrolling region (2 keeps row 1 for the trigger line).
  std::function<void(int row)> SetScrollTop;
  // MINI trace is on: the name files stay open when conversion goes off.
  std::function<bool()> MiniTraceOn;
  // Set: a block of received bytes stops here, because something came in
  // while a conversion let the message loop run (Esc, a switch, displayed
  // bytes), which goes before the rest of the block. (A flag, as it is read
  // at every run of characters.)
  const bool* Yield = nullptr;
};

// The three column layouts of a message header line.
enum class THeaderLayout : uint8_t { Older, Newer17, Newer18 };

class TTraceDecoder {
 public:
  TTraceDecoder(const TSettingsRec& settings, ITraceFiles& files, ITraceConverter& converter, ITraceTrigger& trigger,
                TTraceOutput output);
  TTraceDecoder(const TTraceDecoder&) = delete;
  TTraceDecoder& operator=(const TTraceDecoder&) = delete;

  // --- conversion on and off ("CM") ---
  void TraceOn();
  void TraceOff();
  // The CM button: off when on, else on; CancelFlag is cleared.
  void TraceSelect();
  // Esc: conversion stops at once. A partial line is shown as it came, what
  // was collected goes unconverted, the files are closed, TraceMode is 0 and
  // the trigger's row 1 is given back to the scrolling region.
  void TraceCancel();
  // Empties the line collector and resets the message state and DataBuffer;
  // TraceMode stays.
  void Reset();

  // --- the line collector ---
  // One received byte.
  void CollectTraceChar(uint8_t ch);
  // A run of received bytes, as CollectTraceChar takes them one by one;
  // returns how many it took: it stops where conversion went off, or where
  // the Yield hook tells so.
  size_t CollectTraceBlock(const uint8_t* data, size_t size);
  // The idle timer ran out: an open user buffer is converted, and a partial
  // line (a prompt) is shown as it stands.
  void IdleTimeout();
  // The text collected so far.
  std::string CollectedText() const;
  // A complete received line.
  void ProcessLine(std::string_view line);

  // --- decoding, also used by the MINI trace and the marked-area conversion ---
  // Decodes the header fields from column Col (1-based) of Line and shows
  // the header.
  void DecodeHeader(std::string_view line, int col, THeaderLayout layout);
  // Gathers the dumped values of Line into DataBuffer: the first KeywordEnd
  // characters are removed and the rest trimmed; the spacing of the values
  // decides between bytes and words, else ByteMode does.
  void ParseDataLine(std::string_view line, size_t keywordEnd, bool byteMode);
  // Which 1: the message data; 2: the user buffer.
  void ConvertCollected(int which);
  void DumpCollected(int which);
  // Closes an open user buffer collection (converts what it holds).
  void FlushUserBuffer();
  // Shows the header of the pending message, or the trigger line.
  void ShowMsgHeader(bool triggerLine);

  // --- state, shared with the other trace decoders ---
  uint8_t TraceMode = 0;  // 0 conversion off, 2 on

  std::array<char, kTraceLineMax> TraceLine{};
  int TracePos = 1;  // next write position, 1-based

  std::string PendingMsgName;  // empty: no message pending
  uint32_t MsgNumber = 0;      // 0: no number
  int32_t ExpectedLength = 0;
  int32_t UserBufferSize = 0;
  bool UbufDone = true;
  bool HeaderShown = false;
  bool NewHeaderFormat = false;
  std::string MsgSource;
  std::string MsgDest;
  std::string MsgLlra = "0000";
  std::string MsgPtff;
  std::string MsgPath;
  std::string MsgBufPtr;
  std::string MsgSize;
  std::string MsgDirection;
  std::string MsgTime;
  std::string HeaderLine;  // the header line as received, shown raw when asked
  std::string HeaderText;  // where the decoded header lines are built

  std::array<uint8_t, kDataBufferSize> DataBuffer{};
  uint16_t DataLength = 0;
  uint8_t DataKind = dk::ByMode;
  // While ConvertCollected works: the bytes of the message or user buffer
  // (its length, when known, within DataLength: the monitor dumps words, so
  // DataLength may hold a padding byte beyond it). -1 at other times: then
  // DataLength counts.
  int32_t ContentLength = -1;
  // The bytes the decoders and the dump read: ContentLength when set, else
  // DataLength.
  uint16_t DataEnd() const;

 private:
  // DataBuffer holds zeros from here on, but for what DataLength covers: a
  // clear only zeroes what was written.
  size_t DataHigh = 0;
  void CollectChar(uint8_t ch);
  void CompleteLine();
  void ProcessDigitLine(std::string_view line, size_t p);
  void ProcessKeywordLine(std::string_view line, size_t p);
  void DataKeywordLine(std::string_view line, size_t keywordEnd);
  void FinishUserBuffer();
  void StoreValue(uint16_t value, bool valid, uint16_t size);
  void ClearData();
  void StartHeader();
  void Show(std::string_view text, TTraceAttr kind, int row = 0);
  bool Cancelled() const;
  void ConvertData(int which, int32_t entry);

  const TSettingsRec& Settings;
  ITraceFiles& Files;
  ITraceConverter& Converter;
  ITraceTrigger& Trigger;
  TTraceOutput Out;
  // The line just completed was cut at its 80th character; the line end
  // that follows belongs to it.
  bool LineCutPending = false;
  bool TooLongShown = false;
};

// The message number of a message name: its leading characters that are
// digits or the letters A to F, each worth its character code - 48, read as
// a decimal number ("00042 SETUP" is 42, "0011A" is 127); 0 (no number) when
// the name starts with anything else or the number does not fit 32 bits.
uint32_t MessageNumberOf(std::string_view name);

// --- the KESTAL toolbar toggles of trace display ---
enum class TTraceOption : uint8_t { MsgHeader, MsgBuffer, UserBuffer, SetElements };

struct TTraceButton {
  const char* Button;
  const char* Caption;
  const char* Hint;
  const char* Handler;
};

inline constexpr TTraceButton kTraceOptionButtons[] = {
    {"MsgHeadSelect", "MH", "Display Msg Header On/Off", "MsgHeadSelectClick"},
    {"MsgBufSelect", "MB", "Display Msg Buffer On/Off", "MsgBufSelectClick"},
    {"UsbSelect", "UB", "Display UserBuffer On/Off", "UsbSelectClick"},
    {"ConvertSelect", "CS", "Convert Set Elements On/Off", "ConvertSelectClick"},
};
inline constexpr TTraceButton kTraceSelectButton = {"TraceSelect", "CM", "Convert to mode while tracing On/Off",
                                                    "TraceSelectClick"};

const TTraceButton& TraceOptionButton(TTraceOption option);
bool TraceOptionOn(const TSettingsRec& settings, TTraceOption option);
// Flips the setting and returns its new state. The caller refuses first
// when the terminal type is not KESTAL.
bool ToggleTraceOption(TSettingsRec& settings, TTraceOption option);

}  // namespace quv
