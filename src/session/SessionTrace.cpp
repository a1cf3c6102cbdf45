#include "session/SessionTrace.h"

#include "session/Session.h"

namespace quv {

// The trace file set as the decoder sees it: failures are reported here.
class TSessionTrace::TFilesView : public ITraceFiles {
 public:
  explicit TFilesView(TSession& s, TTraceFiles& files) : S(s), Files(files) {}
  bool OpenTraceFiles() override {
    const TTraceOpenResult r = Files.Open(S.Settings);
    for (const TTraceError& e : r.Errors) ShowTraceError(S.Reporter, e);
    return r.Ok;
  }
  void CloseTraceFiles() override { Files.Close(); }
  void OpenNameFiles() override {
    for (const TTraceError& e : Files.OpenNameFiles(S.Settings)) ShowTraceError(S.Reporter, e);
  }
  void CloseNameFiles() override { Files.CloseNameFiles(); }
  TModeEntry MessageModeEntry(uint32_t number) override {
    return Entry([&](std::optional<int32_t>& e) { return Files.MessageModeEntry(number, e); }, "msg");
  }
  TModeEntry UserBufferModeEntry(uint32_t number) override {
    return Entry([&](std::optional<int32_t>& e) { return Files.UserBufferModeEntry(number, e); }, "usb");
  }

 private:
  template <class F>
  TModeEntry Entry(F lookUp, const char* ext) {
    TModeEntry m;
    std::optional<int32_t> entry;
    const TTraceError e = lookUp(entry);
    if (e) {
      m.Status = e.Kind == rk::FileOpen ? TModeEntry::NotOpen : TModeEntry::ReadError;
      m.ErrorCode = e.Code;
      m.FileName = Files.FileName(ext);
      return m;
    }
    if (!entry) return m;  // NoEntry
    m.Status = TModeEntry::Found;
    m.Entry = *entry;
    return m;
  }
  TSession& S;
  TTraceFiles& Files;
};

// Mode conversion and the protocol decoders.
class TSessionTrace::TConverter : public ITraceConverter {
 public:
  explicit TConverter(TSessionTrace& t) : T(t) {}
  void ConvertMode(int32_t modeIndex, uint16_t startByte, uint8_t startBit, bool fixedLength, uint32_t sizeBits,
                   uint8_t packType, int level, const std::string& namePrefix, int32_t length) override {
    const TTraceDecoder& d = T.Decoder();
    const TTraceData data{std::span<const uint8_t>(d.DataBuffer.data(), d.DataBuffer.size()), d.DataLength};
    T.Convert->ConvertMode(data, modeIndex, startByte, startBit, fixedLength, sizeBits, packType, level, namePrefix,
                           length);
  }
  // MBID lists, DSS1 messages and error texts have decoders of their own;
  // until they are in, their data is shown as a dump.
  void DecodeMbidList() override { T.Decoder().DumpCollected(kWhichMessage); }
  void DecodeMbidRecords() override { T.Decoder().DumpCollected(kWhichMessage); }
  void DecodeDss1() override { T.Decoder().DumpCollected(kWhichMessage); }
  bool ErrorConversionOn() const override { return false; }
  bool DecodeErrorMessage() override { return false; }

 private:
  TSessionTrace& T;
};

// No trigger holds conversion back.
class TSessionTrace::TNoTrigger : public ITraceTrigger {
 public:
  bool TriggerOn() const override { return false; }
  bool TriggerCheck(int) override { return true; }
  std::string TriggerStateText() const override { return {}; }
  void ResetTrigger() override {}
};

TSessionTrace::TSessionTrace(TSession& session) : S(session) {
  FilesView = std::make_unique<TFilesView>(S, Files);
  Converter = std::make_unique<TConverter>(*this);
  Trigger = std::make_unique<TNoTrigger>();
  TTraceOutput out;
  out.DisplayLine = [this](const std::string& text, int attr, int row) { S.Terminal.DisplayLine(text, attr, row); };
  // The terminal registers the nine trace attributes again at every reset:
  // they are looked up when used.
  auto attrOf = [this](TTraceAttr kind) {
    const size_t i = static_cast<size_t>(kind);
    return i < S.Terminal.TraceAttrs.size() ? S.Terminal.TraceAttrs[i] : S.Terminal.NormalAttr();
  };
  out.AttrIndex = attrOf;
  out.ReportError = [this](int kind, uint32_t code, const std::string& text) {
    S.Reporter.ReportError(kind, code, text);
  };
  out.ArmIdleTimer = [this](int ticks) { S.Engine.Timers[tmr::TraceIdle] = ticks; };
  out.Cancelled = [this] { return S.Engine.CancelFlag; };
  out.ClearCancel = [this] { S.Engine.CancelFlag = false; };
  out.SetScrollTop = [this](int row) { S.Terminal.State.ScrollTop = std::clamp(row, 1, S.Terminal.State.ScreenRows); };
  out.MiniTraceOn = [this] { return S.MiniTraceOn(); };
  DecoderObj = std::make_unique<TTraceDecoder>(S.Settings, *FilesView, *Converter, *Trigger, std::move(out));
  TConvertOutput convert;
  convert.Line = [this, attrOf](const std::string& text, TTraceAttr kind) {
    S.Terminal.DisplayLine(text, attrOf(kind), 0);
  };
  convert.Report = [this](const TTraceError& e) { ShowTraceError(S.Reporter, e); };
  convert.Cancelled = [this] { return S.Engine.CancelFlag; };
  convert.RightCol = [this] { return S.Terminal.State.RightCol; };
  Convert = std::make_unique<TTraceConvert>(Files, S.Settings, std::move(convert));
}

TSessionTrace::~TSessionTrace() {
  Files.Close();
  Files.CloseNameFiles();
}

}  // namespace quv
