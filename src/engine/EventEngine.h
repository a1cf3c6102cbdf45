// The event engine: the single entry DispatchEvent that routes the three
// kinds of event (a 100 ms tick, a received byte, a key), the periodic
// activities a tick advances, the receive path from the serial line and the
// network session to their consumers, and SendByte, through which every byte
// leaves for the line. Everything runs on the main thread; the guards
// (TimerBusy, SerialDepth, SocketDepth, Suspended, PumpDepth) keep each path
// from re-entering itself while the message loop is pumped inside it.
//
// The engine reaches the window, the connections and the message loop only
// through IEngineHost. Parts of the program that consume or produce bytes
// (emulation, telnet, logs, transfers, local commands) plug into THooks; an
// empty hook means the part is not there and the byte takes the plain road.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "engine/EngineTypes.h"
#include "settings/SettingsRec.h"

namespace quv {

class IEngineHost {
 public:
  virtual ~IEngineHost() = default;

  // Serial line.
  virtual bool SerialIsOpen() = 0;
  // Bytes read into buf (at most max), or -1 when the read failed.
  virtual long SerialRead(uint8_t* buf, size_t max) = 0;
  virtual size_t SerialBytesWaiting() = 0;
  // 0, or a Windows error code; winerr::IoPending counts as written.
  virtual uint32_t SerialWrite(uint8_t byte) = 0;
  virtual void SerialSetBreak(bool on) = 0;
  virtual void SerialPurgeInput() = 0;

  // Network session (connected, or accepted on the listen port).
  virtual bool NetworkIsConnected() = 0;
  // Bytes read (0 when none are waiting), or -1 when the read failed.
  virtual long NetworkRead(uint8_t* buf, size_t max) = 0;
  virtual void NetworkSend(const uint8_t* data, size_t size) = 0;
  // The session is on the Telnet port or the user-defined telnet port.
  virtual bool NetworkIsTelnetPort() = 0;

  // Deferred work on the message loop; at most one of each kind is queued
  // (posting replaces a queued one).
  virtual void PostSerialBatch(size_t count) = 0;
  virtual bool SerialBatchQueued() = 0;
  virtual void PostSocketDrain() = 0;
  virtual bool SocketDrainQueued() = 0;
  virtual void PostOpenPadsWindow() {}
  // Bytes reached the PADS ring: the transfer runs on outside the receive
  // loop (at most one queued).
  virtual void PostPadsPoll() {}
  // Work that must not run inside the call at hand (a box that would stop
  // the timer while it is open) runs from the message loop; a host without
  // one runs it at once.
  virtual void PostTask(std::function<void()> task) { task(); }

  // One pass of the message loop with the PumpMessages flags.
  virtual void ProcessEvents(unsigned flags) = 0;
  // Runs the message loop, waiting for events, for at most ms milliseconds.
  virtual void WaitEvents(unsigned ms) = 0;
  // Milliseconds of a steady clock.
  virtual uint64_t TickCountMs() = 0;

  // Window-side effects.
  virtual void CutStartupCountdown() {}
  virtual void RefreshStatusBar() {}
  virtual void RedrawKestalBar() {}
  virtual void EnterScrollBackView() {}
  virtual void LeaveScrollBackView() {}
};

// Plug-in points of the parts that build on the engine.
struct THooks {
  // Emulation intake of one byte (terminal-type translation, sequences,
  // display). Empty: the byte goes straight to DisplayByte.
  std::function<void(uint8_t)> TerminalByte;
  // A run of bytes for the intake; lets the emulation take plain text in
  // bulk. Returns how many it took: all, or fewer when a transfer started
  // or ended inside the run (the rest then takes the transfer's road).
  // Empty: TerminalByte for each byte.
  std::function<size_t(const uint8_t*, size_t)> TerminalBlock;
  // Show one byte (trace capture, trace decoder or the screen).
  std::function<void(uint8_t)> DisplayByte;
  // Write a message line on the screen ("[*** ...]").
  std::function<void(const std::string&)> DisplayLine;

  // Telnet: called for every received byte of a telnet-port session outside
  // a transfer; returns true when the telnet layer consumed it.
  std::function<bool(uint8_t)> TelnetReceive;
  // Telnet: no command is being collected (IAC doubling and record framing
  // apply only then). Empty: idle.
  std::function<bool()> TelnetIdle;
  // Telnet: the next received byte other than IAC is data (no command is
  // being collected or skipped). Empty: TelnetIdle.
  std::function<bool()> TelnetDataNext;
  // Outbound translation (the EBCDIC map on TN3270) for the serial line.
  std::function<uint8_t(uint8_t)> OutboundTranslate;
  // The network side of SendByte (telnet doubling, record framing and the
  // EBCDIC map of the session). Empty: the byte goes out as it is, doubled
  // when it is 255 on a telnet port.
  std::function<void(uint8_t)> NetworkSendByte;
  // A break on the network session that is not telnet's (SSH's break
  // request); true when the session took it.
  std::function<bool()> NetworkBreak;
  // The local echo in force (negotiation may change it for the session).
  // Empty: the LocalEcho setting.
  std::function<bool()> LocalEcho;

  // Every received byte, raw, for the background log.
  std::function<void(const uint8_t*, size_t)> BackgroundLog;
  // After a batch of received bytes (a read of the socket or the port) was
  // handed on in full, outside any other batch.
  std::function<void()> ReceivedHandled;
  // Debug capture of received (true) and sent (false) bytes.
  std::function<void(uint8_t, bool)> Capture;
  // The receive step of a running file transfer (kinds 0 and 1, either
  // direction: a send shows what comes back). Telnet commands are taken out
  // before it when TelnetTakes says so.
  std::function<void(uint8_t)> TransferReceive;
  // A byte went into the PADS ring.
  std::function<void()> PadsInput;
  // The same for a run of bytes, when nothing watches single bytes; on a
  // telnet port the run holds no telnet command. Returns how many it took:
  // fewer than all when the transfer ended inside the run (the rest is the
  // terminal's).
  std::function<size_t(const uint8_t*, size_t)> TransferReceiveBlock;

  // Periodic activity steps, by bit (Transfer, Simulate, Playback,
  // PasteSend, PasteReceive, DdeLineFlush).
  std::function<void()> TransferStep, SimulateStep, PlaybackStep, PasteSendStep, PasteReceiveStep, DdeLineFlushStep;

  // Keyboard.
  // A keyboard map replacement for a key, or nothing.
  std::function<std::optional<std::string>(const TKeyEvent&)> KeyMap;
  // The local command interpreter; true when it consumed the typed line.
  std::function<bool(const std::string&)> LocalCommand;
  // The history window of typed lines: 0 with the typed line, -1 previous, +1 next.
  std::function<void(int)> ShowHistory;
  // The terminal type in force: the Emulation setting, or 4 while the host
  // has switched VT52 mode on. Empty: the setting.
  std::function<int()> RuntimeEmulation;

  // Extra work of Esc (close the background log, stop trace conversion,
  // disarm the PADS login, MINI trace off, ...).
  std::vector<std::function<void()>> OnCancel;
};

// Terminal types as the keyboard path sees them (4 = VT52 mode at run time).
inline constexpr int kEmulationVT52 = 4;

struct TPadsRing {
  std::array<uint8_t, 4096> Data{};
  uint32_t Put = 0;
  uint32_t Get = 0;
  uint32_t Count = 0;
};

class TEventEngine {
 public:
  TEventEngine(IEngineHost& host, const TSettingsRec& settings, TErrorReporter& reporter);

  THooks Hooks;

  // --- engine state (names as the rest of the program knows them) ---
  uint8_t Activities = 0;
  std::array<int32_t, tmr::Count> Timers{};
  int32_t HoldCounter = 0;
  bool Suspended = false;
  bool TimerBusy = false;
  int32_t SerialDepth = 0;
  bool SerialMissed = false;
  std::vector<uint8_t> SerialBuffer;
  uint8_t ReceiveMask = 255;
  int32_t SocketDepth = 0;
  // Received bytes are being handled (the boxes they raise are not those
  // of a command that runs meanwhile).
  int32_t ReceiveDepth = 0;
  bool SocketPending = false;
  bool ScrollBackMode = false;
  bool CancelFlag = false;
  int32_t PumpDepth = 0;
  int32_t CharsPerTick = 100;
  uint8_t EchoChar = 0;
  bool KeyPressed = false;
  uint8_t PacingState = 2;
  bool TransferActive = false;
  uint8_t TransferDirection = 0;  // 0 send, 1 receive
  uint8_t TransferKind = 0;       // 0 file, 1 host-initiated type 0, 2 PADS
  uint8_t PadsState = 0;          // 0 off, 1 waiting for the password, 2 linking, 3 active
  std::string PadsReply;
  int StringIndex = 0;   // 1..36 soft key, '&' answerback, '%' one-off string
  size_t StringPos = 0;  // 0-based position in StringText
  std::string StringText;
  std::string PasteQueue;
  TPadsRing PadsRing;
  // Set when the program ends: receive loops return at once (what they have
  // read is still handed on) so that the window can close outside them.
  bool Stopping = false;
  // A receive loop or a pumped message loop is on the stack.
  bool InReceiveLoop() const { return SocketDepth > 0 || SerialDepth > 1 || PumpDepth > 0; }
  // Bulk input runs the message loop between slices at most this often.
  uint64_t PumpIntervalMs = 20;

  // Keyboard state.
  std::string TypedLine;
  std::array<std::string, 200> History{};
  int HistoryIndex = 1;  // 1..200
  bool ShiftKeyDown = false;
  bool CtrlKeyDown = false;
  bool CapsLock = false;
  bool NumLock = false;
  bool ScrollLock = false;
  bool CursorKeysApplication = false;
  bool KeypadApplication = false;

  // Set every engine field to its reset value (program start).
  void Reset();
  // Receive mask and characters per tick from the settings and the line.
  void UpdateLineParameters(bool network);

  // --- entry points ---
  void DispatchEvent(int kind, uint32_t data = 0, const TKeyEvent* key = nullptr);
  // The 100 ms timer.
  void TimerTick();
  // Serial receive event with the count of bytes waiting.
  void SerialRxChar(size_t count);
  // Deferred serial batch (message 0x478). At its end, bytes that came in
  // meanwhile are read and queued as the next batch, announced or not.
  void SerialBatch(size_t count);
  // Network data-available event, and the drain after scroll-back or a box
  // (0x479). Both read until the socket has nothing more; in scroll-back
  // mode or while a box is open the bytes stay in the socket
  // (SocketPending) and follow in order afterwards.
  //
  // An exception from a consumer (the screen store, say) unwinds out of
  // these entry points with the guards back at rest (SerialDepth,
  // SocketDepth, PumpDepth, TimerBusy, HoldCounter); the rest of that read
  // is dropped, and what still waits on the line is fetched at the next
  // tick.
  void SocketDataAvailable();
  void SocketDrain();

  void HandleReceivedChar(uint8_t ch);
  // A block of received bytes, with the result of HandleReceivedChar for
  // each: runs in bulk while nothing watches single bytes, and the road is
  // chosen again where a transfer starts or ends inside the block.
  void HandleReceivedBlock(const uint8_t* data, size_t size);
  void TerminalInput(uint8_t ch);
  // Every byte through TerminalInput (replays, paste receive, tools).
  void TerminalInputBlock(const uint8_t* data, size_t size);
  // The same up to the end of the step in which a transfer started or
  // ended; returns how many bytes were taken.
  size_t TerminalInputUntilTransfer(const uint8_t* data, size_t size);
  // On a telnet-port session the telnet layer takes ch (a command byte).
  bool TelnetTakes(uint8_t ch) { return TelnetSession() && Hooks.TelnetReceive(ch); }
  void DisplayByte(uint8_t ch);
  void DisplayLine(const std::string& text);

  void SendByte(uint8_t ch);
  void SendText(const std::string& text);
  void QueueSendText(const std::string& text);
  void RetypeLine(const std::string& oldText, const std::string& newText);
  void SendBreak();
  void FlushInput();
  void RingPut(uint8_t ch);
  uint8_t RingGet();
  void PauseMs(uint32_t ms);
  bool PumpMessages(unsigned flags);
  void CancelActivities(bool withBreak);
  void EnterScrollBackMode();

  // String sender: index 1..36 a soft key, '&' the answerback, '%' a one-off text.
  void StartStringSend(int index, const std::string& text);
  void StartSoftKey(int index);  // 1..36
  void StringSendStep();

  // Keyboard path.
  void HandleKeyEvent(const TKeyEvent& key);
  void VirtualKey(uint16_t code);
  void NumericKey(uint16_t code);
  // One typed character. An Esc from the keyboard cancels the running
  // activities first; an Esc inside a string being sent (a soft key with an
  // escape sequence) is just typed.
  void TypeChar(uint8_t ch, bool fromString = false);

  const TSettingsRec& Settings() const { return SettingsRef; }
  IEngineHost& Host() { return HostRef; }

 private:
  void RunPeriodicActivities();
  void PasteTextStep();
  void AdvanceWaitingSender();
  void ExpectEcho(uint8_t ch);
  void AfterTypedStringChar(uint8_t ch);
  void SendSequence(std::initializer_list<uint8_t> bytes);
  void CursorSequence(uint8_t x);
  void Ss3Sequence(uint8_t x);
  bool EightBitControls() const;
  int Emulation() const;
  void ReadMissedSerialBytes();
  // Hands received bytes on in slices, pumping the message loop between
  // them; when scroll-back mode starts during a pump, the rest is held.
  // False when bytes were held.
  bool DeliverReceived(const uint8_t* data, size_t size, size_t slice, bool socket);
  bool ProcessHeldBytes(bool socket);
  bool PumpDue();
  size_t DeliverToIntake(const uint8_t* data, size_t size);
  // HandleReceivedChar; logged: the background log has the byte already.
  void ReceiveChar(uint8_t ch, bool logged);
  bool TelnetSession();
  bool TelnetIsIdle() const { return Hooks.TelnetIdle ? Hooks.TelnetIdle() : true; }
  bool TelnetDataNext() const { return Hooks.TelnetDataNext ? Hooks.TelnetDataNext() : TelnetIsIdle(); }

  IEngineHost& HostRef;
  const TSettingsRec& SettingsRef;
  TErrorReporter& Reporter;
  // A serial batch that had to wait (box open, scroll-back, nested); the
  // tick re-posts it instead of spinning the message loop.
  std::optional<size_t> DeferredBatch;
  uint64_t LastPumpMs = 0;
  // Received bytes read from a connection but not yet handed on, because
  // scroll-back mode started in the middle of a batch. They go first when
  // reception resumes, so the order is kept.
  std::vector<uint8_t> HeldReceived;
};

}  // namespace quv
