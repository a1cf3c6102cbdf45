/*
 * Implements the serial port component on top of ICommBackend. Open acquires the device, starts
 * the event thread, then pushes time-outs, the device control block and buffer sizes, closing
 * again if any step fails. Line settings live in the component's fields: BuildDcb lays them over
 * what the driver reports, and UpdateDataControlBlock sends the result whenever a setter changes a
 * value on an open port. Read and Write share one mutex, and DispatchComm turns each event mask
 * into handler calls in a fixed order.
 */
#include "serial/Async32.h"

#include <algorithm>
#include <array>

#include "base/SysError.h"
#include "serial/CommPorts.h"

namespace quv::async32 {

namespace {

// Indexed by TBaudrate, so the entries must stay in that enumeration's order.
constexpr std::array<uint32_t, 15> kBaudValues = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                  19200, 38400, 56000, 57600, 115200, 128000, 256000};

// EV_ bits by TCommEventType.
constexpr std::array<uint32_t, 9> kEventBits = {EV_BREAK, EV_CTS,    EV_DSR,    EV_ERR,    EV_RING,
                                                EV_RLSD,  EV_RXCHAR, EV_RXFLAG, EV_TXEMPTY};

// DCB bits by TCommOption.
constexpr std::array<uint32_t, 5> kOptionBits = {dcbf::Parity, dcbf::DsrSensitivity, dcbf::TXContinueOnXoff,
                                                 dcbf::ErrorChar, dcbf::Null};

// One message per single error bit; CommErrorLine compares the whole mask against Mask.
struct TErrorLine {
  uint32_t Mask;
  const char* Text;
};
constexpr TErrorLine kErrorLines[] = {
    {1, "[*** Receive buffer overflow.]"},
    {2, "[*** Character was overwritten before it could be retrieved.]"},
    {4, "[*** Hardware detected a parity error.]"},
    {8, "[*** Hardware detected a framing error.]"},
    {16, "[*** Hardware detected a break condition.]"},
    {256, "[*** Transmit buffer overflow.]"},
    {512, "[*** Timeout during communication with parallel device.]"},
    {1024, "[*** I/O error during communication with parallel device.]"},
    {2048, "[*** Parallel device was not selected.]"},
    {4096, "[*** Parallel device is out of paper.]"},
    {32768, "[*** Requested mode is not supported.]"},
};

}  // namespace

// A value past the table, such as 20 cast into TBaudrate, gives 9600 rather than reading out of
// bounds.
uint32_t BaudRateValue(TBaudrate b) { return b < kBaudValues.size() ? kBaudValues[b] : 9600; }

// Maps each set member to its EV_ bit by position, so kAllCommEvents gives 0x1FF.
uint32_t EventMaskOf(TCommEventTypes events) {
  uint32_t mask = 0;
  for (size_t i = 0; i < kEventBits.size(); ++i) {
    if (events.Contains(static_cast<TCommEventType>(i))) mask |= kEventBits[i];
  }
  return mask;
}

// An unknown option yields 0, so ORing or clearing its bit changes nothing.
uint32_t OptionBit(TCommOption o) { return o < kOptionBits.size() ? kOptionBits[o] : 0; }

// The what() text carries the code: ("Read error", 6) becomes "Read error (Error: 6) " with a
// trailing space.
ECommError::ECommError(const std::string& text, int code)
    : std::runtime_error(text + " (Error: " + std::to_string(code) + ") "), Code(code) {}

// Only a mask equal to one table entry gets that entry's text. Combined bits fall through to the
// general line, so 4|8 gives "[*** General error 12]".
std::string CommErrorLine(uint32_t errors) {
  if (errors == 0) return {};
  for (const auto& line : kErrorLines) {
    if (line.Mask == errors) return line.Text;
  }
  return "[*** General error " + std::to_string(errors) + "]";
}

// ---- TCommEventChars

void TCommEventChars::Assign(const TCommEventChars& source) {
  // Self-assignment is skipped. The block is rewritten only when at least one character differs,
  // and then once for all five.
  if (&source == this) return;
  bool changed = FXonChar != source.FXonChar || FXoffChar != source.FXoffChar || FErrorChar != source.FErrorChar ||
                 FEofChar != source.FEofChar || FEvtChar != source.FEvtChar;
  FXonChar = source.FXonChar;
  FXoffChar = source.FXoffChar;
  FErrorChar = source.FErrorChar;
  FEofChar = source.FEofChar;
  FEvtChar = source.FEvtChar;
  if (changed && Owner) Owner->UpdateDataControlBlock();
}

// An unchanged value causes no driver call. If the owner's update throws ECommError, the new
// character is already stored.
void TCommEventChars::Change(char& field, char value) {
  if (field == value) return;
  field = value;
  if (Owner) Owner->UpdateDataControlBlock();
}

// ---- TCustomComm

TCustomComm::TCustomComm(std::unique_ptr<ICommBackend> backend) : Backend(std::move(backend)) {}

// Closing here stops the event thread and releases the device before the Backend member is
// destroyed.
TCustomComm::~TCustomComm() { Close(); }

void TCustomComm::CheckClosed() {
  if (FOpen) throw ECommError("Port already assigned (open)", -1);
}

// ResolveComDevice first maps names such as Com2 to a device path. FOpen is set only after a
// successful open, so a failed open leaves the component closed.
void TCustomComm::CreateHandle() {
  uint32_t err = Backend->Open(ResolveComDevice(FDeviceName));
  if (err == ICommBackend::kNotACommDevice) throw ECommError("Invalid device handle, access denied", -1);
  if (err != 0) throw ECommError("Error accessing specified device", static_cast<int>(err));
  FOpen = true;
}

// Order matters: the handle must exist before events start, and UpdateCommTimeouts and
// UpdateDataControlBlock do nothing unless FOpen is already true. Negative buffer sizes are sent
// as 0.
void TCustomComm::Open() {
  CheckClosed();
  CreateHandle();
  // A port that fails part way is closed again, so that it is never left
  // assigned while its user believes it closed.
  try {
    uint32_t err = Backend->StartEvents(EventMaskOf(FMonitorEvents), [this](uint32_t mask) { DispatchComm(mask); });
    if (err != 0) throw ECommError("Error accessing specified device", static_cast<int>(err));
    UpdateCommTimeouts();
    UpdateDataControlBlock();
    err = Backend->SetupComm(static_cast<uint32_t>(std::max(FReadBufSize, 0)),
                             static_cast<uint32_t>(std::max(FWriteBufSize, 0)));
    if (err != 0) throw ECommError("Error initializing Read/Write Buffers", static_cast<int>(err));
  } catch (...) {
    Close();
    throw;
  }
}

// A second call returns at once. Events are stopped before the device is closed, and FOpen is
// cleared last.
void TCustomComm::Close() {
  if (!FOpen) return;
  Backend->StopEvents();
  Backend->Close();
  FOpen = false;
}

// Lock keeps a Read on another thread from interleaving. A non-positive count returns 0 without
// touching the backend, and a negative WriteTimeout is passed as 0. On time-out, -1 is returned
// and the partial count is dropped.
int TCustomComm::Write(const void* buffer, int count) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!FOpen) throw ECommError("Write error", static_cast<int>(winerr::InvalidHandle));
  if (count <= 0) return 0;
  size_t written = 0;
  uint32_t err = Backend->Write(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count),
                                static_cast<uint32_t>(std::max(FWriteTimeout, 0)), written);
  if (err == ICommBackend::kTimedOut) return -1;
  if (err != 0) throw ECommError("Write error", static_cast<int>(err));
  return static_cast<int>(written);
}

// Takes only what is already waiting, so 0 is a normal result on an idle line.
int TCustomComm::Read(void* buffer, int count) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!FOpen) throw ECommError("Read error", static_cast<int>(winerr::InvalidHandle));
  if (count <= 0) return 0;
  size_t got = 0;
  uint32_t err = Backend->Read(static_cast<uint8_t*>(buffer), static_cast<size_t>(count), got);
  if (err != 0) throw ECommError("Read error", static_cast<int>(err));
  return static_cast<int>(got);
}

// Returns -1 when closed, which differs from an empty queue's 0. ClearCommError also clears the
// gathered error mask, which DispatchComm then no longer sees. The count is capped at 0x7FFFFFFF
// before the cast so it never turns negative.
int TCustomComm::InQueCount() {
  if (!FOpen) return -1;
  uint32_t errors = 0, inQue = 0;
  Backend->ClearCommError(errors, inQue);
  return static_cast<int>(std::min<uint32_t>(inQue, 0x7FFFFFFF));
}

void TCustomComm::PurgeIn() {
  if (FOpen) Backend->PurgeComm(PURGE_RXCLEAR | PURGE_RXABORT);
}

// Starts from the reported block, so fields the component does not manage keep the driver's
// values. ByteSize is 4 plus the TDatabits index, so da8 (4) gives 8. The Xon and Xoff limits are
// a quarter of the read buffer, e.g. 1024 for 4096, clamped to 16 bits.
TDCB TCustomComm::BuildDcb(const TDCB& reported) const {
  TDCB d = reported;
  d.BaudRate = BaudRateValue(FBaudRate);
  d.Parity = static_cast<uint8_t>(FParity);
  d.StopBits = static_cast<uint8_t>(FStopbits);
  d.ByteSize = static_cast<uint8_t>(4 + FDatabits);
  d.XonChar = FEventChars.XonChar();
  d.XoffChar = FEventChars.XoffChar();
  d.ErrorChar = FEventChars.ErrorChar();
  d.EofChar = FEventChars.EofChar();
  d.EvtChar = FEventChars.EvtChar();
  uint16_t limit = static_cast<uint16_t>(std::clamp(FReadBufSize / 4, 0, 0xFFFF));
  d.XonLim = limit;
  d.XoffLim = limit;
  // Any explicit flow mode replaces the flags with Binary alone before adding the mode bits.
  // fcDefault keeps the reported flags and only ORs in its bits.
  if (FFlowControl != fcDefault) d.Flags = dcbf::Binary;
  switch (FFlowControl) {
    case fcNone:
    case fcDefault:
      d.Flags |= 0x1010;  // DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE
      break;
    case fcCTS:
      d.Flags |= 0x2004;  // fOutxCtsFlow, RTS_CONTROL_HANDSHAKE
      break;
    case fcDTR:
      d.Flags |= 0x28;  // fOutxDsrFlow, DTR_CONTROL_HANDSHAKE
      break;
    case fcSoftware:
      d.Flags |= 0x1310;  // DTR_CONTROL_ENABLE, fOutX, fInX, RTS_CONTROL_ENABLE
      break;
  }
  // Each option bit is set or cleared explicitly, so an option removed since the last update is
  // switched off even if the reported flags still had it.
  for (size_t i = 0; i < kOptionBits.size(); ++i) {
    if (FOptions.Contains(static_cast<TCommOption>(i))) {
      d.Flags |= kOptionBits[i];
    } else {
      d.Flags &= ~kOptionBits[i];
    }
  }
  return d;
}

// Does nothing while closed; Open applies the settings later. FDCB is replaced before the write,
// so after a refusal DCB() returns the block that was refused.
void TCustomComm::UpdateDataControlBlock() {
  if (!FOpen) return;
  TDCB reported = FDCB;
  Backend->GetCommState(reported);  // on failure the last block written stands in
  FDCB = BuildDcb(reported);
  // A refused update is always reported: the line would otherwise run with
  // other settings than the ones shown.
  uint32_t err = Backend->SetCommState(FDCB);
  if (err != 0) throw ECommError("Error updating DataControlBlock", static_cast<int>(err));
}

void TCustomComm::UpdateCommTimeouts() {
  if (!FOpen) return;
  uint32_t err = Backend->SetCommTimeouts();
  if (err != 0) throw ECommError("Error updating CommTimeouts", static_cast<int>(err));
}

// Unlike the update methods, this throws when the port is closed rather than doing nothing.
void TCustomComm::EscapeFunction(uint32_t func) {
  if (!FOpen) throw ECommError("Port not open, unable to complete operation", -1);
  uint32_t err = Backend->EscapeCommFunction(func);
  if (err != 0) throw ECommError("EscapeCommFunction failure", static_cast<int>(err));
}

void TCustomComm::SetDTRState(bool on) { EscapeFunction(on ? SETDTR : CLRDTR); }
void TCustomComm::SetRTSState(bool on) { EscapeFunction(on ? SETRTS : CLRRTS); }
void TCustomComm::SetXonXoffState(bool on) { EscapeFunction(on ? SETXON : SETXOFF); }

// Setting and clearing a break both purge both queues afterwards, and the purge's result is
// ignored. If the escape throws, no purge happens.
void TCustomComm::SetBreakState(bool on) {
  EscapeFunction(on ? SETBREAK : CLRBREAK);
  Backend->PurgeComm(PURGE_ALL);
}

// Errors and queue length are read once before any handler runs, so OnError gets the mask gathered
// so far and OnRxChar the byte count at that moment. OnRxChar is skipped when nothing is waiting,
// even with EV_RXCHAR set.
void TCustomComm::DispatchComm(uint32_t eventMask) {
  if (!FOpen) return;
  uint32_t errors = 0, inQue = 0;
  Backend->ClearCommError(errors, inQue);
  // A handler may close the port; the rest of the mask is then dropped.
  auto fire = [this, eventMask](uint32_t bit, const TNotifyEvent& handler) {
    if (FOpen && (eventMask & bit) && handler) handler(*this);
  };
  fire(EV_BREAK, OnBreak);
  fire(EV_CTS, OnCts);
  fire(EV_DSR, OnDsr);
  if (FOpen && (eventMask & EV_ERR) && OnError) OnError(*this, errors);
  fire(EV_RING, OnRing);
  fire(EV_RLSD, OnRlsd);
  if (FOpen && (eventMask & EV_RXCHAR) && inQue > 0 && OnRxChar) OnRxChar(*this, inQue);
  fire(EV_RXFLAG, OnRxFlag);
  fire(EV_TXEMPTY, OnTxEmpty);
}

// ---- TComm

template <typename T>
void TComm::ChangeSetting(T& field, T value) {
  // Line settings may change while the port is open. UpdateDataControlBlock pushes them at once,
  // or does nothing when closed.
  if (field == value) return;
  field = value;
  UpdateDataControlBlock();
}

// Setting the current value is allowed even while open; only a real change reaches CheckClosed,
// which then throws. The three setters below follow the same rule.
void TComm::SetDeviceName(const std::string& v) {
  if (v == FDeviceName) return;
  CheckClosed();
  FDeviceName = v;
}

void TComm::SetReadBufSize(int v) {
  if (v == FReadBufSize) return;
  CheckClosed();
  FReadBufSize = v;
}

void TComm::SetWriteBufSize(int v) {
  if (v == FWriteBufSize) return;
  CheckClosed();
  FWriteBufSize = v;
}

void TComm::SetMonitorEvents(TCommEventTypes v) {
  if (v == FMonitorEvents) return;
  CheckClosed();
  FMonitorEvents = v;
}

void TComm::SetBaudRate(TBaudrate v) { ChangeSetting(FBaudRate, v); }
void TComm::SetParity(TParity v) { ChangeSetting(FParity, v); }
void TComm::SetStopbits(TStopbits v) { ChangeSetting(FStopbits, v); }
void TComm::SetDatabits(TDatabits v) { ChangeSetting(FDatabits, v); }
void TComm::SetOptions(TCommOptions v) { ChangeSetting(FOptions, v); }
void TComm::SetFlowControl(TFlowControl v) { ChangeSetting(FFlowControl, v); }

}  // namespace quv::async32
