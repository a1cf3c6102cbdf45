// The MINI trace (the MI button): the monitor dumps its raw trace buffer as
// word lines (" WOR " and an address, then eight 16-bit words in hex at
// columns 19, 24, ..., 54). The capture takes every received byte first,
// recognises the trace records by the marker in the first word, and prints
// them in readable form: message records rebuilt into a header and converted
// like a traced message, time stamps, procedure calls and interrupts, sender
// and receiver identities, shell and signalling traces, link packets,
// register dumps and dump areas. Lines that are not word lines are shown
// unchanged (or, while the line collector runs, handed to it).
//
// It shares the line collector's TraceLine and TracePos and the message
// state and DataBuffer of the live decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/ProtocolDecoders.h"
#include "trace/TraceDecoder.h"
#include "trace/TraceFiles.h"

namespace quv {

inline constexpr TTraceButton kMiniSelectButton = {"MiniSelect", "MI", "MINI Trace On/Off", "MiniSelectClick"};

// A word line: at least this many characters with "WOR " at columns 2..5.
inline constexpr size_t kMiniWordLineMin = 56;
// The first data word is at this column (1-based); one every 5 columns.
inline constexpr size_t kMiniFirstWordCol = 19;

struct TMiniOutput {
  // A line with an attribute index (row 0: a new line).
  std::function<void(const std::string& text, int attr)> DisplayLine;
  std::function<int(TTraceAttr kind)> AttrIndex;
  // The attribute of the configured colours (lines shown unchanged).
  std::function<int()> NormalAttr;
  std::function<bool()> Cancelled;
  std::function<void()> ClearCancel;
  // (Re-)arms the idle timer after which a partial line is shown.
  std::function<void(int ticks)> ArmIdleTimer;
};

class TTraceMini {
 public:
  // converter: the protocol decoders (MBID data of trace records, and whether
  // error conversion is on).
  TTraceMini(TTraceDecoder& decoder, ITraceConverter& converter, ITraceFiles& files, const TTraceFiles& names,
             const TSettingsRec& settings, TMiniOutput output);
  TTraceMini(const TTraceMini&) = delete;
  TTraceMini& operator=(const TTraceMini&) = delete;

  bool On() const { return MiniState != 0; }
  // The MI button, "MFTON" / "MFTOFF" and Esc.
  void MiniOn();
  void MiniOff();

  // One received byte; false when it goes on to the line collector.
  bool MiniCapture(uint8_t ch);
  // The idle timer ran out: a partial line (a prompt) is shown as it stands.
  void IdleTimeout();

  // --- state ---
  // 0 off; 1 waiting for a record; 2 lines of a message record; 3 after a
  // message header; 4 user buffer; 5 packet or shell data; 6 register
  // values expected; 7 after a register dump or record; 8 dump area; 9 one
  // data line expected.
  uint8_t MiniState = 0;
  std::vector<std::string> MiniLines;
  char EndMarker = 'C';

 private:
  void CompleteLine(std::string_view line);
  void WordLine(const std::string& line);
  void RecordLine(const std::string& line);
  void ShowNormal(const std::string& text);
  void Show(const std::string& text, TTraceAttr kind);
  void ParseFrom(const std::string& line, size_t col);
  // The words from the column on, up to the first end-marker word.
  void ParseDataUpToMarker(const std::string& line, size_t col);
  void Dump(int which);
  void RebuildFourLine();
  void RebuildOneLine(const std::string& line, size_t numberCol, size_t sourceCol, size_t destCol);
  void RebuildHeaderText(uint16_t number, int32_t dataLength);
  void ShowTime(const std::string& line, bool resolution);
  void ShowSenderReceiver(const std::string& line);
  void ShowShellTrace(const std::string& line);
  void ShowPacket(const std::string& line, const char* text, bool store);
  bool Cancelled() const;

  TTraceDecoder& Decoder;
  ITraceConverter& Converter;
  ITraceFiles& Files;
  const TTraceFiles& Names;
  const TSettingsRec& Settings;
  TMiniOutput Out;
  bool LineCutPending = false;
};

// Helpers of the word line layout (also for tests and the marked-area
// conversion).
bool IsMiniWordLine(std::string_view line);
// Word k (0..7) of a word line: four characters, fewer at the line's end.
std::string MiniWord(std::string_view line, int k);
// Every one of the eight words is four times `c`.
bool MiniAllWords(std::string_view line, char c);
// At least one word is four times `c`.
bool MiniHasWord(std::string_view line, char c);
// The trace name of a shell or signalling trace record.
std::string MiniTraceName(uint16_t w, uint16_t x, uint16_t y);

}  // namespace quv
