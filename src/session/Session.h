// One terminal session: the settings in use, the error reporter, the screen
// buffer and the event engine, wired together. The main window holds one;
// headless tools (quvreplay, tests, benchmarks) build their own. There are
// no mutable globals: everything the program's parts share lives here.
//
// Parts that arrive later add their state here (terminal emulation, telnet,
// logs, trace decoding) and plug into Engine.Hooks in WireHooks().
#pragma once

#include <memory>

#include "emulation/EbcdicMap.h"
#include "emulation/Terminal.h"
#include "base/ErrorReport.h"
#include "engine/EventEngine.h"
#include "screen/BrowseModel.h"
#include "settings/SettingsRec.h"

namespace quv {

class TSession {
 public:
  // host: the message loop and the lines (TEngineHost in the program, a
  // headless host in tools and tests).
  explicit TSession(IEngineHost& host);
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TSettingsRec Settings = DefaultSettings();
  TErrorReporter Reporter;
  TBrowseModel Screen;
  TEventEngine Engine;
  // The TN3270 map the terminal translates received bytes with.
  TEbcdicMap Ebcdic;
  // Terminal state, screen operations, escape sequences.
  TTerminal Terminal;

 private:
  void WireHooks();
};

// A host for sessions without a message loop or lines: deferred work runs at
// once, nothing is connected. Used by headless tools.
class THeadlessHost : public IEngineHost {
 public:
  bool SerialIsOpen() override { return false; }
  long SerialRead(uint8_t*, size_t) override { return -1; }
  size_t SerialBytesWaiting() override { return 0; }
  uint32_t SerialWrite(uint8_t) override { return 0; }
  void SerialSetBreak(bool) override {}
  void SerialPurgeInput() override {}
  bool NetworkIsConnected() override { return false; }
  long NetworkRead(uint8_t*, size_t) override { return -1; }
  void NetworkSend(const uint8_t*, size_t) override {}
  bool NetworkIsTelnetPort() override { return false; }
  void PostSerialBatch(size_t) override {}
  bool SerialBatchQueued() override { return false; }
  void PostSocketDrain() override {}
  bool SocketDrainQueued() override { return false; }
  void ProcessEvents(unsigned) override {}
  void WaitEvents(unsigned) override;
  uint64_t TickCountMs() override;
};

}  // namespace quv
