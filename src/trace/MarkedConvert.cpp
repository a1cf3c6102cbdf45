/*
 * Converts a marked line of a trace listing, together with the data lines under it, through a
 * private copy of the trace decoder. The constructor builds that decoder stack and routes every
 * output callback to Show, which forwards to the caller's line sink. Convert resets the decoder
 * and finds the line's kind, through Classify or, when a column inside a hex group is marked,
 * through AlignedStart. It then collects bytes into the decoder's buffer with GatherFirst and
 * Gather, and dispatches by kind to ConvertMessage, the MBID display, Mail or ConvertNamed. Source
 * lines are read through LineAt, uppercased and right-trimmed.
 */
#include "trace/MarkedConvert.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/StringHelpers.h"
#include "settings/SettingsRec.h"
#include "trace/ProtocolDecoders.h"
#include "trace/TraceConvert.h"
#include "trace/TraceMini.h"
#include "trace/TraceTrigger.h"

namespace quv {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

std::string TrimLeft(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(std::string(text))); }

bool HexDigits(std::string_view text, size_t from, size_t n) {
  if (from + n > text.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!IsHex(text[from + i])) return false;
  return true;
}

// Reads the leading hex digits and stops at the first other character, so "1AH" gives 0x1A and an
// empty text gives 0; (c & ~0x20) folds lower-case letters to upper case.
uint32_t HexValue(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    if (!IsHex(c)) break;
    v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c & ~0x20) - 'A' + 10);
  }
  return v;
}

// Columns are 1-based; a column outside the line is a blank.
std::string Field(const std::string& line, size_t col, size_t width) {
  if (col < 1 || col > line.size()) return std::string();
  // A width reaching past the end just takes the rest: Field("AB CD", 4, 9) is "CD".
  return Trim(line.substr(col - 1, width));
}

// The text after the first "=", or nothing.
std::optional<std::string> AfterEquals(const std::string& line) {
  // A line ending in "=" gives an empty text rather than nullopt; only a line with no "=" gives
  // nullopt.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return line.substr(eq + 1);
}

bool IsDirection(const std::string& line, size_t col) {
  // Columns col to col+2 (1-based) must all lie in the line, and the three letters there must be
  // SND, RCV or DUP.
  if (col + 2 > line.size()) return false;
  const std::string d = line.substr(col - 1, 3);
  return d == "SND" || d == "RCV" || d == "DUP";
}

// A line of 4-hex-digit groups, each followed by a blank.
bool IsWordGroupLine(const std::string& line) {
  // The appended blank lets the last group end at the line's end, and groups may be separated by
  // several blanks. "0A1B  2C3D" passes, while "0A1B2C3D", "0A1" and any line starting with "B_"
  // fail.
  if (line.size() < 4 || StartsWith(line, "B_")) return false;
  const std::string padded = line + " ";
  size_t i = 0;
  while (i + 5 <= padded.size()) {
    if (!HexDigits(padded, i, 4) || padded[i + 4] != ' ') return false;
    i += 5;
    while (i < padded.size() && padded[i] == ' ') ++i;
  }
  return i >= padded.size();
}

std::string Dec5(uint32_t v) {
  char text[16];
  // Keeps only the last five decimal digits: 42 gives "00042" and 123456 gives "23456".
  std::snprintf(text, sizeof text, "%05u", v % 100000u);
  return text;
}

}  // namespace

// The caller's open trace files as the decoder sees them.
class TMarkedConversion::TFilesView : public ITraceFiles {
 public:
  // Adapts trace files the caller has already opened: the open and close calls leave them as they
  // are, and OpenTraceFiles only reports whether they are open.
  TFilesView(TTraceFiles& files, const TSettingsRec& settings) : Files(files), Settings(settings) {}
  bool OpenTraceFiles() override { return Files.IsOpen(); }
  void CloseTraceFiles() override {}
  void OpenNameFiles() override { Files.OpenNameFiles(Settings); }
  void CloseNameFiles() override {}
  TModeEntry MessageModeEntry(uint32_t number) override {
    std::optional<int32_t> e;
    return Entry(Files.MessageModeEntry(number, e), e, ".msg");
  }
  TModeEntry UserBufferModeEntry(uint32_t number) override {
    std::optional<int32_t> e;
    return Entry(Files.UserBufferModeEntry(number, e), e, ".usb");
  }

 private:
  // A lookup error maps to NotOpen when the file could not be opened and to ReadError otherwise,
  // carrying the code and the file name for the extension. No error and no entry returns a
  // default-constructed TModeEntry.
  TModeEntry Entry(const TTraceError& error, const std::optional<int32_t>& entry, const char* ext) {
    TModeEntry m;
    if (error) {
      m.Status = error.Kind == rk::FileOpen ? TModeEntry::NotOpen : TModeEntry::ReadError;
      m.ErrorCode = error.Code;
      m.FileName = Files.FileName(ext);
      return m;
    }
    if (!entry) return m;
    m.Status = TModeEntry::Found;
    m.Entry = *entry;
    return m;
  }
  TTraceFiles& Files;
  const TSettingsRec& Settings;
};

// The conversion's own decoder and its helpers.
struct TMarkedConversion::TParts {
  // Declaration order matters because members are destroyed in reverse: Mini goes before the
  // Decoder, Decoders and View it holds, and the Decoder goes before the View, Trigger and
  // Decoders it was built on.
  std::unique_ptr<TFilesView> View;
  std::unique_ptr<TTraceConvert> Convert;
  std::unique_ptr<TProtocolDecoders> Decoders;
  std::unique_ptr<TTraceTrigger> Trigger;
  std::unique_ptr<TTraceDecoder> Decoder;
  std::unique_ptr<TTraceMini> Mini;
};

TMarkedConversion::TMarkedConversion(TTraceFiles& files, TSettingsRec& settings, TMarkedSource source,
                                     TMarkedPrompt prompt, TMarkedOutput output)
    : Files(files),
      Settings(settings),
      Source(std::move(source)),
      Prompt(std::move(prompt)),
      Out(std::move(output)),
      P(std::make_unique<TParts>()) {
  // View is made first because both the decoder and MINI trace are constructed on it.
  P->View = std::make_unique<TFilesView>(Files, Settings);
  auto line = [this](std::string_view text, TTraceAttr kind) { Show(std::string(text), kind); };
  auto report = [this](const TTraceError& e) {
    if (Out.Report) Out.Report(e);
  };
  TConvertOutput convert;
  convert.Line = line;
  convert.Report = report;
  P->Convert = std::make_unique<TTraceConvert>(Files, Settings, std::move(convert));
  TProtocolOutput protocol;
  protocol.Line = [this](const std::string& text, TTraceAttr kind) { Show(text, kind); };
  protocol.ShowVmiName = [this](uint16_t number, int depth) {
    // As the screen operations layer shows it.
    std::string text(static_cast<size_t>(std::clamp(depth, 0, 255)) * 4 + 1, ' ');
    text += "VMI_" + Dec5(number) + "_";
    // The name is appended only when Files.VmiName returns exactly 25 characters.
    if (std::optional<std::string> name = Files.VmiName(number); name && name->size() == 25) text += *name;
    Show(text, TTraceAttr::Vmi);
  };
  protocol.Report = report;
  P->Decoders = std::make_unique<TProtocolDecoders>(Files, *P->Convert, Settings, std::move(protocol));
  // Whatever the trigger reports through its callback is discarded in a marked conversion.
  P->Trigger = std::make_unique<TTraceTrigger>(Settings, [](int) {});
  TTraceOutput out;
  out.DisplayLine = [this](std::string_view text, int attr, int) {
    // The decoder's attribute is clamped to 0..8 before it is cast to a line kind.
    Show(std::string(text), static_cast<TTraceAttr>(std::clamp(attr, 0, 8)));
  };
  // Attribute indexes are the kinds themselves here.
  out.AttrIndex = [](TTraceAttr kind) { return static_cast<int>(kind); };
  out.ReportError = [this](int kind, uint32_t code, const std::string& text) {
    if (Out.Report) Out.Report(TTraceError::Report(kind, code, text));
  };
  P->Decoder = std::make_unique<TTraceDecoder>(Settings, *P->View, *P->Decoders, *P->Trigger, std::move(out));
  // The protocol decoders and the trigger are attached only after the decoder exists, because the
  // decoder is constructed with references to them.
  P->Decoders->Attach(*P->Decoder);
  P->Trigger->Attach(*P->Decoder);
  TMiniOutput mini;
  mini.DisplayLine = [this](const std::string& text, int attr) {
    Show(text, static_cast<TTraceAttr>(std::clamp(attr, 0, 8)));
  };
  mini.AttrIndex = [](TTraceAttr kind) { return static_cast<int>(kind); };
  mini.NormalAttr = [] { return static_cast<int>(TTraceAttr::Data); };
  P->Mini = std::make_unique<TTraceMini>(*P->Decoder, *P->Decoders, *P->View, Files, Settings, std::move(mini));
}

TMarkedConversion::~TMarkedConversion() = default;

void TMarkedConversion::Show(const std::string& text, TTraceAttr kind) {
  // Lines are dropped when the caller gave no line sink.
  if (Out.Line) Out.Line(text, kind);
}

std::string TMarkedConversion::LineAt(int32_t line) const {
  // An index outside the source, or a missing source callback, reads as an empty line.
  if (line < 0 || !Source.Count || line >= Source.Count() || !Source.Line) return std::string();
  return TrimRight(Upper(Source.Line(line)));
}

int TMarkedConversion::Classify(std::string_view text, uint8_t kestalType) {
  // Direction columns are counted on the untrimmed line, leading blanks included, while the prefix
  // tests use the left-trimmed text.
  const std::string raw = TrimRight(Upper(std::string(text)));
  const std::string line = TrimLeft(raw);
  if (line.empty()) return 0;
  // A header line starts with a digit. Its direction sits at column 67 in one layout (kind 2, 3 or
  // 5 depending on monitor type) or at column 65 in the other (kind 6).
  if (std::isdigit(static_cast<unsigned char>(raw[0]))) {
    if (IsDirection(raw, 67)) return kestalType == kMonitorTq34 ? 5 : (kestalType == kMonitorTq32 ? 3 : 2);
    if (IsDirection(raw, 65)) return 6;
  }
  if (StartsWith(line, "DATA ")) return 2;
  if (StartsWith(line, "MBID_") && HexDigits(line, 5, 4)) return 7;
  if (StartsWith(line, "MBID ") && HexDigits(line, 5, 4)) return kestalType == kMonitorTq34 ? 9 : 8;
  if (StartsWith(line, "IE = ") && HexDigits(line, 5, 2)) return 10;
  if (StartsWith(line, "N7PAR = ")) return 11;
  if (StartsWith(line, "WOR ")) return 12;
  if (StartsWith(line, "BYT ")) return 13;
  if (StartsWith(line, "MAIL ")) return 15;
  // Tested before the word-group check; a MSG_DATA or USER_BUFFER line without "=" matches nothing
  // below and gives 0.
  if ((StartsWith(line, "MSG_DATA ") || StartsWith(line, "USER_BUFFER ")) && line.find('=') != std::string::npos)
    return 16;
  if (IsWordGroupLine(line)) return 16;
  if (StartsWith(line, "UBUF ")) return 17;
  if (StartsWith(line, "PARM ")) return 18;
  // 0 means the line cannot be converted, and Convert refuses it.
  return 0;
}

// The alignment check on a line with 7 blanks appended; a position before
// column 1 reads as a blank, and no parse starts before column 1. Aligned:
// the values from the mark on are stored and true returned.
int TMarkedConversion::AlignedStart(const std::string& text, int k, bool byteMode) {
  const std::string line = text + std::string(7, ' ');
  // at() reads 1-based columns and gives a blank for any column outside the padded line, including
  // columns below 1.
  auto at = [&](int col) { return col >= 1 && static_cast<size_t>(col) <= line.size() ? line[col - 1] : ' '; };
  auto parse = [&](int from, bool bytes) {
    if (from < 1) return false;
    P->Decoder->ParseDataLine(line, static_cast<size_t>(from - 1), bytes);
    return true;
  };
  auto storeByte = [&](int from) {
    const std::string byte = {at(from), at(from + 1)};
    P->Decoder->ParseDataLine(byte, 0, true);
  };
  // The marked column k must be a hex digit, and the first blank after it shows where k sits in
  // its group. Example: in "  0A1B 2C3D" with k=6 ('B'), column 7 is blank and column 4 is not, so
  // k ends a word starting at column 3, and words are parsed from there.
  if (!IsHex(at(k))) return false;
  if (at(k + 1) == ' ') {
    if (at(k - 2) == ' ') return parse(k - 1, true);
    return parse(k - 3, false);
  }
  // k is the next-to-last digit: it starts a lone byte when the column before it is blank, else it
  // is part of a word starting at k-2.
  if (at(k + 2) == ' ') {
    if (at(k - 1) == ' ') return parse(k, true);
    return parse(k - 2, false);
  }
  // k is the second digit of a word starting at k-1. In byte mode only the byte at k-1..k is
  // stored, and parsing goes on as words from column k+3 when that column lies in the line.
  if (at(k + 3) == ' ') {
    if (k - 1 < 1) return false;
    if (!byteMode) return parse(k - 1, false);
    storeByte(k - 1);
    if (static_cast<size_t>(k + 3) < line.size()) parse(k + 3, false);
    return true;
  }
  // k starts a word. In byte mode its first byte is stored and words are parsed from column k+4
  // on.
  if (at(k + 4) == ' ') {
    if (!byteMode) return parse(k, false);
    storeByte(k);
    if (static_cast<size_t>(k + 4) < line.size()) parse(k + 4, false);
    return true;
  }
  // No blank within four columns after k, so the mark is not inside a recognised group.
  return false;
}

// Parses the data on the marked line itself before Gather reads the lines under it. DATA, UBUF and
// PARM lines are parsed past their keyword, the group kinds after their "=", and a bare word-group
// line from its start; other kinds collect nothing here.
void TMarkedConversion::GatherFirst(int kind, const std::string& raw) {
  TTraceDecoder& d = *P->Decoder;
  const std::string line = TrimLeft(raw);
  switch (kind) {
    case 2:
      if (StartsWith(line, "DATA ")) d.ParseDataLine(line, 4, true);
      break;
    case 8:
    case 9:
    case 12:
      if (auto after = AfterEquals(line)) d.ParseDataLine(*after, 0, false);
      break;
    case 13:
      if (auto after = AfterEquals(line)) d.ParseDataLine(*after, 0, true);
      break;
    case 16:
      if (StartsWith(line, "MSG_DATA ") || StartsWith(line, "USER_BUFFER ")) {
        if (auto after = AfterEquals(line)) d.ParseDataLine(*after, 0, false);
      } else {
        d.ParseDataLine(line, 0, false);
      }
      break;
    case 17:
    case 18:
      d.ParseDataLine(line, 4, true);
      break;
    default:
      break;
  }
}

void TMarkedConversion::Gather(int kind, int32_t& next, int maxLines) {
  TTraceDecoder& d = *P->Decoder;
  const int32_t count = Source.Count ? Source.Count() : 0;
  // Reads at most maxLines lines from next on and stops at the first line that does not continue
  // the kind, leaving next on that line so the caller resumes there.
  for (int taken = 0; taken < maxLines && next < count; ++taken, ++next) {
    const std::string line = TrimLeft(LineAt(next));
    switch (kind) {
      case 2:
      case 3:
      case 5:
      case 6:
      case 7:
      case 15:
        if (!StartsWith(line, "DATA ")) return;
        d.ParseDataLine(line, 4, true);
        break;
      case 8:
      case 9:
      case 16:
        // Continuation lines of word groups must start with four hex digits, and they are parsed
        // as words.
        if (!HexDigits(line, 0, 4)) return;
        d.ParseDataLine(line, 0, false);
        break;
      case 10:
        if (!StartsWith(line, "IE_DATA")) return;
        d.ParseDataLine(line, 7, true);
        break;
      case 12:
      case 13: {
        // Each WOR or BYT line is parsed after its "="; a line without "=" ends the gathering.
        if (!StartsWith(line, kind == 12 ? "WOR " : "BYT ")) return;
        auto after = AfterEquals(line);
        if (!after) return;
        d.ParseDataLine(*after, 0, kind == 13);
        break;
      }
      case 17:
        if (!StartsWith(line, "UBUF ")) return;
        d.ParseDataLine(line, 4, true);
        break;
      case 18:
        if (!StartsWith(line, "PARM ")) return;
        d.ParseDataLine(line, 4, true);
        break;
      default:
        return;
    }
  }
}

void TMarkedConversion::ConvertMessage(int kind, int32_t& next) {
  TTraceDecoder& d = *P->Decoder;
  // next is the line after the header, so the header is line next - 1.
  const std::string raw = LineAt(next - 1);
  // The number: 5 characters, decimal, or hexadecimal with a trailing "H".
  const std::string number = raw.substr(0, std::min<size_t>(5, raw.size()));
  const size_t h = number.find('H');
  // Example: "01AH " gives 0x1A = 26, and "00123" gives 123.
  d.MsgNumber =
      h != std::string::npos ? HexValue(number.substr(0, h)) : static_cast<uint32_t>(std::atoi(number.c_str()));
  d.HeaderLine = raw;
  // The second layout has the name, source, destination and direction at columns 1, 25, 45 and 65.
  // Optional B_BUFFER_PTR and B_BUFFER_LEN lines may follow, and each is consumed by advancing
  // next.
  if (kind == 6) {
    d.PendingMsgName = Trim(raw.substr(0, std::min<size_t>(16, raw.size())));
    d.MsgSource = Field(raw, 25, 9);
    d.MsgDest = Field(raw, 45, 9);
    d.MsgDirection = Field(raw, 65, 3);
    const std::string ptr = TrimLeft(LineAt(next));
    if (StartsWith(ptr, "B_BUFFER_PTR") && Source.Count && next < Source.Count()) {
      if (auto after = AfterEquals(ptr)) d.MsgBufPtr = Trim(after->substr(0, std::min<size_t>(after->size(), 10)));
      ++next;
      const std::string len = TrimLeft(LineAt(next));
      if (StartsWith(len, "B_BUFFER_LEN") && next < Source.Count()) {
        if (auto after = AfterEquals(len)) d.MsgSize = Trim(after->substr(0, std::min<size_t>(after->size(), 5)));
        ++next;
      }
    }
  } else {
    // The first layout uses fixed columns, and kind 5 keeps only six characters of the name.
    d.PendingMsgName = Trim(raw.substr(0, std::min<size_t>(kind == 5 ? 6 : 16, raw.size())));
    d.MsgSource = Field(raw, 17, 9);
    d.MsgDest = Field(raw, 27, 9);
    d.MsgLlra = Field(raw, 37, 4);
    d.MsgPtff = Field(raw, 42, 4);
    d.MsgPath = Field(raw, 47, 4);
    d.MsgBufPtr = Field(raw, 52, 9);
    d.MsgSize = Field(raw, 62, 4);
    d.MsgDirection = Field(raw, 67, 3);
    d.MsgTime = Field(raw, 71, 11);
  }
  // Missing size and pointer get placeholders; the "...." size is then the test for whether a size
  // was given.
  if (d.MsgSize.empty()) d.MsgSize = "....";
  if (d.MsgBufPtr.empty()) d.MsgBufPtr = "....:....";
  // The expected length comes from the first two hex digits of LLRA, less 8 when a size is given
  // or less 2 when a path is given: LLRA "1A00" with a size gives 26 - 8 = 18.
  d.ExpectedLength = static_cast<int32_t>(HexValue(d.MsgLlra.substr(0, std::min<size_t>(2, d.MsgLlra.size()))));
  if (d.MsgSize != "....") {
    d.ExpectedLength -= 8;
    d.UserBufferSize = static_cast<int32_t>(HexValue(d.MsgSize));
  } else {
    if (kind != 6 && d.MsgPath != "....") d.ExpectedLength -= 2;
    d.UserBufferSize = 0;
  }
  // At most 99 DATA lines under the header are gathered into the message.
  Gather(kind, next, 99);
  // The second layout carries no length: the data gathered is the message.
  if (kind == 6) d.ExpectedLength = d.DataLength;
  std::string line = Dec5(d.MsgNumber) + " ";
  if (std::optional<std::string> name = Files.MessageName(d.MsgNumber)) line += *name;
  Show(line, TTraceAttr::Msg);
  d.HeaderShown = false;
  d.ConvertCollected(kWhichMessage);
  // Clearing the length lets the UBUF lines below collect from the start of the buffer.
  d.DataLength = 0;
  // The user buffer that follows.
  const int32_t count = Source.Count ? Source.Count() : 0;
  // UBUF lines are parsed here as words, up to 99 of them, and the first other line stops the
  // loop.
  for (int taken = 0; taken < 99 && next < count; ++taken, ++next) {
    const std::string ubuf = TrimLeft(LineAt(next));
    if (!StartsWith(ubuf, "UBUF ")) break;
    d.ParseDataLine(ubuf, 4, false);
  }
  if (d.DataLength > 0) {
    // A stated buffer size smaller than what was gathered cuts the data: size 0004 with 10 bytes
    // gathered leaves 4.
    if (d.UserBufferSize >= 1 && d.UserBufferSize < d.DataLength)
      d.DataLength = static_cast<uint16_t>(d.UserBufferSize);
    Show("** Userbuffer **", TTraceAttr::Msg);
    d.ConvertCollected(kWhichUserBuffer);
  }
}

void TMarkedConversion::MsgHeader() {
  TTraceDecoder& d = *P->Decoder;
  // With fewer than 15 collected bytes nothing is shown.
  if (d.DataLength < 15) return;
  const auto b = [&](size_t i) -> uint8_t { return i < d.DataLength ? d.DataBuffer[i] : 0; };
  // Header words are little-endian: w(i) is byte 2i plus byte 2i+1 shifted up, and b reads 0 past
  // the collected length.
  const auto w = [&](size_t i) -> uint16_t { return static_cast<uint16_t>(b(2 * i) | (b(2 * i + 1) << 8)); };
  d.MsgNumber = w(3);
  const std::string name = std::to_string(w(3));
  d.MsgSource = WordToHex4(w(7)) + ":" + WordToHex4(w(6));
  d.MsgDest = WordToHex4(w(5)) + ":" + WordToHex4(w(4));
  d.MsgLlra = WordToHex4(w(1));
  d.MsgPtff = WordToHex4(w(2));
  // A path word is present when byte 5's low nibble is 0..2, and a size and buffer pointer are
  // present when byte 4 has bit 0x20 set. The header is 24 bytes with a size, else 18 with a path,
  // else 16.
  const bool path = (b(5) & 0x0F) <= 2;
  d.MsgPath = path ? WordToHex4(w(8)) : "....";
  const bool sized = (b(4) & 0x20) != 0;
  d.MsgSize = sized ? WordToHex4(w(11)) : "....";
  d.MsgBufPtr = sized ? WordToHex4(w(10)) + ":" + WordToHex4(w(9)) : "....:....";
  const size_t header = sized ? 24 : (path ? 18 : 16);
  // Example: byte 3 = 0x20 with a size gives 32 - 8 = 24 expected bytes.
  d.ExpectedLength = b(3);
  if (sized) {
    d.ExpectedLength -= 8;
    d.UserBufferSize = w(11);
  } else {
    if (path) d.ExpectedLength -= 2;
    d.UserBufferSize = 0;
  }
  std::string text = name;
  if (std::optional<std::string> msgName = Files.MessageName(d.MsgNumber))
    text += " " + *msgName;
  else
    text.resize(std::max<size_t>(text.size(), 16), ' ');
  d.PendingMsgName = name;
  d.HeaderLine = text + " " + d.MsgSource + " " + d.MsgDest + " " + d.MsgLlra + " " + d.MsgPtff + " " + d.MsgPath +
                 " " + d.MsgBufPtr + " " + d.MsgSize;
  // The header bytes leave the buffer.
  const size_t rest = d.DataLength > header ? d.DataLength - header : 0;
  // Header bytes are removed by moving the rest to the start of the buffer. Example: 40 collected
  // bytes with a size leave 16, and a non-negative expected length below that cuts them further.
  std::memmove(d.DataBuffer.data(), d.DataBuffer.data() + std::min<size_t>(header, d.DataLength), rest);
  d.DataLength = static_cast<uint16_t>(rest);
  if (d.ExpectedLength >= 0 && d.ExpectedLength < d.DataLength) d.DataLength = static_cast<uint16_t>(d.ExpectedLength);
  Show(" MSG  NAME       SRC_PID   DST_PID  LLRA PTFF PATH  BUF_PTR  SIZE", TTraceAttr::Msg);
  d.HeaderShown = false;
  d.ConvertCollected(kWhichMessage);
}

void TMarkedConversion::Mail(const std::string& raw, int32_t& next) {
  TTraceDecoder& d = *P->Decoder;
  Show("MAIL  OBCI  ADDR  TASK  SND   TASK  RCV   LEN                         TIME", TTraceAttr::Msg);
  Show(raw, TTraceAttr::Msg);
  // The DATA lines under the MAIL line are gathered here because Convert skips gathering for kind
  // 15.
  Gather(15, next, 99);
  // The length: the first group of four hex digits after "LEN", past
  // blanks, "=" and ":"; none: no limit.
  const size_t len = raw.find("LEN");
  // Example: "LEN = 0006" limits the data to 6 bytes, that is three words; a line with no such
  // group keeps the gathered length.
  if (len != std::string::npos) {
    size_t i = len + 3;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '=' || raw[i] == ':')) ++i;
    if (HexDigits(raw, i, 4))
      d.DataLength = std::min<uint16_t>(d.DataLength, static_cast<uint16_t>(HexValue(raw.substr(i, 4))));
  }
  std::string line;
  int words = 0;
  // Bytes are shown as little-endian words, eight per line, and an odd last byte gets 0 as its
  // high byte.
  for (size_t i = 0; i < d.DataLength; i += 2) {
    const uint8_t high = i + 1 < d.DataLength ? d.DataBuffer[i + 1] : 0;
    if (words == 0) line = "    MAIL_DATA = ";
    line += " " + WordToHex4(static_cast<uint16_t>(d.DataBuffer[i] | (high << 8)));
    if (++words == 8) {
      Show(line, TTraceAttr::Data);
      words = 0;
    }
  }
  if (words > 0) Show(line, TTraceAttr::Data);
  d.DataLength = 0;
}

bool TMarkedConversion::ConvertNamed(int, int32_t first, int32_t last) {
  TTraceDecoder& d = *P->Decoder;
  // Asks for a mode name, offering the last one used in upper case; a cancel or a blank answer
  // refuses, with the reason in Refused.
  std::optional<std::string> given =
      Prompt.ModeName ? Prompt.ModeName(Upper(Settings.LastModeName.str())) : std::nullopt;
  if (!given) {
    Refused = "the mode name dialog was cancelled";
    return false;
  }
  const std::string name = Upper(Trim(*given));
  if (name.empty()) {
    Refused = "no mode name";
    return false;
  }
  // The name is kept for the next prompt, cut to the record field's capacity.
  Settings.LastModeName.assign(name.substr(0, TString80::Capacity));
  if (name == "ASCII") {
    std::string text;
    // ASCII shows the bytes as text lines split at LF, drops CR, and also shows a final line that
    // has no LF.
    for (size_t i = 0; i < d.DataLength; ++i) {
      const char c = static_cast<char>(d.DataBuffer[i]);
      if (c == '\n') {
        Show(text, TTraceAttr::Data);
        text.clear();
      } else if (c != '\r') {
        text += c;
      }
    }
    if (!text.empty()) Show(text, TTraceAttr::Data);
    return true;
  }
  // MINI trace is switched on for this call only if it was off. Each marked line from first to
  // max(first, last) is read as given (not uppercased), trimmed, framed by a blank and a newline,
  // and fed character by character. Characters that MiniCapture does not take go to the decoder.
  if (name == "MINI") {
    TTraceMini& mini = *P->Mini;
    const bool wasOn = mini.On();
    if (!wasOn) mini.MiniOn();
    const int32_t end = std::max(first, last);
    for (int32_t l = first; l <= end && Source.Count && l < Source.Count(); ++l) {
      const std::string fed = " " + Trim(Source.Line(l)) + "\n";
      for (char c : fed)
        if (!mini.MiniCapture(static_cast<uint8_t>(c))) d.CollectTraceChar(static_cast<uint8_t>(c));
    }
    mini.IdleTimeout();
    if (!wasOn) mini.MiniOff();
    return true;
  }
  if (name == "COMPLEX") {
    if (Settings.KestalType == kMonitorTq34)
      P->Decoders->DecodeMbidRecords();
    else
      P->Decoders->DecodeMbidList();
    return true;
  }
  if (name == "MSG") {
    MsgHeader();
    return true;
  }
  // Any other name needs the trace set's .mna file; if it cannot be opened, the error is reported
  // and the conversion is refused.
  if (TTraceError e = CheckFileOpens(TraceSetFileName(Settings, ".mna"))) {
    if (Out.Report) Out.Report(e);
    Refused = e.Text;
    return false;
  }
  TModeLookup mode;
  // Lookup errors are reported but the search goes on, trying a mode, then a set, then a synonym.
  if (TTraceError e = Files.FindModeByName(name, mode); e && Out.Report) Out.Report(e);
  if (mode.Found) {
    // The mode gets the collected data with its length in bits: 12 bytes give 96.
    P->Decoders->ConvertMode(mode.ModeIndex, 0, 0, false, static_cast<uint32_t>(d.DataLength) * 8u, 0, 0, std::string(),
                             d.DataLength);
    return true;
  }
  TSetLookup set;
  if (TTraceError e = Files.FindSetByName(name, set); e && Out.Report) Out.Report(e);
  if (set.Found) {
    // The whole buffer is passed, with DataLength as the valid length.
    TTraceData data{std::span<const uint8_t>(d.DataBuffer.data(), d.DataBuffer.size()), d.DataLength};
    Show(P->Convert->SetElementName(data, set.Offset, -1, 0, 0, 0), TTraceAttr::Data);
    return true;
  }
  TSynonymLookup syn;
  if (TTraceError e = Files.FindSynonymByName(name, syn); e && Out.Report) Out.Report(e);
  // A synonym is not converted: its parent mode and value are shown in a warning box, and the box
  // text becomes the refusal.
  if (syn.Found) {
    TMessageBox box;
    box.Text = "Mode is a synonym.\r\nParent mode = " + Trim(syn.Syn.SynText) + "\r\n" + "Value = H'" +
               WordToHex4(syn.Syn.SynValue);
    box.Type = TMsgDlgType::Warning;
    box.Buttons = mb::Ok;
    if (Prompt.Box) Prompt.Box(box);
    Refused = box.Text;
    return false;
  }
  if (Prompt.Box) Prompt.Box(OptionErrorBox(kModeNameNotFound));
  Refused = kModeNameNotFound;
  return false;
}

// mode is compared with markmode::Word and markmode::Byte, column is the marked column (1 or less
// means the whole line), and line..lastLine is the marked range, where a negative lastLine means
// the one line.
TMarkedConversion::TResult TMarkedConversion::Convert(int mode, int column, int32_t line, int32_t lastLine) {
  TResult result;
  Refused.clear();
  TTraceDecoder& d = *P->Decoder;
  d.Reset();
  // TraceMode is 2 while converting and is set back to 0 on every way out, refusals included.
  d.TraceMode = 2;
  d.MsgBufPtr = "....:....";
  d.MsgSize = "....";
  const int32_t count = Source.Count ? Source.Count() : 0;
  // Every refusal resets the decoder so that nothing collected remains; the box is skipped when
  // the refusing step has already shown one.
  auto refuse = [&](const std::string& text, bool box) {
    if (box && Prompt.Box) Prompt.Box(OptionErrorBox(text));
    result.Refusal = text;
    d.Reset();
    d.TraceMode = 0;
    return result;
  };
  if (line < 0 || line >= count) return refuse(kNotOnWordOrByte, true);
  const std::string raw = LineAt(line);
  int32_t next = line + 1;
  int kind = 0;
  bool aligned = false;
  if (mode == markmode::Word || mode == markmode::Byte) {
    const bool byteMode = mode == markmode::Byte;
    // Column 1 or less classifies the whole line. Otherwise a column aligned inside a hex group
    // makes it a word group (kind 12), and a WOR or BYT line marked elsewhere is converted only if
    // the user agrees.
    if (column <= 1) {
      kind = Classify(raw, Settings.KestalType);
    } else if (AlignedStart(raw, column, byteMode)) {
      kind = 12;
      aligned = true;
    } else {
      const std::string t = TrimLeft(raw);
      if (byteMode && StartsWith(t, "BYT "))
        kind = Prompt.Question && Prompt.Question(kNotOnByteQuestion) ? 13 : 0;
      else if (!byteMode && StartsWith(t, "WOR "))
        kind = Prompt.Question && Prompt.Question(kNotOnWordQuestion) ? 12 : 0;
    }
  } else {
    kind = Classify(raw, Settings.KestalType);
  }
  result.Kind = kind;
  if (kind == 0) return refuse(kNotOnWordOrByte, true);

  if (aligned) {
    // The next line is classified as a first line and its group gathered.
    if (next < count) {
      const int follow = Classify(LineAt(next), Settings.KestalType);
      if (follow == 12 || follow == 13 || follow == 16 || follow == 17 || follow == 18) {
        GatherFirst(follow, LineAt(next));
        ++next;
        Gather(follow, next, 199);
      }
    }
  } else if (kind != 15 && !(kind >= 2 && kind <= 6 && kind != 4 && !StartsWith(TrimLeft(raw), "DATA "))) {
    GatherFirst(kind, raw);
    // Word and byte group kinds take up to 199 continuation lines, the others 99.
    Gather(kind, next, (kind == 8 || kind == 9 || kind == 12 || kind == 13 || kind == 16) ? 199 : 99);
  }

  switch (kind) {
    case 2:
    case 3:
    case 5:
    case 6:
      if (StartsWith(TrimLeft(raw), "DATA ")) {
        // Data without its header: no message to convert it by.
        d.DumpCollected(kWhichMessage);
      } else {
        ConvertMessage(kind, next);
      }
      break;
    case 7:
    case 8:
    case 9: {
      const std::string t = TrimLeft(raw);
      // Classify checked four hex digits after "MBID_" or "MBID ", so columns 6 to 9 of the
      // trimmed line hold the MBID number.
      P->Decoders->ShowMbid(static_cast<uint16_t>(HexValue(t.substr(5, 4))), d.DataLength, 0, 0);
      break;
    }
    case 15:
      Mail(raw, next);
      break;
    case 12:
    case 13:
      // ConvertNamed has already shown any box, so the refusal is returned without another one.
      if (!ConvertNamed(kind, line, lastLine < 0 ? line : lastLine)) {
        result.Kind = 0;
        return refuse(Refused, false);
      }
      break;
    default:
      // Gathered but not converted: shown as they came.
      d.DumpCollected(kWhichMessage);
      break;
  }
  d.Reset();
  d.TraceMode = 0;
  result.Converted = true;
  return result;
}

}  // namespace quv
