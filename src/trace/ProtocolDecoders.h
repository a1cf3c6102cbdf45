// The decoders of messages whose data follows a protocol of its own rather
// than one mode: MBID lists (TQ31/TQ32) and MBID records (TQ34), DSS1
// layer-3 messages with their information elements, and the two error report
// messages named from "VDNF.ERR" (error conversion, the CE button).
//
// They read the decoder's DataBuffer up to the length of the message or user
// buffer being converted, within DataLength (never beyond it, nor beyond the
// 4096 bytes of the buffer) and write their lines through
// TProtocolOutput. Names come from the trace file set and the name files;
// whatever is missing or damaged there is shown in hexadecimal instead.
//
// The class is also what the live decoder converts through
// (ITraceConverter): mode conversion goes on to TTraceConvert.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "trace/TraceConvert.h"
#include "trace/TraceDecoder.h"
#include "trace/TraceFiles.h"

namespace quv {

struct TProtocolOutput {
  // One line of a decoder with the attribute kind of its element.
  std::function<void(const std::string& text, TTraceAttr kind)> Line;
  // A VMI reference line ("VMI_nnnnn_" and its name) at an indent level.
  std::function<void(uint16_t number, int depth)> ShowVmiName;
  // A failure to show (ShowTraceError).
  std::function<void(const TTraceError& error)> Report;
  // CancelFlag (Esc) stops a long walk.
  std::function<bool()> Cancelled;
};

// Monitor types (setting KestalType).
inline constexpr uint8_t kMonitorTq31 = 0;
inline constexpr uint8_t kMonitorTq32 = 1;
inline constexpr uint8_t kMonitorTq34 = 2;

// The error report messages decoded while error conversion is on.
inline bool IsErrorMessageNumber(uint32_t number) { return number == 119 || number == 2777; }

class TProtocolDecoders : public ITraceConverter {
 public:
  TProtocolDecoders(const TTraceFiles& files, TTraceConvert& convert, const TSettingsRec& settings,
                    TProtocolOutput output);
  TProtocolDecoders(const TProtocolDecoders&) = delete;
  TProtocolDecoders& operator=(const TProtocolDecoders&) = delete;

  // The decoder whose DataBuffer the decoders read (set once, before use).
  void Attach(TTraceDecoder& decoder) { Decoder = &decoder; }

  // --- ITraceConverter ---
  void ConvertMode(int32_t modeIndex, uint16_t startByte, uint8_t startBit, bool fixedLength, uint32_t sizeBits,
                   uint8_t packType, int level, const std::string& namePrefix, int32_t length) override;
  void DecodeMbidList() override;
  void DecodeMbidRecords() override;
  void DecodeDss1() override;
  bool ErrorConversionOn() const override { return ErrorConversion; }
  bool DecodeErrorMessage() override;

  // One MBID element: its name line, and its data converted, named or dumped.
  void ShowMbid(uint16_t number, uint32_t length, uint32_t start, int depth);

  // The CE state; the session opens and closes "VDNF.ERR" around it.
  bool ErrorConversion = false;

 private:
  uint32_t End() const;  // readable bytes: the decoder's DataEnd
  uint8_t Byte(uint32_t pos) const;
  uint16_t Word(uint32_t pos) const;
  void Show(const std::string& text, TTraceAttr kind) const;
  bool Cancelled() const;
  void DumpBytes(const std::string& prefix, uint32_t from, uint32_t to) const;
  void DecodeMbidExtent(uint32_t pos, uint32_t end, int depth);
  // The name of a value through the naming mode of a reserved mode record:
  // "0008(NAME)", the value in hex when there is no name, or 2 hex digits
  // when the record names no named range.
  std::string NameThrough(int32_t reserved, uint16_t value) const;
  // Converts or dumps an information element's contents [from, to) by the
  // first variant of the element structure for caseValue. singleOctet: the
  // value of a one-byte element instead of a dump of its bytes.
  void ElementContents(uint16_t caseValue, uint32_t from, uint32_t to, bool singleOctet);

  const TTraceFiles& Files;
  TTraceConvert& Convert;
  const TSettingsRec& Settings;
  TProtocolOutput Out;
  TTraceDecoder* Decoder = nullptr;
};

// The reserved mode record that names the information elements of a code
// set (0..7): 1, 3, 4, 5, 6, 7, 8, 9.
int32_t CodeSetNamingRecord(int codeSet);

}  // namespace quv
