// Receive throughput of the serial component on a pty: a writer thread pours
// bytes into the master side at full speed, the main thread takes them as
// the main window does (OnRxChar, reads of at most 4096). Prints MB/s and
// the number of events handed to the main thread.
#include <QCoreApplication>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/SerialBackendPosix.h"
#include "serial/Async32.h"

using namespace quv;
using namespace quv::async32;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const size_t total = 32u << 20;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("pty");
    return 1;
  }
  termios t{};
  ::tcgetattr(master, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master, TCSANOW, &t);

  TComm comm(std::make_unique<TPosixCommBackend>());
  comm.SetDeviceName(::ptsname(master));
  size_t received = 0, events = 0;
  comm.OnRxChar = [&](TCustomComm& c, uint32_t count) {
    ++events;
    char buf[4096];
    int n = c.Read(buf, static_cast<int>(count < sizeof buf ? count : sizeof buf));
    while (n > 0) {
      received += static_cast<size_t>(n);
      n = c.Read(buf, sizeof buf);
    }
  };
  comm.Open();

  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::thread writer([&] {
    std::string chunk(65536, 'x');
    for (size_t sent = 0; sent < total && !stop;) {
      ssize_t n = ::write(master, chunk.data(), std::min(chunk.size(), total - sent));
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  });
  while (received < total && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  writer.join();
  comm.Close();
  ::close(master);
  std::printf("serial receive on a pty: %zu bytes in %.3f s = %.1f MB/s, %zu events (%.0f bytes/event)\n", received,
              secs, received / secs / 1e6, events, events ? double(received) / double(events) : 0.0);
  return 0;
}
