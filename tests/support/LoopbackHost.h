// Test support shared by the window, program and automation tests: a box
// answerer that keeps the texts, and the settings of a session to a host
// on loopback that the program connects to at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"

namespace quvtest {

// Answers every box with Yes (or OK) and keeps the texts.
struct AnsweringPrompt : quv::IMessagePrompt {
  std::vector<std::string> Texts;
  int ShowMessage(const quv::TMessageBox& b) override {
    Texts.push_back(b.Text);
    return (b.Buttons & quv::mb::Yes) ? quv::mr::Yes : quv::mr::Ok;
  }
};

// A telnet session to 127.0.0.1 on port (the user-defined telnet port),
// connected at start.
inline quv::TSettingsRec LoopbackHostSettings(uint16_t port, uint8_t emulation = 0) {
  quv::TSettingsRec s = quv::DefaultSettings();
  s.HostName.assign("127.0.0.1");
  s.PortIndex = 6;
  s.TelnetPort = port;
  s.Emulation = emulation;
  s.ConnectNetworkAtStart = 1;
  return s;
}

}  // namespace quvtest
