// The transfers as the session assembles them: the part on the engine's
// hooks, the Transfer menu's commands and their dialogs.
#include "session/Session.h"

namespace quv {

void TSession::WireTransfers() {
  TTransferHost host;
  host.Changed = [this] { TransfersChanged(); };
  host.Progress = [this] { RefreshStatusBar(); };
  Transfers =
      std::make_unique<TFileTransfers>(Engine, Terminal, Settings, Reporter, TransferFile, Bgl, std::move(host));
  Transfers->Wire();
}

void TSession::TransfersChanged() {
  UpdateCommands();
  RefreshStatusBar();
}

bool TSession::RunTransferDialog(TTransferDialogKind kind, const TCommandArgs& args, std::string& name) {
  TString80& setting = kind == TTransferDialogKind::Simulate ? Settings.SimulateFileName : Settings.SendReceiveFileName;
  if (!args.empty()) {
    // A name given with the command: no dialog; it becomes the preset of
    // the next one when it fits the setting.
    name = args[0];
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
  const bool ok = BoxAnswers ? BoxAnswers->Mode != TBoxAnswering::No : ViewRef.EditTransfer(d);
  if (!ok) return false;
  if (d.FileName.size() > TString80::Capacity) {
    Reporter.ReportError(rk::Plain, 0, "The file name is longer than 80 characters:\r" + d.FileName);
    return false;
  }
  setting.assign(d.FileName);
  if (kind == TTransferDialogKind::Send) {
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
  auto cancel = [this](const TCommandArgs&) {
    Transfers->Cancel();
    return true;
  };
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
}

}  // namespace quv
