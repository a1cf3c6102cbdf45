/*
 * Assembles trace conversion for a session and keeps it in step with the message loop that
 * conversion itself pumps. The constructor builds the file view, converter, protocol decoders,
 * trigger, decoder and MINI trace in dependency order, and routes their output to the terminal,
 * the reporter, the engine's timers and its CancelFlag. Each entry point that decodes marks itself
 * busy through TBusy. While Depth is above zero, displayed bytes are held, switches are queued and
 * Esc is only flagged; Settle replays them in order once the outermost spell returns.
 */
#include "session/SessionTrace.h"

#include "session/Session.h"

#include <algorithm>
#include <chrono>

namespace quv {

// The trace file set as the decoder sees it: failures are reported here.
class TSessionTrace::TFilesView : public ITraceFiles {
 public:
  explicit TFilesView(TSession& s, TTraceFiles& files) : S(s), Files(files) {}
  // Each error the open returns is shown here; the decoder sees only the r.Ok flag.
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
    return Entry([&](std::optional<int32_t>& e) { return Files.MessageModeEntry(number, e); }, ".msg");
  }
  TModeEntry UserBufferModeEntry(uint32_t number) override {
    return Entry([&](std::optional<int32_t>& e) { return Files.UserBufferModeEntry(number, e); }, ".usb");
  }

 private:
  // A file error gives NotOpen for a FileOpen kind and ReadError otherwise, carrying the error
  // code and the file named by ext; a lookup with no error and no entry returns m as
  // default-built.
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

// A spell of decoding received text: what comes in meanwhile waits (Settle
// takes it once the outermost spell is over).
class TSessionTrace::TBusy {
 public:
  // Depth is a count, not a flag, so a spell opened inside another keeps it above zero until both
  // have ended; copying is deleted so each increment has exactly one decrement.
  explicit TBusy(TSessionTrace& trace) : T(trace) { ++T.Depth; }
  ~TBusy() { --T.Depth; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  TSessionTrace& T;
};

// Construction order matters: DecodersObj takes Convert; the decoder takes the file view, the
// decoders and the trigger, which are attached to it only once it exists; MiniObj takes the
// decoder and so comes last.
TSessionTrace::TSessionTrace(TSession& session) : S(session) {
  FilesView = std::make_unique<TFilesView>(S, Files);
  // Loops over file records stop on Esc.
  Files.SetCancelCheck([this] { return S.Engine.CancelFlag; });
  // The terminal registers the nine trace attributes again at every reset:
  // they are looked up when used.
  auto attrOf = [this](TTraceAttr kind) {
    // A kind beyond the attributes registered so far falls back to the normal attribute instead of
    // reading past the vector.
    const size_t i = static_cast<size_t>(kind);
    return i < S.Terminal.TraceAttrs.size() ? S.Terminal.TraceAttrs[i] : S.Terminal.NormalAttr();
  };
  TConvertOutput convert;
  convert.Line = [this, attrOf](std::string_view text, TTraceAttr kind) {
    S.Terminal.DisplayLine(text, attrOf(kind), 0);
  };
  convert.Report = [this](const TTraceError& e) { ShowTraceError(S.Reporter, e); };
  convert.Cancelled = [this] { return S.Engine.CancelFlag; };
  convert.CancelFlag = &S.Engine.CancelFlag;
  convert.Pump = [this] { Pump(); };
  convert.PumpEvery = kPumpEvery;
  convert.RightCol = [this] { return S.Terminal.State.RightCol; };
  Convert = std::make_unique<TTraceConvert>(Files, S.Settings, std::move(convert));

  TProtocolOutput protocol;
  protocol.Line = [this, attrOf](const std::string& text, TTraceAttr kind) {
    S.Terminal.DisplayLine(text, attrOf(kind), 0);
  };
  protocol.ShowVmiName = [this](uint16_t number, int depth) {
    // Depth is clamped before the narrowing cast, so 300 shows as 255 and -1 as 0 rather than
    // wrapping.
    S.Terminal.ShowVmiName(number, static_cast<uint8_t>(std::clamp(depth, 0, 255)));
  };
  protocol.Report = [this](const TTraceError& e) { ShowTraceError(S.Reporter, e); };
  protocol.Cancelled = [this] { return S.Engine.CancelFlag; };
  DecodersObj = std::make_unique<TProtocolDecoders>(Files, *Convert, S.Settings, std::move(protocol));
  S.Terminal.VmiName = [this](uint16_t number) { return Files.VmiName(number); };

  // ScrollTop is clamped to 1..ScreenRows; with 24 rows, row 2 sets ScrollTop 2 and moves a cursor
  // on row 1 down to row 2.
  auto setScrollTop = [this](int row) {
    TTerminalState& st = S.Terminal.State;
    st.ScrollTop = std::clamp(row, 1, st.ScreenRows);
    // Row 1 kept for the trigger line: output goes on below it.
    if (st.CursorRow < st.ScrollTop) st.CursorRow = st.ScrollTop;
  };
  TriggerObj = std::make_unique<TTraceTrigger>(S.Settings, setScrollTop);

  TTraceOutput out;
  out.DisplayLine = [this](std::string_view text, int attr, int row) { S.Terminal.DisplayLine(text, attr, row); };
  out.AttrIndex = attrOf;
  out.ReportError = [this](int kind, uint32_t code, const std::string& text) {
    S.Reporter.ReportError(kind, code, text);
  };
  out.ArmIdleTimer = [this](int ticks) { S.Engine.Timers[tmr::TraceIdle] = ticks; };
  out.Cancelled = [this] { return S.Engine.CancelFlag; };
  out.ClearCancel = [this] { S.Engine.CancelFlag = false; };
  out.SetScrollTop = setScrollTop;
  // MiniObj is built after the decoder that holds this callback, so it is checked for null.
  out.MiniTraceOn = [this] { return MiniObj && MiniObj->On(); };
  // The decoder reads Waiting through this pointer, so it can tell that something came in during a
  // pump.
  out.Yield = &Waiting;
  DecoderObj = std::make_unique<TTraceDecoder>(S.Settings, *FilesView, *DecodersObj, *TriggerObj, std::move(out));
  DecodersObj->Attach(*DecoderObj);
  TriggerObj->Attach(*DecoderObj);

  TMiniOutput mini;
  mini.DisplayLine = [this](const std::string& text, int attr) { S.Terminal.DisplayLine(text, attr, 0); };
  mini.AttrIndex = attrOf;
  mini.NormalAttr = [this] { return S.Terminal.NormalAttr(); };
  mini.Cancelled = [this] { return S.Engine.CancelFlag; };
  mini.ClearCancel = [this] { S.Engine.CancelFlag = false; };
  mini.ArmIdleTimer = [this](int ticks) { S.Engine.Timers[tmr::TraceIdle] = ticks; };
  MiniObj = std::make_unique<TTraceMini>(*DecoderObj, *DecodersObj, *FilesView, Files, S.Settings, std::move(mini));
}

void TSessionTrace::Pump() {
  // Within the decoding of received text only, and at most every
  // kPumpIntervalMs: a run of the message loop costs more than many fields.
  if (Depth == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call has no LastPump and always pumps; after that, a call within 10 ms of the last
  // run returns without pumping.
  if (LastPump && now - *LastPump < std::chrono::milliseconds(kPumpIntervalMs)) return;
  LastPump = now;
  S.Engine.PumpMessages(pump::Messages | pump::Timers);
}

// Queued actions run in the order they were queued, after any pending Esc.
void TSessionTrace::WhenIdle(std::function<void()> action) {
  if (Depth > 0) {
    Pending.push_back(std::move(action));
    Waiting = true;
  } else {
    action();
  }
}

// Esc goes first, then queued actions one at a time, then held bytes; each branch loops back
// because running one may queue more.
void TSessionTrace::SettleWaiting() {
  while (EscPending || !Pending.empty() || !Held.empty()) {
    if (EscPending) {
      EscPending = false;
      StopByEsc();
      continue;
    }
    if (!Pending.empty()) {
      std::function<void()> action = std::move(Pending.front());
      Pending.erase(Pending.begin());
      action();
      continue;
    }
    // The bytes held, in the order they came; Esc or a switch met on the
    // way takes effect before the rest of them.
    std::vector<uint8_t> bytes;
    bytes.swap(Held);
    size_t i = 0;
    {
      TBusy busy(*this);
      // The loop stops as soon as a pump inside DisplayByteNow flags Esc or queues an action, so
      // that takes effect before the later bytes.
      for (; i < bytes.size() && !EscPending && Pending.empty(); ++i)
        if (!DisplayByteNow(bytes[i])) S.Terminal.DisplayChar(bytes[i]);
    }
    // The unprocessed tail goes in front of any bytes held meanwhile, keeping arrival order; with
    // 5 bytes stopped after 2, the last 3 precede the new ones.
    Held.insert(Held.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
  }
  Waiting = false;
}

// MINI capture takes precedence over the line collector; false sends the byte to the screen.
bool TSessionTrace::DisplayByteNow(uint8_t ch) {
  if (MiniObj->MiniCapture(ch)) return true;
  if (!Collecting()) return false;
  DecoderObj->CollectTraceChar(ch);
  return true;
}

bool TSessionTrace::DisplayByte(uint8_t ch) {
  // Held bytes count as taken, so the caller shows nothing now; SettleWaiting later decodes or
  // displays them in order.
  if (Depth > 0) {
    Held.push_back(ch);
    Waiting = true;
    return true;
  }
  bool taken = false;
  {
    TBusy busy(*this);
    taken = DisplayByteNow(ch);
  }
  // Settle runs after TBusy has closed, since it acts only at Depth zero.
  Settle();
  return taken;
}

size_t TSessionTrace::CollectBlock(const uint8_t* data, size_t size) {
  if (Depth > 0) {
    Held.insert(Held.end(), data, data + size);
    Waiting = true;
    // The whole block is reported as taken; it is replayed byte by byte from Held.
    return size;
  }
  size_t done = 0;
  // The decoder stops where something came in meanwhile; that goes first,
  // then the rest of the block, while conversion is still on.
  while (done < size && Converting()) {
    {
      TBusy busy(*this);
      // CollectTraceBlock may return early when something waits; the loop settles that and goes on
      // with the rest, ending short of size if conversion went off meanwhile.
      done += DecoderObj->CollectTraceBlock(data + done, size - done);
    }
    Settle();
  }
  return done;
}

void TSessionTrace::IdleTimeout() {
  if (Depth > 0) {
    // Again at the next tick.
    S.Engine.Timers[tmr::TraceIdle] = 1;
    return;
  }
  {
    TBusy busy(*this);
    if (MiniObj->On())
      MiniObj->IdleTimeout();
    else if (Collecting())
      DecoderObj->IdleTimeout();
  }
  Settle();
}

void TSessionTrace::Changed() {
  S.View().RedrawKestalBar();
  S.RefreshStatusBar();
  S.View().CommandsChanged();
}

// While busy, Esc is only flagged; SettleWaiting runs StopByEsc before anything else it holds.
void TSessionTrace::CancelByEsc() {
  if (Depth > 0) {
    // The conversion sees CancelFlag and returns; then the rest.
    EscPending = true;
    Waiting = true;
    return;
  }
  StopByEsc();
}

void TSessionTrace::StopByEsc() {
  if (!MiniOn() && !Converting()) return;
  if (MiniOn()) MiniObj->MiniOff();
  {
    TBusy busy(*this);
    // Inside TBusy, bytes arriving during the cancel are held and not decoded.
    DecoderObj->TraceCancel();
  }
  Changed();
}

void TSessionTrace::SetConversion(bool on) {
  if (Depth > 0) {
    // The deferred switch refreshes the toolbar, the status bar and the commands itself once it
    // has run.
    WhenIdle([this, on] {
      SetConversion(on);
      Changed();
    });
    return;
  }
  {
    TBusy busy(*this);
    if (on && !Converting())
      DecoderObj->TraceOn();
    else if (!on && Converting())
      DecoderObj->TraceOff();
  }
  Settle();
}

void TSessionTrace::SetMini(bool on) {
  // When the state is already as asked, nothing is queued or changed.
  if (on == MiniObj->On()) return;
  if (Depth > 0) {
    WhenIdle([this, on] {
      SetMini(on);
      Changed();
    });
    return;
  }
  if (on)
    MiniObj->MiniOn();
  else
    MiniObj->MiniOff();
}

void TSessionTrace::SetTrigger(bool on) {
  if (Depth > 0) {
    WhenIdle([this, on] {
      SetTrigger(on);
      Changed();
    });
    return;
  }
  TriggerObj->SetTrigger(on);
}

bool TSessionTrace::SetErrorConversion(bool on) {
  if (on == DecodersObj->ErrorConversion) return true;
  if (Depth > 0) {
    WhenIdle([this, on] {
      SetErrorConversion(on);
      Changed();
    });
    // While busy the request is accepted and deferred; a later failure to open the error file
    // shows only its message.
    return true;
  }
  if (!on) {
    Files.CloseErrorFile();
    DecodersObj->ErrorConversion = false;
    return true;
  }
  // An empty Vardo folder is refused before any file is opened, leaving ErrorConversion off.
  if (VardoFolder(S.Settings).empty()) {
    S.Reporter.Show(
        OptionErrorBox("Error conversion needs the error texts of VDNF.ERR\rSet the Vardo Files Directory in "
                       "SETUP|CONFIGURE|TRACE PARAMETERS"));
    return false;
  }
  // On an open error, ErrorConversion stays off and the error is shown.
  if (TTraceError e = Files.OpenErrorFile(S.Settings)) {
    ShowTraceError(S.Reporter, e);
    return false;
  }
  // The message state starts afresh, as when conversion goes on.
  if (!Converting()) DecoderObj->Reset();
  // The trigger resets whether or not conversion was already on.
  TriggerObj->ResetTrigger();
  DecodersObj->ErrorConversion = true;
  return true;
}

// The trace files and the name files are closed as the session's trace goes away.
TSessionTrace::~TSessionTrace() {
  Files.Close();
  Files.CloseNameFiles();
}

}  // namespace quv
