/*
 * Answers one control-socket request, given as tab-split, unescaped fields whose first field is
 * the verb. Each verb fills a TControlAnswer with stdout and stderr lines and an exit code. The
 * `run`, `type` and `key` verbs act through a TBoxAnsweringScope, so boxes raised meanwhile are
 * answered automatically and their texts are reported. `run` also moves CommandReplies and any
 * CommandWait the command leaves in the session into the answer. `pads` and `pads-result` work as
 * a pair: line numbers are counted as Dropped plus the held Status lines, and PadsAnswers is held
 * in between.
 */
#include "session/Control.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

#include "base/StringHelpers.h"

#include "engine/KeyNames.h"
#include "net/SshTarget.h"
#include "session/HeadlessTerminal.h"
#include "session/ScreenExport.h"
#include "session/Session.h"

namespace quv {

// Bytes 128 and above pass through unchanged. For example, a TAB becomes "%09" and "%" becomes
// "%25".
std::string EscapeField(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '%' || b < 32 || b == 127) {
      out += '%';
      // High nibble first, then low nibble, so 127 becomes "%7F".
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
// Returns -1 for a non-hex character, which makes the caller copy the '%' literally.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Unescapes into `out`, sized once: a field may hold a password, and no
// copy of it may be left behind in a grown or moved string.
void UnescapeInto(std::string_view field, std::string& out) {
  out.clear();
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A '%' that is too near the end, or that is followed by non-hex characters such as "%zz", is
    // copied as it stands.
    if (field[i] == '%' && i + 2 < field.size()) {
      const int hi = HexValue(field[i + 1]), lo = HexValue(field[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example, "%0A" gives 0*16+10, which is LF.
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two hex digits; the loop's ++i then moves past the escape.
        i += 2;
        continue;
      }
    }
    out += field[i];
  }
}
}  // namespace

std::string UnescapeField(const std::string& field) {
  std::string out;
  UnescapeInto(field, out);
  return out;
}

std::vector<std::string> SplitRequest(const std::string& line) {
  std::vector<std::string> fields;
  // Made in place, never moved.
  fields.reserve(static_cast<size_t>(std::count(line.begin(), line.end(), '\t')) + 1);
  const std::string_view all(line);
  size_t start = 0;
  for (;;) {
    const size_t tab = all.find('\t', start);
    // An empty line still gives one empty field, and a trailing TAB gives a trailing empty field.
    fields.emplace_back();
    UnescapeInto(all.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start),
                 fields.back());
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::vector<std::string> StatusLines(TSession& s) {
  const std::string ssh = s.SshConnectionText();
  const char* connection = "none";
  // The first match wins: SSH text, then an open network session, then serial, then listening.
  // `ssh` lives until the function returns, so its c_str stays valid.
  if (!ssh.empty())
    connection = ssh.c_str();
  else if (s.Network.SessionOpen())
    connection = "network";
  else if (s.SerialIsOpen())
    connection = "serial";
  else if (s.Network.IsListening())
    connection = "listening";
  static const char* const kTypes[] = {"kestal", "vt100", "vt220", "tn3270", "vt52"};
  const int type = s.Terminal.RuntimeEmulation();
  // An emulation value outside 0..4 reports as kestal.
  const char* emulation = type >= 0 && type <= 4 ? kTypes[type] : "kestal";
  const TStatusView view = s.Status();
  const char* transfer = "none";
  const TEventEngine& e = s.Engine;
  // A transfer outranks the activity flags, and a transfer of kind 2 reports as pads rather than
  // by its direction.
  if (e.TransferActive && e.TransferKind == 2)
    transfer = "pads";
  else if (e.TransferActive)
    transfer = e.TransferDirection == 1 ? "receive" : "send";
  else if (e.Activities & act::Simulate)
    transfer = "simulate";
  else if (e.Activities & act::Playback)
    transfer = "playback";
  else if (e.Activities & act::PasteSend)
    transfer = "paste-send";
  else if (e.Activities & act::PasteReceive)
    transfer = "paste-receive";
  static const char* const kPads[] = {"off", "waiting for password", "linking", "active"};
  // Any PadsState above 3 reads as off.
  const char* pads = e.PadsState <= 3 ? kPads[e.PadsState] : "off";
  auto onOff = [](bool v) { return v ? "on" : "off"; };
  std::vector<std::string> lines = {
      std::string("connection: ") + connection,
      std::string("emulation: ") + emulation,
      "columns: " + std::to_string(s.Terminal.State.RightCol),
      "lines: " + std::to_string(s.Screen.Count()),
      std::string("log: ") + onOff(view.Log),
      std::string("conv: ") + onOff(view.Trace),
      std::string("mini: ") + onOff(view.Mini),
      std::string("transfer: ") + transfer,
      std::string("pads: ") + pads,
  };
  // A box waiting for the user (or for "quvctl box").
  if (!s.OpenBoxes().empty()) lines.push_back("box: " + s.OpenBoxText());
  return lines;
}

std::vector<std::string> ActivityFailure(TSession& s) {
  // Empty when no transfer object exists or it holds no failure, which the waiter takes as
  // success.
  if (!s.Transfers || s.Transfers->LastFailure().empty()) return {};
  return {s.Transfers->LastFailure()};
}

namespace {

// Only exactly "1" counts as set; "yes" or "true" do not.
bool Flag(const std::string& v) { return v == "1"; }

TControlAnswer Bad(const std::string& why) {
  TControlAnswer a;
  a.Err(why);
  // Code 2 marks a malformed request, as opposed to a refused one.
  a.Code = 2;
  return a;
}

// Lines of the buffer; a line whose file can no longer be read is empty.
std::vector<std::string> SafeLines(TSession& s, bool buffer, bool memo = false) {
  std::vector<std::string> lines;
  TBrowseModel& m = memo ? s.Memo : s.Screen;
  // A closed memo gives no lines at all.
  if (memo && !s.MemoOpen()) return lines;
  int32_t first = 0, last = m.Count() - 1;
  if (!buffer && !memo) {
    // Screen mode covers the rows from 1 to ScreenRows, mapped to buffer indexes.
    first = m.ScreenLine(1);
    last = m.ScreenLine(s.Terminal.State.ScreenRows);
  }
  for (int32_t i = first; i <= last; ++i) {
    // An index outside the buffer gives an empty line rather than being skipped, so the row count
    // is kept.
    if (i < 0 || i >= m.Count()) {
      lines.emplace_back();
      continue;
    }
    try {
      // A line that throws on reading becomes empty, and the lines after it are still read.
      lines.push_back(TrimmedLine(m, i));
    } catch (const std::exception&) {
      lines.emplace_back();
    }
  }
  return lines;
}

}  // namespace

TControlAnswer HandleControlRequest(TSession& s, const std::vector<std::string>& f) {
  // An empty first field counts as an empty request.
  if (f.empty() || f[0].empty()) return Bad("empty request");
  const std::string& verb = f[0];
  TControlAnswer a;

  if (verb == "commands") {
    for (const TCommand& c : s.Commands.All()) {
      // Commands without an id are left out, since `run` finds commands only by id.
      if (c.Id.empty()) continue;
      // Each line reads: id, TAB, enabled or disabled, TAB, then on, off, or "-" for a command
      // that is not a toggle.
      a.Out(c.Id + "\t" + (s.Commands.IsEnabled(c) ? "enabled" : "disabled") + "\t" +
            (c.Toggle ? (s.Commands.IsChecked(c) ? "on" : "off") : "-"));
    }
    return a;
  }

  if (verb == "run") {
    // Fields are: run, ANSWER, WAIT flag, ID, then the command's arguments.
    if (f.size() < 4) return Bad("run: ANSWER WAIT ID expected");
    const std::string& answer = f[1];
    TBoxAnswering boxes;
    if (answer == "yes")
      boxes.Mode = TBoxAnswering::Yes;
    else if (answer == "no")
      boxes.Mode = TBoxAnswering::No;
    else if (answer == "default")
      boxes.Mode = TBoxAnswering::Default;
    else
      return Bad("run: ANSWER is yes, no or default");
    const std::string& id = f[3];
    const TCommand* c = s.Commands.Find(id);
    if (!c) return Bad("unknown command: " + id);
    // The arguments may hold a password (--password-stdin): this copy is
    // wiped whatever way the request ends.
    TCommandArgs args(f.begin() + 4, f.end());
    // The destructor runs on every return from here on, early refusals included.
    struct TWipe {
      TCommandArgs& Args;
      ~TWipe() {
        for (std::string& a : Args) WipeText(a);
      }
    } wipe{args};
    // Checked before IsEnabled, so an open dialog is reported as busy first.
    if (!s.ModalAllows(id, args)) {
      a.Err("busy: a dialog is open");
      a.Code = 1;
      return a;
    }
    if (!s.Commands.IsEnabled(*c)) {
      a.Err(id + " is disabled");
      a.Code = 1;
      return a;
    }
    bool ok = false;
    // Cleared before running, so replies or a wait left by an earlier request cannot reach this
    // answer.
    s.CommandReplies.clear();
    s.CommandWait = {};
    {
      // The scope ends before boxes.Told is read, so automatic answering covers Run alone.
      TBoxAnsweringScope scope(s, boxes);
      ok = s.Commands.Run(id, args);
    }
    for (auto& reply : s.CommandReplies) a.Lines.push_back(std::move(reply));
    s.CommandReplies.clear();
    for (const auto& told : boxes.Told) a.Err(told);
    // Fails if the command refused or any box answer was marked as an error.
    a.Code = ok && !boxes.Error ? 0 : 1;
    if (id == "quit") {
      // The answer comes once settings and buffer are saved.
      if (a.Code == 0)
        a.WaitForEnd = true;
      else if (!s.Ending())
        a.Err("quit: the program keeps running");
      return a;
    }
    // Waiting applies only when the WAIT field is "1" and the command succeeded.
    a.WaitForActivity = Flag(f[2]) && a.Code == 0;
    // The command's own wait condition applies unless it asks for --wait and the WAIT field is not
    // "1"; its functions are moved into the answer.
    if (s.CommandWait.Done && a.Code == 0 && (!s.CommandWait.OnlyWithWait || Flag(f[2]))) {
      a.WaitUntil = std::move(s.CommandWait.Done);
      a.WaitFailed = std::move(s.CommandWait.Failed);
      a.WaitSeconds = s.CommandWait.Seconds;
      a.WaitTimeout = s.CommandWait.TimeoutText;
    }
    // Reset so the moved-from wait cannot be seen by a later request.
    s.CommandWait = {};
    return a;
  }

  if (verb == "type") {
    if (f.size() < 3) return Bad("type: ENTER TEXT expected");
    TBoxAnsweringScope scope(s, s.ControlBoxes());
    // Each byte of the text is sent as one key code, and an Enter (13) follows when ENTER is "1".
    for (char ch : f[2]) {
      TKeyEvent k;
      k.Code = static_cast<uint8_t>(ch);
      s.Key(k);
    }
    if (Flag(f[1])) {
      TKeyEvent enter;
      enter.Code = 13;
      s.Key(enter);
    }
    // ControlBoxes is shared across requests, so its texts are cleared once reported.
    for (const auto& told : s.ControlBoxes().Told) a.Err(told);
    s.ControlBoxes().Told.clear();
    return a;
  }

  if (verb == "key") {
    if (f.size() < 2) return Bad("key: NAME expected");
    std::vector<TKeyEvent> records;
    // Every name is resolved before any key is sent, so one unknown name sends nothing.
    for (size_t i = 1; i < f.size(); ++i) {
      auto r = KeyRecordsOf(f[i]);
      if (!r) return Bad("unknown key: " + f[i]);
      records.insert(records.end(), r->begin(), r->end());
    }
    TBoxAnsweringScope scope(s, s.ControlBoxes());
    for (const TKeyEvent& k : records) {
      // Each record is pressed with its own Shift and Ctrl state, then released.
      s.KeyDown((k.Shift & ks::Shift) != 0, (k.Shift & ks::Ctrl) != 0, -1);
      s.Key(k);
      s.KeyUp(0);
    }
    for (const auto& told : s.ControlBoxes().Told) a.Err(told);
    s.ControlBoxes().Told.clear();
    return a;
  }

  if (verb == "screen") {
    // Missing flag fields count as off. Memo takes precedence over attributes, which takes
    // precedence over plain text.
    const bool buffer = f.size() > 1 && Flag(f[1]);
    const bool cursor = f.size() > 2 && Flag(f[2]);
    const bool attributes = f.size() > 3 && Flag(f[3]);
    const bool memo = f.size() > 4 && Flag(f[4]);
    if (memo) {
      // The memo viewer's lines (none while it is closed).
      for (std::string& line : SafeLines(s, true, true)) a.Out(std::move(line));
    } else if (attributes) {
      // Each screen line gives two output lines: its text, then its runs.
      for (TPaintedLine& line : PaintedLines(s, !buffer)) {
        a.Out(std::move(line.Text));
        a.Out(RunsText(line.Runs));
      }
    } else {
      for (std::string& line : SafeLines(s, buffer)) a.Out(std::move(line));
    }
    if (cursor)
      a.Out("cursor " + std::to_string(s.Terminal.State.CursorCol) + " " + std::to_string(s.Terminal.State.CursorRow));
    return a;
  }

  // The box shown to the user: answered as if its button were pressed.
  if (verb == "box") {
    static const std::pair<const char*, TSession::TBoxReply> kReplies[] = {{"close", TSession::TBoxReply::Close},
                                                                           {"yes", TSession::TBoxReply::Yes},
                                                                           {"no", TSession::TBoxReply::No},
                                                                           {"ok", TSession::TBoxReply::Ok},
                                                                           {"cancel", TSession::TBoxReply::Cancel}};
    // With no answer given, the box is closed.
    const std::string how = f.size() > 1 ? f[1] : "close";
    const auto* reply =
        std::find_if(std::begin(kReplies), std::end(kReplies), [&](const auto& r) { return how == r.first; });
    if (reply == std::end(kReplies)) return Bad("box: ANSWER is close, yes, no, ok or cancel");
    // The text is read before answering, since the answer closes the box.
    const std::string text = s.OpenBoxText();
    std::string why;
    if (!s.AnswerOpenBox(reply->second, &why)) {
      a.Err(why);
      a.Code = 1;
      return a;
    }
    a.Out(text);
    return a;
  }

  if (verb == "status") {
    for (std::string& line : StatusLines(s)) a.Out(std::move(line));
    return a;
  }

  // PADS: the window's state, a command line run as if typed there, and
  // what it produced (quvctl pads waits with these).
  if (verb == "pads-state") {
    const TPads& p = *s.Pads;
    // Closed is checked first, then busy, then idle; any other state reads as open.
    const char* state = !p.WindowOpen() ? "closed" : p.Busy() ? "busy" : p.Idle() ? "idle" : "open";
    a.Out(state);
    a.Out("finished " + std::to_string(p.Finished()));
    // Lines are numbered across the whole run: Dropped counts the lines no longer held, so the
    // held Status line k is line Dropped+k.
    a.Out("lines " + std::to_string(p.Dropped + p.Status.size()));
    return a;
  }
  if (verb == "pads") {
    if (f.size() < 3) return Bad("pads: ANSWER LINE expected");
    // Without an explicit yes a question of the line is answered No: a
    // script overwrites or deletes nothing by default.
    auto boxes = std::make_unique<TBoxAnswering>();
    if (f[1] == "yes")
      boxes->Mode = TBoxAnswering::Yes;
    else if (f[1] == "no" || f[1] == "default")
      boxes->Mode = TBoxAnswering::No;
    else
      return Bad("pads: ANSWER is yes, no or default");
    TPads& p = *s.Pads;
    if (!p.Idle()) {
      a.Err("the PADS window is not waiting for input");
      a.Code = 1;
      return a;
    }
    // Both are taken before the command runs; the client passes `from` back to pads-result to read
    // only this line's output.
    const size_t from = p.Dropped + p.Status.size();
    const uint64_t finished = p.Finished();
    // Set before Command, so questions the line raises are answered this way; kept until
    // pads-result collects it.
    s.PadsAnswers = std::move(boxes);
    if (!p.Command(f[2])) {
      a.Err("the PADS window is not waiting for input");
      a.Code = 1;
      return a;
    }
    a.Out("started " + std::to_string(from) + " " + std::to_string(finished));
    return a;
  }
  if (verb == "pads-result") {
    if (f.size() < 2) return Bad("pads-result: FROM expected");
    const TPads& p = *s.Pads;
    size_t from = 0;
    try {
      from = static_cast<size_t>(std::stoull(f[1]));
    } catch (const std::exception&) {
      return Bad("pads-result: FROM is a line number");
    }
    for (size_t i = from < p.Dropped ? p.Dropped : from; i < p.Dropped + p.Status.size(); ++i)
      a.Out(TrimRight(p.Status[i - p.Dropped]));
    bool error = false;
    if (s.PadsAnswers) {
      for (const std::string& told : s.PadsAnswers->Told) a.Err(told);
      error = s.PadsAnswers->Error;
      // Reset so a later pads-result does not report these answers again.
      s.PadsAnswers.reset();
    }
    a.Code = p.LastOk() && !error ? 0 : 1;
    return a;
  }

  return Bad("unknown request: " + verb);
}

}  // namespace quv
