// The transfers as the session assembles them: the part on the engine's
// hooks, the Transfer menu's commands and their dialogs.
#include "session/Session.h"

#include "base/StringHelpers.h"
#include "emulation/EscapeLog.h"
#include "net/ModemDial.h"
#include "settings/SettingsFile.h"

namespace quv {

// Gathers the session callbacks that TFileTransfers calls, then creates and wires it. The commands
// from BuildTransferCommands dereference Transfers, so this has to have run before any of them
// fires.
void TSession::WireTransfers() {
  TTransferHost host;
  // A state change re-evaluates the command table, whose idle predicates read
  // Engine.TransferActive.
  host.Changed = [this] { TransfersChanged(); };
  host.Progress = [this] { RefreshStatusBar(); };
  // The program's own files, which a transfer the host starts never touches.
  host.OwnFiles = [this] {
    // CurrentFile and ScreenFileName() are listed as they stand, next to the fixed names under
    // ProgDir.
    std::vector<std::string> files = {ProgDir + kDefaultSettingsName,
                                      ProgDir + kRecentFilesName,
                                      CurrentFile,
                                      ScreenFileName(),
                                      Bgl.Path,
                                      ProgDir + kBackgroundLogName,
                                      ProgDir + kEscapeLogName,
                                      ProgDir + kDebugLogName,
                                      ProgDir + kDialListFileName};
    // Each settings name that is set is listed in the form WithSettingsExtension gives it, so
    // "site" is listed as "site.qse".
    for (const std::string& name : {FirstSettingsFile, SecondSettingsFile})
      if (!name.empty()) files.push_back(WithSettingsExtension(name));
    // The log file is listed only while the log is open.
    if (Log.LogOpen()) files.push_back(Log.FileName());
    // Files the settings name: as the program opens them, and in the program
    // directory when the name has no folder.
    for (const TString80* named : {&Settings.LogFileName, &Settings.KeymapFileName, &Settings.CommandFileName}) {
      const std::string name = named->str();
      if (name.empty()) continue;
      files.push_back(name);
      // A name not starting with '/' could resolve against either directory, so "keys.map" is
      // listed both as is and under ProgDir.
      if (name.front() != '/') files.push_back(ProgDir + name);
    }
    // The day's screen background files of every instance and their
    // temporary files.
    std::string date = DateText();
    // '/', '\\' and ':' from the date text become '_' so that the date can sit inside a file name.
    for (char& c : date)
      if (c == '/' || c == '\\' || c == ':') c = '_';
    // Attempt -1 gives the unsuffixed pair. Attempts 0..19 add ByteToHex2's two-hex-digit suffix
    // (10 gives the hex for 0x0A), for 21 pairs in all.
    for (int attempt = -1; attempt < 20; ++attempt) {
      const std::string suffix = attempt < 0 ? std::string() : ByteToHex2(static_cast<uint8_t>(attempt));
      files.push_back(ProgDir + "QuvWin" + date + suffix + ".sbf");
      files.push_back(ProgDir + "QuvWin" + suffix + ".@#@");
    }
    return files;
  };
  host.ShowLine = [this](const std::string& text) { ShowLine(text); };
  Transfers =
      std::make_unique<TFileTransfers>(Engine, Terminal, Settings, Reporter, TransferFile, Bgl, std::move(host));
  Transfers->Wire();
}

void TSession::TransfersChanged() {
  UpdateCommands();
  RefreshStatusBar();
}

// Sets name and returns true when a transfer should start. Returns false on Cancel or on a name
// the dialog returned longer than 80 characters.
bool TSession::RunTransferDialog(TTransferDialogKind kind, const TCommandArgs& args, std::string& name) {
  // Simulate remembers its own file name; Send and both receives share one.
  TString80& setting = kind == TTransferDialogKind::Simulate ? Settings.SimulateFileName : Settings.SendReceiveFileName;
  if (!args.empty()) {
    // A name given with the command: no dialog; it becomes the preset of
    // the next one when it fits the setting.
    name = args[0];
    // Only args[0] is used. A longer name is still returned and used for this transfer; it is just
    // not kept as the next preset.
    if (name.size() <= TString80::Capacity) setting.assign(name);
    return true;
  }
  TTransferDialog d;
  d.Kind = kind;
  d.FileName = setting.str();
  d.CharDelay = Settings.CharDelay;
  d.LineDelay = Settings.LineDelay;
  d.EndOfLine = Settings.EndOfLine;
  d.WaitChar = Settings.WaitChar;
  d.WaitAfterLine = Settings.WaitAfterLine;
  d.EOFCtrlZ = Settings.EOFCtrlZ != 0;
  d.CtrlZEnd = Settings.CtrlZEnd != 0;
  d.SuppressCtrlChar = Settings.SuppressCtrlChar != 0;
  // Under automation nobody clicks: the preset values are taken, as OK
  // would take them (No answers Cancel).
  TBoxAnswering* a = Answering();
  // With an answering object present, every mode except No accepts the preset values unchanged and
  // no dialog is shown. A preset name therefore passes the same length check below.
  const bool ok = a ? a->Mode != TBoxAnswering::No : ViewRef.EditTransfer(d);
  if (!ok) return false;
  if (d.FileName.size() > TString80::Capacity) {
    Reporter.ReportError(rk::Plain, 0, "The file name is longer than 80 characters:\r" + d.FileName);
    return false;
  }
  setting.assign(d.FileName);
  if (kind == TTransferDialogKind::Send) {
    // The clamps hold each value to the dialog's option range, so an EndOfLine of 7 is stored as
    // 4. WaitChar is stored unchanged.
    Settings.CharDelay = static_cast<uint8_t>(std::clamp(d.CharDelay, 0, 1));
    Settings.LineDelay = static_cast<uint8_t>(std::clamp(d.LineDelay, 0, 3));
    Settings.EndOfLine = static_cast<uint8_t>(std::clamp(d.EndOfLine, 0, 4));
    Settings.WaitChar = d.WaitChar;
    Settings.WaitAfterLine = std::clamp(d.WaitAfterLine, 0, 100);
    Settings.EOFCtrlZ = d.EOFCtrlZ ? 1 : 0;
  } else if (kind == TTransferDialogKind::ReceiveAscii) {
    Settings.CtrlZEnd = d.CtrlZEnd ? 1 : 0;
    Settings.SuppressCtrlChar = d.SuppressCtrlChar ? 1 : 0;
  }
  name = d.FileName;
  return true;
}

void TSession::BuildTransferCommands() {
  TCommandTable& t = Commands;
  // Sends, receives and replays start while no transfer runs; Cancel is
  // always there.
  auto idle = [this] { return !Engine.TransferActive; };
  // "--binary" anywhere in the arguments switches to binary; the other arguments become the file
  // list. "receive x.txt --binary" receives x.txt in binary, while "--binary" alone still opens
  // the dialog.
  auto receive = [this](const TCommandArgs& a, bool binary) {
    TCommandArgs files;
    for (const std::string& arg : a) {
      if (arg == "--binary")
        binary = true;
      else
        files.push_back(arg);
    }
    std::string name;
    if (!RunTransferDialog(binary ? TTransferDialogKind::ReceiveBinary : TTransferDialogKind::ReceiveAscii, files,
                           name))
      return false;
    // The command's result is whatever the start reports.
    return Transfers->StartReceive(name, binary);
  };
  auto send = [this](const TCommandArgs& a) {
    std::string name;
    if (!RunTransferDialog(TTransferDialogKind::Send, a, name)) return false;
    return Transfers->StartSend(name);
  };
  auto simulate = [this](const TCommandArgs& a) {
    std::string name;
    if (!RunTransferDialog(TTransferDialogKind::Simulate, a, name)) return false;
    return Transfers->StartSimulate(name);
  };
  // Cancel stops the transfer and any running paste, and reports success.
  auto cancel = [this](const TCommandArgs&) {
    Transfers->Cancel();
    if (Paste) Paste->Cancel();
    return true;
  };
  // The two receive entries fix binary as false or true, though the arguments can still turn it
  // on.
  t.Add({"receive-ascii", "ReceiveAsciiSel", "Receive &ASCII...", "&Transfer", "", false, false, idle, nullptr,
         [receive](const TCommandArgs& a) { return receive(a, false); }});
  t.Add({"receive-binary", "ReceiveBinarySel", "Receive &Binary...", "&Transfer", "", false, false, idle, nullptr,
         [receive](const TCommandArgs& a) { return receive(a, true); }});
  t.Add({"send-ascii", "SendAsciiSel", "&Send ASCII...", "&Transfer", "", false, false, idle, nullptr, send});
  t.Add({"send-vtrans", "SendVtransSel", "Send &Vtrans", "&Transfer", "", false, false, nullptr, nullptr, nullptr});
  t.Add({"simulate", "SimulateSel", "Si&mulate...", "&Transfer", "", false, false, idle, nullptr, simulate});
  t.Add({"playback", "PlaybackSel", "&Playback", "&Transfer", "", false, false, idle, nullptr,
         [this](const TCommandArgs&) { return Transfers->StartPlayback(); }});
  t.Add({"ftp", "FTP1", "FTP", "&Transfer", "", false, false, nullptr, nullptr, nullptr});
  t.Add({"cancel-transfer", "CancelTransferSel", "&Cancel Transfer", "&Transfer", "", true, false, nullptr, nullptr,
         cancel});
  // The names automation knows them by: send FILE, receive FILE [--binary],
  // cancel (simulate FILE and playback are the menu's own).
  t.Add({"send", "", "Send File", "", "", false, false, idle, nullptr, send});
  t.Add({"receive", "", "Receive File", "", "", false, false, idle, nullptr,
         [receive](const TCommandArgs& a) { return receive(a, false); }});
  t.Add({"cancel", "", "Cancel", "", "", false, false, nullptr, nullptr, cancel});

  // The pop-ups of the toolbar's transmit and receive buttons, with their
  // own wording.
  t.Add({"send-popup", "ASCIISendPopUp", "&ASCII", "", "", false, false, idle, nullptr, [this](const TCommandArgs& a) {
           std::string name;
           if (!RunTransferDialog(TTransferDialogKind::Send, a, name)) return false;
           return Transfers->StartSend(name, true);
         }});
  t.Add({"simulate-popup", "SIMULATESendPopUp", "&SIMULATE", "", "", false, false, idle, nullptr,
         [this](const TCommandArgs& a) {
           std::string name;
           if (!RunTransferDialog(TTransferDialogKind::Simulate, a, name)) return false;
           return Transfers->StartSimulate(name, true);
         }});
  t.Add({"playback-popup", "PLAYBACKSendPopUp", "PLAY&BACK", "", "", false, false, idle, nullptr,
         [this](const TCommandArgs&) { return Transfers->StartPlayback(); }});
  t.Add({"vtrans-popup", "VTRANSSendPopUp", "&VTRANS", "", "", false, false, nullptr, nullptr, nullptr});
  // FTP: once the library is bound, like the other items while nothing runs.
  auto ftpOn = [this, idle] { return static_cast<bool>(DoFtp) && idle(); };
  t.Add({"ftp-send", "FTPSend", "&FTP", "", "", false, false, ftpOn, nullptr,
         [this](const TCommandArgs&) { return OpenFtp({}); }});
  t.Add({"receive-ascii-popup", "ASCIIRECPOPUP", "&ASCII", "", "", false, false, idle, nullptr,
         [receive](const TCommandArgs& a) { return receive(a, false); }});
  t.Add({"receive-binary-popup", "BINARYRECPOPUP", "&BINARY", "", "", false, false, idle, nullptr,
         [receive](const TCommandArgs& a) { return receive(a, true); }});
  t.Add({"ftp-receive", "FTPReceive", "&FTP", "", "", false, false, ftpOn, nullptr,
         [this](const TCommandArgs&) { return OpenFtp({}); }});
  // The pop-ups group the commands added above by name.
  t.AddPopUp(
      {"SendPopUp", "TransmitSelect", {"send-popup", "simulate-popup", "playback-popup", "vtrans-popup", "ftp-send"}});
  t.AddPopUp({"ReceivePopUp", "ReceiveSelect", {"receive-ascii-popup", "receive-binary-popup", "ftp-receive"}});
  // The FTP commands are added after the transfer items and pop-ups.
  BuildFtpCommands();
}

}  // namespace quv
