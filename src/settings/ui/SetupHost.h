// What the configuration dialog asks of the main window. The dialog edits a
// working copy of the settings and, on OK and Apply, writes the window's
// record through Settings() and asks the window to act through the calls
// below; it never reaches into the window otherwise. Plain C++ (no Qt), so
// that a test can stand in for the window.
//
// What the program does for each (the window's adapter forwards to the
// session's action of the same name):
//   Settings()              its TSettingsRec (held by value)
//   Reporter()              its TErrorReporter (boxes through IMessagePrompt)
//   SerialPortOpen()        the serial port is open (SerialOpen)
//   ReconnectSerial()       close the port, then open it again from
//                           Settings() (ConnectSerial; ComPort is already the
//                           new one); a failure is reported as a connect
//                           failure is, and the port stays closed; menus,
//                           buttons and status bar follow
//   ReconfigureSerial()     async32::ReconfigureSerial(QuvComm, Settings())
//                           (nothing while closed) and the engine's
//                           UpdateLineParameters, as after a connect
//   NetworkConnected()      a session made by Connect is up
//   ReconnectNetwork()      Connection (1, 1), then Connection (1, 0), with
//                           menus and buttons as after those commands
//   SetScreenWidth(wide)    the screen operations' SetScreenWidth
//   ApplyDisplaySettings()  register the normal attribute and the nine
//                           attribute entries again, set the screen font name,
//                           size and style where they differ, set the
//                           selection colours
//   LogFileNameChanged()    close the open log (the new one is opened only by
//                           the log command)
//   ModeFileNameChanged()   close the trace files
//   VardoDirectoryChanged() switch MINI trace off and close the trace name
//                           files
//   CommandFileNameChanged() reload the command file entries
//   EbcdicMapFileNameChanged() load the map named by EBCDICMapFileName
//   ApplyScreenProperties() the window's screen properties (font, colours,
//                           bars, soft key hints, options, status bar)
// The ...Changed() calls come after the new name is stored in Settings().
// Calls for parts the window does not have yet may do nothing.
#pragma once

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"

namespace quv {

class ISetupHost {
 public:
  virtual ~ISetupHost() = default;

  virtual TSettingsRec& Settings() = 0;
  virtual TErrorReporter& Reporter() = 0;

  // Connections (Apply, and OK through Apply).
  virtual bool SerialPortOpen() = 0;
  virtual void ReconnectSerial() = 0;
  virtual void ReconfigureSerial() = 0;
  virtual bool NetworkConnected() = 0;
  virtual void ReconnectNetwork() = 0;

  // OK only, in this order.
  virtual void SetScreenWidth(bool wide) = 0;
  virtual void ApplyDisplaySettings() = 0;
  virtual void LogFileNameChanged() = 0;
  virtual void ModeFileNameChanged() = 0;
  virtual void VardoDirectoryChanged() = 0;
  virtual void CommandFileNameChanged() = 0;
  virtual void EbcdicMapFileNameChanged() = 0;

  // When the dialog closes, whatever the button.
  virtual void ApplyScreenProperties() = 0;

  // The log option "Time stamp each line" (the program's own option file,
  // not the settings record). Hosts without a log keep it off.
  virtual bool LogTimeStamps() { return false; }
  virtual void SetLogTimeStamps(bool) {}
  // Seconds between keep-alives on network connections (0: none), also the
  // program's own option. Hosts without a network keep it at 0.
  virtual int KeepAliveSeconds() { return 0; }
  virtual void SetKeepAliveSeconds(int) {}
};

}  // namespace quv
