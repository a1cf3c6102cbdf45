// Trace conversion as the session assembles it: the trace file set, the
// live decoder, and what the decoder needs of the rest of the program (the
// screen's DisplayLine, the trace attributes, the error reports, the idle
// timer, Esc).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
  // A run of displayable bytes for the line collector (conversion on, MINI
  // off); returns how many it took.
  size_t CollectBlock(const uint8_t* data, size_t size);
  // The idle timer ran out.
  void IdleTimeout();

  // CM, MI, TR and CE. Error conversion on opens "VDNF.ERR"; false (and a
  // message) when it cannot.
  void SetConversion(bool on);
  void SetMini(bool on);
  void SetTrigger(bool on);
  bool SetErrorConversion(bool on);

  // Esc: conversion stops (its files closed, TraceMode 0, row 1 given back)
  // and MINI trace goes off; the toolbar, the status bar and the commands
  // follow.
  void CancelByEsc();

  // A conversion lets the message loop run once per field and element, so
  // that Esc reaches it. Whatever comes in meanwhile waits until the
  // decoding of the received text has returned: displayed bytes are held
  // and taken in order, Esc and the switches above take effect then.
  bool Busy() const { return Depth > 0; }
  // The message loop runs after this many steps of a conversion (fields,
  // elements, levels), when at least kPumpIntervalMs have passed since it
  // last ran.
  static constexpr unsigned kPumpEvery = 64;
  static constexpr int kPumpIntervalMs = 10;

 private:
  class TFilesView;
  class TBusy;

  void Pump();
  // Runs now, or when decoding is no longer busy.
  void WhenIdle(std::function<void()> action);
  // Takes what waited for the end of a busy spell.
  void Settle() {
    if (Waiting && Depth == 0) SettleWaiting();
  }
  void SettleWaiting();
  void StopByEsc();
  // The toolbar, the status bar and the commands show the trace state.
  void Changed();
  bool DisplayByteNow(uint8_t ch);

  int Depth = 0;
  // Something waits for the end of the busy spell: Esc, a switch, bytes.
  bool Waiting = false;
  std::optional<std::chrono::steady_clock::time_point> LastPump;
  bool EscPending = false;
  std::vector<uint8_t> Held;
  std::vector<std::function<void()>> Pending;

  TSession& S;
  std::unique_ptr<TFilesView> FilesView;
  std::unique_ptr<TTraceConvert> Convert;
  std::unique_ptr<TProtocolDecoders> DecodersObj;
  std::unique_ptr<TTraceTrigger> TriggerObj;
  std::unique_ptr<TTraceMini> MiniObj;
  std::unique_ptr<TTraceDecoder> DecoderObj;
};

}  // namespace quv
