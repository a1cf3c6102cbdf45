// PADS file transfer with the switch: the frames, the command exchange with
// its retries and time-outs, and the read, write and deallocate loops that
// the window "PADS communication" drives.
//
// Nothing here waits inside a call. Each exchange is a coroutine that
// suspends until enough bytes are in the engine's PADS ring, the PADS timer
// (tick timer 3) has run out, or a number of 100 ms ticks has passed; Poll,
// called after received bytes and on every tick, resumes it. The window only
// shows what TPads holds and hands it the typed command lines.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"

namespace quv {

class TEventEngine;

namespace pads {
inline constexpr uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, REFUSED = 0x0F;
// ReceiveFrame results besides a frame type.
inline constexpr int rAck = 255, rRefused = 254, rTimeout = 253, rBadLength = 252, rBadChecksum = 251;
// A whole frame where only an ACK was awaited.
inline constexpr int rFrame = 250;
// Frame types.
inline constexpr uint8_t tLink = 0, tNegative = 1, tExit = 3, tOpenRead = 4, tOpenWrite = 5, tClose = 6,
                         tDeallocate = 7, tReadBlock = 8, tWriteBlock = 9, tLoadBlock = 12, tGetBlock = 13,
                         tGetFdb = 14;
// A load chunk: FrameExtra (one byte) counts the 64-byte units above the
// length byte, so one frame carries at most 255 * 64 + 64 bytes.
inline constexpr size_t kMaxLoadChunk = 16384;

// A whole frame: STX, length, type, extra, data, checksum, ETX.
std::vector<uint8_t> BuildFrame(uint8_t type, uint8_t lengthByte, uint8_t extra, const std::vector<uint8_t>& data);
// The two's complement of the sum of the bytes.
uint8_t Checksum(const uint8_t* bytes, size_t n);
// A load chunk's length byte and extra byte with the improved protocol.
std::pair<uint8_t, uint8_t> LoadLengthBytes(size_t n);
// Block length after an open reply announcing `announced` with the block
// size of the direction: a record length below the size is multiplied by
// the size / record length, rounded to the nearest (halves to even).
uint32_t AdjustedBlockLength(uint32_t announced, uint32_t blockSize);

// Status code texts (status list); code 0..34.
std::string StatusText(int code);
// A status line: "### ERROR ### " before codes 12 and up; a text ending in
// "tries = " gets the attempt number and 5 blanks, the others are padded to
// 55 characters.
std::string StatusLine(int code, int attempt = 0);
// The name of a reply status code ("asy break      ", ... or 3 digits).
std::string ReplyCodeText(int code);

// A typed command line.
struct TPadsCommandLine {
  enum EKind { None, Exit, Read, Write, Deallocate, Unknown, Bad } Kind = None;
  uint16_t Device = 0, File = 0;
  std::string Local;  // as typed: local file names keep their case
  std::string Error;  // the status line of a parse error
};
TPadsCommandLine ParseCommandLine(const std::string& line);
// A number: decimal, or hexadecimal with a trailing "H" (0..65535).
bool ParseId(const std::string& text, uint16_t& value);

// A coroutine returning an int; awaited by its caller, or started and
// polled at the top.
class TTask {
 public:
  struct promise_type {
    int Value = 0;
    std::coroutine_handle<> Continuation;
    std::exception_ptr Error;
    TTask get_return_object() { return TTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct TFinal {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto c = h.promise().Continuation;
        return c ? c : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    TFinal final_suspend() noexcept { return {}; }
    void return_value(int v) { Value = v; }
    void unhandled_exception() { Error = std::current_exception(); }
  };
  using THandle = std::coroutine_handle<promise_type>;

  TTask() = default;
  explicit TTask(THandle h) : H(h) {}
  TTask(TTask&& o) noexcept : H(std::exchange(o.H, {})) {}
  TTask& operator=(TTask&& o) noexcept {
    if (this != &o) {
      if (H) H.destroy();
      H = std::exchange(o.H, {});
    }
    return *this;
  }
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;
  ~TTask() {
    if (H) H.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) noexcept {
    H.promise().Continuation = c;
    return H;
  }
  int await_resume() {
    if (H.promise().Error) std::rethrow_exception(H.promise().Error);
    return H.promise().Value;
  }
  bool Valid() const { return static_cast<bool>(H); }
  bool Done() const { return !H || H.done(); }
  void Start() { H.resume(); }
  int Result() const { return H ? H.promise().Value : 0; }
  std::exception_ptr Error() const { return H ? H.promise().Error : nullptr; }

 private:
  THandle H;
};

}  // namespace pads

// What the transfer asks of the program around it.
struct TPadsHost {
  // Frame bytes to the line as they are: no record framing, no EBCDIC map;
  // a telnet session doubles 255.
  std::function<void(const uint8_t*, size_t)> SendRaw;
  // The status list, the state or the busy flag changed.
  std::function<void()> Changed;
  // The window closes (the transfer ended, or the link was not made).
  std::function<void()> CloseWindow;
  // A question (overwrite, confirm); the button pressed.
  std::function<int(const TMessageBox&)> Ask;
  // Line settings for the transfer: true saves them and sets 8 data bits,
  // 1 stop bit, no parity; false restores what was saved.
  std::function<void(bool)> LineSettings;
  std::function<void()> RefreshStatusBar;
  // A line to the switch is open (serial port or network connection).
  std::function<bool()> LineOpen;
};

class TPads {
 public:
  TPads(TEventEngine& engine, const TSettingsRec& settings, TPadsHost host);
  ~TPads();
  TPads(const TPads&) = delete;
  TPads& operator=(const TPads&) = delete;

  // --- what the window shows ---
  std::vector<std::string> Status;  // the status list (`PadsStatus`)
  // Lines ever dropped from the front of the list (it keeps the last 2000).
  size_t Dropped = 0;
  std::string DeviceId, FileId, LocalName;  // the edit fields
  std::string CommandText;                  // the command line
  bool Busy() const { return Running; }
  // Linked and waiting for a command.
  bool Idle() const;
  bool WindowOpen() const { return Open; }
  // The outcome of the last command line (true: it did what it asked).
  bool LastOk() const { return LastSucceeded; }
  // Counts command lines that ended; a waiting client compares it.
  uint64_t Finished() const { return FinishedCount; }
  std::string StateText() const;

  // --- the window's handlers ---
  // FormShow: the link starts (or the window closes again).
  void WindowShown();
  // Return in the command line; false when refused (a command runs).
  bool Command(const std::string& line);
  // The buttons build the command line from the fields and run it.
  bool DeallocateBtnClick();
  bool ReadBtnClick();
  bool WriteBtnClick();
  // FormClose: exit when active, then the session ends.
  void WindowClosed();

  // --- driving ---
  // Resumes the running exchange as far as the ring and the timers allow.
  void Poll();
  // One 100 ms tick (after the engine counted its timers down).
  void Tick();
  // The program ends: everything stops at once.
  void Abort();
  // The line to the switch is gone: a running command fails, the session
  // ends and the window closes. Tick notices it by itself.
  void LineLost();

  // Link values.
  uint16_t PadsVersion = 0, LoadBlockSize = 64, GetBlockSize = 64;
  bool ImprovedInForce = false;
  uint32_t BlockLength = 0;
  int PadsStep = 0;

 private:
  struct TWait;
  struct TReply {
    uint8_t Type = 0, Extra = 0;
    std::vector<uint8_t> Data;
    int Status() const { return Extra & 0x3F; }
  };
  TWait Bytes(size_t n);
  TWait Ticks(int n);
  bool WaitSatisfied() const;

  pads::TTask ReceiveFrame(int expected, int ticks, bool acceptAck);
  pads::TTask TimedOut();
  pads::TTask SendPart(std::vector<uint8_t> bytes);
  pads::TTask PadsCommand(uint8_t type, std::vector<uint8_t> data, uint8_t extra, uint8_t lengthByte);
  pads::TTask PadsLinkExit(uint8_t type, uint8_t extra);
  pads::TTask LinkSequence();
  pads::TTask RunLine(std::string line);
  pads::TTask ReadFile(pads::TPadsCommandLine c);
  pads::TTask WriteFile(pads::TPadsCommandLine c);
  pads::TTask DeallocateFile(pads::TPadsCommandLine c);
  pads::TTask GetFdb(uint16_t device, uint16_t file);
  pads::TTask CloseSwitchFile();
  pads::TTask ExitAndEnd();

  void Start(pads::TTask task);
  void Add(const std::string& line);
  // A sub-block line replaces the sub-block line before it.
  void AddProgress(const std::string& line);
  void AttemptLine(uint8_t type, int attempt);
  void FailureTexts(uint8_t type, int code);
  bool Ask(const std::string& text, uint32_t buttons, TMsgDlgType kind);
  void EndSession(bool closeWindow);
  // Stops the running exchange where it waits; a command line ends failed.
  void StopRunning();
  void Changed();
  uint8_t Take();
  size_t Waiting() const;

  TEventEngine& Engine;
  const TSettingsRec& Settings;
  TPadsHost Host;
  pads::TTask Current;
  std::coroutine_handle<> Waiter;
  enum class EWait { None, Bytes, Ticks } WaitKind = EWait::None;
  size_t WaitBytes = 0;
  int Delay = 0;
  bool InPoll = false;
  bool Running = false;
  bool Open = false;
  bool LineSaved = false;
  bool LastSucceeded = false;
  bool CommandRunning = false;
  uint64_t FinishedCount = 0;
  bool LastProgress = false;
  TReply Reply;
  int LastReplyStatus = 0;
  bool OpenRefused = false;  // the open succeeded with a block length of 0
  // The length the read block reply announced; -1 when it carried none.
  int32_t AnnouncedLength = -1;
  uint32_t BlockNumber = 0;
  int SubBlock = 0;
};

}  // namespace quv
