/*
 * Turns a report kind, a code and a text into a message box, and shows boxes through the prompt.
 * BuildErrorReport picks the text, type, buttons and help context for each kind. ReportError
 * builds the box and passes it to Show. Show counts open boxes in Depth, so the suspend hook is
 * called with true only when the first box opens and with false only when the last one closes.
 */
#include "base/ErrorReport.h"

#include "base/SysError.h"

namespace quv {

std::optional<TMessageBox> BuildErrorReport(int kind, uint32_t code, const std::string& text) {
  // Only the low 16 bits of the code are used; for example, 0x80070005 becomes 0x0005.
  const uint32_t c = code & 0xFFFFu;
  switch (kind) {
    case rk::FileAccess:
      // "\r" separates the lines of the text. The first four kinds carry help context 2, the
      // others 0.
      return TMessageBox{"File access error. File = " + text + "\r" + "Error = " + SystemErrorText(c),
                         TMsgDlgType::Error, mb::Ok | mb::Help, 2};
    case rk::System:
      return TMessageBox{SystemErrorText(c), TMsgDlgType::Error, mb::Ok, 2};
    case rk::TraceFileRead:
      return TMessageBox{"File access error when trying to read in trace file\r" + text, TMsgDlgType::Error,
                         mb::Ok, 2};
    case rk::FileOpen:
      return TMessageBox{"File access error when trying to open a file.\rThe file = " + text,
                         TMsgDlgType::Error, mb::Ok, 2};
    case rk::DiskFull:
      return TMessageBox{"Disk FULL !", TMsgDlgType::Error, mb::Cancel, 2};
    case rk::Plain:
      return TMessageBox{text, TMsgDlgType::Error, mb::Ok, 0};
    case rk::AppendExisting:
      return TMessageBox{"File " + text + " already exist!" + "\r" + "Do you wish to append to the existing file?",
                         TMsgDlgType::Confirmation, mb::Ok | mb::Cancel | mb::Ignore, 0};
    case rk::Network:
      return TMessageBox{"Network Error. Error = " + text, TMsgDlgType::Error, mb::Ok, 0};
    default:
      // An unknown kind builds no box, and ReportError then returns mr::None without showing
      // anything.
      return std::nullopt;
  }
}

TMessageBox OptionErrorBox(const std::string& text) {
  return TMessageBox{text, TMsgDlgType::Error, mb::Ok | mb::Help, 0};
}
TMessageBox QuestionBox(const std::string& text) {
  return TMessageBox{text, TMsgDlgType::Warning, mb::Yes | mb::No, 0};
}
TMessageBox ConfirmBox(const std::string& text) {
  return TMessageBox{text, TMsgDlgType::Confirmation, mb::Ok | mb::Cancel, 0};
}
TMessageBox RetryBox(const std::string& text) {
  return TMessageBox{text, TMsgDlgType::Error, mb::Cancel | mb::Retry, 0};
}

int TErrorReporter::ReportError(int kind, uint32_t code, const std::string& text) {
  auto box = BuildErrorReport(kind, code, text);
  if (!box) return mr::None;
  return Show(*box);
}

int TErrorReporter::Show(const TMessageBox& box) {
  // Without a prompt, no box is shown and the suspend hook is not called.
  if (!Prompt) return mr::None;
  // Suspended stays set until the outermost box closes.
  struct Bracket {
    TErrorReporter& R;
    explicit Bracket(TErrorReporter& r) : R(r) {
      // The post-increment means only the step from 0 to 1 suspends. With an outer box and a
      // nested one, Depth goes 0→1 (suspend), then 1→2, then back 2→1, and finally 1→0 (resume).
      if (R.Depth++ == 0 && R.OnSuspend) R.OnSuspend(true);
    }
    // The destructor runs even when ShowMessage throws, so Depth and the hook stay balanced.
    ~Bracket() {
      if (--R.Depth == 0 && R.OnSuspend) R.OnSuspend(false);
    }
  } bracket(*this);
  return Prompt->ShowMessage(box);
}

}  // namespace quv
