#include "engine/Session.h"

#include <chrono>
#include <thread>

namespace quv {

TSession::TSession(IEngineHost& host) : Engine(host, Settings, Reporter) {
  Reporter.SetSuspendHook([this](bool on) { Engine.Suspended = on; });
  WireHooks();
}

void TSession::WireHooks() {
  // Until the terminal emulation is plugged in, bytes are shown as they come.
}

void THeadlessHost::WaitEvents(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t THeadlessHost::TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quv
