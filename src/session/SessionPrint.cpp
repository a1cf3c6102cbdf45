// Printing the buffer: File > Print and Print Setup, and the print command
// of scripts (print [--selection] [--pdf FILE]).
//
// The lines are spooled into memory first and the view opens the printer
// only after the last one, so Cancel in the progress window prints nothing
// and leaves no PDF behind. While the spool lets the message loop run, the
// engine is suspended: received data waits in the line (or in the engine's
// held bytes) and is shown in order afterwards, and nothing it would do (a
// Clear, a scroll of the screen) changes the lines being read.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "emulation/TerminalGlyphs.h"
#include "screen/PrintSpool.h"
#include "session/Session.h"

namespace quv {

namespace {

const char* const kNoPrinter = "print: there is no default printer; --pdf FILE prints to a PDF file";

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Lines of the range the spool walks, for the progress bar.
int64_t RangeSize(const TBrowseModel& model, bool markedOnly) {
  if (!markedOnly) return model.Count();
  const TMarkAttributes* m = model.GetMark(mark::Selection);
  if (!m) return 0;
  return int64_t{std::max(m->FirstLine, m->LastLine)} - std::min(m->FirstLine, m->LastLine) + 1;
}

}  // namespace

std::string TSession::PrintFileName() const {
  std::string name = TrimBlanks(Settings.LogFileName.str());
  if (name.empty()) return ProgDir + "QuvWin32.pdf";
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // A log that is itself named .pdf is never the print's file.
    if (ext != ".pdf") name.erase(dot);
  }
  return name + ".pdf";
}

bool TSession::PrintModel(const TBrowseModel& model, bool markedOnly, const TPrintTarget& target, bool replaceAsked) {
  if (Printing) return Refuse("busy: a print runs");
  if (markedOnly && !HasSelection(model)) {
    // The user who chose Selection in the dialog is told too.
    if (!Answering()) Reporter.Show(OptionErrorBox("No Marked Lines"));
    return Refuse("No Marked Lines");
  }
  if (target.Kind == TPrintTarget::DefaultPrinter && !ViewRef.HasDefaultPrinter()) return Refuse(kNoPrinter);
  const std::string& pdf = target.PdfFile;
  if (target.Kind == TPrintTarget::Pdf) {
    if (pdf.empty()) return Refuse("print: --pdf FILE expected");
    if (Log.LogOpen() && SameFile(Log.FileName(), pdf)) return Refuse("print: " + pdf + " is the open log file");
    struct stat st {};
    if (::stat(pdf.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Refuse("print: " + pdf + " cannot be written (a folder)");
      if (!replaceAsked) {
        // A script's request replaces a file only when it says so.
        if (const TBoxAnswering* a = Answering(); a && a->Mode != TBoxAnswering::Yes)
          return Refuse("print: " + pdf + " exists and is kept as it was; run --yes replaces it");
        TMessageBox box;
        box.Text = pdf + " already exists.\rDo you want to replace it?";
        box.Type = TMsgDlgType::Confirmation;
        box.Buttons = mb::Yes | mb::No;
        if (Reporter.Show(box) != mr::Yes) return Refuse("print: " + pdf + " is kept as it was");
      }
    }
  }

  // The print and its hold on the engine end together, whatever way out.
  struct TPrintScope {
    TSession& S;
    IProgress* Progress;
    explicit TPrintScope(TSession& s) : S(s), Progress(s.ViewRef.Progress()) {
      S.Printing = true;
      ++S.EngineHolds;
      S.SetEngineSuspended();
      S.ViewRef.SetBusy(true);
    }
    ~TPrintScope() {
      if (Progress) Progress->Finish();
      S.ViewRef.SetBusy(false);
      --S.EngineHolds;
      S.SetEngineSuspended();
      S.Printing = false;
    }
    TPrintScope(const TPrintScope&) = delete;
    TPrintScope& operator=(const TPrintScope&) = delete;
  } scope(*this);

  IProgress* progress = scope.Progress;
  auto pump = [this, progress](int64_t done, int64_t) {
    if (!progress) return EndRequested;
    progress->SetPosition(done);
    // What the loop handles meanwhile did not come from this command.
    TOutside outside(*this);
    // An orderly end (SIGTERM, quit) asked for meanwhile ends the print.
    return progress->Pump() || EndRequested;
  };
  if (progress) progress->Start(kSpoolingTitle, RangeSize(model, markedOnly));

  const std::array<char16_t, 256> glyphs = TerminalGlyphMap();
  TPrintSpool spool;
  TPrintSpoolOptions options;
  options.MarkedOnly = markedOnly;
  options.Glyphs = &glyphs;
  options.BaseFontSize = Settings.FontSize;
  options.Pump = pump;
  switch (spool.Spool(model, options)) {
    case TSpoolResult::NoSelection:
      return Refuse("No Marked Lines");
    case TSpoolResult::Cancelled:
      return Refuse("print: cancelled; nothing was printed");
    case TSpoolResult::Done:
      break;
  }

  TPrintTarget pages = target;
  pages.FontName = Settings.FontName.str();
  pages.FontSize = std::max<int>(1, Settings.FontSize);
  // A PDF is written beside its name and replaces it only when complete:
  // Cancel or a failure leaves whatever was there. It holds what the host
  // sent, so it is readable by the user alone.
  std::optional<TReplacingFile> file;
  if (target.Kind == TPrintTarget::Pdf) {
    file.emplace(pdf, static_cast<int>(kOwnerOnlyMode));
    if (!file->Ok()) return PrintFailed("print: " + pdf + " cannot be written");
    pages.WriteTo = file->TempName();
  }
  if (progress) progress->Start(kSpoolingTitle, static_cast<int64_t>(spool.LineCount()));
  std::string error;
  if (!ViewRef.PrintPages(spool, pages, pump, error)) {
    if (error == "cancelled") return Refuse("print: cancelled; nothing was printed");
    // The view names the file it wrote: the one asked for is meant.
    if (file && !pages.WriteTo.empty()) {
      for (size_t at; (at = error.find(pages.WriteTo)) != std::string::npos;)
        error.replace(at, pages.WriteTo.size(), pdf);
    }
    return PrintFailed("print: " + error);
  }
  if (file && file->Commit() != 0) return PrintFailed("print: " + pdf + " cannot be written");
  return true;
}

bool TSession::PrintFailed(const std::string& why) {
  // A script reads it as the refusal; the user sees the box.
  if (!Answering()) Reporter.ReportError(rk::Plain, 0, why);
  return Refuse(why);
}

bool TSession::PrintCommand(const TCommandArgs& given) {
  CommandReplies.clear();
  // --memo: the memo viewer's lines instead of the screen's.
  TCommandArgs args = given;
  bool memo = false;
  const TBrowseModel* model = TargetOf(args, memo);
  if (!model) return false;
  bool selection = false;
  std::string pdf;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--selection") {
      selection = true;
    } else if (args[i] == "--pdf" && i + 1 < args.size() && pdf.empty()) {
      pdf = args[++i];
    } else {
      return Refuse("print: [--selection] [--pdf FILE] [--memo] expected");
    }
  }
  TPrintTarget target;
  bool replaceAsked = false;
  if (args.empty() && !Answering()) {
    // The window's Print: the print dialog, preset from the settings and
    // stored back on OK.
    TPrintChoice choice;
    // Without a selection the range starts on All.
    choice.Selection = Settings.PrintRangeSetting == 1 && HasSelection(*model);
    choice.ToFile = Settings.PrintToFileSetting != 0;
    choice.FileName = PrintFileName();
    bool ok = false;
    RunModal([&] { ok = ViewRef.ChoosePrint(choice); });
    if (!ok) return false;
    Settings.PrintRangeSetting = choice.Selection ? 1 : 0;
    Settings.PrintToFileSetting = choice.ToFile ? 1 : 0;
    selection = choice.Selection;
    target.Pages = choice.Pages;
    replaceAsked = choice.ReplaceAsked;
    if (choice.ToFile) {
      target.Kind = TPrintTarget::Pdf;
      target.PdfFile = choice.FileName.empty() ? PrintFileName() : choice.FileName;
    } else {
      target.Kind = TPrintTarget::ChosenPrinter;
    }
  } else if (!pdf.empty()) {
    target.Kind = TPrintTarget::Pdf;
    target.PdfFile = pdf;
  }
  // The screen's buffer or the viewer's (which stays open meanwhile).
  return PrintModel(*model, selection, target, replaceAsked);
}

bool THeadlessHost::PrintPages(const TPrintSpool& spool, const TPrintTarget& target,
                               const std::function<bool(int64_t, int64_t)>&, std::string&) {
  PrintedLines.clear();
  for (size_t i = 0; i < spool.LineCount(); ++i) PrintedLines.push_back(spool.LineText(i));
  LastPrintTarget = target;
  return true;
}

}  // namespace quv
