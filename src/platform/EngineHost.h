// The event engine's host on Qt's event loop: deferred calls (at most one of
// each kind queued), pumping and waiting, the steady clock, and the two
// lines. Window-side effects are forwarded to callbacks the window sets.
//
// No exception leaves a deferred call for Qt's event loop: a failure thrown
// by the engine's consumers (the screen store out of resources,
// std::bad_alloc) inside one goes to OnException.
#pragma once

#include <QObject>
#include <exception>
#include <functional>

#include "engine/EventEngine.h"
#include "engine/Lines.h"

namespace quv {

class TEngineHost : public QObject, public IEngineHost {
  Q_OBJECT

 public:
  explicit TEngineHost(QObject* parent = nullptr);

  void SetEngine(TEventEngine* engine) { Engine = engine; }
  void SetSerialLine(ISerialLine* line) { Serial = line; }
  void SetNetworkLine(INetworkLine* line) { Network = line; }

  bool SerialIsOpen() override;
  long SerialRead(uint8_t* buf, size_t max) override;
  size_t SerialBytesWaiting() override;
  uint32_t SerialWrite(uint8_t byte) override;
  void SerialSetBreak(bool on) override;
  void SerialPurgeInput() override;

  bool NetworkIsConnected() override;
  long NetworkRead(uint8_t* buf, size_t max) override;
  void NetworkSend(const uint8_t* data, size_t size) override;
  bool NetworkIsTelnetPort() override;

  void PostSerialBatch(size_t count) override;
  bool SerialBatchQueued() override { return BatchPending; }
  void PostSocketDrain() override;
  bool SocketDrainQueued() override { return DrainPending; }
  void PostOpenPadsWindow() override;
  void PostPadsPoll() override;
  void PostTask(std::function<void()> task) override;

  void ProcessEvents(unsigned flags) override;
  void WaitEvents(unsigned ms) override;
  uint64_t TickCountMs() override;

  void CutStartupCountdown() override {
    if (OnCutStartupCountdown) OnCutStartupCountdown();
  }
  void RefreshStatusBar() override {
    if (OnRefreshStatusBar) OnRefreshStatusBar();
  }
  void RedrawKestalBar() override {
    if (OnRedrawKestalBar) OnRedrawKestalBar();
  }
  void EnterScrollBackView() override {
    if (OnEnterScrollBack) OnEnterScrollBack();
  }
  void LeaveScrollBackView() override {
    if (OnLeaveScrollBack) OnLeaveScrollBack();
  }

  std::function<void()> OnCutStartupCountdown, OnRefreshStatusBar, OnRedrawKestalBar, OnEnterScrollBack,
      OnLeaveScrollBack, OnOpenPadsWindow, OnPadsPoll;

  // Receives an exception caught in a deferred call (serial batch, socket
  // drain, PADS window) or in RunGuarded, after the engine's guards are back
  // at rest. Not set: the text goes to stderr.
  std::function<void(const std::exception&)> OnException;

  // Runs work with a failure going to OnException instead of unwinding further.
  void RunGuarded(const std::function<void()>& work);

 private:
  TEventEngine* Engine = nullptr;
  ISerialLine* Serial = nullptr;
  INetworkLine* Network = nullptr;
  bool BatchPending = false;
  size_t BatchCount = 0;
  bool DrainPending = false;
  bool PadsPending = false;
  bool PadsPollPending = false;

  void ReportException(const std::exception& e);
};

}  // namespace quv
