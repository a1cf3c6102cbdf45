// The line collector, the recognition of header and dump lines, the header
// fields and the header display.
#include "trace/TraceDecoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <utility>

#include "base/StringHelpers.h"

namespace quv {

namespace {

// The text without its leading and trailing blanks, as a view.
std::string_view TrimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBackspace = 8;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The character at 1-based position Pos, or NUL beyond the line.
char At(std::string_view line, size_t pos) { return pos >= 1 && pos <= line.size() ? line[pos - 1] : '\0'; }

// Count characters from 1-based column Col, cut at the end of the line.
std::string Field(std::string_view line, size_t col, size_t count) {
  if (col < 1 || col > line.size()) return {};
  return std::string(line.substr(col - 1, count));
}

// The value of each byte as a hexadecimal digit, 0xFF for no digit: every
// word of a dump goes through here.
constexpr auto kDigits = [] {
  std::array<uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}();

// Four hexadecimal digits; false (value unchanged) when any is no digit.
bool ParseHex4(const char* p, uint32_t& value) {
  const uint32_t a = kDigits[static_cast<uint8_t>(p[0])], b = kDigits[static_cast<uint8_t>(p[1])];
  const uint32_t c = kDigits[static_cast<uint8_t>(p[2])], d = kDigits[static_cast<uint8_t>(p[3])];
  if ((a | b | c | d) > 15) return false;
  value = (a << 12) | (b << 8) | (c << 4) | d;
  return true;
}

// A number of hexadecimal digits only (upper or lower case).
bool ParseHex(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const uint8_t d = kDigits[static_cast<uint8_t>(c)];
    if (d == 0xFF) return false;
    value = value * 16u + d;
  }
  return true;
}

uint32_t HexOrZero(std::string_view text) {
  uint32_t value = 0;
  return ParseHex(text, value) ? value : 0;
}

std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string MessageTypeText(char c) {
  switch (c) {
    case '0':
      return "Basic via";
    case '1':
      return "Basic via for";
    case '2':
      return "Directed via";
    case '3':
      return "Basic onto";
    case '4':
      return "Basic into";
    case '5':
      return "Basic into for";
    case '6':
      return "Basic subgroup";
    case '7':
      return "Basic subgroup for";
    case '8':
      return "Basic";
    case '9':
      return "Basic for";
    case 'A':
      return "Basic onto for";
    case 'E':
      return "Directed to";
    case 'F':
      return "OS-OS request";
    default:
      return c ? std::string(1, c) : std::string();
  }
}

std::string RoutingText(char c) {
  switch (c) {
    case '1':
      return "internal";
    case '2':
      return "external virtual";
    case '3':
      return "external data link";
    case '4':
      return "external UCP";
    default:
      return c ? std::string(1, c) : std::string();
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

uint32_t MessageNumberOf(std::string_view name) {
  const std::string text = TrimBlanks(name);
  uint64_t value = 0;
  // The leading digits and letters A to F, each worth its code - 48, read
  // as a decimal number: "00042 SETUP" is 42. What follows them is the
  // message's name.
  for (char c : text) {
    if (!IsDecimalDigit(c) && !(c >= 'A' && c <= 'F')) break;
    value = value * 10u + static_cast<uint64_t>(c - '0');
    // A number beyond 32 bits is no message number the index could hold.
    if (value > std::numeric_limits<uint32_t>::max()) return 0;
  }
  return static_cast<uint32_t>(value);
}

TTraceDecoder::TTraceDecoder(const TSettingsRec& settings, ITraceFiles& files, ITraceConverter& converter,
                             ITraceTrigger& trigger, TTraceOutput output)
    : Settings(settings), Files(files), Converter(converter), Trigger(trigger), Out(std::move(output)) {}

void TTraceDecoder::Show(std::string_view text, TTraceAttr kind, int row) {
  if (!Out.DisplayLine) return;
  const int attr = Out.AttrIndex ? Out.AttrIndex(kind) : 0;
  Out.DisplayLine(text, attr, row);
}

bool TTraceDecoder::Cancelled() const { return Out.Cancelled && Out.Cancelled(); }

// ------------------------------------------------------------ line collector

std::string TTraceDecoder::CollectedText() const {
  const int length = std::clamp(TracePos - 1, 0, kTraceLineMax);
  return std::string(TraceLine.data(), static_cast<size_t>(length));
}

void TTraceDecoder::CollectTraceChar(uint8_t ch) {
  if (Out.ArmIdleTimer) Out.ArmIdleTimer(kTraceIdleTicks);
  CollectChar(ch);
}

size_t TTraceDecoder::CollectTraceBlock(const uint8_t* data, size_t size) {
  // No tick passes within a block: the idle timer is armed once.
  if (size > 0 && TraceMode == 2 && Out.ArmIdleTimer) Out.ArmIdleTimer(kTraceIdleTicks);
  size_t i = 0;
  while (i < size && TraceMode == 2 && !(Out.Yield && *Out.Yield)) {
    TracePos = std::clamp(TracePos, 1, kTraceLineMax + 1);
    // A run of printable characters that fits the line goes in at once; the
    // rest, character by character.
    if (data[i] >= 32 && TracePos <= kTraceLineMax) {
      const size_t room = static_cast<size_t>(kTraceLineMax + 1 - TracePos);
      const size_t limit = std::min(size, i + room);
      size_t j = i;
      // Eight characters at a time while none is a control character.
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      while (j + 8 <= limit) {
        uint64_t w;
        std::memcpy(&w, data + j, 8);
        if (((w - kOnes * 32) & ~w & (kOnes * 0x80)) != 0) break;
        j += 8;
      }
      while (j < limit && data[j] >= 32) ++j;
      std::memcpy(TraceLine.data() + (TracePos - 1), data + i, j - i);
      TracePos += static_cast<int>(j - i);
      LineCutPending = false;
      i = j;
      // A full line is complete with its 80th character, which it keeps.
      if (TracePos > kTraceLineMax) {
        CompleteLine();
        LineCutPending = true;
      }
      continue;
    }
    CollectChar(data[i++]);
  }
  return i;
}

void TTraceDecoder::CollectChar(uint8_t ch) {
  // The position is shared with the MINI capture: never trusted blindly.
  TracePos = std::clamp(TracePos, 1, kTraceLineMax + 1);
  if (ch == kLineFeed) {
    // The line end of a line already completed by its 80th character.
    if (LineCutPending && TracePos == 1) {
      LineCutPending = false;
      return;
    }
    LineCutPending = false;
    CompleteLine();
    return;
  }
  if (ch == kCarriageReturn) return;
  LineCutPending = false;
  if (ch >= 32) {
    if (TracePos > kTraceLineMax) CompleteLine();  // a full line left by the MINI capture
    TraceLine[static_cast<size_t>(TracePos - 1)] = static_cast<char>(ch);
    ++TracePos;
    // A full line is complete with its 80th character, which it keeps.
    if (TracePos > kTraceLineMax) {
      CompleteLine();
      LineCutPending = true;
    }
    return;
  }
  if (ch == kBackspace && TracePos > 1) --TracePos;
  // Other control characters are dropped.
}

void TTraceDecoder::CompleteLine() {
  // The line is worked on from a copy: the collector's buffer is free again.
  const int length = std::clamp(TracePos - 1, 0, kTraceLineMax);
  // (All of it: a copy of fixed size is a few wide moves.)
  char line[kTraceLineMax];
  std::memcpy(line, TraceLine.data(), sizeof line);
  TracePos = 1;
  ProcessLine(std::string_view(line, static_cast<size_t>(length)));
}

void TTraceDecoder::IdleTimeout() {
  // Nothing more came: an open user buffer collection is complete, and the
  // partial line (typically a prompt) is shown as it stands after it.
  if (TracePos <= 1) {
    FlushUserBuffer();
    return;
  }
  const std::string text = CollectedText();
  TracePos = 1;
  FlushUserBuffer();
  Show(text, TTraceAttr::Data);
}

// ------------------------------------------------------------ complete lines

void TTraceDecoder::ProcessLine(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    FlushUserBuffer();
    return;
  }
  const size_t p = first + 1;  // 1-based position of the first non-blank
  if (IsDecimalDigit(line[first]))
    ProcessDigitLine(line, p);
  else
    ProcessKeywordLine(line, p);
}

void TTraceDecoder::ProcessDigitLine(std::string_view line, size_t p) {
  FlushUserBuffer();
  const size_t n = line.size();
  if (p >= 6) {
    PendingMsgName.clear();
    Show(line, TTraceAttr::Data);
    return;
  }
  if (n >= 79) {
    // The name runs at least 9 characters, up to the next blank.
    size_t end = p + 9;
    while (end <= n && line[end - 1] != ' ') ++end;
    PendingMsgName = TrimBlanks(line.substr(p - 1, end - p));
    int col = static_cast<int>(end);
    THeaderLayout layout = THeaderLayout::Older;
    if (At(line, 21) == '_') {
      layout = THeaderLayout::Newer17;
      col = 17;
    } else if (At(line, 22) == '_') {
      layout = THeaderLayout::Newer18;
      col = 18;
    } else if (At(line, 18) == '_') {
      col = 14;
    }
    StartHeader();
    DecodeHeader(line, col, layout);
    return;
  }
  if (n >= 5 && line[4] == '>') {
    PendingMsgName.clear();
    Show(line, TTraceAttr::Data);
    return;
  }
  // A short numbered line names the message whose header follows.
  PendingMsgName = std::string(line);
}

void TTraceDecoder::ProcessKeywordLine(std::string_view line, size_t p) {
  const std::string_view rest = line.substr(p - 1);
  if (StartsWith(rest, "DATA = ")) {
    DataKeywordLine(line, p + 6);
    return;
  }
  if (StartsWith(rest, "DATA")) {
    DataKeywordLine(line, p + 4);
    return;
  }
  if (StartsWith(rest, "BUFF")) {
    ParseDataLine(line, p + 4, false);
    if (DataLength >= UserBufferSize || DataLength >= 32) {
      UserBufferSize = std::min<int32_t>(UserBufferSize, 32);
      FinishUserBuffer();
    }
    return;
  }
  if (StartsWith(rest, "UBUF")) {
    UbufDone = false;
    ParseDataLine(line, p + 4, false);
    if (DataLength >= UserBufferSize) FinishUserBuffer();
    return;
  }
  if (StartsWith(rest, "WOR ") || StartsWith(rest, "BYT ")) {
    FlushUserBuffer();
    // The keyword and the address go; what is left is read as if its
    // keyword stood at column 1.
    std::string cut(line.substr(0, p - 1));
    if (p - 1 + 13 < line.size()) cut.append(line.substr(p - 1 + 13));
    ParseDataLine(cut, 5, rest[0] == 'B');
    return;
  }
  FlushUserBuffer();
  if (line.size() >= 79 && At(line, 18) == '_' && At(line, 28) == '_') {
    // A header whose message name came on the line before.
    StartHeader();
    DecodeHeader(line, 14, THeaderLayout::Older);
    return;
  }
  Show(line, TTraceAttr::Data);
}

void TTraceDecoder::DataKeywordLine(std::string_view line, size_t keywordEnd) {
  if (PendingMsgName.empty() || static_cast<int32_t>(DataLength) > ExpectedLength) {
    Show(line, TTraceAttr::Data);
    DataLength = 0;
    return;
  }
  ParseDataLine(line, keywordEnd, false);
  if (static_cast<int32_t>(DataLength) < ExpectedLength) return;
  if (Settings.DisplayMsgBuffer) {
    DataKind = dk::ByMode;
    ConvertCollected(kWhichMessage);
  }
  ClearData();
  // The message is complete; later dump lines belong to no message.
  PendingMsgName.clear();
}

// ------------------------------------------------------------ dump values

void TTraceDecoder::ParseDataLine(std::string_view line, size_t keywordEnd, bool byteMode) {
  if (DataLength < kDataLimit - 2) TooLongShown = false;
  std::string_view text = TrimmedView(keywordEnd < line.size() ? line.substr(keywordEnd) : std::string_view());
  // "UBUF = ", "BUFF = ": the sign after the keyword is no value.
  if (!text.empty() && text[0] == '=') text = TrimmedView(text.substr(1));
  // The spacing tells: bytes have a blank after their two digits, words a
  // third and fourth digit. Anything else is read as the caller says.
  if (text.size() > 3) {
    if (text[2] == ' ')
      byteMode = true;
    else if (text[3] != ' ')
      byteMode = false;
  } else if (text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
             std::isxdigit(static_cast<unsigned char>(text[1]))) {
    byteMode = true;  // a lone byte: a word has four digits
  }
  uint32_t value = 0;
  if (byteMode) {
    for (size_t i = 0; i + 2 <= text.size(); i += 3) {
      const bool valid = ParseHex(text.substr(i, 2), value);
      StoreValue(static_cast<uint16_t>(value), valid, 1);
    }
    return;
  }
  for (size_t i = 0; i + 4 <= text.size(); i += 5) {
    char word[4] = {text[i], text[i + 1], text[i + 2], text[i + 3]};
    if (word[0] == 'X' && word[1] == 'X') word[0] = word[1] = '0';
    const bool valid = ParseHex4(word, value);
    StoreValue(static_cast<uint16_t>(value), valid, 2);
  }
}

// Stores one value (size 1 or 2 bytes, low byte first); an invalid one keeps
// its place. DataLength stays below the limit: a value that would reach it
// shows the warning (once) and takes the place of the last value collected,
// a whole word in word mode, so every value counted is one that came.
void TTraceDecoder::StoreValue(uint16_t value, bool valid, uint16_t size) {
  if (DataLength + size >= kDataLimit) {
    if (!TooLongShown) Show(kDataTooLongText, TTraceAttr::Error);
    TooLongShown = true;
    // Back by whole values, so that the values keep their step.
    const int over = DataLength + size - (kDataLimit - 1);
    DataLength = static_cast<uint16_t>(std::max(0, DataLength - (over + size - 1) / size * size));
  }
  if (valid) {
    DataBuffer[DataLength] = static_cast<uint8_t>(value & 0xFF);
    if (size == 2) DataBuffer[DataLength + 1u] = static_cast<uint8_t>(value >> 8);
    DataHigh = std::max<size_t>(DataHigh, size_t{DataLength} + size);
  }
  DataLength = static_cast<uint16_t>(DataLength + size);
}

// ------------------------------------------------------------ message header

void TTraceDecoder::StartHeader() {
  // A new header starts a new message: what an unfinished one left goes.
  ClearData();
  DataKind = dk::ByMode;
}

void TTraceDecoder::DecodeHeader(std::string_view line, int col, THeaderLayout layout) {
  const size_t c = static_cast<size_t>(std::max(col, 1));
  NewHeaderFormat = layout != THeaderLayout::Older;
  HeaderLine.assign(line);
  MsgSource = Field(line, c, 9);
  MsgDest = Field(line, c + 10, 9);
  MsgLlra = Field(line, c + 20, 4);
  MsgPtff = Field(line, c + 25, 4);
  MsgPath = Field(line, c + 30, 4);
  MsgBufPtr = Field(line, c + 35, 9);
  MsgSize = Field(line, c + 45, 4);
  switch (layout) {
    case THeaderLayout::Older:
      MsgDirection = Field(line, c + 51, 3);
      MsgTime = Field(line, c + 56, 11);
      break;
    case THeaderLayout::Newer17:
      MsgDirection = Field(line, c + 50, 3);
      MsgTime = Field(line, c + 54, 10) + "0";
      break;
    case THeaderLayout::Newer18:
      MsgDirection = Field(line, c + 50, 1);
      MsgTime = Field(line, c + 52, 11);
      break;
  }

  HeaderShown = false;
  ExpectedLength = static_cast<int32_t>(HexOrZero(std::string_view(MsgLlra).substr(0, 2)));
  if (MsgSize != "....") {
    ExpectedLength -= 8;
    UserBufferSize = static_cast<int32_t>(HexOrZero(MsgSize));
  } else {
    if (MsgPath != "....") ExpectedLength -= 2;
    UserBufferSize = 0;
  }
  MsgNumber = MessageNumberOf(PendingMsgName);

  if (!Trigger.TriggerCheck(0)) {
    ShowMsgHeader(true);
    return;
  }
  // The error decoder shows these two itself.
  if (Converter.ErrorConversionOn() && (MsgNumber == 119 || MsgNumber == 2777)) return;
  ShowMsgHeader(false);
}

void TTraceDecoder::ShowMsgHeader(bool triggerLine) {
  if (TraceMode != 2) {
    // Only error conversion is on: headers appear as received.
    Show(HeaderLine, TTraceAttr::Msg);
    HeaderShown = true;
    return;
  }
  if (triggerLine) {
    std::string direction;
    switch (MsgDirection.empty() ? '\0' : MsgDirection[0]) {
      case 'S':
        direction = "    Send       ";
        break;
      case 'R':
        direction = "    Received   ";
        break;
      case 'D':
        direction = "    Snd/rcvd   ";
        break;
      default:
        return;
    }
    Show(Trigger.TriggerStateText() + " " + PadRight(PendingMsgName, 17) + direction, TTraceAttr::Msg, 1);
    return;
  }
  HeaderShown = true;
  PendingMsgName = PadRight(PendingMsgName, 16);
  if (!Settings.DisplayMsgHeader) {
    Show(HeaderLine, TTraceAttr::Msg);
    return;
  }
  // The lines are built in one reused buffer.
  std::string& text = HeaderText;
  auto line = [this, &text](const char* label, std::string_view value) {
    text.assign(label).append(value);
    Show(text, TTraceAttr::Msg);
  };
  auto nth = [](const std::string& s, size_t i) { return i < s.size() ? s[i] : '\0'; };
  line("Message identity       = ", PendingMsgName);
  line("Message direction      = ", MsgDirection);
  line("Message type           = ", MessageTypeText(nth(MsgPtff, 1)));
  line("Message source         = ", MsgSource);
  line("Message destination    = ", MsgDest);
  line("Message length         = ", MsgLlra.substr(0, 2));
  line("Message routing        = ", RoutingText(nth(MsgLlra, 2)));
  line("Message priority       = ", MsgPtff.substr(0, 1));
  line("Message flags          = ", MsgPtff.size() > 2 ? MsgPtff.substr(2, 2) : std::string());
  if (MsgPath != "....") line("Message path           = ", MsgPath);
  if (MsgSize != "....") {
    line("Message buffer pointer = ", MsgBufPtr);
    line("Message buffer size    = ", MsgSize);
  }
  line("Message time           = ", MsgTime);
}

}  // namespace quv
