// A scripted stand-in for the window, the connections and the message loop,
// for driving the event engine without a display.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/EventEngine.h"

namespace quvtest {

// Implements quv::IEngineHost through public fields that a test sets before driving the engine and
// reads afterwards. Posting a deferred message only sets a flag or a counter. Nothing runs until
// the test calls RunQueued.
class FakeEngineHost : public quv::IEngineHost {
 public:
  // Serial line.
  bool SerialOpen = false;
  // SerialRead takes bytes from the front of this buffer and erases what it copies.
  // SerialPurgeInput empties it.
  std::string SerialInput;            // bytes waiting in the port
  // Each failing read returns -1 and decrements this counter. Once it reaches zero, reads go back
  // to consuming SerialInput.
  int SerialReadFailures = 0;         // the next n reads fail
  std::string SerialSent;
  // SerialWrite takes one entry from the front per call. A nonzero entry is returned and that byte
  // is left out of SerialSent. A zero entry lets the byte through. Once the vector is empty, every
  // write succeeds.
  std::vector<uint32_t> SerialWriteErrors;  // errors of the next writes
  // Gets one entry per SerialSetBreak call, in call order, so a test can check a break is both set
  // and cleared.
  std::vector<bool> BreakStates;
  int SerialPurges = 0;

  // Network.
  bool NetConnected = false;
  bool TelnetPort = false;
  std::string NetInput;
  std::string NetSent;

  // Message queue.
  bool BatchQueued = false;
  // Each PostSerialBatch overwrites this. A count that is still pending is replaced, not added to.
  size_t BatchCount = 0;
  int BatchPosts = 0;
  bool DrainQueued = false;
  int PadsWindowPosts = 0;
  // The function is moved out and cleared before it runs. A hook that sets DuringPump again
  // therefore arms it for the next pump instead of running at once.
  std::function<void()> DuringPump;  // runs at the next ProcessEvents, once
  int Pumps = 0;
  // Only WaitEvents advances this, so engine time moves only while the engine waits. For example,
  // two WaitEvents(50) calls make TickCountMs return 100.
  uint64_t NowMs = 0;

  bool SerialIsOpen() override { return SerialOpen; }
  long SerialRead(uint8_t* buf, size_t max) override {
    if (SerialReadFailures > 0) {
      --SerialReadFailures;
      return -1;
    }
    // Copies at most max bytes. For example, max 4 with "abcdef" waiting copies "abcd", leaves
    // "ef" and returns 4. An empty buffer returns 0.
    size_t n = std::min(max, SerialInput.size());
    std::copy_n(SerialInput.begin(), n, buf);
    SerialInput.erase(0, n);
    return static_cast<long>(n);
  }
  size_t SerialBytesWaiting() override { return SerialInput.size(); }
  uint32_t SerialWrite(uint8_t byte) override {
    if (!SerialWriteErrors.empty()) {
      uint32_t e = SerialWriteErrors.front();
      SerialWriteErrors.erase(SerialWriteErrors.begin());
      if (e != 0) return e;
    }
    SerialSent.push_back(static_cast<char>(byte));
    return 0;
  }
  void SerialSetBreak(bool on) override { BreakStates.push_back(on); }
  void SerialPurgeInput() override {
    ++SerialPurges;
    SerialInput.clear();
  }

  bool NetworkIsConnected() override { return NetConnected; }
  // Works like SerialRead but has no failure counter, so a network read always succeeds.
  long NetworkRead(uint8_t* buf, size_t max) override {
    size_t n = std::min(max, NetInput.size());
    std::copy_n(NetInput.begin(), n, buf);
    NetInput.erase(0, n);
    return static_cast<long>(n);
  }
  void NetworkSend(const uint8_t* data, size_t size) override { NetSent.append(reinterpret_cast<const char*>(data), size); }
  bool NetworkIsTelnetPort() override { return TelnetPort; }

  void PostSerialBatch(size_t count) override {
    BatchQueued = true;
    BatchCount = count;
    ++BatchPosts;
  }
  bool SerialBatchQueued() override { return BatchQueued; }
  void PostSocketDrain() override { DrainQueued = true; }
  bool SocketDrainQueued() override { return DrainQueued; }
  void PostOpenPadsWindow() override { ++PadsWindowPosts; }

  // Ignores its argument. It counts the pump and runs DuringPump at most once.
  void ProcessEvents(unsigned) override {
    ++Pumps;
    if (DuringPump) {
      auto f = std::move(DuringPump);
      DuringPump = nullptr;
      f();
    }
  }
  void WaitEvents(unsigned ms) override {
    NowMs += ms;
    ProcessEvents(0);
  }
  uint64_t TickCountMs() override { return NowMs; }

  // Runs the queued deferred messages the way the message loop would.
  void RunQueued(quv::TEventEngine& engine) {
    // Loops because SerialBatch or SocketDrain may post again. The guard stops after 1000 rounds
    // so a handler that always reposts cannot hang the test. Within a round, the batch runs before
    // the drain.
    for (int guard = 0; guard < 1000 && (BatchQueued || DrainQueued); ++guard) {
      if (BatchQueued) {
        BatchQueued = false;
        engine.SerialBatch(BatchCount);
      }
      if (DrainQueued) {
        DrainQueued = false;
        engine.SocketDrain();
      }
    }
  }
};

}  // namespace quvtest
