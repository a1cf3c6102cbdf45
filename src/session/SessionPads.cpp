// The PADS transfer in the session: its line, its questions, the line
// settings around it and the window that shows it.
#include "session/Session.h"

#include "engine/EngineTypes.h"

namespace quv {

void TSession::WirePads() {
  TPadsHost host;
  host.SendRaw = [this](const uint8_t* data, size_t size) {
    IEngineHost& line = Engine.Host();
    if (Engine.Hooks.Capture)
      for (size_t i = 0; i < size; ++i) Engine.Hooks.Capture(data[i], false);
    if (line.SerialIsOpen())
      for (size_t i = 0; i < size; ++i) line.SerialWrite(data[i]);
    if (line.NetworkIsConnected()) {
      if (!line.NetworkIsTelnetPort()) {
        line.NetworkSend(data, size);
        return;
      }
      // Telnet stays transparent: a 255 in a frame goes out twice.
      std::vector<uint8_t> out;
      out.reserve(size + 8);
      for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 255) out.push_back(255);
      }
      line.NetworkSend(out.data(), out.size());
    }
  };
  host.Changed = [this] { ViewRef.PadsChanged(); };
  host.CloseWindow = [this] { ViewRef.ShowPadsWindow(false); };
  host.Ask = [this](const TMessageBox& box) {
    if (PadsAnswers) {
      TBoxAnsweringScope scope(*this, *PadsAnswers);
      return Reporter.Show(box);
    }
    return Reporter.Show(box);
  };
  host.LineSettings = [this, saved = TSettingsRec{}](bool set) mutable {
    if (!SerialOpen) return;
    if (set) {
      saved = Settings;
      Settings.DataBits = 4;  // 8 data bits
      Settings.StopBits = 0;  // 1 stop bit
      Settings.Parity = 0;    // none
      if (Settings.FlowControl != 0) Settings.FlowControl = 0;
    } else {
      Settings.DataBits = saved.DataBits;
      Settings.StopBits = saved.StopBits;
      Settings.Parity = saved.Parity;
      Settings.FlowControl = saved.FlowControl;
    }
    ReconfigureSerial();
  };
  host.RefreshStatusBar = [this] { RefreshStatusBar(); };
  host.LineOpen = [this] { return SerialOpen || Network.NetworkConnected() || Network.ListenAccepted(); };
  Pads = std::make_unique<TPads>(Engine, Settings, std::move(host));
  Engine.Hooks.PadsInput = [this] { Engine.Host().PostPadsPoll(); };
}

void TSession::OpenPadsWindow() {
  TOutside outside(*this);
  // A window that a failed link left open takes the new login: its list
  // starts again and the link is made anew.
  if (Engine.PadsState != 2 || Pads->Busy()) return;
  ViewRef.ShowPadsWindow(true);
  Pads->WindowShown();
}

void TSession::PadsPoll() {
  TOutside outside(*this);
  try {
    Pads->Poll();
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

}  // namespace quv
