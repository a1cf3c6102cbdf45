#include "engine/EventEngine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "base/SysError.h"
#include "serial/CommPorts.h"
#include "base/StringHelpers.h"

namespace quv {

namespace {
constexpr size_t kSerialBufferSize = 8192;  // holds the port's whole input buffer
constexpr size_t kSerialPumpEvery = 201;
constexpr size_t kSocketReadSize = 8192;
constexpr size_t kSocketPumpEvery = 101;
constexpr uint8_t IAC = 255;
constexpr uint8_t BRK = 243;
constexpr uint8_t ESC = 27;
constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t BS = 8;
constexpr uint8_t DEL = 127;
constexpr uint8_t ETX = 3;

std::string HexNoZeros(uint32_t value) {
  std::string s = StripLeadingZeros(LongToHex8(value));
  return s.empty() ? "0" : s;
}

// Sets a guard variable back to its idle value when the scope is left, also
// when a consumer's exception unwinds it, so that a failure in one batch
// does not leave a path marked busy for ever.
template <typename T>
class TResetOnExit {
 public:
  TResetOnExit(T& var, T idle) : Var(var), Idle(idle) {}
  ~TResetOnExit() { Var = Idle; }
  TResetOnExit(const TResetOnExit&) = delete;
  TResetOnExit& operator=(const TResetOnExit&) = delete;

 private:
  T& Var;
  T Idle;
};

// Runs a clean-up only when the scope is left by an exception; ordinary
// exits leave the state as the code set it.
template <typename F>
class TOnUnwind {
 public:
  explicit TOnUnwind(F fn) : Fn(std::move(fn)), Uncaught(std::uncaught_exceptions()) {}
  ~TOnUnwind() {
    if (std::uncaught_exceptions() > Uncaught) Fn();
  }
  TOnUnwind(const TOnUnwind&) = delete;
  TOnUnwind& operator=(const TOnUnwind&) = delete;

 private:
  F Fn;
  int Uncaught;
};
}  // namespace

TEventEngine::TEventEngine(IEngineHost& host, const TSettingsRec& settings, TErrorReporter& reporter)
    : HostRef(host), SettingsRef(settings), Reporter(reporter) {
  Reset();
}

void TEventEngine::Reset() {
  Activities = 0;
  Timers.fill(0);
  HoldCounter = 0;
  Suspended = false;
  TimerBusy = false;
  SerialDepth = 0;
  SerialMissed = false;
  SerialBuffer.assign(kSerialBufferSize, 0);
  SocketDepth = 0;
  SocketPending = false;
  ScrollBackMode = false;
  CancelFlag = false;
  PumpDepth = 0;
  EchoChar = 0;
  KeyPressed = false;
  PacingState = 2;
  TransferActive = false;
  TransferDirection = 0;
  TransferKind = 0;
  PadsState = 0;
  PadsReply.clear();
  StringIndex = 0;
  StringPos = 0;
  StringText.clear();
  PasteQueue.clear();
  PadsRing = TPadsRing{};
  TypedLine.clear();
  DeferredBatch.reset();
  UpdateLineParameters(false);
}

void TEventEngine::UpdateLineParameters(bool network) {
  // The settings' indexes follow the serial component's enumerations;
  // values out of range give 8 bits and 100 characters.
  ReceiveMask = async32::ReceiveMask(static_cast<async32::TDatabits>(SettingsRef.DataBits));
  CharsPerTick = network ? 100 : async32::SenderCharLimit(static_cast<async32::TBaudrate>(SettingsRef.BaudRate));
}

// ---------------------------------------------------------------- dispatch

void TEventEngine::DispatchEvent(int kind, uint32_t data, const TKeyEvent* key) {
  switch (kind) {
    case evTick:
      RunPeriodicActivities();
      break;
    case evReceived:
      HostRef.CutStartupCountdown();
      HandleReceivedChar(static_cast<uint8_t>(data));
      break;
    case evKey:
      HostRef.CutStartupCountdown();
      if (key) HandleKeyEvent(*key);
      break;
    default:
      break;
  }
}

void TEventEngine::TimerTick() {
  for (auto& t : Timers) {
    if (t > 0) --t;
    else if (t < 0) t = 0;
  }
  // Work that had to wait for a box or for scroll-back mode goes on here, at
  // the pace of the timer, instead of re-posting itself in a tight loop.
  if (!Suspended && !ScrollBackMode) {
    if (DeferredBatch && SerialDepth <= 1 && !HostRef.SerialBatchQueued()) {
      size_t count = *DeferredBatch;
      DeferredBatch.reset();
      HostRef.PostSerialBatch(count);
    } else if (SerialMissed && SerialDepth == 0 && !HostRef.SerialBatchQueued() && HostRef.SerialBytesWaiting() > 0) {
      // Bytes left in the port by a batch that ended early; the port
      // announces only new arrivals, so they are fetched from here.
      HostRef.PostSerialBatch(0);
    }
    if (SocketPending && SocketDepth == 0 && !HostRef.SocketDrainQueued()) HostRef.PostSocketDrain();
  }
  if (!TimerBusy) {
    TimerBusy = true;
    TResetOnExit<bool> busy(TimerBusy, false);
    DispatchEvent(evTick);
  }
}

void TEventEngine::RunPeriodicActivities() {
  if (Suspended) return;
  if (HoldCounter > 0) {
    --HoldCounter;
    return;
  }
  if (Activities & act::PasteText) {
    PasteTextStep();
    return;
  }
  if (Activities & act::StringSend) StringSendStep();
  if ((Activities & act::Transfer) && Hooks.TransferStep) Hooks.TransferStep();
  if ((Activities & act::Simulate) && Hooks.SimulateStep) Hooks.SimulateStep();
  if ((Activities & act::Playback) && Hooks.PlaybackStep) Hooks.PlaybackStep();
  if ((Activities & act::PasteSend) && Hooks.PasteSendStep) Hooks.PasteSendStep();
  if ((Activities & act::PasteReceive) && Hooks.PasteReceiveStep) Hooks.PasteReceiveStep();
  if ((Activities & act::DdeLineFlush) && Timers[tmr::DdeLine] == 0 && Hooks.DdeLineFlushStep)
    Hooks.DdeLineFlushStep();
}

// ----------------------------------------------------------------- serial

void TEventEngine::SerialRxChar(size_t count) {
  if (SerialDepth > 0 || ScrollBackMode) {
    SerialMissed = true;  // the bytes stay in the port until the batch ends
    return;
  }
  SerialDepth = 1;
  SerialMissed = false;
  TOnUnwind abandon([this] {
    SerialDepth = 0;
    SerialMissed = true;
  });
  size_t want = std::max(count, SerialBuffer.size());
  if (SerialBuffer.size() < want) SerialBuffer.resize(want);
  long n = HostRef.SerialRead(SerialBuffer.data(), SerialBuffer.size());
  if (n < 0) {
    // Reception must go on after a failed read: nothing is queued now.
    SerialDepth = 0;
    DisplayLine("[*** Error reading incoming data! No Data]");
    return;
  }
  HostRef.PostSerialBatch(static_cast<size_t>(n));
}

void TEventEngine::SerialBatch(size_t count) {
  if (SerialDepth > 1 || Suspended || ScrollBackMode) {
    DeferredBatch = count;
    return;
  }
  DeferredBatch.reset();
  SerialDepth = 2;
  // A consumer's exception ends the batch (the rest of it is dropped); what
  // waits in the port is fetched at the next tick.
  TOnUnwind abandon([this] {
    SerialDepth = 0;
    SerialMissed = true;
  });
  count = std::min(count, SerialBuffer.size());
  // The batch is copied: a read of missed bytes during the pump reuses the buffer.
  std::vector<uint8_t> batch(SerialBuffer.begin(), SerialBuffer.begin() + static_cast<long>(count));
  if (ReceiveMask != 255)
    for (auto& b : batch) b &= ReceiveMask;
  if (!ProcessHeldBytes(false) || !DeliverReceived(batch.data(), batch.size(), kSerialPumpEvery, false)) {
    SerialDepth = 0;
    return;
  }
  ReadMissedSerialBytes();
}

void TEventEngine::ReadMissedSerialBytes() {
  // Bytes that came in while the batch ran are fetched now, whether or not
  // their receive event has been seen: the port announces new arrivals only,
  // and the event may still be on its way or may never come while the host
  // is waiting for an answer to what it just sent.
  if (Suspended || ScrollBackMode) {
    // They stay in the port and follow when reception resumes.
    if (HostRef.SerialBytesWaiting() > 0) SerialMissed = true;
    SerialDepth = 0;
    return;
  }
  SerialMissed = false;
  if (HostRef.SerialBytesWaiting() == 0) {
    SerialDepth = 0;
    return;
  }
  long n = HostRef.SerialRead(SerialBuffer.data(), SerialBuffer.size());
  if (n < 0) {
    SerialDepth = 0;
    DisplayLine("[*** Error reading incoming data! No Data after missed an event]");
    return;
  }
  if (n == 0) {
    SerialDepth = 0;
    return;
  }
  HostRef.ProcessEvents(pump::Messages);
  HostRef.PostSerialBatch(static_cast<size_t>(n));
  SerialDepth = 1;
}

bool TEventEngine::DeliverReceived(const uint8_t* data, size_t size, size_t slice, bool socket) {
  struct TLeave {
    int32_t& Depth;
    ~TLeave() { --Depth; }
  } leave{++ReceiveDepth};
  for (size_t i = 0; i < size; i += slice) {
    size_t n = std::min(slice, size - i);
    HandleReceivedBlock(data + i, n);
    if (i + n >= size) break;
    if (!PumpDue()) continue;
    if (socket) PumpMessages(pump::Messages);
    else HostRef.ProcessEvents(pump::Messages);
    if (ScrollBackMode) {
      HeldReceived.insert(HeldReceived.begin(), data + i + n, data + size);
      if (socket) SocketPending = true;
      else SerialMissed = true;
      return false;
    }
  }
  // Only after an outermost batch: one handed on inside a pump may stand in
  // the middle of the outer batch's terminal operation.
  if (ReceiveDepth == 1 && Hooks.ReceivedHandled) Hooks.ReceivedHandled();
  return true;
}

bool TEventEngine::PumpDue() {
  // The window stays responsive at this pace; pumping after every slice
  // would cost more than handling the bytes themselves.
  const uint64_t now = HostRef.TickCountMs();
  if (now - LastPumpMs < PumpIntervalMs) return false;
  LastPumpMs = now;
  return true;
}

bool TEventEngine::ProcessHeldBytes(bool socket) {
  if (HeldReceived.empty()) return true;
  std::vector<uint8_t> held;
  held.swap(HeldReceived);
  return DeliverReceived(held.data(), held.size(), socket ? kSocketPumpEvery : kSerialPumpEvery, socket);
}

// ---------------------------------------------------------------- network

void TEventEngine::SocketDataAvailable() {
  if (Suspended) {
    // The socket reports data only once; remember it, so that nothing is
    // lost when the box closes (the tick drains it then).
    SocketPending = true;
    return;
  }
  SocketDepth += 1;
  if (SocketDepth > 1) return;  // the running loop reads until the socket is empty
  SocketDepth = 0;
  SocketDrain();
}

void TEventEngine::SocketDrain() {
  if (SocketDepth > 0) return;  // a loop is running further up and reads everything
  if (ScrollBackMode || Suspended) {
    // The bytes stay in the socket and follow in order afterwards.
    SocketPending = true;
    return;
  }
  SocketPending = false;
  SocketDepth = 1;
  TResetOnExit<int32_t> idle(SocketDepth, 0);
  // After a consumer's exception the rest of the socket's bytes are fetched
  // at the next tick; the socket would not report them again.
  TOnUnwind retry([this] { SocketPending = true; });
  if (!ProcessHeldBytes(true)) return;
  std::vector<uint8_t> buf(kSocketReadSize);
  // Read until the socket has nothing more. The socket does not report data
  // that comes in while its own data-available event is being handled, so
  // bytes that arrive while this loop answers the host or pumps the message
  // loop would otherwise wait until the host sends something else.
  while (!Stopping) {
    if (ScrollBackMode || Suspended) {
      SocketPending = true;
      break;
    }
    long n = HostRef.NetworkRead(buf.data(), buf.size());
    if (n <= 0) break;  // empty, or the session failed
    SocketDepth = 1;    // data-available events meanwhile only raised it
    if (!DeliverReceived(buf.data(), static_cast<size_t>(n), kSocketPumpEvery, true)) break;
    if (PumpDue()) PumpMessages(pump::Messages);
  }
}

// --------------------------------------------------------------- receive

void TEventEngine::HandleReceivedBlock(const uint8_t* data, size_t size) {
  // The road is the one HandleReceivedChar would take for the next byte;
  // it is chosen again after a step in which a transfer started or ended,
  // so a transfer that starts inside the block takes the rest of it.
  bool logged = false;  // the background log has the rest of the block
  while (size > 0) {
    const bool watched =
        Timers[tmr::Echo] > 0 || Hooks.Capture || PadsState == 1 || (Activities & (act::Simulate | act::Playback));
    size_t used = 1;
    if (!watched && (!TransferActive || (TransferKind != 2 && Hooks.TransferReceiveBlock))) {
      // In bulk: the plain road, or a file transfer's.
      HostRef.CutStartupCountdown();
      if (!logged && Hooks.BackgroundLog) Hooks.BackgroundLog(data, size);
      logged = true;
      if (TransferActive) {
        // On a telnet port the transfer takes the data between telnet
        // commands; a command (and every byte while one is open) takes the
        // byte road below.
        size_t run = size;
        if (TelnetSession()) {
          const void* iac = TelnetDataNext() ? std::memchr(data, IAC, size) : data;
          if (iac) run = static_cast<size_t>(static_cast<const uint8_t*>(iac) - data);
        }
        used = run > 0 ? std::min(run, Hooks.TransferReceiveBlock(data, run)) : 0;
      } else {
        used = std::min(size, TerminalInputUntilTransfer(data, size));
      }
      if (used == 0) {
        ReceiveChar(data[0], true);
        used = 1;
      }
    } else {
      HostRef.CutStartupCountdown();
      ReceiveChar(data[0], logged);
    }
    data += used;
    size -= used;
  }
}

void TEventEngine::HandleReceivedChar(uint8_t ch) { ReceiveChar(ch, false); }

void TEventEngine::ReceiveChar(uint8_t ch, bool logged) {
  if (Timers[tmr::Echo] > 0 && ch == EchoChar) {
    Timers[tmr::Echo] = 0;
    AdvanceWaitingSender();
  }
  if (Hooks.Capture) Hooks.Capture(ch, true);
  // Line bytes that arrive while a replay runs are neither shown nor kept.
  if (Activities & (act::Simulate | act::Playback)) return;
  // The background log keeps every other received byte, also those that the
  // PADS login takes.
  if (!logged && Hooks.BackgroundLog) Hooks.BackgroundLog(&ch, 1);
  if (PadsState == 1) {
    // Telnet commands are no part of the switch's reply: an option byte 3
    // (suppress go-ahead) is no ETX.
    if (TelnetSession() && Hooks.TelnetReceive(ch)) return;
    if (ch == ETX) {
      if (TrimBlanks(PadsReply).find("PASSWORD:") == std::string::npos) {
        PadsState = 0;
        TransferActive = false;
      }
    } else if (ch > 31) {
      PadsReply.push_back(static_cast<char>(ch));
    }
    if (Hooks.TerminalByte) Hooks.TerminalByte(ch);
    else DisplayByte(ch);
    return;
  }
  if (TransferActive) {
    if (TransferKind == 2) {
      // Frames are binary: on a telnet session negotiations leave the
      // stream and a doubled 255 is one byte before the ring sees it.
      if (TelnetSession() && Hooks.TelnetReceive(ch)) return;
      RingPut(ch);
      if (Hooks.PadsInput) Hooks.PadsInput();
    } else if (Hooks.TransferReceive) {
      // Files of the user and of the host; the transfer decides whether a
      // byte is stored (a receive) or only shown (a send's echo).
      Hooks.TransferReceive(ch);
    } else {
      TerminalInput(ch);
    }
    return;
  }
  TerminalInput(ch);
}

bool TEventEngine::TelnetSession() {
  return Hooks.TelnetReceive && HostRef.NetworkIsConnected() && HostRef.NetworkIsTelnetPort();
}

void TEventEngine::TerminalInput(uint8_t ch) {
  if (TelnetSession() && Hooks.TelnetReceive(ch)) return;
  if (Hooks.TerminalByte) Hooks.TerminalByte(ch);
  else DisplayByte(ch);
}

size_t TEventEngine::DeliverToIntake(const uint8_t* data, size_t size) {
  if (Hooks.TerminalBlock) return Hooks.TerminalBlock(data, size);
  const bool active = TransferActive;
  for (size_t i = 0; i < size;) {
    if (Hooks.TerminalByte)
      Hooks.TerminalByte(data[i++]);
    else
      DisplayByte(data[i++]);
    if (TransferActive != active) return i;
  }
  return size;
}

void TEventEngine::TerminalInputBlock(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size;) i += std::max<size_t>(1, TerminalInputUntilTransfer(data + i, size - i));
}

size_t TEventEngine::TerminalInputUntilTransfer(const uint8_t* data, size_t size) {
  if (!TelnetSession()) return DeliverToIntake(data, size);
  // Runs between telnet commands go on in bulk; the commands byte by byte.
  const bool active = TransferActive;
  size_t i = 0;
  while (i < size) {
    if (TelnetDataNext()) {
      size_t end = i;
      while (end < size && data[end] != IAC) ++end;
      if (end > i) {
        const size_t used = DeliverToIntake(data + i, end - i);
        if (used < end - i) return i + used;
      }
      i = end;
      if (i == size) break;
    }
    TerminalInput(data[i]);
    ++i;
    if (TransferActive != active) return i;
  }
  return size;
}

void TEventEngine::DisplayByte(uint8_t ch) {
  if (Hooks.DisplayByte) Hooks.DisplayByte(ch);
}

void TEventEngine::DisplayLine(const std::string& text) {
  if (Hooks.DisplayLine) Hooks.DisplayLine(text);
}

// ------------------------------------------------------------------ send

void TEventEngine::SendByte(uint8_t ch) {
  const bool idle = TelnetIsIdle();
  const uint8_t lineCh = idle && Hooks.OutboundTranslate ? Hooks.OutboundTranslate(ch) : ch;
  if (HostRef.SerialIsOpen()) {
    // Each failure asks; Cancel drops the byte. The bound keeps a prompt
    // that always answers Retry from hanging the program.
    for (int attempt = 0; attempt < 100; ++attempt) {
      uint32_t code = HostRef.SerialWrite(lineCh);
      if (code == 0 || code == winerr::IoPending) break;
      int answer = Reporter.Show(RetryBox("Error writing outgoing data!\r\nError = H'" + HexNoZeros(code) +
                                          "\r\nDo you wish to continue trying?"));
      if (answer != mr::Retry) break;
    }
  }
  if (HostRef.NetworkIsConnected()) {
    if (Hooks.NetworkSendByte) {
      Hooks.NetworkSendByte(ch);
    } else if (lineCh == IAC && idle && HostRef.NetworkIsTelnetPort()) {
      const uint8_t twice[2] = {IAC, IAC};
      HostRef.NetworkSend(twice, 2);
    } else {
      HostRef.NetworkSend(&lineCh, 1);
    }
  }
  if (Hooks.Capture) Hooks.Capture(lineCh, false);
  const bool echo = Hooks.LocalEcho ? Hooks.LocalEcho() : SettingsRef.LocalEcho != 0;
  if (echo) DisplayByte(ch);
}

void TEventEngine::SendText(const std::string& text) {
  for (char c : text) SendByte(static_cast<uint8_t>(c));
}

void TEventEngine::QueueSendText(const std::string& text) {
  PasteQueue += text;
  if (!PasteQueue.empty()) Activities |= act::PasteText;
}

void TEventEngine::RetypeLine(const std::string& oldText, const std::string& newText) {
  const char erase = SettingsRef.BackSpaceSends == 1 ? static_cast<char>(DEL) : static_cast<char>(BS);
  QueueSendText(std::string(oldText.size(), erase) + newText);
}

void TEventEngine::PasteTextStep() {
  if (Timers[tmr::Echo] > 0) return;  // waiting for an echo
  for (int i = 0; i < CharsPerTick && !PasteQueue.empty(); ++i) {
    uint8_t ch = static_cast<uint8_t>(PasteQueue.front());
    PasteQueue.erase(0, 1);
    TypeChar(ch, true);
    if (!(Activities & act::PasteText)) return;  // cancelled by what was typed
  }
  if (PasteQueue.empty()) Activities &= static_cast<uint8_t>(~act::PasteText);
}

void TEventEngine::SendBreak() {
  if (HostRef.SerialIsOpen()) {
    HostRef.SerialSetBreak(true);
    PauseMs(250);
    HostRef.SerialSetBreak(false);
  }
  if (HostRef.NetworkIsConnected() && !HostRef.NetworkIsTelnetPort() && Hooks.NetworkBreak) Hooks.NetworkBreak();
  if (HostRef.NetworkIsConnected() && HostRef.NetworkIsTelnetPort() && !TransferActive) {
    const uint8_t brk[2] = {IAC, BRK};
    HostRef.NetworkSend(brk, 2);
  }
}

void TEventEngine::FlushInput() {
  if (HostRef.SerialIsOpen()) HostRef.SerialPurgeInput();
  if (HostRef.NetworkIsConnected()) {
    std::vector<uint8_t> discard(8192);
    HostRef.NetworkRead(discard.data(), discard.size());
  }
  HeldReceived.clear();
  PadsRing = TPadsRing{};
}

void TEventEngine::RingPut(uint8_t ch) {
  PadsRing.Data[PadsRing.Put] = ch;
  PadsRing.Put = (PadsRing.Put + 1) % PadsRing.Data.size();
  if (PadsRing.Count < PadsRing.Data.size()) {
    ++PadsRing.Count;
  } else {
    PadsRing.Get = PadsRing.Put;  // full: the oldest byte is overwritten
  }
}

uint8_t TEventEngine::RingGet() {
  if (PadsRing.Count == 0) return ' ';
  uint8_t ch = PadsRing.Data[PadsRing.Get];
  PadsRing.Get = (PadsRing.Get + 1) % PadsRing.Data.size();
  --PadsRing.Count;
  return ch;
}

void TEventEngine::PauseMs(uint32_t ms) {
  HoldCounter = static_cast<int32_t>((ms + 50) / 100) + 50;
  TResetOnExit<int32_t> release(HoldCounter, 0);
  const uint64_t start = HostRef.TickCountMs();
  for (;;) {
    uint64_t elapsed = HostRef.TickCountMs() - start;
    if (elapsed >= ms) break;
    HostRef.WaitEvents(static_cast<unsigned>(std::min<uint64_t>(ms - elapsed, 20)));
  }
}

bool TEventEngine::PumpMessages(unsigned flags) {
  ++PumpDepth;
  TResetOnExit<int32_t> depth(PumpDepth, PumpDepth - 1);
  HostRef.ProcessEvents(flags);
  return CancelFlag || PumpDepth >= 8;
}

void TEventEngine::EnterScrollBackMode() {
  ScrollBackMode = true;
  HostRef.EnterScrollBackView();
}

void TEventEngine::CancelActivities(bool withBreak) {
  if (ScrollBackMode) {
    ScrollBackMode = false;
    HostRef.LeaveScrollBackView();
    if ((SerialMissed || DeferredBatch) && !HostRef.SerialBatchQueued()) {
      HostRef.PostSerialBatch(DeferredBatch.value_or(0));
      DeferredBatch.reset();
    }
    if (SocketPending && !HostRef.SocketDrainQueued()) HostRef.PostSocketDrain();
    return;
  }
  CancelFlag = true;
  for (auto& handler : Hooks.OnCancel)
    if (handler) handler();
  TypedLine.clear();
  if (withBreak) SendBreak();
  PasteQueue.clear();
  Activities &= static_cast<uint8_t>(~(act::PasteText | act::StringSend));
  if (SettingsRef.EscFlush) FlushInput();
  HostRef.RedrawKestalBar();
  HostRef.RefreshStatusBar();
}

// ----------------------------------------------------------- string sender

void TEventEngine::StartStringSend(int index, const std::string& text) {
  // The key that started the string must not count as the keystroke that
  // ends its first wait.
  KeyPressed = false;
  StringIndex = index;
  StringText = text;
  StringPos = 0;
  if (text.empty()) {
    Activities &= static_cast<uint8_t>(~act::StringSend);
    return;
  }
  Activities |= act::StringSend;
}

void TEventEngine::StartSoftKey(int index) {
  if (index < 1 || index > 36) return;
  StartStringSend(index, SettingsRef.SoftKeyStrings[static_cast<size_t>(index - 1)].str());
}

void TEventEngine::ExpectEcho(uint8_t ch) {
  EchoChar = ch;
  Timers[tmr::Echo] = SettingsRef.MaxEchoDelay;
}

void TEventEngine::AfterTypedStringChar(uint8_t ch) {
  if (SettingsRef.SoftkeyEcho) ExpectEcho(ch);
  if (SettingsRef.SoftKeyDelay != 0) Timers[tmr::Char] = std::clamp(SettingsRef.SoftKeyDelay, 0, 100);
}

void TEventEngine::StringSendStep() {
  if (Timers[tmr::Char] > 0 || Timers[tmr::Echo] > 0) {
    if (!KeyPressed) return;
    // A keystroke ends the wait.
    KeyPressed = false;
    Timers[tmr::Char] = 0;
    Timers[tmr::Echo] = 0;
  }
  const std::string& t = StringText;
  auto tagEnd = [&](size_t from) {
    size_t close = t.find('>', from);
    return close == std::string::npos ? t.size() : close;
  };
  while (StringPos < t.size() && Timers[tmr::Char] <= 0 && Timers[tmr::Echo] <= 0) {
    if (!(Activities & act::StringSend)) return;  // cancelled by a typed Esc
    const char c = t[StringPos];
    const char next = StringPos + 1 < t.size() ? t[StringPos + 1] : '\0';
    if (c == '<' && next == '<') {
      TypeChar('<', true);
      AfterTypedStringChar('<');
      StringPos += 2;
    } else if (c == '<' && (next == 'C' || next == 'c')) {
      TypeChar(CR, true);
      StringPos += 4;  // "<CR>"
      if (SettingsRef.SoftkeyEcho) ExpectEcho(SettingsRef.NewLine ? LF : CR);
      break;
    } else if (c == '<' && (next == 'P' || next == 'p')) {
      size_t colon = t.find(':', StringPos);
      size_t close = tagEnd(StringPos);
      std::string number = colon != std::string::npos && colon < close ? t.substr(colon + 1, close - colon - 1) : "";
      TParsedNumber n = ParseNumberH(number);
      Timers[tmr::Char] = n.Ok ? n.Value : 0;
      StringPos = close + 1;
      break;
    } else if (c == '<' && (next == 'W' || next == 'w')) {
      // "<W:c>" waits for c; "<W:cNN>" waits for the code NN when below 256.
      size_t close = tagEnd(StringPos);
      size_t colon = t.find(':', StringPos);
      if (colon != std::string::npos && colon + 1 < close) {
        uint8_t wanted = static_cast<uint8_t>(t[colon + 1]);
        if (close - (colon + 2) == 2) {
          TParsedNumber n = ParseNumberH(t.substr(colon + 2, 2));
          if (n.Ok && n.Value < 256) wanted = static_cast<uint8_t>(n.Value);
        }
        ExpectEcho(wanted);
      }
      StringPos = close + 1;
      break;
    } else if (c == '<' && next != '\0') {
      size_t close = tagEnd(StringPos);
      TParsedNumber n = ParseNumberH(t.substr(StringPos + 1, close - StringPos - 1));
      if (n.Ok) TypeChar(static_cast<uint8_t>(n.Value), true);
      StringPos = close + 1;
    } else {
      TypeChar(static_cast<uint8_t>(c), true);
      AfterTypedStringChar(static_cast<uint8_t>(c));
      StringPos += 1;
    }
  }
  if (StringPos >= t.size()) Activities &= static_cast<uint8_t>(~act::StringSend);
}

void TEventEngine::AdvanceWaitingSender() {
  if (Activities & act::PasteText) {
    PasteTextStep();
    return;
  }
  if (Activities & act::StringSend) StringSendStep();
  if ((Activities & act::PasteSend) && Hooks.PasteSendStep) Hooks.PasteSendStep();
}

}  // namespace quv
