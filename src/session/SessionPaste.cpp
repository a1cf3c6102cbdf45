// Paste Send, Paste Receive, Paste to Disk and Cancel Paste of the Edit
// menu: the clipboard's text to the host, to the terminal, or to a file.
//
// The clipboard is emptied only after a paste started or a file was
// written in full; a paste refused or a write that failed keeps it.
#include <sys/stat.h>

#include <cstring>

#include "base/SysError.h"
#include "session/Session.h"
#include "transfer/Paste.h"

namespace quv {

namespace {

constexpr const char* kInProgress = "Paste already in Progress. Cancel Previous";
constexpr const char* kAppendQuestion = "File already exists\r\nDo you wish to Append to the existing file?";

}  // namespace

bool TSession::StartPaste(bool send) {
  CommandReplies.clear();
  if (Paste->Running()) return Refuse(kInProgress);
  if (!ViewRef.ClipboardHasText()) return Refuse("The clipboard holds no text");
  const std::string text = ViewRef.ClipboardText();
  if (!(send ? Paste->StartSend(text) : Paste->StartReceive(text))) return Refuse(kInProgress);
  ViewRef.ClearClipboard();
  TransfersChanged();
  return true;
}

bool TSession::PasteToDisk(const TCommandArgs& args) {
  CommandReplies.clear();
  if (Paste->Running()) return Refuse(kInProgress);
  if (!ViewRef.ClipboardHasText()) return Refuse("The clipboard holds no text");
  std::string name;
  int rule = 0;  // 0 ask, 1 append, 2 overwrite
  for (const std::string& a : args) {
    if (a == "--append")
      rule = 1;
    else if (a == "--overwrite")
      rule = 2;
    else if (name.empty())
      name = a;
    else
      return Refuse("paste-to-disk: FILE [--append|--overwrite] expected");
  }
  if (name.empty()) {
    auto chosen = ViewRef.ChooseFile(TFileChoice::Save, "Save marked Screen to File", "Log File (*.LOG)|*.LOG",
                                     ProgDir + "/" + Settings.LogFileName.str());
    if (!chosen || chosen->empty()) return false;
    name = *chosen;
  }
  struct stat st {};
  bool append = false;
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // A script's request answers with --append or --overwrite; without
    // either the file is left alone.
    if (rule == 0 && Answering()) return Refuse("paste-to-disk: " + name + " exists; --append or --overwrite expected");
    if (rule == 0) {
      TMessageBox box;
      box.Text = kAppendQuestion;
      box.Type = TMsgDlgType::Confirmation;
      box.Buttons = mb::Ok | mb::Cancel | mb::Ignore;
      const int answer = Reporter.Show(box);
      if (answer == mr::Ok)
        rule = 1;
      else if (answer == mr::Ignore)
        rule = 2;
      else
        return Refuse("paste-to-disk: cancelled; " + name + " is kept as it was");
    }
    append = rule == 1;
  }
  int code = 0;
  const TPasteWrite r = WritePasteFile(name, ViewRef.ClipboardText(), append, code);
  // A script reads the reason on one line (its refusal); the user sees the
  // box.
  if (r == TPasteWrite::OpenFailed) {
    // The error report names the file and the system's reason.
    if (!Answering()) Reporter.ReportError(rk::FileAccess, WinCodeFromErrno(code), name);
    return Refuse("File access error. File = " + name + ": " + std::strerror(code));
  }
  if (r != TPasteWrite::Ok) {
    if (!Answering()) Reporter.Show(OptionErrorBox("File write error"));
    return Refuse("File write error");
  }
  ViewRef.ClearClipboard();
  UpdateCommands();
  return true;
}

void TSession::PasteGauge(TStatusView& s) const {
  if (!Paste || !Paste->Running()) return;
  s.Gauge = true;
  s.GaugeMax = static_cast<int64_t>(Paste->Size());
  s.GaugeProgress = static_cast<int64_t>(Paste->Used());
}

void TSession::BuildPasteCommands() {
  Paste =
      std::make_unique<TPaste>(Engine, Settings, [this](uint8_t ch) { return !Transfers || Transfers->MaySend(ch); });
  Paste->Wire();
  Paste->Changed = [this] { TransfersChanged(); };
  Paste->QuietReplies = [this](bool on) { Terminal.RepliesOff = on; };
  TCommandTable& t = Commands;
  auto mayStart = [this] { return ViewRef.ClipboardHasText() && !Paste->Running(); };
  t.Add({"paste-send", "PasteSendSel", "Paste &Send", "&Edit", "", false, false, mayStart, nullptr,
         [this](const TCommandArgs&) { return StartPaste(true); }});
  t.Add({"paste-receive", "PasteReceiveSel", "Paste &Receive", "&Edit", "", false, false, mayStart, nullptr,
         [this](const TCommandArgs&) { return StartPaste(false); }});
  t.Add({"paste-to-disk", "PastetoDiskSel", "Paste to &Disk", "&Edit", "", false, false, mayStart, nullptr,
         [this](const TCommandArgs& a) { return PasteToDisk(a); }});
  t.Add({"cancel-paste", "CancelPasteSelClk", "C&ancel Paste", "&Edit", "", false, false,
         [this] { return Paste->Running(); }, nullptr,
         [this](const TCommandArgs&) {
           Paste->Cancel();
           return true;
         }});
}

}  // namespace quv
