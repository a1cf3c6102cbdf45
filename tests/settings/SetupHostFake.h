// A stand-in for the main window behind the configuration dialog: it holds
// the settings, answers message boxes from a script and records what the
// dialog asked it to do.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"
#include "settings/ui/SetupHost.h"

namespace quvtest {

// Every box shown is recorded in order; queued answers are returned front first, so a test lists
// its answers in the order the dialog will ask.
struct ScriptedPrompt : quv::IMessagePrompt {
  std::vector<quv::TMessageBox> Shown;
  std::deque<int> Answers;  // then OK
  int ShowMessage(const quv::TMessageBox& box) override {
    Shown.push_back(box);
    if (Answers.empty()) return quv::mr::Ok;
    int a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

class FakeSetupHost : public quv::ISetupHost {
 public:
  // The reporter is pointed at the member Prompt, so every box it raises lands in Shown and takes
  // the next scripted answer.
  FakeSetupHost() { Rep.SetPrompt(&Prompt); }

  // The dialog reads and writes this record through Settings(); tests set fields on it before
  // opening the dialog and check them after.
  quv::TSettingsRec Rec = quv::DefaultSettings();
  quv::TErrorReporter Rep;
  ScriptedPrompt Prompt;
  bool SerialOpen = false;
  bool NetConnected = false;
  std::vector<std::string> Calls;

  quv::TSettingsRec& Settings() override { return Rec; }
  quv::TErrorReporter& Reporter() override { return Rep; }
  bool SerialPortOpen() override { return SerialOpen; }
  // The port is written one-based from the record as it stands at the call: ComPort 2 records
  // "ReconnectSerial COM3".
  void ReconnectSerial() override { Calls.push_back("ReconnectSerial COM" + std::to_string(Rec.ComPort + 1)); }
  void ReconfigureSerial() override { Calls.push_back("ReconfigureSerial"); }
  bool NetworkConnected() override { return NetConnected; }
  // The host name is read at the call, so the entry shows the name the dialog has just stored.
  void ReconnectNetwork() override { Calls.push_back("ReconnectNetwork " + Rec.HostName.str()); }
  void SetScreenWidth(bool wide) override { Calls.push_back(wide ? "SetScreenWidth 132" : "SetScreenWidth 80"); }
  void ApplyDisplaySettings() override { Calls.push_back("ApplyDisplaySettings"); }
  void LogFileNameChanged() override { Calls.push_back("LogFileNameChanged"); }
  void ModeFileNameChanged() override { Calls.push_back("ModeFileNameChanged"); }
  void VardoDirectoryChanged() override { Calls.push_back("VardoDirectoryChanged"); }
  void CommandFileNameChanged() override { Calls.push_back("CommandFileNameChanged"); }
  void EbcdicMapFileNameChanged() override { Calls.push_back("EbcdicMapFileNameChanged"); }
  void ApplyScreenProperties() override { Calls.push_back("ApplyScreenProperties"); }
  bool TimeStamps = false;
  bool LogTimeStamps() override { return TimeStamps; }
  void SetLogTimeStamps(bool on) override {
    TimeStamps = on;
    Calls.push_back(on ? "SetLogTimeStamps on" : "SetLogTimeStamps off");
  }
  // The getter returns what the setter stored last, starting at 60, so the dialog sees its own
  // changes.
  int KeepAlive = 60;
  int KeepAliveSeconds() override { return KeepAlive; }
  void SetKeepAliveSeconds(int seconds) override {
    KeepAlive = seconds;
    Calls.push_back("SetKeepAliveSeconds " + std::to_string(seconds));
  }

  // This matches a prefix only (rfind from position 0), so "ReconnectSerial" finds
  // "ReconnectSerial COM3" but not a name inside an entry; an empty name matches any entry.
  bool Called(const std::string& name) const {
    for (const auto& c : Calls)
      if (c.rfind(name, 0) == 0) return true;
    return false;
  }
};

}  // namespace quvtest
