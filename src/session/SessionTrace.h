// Trace conversion as the session assembles it: the trace file set, the
// live decoder, and what the decoder needs of the rest of the program (the
// screen's DisplayLine, the trace attributes, the error reports, the idle
// timer, Esc).
#pragma once

#include <memory>

#include "trace/TraceConvert.h"
#include "trace/TraceDecoder.h"
#include "trace/TraceFiles.h"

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

  // Conversion takes displayed bytes (the CM button is on).
  bool Converting() const { return DecoderObj->TraceMode == 2; }

 private:
  class TFilesView;
  class TConverter;
  class TNoTrigger;

  TSession& S;
  std::unique_ptr<TFilesView> FilesView;
  std::unique_ptr<TConverter> Converter;
  std::unique_ptr<TNoTrigger> Trigger;
  std::unique_ptr<TTraceConvert> Convert;
  std::unique_ptr<TTraceDecoder> DecoderObj;
};

}  // namespace quv
