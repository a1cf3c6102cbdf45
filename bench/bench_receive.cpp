// Receive throughput of the whole session on a serial line (a pty): a writer
// thread pours 64 MiB of terminal text into the master side, the session
// takes it on its real road (serial event thread, engine, terminal, screen
// buffer). Twice in one run: once shown only, once also into a binary
// receive file. Prints both MB/s and how much longer the receive took; the
// received file is checked byte for byte.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/SessionPlatform.h"
#include "session/Session.h"

using namespace quv;

namespace {

constexpr size_t kTotal = 64u << 20;

// 80 bytes a line: 78 characters of text and CR LF, the characters moving
// by one on each line.
std::string Pattern() {
  std::string block;
  for (int line = 0; line < 819; ++line) {
    for (int c = 0; c < 78; ++c) block.push_back(static_cast<char>(33 + (line + c) % 94));
    block += "\r\n";
  }
  return block;
}

// CPU seconds of the calling thread (the main thread does all the receive
// work; the figure hardly depends on what else the machine runs).
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct TRun {
  double Seconds = 0;
  double Cpu = 0;  // main thread
  size_t Bytes = 0;
  bool Complete = false;
  int64_t Lines = 0;  // in the buffer afterwards
};

TRun Pour(QCoreApplication& app, TSession& s, int master, const std::string& block, size_t& counted) {
  (void)app;
  counted = 0;
  std::atomic<bool> stop{false};
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  std::thread writer([&] {
    for (size_t sent = 0; sent < kTotal && !stop;) {
      const size_t offset = sent % block.size();
      const size_t n = std::min(block.size() - offset, kTotal - sent);
      const ssize_t w = ::write(master, block.data() + offset, n);
      if (w > 0)
        sent += static_cast<size_t>(w);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  while (counted < kTotal && std::chrono::steady_clock::now() - start < std::chrono::seconds(300)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (counted < kTotal) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  TRun r;
  r.Cpu = ThreadCpuSeconds() - cpuStart;
  r.Lines = s.Screen.Count();
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.Bytes = counted;
  r.Complete = counted == kTotal;
  stop = true;
  writer.join();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  const std::string dir = home.path().toStdString() + "/";

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("pty");
    return 1;
  }
  termios t{};
  ::tcgetattr(master, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  qputenv("QUVWIN32_COM1", QByteArray(::ptsname(master)));

  THeadlessHost view;
  TSessionPlatform platform(view, dir);
  TSession& s = platform.Session();
  s.StartHeadless();
  s.Settings.ComPort = 0;
  s.Settings.DataBits = 4;
  s.Settings.FlowControl = fcNone;
  s.Settings.BaudRate = 14;
  s.ConnectSerial();
  if (!s.SerialIsOpen()) {
    std::fprintf(stderr, "the serial port on the pty did not open\n");
    return 1;
  }
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] { s.TimerTick(); });
  ticks.start(100);

  // Every received byte passes the background log's tap: count there.
  size_t counted = 0;
  auto tap = s.Engine.Hooks.BackgroundLog;
  s.Engine.Hooks.BackgroundLog = [&](const uint8_t* data, size_t size) {
    counted += size;
    if (tap) tap(data, size);
  };

  const std::string block = Pattern();
  // A first run that is not counted: the buffer's memory is taken from the
  // system once. Then each form runs twice on an empty buffer, once before
  // and once after the other, and the better run of each counts, so that
  // neither gains from the order or from a moment of load on the machine.
  const TRun warm = Pour(app, s, master, block, counted);
  const std::string file = dir + "received.bin";
  TRun shown, stored;
  auto showOnly = [&](bool first) {
    s.Screen.Clear();
    s.Terminal.EnsureScreenLines();
    const TRun a = Pour(app, s, master, block, counted);
    if (first || a.Cpu < shown.Cpu) shown = a;
  };
  auto intoFile = [&](bool first) {
    s.Screen.Clear();
    s.Terminal.EnsureScreenLines();
    std::remove(file.c_str());
    if (!s.Commands.Run("receive", {file, "--binary"})) return false;
    const TRun b = Pour(app, s, master, block, counted);
    s.Commands.Run("cancel");
    if (first || b.Cpu < stored.Cpu) stored = b;
    return true;
  };
  // Round one shows first, round two receives first.
  showOnly(true);
  if (!intoFile(true) || !intoFile(false)) {
    std::fprintf(stderr, "the receive did not start\n");
    return 1;
  }
  showOnly(false);

  // Nothing lost: the file holds every byte in order.
  bool same = true;
  {
    std::ifstream in(file, std::ios::binary);
    std::string buf(block.size(), '\0');
    for (size_t off = 0; off < kTotal && same;) {
      const size_t n = std::min(block.size(), kTotal - off);
      in.read(buf.data(), static_cast<std::streamsize>(n));
      if (static_cast<size_t>(in.gcount()) != n) {
        same = false;
        break;
      }
      same = buf.compare(0, n, block, 0, n) == 0;
      off += n;
    }
    in.peek();
    if (!in.eof()) same = false;
  }

  const double mb = 1e6;
  std::printf("receive through a pty, %zu MiB each run (a first, uncounted run took %.3f s)\n", kTotal >> 20,
              warm.Seconds);
  auto line = [&](const char* what, const TRun& r) {
    std::printf("  %-26s %zu bytes in %.3f s = %.1f MB/s; main thread %.3f s CPU = %.1f MB/s%s\n", what, r.Bytes,
                r.Seconds, r.Bytes / r.Seconds / mb, r.Cpu, r.Bytes / r.Cpu / mb, r.Complete ? "" : " (incomplete)");
  };
  line("shown only:", shown);
  line("shown and binary receive:", stored);
  std::printf("  buffer lines after each run: %lld, %lld\n", static_cast<long long>(shown.Lines),
              static_cast<long long>(stored.Lines));
  std::printf("  receive file: %s; extra time %+.1f %% (wall), %+.1f %% (main thread CPU)\n",
              same ? "identical to what was sent" : "DIFFERS", (stored.Seconds / shown.Seconds - 1.0) * 100.0,
              (stored.Cpu / shown.Cpu - 1.0) * 100.0);
  s.DisconnectSerial();
  ::close(master);
  return warm.Complete && shown.Complete && stored.Complete && same ? 0 : 1;
}
