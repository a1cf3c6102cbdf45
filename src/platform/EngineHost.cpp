/*
 * Serves the engine's host calls on Qt's event loop. Line calls go to the serial and network lines
 * set on it, or return false, -1 or 0 when none is set. The Post methods queue work for a later
 * turn of the loop: each flagged kind keeps at most one call queued, while PostTask queues every
 * task it gets. Each queued call runs through RunGuarded, so an exception reaches OnException or
 * stderr and never unwinds into Qt's loop.
 */
#include "platform/EngineHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace quv {

TEngineHost::TEngineHost(QObject* parent) : QObject(parent) {}

bool TEngineHost::SerialIsOpen() { return Serial && Serial->IsOpen(); }
long TEngineHost::SerialRead(uint8_t* buf, size_t max) { return Serial ? Serial->Read(buf, max) : -1; }
size_t TEngineHost::SerialBytesWaiting() { return Serial ? Serial->BytesWaiting() : 0; }
uint32_t TEngineHost::SerialWrite(uint8_t byte) { return Serial ? Serial->Write(byte) : 0; }
void TEngineHost::SerialSetBreak(bool on) {
  if (Serial) Serial->SetBreak(on);
}
void TEngineHost::SerialPurgeInput() {
  if (Serial) Serial->PurgeInput();
}

bool TEngineHost::NetworkIsConnected() { return Network && Network->IsConnected(); }
long TEngineHost::NetworkRead(uint8_t* buf, size_t max) { return Network ? Network->Read(buf, max) : -1; }
void TEngineHost::NetworkSend(const uint8_t* data, size_t size) {
  if (Network) Network->Send(data, size);
}
bool TEngineHost::NetworkIsTelnetPort() { return Network && Network->IsTelnetPort(); }

void TEngineHost::PostSerialBatch(size_t count) {
  // A queued batch is replaced: only the latest count is processed.
  BatchCount = count;
  if (BatchPending) return;
  BatchPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!BatchPending) return;
        // Cleared before the engine runs, so a batch posted from inside SerialBatch queues a new
        // call instead of being lost.
        BatchPending = false;
        if (Engine) RunGuarded([this] { Engine->SerialBatch(BatchCount); });
      },
      Qt::QueuedConnection);
}

void TEngineHost::PostSocketDrain() {
  if (DrainPending) return;
  DrainPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared first: a drain asked for while this one runs gets a call of its own.
        DrainPending = false;
        if (Engine) RunGuarded([this] { Engine->SocketDrain(); });
      },
      Qt::QueuedConnection);
}

void TEngineHost::PostOpenPadsWindow() {
  if (PadsPending) return;
  PadsPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        PadsPending = false;
        if (OnOpenPadsWindow) RunGuarded(OnOpenPadsWindow);
      },
      Qt::QueuedConnection);
}

void TEngineHost::PostTask(std::function<void()> task) {
  // No flag here: tasks are never merged, and each one posted runs once.
  QMetaObject::invokeMethod(
      this, [this, task = std::move(task)] { RunGuarded(task); }, Qt::QueuedConnection);
}

void TEngineHost::PostPadsPoll() {
  if (PadsPollPending) return;
  PadsPollPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        PadsPollPending = false;
        if (OnPadsPoll) RunGuarded(OnPadsPoll);
      },
      Qt::QueuedConnection);
}

void TEngineHost::RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    ReportException(e);
  }
}

// When OnException throws, both texts go to stderr and nothing leaves this method.
void TEngineHost::ReportException(const std::exception& e) {
  if (OnException) {
    try {
      OnException(e);
      return;
    } catch (const std::exception& again) {
      // The report itself failed (no memory for the box, say): keep both texts.
      std::fprintf(stderr, "error report failed: %s\n", again.what());
    }
  }
  std::fprintf(stderr, "unhandled error: %s\n", e.what());
}

// The flags are ignored; one pass handles all pending events.
void TEngineHost::ProcessEvents(unsigned) { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TEngineHost::WaitEvents(unsigned ms) {
  // A nested loop, so queued calls and socket events run during the wait; it returns only when the
  // timer fires.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
  loop.exec();
}

uint64_t TEngineHost::TickCountMs() {
  using namespace std::chrono;
  // A steady clock: the count never goes back when the wall clock is set.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quv
