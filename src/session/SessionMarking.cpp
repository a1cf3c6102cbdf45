// Marking, copy and find: the Edit menu's Copy, Select All, Clear, Find
// Next and Find Previous, and the commands scripts mark and search with.
//
// Positions are LINE:COL: LINE the 0-based buffer line (negative: counted
// from the end, -1 the last line), COL 1..132.
#include <sys/stat.h>
#include <algorithm>

#include <charconv>
#include <cstdio>

#include "base/FileIo.h"
#include "base/SysError.h"
#include "session/Session.h"

namespace quv {

namespace {

// True only when the whole text is one base-10 number: from_chars takes a leading '-' but no '+'
// or blanks, and p must reach the end, so "-1" gives -1 while "3x", " 3" and "" are refused.
bool ParseInt(const std::string& text, long& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && !text.empty();
}

// The view shows the wait cursor while a search runs, and not after it.
class TBusyScope {
 public:
  // Sets the busy state when built, and the destructor clears it however the enclosing block is
  // left.
  explicit TBusyScope(IQuvView& view) : View(view) { View.SetBusy(true); }
  ~TBusyScope() { View.SetBusy(false); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  IQuvView& View;
};

}  // namespace

// A negative number counts back from Count(): with 100 lines, "-1" gives 99 and "-100" gives 0.
// "-101" (still negative) and "100" are refused. The cast to int32_t cannot cut the value because
// it is already below Count().
bool ParseBufferLine(const TBrowseModel& model, const std::string& text, int32_t& line) {
  long l = 0;
  if (!ParseInt(text, l)) return false;
  if (l < 0) l += model.Count();
  if (l < 0 || l >= model.Count()) return false;
  line = static_cast<int32_t>(l);
  return true;
}

bool ParseBufferPosition(const TBrowseModel& model, const std::string& text, int32_t& line, int& col) {
  const size_t colon = text.find(':');
  long c = 0;
  if (colon == std::string::npos || !ParseInt(text.substr(colon + 1), c) || c < 1 || c > kMaxCols) return false;
  if (!ParseBufferLine(model, text.substr(0, colon), line)) return false;
  col = static_cast<int>(c);
  return true;
}

// Adds an 'E' reply and returns false, so a command body can end with `return Refuse(...)`.
bool TSession::Refuse(const std::string& why) {
  CommandReplies.emplace_back('E', why);
  return false;
}

// Any id other than copy, select-all and unmark gets the find body, and an id that is not
// find-first or find-next searches backwards.
std::function<bool(const TCommandArgs&)> TSession::MarkingAction(const std::string& id) {
  if (id == "copy")
    return [this](TCommandArgs args) {
      // Each body clears the replies first, so they hold only this command's output. The args are
      // taken by value because TargetOf erases "--memo" from them.
      CommandReplies.clear();
      bool memo = false;
      TBrowseModel* target = TargetOf(args, memo);
      if (!target) return false;
      if (!HasSelection(*target)) return Refuse("No Marked Lines");
      ViewRef.SetClipboardText(SelectionText(*target));
      return true;
    };
  if (id == "select-all")
    return [this](TCommandArgs args) {
      CommandReplies.clear();
      bool memo = false;
      TBrowseModel* target = TargetOf(args, memo);
      if (!target) return false;
      if (target->Count() == 0) return Refuse(memo ? "The viewer is empty" : "The screen buffer is empty");
      MarkAll(*target, mark::Selection);
      return true;
    };
  if (id == "unmark")
    return [this](TCommandArgs args) {
      CommandReplies.clear();
      bool memo = false;
      TBrowseModel* target = TargetOf(args, memo);
      if (!target) return false;
      UnmarkAll(*target, mark::Selection);
      return true;
    };
  // find-first, find-next, find-previous TEXT [--case-sensitive]
  // [--from-cursor]. Without arguments (the menus) the last search's text
  // and the find window's options.
  const TFindKind kind = id == "find-first"  ? TFindKind::First
                         : id == "find-next" ? TFindKind::Next
                                             : TFindKind::Previous;
  // findText refers to the stored text of the chosen target, so a text given here is also the one
  // the menus' Find Next and Find Previous use later.
  return [this, id, kind](TCommandArgs args) {
    CommandReplies.clear();
    bool memo = false;
    // Only the memo flag and the refusal matter here. The search picks its model through RunFind
    // or RunMemoFind.
    if (!TargetOf(args, memo)) return false;
    std::string& findText = memo ? MemoFindString : LastFindText;
    if (!args.empty()) {
      std::string text;
      bool caseSensitive = false, fromCursor = false, haveText = false;
      for (const std::string& a : args) {
        if (a == "--case-sensitive") {
          caseSensitive = true;
        } else if (a == "--from-cursor") {
          fromCursor = true;
        } else if (!haveText) {
          text = a;
          haveText = true;
        } else {
          return Refuse(id + ": TEXT [--case-sensitive] [--from-cursor] expected");
        }
      }
      // Arguments with only options keep the previous text but reset both options, so a flag that
      // is absent becomes false. After "--memo" alone the args are empty again, so the stored
      // options stay.
      if (haveText) findText = text;
      (memo ? MemoFindCase : FindCase) = caseSensitive;
      (memo ? MemoFindFromCursor : FindFromCursor) = fromCursor;
    }
    // Checked here so the script gets a reason; SearchIn would otherwise return false and the
    // reply would wrongly read "Not Found".
    if (findText.empty()) return Refuse(id + ": no text to find");
    // SearchIn returns false without searching while FindBusy is set, which is how a running
    // search is told apart from a miss.
    if (!(memo ? RunMemoFind(kind) : RunFind(kind))) return Refuse(FindBusy ? "busy: a search runs" : "Not Found");
    const TBufferSearch& f = memo ? MemoFinder : Finder;
    // The reply is the hit's line and column separated by a space, for example "12 5".
    CommandReplies.emplace_back('O', std::to_string(f.SearchLine) + " " + std::to_string(f.SearchCol));
    return true;
  };
}

bool TSession::RunFind(TFindKind kind) {
  // The browse cursor in scroll-back, else the terminal's.
  const int32_t cursor =
      Engine.ScrollBackMode ? ViewRef.BrowseCursorLine(false) : Screen.ScreenLine(Terminal.State.CursorRow);
  // The options stored for the screen are passed in and copied into Finder, so Finder always
  // searches with the last ones set.
  return SearchIn(Screen, Finder, LastFindText, FindCase, FindFromCursor, cursor, kind, false);
}

bool TSession::RunMemoFind(TFindKind kind) {
  return SearchIn(Memo, MemoFinder, MemoFindString, MemoFindCase, MemoFindFromCursor, ViewRef.BrowseCursorLine(true),
                  kind, true);
}

bool TSession::SearchIn(TBrowseModel& model, TBufferSearch& finder, const std::string& text, bool caseSensitive,
                        bool fromCursor, int32_t cursorLine, TFindKind kind, bool memo) {
  // FindBusy stops a second search from starting while one runs. The finder gets the options and
  // cursor line again on every call, before the search.
  if (FindBusy || text.empty()) return false;
  FindBusy = true;
  finder.CaseSensitive = caseSensitive;
  finder.FromCursor = fromCursor;
  finder.CursorLine = cursorLine;
  bool found = false;
  {
    // The wait cursor shows only while the finder runs. The hit is shown after the flag is
    // cleared.
    TBusyScope busy(ViewRef);
    found = kind == TFindKind::First  ? finder.FindFirst(model, text)
            : kind == TFindKind::Next ? finder.FindNext(model, text)
                                      : finder.FindPrevious(model, text);
  }
  FindBusy = false;
  if (found) ViewRef.ShowFindHit(finder.SearchLine, memo);
  return found;
}

// Only the first "--memo" is removed; a second one stays in args. Without the flag the screen
// buffer is the target. A closed viewer gives nullptr with memo still true and an 'E' reply
// already added.
TBrowseModel* TSession::TargetOf(TCommandArgs& args, bool& memo) {
  const auto it = std::find(args.begin(), args.end(), "--memo");
  memo = it != args.end();
  if (!memo) return &Screen;
  args.erase(it);
  if (!MemoIsOpen) {
    Refuse("The viewer is not open");
    return nullptr;
  }
  return &Memo;
}

// Called by the find window. It stores the window's text and options as the screen's last search,
// so later menu searches reuse them.
bool TSession::FindRequest(TFindKind kind, const std::string& text, bool caseSensitive, bool fromCursor) {
  if (FindBusy) return false;
  // The window's text without its surrounding blanks.
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  // Blanks and tabs are cut from both ends ("  foo\t" becomes "foo"). An all-blank text becomes
  // empty, and RunFind then returns false.
  LastFindText = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  FindCase = caseSensitive;
  FindFromCursor = fromCursor;
  // The status is set once before the search and again by its result.
  ViewRef.ShowFindStatus(1, false);
  const bool found = RunFind(kind);
  ViewRef.ShowFindStatus(found ? 0 : 2, false);
  return found;
}

// With a selection on the screen, it copies it and unmarks it, then updates the commands so that
// those depending on a selection follow. Otherwise it starts a paste.
bool TSession::MiddleButton() {
  CommandReplies.clear();
  if (HasSelection(Screen)) {
    ViewRef.SetClipboardText(SelectionText(Screen));
    UnmarkAll(Screen, mark::Selection);
    UpdateCommands();
    return true;
  }
  return StartPaste(true);
}

namespace {

std::string Hex4(int code) {
  char buf[8];
  // The code goes through WinCodeFromErrno, and only its low 16 bits are printed as four
  // upper-case hex digits: a mapped 0x1F prints "001F".
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(WinCodeFromErrno(code)) & 0xFFFFu);
  return buf;
}

}  // namespace

bool TSession::SaveText(TCommandArgs args) {
  CommandReplies.clear();
  bool memo = false;
  TBrowseModel* target = TargetOf(args, memo);
  if (!target) return false;
  std::string name;
  bool markedOnly = false;
  for (const std::string& a : args) {
    if (a == "--selection")
      markedOnly = true;
    else if (name.empty())
      name = a;
    else
      return Refuse("save-text: FILE [--selection] expected");
  }
  if (markedOnly && !HasSelection(*target)) return Refuse("No Marked Lines");
  if (name.empty()) {
    auto chosen =
        ViewRef.ChooseFile(TFileChoice::Save, "Save Text As", "Text Files (*.txt)|*.txt|All Files (*)|*", ProgDir);
    if (!chosen || chosen->empty()) return false;
    name = *chosen;
  }
  // Comparing device and inode finds the open log even when it is named by another path.
  struct stat file {};
  if (::stat(name.c_str(), &file) == 0) {
    struct stat log {};
    if (Log.LogOpen() && ::stat(Log.FileName().c_str(), &log) == 0 && log.st_dev == file.st_dev &&
        log.st_ino == file.st_ino)
      return Refuse("save-text: " + name + " is the open log file");
    // Only a regular file gets the replace question. Any other existing entry goes straight to
    // SaveLinesToFile, whose result decides.
    if (S_ISREG(file.st_mode)) {
      // A script's request replaces a file only when it says so.
      if (const TBoxAnswering* a = Answering(); a && a->Mode != TBoxAnswering::Yes)
        return Refuse("save-text: " + name + " exists and is kept as it was; run --yes replaces it");
      TMessageBox box;
      box.Text = name + " already exists.\rDo you want to replace it?";
      box.Type = TMsgDlgType::Confirmation;
      box.Buttons = mb::Yes | mb::No;
      if (Reporter.Show(box) != mr::Yes) return Refuse("save-text: " + name + " is kept as it was");
    }
  }
  int err = 0;
  // A result of 0 is success, 1 is reported as an access error, and any other value as a write
  // error. err feeds Hex4.
  const int r = SaveLinesToFile(*target, name, markedOnly, err);
  if (r == 0) return true;
  const std::string what = std::string(r == 1 ? "File access error" : "File write error") + ". File = " + name;
  // Gives for example "Error = H'001F". A script gets the same text on one line instead of the
  // box.
  const std::string code = "Error = H'" + Hex4(err);
  // A script reads the reason on one line; the user sees the box.
  if (Answering()) return Refuse(what + " " + code);
  TMessageBox box;
  box.Text = what + "\r" + code;
  box.Type = TMsgDlgType::Error;
  box.Buttons = mb::Ok;
  Reporter.Show(box);
  return Refuse(what + " " + code);
}

// The bodies that call TargetOf take their args by value, so erasing "--memo" leaves the caller's
// list intact.
void TSession::BuildMarkingCommands() {
  TCommandTable& t = Commands;
  // Script-only: in no menu.
  t.Add({"select", "", "Select", "", "", false, false, nullptr, nullptr, [this](TCommandArgs a) {
           CommandReplies.clear();
           bool memo = false;
           TBrowseModel* m = TargetOf(a, memo);
           if (!m) return false;
           int32_t fromLine = 0, toLine = 0;
           int fromCol = 0, toCol = 0;
           // Both positions are parsed against the same target after "--memo" is removed. "select
           // 0:1 -1:132" marks from the first line's column 1 to the last line's column 132.
           // SelectRange's result is the command's result.
           if (a.size() != 2 || !ParseBufferPosition(*m, a[0], fromLine, fromCol) ||
               !ParseBufferPosition(*m, a[1], toLine, toCol))
             return Refuse("select: FROM TO expected, each LINE:COL of a line of the buffer and a column 1..132");
           return SelectRange(*m, fromLine, fromCol, toLine, toCol);
         }});
  t.Add({"select-lines", "", "Select Lines", "", "", false, false, nullptr, nullptr, [this](TCommandArgs a) {
           CommandReplies.clear();
           bool memo = false;
           TBrowseModel* m = TargetOf(a, memo);
           if (!m) return false;
           int32_t from = 0, to = 0;
           if (a.size() != 2 || !ParseBufferLine(*m, a[0], from) || !ParseBufferLine(*m, a[1], to))
             return Refuse("select-lines: A B expected, each a line of the buffer");
           return SelectLines(*m, from, to);
         }});
  t.Add({"selection", "", "Selection", "", "", false, false, nullptr, nullptr, [this](TCommandArgs a) {
           CommandReplies.clear();
           bool memo = false;
           TBrowseModel* m = TargetOf(a, memo);
           if (!m) return false;
           if (!HasSelection(*m)) return Refuse("No Marked Lines");
           // The 'R' reply carries the selected text itself.
           CommandReplies.emplace_back('R', SelectionText(*m));
           return true;
         }});
  t.Add({"clipboard-get", "", "Clipboard", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs&) {
           CommandReplies.clear();
           // An empty clipboard still succeeds, with no reply.
           if (ViewRef.ClipboardHasText()) CommandReplies.emplace_back('R', ViewRef.ClipboardText());
           return true;
         }});
  t.Add({"clipboard-set", "", "Set Clipboard", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           CommandReplies.clear();
           // Only exactly two arguments take this form. A lone "--file" is set as the clipboard's
           // text.
           if (a.size() == 2 && a[0] == "--file") {
             // The file's bytes as they are (a clipboard holds at most 64 MiB here).
             std::vector<uint8_t> bytes;
             // The limit is 64 << 20 = 67108864 bytes. Any nonzero result, including one for a
             // larger file, refuses the command.
             if (ReadFileBytes(a[1], bytes, size_t{64} << 20) != 0)
               return Refuse("clipboard-set: " + a[1] + " cannot be read");
             ViewRef.SetClipboardText(std::string(bytes.begin(), bytes.end()));
             return true;
           }
           if (a.size() != 1) return Refuse("clipboard-set: TEXT or --file F expected");
           ViewRef.SetClipboardText(a[0]);
           return true;
         }});
  // Of the find commands only find-first is registered here. Its body comes from MarkingAction.
  t.Add({"find-first", "", "Find First", "", "", false, false, nullptr, nullptr, MarkingAction("find-first")});
  // Shares MiddleButton with the mouse, so a script gets the same copy-or-paste choice.
  t.Add({"middle-button", "", "Middle Button", "", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs&) { return MiddleButton(); }});
}

}  // namespace quv
