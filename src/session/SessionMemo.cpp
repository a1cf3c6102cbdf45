// The memo viewer: a text file shown in a second screen buffer (view mode),
// or a list the user picks a line from (list mode: Enter or a double click
// chooses, Esc cancels). The window is the view's; the lines, the choice,
// the search and the commands are here.
//
// There is one viewer for the whole run: each use loads its file and the
// viewer is cleared again, and its file closed, when it is left.
#include <algorithm>
#include <filesystem>

#include "session/Session.h"
#include "session/SessionModes.h"

namespace quv {

std::optional<std::string> TSession::OpenMemo(const TMemoRequest& request) {
  if (MemoIsOpen) {
    // The viewer shows one file at a time: the one shown is left first.
    MemoLeave();
  }
  Memo.CloseFile();
  Memo.Clear();
  // A folder opens for reading but holds no lines: it is refused as a file
  // that cannot be opened.
  std::error_code ec;
  if (std::filesystem::is_directory(request.FileName, ec)) {
    Reporter.ReportError(rk::FileOpen, 0, request.FileName);
    return std::nullopt;
  }
  Memo.FileName = request.FileName;
  Memo.FileType = TFile::ftText;
  Memo.Medium = TMedium::mtDiskReadOnly;
  if (Memo.OpenFile() != 0) {
    Reporter.ReportError(rk::FileOpen, 0, request.FileName);
    return std::nullopt;
  }
  // The lines are read from the file while they are shown: taken as it is
  // before the load, so that a change during the load is noticed too.
  MemoWatch.Start(request.FileName);
  Memo.Load(ViewRef.Progress());
  MemoRequestShown = request;
  MemoList = request.ListMode;
  MemoIsOpen = true;
  MemoReturnLine.clear();
  MemoChosen = false;
  const bool modal = request.ListMode || request.Wait;
  if (!modal) {
    ViewRef.ShowMemo(false);
    return std::string();
  }
  RunModal([this] { ViewRef.ShowMemo(true); }, {"memo-"});
  // A window that went away without a word (closed by the program's end)
  // is left as Esc leaves it.
  if (MemoIsOpen) MemoLeave();
  if (request.ListMode && !MemoChosen) return std::nullopt;
  return MemoReturnLine;
}

void TSession::MemoChoose(int32_t line) {
  if (!MemoIsOpen || !MemoList) return;
  MemoReturnLine.clear();
  if (Memo.ValidLine(line)) {
    try {
      MemoReturnLine = Memo.GetLineText(line);
    } catch (const std::exception&) {
      MemoReturnLine.clear();
    }
  }
  MemoChosen = true;
  MemoLeave();
}

void TSession::MemoLeave() {
  // A print reads the viewer's lines until it ends: the viewer stays.
  if (!MemoIsOpen || Printing) return;
  MemoIsOpen = false;
  MemoWatch.Stop();
  Memo.Clear();
  Memo.CloseFile();
  ViewRef.CloseMemo();
}

void TSession::MemoTick() {
  if (!MemoIsOpen) return;
  // The viewer reads its lines from the file as they are shown: once the
  // file changed, what it shows may be blank or another text's.
  if (std::optional<std::string> what = MemoWatch.Changed())
    Reporter.ReportError(rk::Plain, 0,
                         "The file shown in the viewer " + *what + " since it was opened:\r" + MemoWatch.Path() +
                             "\rThe viewer may show blank or wrong lines; open the file again to see it as it is now.");
}

bool TSession::MemoFindRequest(TFindKind kind, const std::string& text, bool caseSensitive, bool fromCursor) {
  if (FindBusy || !MemoIsOpen) return false;
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  MemoFindString = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  MemoFindCase = caseSensitive;
  MemoFindFromCursor = fromCursor;
  ViewRef.ShowFindStatus(1, true);
  const bool found = RunMemoFind(kind);
  ViewRef.ShowFindStatus(found ? 0 : 2, true);
  return found;
}

bool TSession::MemoPasteToDisk(const TCommandArgs& args) {
  // Without a file the save dialog proposes the viewer's log file name.
  TCommandArgs given = args;
  const bool named = std::any_of(given.begin(), given.end(), [](const std::string& a) { return a.rfind("--", 0) != 0; });
  if (!named && !MemoRequestShown.LogFileName.empty()) {
    auto chosen = ViewRef.ChooseFile(TFileChoice::Save, "Save marked Screen to File", "Log File (*.LOG)|*.LOG",
                                     MemoRequestShown.DirectoryPath.empty()
                                         ? MemoRequestShown.LogFileName
                                         : MemoRequestShown.DirectoryPath + "/" + MemoRequestShown.LogFileName);
    if (!chosen || chosen->empty()) return false;
    given.insert(given.begin(), *chosen);
  }
  return PasteToDisk(given);
}

void TSession::BuildMemoCommands() {
  TCommandTable& t = Commands;
  auto isOpen = [this] { return MemoIsOpen; };
  // Shows a text file in the viewer; --list makes it a list to choose a
  // line from (modal). In no menu: the trace decoders open the viewer.
  t.Add({"memo-open", "", "View Text File", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           CommandReplies.clear();
           TMemoRequest r;
           r.Caption = "Quv Viewer";
           for (size_t i = 0; i < a.size(); ++i) {
             if (a[i] == "--list") {
               r.ListMode = true;
             } else if (a[i] == "--caption" && i + 1 < a.size()) {
               r.Caption = a[++i];
             } else if (r.FileName.empty()) {
               r.FileName = a[i];
             } else {
               return Refuse("memo-open: FILE [--list] [--caption T] expected");
             }
           }
           if (r.FileName.empty()) return Refuse("memo-open: FILE [--list] [--caption T] expected");
           std::error_code ec;
           if (std::filesystem::is_directory(r.FileName, ec))
             return Refuse("memo-open: " + r.FileName + " is a folder, not a file");
           r.LogFileName = Settings.LogFileName.str();
           r.DirectoryPath = ProgDir;
           if (!OpenMemo(r)) return Refuse("memo-open: " + r.FileName + " cannot be opened");
           return true;
         }});
  // List mode: the browse cursor to LINE and Enter; prints the line.
  t.Add({"memo-choose", "", "Choose Line", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           CommandReplies.clear();
           if (!MemoIsOpen || !MemoList) return Refuse("memo-choose: no list is shown");
           int32_t line = 0;
           if (a.size() != 1 || !ParseBufferLine(Memo, a[0], line))
             return Refuse("memo-choose: LINE expected, a line of the list");
           ViewRef.SetMemoCursor(line);
           MemoChoose(line);
           CommandReplies.emplace_back('O', MemoReturnLine);
           return true;
         }});
  // Also closes the tree window of a mode listing.
  t.Add({"memo-close", "", "Close Viewer", "", "", false, false,
         [this] { return MemoIsOpen || (Modes && Modes->TreeOpen()); }, nullptr,
         [this](const TCommandArgs&) {
           CommandReplies.clear();
           if (Modes && Modes->TreeOpen()) Modes->CloseTree();
           MemoLeave();
           return true;
         }});
  t.Add({"memo-find", "", "Find in Viewer", "", "", false, false, isOpen, nullptr, [this](const TCommandArgs&) {
           ViewRef.OpenFindWindow(true);
           return true;
         }});
  t.Add({"memo-paste-to-disk", "", "Paste to Disk", "", "", false, false, isOpen, nullptr,
         [this](const TCommandArgs& a) { return MemoPasteToDisk(a); }});
}

}  // namespace quv
