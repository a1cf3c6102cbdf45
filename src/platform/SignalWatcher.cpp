/*
 * Routes SIGTERM and SIGHUP through a socket pair: the handler writes the signal number into one
 * end, a QSocketNotifier on the other end wakes the event loop, and ReadSignal emits the number as
 * TerminationRequested.
 */
#include "platform/SignalWatcher.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quv {

namespace {
// One pair for the whole process, made by the first watcher and reused by later ones.
int gSignalFds[2] = {-1, -1};

void OnSignal(int sig) {
  // Only async-signal-safe work here: hand the number to the main thread.
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = ::write(gSignalFds[0], &byte, 1);
  (void)ignored;
}
}  // namespace

TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent) {
  if (gSignalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) return;
  ::fcntl(gSignalFds[0], F_SETFL, O_NONBLOCK);
  Notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &TSignalWatcher::ReadSignal);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}

TSignalWatcher::~TSignalWatcher() {
  // Default handling is restored for both signals.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}

void TSignalWatcher::ReadSignal() {
  unsigned char byte = 0;
  if (::read(gSignalFds[1], &byte, 1) == 1) emit TerminationRequested(byte);
}

}  // namespace quv
