// The serial backend on a POSIX tty: termios line settings, non-blocking
// reads, writes with a time-out, modem-line and break control, and one event
// thread per open port whose events reach the main thread through Qt's event
// loop. Create it on the main thread; that thread must run a Qt event loop.
#pragma once

#include <memory>

#include "serial/Async32.h"

class QObject;

namespace quv {

class TCommEventThread;

class TPosixCommBackend final : public async32::ICommBackend {
 public:
  TPosixCommBackend();
  ~TPosixCommBackend() override;

  uint32_t Open(const std::string& path) override;
  void Close() override;
  uint32_t GetCommState(TDCB& dcb) override;
  uint32_t SetCommState(const TDCB& dcb) override;
  uint32_t SetupComm(uint32_t inQueue, uint32_t outQueue) override;
  uint32_t SetCommTimeouts() override;
  uint32_t Read(uint8_t* buffer, size_t count, size_t& got) override;
  uint32_t Write(const uint8_t* buffer, size_t count, uint32_t timeoutMs, size_t& written) override;
  uint32_t ClearCommError(uint32_t& errors, uint32_t& inQue) override;
  uint32_t PurgeComm(uint32_t flags) override;
  uint32_t EscapeCommFunction(uint32_t func) override;
  uint32_t StartEvents(uint32_t mask, std::function<void(uint32_t)> dispatch) override;
  void StopEvents() override;

  int Descriptor() const { return Fd; }

 private:
  bool DsrOff() const;  // false on a line without modem lines

  int Fd = -1;
  TDCB Extras;  // the last block written: what termios does not hold
  TTermLine Line;
  std::unique_ptr<QObject> Context;
  std::unique_ptr<TCommEventThread> Events;
};

}  // namespace quv
