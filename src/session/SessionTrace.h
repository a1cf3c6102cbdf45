// Trace conversion as the session assembles it: the trace file set, the
// live decoder, and what the decoder needs of the rest of the program (the
// screen's DisplayLine, the trace attributes, the error reports, the idle
// timer, Esc).
#pragma once

#include <memory>

#include "trace/ProtocolDecoders.h"
#include "trace/TraceConvert.h"
#include "trace/TraceDecoder.h"
#include "trace/TraceFiles.h"
#include "trace/TraceMini.h"
#include "trace/TraceTrigger.h"

namespace quv {

class TSession;

class TSessionTrace {
 public:
  explicit TSessionTrace(TSession& session);
  ~TSessionTrace();
  TSessionTrace(const TSessionTrace&) = delete;
  TSessionTrace& operator=(const TSessionTrace&) = delete;

  TTraceFiles Files;
  TTraceDecoder& Decoder() { return *DecoderObj; }
  const TTraceDecoder& Decoder() const { return *DecoderObj; }

  TProtocolDecoders& Decoders() { return *DecodersObj; }
  TTraceTrigger& Trigger() { return *TriggerObj; }
  TTraceMini& Mini() { return *MiniObj; }
  const TTraceMini& Mini() const { return *MiniObj; }

  // Conversion takes displayed bytes (the CM button is on).
  bool Converting() const { return DecoderObj->TraceMode == 2; }
  // The line collector takes displayed bytes: conversion or error
  // conversion (CE) is on.
  bool Collecting() const { return Converting() || DecodersObj->ErrorConversion; }
  bool MiniOn() const { return MiniObj->On(); }
  bool TriggerOn() const { return TriggerObj->TriggerOn(); }
  bool ErrorConversionOn() const { return DecodersObj->ErrorConversion; }
  // Trace decoding takes displayed bytes (MINI, CM or CE).
  bool Diverting() const { return MiniOn() || Collecting(); }

  // One displayed byte: the MINI capture first, then the line collector;
  // false when neither takes it (it goes to the screen).
  bool DisplayByte(uint8_t ch);
  // The idle timer ran out.
  void IdleTimeout();

  // MI, TR and CE. Error conversion on opens "VDNF.ERR"; false (and a
  // message) when it cannot.
  void SetMini(bool on);
  void SetTrigger(bool on);
  bool SetErrorConversion(bool on);

 private:
  class TFilesView;

  TSession& S;
  std::unique_ptr<TFilesView> FilesView;
  std::unique_ptr<TTraceConvert> Convert;
  std::unique_ptr<TProtocolDecoders> DecodersObj;
  std::unique_ptr<TTraceTrigger> TriggerObj;
  std::unique_ptr<TTraceMini> MiniObj;
  std::unique_ptr<TTraceDecoder> DecoderObj;
};

}  // namespace quv
