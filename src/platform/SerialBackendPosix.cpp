/*
 * Implements the Win32-style comm calls of the backend interface on a POSIX tty descriptor,
 * returning Windows error codes that are translated from errno. Open fills Extras with the
 * device's defaults and Line from them, and SetCommState keeps both in step. Read and Write then
 * consult Line for DSR sensitivity, null stripping and DSR output flow, which termios does not do
 * itself. StartEvents creates one TCommEventThread per port with Context as its context object,
 * and Read, Write and PurgeComm report traffic to it. Close stops that thread before the
 * descriptor is closed.
 */
#include "platform/SerialBackendPosix.h"

#include <QObject>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/SysError.h"
#include "platform/CommEventThread.h"
#include "platform/TermiosLine.h"

namespace quv {

using namespace async32;

// Context is a plain QObject handed to every event thread; it lives as long as the backend.
TPosixCommBackend::TPosixCommBackend() : Context(std::make_unique<QObject>()) {}

// Stops the event thread and releases the descriptor when the backend is destroyed while a port is
// still open.
TPosixCommBackend::~TPosixCommBackend() { Close(); }

uint32_t TPosixCommBackend::Open(const std::string& path) {
  // A second Open on an open backend is refused; Close must come first.
  if (Fd >= 0) return winerr::AccessDenied;
  TSerialOpenResult r = OpenSerialDevice(path);
  // A path that opens but is not a terminal gives kNotACommDevice rather than an errno code.
  if (r.NotATty) return kNotACommDevice;
  if (r.Error) return r.Error;
  Fd = r.Fd;
  // The DCB fields termios cannot hold start from the device's defaults, and Line is filled from
  // them, so Read and Write follow those flags from the first call.
  Extras = DefaultDcbExtras(Fd);
  DcbToTermLine(Extras, Line);
  return 0;
}

void TPosixCommBackend::Close() {
  StopEvents();
  CloseSerialDevice(Fd);
  Fd = -1;
}

uint32_t TPosixCommBackend::GetCommState(TDCB& dcb) {
  if (Fd < 0) return winerr::InvalidHandle;
  // Extras supplies what termios does not store.
  return ReadDcb(Fd, Extras, dcb);
}

uint32_t TPosixCommBackend::SetCommState(const TDCB& dcb) {
  if (Fd < 0) return winerr::InvalidHandle;
  // Extras and Line change only after WriteDcb succeeded, so a rejected block leaves the earlier
  // settings in force for Read and Write.
  if (uint32_t err = WriteDcb(Fd, dcb, true)) return err;
  Extras = dcb;
  DcbToTermLine(dcb, Line);
  return 0;
}

// The kernel's queues have fixed sizes; nothing to set.
uint32_t TPosixCommBackend::SetupComm(uint32_t, uint32_t) { return Fd < 0 ? winerr::InvalidHandle : 0; }

// The descriptor is non-blocking: a read returns at once with what waits.
uint32_t TPosixCommBackend::SetCommTimeouts() { return Fd < 0 ? winerr::InvalidHandle : 0; }

// True only when the modem lines could be read and DSR is down.
bool TPosixCommBackend::DsrOff() const {
  int bits = 0;
  return GetModemLines(Fd, bits) && !(bits & TIOCM_DSR);
}

uint32_t TPosixCommBackend::Read(uint8_t* buffer, size_t count, size_t& got) {
  got = 0;
  if (Fd < 0) return winerr::InvalidHandle;
  ssize_t n;
  do {
    n = ::read(Fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  // EAGAIN on the non-blocking descriptor means nothing waits: success with got 0.
  if (n < 0) return errno == EAGAIN ? 0 : WinCodeFromErrno(errno);
  // The event thread hears of every byte taken from the kernel, including bytes dropped below.
  if (Events) Events->NoteRead(static_cast<size_t>(n));
  size_t kept = static_cast<size_t>(n);
  // With DSR sensitivity, everything read while DSR is off is discarded.
  if (Line.DsrSensitivity && DsrOff()) kept = 0;
  // std::remove packs the non-zero bytes at the front; 'A', 0, 'B' gives kept 2 with "AB" at the
  // start.
  if (Line.StripNull) kept = static_cast<size_t>(std::remove(buffer, buffer + kept, uint8_t{0}) - buffer);
  got = kept;
  return 0;
}

uint32_t TPosixCommBackend::Write(const uint8_t* buffer, size_t count, uint32_t timeoutMs, size_t& written) {
  using Clock = std::chrono::steady_clock;
  written = 0;
  if (Fd < 0) return winerr::InvalidHandle;
  // One deadline for the whole write, not one per chunk.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Clamped to 0 once the deadline has passed; with timeoutMs 0 the first wait times out, though a
  // write the kernel takes at once still succeeds.
  auto remainingMs = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
  };
  while (written < count) {
    // DTR/DSR handshake: termios has none, so output waits for DSR here.
    if (Line.DsrOutputFlow && DsrOff()) {
      if (remainingMs() == 0) return kTimedOut;
      // DSR is polled every 2 ms until it comes up or time runs out.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ssize_t n = ::write(Fd, buffer + written, count - written);
    if (n > 0) {
      // A partial write advances the offset and is retried at once.
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only EAGAIN or a zero return reach the wait for POLLOUT below.
    if (n < 0 && errno != EAGAIN) return WinCodeFromErrno(errno);
    int left = remainingMs();
    if (left == 0) return kTimedOut;
    pollfd p{Fd, POLLOUT, 0};
    // An interrupted poll just loops; the time-out is detected by remainingMs on the next pass.
    if (::poll(&p, 1, left) < 0 && errno != EINTR) return WinCodeFromErrno(errno);
  }
  // Reported only after the whole buffer went out; a failed or timed-out write reports nothing.
  if (Events) Events->NoteWrite();
  return 0;
}

uint32_t TPosixCommBackend::ClearCommError(uint32_t& errors, uint32_t& inQue) {
  errors = 0;
  inQue = 0;
  if (Fd < 0) return winerr::InvalidHandle;
  // Line errors come only from the event thread; with none running, errors stays 0.
  if (Events) errors = Events->TakeErrors();
  int n = 0;
  if (::ioctl(Fd, FIONREAD, &n) != 0) return WinCodeFromErrno(errno);
  // FIONREAD counts the bytes in the kernel's input queue; a negative count reads as 0.
  inQue = n > 0 ? static_cast<uint32_t>(n) : 0;
  return 0;
}

uint32_t TPosixCommBackend::PurgeComm(uint32_t flags) {
  if (Fd < 0) return winerr::InvalidHandle;
  // Abort and clear flags are treated alike: either one flushes its direction.
  bool rx = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
  bool tx = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
  if (!rx && !tx) return 0;
  int dropped = 0;
  // Waiting input is counted before the flush; should the ioctl fail, dropped stays 0.
  if (rx) ::ioctl(Fd, FIONREAD, &dropped);
  // PURGE_RXCLEAR alone gives TCIFLUSH; flags for both directions give TCIOFLUSH.
  if (::ioctl(Fd, TCFLSH, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) return WinCodeFromErrno(errno);
  // Dropped input counts as taken, so that later arrivals are announced.
  if (Events && dropped > 0) Events->NoteRead(static_cast<size_t>(dropped));
  return 0;
}

uint32_t TPosixCommBackend::EscapeCommFunction(uint32_t func) {
  if (Fd < 0) return winerr::InvalidHandle;
  int rc = 0;
  switch (func) {
    case SETXOFF:
      rc = ::ioctl(Fd, TCXONC, TCOOFF);
      break;  // act as if XOFF was received
    case SETXON:
      rc = ::ioctl(Fd, TCXONC, TCOON);
      break;
    case SETRTS:
      // Modem-line changes return SetModemLine's code directly, without the errno mapping below.
      return SetModemLine(Fd, TIOCM_RTS, true);
    case CLRRTS:
      return SetModemLine(Fd, TIOCM_RTS, false);
    case SETDTR:
      return SetModemLine(Fd, TIOCM_DTR, true);
    case CLRDTR:
      return SetModemLine(Fd, TIOCM_DTR, false);
    case SETBREAK:
      rc = ::ioctl(Fd, TIOCSBRK);
      break;
    case CLRBREAK:
      rc = ::ioctl(Fd, TIOCCBRK);
      break;
    default:
      return winerr::InvalidParameter;
  }
  // rc is nonzero only after a failed ioctl, whose errno is translated.
  return rc == 0 ? 0 : WinCodeFromErrno(errno);
}

uint32_t TPosixCommBackend::StartEvents(uint32_t mask, std::function<void(uint32_t)> dispatch) {
  if (Fd < 0) return winerr::InvalidHandle;
  // Any running thread is stopped first, so each port has at most one event thread and a new mask
  // replaces the old one.
  StopEvents();
  Events = std::make_unique<TCommEventThread>(Fd, mask, Context.get(), std::move(dispatch));
  if (uint32_t err = Events->Start()) {
    // After a failed start Events is null again, so Read, Write and PurgeComm send no
    // notifications.
    Events.reset();
    return err;
  }
  return 0;
}

void TPosixCommBackend::StopEvents() {
  if (!Events) return;
  // Stop first, reset after: a dispatch running now may call back in here.
  Events->Stop();
  Events.reset();
}

}  // namespace quv
