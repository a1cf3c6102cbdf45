// The event thread of one open serial port. It waits on the descriptor, the
// modem lines and the line error counters, and hands each event mask to the
// main thread through Qt's event loop, waiting until it has been dispatched
// there. It never reads or writes the line itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace quv {

class TCommEventThread {
 public:
  // `context` lives in the main thread; dispatch runs there.
  TCommEventThread(int fd, uint32_t eventMask, QObject* context, std::function<void(uint32_t)> dispatch);
  ~TCommEventThread();
  TCommEventThread(const TCommEventThread&) = delete;
  TCommEventThread& operator=(const TCommEventThread&) = delete;

  // 0 or a Windows error code.
  uint32_t Start();
  // Wakes the thread and joins it; it purges the line on its way out.
  // Safe from inside dispatch.
  void Stop();
  // A write was queued: report EV_TXEMPTY when the output has drained.
  void NoteWrite();
  // Bytes were read from the line.
  void NoteRead(size_t count);
  // The CE_ error bits gathered since the last call.
  uint32_t TakeErrors();

 private:
  struct TShared {
    std::mutex M;
    std::condition_variable Cv;
    uint64_t Done = 0;
    std::atomic<bool> StopFlag{false};
    std::function<void(uint32_t)> Dispatch;
  };

  void Run();
  void Wake();
  void HandOver(uint32_t events);

  int Fd;
  uint32_t Mask;
  QObject* Context;
  std::shared_ptr<TShared> S;
  int WakeFd = -1;
  uint64_t Seq = 0;
  std::atomic<uint32_t> Errors{0};
  std::atomic<bool> TxPending{false};
  std::atomic<uint64_t> TotalRead{0};
  std::thread Thread;
};

}  // namespace quv
