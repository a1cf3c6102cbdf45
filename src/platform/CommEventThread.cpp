#include "platform/CommEventThread.h"

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "base/SysError.h"
#include "serial/Async32.h"

namespace quv {

using namespace async32;

namespace {

// How often modem lines and error counters are looked at, and how soon more
// input is noticed while earlier bytes still wait to be read.
constexpr int kModemPollMs = 20;
constexpr int kBacklogPollMs = 5;
constexpr int kHangupPollMs = 100;

int BytesWaiting(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

int MinTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

TCommEventThread::TCommEventThread(int fd, uint32_t eventMask, QObject* context, std::function<void(uint32_t)> dispatch)
    : Fd(fd), Mask(eventMask), Context(context), S(std::make_shared<TShared>()) {
  S->Dispatch = std::move(dispatch);
}

TCommEventThread::~TCommEventThread() {
  Stop();
  if (WakeFd >= 0) ::close(WakeFd);
}

uint32_t TCommEventThread::Start() {
  WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (WakeFd < 0) return WinCodeFromErrno(errno);
  try {
    Thread = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    return winerr::NotEnoughMemory;
  }
  return 0;
}

void TCommEventThread::Wake() {
  uint64_t one = 1;
  if (WakeFd >= 0) [[maybe_unused]]
    auto n = ::write(WakeFd, &one, sizeof one);
}

void TCommEventThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(S->M);
    S->StopFlag = true;
  }
  S->Cv.notify_all();
  Wake();
  if (Thread.joinable()) Thread.join();
}

void TCommEventThread::NoteWrite() {
  if (!(Mask & EV_TXEMPTY)) return;
  TxPending = true;
  Wake();
}

void TCommEventThread::NoteRead(size_t count) { TotalRead += count; }

uint32_t TCommEventThread::TakeErrors() { return Errors.exchange(0); }

void TCommEventThread::HandOver(uint32_t events) {
  uint64_t seq = ++Seq;
  std::shared_ptr<TShared> s = S;
  QMetaObject::invokeMethod(
      Context,
      [s, events, seq] {
        if (!s->StopFlag) {
          try {
            s->Dispatch(events);
          } catch (const std::exception& e) {
            // Handlers report their own failures; one that escapes must not
            // unwind through the event loop.
            qWarning("serial event handler failed: %s", e.what());
          }
        }
        {
          std::lock_guard<std::mutex> lock(s->M);
          if (s->Done < seq) s->Done = seq;
        }
        s->Cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(S->M);
  S->Cv.wait(lock, [&] { return S->Done >= seq || S->StopFlag; });
}

void TCommEventThread::Run() {
  const bool rxWatched = (Mask & EV_RXCHAR) != 0;
  serial_icounter_struct lastCount{};
  const bool haveCounters = ::ioctl(Fd, TIOCGICOUNT, &lastCount) == 0;
  int lastLines = 0;
  const bool haveLines = ::ioctl(Fd, TIOCMGET, &lastLines) == 0;
  // Bytes that ever arrived, as bytes read plus bytes waiting; an event
  // announces new arrivals only, as a serial driver does, so that bytes left
  // waiting by the reader do not announce themselves again and again.
  uint64_t announced = 0;
  bool hangup = false;

  while (!S->StopFlag) {
    uint32_t events = 0;
    uint32_t errors = 0;
    // Read first, then waiting: a read in between can only make the sum too
    // small (one event more later, which may find nothing). Too large a sum
    // would count bytes twice and keep later arrivals from being announced:
    // with the reader done and the line's buffer full, nothing would come
    // any more.
    const uint64_t readSoFar = TotalRead.load();
    int waiting = BytesWaiting(Fd);
    uint64_t arrived = readSoFar + static_cast<uint64_t>(waiting);
    if (arrived > announced) {
      announced = arrived;
      if (rxWatched) events |= EV_RXCHAR;
    }

    if (haveCounters) {
      serial_icounter_struct c{};
      if (::ioctl(Fd, TIOCGICOUNT, &c) == 0) {
        if (c.cts != lastCount.cts) events |= EV_CTS;
        if (c.dsr != lastCount.dsr) events |= EV_DSR;
        if (c.dcd != lastCount.dcd) events |= EV_RLSD;
        if (c.rng != lastCount.rng) events |= EV_RING;
        if (c.buf_overrun != lastCount.buf_overrun) errors |= CE_RXOVER;
        if (c.overrun != lastCount.overrun) errors |= CE_OVERRUN;
        if (c.parity != lastCount.parity) errors |= CE_RXPARITY;
        if (c.frame != lastCount.frame) errors |= CE_FRAME;
        if (c.brk != lastCount.brk) {
          errors |= CE_BREAK;
          events |= EV_BREAK;
        }
        lastCount = c;
      }
    } else if (haveLines) {
      int lines = 0;
      if (::ioctl(Fd, TIOCMGET, &lines) == 0) {
        int changed = lines ^ lastLines;
        if (changed & TIOCM_CTS) events |= EV_CTS;
        if (changed & TIOCM_DSR) events |= EV_DSR;
        if (changed & TIOCM_CD) events |= EV_RLSD;
        if ((changed & TIOCM_RI) && (lines & TIOCM_RI)) events |= EV_RING;
        lastLines = lines;
      }
    }
    if (errors) {
      Errors |= errors;
      if (errors & (CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME)) events |= EV_ERR;
    }
    if (TxPending) {
      int queued = 0;
      if (::ioctl(Fd, TIOCOUTQ, &queued) != 0 || queued == 0) {
        TxPending = false;
        events |= EV_TXEMPTY;
      }
    }

    events &= Mask;
    if (events) {
      HandOver(events);
      continue;
    }

    // Wait for input (when nothing announced is still waiting), the wake
    // event, or the next look at the lines.
    pollfd fds[2] = {{Fd, 0, 0}, {WakeFd, POLLIN, 0}};
    int timeout = -1;
    if (haveCounters || haveLines) timeout = kModemPollMs;
    if (TxPending) timeout = MinTimeout(timeout, kBacklogPollMs);
    if (hangup) {
      fds[0].fd = -1;  // a hung-up line polls ready for ever
      timeout = MinTimeout(timeout, kHangupPollMs);
    } else if (rxWatched && waiting == 0) {
      fds[0].events = POLLIN;
    } else if (rxWatched) {
      timeout = MinTimeout(timeout, kBacklogPollMs);
    }
    int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) hangup = true;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] auto r = ::read(WakeFd, &count, sizeof count);
    }
  }
  ::ioctl(Fd, TCFLSH, TCIOFLUSH);
}

}  // namespace quv
