// The MINI capture: word lines of the monitor's trace buffer as records.
#include "trace/TraceMini.h"

#include <algorithm>
#include <utility>

#include "base/StringHelpers.h"

namespace quv {

namespace {

constexpr uint8_t kLineFeed = 10;

// Count characters from 1-based column Col, cut at the end of the line.
std::string Cols(std::string_view line, size_t col, size_t count) {
  // Column 0 or a column past the end gives an empty string, so words read from a short line come
  // back empty and never equal a four-character marker.
  if (col < 1 || col > line.size()) return {};
  return std::string(line.substr(col - 1, count));
}

// Only ASCII a to z change, so markers such as "fff0" and "FFF0" compare alike.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Four hexadecimal digits; 0 for anything else.
uint16_t HexWord(std::string_view text) {
  // Any other length or any non-hex character gives 0, so a damaged word reads as 0 instead of
  // failing; "00FF" gives 255.
  if (text.size() != 4) return 0;
  uint16_t v = 0;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!digit) return 0;
    v = static_cast<uint16_t>(v * 16u + HexDigitValue(c));
  }
  return v;
}

// Only widens: a longer text is kept whole, so the columns after it shift rather than lose
// characters.
std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A process identity of the word grid ("0012 0034") in header form ("0012_0034").
std::string Identity(std::string_view line, size_t col) {
  // Column col + 4 is the blank between the two words; on a short line the padding still gives
  // nine characters, "    _    ".
  std::string id = Pad(Cols(line, col, 9), 9);
  id[4] = '_';
  return id;
}

std::string Padded(const char* name, size_t width) { return Pad(name, width); }

std::string CallControlName(uint8_t code) {
  static const char* const kNames[] = {
      "CFCS_SHELL",
      "CC_ME",
      "SIG_INFORMATION",
      "PATED_ITF",
      "TRM_ITF",
      "ETEC_ITF",
      "CHARGING_ITF",
      "DATA_ACQ",
      "DDM_ITF",
      "STABLE_DATA",
      "SNT_ITF",
      "EXTERN_APPLIC_ITF",
      "CAPS",
      "TERMINATING_DATA",
      "TRUNK_SELECTION",
      "TERMINATING_SEIZURE",
      "CCS",
      "ANN_SELECTION",
      "RELEASE_SEQUENCE",
      nullptr,
      "TAT_ITF",
      "IN_CHARGING",
      "ANN_RESOURCE_ITF",
      "HOCC_ME",
      "STATUS_RQST",
      "ALLOC_CONF_BRIDGE",
      "LOCK",
      "CALL_RECONFIGURE",
      "ANAL_FAC_LAYOUT",
      "CALL_FORWARDING",
      "UPDATE_CHARGING",
      "UPDATE_STABLE_DATA",
      "IN_TRIGGER_HANDLER",
      "REGISTER_ITF",
      "TCAP_ITF",
      nullptr,
      nullptr,
      "CAPA",
      "REMOTE_ACCESS_HANDLER",
      "SUBSCR_CONTROL_ITF",
      "SS_ME",
  };
  // Code 255 is DUMMY; the empty slots 19, 35 and 36 and any code past the 41 entries give
  // UNKNOWN; every name is padded to 21, the length of the longest entry, so the From and To
  // columns line up.
  const char* name = "UNKNOWN";
  if (code == 255)
    name = "DUMMY";
  else if (code < std::size(kNames) && kNames[code])
    name = kNames[code];
  return Padded(name, 21);
}

std::string ServiceName(uint8_t code) {
  static const char* const kNames[] = {
      "SSF_SHELL",        "SSF_CCF_ITF",         "SSF_DIAL_CONTROL",     "SSF_SCP_ADDRESS",
      "SSF_OPER_PROCESS", "SSF_TRAF_MANAGEMENT", "SSF_TRIGGER_HANDLING", "SSF_CDE"};
  // Same rule as CallControlName over eight entries, padded to 20, the length of its longest
  // entry.
  const char* name = code == 255 ? "DUMMY" : code < std::size(kNames) ? kNames[code] : "UNKNOWN";
  return Padded(name, 20);
}

std::string SignallingName(uint8_t code) {
  static const char* const kNames[] = {"V2_L3",        "SHELL",    "V1_L3_CIRCUIT", "V1_L3_PACKET", "FORMATTER_V1",
                                       "FORMATTER_V2", "L2_L3_ME", "RESTART",       "REASSEMBLER",  "BIP_HANDLER"};
  // No DUMMY code here: 255 gives UNKNOWN like any code past the ten entries.
  return Padded(code < std::size(kNames) ? kNames[code] : "UNKNOWN", 13);
}

std::string TaskFieldName(uint8_t code) {
  static const char* const kNames[] = {"TSA_MSGID", "RET_COD", "INPUT_TASK", "PROC_NR", "INT_MSG_ID"};
  return Padded(code < std::size(kNames) ? kNames[code] : "UNKNOWN", 10);
}

}  // namespace

// ------------------------------------------------------------ word lines

bool IsMiniWordLine(std::string_view line) { return line.size() >= kMiniWordLineMin && line.substr(1, 4) == "WOR "; }

std::string MiniWord(std::string_view line, int k) {
  // Words sit five columns apart (four digits and a blank), k from 0 to 7; word 0 is the record
  // marker.
  return Cols(line, kMiniFirstWordCol + 5u * static_cast<size_t>(k), 4);
}

bool MiniAllWords(std::string_view line, char c) {
  // All eight words must be four copies of c in any case; a line with fewer than eight words
  // fails.
  const std::string four(4, c);
  for (int k = 0; k < 8; ++k)
    if (Upper(MiniWord(line, k)) != four) return false;
  return true;
}

bool MiniHasWord(std::string_view line, char c) {
  const std::string four(4, c);
  for (int k = 0; k < 8; ++k)
    if (Upper(MiniWord(line, k)) == four) return true;
  return false;
}

std::string MiniTraceName(uint16_t w, uint16_t x, uint16_t y) {
  const uint8_t xHigh = static_cast<uint8_t>(x >> 8), xLow = static_cast<uint8_t>(x & 0xFF);
  // The high byte of w picks the trace kind; only 0x11 to 0x13 name sender and receiver from the
  // high and low bytes of x, and 0x11 also names the low byte of y. Example: w 0x1100, x 0x0102
  // gives From CC_ME To SIG_INFORMATION.
  switch (w >> 8) {
    case 0x10:
      if (w == 0x1000) return "IPPIW : SENT IPP PACKET";
      if (w == 0x1001) return "IPPIW : RECEIVED IPP PACKET";
      return "IPPIW : ";
    case 0x11:
      return "CFCS: From " + CallControlName(xHigh) + " To " + CallControlName(xLow) +
             " Task = " + TaskFieldName(static_cast<uint8_t>(y & 0xFF));
    case 0x12:
      return "SSF : From " + ServiceName(xHigh) + " To " + ServiceName(xLow);
    case 0x13:
      return "ISS : From " + SignallingName(xHigh) + " To " + SignallingName(xLow);
    case 0x14:
      return "ISUP ASIG: ";
    case 0x15:
      return "TUP/NTUP ASIG: ";
    case 0x16:
      return "ISUP TSIG: ";
    case 0x17:
      return "TUP/NTUP TSIG: ";
    case 0x18:
      return "ASIGN CAS: ";
    case 0x19:
      return "DMCP/A TRACING: ";
    case 0x1A:
      return "BSSAP TRACING: ";
    case 0x1B:
      return "N5 ASIGN TRACING: ";
    case 0x1C:
      return "N5 TSIGN TRACING: ";
    default:
      return "UNKNOWN: ";
  }
}

// ------------------------------------------------------------ capture

TTraceMini::TTraceMini(TTraceDecoder& decoder, ITraceConverter& converter, ITraceFiles& files, const TTraceFiles& names,
                       const TSettingsRec& settings, TMiniOutput output)
    : Decoder(decoder), Converter(converter), Files(files), Names(names), Settings(settings), Out(std::move(output)) {}

// No callback means never cancelled.
bool TTraceMini::Cancelled() const { return Out.Cancelled && Out.Cancelled(); }

void TTraceMini::ShowNormal(const std::string& text) {
  // Nothing is shown without a display callback; without NormalAttr the attribute is 0.
  if (Out.DisplayLine) Out.DisplayLine(text, Out.NormalAttr ? Out.NormalAttr() : 0);
}

void TTraceMini::Show(const std::string& text, TTraceAttr kind) {
  if (Out.DisplayLine) Out.DisplayLine(text, Out.AttrIndex ? Out.AttrIndex(kind) : 0);
}

void TTraceMini::MiniOn() {
  // Starts at state 1 with an empty line: TracePos is 1-based, 1 meaning nothing collected yet.
  MiniLines.clear();
  MiniState = 1;
  Decoder.TraceLine.fill(' ');
  Decoder.TracePos = 1;
  LineCutPending = false;
  Files.OpenNameFiles();
  if (Out.ClearCancel) Out.ClearCancel();
}

void TTraceMini::MiniOff() {
  MiniState = 0;
  MiniLines.clear();
  // The name files stay open while TraceMode is 2; only otherwise does stopping the capture close
  // them.
  if (Decoder.TraceMode != 2) Files.CloseNameFiles();
}

bool TTraceMini::MiniCapture(uint8_t ch) {
  // False only when the capture is off, leaving the byte to the caller; otherwise every byte is
  // consumed, including control bytes below 32, which are dropped. Each byte re-arms the idle
  // timer, so a line that never gets its line feed is still shown.
  if (MiniState == 0) return false;
  if (Out.ArmIdleTimer) Out.ArmIdleTimer(kTraceIdleTicks);
  int& pos = Decoder.TracePos;
  // Keeps pos within 1 to kTraceLineMax + 1 whatever set it, so the index pos - 1 stays inside
  // TraceLine.
  pos = std::clamp(pos, 1, kTraceLineMax + 1);
  if (ch == kLineFeed && LineCutPending && pos == 1) {
    // The line end of a line already completed by its 80th character.
    LineCutPending = false;
    return true;
  }
  if (ch != kLineFeed && pos <= kTraceLineMax - 1) {
    if (ch >= 32) Decoder.TraceLine[static_cast<size_t>(pos++ - 1)] = static_cast<char>(ch);
    return true;
  }
  LineCutPending = false;
  // At the last column any byte but a line feed ends the line: with an 80-character line the 80th
  // byte is stored, the line completes, and LineCutPending lets the check above swallow the line
  // feed that follows.
  if (ch != kLineFeed && pos <= kTraceLineMax) {
    if (ch >= 32) Decoder.TraceLine[static_cast<size_t>(pos++ - 1)] = static_cast<char>(ch);
    LineCutPending = true;
  }
  // The line holds pos - 1 characters; pos is reset first so the next byte starts a fresh line.
  const std::string line(Decoder.TraceLine.data(), static_cast<size_t>(std::clamp(pos - 1, 0, kTraceLineMax)));
  pos = 1;
  CompleteLine(line);
  return true;
}

void TTraceMini::IdleTimeout() {
  // A partial line waiting when the timer fires is shown as it stands, bypassing CompleteLine, so
  // it is never decoded as a word line.
  if (MiniState == 0 || Decoder.TracePos <= 1) return;
  const std::string text(Decoder.TraceLine.data(),
                         static_cast<size_t>(std::clamp(Decoder.TracePos - 1, 0, kTraceLineMax)));
  Decoder.TracePos = 1;
  ShowNormal(text);
}

void TTraceMini::CompleteLine(std::string_view line) {
  // While the line collector runs (conversion or error conversion), lines
  // that are no word lines are its to decode: the dump lines of a traced
  // message are short.
  const bool collecting = Decoder.TraceMode == 2 || Converter.ErrorConversionOn();
  if (line.size() < kMiniWordLineMin) {
    // Word lines stored for a record are shown raw and forgotten; the state is left as it is.
    for (const std::string& l : MiniLines) ShowNormal(l);
    MiniLines.clear();
    if (collecting)
      Decoder.ProcessLine(line);
    else
      ShowNormal(std::string(line));
    return;
  }
  if (IsMiniWordLine(line)) {
    WordLine(std::string(line));
    return;
  }
  // A long line that is not a word line goes to the collector the same way as a short one.
  if (collecting) {
    Decoder.ProcessLine(line);
    return;
  }
  ShowNormal(std::string(line));
}

// The data starts at 0-based col + 4, the word after the one at 1-based column col: 14 starts with
// word 0, 19 skips the marker, 34 starts with word 4.
void TTraceMini::ParseFrom(const std::string& line, size_t col) { Decoder.ParseDataLine(line, col + 4, false); }

void TTraceMini::ParseDataUpToMarker(const std::string& line, size_t col) {
  // Words at 0-based 18 + 5k; the parse starts at 0-based col + 4.
  const std::string four(4, EndMarker);
  std::string cut = line;
  for (int k = 0; k < 8; ++k) {
    const size_t at = kMiniFirstWordCol - 1 + 5u * static_cast<size_t>(k);
    // Words before the parse start are not checked, so the marker word itself never cuts; the cut
    // drops the end word and everything after it.
    if (at < col + 4) continue;
    if (Upper(MiniWord(line, k)) == four) {
      cut = line.substr(0, at);
      break;
    }
  }
  ParseFrom(cut, col);
}

void TTraceMini::WordLine(const std::string& line) {
  switch (MiniState) {
    case 2:
      MiniLines.push_back(line);
      // FFF1, FFF2 and FFFF records span four word lines: RecordLine stored the first, and the
      // fourth starts the rebuild.
      if (MiniLines.size() >= 4) {
        RebuildFourLine();
        MiniLines.clear();
        Decoder.DataLength = 0;
        MiniState = 3;
      }
      return;
    case 3:
      // After a message, a line of AAAA words opens its user buffer.
      if (MiniAllWords(line, 'A')) {
        MiniState = 4;
        Decoder.DataLength = 0;
        return;
      }
      RecordLine(line);
      return;
    case 4:
      if (MiniAllWords(line, 'C')) {
        const int32_t ubs = Decoder.UserBufferSize;
        // UserBufferSize trims only when it is at least 1 and below the count collected: size 6
        // with 16 bytes keeps 6; size 0 keeps all.
        if (ubs >= 1 && ubs <= static_cast<int32_t>(Decoder.DataLength) - 1)
          Decoder.DataLength = static_cast<uint16_t>(ubs);
        if (Decoder.TraceMode == 2)
          Decoder.ConvertCollected(kWhichUserBuffer);
        else
          Dump(kWhichUserBuffer);
        MiniState = 1;
        Decoder.DataLength = 0;
        return;
      }
      ParseFrom(line, 14);
      return;
    case 5:
      // Continuation of a shell trace or packet: data up to the word of EndMarker characters,
      // which also ends the record.
      ParseDataUpToMarker(line, 14);
      if (MiniHasWord(line, EndMarker)) {
        Dump(kWhichMessage);
        MiniState = 1;
        MiniLines.clear();
        Decoder.DataLength = 0;
      }
      return;
    case 6: {
      // Words 1 to 7 of the stored FFBB line (word 0 is its marker) and words 0 to 6 of this one
      // give fourteen register words under the heading.
      const std::string first = MiniLines.empty() ? std::string() : MiniLines.front();
      std::string text(6, ' ');
      for (int k = 1; k <= 7; ++k) text += Pad(MiniWord(first, k), 4) + " ";
      for (int k = 0; k <= 6; ++k) text += Pad(MiniWord(line, k), 4) + " ";
      Show(text, TTraceAttr::Mbid);
      MiniLines.clear();
      MiniState = 7;
      return;
    }
    case 7:
      // After registers or a one-line message: BBBB starts a dump area, DDDD a user buffer ended
      // by CCCC; any other line is a new record.
      if (MiniAllWords(line, 'B')) {
        Show(" DUMP AREA ", TTraceAttr::Indicator);
        MiniState = 8;
        Decoder.DataLength = 0;
        return;
      }
      if (MiniAllWords(line, 'D')) {
        MiniState = 4;
        EndMarker = 'C';
        Decoder.DataLength = 0;
        return;
      }
      RecordLine(line);
      return;
    case 8:
      if (MiniAllWords(line, 'C')) {
        MiniState = 1;
        return;
      }
      // Each dump-area line is dumped on its own until a CCCC line.
      Decoder.DataLength = 0;
      ParseFrom(line, 14);
      Dump(kWhichMessage);
      return;
    case 9:
      // The line after FFF0 or FFF4: its data joins what the marker line parsed, and both are
      // dumped together.
      ParseFrom(line, 14);
      Dump(kWhichMessage);
      MiniState = 1;
      return;
    default:
      RecordLine(line);
      return;
  }
}

void TTraceMini::RecordLine(const std::string& line) {
  const std::string marker = Upper(MiniWord(line, 0));
  // A record's data starts afresh; message records set their own kind.
  Decoder.DataLength = 0;
  // dk::ByMode is the default kind; only the MBID branches below change it.
  Decoder.DataKind = dk::ByMode;
  auto procedure = [&](const char* title, const char* what) {
    // CS:IP shows word 2 before word 1; the parse then takes the data from word 1 on.
    Show(std::string(title) + Cols(line, 29, 4) + ":" + Cols(line, 24, 4) + what + Cols(line, 39, 4),
         TTraceAttr::Indicator);
    ParseFrom(line, 19);
  };
  if (marker == "FFF0" || marker == "FFFD") {
    procedure(" SSM INTERUPT CS:IP = ", " Procedure ID = ");
    // FFF0 and FFF4 go on for one more line (state 9); FFFD and FFFE are complete in this one.
    if (marker == "FFF0") {
      MiniState = 9;
    } else {
      Dump(kWhichMessage);
      MiniState = 1;
    }
  } else if (marker == "FFF4" || marker == "FFFE") {
    procedure(" OSN CALL     CS:IP = ", " Primitive nbr = ");
    if (marker == "FFF4") {
      MiniState = 9;
    } else {
      Dump(kWhichMessage);
      MiniState = 1;
    }
  } else if (marker == "FFF1" || marker == "FFF2" || marker == "FFFF") {
    // FFF1 and FFF2 carry an MBID list, FFFF data by mode.
    Decoder.DataKind = marker == "FFFF" ? dk::ByMode : dk::MbidList;
    MiniLines.assign(1, line);
    MiniState = 2;
  } else if (marker == "FFF3") {
    // FFF3: number in word 1, source in words 4 and 5, destination in words 2 and 3; no data is
    // parsed from this line.
    RebuildOneLine(line, 24, 39, 29);
    Decoder.DataKind = dk::MbidList;
    MiniState = 3;
  } else if (marker == "FFF5" || marker == "FFFC") {
    // Only FFF5 adds the resolution label.
    ShowTime(line, marker == "FFF5");
    MiniState = 1;
  } else if (marker == "FFF6") {
    ShowSenderReceiver(line);
  } else if (marker == "FFF7") {
    ShowShellTrace(line);
  } else if (marker == "FFF8") {
    // Received packets keep their line stored; sent packets do not.
    ShowPacket(line, " RECEIVED PACKET ON LINK 1 ", true);
  } else if (marker == "FFF9") {
    ShowPacket(line, " SEND PACKET ON PCM LINK 1 ", false);
  } else if (marker == "FFFA") {
    ShowPacket(line, " RECEIVED PACKET ON LINK 0 ", true);
  } else if (marker == "FFFB") {
    ShowPacket(line, " SEND PACKET ON PCM LINK 0 ", false);
  } else if (marker == "FFBB") {
    EndMarker = 'B';
    // The FFBB line is kept for state 6, which pairs it with the next line.
    MiniLines.assign(1, line);
    Show(" BRP   FL   CS   IP   AX   BX   CX   DX   SS   SP   BP   DS   SI   ES   DI", TTraceAttr::Indicator);
    MiniState = 6;
  } else if (MiniAllWords(line, 'B')) {
    Show(" DUMP AREA ", TTraceAttr::Indicator);
    MiniState = 8;
  } else if (MiniAllWords(line, 'C')) {
    MiniState = 1;
  } else {
    // A message in one line: number, destination and source, then data.
    RebuildOneLine(line, 19, 34, 24);
    Decoder.DataLength = 0;
    // Number in word 0, destination in words 1 and 2, source in words 3 and 4, data from word 5.
    ParseFrom(line, 39);
    Dump(kWhichMessage);
    MiniState = 7;
  }
}

// ------------------------------------------------------------ records

void TTraceMini::ShowTime(const std::string& line, bool resolution) {
  // The bytes b0, b1, ... are the words after the marker, low byte first:
  // hours b1, minutes b0, seconds b3, tenths the last digit of b2, then two
  // words of milliseconds and b8 microseconds.
  ParseFrom(line, 19);
  // Bytes past the collected data read as 0, so a short time line still prints.
  auto b = [this](size_t i) -> uint8_t { return i < Decoder.DataLength ? Decoder.DataBuffer[i] : 0; };
  auto w = [&](size_t i) { return static_cast<uint16_t>(b(2 * i) | (b(2 * i + 1) << 8)); };
  auto two = [](uint8_t v) { return ByteToDec3(v).substr(1); };
  std::string text = resolution ? " TIME  121Ns resolution " : " TIME ";
  text += two(b(1)) + ":" + two(b(0)) + ":" + two(b(3)) + ":" + ByteToDec3(b(2)).substr(2);
  text += std::string(7, ' ') + WordToHex4(w(2)) + WordToHex4(w(3)) + " MS    " + ByteToDec3(b(8)) + " US";
  Show(text, TTraceAttr::Indicator);
  Show("", TTraceAttr::Indicator);
  // Cleared so the time bytes are not dumped with a later record.
  Decoder.DataLength = 0;
}

void TTraceMini::ShowSenderReceiver(const std::string& line) {
  // r is word 2 and s word 1; a damaged word reads as 0 and so falls to the NA case.
  const uint16_t r = HexWord(Cols(line, 29, 4));
  const uint16_t s = HexWord(Cols(line, 24, 4));
  std::string text;
  // Receiver FFFF or FFFD marks a send, local or external; otherwise a sender of FFFE marks OSN.
  // Bit 15 selects FMMID and is cleared for output: 0x8012 is shown as FMMID 0x0012.
  if (r == 0xFFFF || r == 0xFFFD) {
    if (s == 0xFFFE)
      text = "   SEND BY OSN ";
    else if (s & 0x8000)
      text = "   SEND BY FMMID = H'" + WordToHex4(s & 0x7FFF);
    else
      text = "   SEND BY NA = H'" + WordToHex4(s);
    text += r == 0xFFFF ? " LOCAL" : " EXTERNAL";
  } else if (s == 0xFFFE) {
    text = "   RECEIVED BY OSN ";
  } else if (r & 0x8000) {
    text = "   RECEIVED BY FMMID = H'" + WordToHex4(r & 0x7FFF);
  } else {
    text = "   RECEIVED BY NA = H'" + WordToHex4(r);
  }
  Show(text, TTraceAttr::Indicator);
  Decoder.DataLength = 0;
}

void TTraceMini::ShowShellTrace(const std::string& line) {
  Decoder.DataKind = dk::ByMode;
  EndMarker = 'C';
  MiniLines.assign(1, line);
  const std::string name =
      MiniTraceName(HexWord(Cols(line, 24, 4)), HexWord(Cols(line, 34, 4)), HexWord(Cols(line, 39, 4)));
  Show("SHELL TRACING   " + name, TTraceAttr::Indicator);
  ParseDataUpToMarker(line, 24);
  // Without the end word, the lines that follow are taken in state 5 until one holds it.
  if (MiniHasWord(line, 'C')) {
    // Complete in its one line: nothing stays stored to be shown later.
    Dump(kWhichMessage);
    MiniLines.clear();
    MiniState = 7;
  } else {
    MiniState = 5;
  }
}

void TTraceMini::ShowPacket(const std::string& line, const char* text, bool store) {
  EndMarker = 'C';
  if (store) MiniLines.assign(1, line);
  Show(text, TTraceAttr::Indicator);
  ParseDataUpToMarker(line, 19);
  if (MiniHasWord(line, 'C')) {
    Dump(kWhichMessage);
    MiniLines.clear();
    MiniState = 1;
  } else {
    MiniState = 5;
  }
}

// ------------------------------------------------------------ message records

void TTraceMini::RebuildHeaderText(uint16_t number, int32_t dataLength) {
  const std::string name = WordToDec5(number);
  std::string first = name;
  // The message name is added only when its record is the full kMsgNameRecordSize; Pad never cuts,
  // so a long first field moves every later column right.
  if (auto msgName = Names.MessageName(number); msgName && msgName->size() == kMsgNameRecordSize)
    first += " " + *msgName;
  first = Pad(first, 16);
  const std::string text = first + Pad(Decoder.MsgSource, 9) + " " + Pad(Decoder.MsgDest, 9) + " " +
                           Pad(Decoder.MsgLlra, 4) + " " + Pad(Decoder.MsgPtff, 4) + " " + Pad(Decoder.MsgPath, 4) +
                           " " + Pad(Decoder.MsgBufPtr, 9) + " " + Pad(Decoder.MsgSize, 4) + " " +
                           Pad(Decoder.MsgDirection, 3) + " " + "00:00:00.0";
  Decoder.TraceLine.fill(' ');
  // The header text is copied into TraceLine cut to its size, the rest blank.
  std::copy_n(text.begin(), std::min(text.size(), Decoder.TraceLine.size()), Decoder.TraceLine.begin());
  Decoder.PendingMsgName = name;
  // The data collected so far stays; the header is decoded from the text.
  const uint16_t collected = Decoder.DataLength;
  Decoder.DecodeHeader(text, 17, THeaderLayout::Newer17);
  // Set after DecodeHeader, so the given length is the one that stays.
  Decoder.ExpectedLength = dataLength;
  Decoder.DataLength = collected;
}

void TTraceMini::RebuildOneLine(const std::string& line, size_t numberCol, size_t sourceCol, size_t destCol) {
  Decoder.MsgSource = Identity(line, sourceCol);
  Decoder.MsgDest = Identity(line, destCol);
  // A destination whose first hex digit is 0 to 7 is received, 8 to F sent: "9000_0001" gives SND;
  // the blank of a short line gives RCV.
  Decoder.MsgDirection = Decoder.MsgDest[0] < '8' ? "RCV" : "SND";
  Decoder.MsgLlra = "0000";
  Decoder.MsgPtff = "0000";
  Decoder.MsgPath = "....";
  Decoder.MsgBufPtr = "....:....";
  Decoder.MsgSize = "....";
  // No user buffer size is known, so state 4 keeps every user-buffer byte.
  Decoder.UserBufferSize = 0;
  RebuildHeaderText(HexWord(Cols(line, numberCol, 4)), 4);
}

void TTraceMini::RebuildFourLine() {
  const std::string& f = MiniLines[0];
  const std::string& g = MiniLines[1];
  // First line: LLRA word 1, PTFF word 2, number word 3, destination words 4 and 5, source words 6
  // and 7.
  const uint16_t number = HexWord(Cols(f, 34, 4));
  Decoder.MsgSource = Identity(f, 49);
  Decoder.MsgDest = Identity(f, 39);
  Decoder.MsgDirection = Decoder.MsgDest[0] < '8' ? "RCV" : "SND";
  Decoder.MsgLlra = Pad(Cols(f, 24, 4), 4);
  Decoder.MsgPtff = Pad(Cols(f, 29, 4), 4);
  const uint16_t ptff = HexWord(Decoder.MsgPtff);
  // The length is LLRA's high byte, less 8 for the buffer pointer and size words or 2 for the path
  // word. Example: LLRA 1400, PTFF 0020 gives 20 - 8 = 12, path word 0, pointer words 2:1, size
  // word 3, data from word 4 of the second line.
  int32_t length = HexWord(Decoder.MsgLlra) >> 8;
  const bool hasSize = (ptff & 0x20) != 0;
  // A path exists when PTFF bits 8 to 11 hold 0 to 3.
  const bool hasPath = ((ptff >> 8) & 0x0F) <= 3;
  Decoder.MsgPath = hasPath ? Pad(Cols(g, 19, 4), 4) : "....";
  if (hasSize) {
    Decoder.MsgBufPtr = Pad(Cols(g, 29, 4), 4) + ":" + Pad(Cols(g, 24, 4), 4);
    Decoder.MsgSize = Pad(Cols(g, 34, 4), 4);
    Decoder.UserBufferSize = HexWord(Decoder.MsgSize);
    length -= 8;
  } else {
    Decoder.MsgBufPtr = "....:....";
    Decoder.MsgSize = "....";
    Decoder.UserBufferSize = 0;
    if (hasPath) length -= 2;
  }
  // A small LLRA making the length negative gives 0.
  length = std::max(length, 0);
  Decoder.DataLength = 0;
  ParseFrom(g, hasSize ? 34 : hasPath ? 19 : 14);
  ParseFrom(MiniLines[2], 14);
  ParseFrom(MiniLines[3], 14);
  const uint16_t parsed = Decoder.DataLength;
  RebuildHeaderText(number, length);
  // Never more than the message says, nor more than the lines held.
  Decoder.DataLength = static_cast<uint16_t>(std::min<int32_t>({length, 63, parsed}));
  const bool errorMessage = Converter.ErrorConversionOn() && IsErrorMessageNumber(Decoder.MsgNumber);
  // During error conversion error messages are converted even when TraceMode is not 2.
  if (Decoder.TraceMode == 2 || errorMessage)
    Decoder.ConvertCollected(kWhichMessage);
  else
    Dump(kWhichMessage);
}

void TTraceMini::Dump(int which) {
  uint16_t& length = Decoder.DataLength;
  if (length == 0) return;
  const auto& buf = Decoder.DataBuffer;
  const uint8_t monitor = Settings.KestalType;
  auto inRange = [](uint8_t b) { return b >= 0x80 && b <= 0x8F; };
  // Monitor type 2 decides from the data alone: more than five bytes with 80 FF at bytes 0 and 1
  // and 78 FF at 4 and 5 are MBID records. Type 1 keeps an MBID list only when bytes 0 and 1 lie
  // in 0x80 to 0x8F; other types keep the kind as set.
  if (monitor == 2) {
    Decoder.DataKind =
        length > 5 && buf[0] == 0x80 && buf[1] == 0xFF && buf[4] == 0x78 && buf[5] == 0xFF ? dk::MbidList : dk::ByMode;
  } else if (monitor == 1 && Decoder.DataKind == dk::MbidList && !(length >= 2 && inRange(buf[0]) && inRange(buf[1]))) {
    Decoder.DataKind = dk::ByMode;
  }
  if (Decoder.DataKind == dk::MbidList) {
    if (monitor == 2)
      Converter.DecodeMbidRecords();
    else
      Converter.DecodeMbidList();
    // MBID data is consumed by the converter, never dumped in hex.
    length = 0;
    return;
  }
  const std::string label = which == kWhichUserBuffer ? "         UBUF = " : "         DATA = ";
  const size_t end = std::min<size_t>(length, buf.size());
  std::string line = label;
  // Bytes pair low first into words, a lone last byte with high 0; the 16-character label plus
  // eight 5-character words makes 56, the first length past 54, so each full line shows eight
  // words (16 bytes).
  for (size_t i = 0; i < end; i += 2) {
    const uint16_t high = i + 1 < end ? buf[i + 1] : 0;
    line += WordToHex4(static_cast<uint16_t>(buf[i] | (high << 8))) + " ";
    if (line.size() > 54) {
      // Cancelling before a full line stops the dump; the rest is not shown.
      if (Cancelled()) break;
      Show(line, TTraceAttr::Data);
      line = label;
    }
  }
  // More than 17 characters means at least one word follows the label.
  if (line.size() > 17 && !Cancelled()) Show(line, TTraceAttr::Data);
  // Every dump path ends with the data length at 0.
  length = 0;
}

}  // namespace quv
