#include "session/Session.h"

#include <chrono>
#include <thread>

namespace quv {

TSession::TSession(IEngineHost& host) : Engine(host, Settings, Reporter), Terminal(Screen, Settings, Engine, Reporter) {
  Reporter.SetSuspendHook([this](bool on) { Engine.Suspended = on; });
  WireHooks();
  Terminal.Reset();
}

void TSession::WireHooks() {
  Terminal.Ebcdic = &Ebcdic;
  THooks& h = Engine.Hooks;
  h.TerminalByte = [this](uint8_t ch) { Terminal.TerminalByte(ch); };
  h.TerminalBlock = [this](const uint8_t* data, size_t size) { Terminal.TerminalBlock(data, size); };
  // Displayable bytes take the engine's road, where trace decoding can take
  // them; the screen is at its end.
  Terminal.DisplayByteOut = [this](uint8_t ch) { Engine.DisplayByte(ch); };
  h.DisplayByte = [this](uint8_t ch) { Terminal.DisplayChar(ch); };
  h.DisplayLine = [this](const std::string& text) { Terminal.DisplayLine(text, Terminal.NormalAttr(), 0); };
  h.RuntimeEmulation = [this] { return Terminal.RuntimeEmulation(); };
}

void THeadlessHost::WaitEvents(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t THeadlessHost::TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quv
