// The serial port component: opens a COM device, applies the line settings
// through its device control block, reports port events and offers reads
// and writes with time-outs, modem-line and break control. All operating
// system work goes through ICommBackend; the backend's event thread hands
// every event to the main thread, so handlers run there and nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "serial/Dcb.h"

namespace quv::async32 {

enum TBaudrate : uint8_t {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000
};
enum TParity : uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TStopbits : uint8_t { sb10, sb15, sb20 };
enum TDatabits : uint8_t { da4, da5, da6, da7, da8 };
enum TFlowControl : uint8_t { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };
enum TCommOption : uint8_t { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
enum TCommEventType : uint8_t { evBreak, evCts, evDsr, evError, evRing, evRlsd, evRxChar, evRxFlag, evTxEmpty };

// A set of enumeration values, one bit per value.
template <typename E>
class TSmallSet {
 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> values) {
    for (E v : values) Bits |= 1u << v;
  }
  constexpr bool Contains(E v) const { return (Bits >> v) & 1u; }
  constexpr void Include(E v) { Bits |= 1u << v; }
  constexpr void Exclude(E v) { Bits &= ~(1u << v); }
  constexpr bool operator==(const TSmallSet&) const = default;
  constexpr uint32_t Raw() const { return Bits; }

 private:
  uint32_t Bits = 0;
};
using TCommOptions = TSmallSet<TCommOption>;
using TCommEventTypes = TSmallSet<TCommEventType>;

inline constexpr TCommEventTypes kAllCommEvents = {evBreak, evCts,    evDsr,    evError,  evRing,
                                                   evRlsd,  evRxChar, evRxFlag, evTxEmpty};

// Event mask bits.
inline constexpr uint32_t EV_RXCHAR = 0x01;
inline constexpr uint32_t EV_RXFLAG = 0x02;
inline constexpr uint32_t EV_TXEMPTY = 0x04;
inline constexpr uint32_t EV_CTS = 0x08;
inline constexpr uint32_t EV_DSR = 0x10;
inline constexpr uint32_t EV_RLSD = 0x20;
inline constexpr uint32_t EV_BREAK = 0x40;
inline constexpr uint32_t EV_ERR = 0x80;
inline constexpr uint32_t EV_RING = 0x100;

// Error mask bits of ClearCommError.
inline constexpr uint32_t CE_RXOVER = 0x1;
inline constexpr uint32_t CE_OVERRUN = 0x2;
inline constexpr uint32_t CE_RXPARITY = 0x4;
inline constexpr uint32_t CE_FRAME = 0x8;
inline constexpr uint32_t CE_BREAK = 0x10;
inline constexpr uint32_t CE_TXFULL = 0x100;

// EscapeCommFunction codes.
inline constexpr uint32_t SETXOFF = 1;
inline constexpr uint32_t SETXON = 2;
inline constexpr uint32_t SETRTS = 3;
inline constexpr uint32_t CLRRTS = 4;
inline constexpr uint32_t SETDTR = 5;
inline constexpr uint32_t CLRDTR = 6;
inline constexpr uint32_t SETBREAK = 8;
inline constexpr uint32_t CLRBREAK = 9;

// PurgeComm flags.
inline constexpr uint32_t PURGE_TXABORT = 0x1;
inline constexpr uint32_t PURGE_RXABORT = 0x2;
inline constexpr uint32_t PURGE_TXCLEAR = 0x4;
inline constexpr uint32_t PURGE_RXCLEAR = 0x8;
inline constexpr uint32_t PURGE_ALL = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

uint32_t BaudRateValue(TBaudrate b);           // bit/s
uint32_t EventMaskOf(TCommEventTypes events);  // EV_ bits
uint32_t OptionBit(TCommOption o);             // DCB flag bit

// The component's error: the operation's text followed by " (Error: %d) ",
// and the Windows error code or -1.
class ECommError : public std::runtime_error {
 public:
  ECommError(const std::string& text, int code);
  int Code;
};

// The line the main window shows for an OnError mask, without the empty line
// that follows it; empty for 0.
std::string CommErrorLine(uint32_t errors);

// What the component asks of the operating system. Every call returns 0 or a
// Windows error code.
class ICommBackend {
 public:
  // Open: the device exists but is no serial line.
  static constexpr uint32_t kNotACommDevice = 0xFFFFFFFFu;
  // Write: the time-out passed before everything was written.
  static constexpr uint32_t kTimedOut = 1460;

  virtual ~ICommBackend() = default;
  // Opens the device exclusively; a second opener gets 5 (access denied).
  virtual uint32_t Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual uint32_t GetCommState(TDCB& dcb) = 0;
  virtual uint32_t SetCommState(const TDCB& dcb) = 0;
  virtual uint32_t SetupComm(uint32_t inQueue, uint32_t outQueue) = 0;
  // Reads return at once with what is waiting.
  virtual uint32_t SetCommTimeouts() = 0;
  virtual uint32_t Read(uint8_t* buffer, size_t count, size_t& got) = 0;
  virtual uint32_t Write(const uint8_t* buffer, size_t count, uint32_t timeoutMs, size_t& written) = 0;
  // The error mask gathered since the last call (then cleared) and the
  // number of bytes waiting.
  virtual uint32_t ClearCommError(uint32_t& errors, uint32_t& inQue) = 0;
  virtual uint32_t PurgeComm(uint32_t flags) = 0;
  virtual uint32_t EscapeCommFunction(uint32_t func) = 0;
  // Starts the event thread for the EV_ bits of mask. Each event mask is
  // handed to dispatch on the main thread; the thread waits until it ran.
  virtual uint32_t StartEvents(uint32_t mask, std::function<void(uint32_t)> dispatch) = 0;
  // Wakes the event thread and joins it; it purges the port on its way out.
  // May be called from inside dispatch.
  virtual void StopEvents() = 0;
};

class TCustomComm;

// The five special characters; a change takes effect at once on an open port.
class TCommEventChars {
 public:
  explicit TCommEventChars(TCustomComm* owner) : Owner(owner) {}
  TCommEventChars& operator=(const TCommEventChars&) = delete;
  void Assign(const TCommEventChars& source);

  char XonChar() const { return FXonChar; }
  char XoffChar() const { return FXoffChar; }
  char ErrorChar() const { return FErrorChar; }
  char EofChar() const { return FEofChar; }
  char EvtChar() const { return FEvtChar; }
  void SetXonChar(char c) { Change(FXonChar, c); }
  void SetXoffChar(char c) { Change(FXoffChar, c); }
  void SetErrorChar(char c) { Change(FErrorChar, c); }
  void SetEofChar(char c) { Change(FEofChar, c); }
  void SetEvtChar(char c) { Change(FEvtChar, c); }

 private:
  void Change(char& field, char value);
  TCustomComm* Owner;
  char FXonChar = 17;
  char FXoffChar = 19;
  char FErrorChar = 0;
  char FEofChar = 0;
  char FEvtChar = 0;
};

class TCustomComm {
 public:
  using TNotifyEvent = std::function<void(TCustomComm& Sender)>;
  using TCommErrorEvent = std::function<void(TCustomComm& Sender, uint32_t Errors)>;
  using TCommRxCharEvent = std::function<void(TCustomComm& Sender, uint32_t Count)>;

  explicit TCustomComm(std::unique_ptr<ICommBackend> backend);
  virtual ~TCustomComm();
  TCustomComm(const TCustomComm&) = delete;
  TCustomComm& operator=(const TCustomComm&) = delete;

  void Open();
  void Close();
  bool Enabled() const { return FOpen; }
  // Bytes written, or -1 when WriteTimeout passed first.
  int Write(const void* buffer, int count);
  // Bytes read (what was waiting, at most count).
  int Read(void* buffer, int count);
  int InQueCount();
  void PurgeIn();
  void UpdateDataControlBlock();
  void UpdateCommTimeouts();
  void EscapeFunction(uint32_t func);
  void SetDTRState(bool on);
  void SetRTSState(bool on);
  void SetXonXoffState(bool on);
  void SetBreakState(bool on);

  // Steps 3 to 6 of a settings update: the DCB the driver reported with the
  // component's settings laid over it.
  TDCB BuildDcb(const TDCB& reported) const;
  const TDCB& DCB() const { return FDCB; }

  TNotifyEvent OnBreak, OnCts, OnDsr, OnRing, OnRlsd, OnRxFlag, OnTxEmpty;
  TCommErrorEvent OnError;
  TCommRxCharEvent OnRxChar;

 protected:
  virtual void CreateHandle();
  // Runs on the main thread for every event mask of the event thread.
  void DispatchComm(uint32_t eventMask);
  void CheckClosed();  // raises "Port already assigned (open)" when open

  std::unique_ptr<ICommBackend> Backend;
  bool FOpen = false;
  TDCB FDCB;
  std::string FDeviceName = "Com2";
  int FReadTimeout = 1000;
  int FWriteTimeout = 1000;
  int FReadBufSize = 4096;
  int FWriteBufSize = 2048;
  TCommEventTypes FMonitorEvents = kAllCommEvents;
  TBaudrate FBaudRate = br9600;
  TParity FParity = paNone;
  TStopbits FStopbits = sb10;
  TDatabits FDatabits = da8;
  TCommEventChars FEventChars{this};
  TCommOptions FOptions;
  TFlowControl FFlowControl = fcDefault;
  std::mutex Lock;  // serialises Read and Write

  friend class TCommEventChars;
};

// The published properties.
class TComm : public TCustomComm {
 public:
  using TCustomComm::TCustomComm;

  const std::string& DeviceName() const { return FDeviceName; }
  void SetDeviceName(const std::string& v);
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int v) { FReadTimeout = v; }
  int WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int v) { FWriteTimeout = v; }
  int ReadBufSize() const { return FReadBufSize; }
  void SetReadBufSize(int v);
  int WriteBufSize() const { return FWriteBufSize; }
  void SetWriteBufSize(int v);
  TCommEventTypes MonitorEvents() const { return FMonitorEvents; }
  void SetMonitorEvents(TCommEventTypes v);
  TBaudrate BaudRate() const { return FBaudRate; }
  void SetBaudRate(TBaudrate v);
  TParity Parity() const { return FParity; }
  void SetParity(TParity v);
  TStopbits Stopbits() const { return FStopbits; }
  void SetStopbits(TStopbits v);
  TDatabits Databits() const { return FDatabits; }
  void SetDatabits(TDatabits v);
  TCommOptions Options() const { return FOptions; }
  void SetOptions(TCommOptions v);
  TFlowControl FlowControl() const { return FFlowControl; }
  void SetFlowControl(TFlowControl v);
  TCommEventChars& EventChars() { return FEventChars; }
  void SetEventChars(const TCommEventChars& v) { FEventChars.Assign(v); }

 private:
  template <typename T>
  void ChangeSetting(T& field, T value);
};

}  // namespace quv::async32
