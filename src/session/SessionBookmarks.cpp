// Bookmarks (Edit > Add Bookmark, Window > Bookmarks and the bookmark
// window's rows) and the tab stops (Setup > Tabs), with the commands
// scripts use for them.
//
// Grid rows are numbered as the window shows them: 1 is the selection, 2
// and up the bookmarks in the order they were added.
#include <charconv>
#include <string>

#include "screen/Bookmarks.h"
#include "session/Session.h"

namespace quv {

namespace {

// Succeeds only when the whole text is one decimal number. "12" gives 12; "12a", " 12" and ""
// fail, as does a value too large for long, which from_chars reports as an error.
bool ParseNumber(const std::string& text, long& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && !text.empty();
}

// Lists the 1-based columns whose stop is set, separated by single spaces. Stops at indexes 7 and
// 15 give "8 16"; no stops at all give an empty string.
std::string StopsText(const std::array<TBool8, 132>& stops) {
  std::string out;
  for (size_t i = 0; i < stops.size(); ++i) {
    if (!stops[i]) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(i + 1);
  }
  return out;
}

}  // namespace

// The stops are stored in the settings first, and only then is the terminal told through
// UserSetModes(hm::Tabs).
void TSession::ApplyTabStops(const std::array<TBool8, 132>& stops) {
  Settings.TabStops = stops;
  Terminal.UserSetModes(hm::Tabs);
}

// Only "bookmark-add" and "bookmark-window" are matched by name; every other id gets the tabs
// dialog action.
std::function<bool(const TCommandArgs&)> TSession::BookmarkAction(const std::string& id) {
  if (id == "bookmark-add")
    // bookmark-add [NAME] [--memo]: without NAME the user is asked.
    return [this](TCommandArgs a) {
      // Replies are cleared first, so a script reads none left over from an earlier command.
      CommandReplies.clear();
      bool memo = false;
      // TargetOf chooses the model and sets memo from the arguments; if it finds no model, the
      // command returns false.
      TBrowseModel* m = TargetOf(a, memo);
      if (!m) return false;
      // NAME is the only argument allowed after the target has been taken out.
      if (a.size() > 1) return Refuse("bookmark-add: NAME expected");
      // This is checked before the prompt, so the user is not asked for a name when nothing is
      // marked.
      if (!HasSelection(*m)) return Refuse("No Marked Lines");
      std::string name;
      if (!a.empty()) {
        name = a[0];
      } else {
        auto given = ViewRef.AskText("Enter Bookmark Name");
        // A cancelled prompt ends the command with false and no reply.
        if (!given) return false;
        name = *given;
      }
      if (AddBookmark(*m, name, Settings.BookmarkForegroundColor, Settings.BookmarkBackgroundColor) == 0)
        return Refuse("No Marked Lines");
      ViewRef.BookmarksChanged(memo);
      return true;
    };
  if (id == "bookmark-window")
    return [this](const TCommandArgs& a) {
      CommandReplies.clear();
      bool ok = true;
      // With no argument the window toggles: a hidden window (0) means want becomes true.
      bool want = Settings.BookmarkVisible == 0;
      if (!a.empty()) {
        if (a[0] == "on" || a[0] == "1")
          want = true;
        else if (a[0] == "off" || a[0] == "0")
          want = false;
        else
          ok = false;
      }
      // An unknown word is refused before any setting or view changes.
      if (!ok) return Refuse("bookmark-window: on or off expected");
      Settings.BookmarkVisible = want ? 1 : 0;
      ViewRef.ShowBookmarkWindow(want);
      UpdateCommands();
      return true;
    };
  // tabs: the dialog; OK sets the stops.
  return [this](const TCommandArgs&) {
    CommandReplies.clear();
    // The dialog edits a copy, so leaving it without OK leaves Settings.TabStops untouched.
    std::array<TBool8, 132> stops = Settings.TabStops;
    bool ok = false;
    // While the dialog is open, RunsWhileModal passes only quit, clipboard- commands and ids
    // starting with "tab-stops-".
    RunModal([&] { ok = ViewRef.EditTabStops(stops); }, {"tab-stops"});
    if (ok) ApplyTabStops(stops);
    // The command reports success whether or not the user pressed OK.
    return true;
  };
}

void TSession::BuildBookmarkCommands() {
  TCommandTable& t = Commands;
  // Script-only, in no menu.
  t.Add({"bookmarks", "", "Bookmark Rows", "", "", false, false, nullptr, nullptr, [this](TCommandArgs a) {
           CommandReplies.clear();
           bool memo = false;
           TBrowseModel* m = TargetOf(a, memo);
           if (!m) return false;
           // Each grid row becomes one 'O' reply of line, name and content separated by tabs.
           for (const TBookmarkRow& row : BookmarkGrid(*m))
             CommandReplies.emplace_back('O', row.Line + "\t" + row.Name + "\t" + row.Content);
           return true;
         }});
  // Builds the goto and delete actions, which share parsing and range checks; remove chooses
  // between them.
  auto rowCommand = [this](bool remove) {
    return [this, remove](TCommandArgs a) {
      CommandReplies.clear();
      bool memo = false;
      TBrowseModel* m = TargetOf(a, memo);
      if (!m) return false;
      const std::string verb = remove ? "bookmark-delete" : "bookmark-goto";
      long row = 0;
      if (a.size() != 1 || !ParseNumber(a[0], row)) return Refuse(verb + ": ROW expected");
      const std::vector<TBookmarkRow> rows = BookmarkGrid(*m);
      // Goto accepts row 1 (the selection) and up, delete only 2 and up. With a selection and two
      // bookmarks there are 3 rows: "delete 1" and "goto 4" are refused, "delete 3" works. The
      // range test comes first, so the index is never out of bounds.
      if (row < (remove ? 2 : 1) || static_cast<size_t>(row) > rows.size() ||
          !m->ValidLine(rows[static_cast<size_t>(row - 1)].FirstLine))
        return Refuse(verb + ": row " + a[0] + " holds no " + (remove ? "bookmark" : "line"));
      if (remove) {
        // The grid row number is passed on unchanged.
        DeleteBookmark(*m, static_cast<int>(row));
        ViewRef.BookmarksChanged(memo);
      } else {
        ViewRef.CentreLine(rows[static_cast<size_t>(row - 1)].FirstLine, memo);
      }
      return true;
    };
  };
  t.Add({"bookmark-goto", "", "Go to Bookmark", "", "", false, false, nullptr, nullptr, rowCommand(false)});
  t.Add({"bookmark-delete", "", "Delete Bookmark", "", "", false, false, nullptr, nullptr, rowCommand(true)});
  // tab-stops [set|reset COL...]: prints the stops (after the change).
  t.Add({"tab-stops", "", "Tab Stops", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           CommandReplies.clear();
           if (!a.empty()) {
             if (a[0] != "set" && a[0] != "reset") return Refuse("tab-stops: [set|reset COL...] expected");
             // All columns are checked on a copy, so one bad column refuses the command before
             // ApplyTabStops runs.
             std::array<TBool8, 132> stops = Settings.TabStops;
             for (size_t i = 1; i < a.size(); ++i) {
               long col = 0;
               if (!ParseNumber(a[i], col) || col < 1 || col > 132)
                 return Refuse("tab-stops: " + a[i] + " is not a column 1..132; nothing changed");
               // "set" or "reset" with no columns still goes through ApplyTabStops, with the stops
               // unchanged.
               stops[static_cast<size_t>(col - 1)] = a[0] == "set" ? 1 : 0;
             }
             ApplyTabStops(stops);
             // An open dialog would write its own marks on OK: it goes.
             if (ModalOpen()) ViewRef.CloseTabStops();
           }
           // Always prints the current stops, after any change.
           CommandReplies.emplace_back('O', StopsText(Settings.TabStops));
           return true;
         }});
}

}  // namespace quv
