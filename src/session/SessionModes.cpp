/*
 * Runs the mode listing and the marked-dump conversion on a trace file set the session does not
 * share, then shows the result. DisplayMode and ConvertMarked each open their own TTraceFiles in
 * an inner block, collect lines through callbacks, and close the files before anything is shown.
 * Results go to the tree window (modal), or to a TTempFile opened in the memo viewer. While
 * Replying is set, the listed lines also become 'O' replies of the running command. Every refusal
 * passes through Fail, which leaves its text in Failure for the command to return.
 */
#include "session/SessionModes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "screen/Selection.h"
#include "session/Session.h"
#include "trace/MarkedConvert.h"

namespace quv {

namespace {

// Used both as the box text and as the refusal text whenever Settings.TraceFileName is blank.
const char* const kNoModeFile = "No Mode Name File Specified\rEnter in Setup|Files";
// Used only in error reports and refusal texts; the actual file name comes from the stem passed to
// TTempFile::Create plus the mkstemp suffix.
const char* const kListingTempName = "Quv.%%%";
const char* const kConvertTempName = "Quv.w##";

// LINE (0-based, negative from the end) of a buffer, or false.
std::string TrimBlanks(std::string_view text) {
  // Blank means space, tab, CR or LF, so a line read with its CRLF still ending it trims to its
  // text, and an all-blank one to an empty string.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Only ASCII a to z are changed; every other byte, including bytes of multi-byte characters, is
// kept as it is.
std::string UpperText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// --- temporary files -------------------------------------------------------------

TTempFile::~TTempFile() {
  // WriteLines sets Fd to -1 after closing, so the descriptor is never closed twice, but Name is
  // kept so the file is still erased here.
  if (Fd >= 0) ::close(Fd);
  if (!Name.empty()) ::unlink(Name.c_str());
}

bool TTempFile::Create(const std::string& folder, const std::string& stem) {
  std::string dir = folder;
  if (dir.empty()) {
    std::error_code ec;
    // Without a folder, the system temporary folder is used; if that cannot be found, /tmp is.
    dir = std::filesystem::temp_directory_path(ec).string();
    if (ec) dir = "/tmp";
  }
  if (dir.back() != '/') dir += '/';
  // For example, folder "/a/b" with stem "quv.%%%" gives "/a/b/quv.%%%.XXXXXX", and mkstemp
  // replaces the six X in place inside path.
  std::string path = dir + stem + ".XXXXXX";
  // mkstemp makes the file with mode 0600 and a name no one else has.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  Fd = fd;
  Name = path;
  return true;
}

// Lines are written with CRLF endings, gathered into a chunk that is written out once it reaches
// 65536 bytes (1u << 16), and once more at the end.
bool TTempFile::WriteLines(const std::vector<std::string>& lines) {
  if (Fd < 0) return false;
  std::string chunk;
  bool ok = true;
  auto flush = [&] {
    size_t done = 0;
    // A write may take only part of the chunk, so the loop goes on from where it stopped; an EINTR
    // is retried, and any other error or a zero-byte write ends it as a failure.
    while (done < chunk.size()) {
      const ssize_t n = ::write(Fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    chunk.clear();
    return true;
  };
  for (const std::string& line : lines) {
    chunk += line;
    chunk += "\r\n";
    if (chunk.size() >= (1u << 16) && !flush()) ok = false;
  }
  if (ok && !flush()) ok = false;
  // The descriptor is closed even after a failed write, and a close error also makes the result
  // false.
  if (::close(Fd) != 0) ok = false;
  Fd = -1;
  return ok;
}

// --- the mode name dialog ---------------------------------------------------------

TSessionModes::TSessionModes(TSession& session) : S(session) {}
TSessionModes::~TSessionModes() = default;

bool TSessionModes::Fail(const std::string& text) {
  Failure = text;
  return false;
}

void TSessionModes::DisplayModeSelect() {
  // Setting the mark is what lets a later ModeDialogOk run the display; ModeDialogCancel clears
  // it.
  DialogMarked = true;
  S.View().ShowModeDialog(UpperText(S.Settings.LastModeName.str()));
}

void TSessionModes::ModeDialogOk(const std::string& text) {
  const std::string name = UpperText(text);
  // A name of blanks only is ignored: LastModeName keeps its value and nothing runs.
  if (TrimBlanks(name).empty()) return;
  // The upper-case name is cut to the setting's capacity before it is stored, and it is stored
  // even when the dialog is not marked.
  S.Settings.LastModeName.assign(name.substr(0, TString80::Capacity));
  if (DialogMarked) DisplayMode(true, nullptr);
}

void TSessionModes::ModeDialogCancel() { DialogMarked = false; }

std::optional<std::string> TSessionModes::BrowseModeNames() {
  if (TrimBlanks(S.Settings.TraceFileName.str()).empty()) {
    S.Reporter.Show(OptionErrorBox(kNoModeFile));
    return std::nullopt;
  }
  // The busy state stays on for the whole time the list is shown, because OpenMemo in list mode
  // does not return until a line is chosen or the list is left.
  S.View().SetBusy(true);
  TSession::TMemoRequest r;
  r.Caption = "List of available modes. Select and press 'RETURN'";
  r.FileName = TraceSetFileName(S.Settings, ".mnt");
  r.ListMode = true;
  r.DirectoryPath = S.ProgramDir();
  r.LogFileName = S.Settings.LogFileName.str();
  std::optional<std::string> chosen = S.OpenMemo(r);
  S.View().SetBusy(false);
  if (!chosen) return std::nullopt;
  return TrimBlanks(*chosen);
}

// --- the listing -------------------------------------------------------------------

bool TSessionModes::OpenFiles(TTraceFiles& files) {
  // A cancel requested on the engine also stops opening the files.
  files.SetCancelCheck([this] { return S.Engine.CancelFlag; });
  const TTraceOpenResult r = files.Open(S.Settings);
  if (!r.Ok) {
    // Every error gets its box, but the refusal keeps only the text of the last error that tests
    // true; with none, the generic text stays.
    for (const TTraceError& e : r.Errors) ShowTraceError(S.Reporter, e);
    std::string why = "the trace files could not be opened";
    for (const TTraceError& e : r.Errors)
      if (e) why = e.Text;
    return Fail(why);
  }
  // The name files are not needed here; their absence is the live
  // conversion's to report.
  return true;
}

bool TSessionModes::DisplayMode(bool show, std::vector<std::string>* printed) {
  Failure.clear();
  if (TrimBlanks(S.Settings.TraceFileName.str()).empty()) {
    S.Reporter.Show(OptionErrorBox(kNoModeFile));
    return Fail(kNoModeFile);
  }
  const std::string name = UpperText(TrimBlanks(S.Settings.LastModeName.str()));
  if (name.empty()) return Fail("no mode name");
  const bool tree = S.Settings.UseTreeview != 0;
  std::vector<TListingLine> lines;
  std::string reported;  // the text of the last box of the listing
  bool found = false;
  {
    // The files of the display: opened here, closed before anything is
    // shown, whatever the live conversion has open.
    TTraceFiles files;
    if (!OpenFiles(files)) return false;
    TListingOutput out;
    out.Line = [&lines](const TListingLine& l) { lines.push_back(l); };
    out.Report = [this, &reported](const TTraceError& e) {
      reported = e.Text;
      ShowTraceError(S.Reporter, e);
    };
    out.Cancelled = [this] { return S.Engine.CancelFlag; };
    S.View().SetBusy(true);
    TModeListing listing(files, S.Settings.VerboseConversion != 0, std::move(out));
    found = listing.List(name);
    S.View().SetBusy(false);
  }
  // The cancel flag is reset after each listing, so a cancel stops this listing only and does not
  // carry over into the next engine operation.
  S.Engine.CancelFlag = false;
  if (!found) {
    S.Reporter.Show(OptionErrorBox(std::string(kModeNotFoundText)));
    return Fail(std::string(kModeNotFoundText));
  }
  // A listing without a line is not shown: its box said why, or one does.
  if (std::none_of(lines.begin(), lines.end(), [](const TListingLine& l) { return !l.Marker; })) {
    if (reported.empty()) {
      reported = "Mode " + name + " lists nothing: it is nested deeper than 10 levels";
      S.Reporter.Show(OptionErrorBox(reported));
    }
    return Fail(reported);
  }
  const std::vector<std::string> text = ListingText(lines, tree);
  // printed and the replies get the text in the UseTreeview layout, even when show is false and
  // nothing is displayed.
  if (printed) *printed = text;
  if (Replying)
    for (const std::string& l : text) S.CommandReplies.emplace_back('O', l);
  if (!show) return true;
  if (tree) {
    std::vector<std::pair<int, std::string>> nodes;
    nodes.reserve(lines.size());
    // The tree gets each line's depth and its trimmed text, so it builds its indentation from
    // Depth and not from the text's leading blanks.
    for (const TListingLine& l : lines) nodes.emplace_back(l.Depth, TrimBlanks(l.Text));
    TreeIsOpen = true;
    // The modal loop lets through commands starting with "memo-", among them memo-close, which
    // reaches CloseTree while TreeIsOpen is set.
    S.RunModal([&] { S.View().ShowModeTree(name + "  Display Mode", nodes); }, {"memo-"});
    TreeIsOpen = false;
    S.View().CommandsChanged();
    return true;
  }
  TTempFile file;
  // file is local: this works because the request below sets Wait, so OpenMemo returns only after
  // the viewer has been left and its file closed, and only then is the file erased.
  if (!file.Create(S.ProgramDir(), "quv.%%%") || !file.WriteLines(ListingText(lines, false))) {
    S.Reporter.ReportError(rk::FileAccess, 0, kListingTempName);
    return Fail(std::string("cannot write ") + kListingTempName);
  }
  TSession::TMemoRequest r;
  r.Caption = name + "  Display Mode";
  r.FileName = file.Path();
  r.Wait = true;
  r.DirectoryPath = S.ProgramDir();
  r.LogFileName = S.Settings.LogFileName.str();
  if (!S.OpenMemo(r)) return Fail(std::string("cannot open ") + kListingTempName);
  return true;
}

void TSessionModes::CloseTree() {
  if (TreeIsOpen) S.View().CloseModeTree();
}

// --- the marked conversion ---------------------------------------------------------

bool TSessionModes::ConvertMarked(const TConvertRequest& r, bool show, std::vector<std::string>* printed) {
  Failure.clear();
  std::vector<std::string> lines;
  TMarkedConversion::TResult result;
  {
    // Files of the conversion's own: the live conversion keeps its files,
    // its TraceMode and the message it is collecting.
    TTraceFiles files;
    if (!OpenFiles(files)) return false;
    TMarkedSource source;
    // The conversion reads the main screen's lines on demand; a line that throws when read counts
    // as empty.
    source.Count = [this] { return S.Screen.Count(); };
    source.Line = [this](int32_t l) {
      try {
        return S.Screen.GetLineText(l);
      } catch (const std::exception&) {
        return std::string();
      }
    };
    TMarkedPrompt prompt;
    prompt.Question = [this, &r](const std::string& text) {
      // The answer comes from, in order: the request's preset; the session's answering mode, which
      // records the question and answers OK unless set to No; and otherwise a confirm box.
      if (r.Yes) return *r.Yes;
      if (TBoxAnswering* a = S.Answering()) {
        a->Told.push_back(text);
        return a->Mode != TBoxAnswering::No;  // the default button is OK
      }
      return S.Reporter.Show(ConfirmBox(text)) == mr::Ok;
    };
    prompt.ModeName = [this, &r](const std::string& preset) -> std::optional<std::string> {
      if (r.ModeName) return r.ModeName;
      // In answering mode the dialog is not shown, and the preset name is taken as the answer.
      if (S.Answering()) return preset;
      return S.View().AskModeName(preset);
    };
    prompt.Box = [this](const TMessageBox& box) { S.Reporter.Show(box); };
    TMarkedOutput out;
    out.Line = [&lines](const std::string& text, TTraceAttr) { lines.push_back(text); };
    out.Report = [this](const TTraceError& e) { ShowTraceError(S.Reporter, e); };
    TMarkedConversion conversion(files, S.Settings, std::move(source), std::move(prompt), std::move(out));
    S.View().SetBusy(true);
    try {
      result = conversion.Convert(r.Mode, r.Column, r.Line, r.LastLine);
    } catch (...) {
      S.View().SetBusy(false);
      throw;
    }
    S.View().SetBusy(false);
  }
  if (!result.Converted) return Fail(result.Refusal);
  if (printed) *printed = lines;
  if (Replying)
    for (const std::string& l : lines) S.CommandReplies.emplace_back('O', l);
  if (!show) return true;
  // The viewer is opened modeless here, so OpenMemo returns at once; the file is kept on the heap
  // in ConvertFile so it lasts beyond this call.
  auto file = std::make_unique<TTempFile>();
  if (!file->Create(S.ProgramDir(), "quv.w##") || !file->WriteLines(lines)) {
    S.Reporter.ReportError(rk::FileAccess, 0, kConvertTempName);
    return Fail(std::string("cannot write ") + kConvertTempName);
  }
  TSession::TMemoRequest m;
  m.Caption = "Convert a Message into it's mode";
  m.FileName = file->Path();
  m.DirectoryPath = S.ProgramDir();
  m.LogFileName = S.Settings.LogFileName.str();
  // The shown viewer is left first, so the file of the previous conversion, erased when
  // ConvertFile is replaced on the next line, is no longer open in it.
  if (S.MemoOpen()) S.MemoLeave();
  ConvertFile = std::move(file);
  if (!S.OpenMemo(m)) return Fail(std::string("cannot open ") + kConvertTempName);
  return true;
}

void TSessionModes::DoubleClick(int, int32_t line) {
  // Only with the KESTAL emulation; the column is not used, because the conversion starts from the
  // clicked line.
  if (S.Settings.Emulation != etKestal) return;
  TConvertRequest r;
  r.Mode = markmode::DoubleClick;
  r.Line = line;
  ConvertMarked(r, true, nullptr);
}

bool TSessionModes::ConvertCommand(int mode, const TCommandArgs& a) {
  S.CommandReplies.clear();
  const std::string id = mode == markmode::Word   ? "convert-word"
                         : mode == markmode::Byte ? "convert-byte"
                                                  : "convert-line";
  // A double click takes a bare LINE, and the other modes take an optional --at LINE:COL; the
  // double click's id is "convert-line".
  const std::string usage = mode == markmode::DoubleClick
                                ? "convert-line: LINE [--mode NAME] [--yes|--no] expected"
                                : id + ": [--at LINE:COL] [--mode NAME] [--yes|--no] expected";
  auto refuse = [this](const std::string& why) {
    S.CommandReplies.emplace_back('E', why);
    return false;
  };
  TConvertRequest r;
  r.Mode = mode;
  std::optional<std::string> at, lineArg;
  for (size_t i = 0; i < a.size(); ++i) {
    // --at is refused for the double click, where it falls through to the usage error; a second
    // bare argument, or one in the other modes, is refused too.
    if (a[i] == "--at" && i + 1 < a.size() && mode != markmode::DoubleClick)
      at = a[++i];
    else if (a[i] == "--mode" && i + 1 < a.size())
      r.ModeName = a[++i];
    else if (a[i] == "--yes")
      r.Yes = true;
    else if (a[i] == "--no")
      r.Yes = false;
    else if (mode == markmode::DoubleClick && !lineArg)
      lineArg = a[i];
    else
      return refuse(usage);
  }
  if (mode == markmode::DoubleClick) {
    if (S.Settings.Emulation != etKestal) return refuse("Option only for Terminal Type = KESTAL");
    if (!lineArg || !ParseBufferLine(S.Screen, *lineArg, r.Line)) return refuse(usage);
  } else if (at) {
    const size_t colon = at->find(':');
    long col = 0;
    const std::string colText = colon == std::string::npos ? std::string() : at->substr(colon + 1);
    // For example, "12:5" gives column 5 and line text "12"; "12:5x", "12:" or "12" are refused,
    // because from_chars must consume the whole column text, which must be present and not empty.
    auto [p, ec] = std::from_chars(colText.data(), colText.data() + colText.size(), col);
    if (colon == std::string::npos || colText.empty() || ec != std::errc() || p != colText.data() + colText.size() ||
        col < 1 || col > kMaxCols || !ParseBufferLine(S.Screen, at->substr(0, colon), r.Line))
      return refuse(usage);
    r.Column = static_cast<int>(col);
    // --at converts from a single line: the last line is the first.
    r.LastLine = r.Line;
  } else {
    if (!HasSelection(S.Screen)) return refuse("No Marked Lines");
    const TMarkAttributes* m = S.Screen.GetMark(mark::Selection);
    // A selection may be marked upward, so its two ends are put in order; the column is where the
    // selection starts on the first line, and at least 1.
    r.Line = std::min(m->FirstLine, m->LastLine);
    r.LastLine = std::max(m->FirstLine, m->LastLine);
    r.Column = std::max(1, S.Screen.GetMarkStartCol(r.Line, mark::LayerSelection));
    // The selection is cleared before the conversion runs, and stays cleared even when the
    // conversion is refused.
    UnmarkAll(S.Screen, mark::Selection);
    S.Screen.MarksUpdated();
  }
  // Replying makes ConvertMarked add its lines as 'O' replies, after which a refusal adds an 'E'
  // reply with Failure's text, or "<id>: refused" if that text is empty.
  Replying = true;
  const bool ok = ConvertMarked(r, true, nullptr);
  Replying = false;
  if (!ok) return refuse(Failure.empty() ? id + ": refused" : Failure);
  return true;
}

// --- commands ------------------------------------------------------------------

void TSessionModes::BuildCommands(TCommandTable& t) {
  // DM: without a name the dialog; with one, as its OK.
  t.Add({"display-mode", "DisplayModeSelect", "DM", "", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) {
           S.CommandReplies.clear();
           // With no argument only the dialog opens, and the command succeeds without listing
           // anything.
           if (a.empty()) {
             DisplayModeSelect();
             return true;
           }
           if (a.size() != 1 || TrimBlanks(a[0]).empty()) {
             S.CommandReplies.emplace_back('E', "display-mode: NAME expected");
             return false;
           }
           // The name is stored in upper case and cut to capacity exactly as the dialog's OK
           // stores it, but here the display runs without needing the dialog to be marked.
           S.Settings.LastModeName.assign(UpperText(a[0]).substr(0, TString80::Capacity));
           Replying = true;
           const bool ok = DisplayMode(true, nullptr);
           Replying = false;
           // An 'E' reply is added only when the refusal left a text in Failure.
           if (!ok && !Failure.empty()) S.CommandReplies.emplace_back('E', Failure);
           return ok;
         }});
  t.Add({"convert-word", "ConvertWordSelect", "CW", "", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return ConvertCommand(markmode::Word, a); }});
  t.Add({"convert-byte", "ConvertByteSelect", "CB", "", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return ConvertCommand(markmode::Byte, a); }});
  // The double click on a line of the main screen.
  t.Add({"convert-line", "", "Convert Line", "", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return ConvertCommand(markmode::DoubleClick, a); }});
  t.Add({"mode-names", "", "Mode Names", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs&) {
           S.CommandReplies.clear();
           std::vector<std::string> names;
           if (TrimBlanks(S.Settings.TraceFileName.str()).empty()) {
             S.CommandReplies.emplace_back('E', "No Mode Name File Specified Enter in Setup|Files");
             return false;
           }
           // ReadModeNameList returns an error that tests true when the list cannot be read; the
           // reply names the file it reads, and each name read becomes one 'O' reply, in the
           // file's order.
           if (TTraceError e = ReadModeNameList(S.Settings, names)) {
             S.CommandReplies.emplace_back('E', "cannot read " + TraceSetFileName(S.Settings, ".mnt"));
             return false;
           }
           for (const std::string& n : names) S.CommandReplies.emplace_back('O', n);
           return true;
         }});
}

}  // namespace quv
