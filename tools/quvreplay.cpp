// quvreplay: replays captured terminal input without a window and prints
// what the terminal shows.
//
//   quvreplay [--settings FILE.qse] [--emulation kestal|vt100|vt220|tn3270]
//             [--screen|--buffer] [--cursor] [--attributes] [--html FILE]
//             [--replies FILE] [--load FILE.sbf] [--trace] [--mini] [--trigger]
//             [--error-conversion] [--display-mode NAME]
//             [--convert word|byte|line LINE[:COL] [--mode NAME] [--yes|--no]]
//             [INPUT...]
//
// The session starts as after a terminal reset (80 x 24, 24 blank screen
// rows). Every INPUT ("-" is standard input) goes through TerminalInput as
// received bytes. Then --buffer (default) prints every buffer line, --screen
// the 24 screen rows, each without trailing blanks; --cursor adds
// "cursor COL ROW"; --attributes adds after each line a tab and its
// attribute runs ("1-5 fg=#RRGGBB bg=#RRGGBB bold; ..."); --html writes the
// same lines as a standalone HTML page in their colours. --replies writes
// what the terminal sent to the host.
// --trace turns trace conversion on with the trace files the settings name,
// as the CM button does; --mini MINI trace (MI), --trigger the trigger (TR)
// and --error-conversion error conversion (CE) on, in that order after it.
// At the end of the input the trace idle timer runs out, as after two quiet
// seconds: a trailing partial line is shown, an open user buffer converted.
// --display-mode NAME prints the listing of a mode (the tree, two blanks per
// depth, with UseTreeview) instead of the buffer; an unknown name or files
// that do not open exit 1 with the box text on standard error.
// --convert, after the replay, converts the buffer's text from LINE (0-based,
// negative from the end) and column COL (default 1) as CW (word), CB (byte)
// or the KESTAL double click (line) do, and prints the converted lines
// instead of the buffer; --mode answers the mode name dialog (else the last
// mode name of the settings), --yes / --no the question (else OK). A refusal
// exits 1 with the box text on standard error.
// Exit codes: 0 done, 1 a file could not be read or written, 2 bad arguments.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QuvVersion.h"
#include "session/HeadlessTerminal.h"
#include "session/ScreenExport.h"
#include "session/SessionModes.h"
#include "settings/SettingsFile.h"

namespace {

constexpr const char* kUsage =
    "usage: quvreplay [--settings FILE.qse] [--emulation kestal|vt100|vt220|tn3270]\n"
    "                 [--screen|--buffer] [--cursor] [--attributes] [--html FILE]\n"
    "                 [--replies FILE] [--load FILE.sbf] [--trace] [--mini] [--trigger]\n"
    "                 [--error-conversion] [--display-mode NAME]\n"
    "                 [--convert word|byte|line LINE[:COL] [--mode NAME] [--yes|--no]] [INPUT...]\n"
    "  --attributes  after each line, a tab and its attribute runs\n"
    "  --html FILE   the lines as an HTML page in their colours\n"
    "  --trace  trace conversion on, with the trace files of the settings\n"
    "  --mini  MINI trace on\n"
    "  --trigger  the trigger on (its definition is in the settings)\n"
    "  --error-conversion  error conversion on (VDNF.ERR in the Vardo directory)\n"
    "  --display-mode NAME  print the listing of a mode instead of the buffer\n"
    "  --convert KIND LINE[:COL]  convert the buffer's trace text from there (after the replay)\n"
    "  INPUT  a file of received bytes, \"-\" for standard input\n";

int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "quvreplay: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

struct TOptions {
  std::string Settings, Replies, Load, Html;
  int Emulation = -1;
  bool Screen = false, Cursor = false, Trace = false, Attributes = false;
  bool Mini = false, Trigger = false, ErrorConversion = false;
  std::string DisplayMode;
  std::string Convert, ConvertAt, ConvertMode;
  int ConvertYes = -1;
  std::vector<std::string> Inputs;
};

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Feeds one input; false when it cannot be read.
bool FeedInput(quv::TSession& session, const std::string& name) {
  std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "quvreplay: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<uint8_t> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n > 0) quv::FeedReceived(session, buf.data(), n);
    if (n < buf.size()) {
      if (std::ferror(f)) {
        std::fprintf(stderr, "quvreplay: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
        ok = false;
      }
      break;
    }
  }
  if (f != stdin) std::fclose(f);
  return ok;
}

// Boxes the session raises are told on standard error.
class TStderrPrompt : public quv::IMessagePrompt {
 public:
  int ShowMessage(const quv::TMessageBox& box) override {
    std::string text = box.Text;
    for (char& c : text)
      if (c == '\r') c = ' ';
    std::fprintf(stderr, "quvreplay: %s\n", text.c_str());
    return quv::mr::Cancel;
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("quvreplay " QUV_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--") == 0) break;
  }
  TOptions opt;
  bool screenGiven = false, bufferGiven = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
      opt.Inputs.emplace_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--settings") {
      if (!value(opt.Settings)) return Usage("--settings needs a file");
    } else if (a == "--replies") {
      if (!value(opt.Replies)) return Usage("--replies needs a file");
    } else if (a == "--html") {
      if (!value(opt.Html)) return Usage("--html needs a file");
    } else if (a == "--attributes") {
      opt.Attributes = true;
    } else if (a == "--load") {
      if (!value(opt.Load)) return Usage("--load needs a file");
    } else if (a == "--emulation") {
      std::string e;
      if (!value(e)) return Usage("--emulation needs a terminal type");
      if (e == "kestal")
        opt.Emulation = quv::etKestal;
      else if (e == "vt100")
        opt.Emulation = quv::etVT100;
      else if (e == "vt220")
        opt.Emulation = quv::etVT220;
      else if (e == "tn3270")
        opt.Emulation = quv::etTN3270;
      else
        return Usage("unknown terminal type " + e);
    } else if (a == "--screen") {
      screenGiven = true;
      opt.Screen = true;
    } else if (a == "--buffer") {
      bufferGiven = true;
      opt.Screen = false;
    } else if (a == "--cursor") {
      opt.Cursor = true;
    } else if (a == "--trace") {
      opt.Trace = true;
    } else if (a == "--mini") {
      opt.Mini = true;
    } else if (a == "--trigger") {
      opt.Trigger = true;
    } else if (a == "--error-conversion") {
      opt.ErrorConversion = true;
    } else if (a == "--convert") {
      if (!value(opt.Convert) || !value(opt.ConvertAt)) return Usage("--convert needs word|byte|line and LINE[:COL]");
      if (opt.Convert != "word" && opt.Convert != "byte" && opt.Convert != "line")
        return Usage("--convert takes word, byte or line");
    } else if (a == "--mode") {
      if (!value(opt.ConvertMode)) return Usage("--mode needs a mode name");
    } else if (a == "--yes") {
      opt.ConvertYes = 1;
    } else if (a == "--no") {
      opt.ConvertYes = 0;
    } else if (a == "--display-mode") {
      if (!value(opt.DisplayMode) || opt.DisplayMode.empty()) return Usage("--display-mode needs a mode name");
    } else {
      return Usage("unknown option " + std::string(a));
    }
  }
  if (screenGiven && bufferGiven) return Usage("--screen and --buffer exclude each other");
  if (opt.Inputs.empty() && opt.Load.empty() && opt.DisplayMode.empty()) return Usage("no input");

  quv::TReplyHost host;
  TStderrPrompt boxes;
  host.Answers = &boxes;
  quv::TSession session(host);
  if (!opt.Settings.empty()) {
    const quv::TSettingsReadResult r = quv::ReadSettingsFile(opt.Settings, session.Settings);
    if (!r.ok()) {
      std::fprintf(stderr, "quvreplay: cannot read settings %s (error %u)\n", opt.Settings.c_str(),
                   static_cast<unsigned>(r.Code));
      return 1;
    }
  }
  if (opt.Emulation >= 0) session.Settings.Emulation = static_cast<uint8_t>(opt.Emulation);
  // The settings are taken as the window takes an opened file: local echo
  // as set, and the EBCDIC map they name.
  session.Terminal.AcceptSettings();
  quv::LoadEbcdicMap(session.Ebcdic, session.Settings.EBCDICMapFileName.str(), session.Reporter);
  session.Terminal.Reset();
  if (!opt.Load.empty()) {
    session.Screen.FileName = opt.Load;
    session.Screen.FileType = quv::TFile::ftText;
    session.Screen.Medium = quv::TMedium::mtDiskReadOnly;
    if (session.Screen.OpenFile() != 0) {
      std::fprintf(stderr, "quvreplay: cannot read %s: %s\n", opt.Load.c_str(), std::strerror(errno));
      return 1;
    }
    try {
      session.Screen.Load();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quvreplay: cannot read %s: %s\n", opt.Load.c_str(), e.what());
      return 1;
    }
  }
  quv::StartHeadlessTerminal(session);
  if (opt.Trace && !session.SetTraceConversion(true)) return 1;  // the reason is on standard error
  if (opt.Mini && !session.SetMiniTrace(true)) return 1;
  if (opt.Trigger && !session.SetTrigger(true)) return 1;
  if (opt.ErrorConversion && !session.SetErrorConversion(true)) return 1;
  for (const std::string& name : opt.Inputs)
    if (!FeedInput(session, name)) return 1;
  // The input ends as the line goes quiet: a trailing partial line shows.
  quv::FinishReceived(session);

  if (!opt.Convert.empty()) {
    quv::TSessionModes::TConvertRequest r;
    r.Mode = opt.Convert == "word" ? 2 : opt.Convert == "byte" ? 3 : 0;
    const size_t colon = opt.ConvertAt.find(':');
    char* end = nullptr;
    const std::string lineText = opt.ConvertAt.substr(0, colon);
    long line = std::strtol(lineText.c_str(), &end, 10);
    if (lineText.empty() || *end) return Usage("--convert: LINE[:COL] expected");
    if (line < 0) line += session.Screen.Count();
    if (line < 0 || line >= session.Screen.Count()) {
      std::fprintf(stderr, "quvreplay: no line %s in the buffer\n", lineText.c_str());
      return 1;
    }
    r.Line = static_cast<int32_t>(line);
    r.LastLine = r.Line;
    if (colon != std::string::npos) {
      const std::string colText = opt.ConvertAt.substr(colon + 1);
      const long col = std::strtol(colText.c_str(), &end, 10);
      if (colText.empty() || *end || col < 1 || col > 132) return Usage("--convert: COL is 1..132");
      r.Column = static_cast<int>(col);
    }
    if (r.Mode == 0 && session.Settings.Emulation != quv::etKestal) {
      std::fprintf(stderr, "quvreplay: Option only for Terminal Type = KESTAL\n");
      return 1;
    }
    if (!opt.ConvertMode.empty()) r.ModeName = opt.ConvertMode;
    // Without --yes or --no the question takes its default button, OK.
    r.Yes = opt.ConvertYes != 0;
    std::vector<std::string> lines;
    if (!session.Modes->ConvertMarked(r, false, &lines)) {
      std::fprintf(stderr, "quvreplay: %s\n", session.Modes->LastFailure().c_str());
      return 1;
    }
    for (const std::string& l : lines) PrintLine(l);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  if (!opt.DisplayMode.empty()) {
    session.Settings.LastModeName.assign(opt.DisplayMode.substr(0, quv::TString80::Capacity));
    std::vector<std::string> lines;
    if (!session.Modes->DisplayMode(false, &lines)) return 1;  // the box text is on standard error
    for (const std::string& line : lines) PrintLine(line);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  try {
    if (opt.Attributes) {
      for (const quv::TPaintedLine& line : quv::PaintedLines(session, opt.Screen)) {
        PrintLine(line.Text);
        PrintLine(quv::RunsText(line.Runs));
      }
    } else {
      const std::vector<std::string> lines =
          opt.Screen ? quv::ScreenRowsText(session) : quv::BufferLinesText(session);
      for (const std::string& line : lines) PrintLine(line);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quvreplay: %s\n", e.what());
    return 1;
  }
  if (opt.Cursor) std::printf("cursor %d %d\n", session.Terminal.State.CursorCol, session.Terminal.State.CursorRow);
  if (!opt.Html.empty()) {
    std::string error;
    if (!quv::WriteHtmlFile(session, opt.Html, opt.Screen, error)) {
      std::fprintf(stderr, "quvreplay: cannot write %s\n", error.c_str());
      return 1;
    }
  }
  if (std::fflush(stdout) != 0) return 1;
  if (!opt.Replies.empty()) {
    std::FILE* f = std::fopen(opt.Replies.c_str(), "wb");
    const std::vector<uint8_t>& r = host.Replies;
    if (!f || std::fwrite(r.data(), 1, r.size(), f) != r.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "quvreplay: cannot write %s\n", opt.Replies.c_str());
      return 1;
    }
  }
  return 0;
}
