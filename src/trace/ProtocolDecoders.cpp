// MBID lists and records, DSS1 messages and error report messages.
#include "trace/ProtocolDecoders.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/StringHelpers.h"

namespace quv {

namespace {

constexpr const char* kDss1Indent = "  ";
constexpr uint8_t kQ931Discriminator = 8;
constexpr uint8_t kIeFacility = 28;
constexpr uint8_t kIe13 = 13;

// Four blanks per depth, and a negative depth gives an empty string. For example, depth 2 gives 8
// blanks, which is the indent of the MBID name lines.
std::string Blanks(int depth) { return std::string(static_cast<size_t>(std::max(depth, 0)) * 4u, ' '); }

// A known profile is named, but any other value is shown as the whole byte rather than its masked
// bits. For example, 0x91 masks to 17 and reads "Remote Operations Protocol", while 0x93 shows as
// "93".
std::string ProfileText(uint8_t b) {
  // The protocol profile is the low five bits of the first content byte.
  switch (b & 0x1F) {
    case 17:
      return "Remote Operations Protocol";
    case 18:
      return "CMIP Protocol";
    default:
      return ByteToHex2(b);
  }
}

}  // namespace

// A code set of zero or below falls back to record 1, and a set above 7 is treated as 7. So 1 maps
// to 3, 6 to 8, and 12 to 9.
int32_t CodeSetNamingRecord(int codeSet) {
  if (codeSet <= 0) return 1;
  return std::min(codeSet, 7) + 2;
}

TProtocolDecoders::TProtocolDecoders(const TTraceFiles& files, TTraceConvert& convert, const TSettingsRec& settings,
                                     TProtocolOutput output)
    : Files(files), Convert(convert), Settings(settings), Out(std::move(output)) {}

// With no decoder attached this is 0, so Byte and Word then return 0 without touching a buffer.
uint32_t TProtocolDecoders::End() const {
  if (!Decoder) return 0;
  // The message's own bytes: a word dump's padding byte is not read.
  return Decoder->DataEnd();
}

uint8_t TProtocolDecoders::Byte(uint32_t pos) const { return pos < End() ? Decoder->DataBuffer[pos] : 0; }

// Little-endian, and any byte past End reads as 0. For example, bytes 34 12 give 0x1234; if only
// 34 is inside the data, the result is 0x0034.
uint16_t TProtocolDecoders::Word(uint32_t pos) const { return static_cast<uint16_t>(Byte(pos) | (Byte(pos + 1) << 8)); }

void TProtocolDecoders::Show(const std::string& text, TTraceAttr kind) const {
  if (Out.Line) Out.Line(text, kind);
}

// No callback means the walk is never cancelled.
bool TProtocolDecoders::Cancelled() const { return Out.Cancelled && Out.Cancelled(); }

// Sixteen bytes per line, checking for cancellation before each full line. The end is clipped to
// End(), and a start at or past the end prints nothing.
void TProtocolDecoders::DumpBytes(const std::string& prefix, uint32_t from, uint32_t to) const {
  to = std::min(to, End());
  std::string line;
  int count = 0;
  for (uint32_t i = from; i < to; ++i) {
    line += ByteToHex2(Decoder->DataBuffer[i]) + " ";
    if (++count == 16) {
      if (Cancelled()) return;
      Show(prefix + line, TTraceAttr::Data);
      line.clear();
      count = 0;
    }
  }
  if (count > 0 && !Cancelled()) Show(prefix + line, TTraceAttr::Data);
}

void TProtocolDecoders::ConvertMode(int32_t modeIndex, uint16_t startByte, uint8_t startBit, bool fixedLength,
                                    uint32_t sizeBits, uint8_t packType, int level, const std::string& namePrefix,
                                    int32_t length) {
  if (!Decoder) return;
  // The data's length is End(), so a mode conversion cannot read past the message even though the
  // whole buffer is handed over.
  const TTraceData data{std::span<const uint8_t>(Decoder->DataBuffer.data(), Decoder->DataBuffer.size()), End()};
  Convert.ConvertMode(data, modeIndex, startByte, startBit, fixedLength, sizeBits, packType, level, namePrefix, length);
}

// ------------------------------------------------------------ MBID

void TProtocolDecoders::ShowMbid(uint16_t number, uint32_t length, uint32_t start, int depth) {
  if (!Decoder) return;
  const std::string indent = Blanks(depth);
  std::string line = indent + "MBID_" + WordToHex4(number) + "_";
  // "MBID_" plus four hex digits and "_" is exactly ten characters. A name is appended only when
  // its record has the full record size; otherwise the line keeps the hex number.
  if (auto name = Files.MbidName(number); name && name->size() == kMbidNameRecordSize)
    line = line.substr(0, indent.size() + 10) + *name;
  Show(line, TTraceAttr::Mbid);

  const bool tq34 = Settings.KestalType == kMonitorTq34;
  // Element 114 shows only its VMI reference and no data, whatever its length.
  if (number == 114) {
    // The value is a VMI number: a word on TQ34, a byte otherwise.
    const uint32_t size = tq34 ? 2 : 1;
    if (start + size <= End() && Out.ShowVmiName) Out.ShowVmiName(tq34 ? Word(start) : Byte(start), depth);
    return;
  }
  if (length == 0) return;
  // The element's data never reaches past what was collected.
  length = start < End() ? std::min(length, End() - start) : 0;
  if (length == 0) return;

  std::optional<TMbidEntry> entry;
  // An index entry is looked up only in trace mode 2 with the index open. On a lookup failure the
  // error is reported under the index file's name and the data is not shown at all.
  if (Decoder->TraceMode == 2 && Files.MbidIndexOpen()) {
    if (TTraceError e = Files.MbidEntry(number, entry)) {
      e.Text = "MBID Index File";
      if (Out.Report) Out.Report(e);
      return;
    }
  }
  if (!entry || entry->MbidRef == -1) {
    DumpBytes(indent + " DATA = ", start, start + length);
    return;
  }
  if (entry->MbidIsMode) {
    const TTraceData data{std::span<const uint8_t>(Decoder->DataBuffer.data(), Decoder->DataBuffer.size()),
                          start + length};
    // The level is twice the depth because a conversion level indents two blanks, plus one level,
    // against four blanks per depth. At depth 1 the name sits at 4 blanks and the values sit at 6.
    Convert.ConvertMode(data, entry->MbidRef, static_cast<uint16_t>(start), 0, false, length * 8u, packtype::Unpacked,
                        2 * depth, std::string(), static_cast<int32_t>(length));
    return;
  }
  const TTraceData data{std::span<const uint8_t>(Decoder->DataBuffer.data(), Decoder->DataBuffer.size()),
                        start + length};
  // MbidRef is used here as a set offset; value -1 makes the set element be read from the data at
  // start.
  Show(indent + Convert.SetElementName(data, entry->MbidRef, -1, static_cast<uint16_t>(start), packtype::Unpacked, 0),
       TTraceAttr::Data);
}

// Byte classes: 0 closes a level; 80..DF open one (depth rises after the name); E0..FE stand
// alone; FF introduces a long form; 01..7F introduce a short form. The opening and standalone
// classes carry no data. For example, short form 05 03 AA BB CC is element 5 with 3 bytes, and the
// next element starts 5 bytes on.
void TProtocolDecoders::DecodeMbidList() {
  if (!Decoder) return;
  const uint32_t end = End();
  uint32_t pos = 0;
  int depth = 0;
  while (pos < end && !Cancelled()) {
    const uint8_t b = Byte(pos);
    if (b == 0) {
      // Depth never falls below 0, so an unmatched MBID_END prints at the left margin.
      depth = depth <= 1 ? 0 : depth - 1;
      Show(Blanks(depth) + "MBID_END", TTraceAttr::Mbid);
      pos += 1;
    } else if (b >= 0x80 && b <= 0xDF) {
      ShowMbid(b, 0, pos + 1, depth);
      ++depth;
      pos += 1;
    } else if (b >= 0xE0 && b <= 0xFE) {
      ShowMbid(b, 0, pos + 1, depth);
      pos += 1;
    } else if (b == 0xFF) {
      // Long form: FF n number(16) [length(16) when n is FF].
      if (pos + 4 > end) break;
      const uint8_t n = Byte(pos + 1);
      const uint16_t number = Word(pos + 2);
      uint32_t header = 4, length = n;
      if (n == 0xFF) {
        if (pos + 6 > end) break;
        header = 6;
        length = Word(pos + 4);
      }
      ShowMbid(number, length, pos + header, depth);
      pos += header + length;
    } else {
      // Short form: number n [length(16) when n is FF].
      if (pos + 2 > end) break;
      const uint8_t n = Byte(pos + 1);
      uint32_t header = 2, length = n;
      if (n == 0xFF) {
        if (pos + 4 > end) break;
        header = 4;
        length = Word(pos + 2);
      }
      ShowMbid(b, length, pos + header, depth);
      pos += header + length;
    }
  }
}

// Each record is number(16) then length(16). A number whose high byte is FF is a container: its
// contents are walked one depth deeper and closed by END_MBID. The position always advances by the
// stated length, even past end, so a long record ends the walk.
void TProtocolDecoders::DecodeMbidExtent(uint32_t pos, uint32_t end, int depth) {
  while (pos + 4 <= end && !Cancelled()) {
    const uint16_t number = Word(pos);
    const uint32_t length = Word(pos + 2);
    // For example, pos 0, length 0x20 and end 0x10 give contentEnd 0x10, so 12 data bytes are
    // shown.
    const uint32_t contentEnd = std::min(pos + 4 + length, end);
    if ((number >> 8) == 0xFF) {
      ShowMbid(number, 0, pos + 4, depth);
      DecodeMbidExtent(pos + 4, contentEnd, depth + 1);
      Show(Blanks(depth) + "END_MBID", TTraceAttr::Mbid);
    } else {
      // A record longer than its extent is clipped to it.
      ShowMbid(number, contentEnd - (pos + 4), pos + 4, depth);
    }
    pos += 4 + length;
  }
}

// Bytes 80 FF read as the word 0xFF80. DecodeMbidExtent, starting on that same header, therefore
// shows each top record as a container with its own END_MBID. The walk stops at the first record
// not starting 80 FF.
void TProtocolDecoders::DecodeMbidRecords() {
  if (!Decoder) return;
  const uint32_t end = End();
  uint32_t pos = 0;
  while (pos + 4 <= end && Byte(pos) == 0x80 && Byte(pos + 1) == 0xFF && !Cancelled()) {
    const uint32_t length = Word(pos + 2);
    DecodeMbidExtent(pos, std::min(pos + 4 + length, end), 0);
    pos += 4 + length;
  }
}

// ------------------------------------------------------------ DSS1

std::string TProtocolDecoders::NameThrough(int32_t reserved, uint16_t value) const {
  // ReadModeRecord returns an error on failure, so both reads must succeed and the second record
  // must be a named range. Otherwise only the low byte is shown; for example 0x1C gives "1C".
  TModeRecord holder, naming;
  if (!Files.ReadModeRecord(reserved, holder) && !Files.ReadModeRecord(holder.Ref, naming) &&
      naming.Kind == modekind::NamedRange) {
    const TTraceData none{};
    // The value is passed as the byte position with zero bits. AppendSynonym then names that
    // argument itself and never reads the empty data.
    return Convert.SynonymName(none, naming.SynChain, value, 0, packtype::Unpacked, 0);
  }
  return ByteToHex2(static_cast<uint8_t>(value));
}

void TProtocolDecoders::ElementContents(uint16_t caseValue, uint32_t from, uint32_t to, bool singleOctet) {
  const std::string indent = kDss1Indent;
  auto dump = [&] {
    if (singleOctet) {
      // A one-byte element shows only its low four bits; for example 0xA1 gives "01".
      Show(indent + "    IE_DATA = " + ByteToHex2(Byte(from) & 0x0F), TTraceAttr::Data);
      return;
    }
    std::string hex;
    for (uint32_t i = from; i < to; ++i) hex += ByteToHex2(Byte(i));
    Show(indent + "    IE_DATA = " + hex, TTraceAttr::Data);
  };
  TModeRecord holder, structure;
  std::vector<TFieldRecord> fields;
  // Reserved record 2 leads to the element structure. Any failed read, or a target that is not a
  // structure, dumps the bytes.
  if (Files.ReadModeRecord(2, holder) || Files.ReadModeRecord(holder.Ref, structure) ||
      structure.Kind != modekind::Structure || Files.ReadFieldRecords(holder.Ref, fields)) {
    dump();
    return;
  }
  // Fields are tried in record order. An ELSE variant met before the matching case wins, and a
  // matching case without a mode dumps the bytes.
  for (const TFieldRecord& f : fields) {
    if (f.TagRef == -1) continue;  // not a variant
    if (f.FieldFlags & fieldflag::Else) {
      dump();
      return;
    }
    if (f.CaseValue != caseValue) continue;
    if (f.FieldMode < 0) {
      dump();
      return;
    }
    // The element is converted within its own bytes.
    const TTraceData data{std::span<const uint8_t>(Decoder->DataBuffer.data(), Decoder->DataBuffer.size()), to};
    // Level 2 with the DSS1 indent as prefix, limited to the element's own length.
    Convert.ConvertMode(data, f.FieldMode, static_cast<uint16_t>(from), 0, false,
                        static_cast<uint32_t>(std::max(f.FieldSizeBits, 0)), packtype::Unpacked, 2, indent,
                        static_cast<int32_t>(to - from));
    return;
  }
  // No variant for this element: its contents are not shown.
}

void TProtocolDecoders::DecodeDss1() {
  if (!Decoder) return;
  const uint32_t end = End();
  const std::string indent = kDss1Indent;
  if (end == 0) return;
  // Anything not starting with discriminator 8 is dumped whole, 16 bytes per line.
  if (Byte(0) != kQ931Discriminator) {
    DumpBytes(indent + " DATA = ", 0, end);
    return;
  }
  Show(indent + "PROT DESCR    = DSS1", TTraceAttr::Data);
  if (end < 2) return;
  // The call-reference length is the low four bits of byte 1. For example, 08 02 81 23 05 gives
  // flag True, reference "0123", and message type 05 named through record 0.
  const uint32_t refLength = Byte(1) & 0x0F;
  uint32_t pos = 2;
  if (refLength > 0) {
    // The call reference: flag and value in its first byte, then the rest.
    if (pos >= end) return;
    Show(indent + ((Byte(pos) & 0x80) ? "CALL REF FLAG = True" : "CALL REF FLAG = False"), TTraceAttr::Data);
    std::string value = ByteToHex2(Byte(pos) & 0x7F);
    for (uint32_t i = 1; i < refLength && pos + i < end; ++i) value += ByteToHex2(Byte(pos + i));
    Show(indent + "CALL REF      = " + value, TTraceAttr::Data);
    pos += refLength;
  }
  if (pos >= end) return;
  Show(indent + "MSG TYPE      = " + NameThrough(0, Byte(pos) & 0x7F), TTraceAttr::Dss1Msg);
  ++pos;

  // A locking shift lasts until the next locking shift. A non-locking shift overrides it for one
  // element.
  int lockedSet = 0;  // the code set of a locking shift
  int nextSet = -1;   // a non-locking shift: the code set of the next element only
  while (pos < end && !Cancelled()) {
    const uint8_t d = Byte(pos);
    // For example, a locked set 6 is named through record 8; the default set 0 is named through
    // record 1.
    const int codeSet = nextSet >= 0 ? nextSet : lockedSet;
    const int32_t naming = CodeSetNamingRecord(codeSet);
    bool shiftElement = false;
    if (d & 0x80) {
      // Elements A0..AF are named by their full byte. Shifts (90..9F) and other single-octet
      // elements are named by their high four bits.
      if ((d & 0x70) == 0x20) {
        Show(indent + "  IE = " + NameThrough(naming, d), TTraceAttr::IE);
      } else if ((d & 0xF0) == 0x90) {
        shiftElement = true;
        Show(indent + "  IE = " + NameThrough(naming, d & 0xF0), TTraceAttr::IE);
        Show(indent + "    New CodeSet   = " + ByteToHex2(d & 7), TTraceAttr::Data);
        // Bit 0x08 set means non-locking. For example, 96 locks code set 6, while 9D selects set 5
        // for the next element only.
        const bool locking = (d & 0x08) == 0;
        Show(indent + "    Locking Shift = " + (locking ? "True " : "False"), TTraceAttr::Data);
        if (locking) {
          lockedSet = d & 7;
          nextSet = -1;
        } else {
          nextSet = d & 7;
        }
      } else {
        Show(indent + "  IE = " + NameThrough(naming, d & 0xF0), TTraceAttr::IE);
        ElementContents(d & 0xF0, pos, pos + 1, true);
      }
      pos += 1;
    } else {
      const uint8_t e = d & 0x7F;
      Show(indent + "  IE = " + NameThrough(naming, e), TTraceAttr::IE);
      // With no length byte the element's name is shown and the walk stops.
      if (pos + 1 >= end) break;  // the length byte is missing
      const uint32_t n = Byte(pos + 1);
      const uint32_t from = pos + 2;
      // The shown bytes are clipped to the message. The next position still uses the full length,
      // so an overlong element ends the walk.
      const uint32_t to = std::min(from + n, end);
      // Facility and element 13 bypass the element structure: a raw dump headed by the profile of
      // their first content byte.
      if (e == kIeFacility || e == kIe13) {
        // Dumped by the length byte, with the protocol profile of its first byte.
        if (from < to) Show(indent + "    Protocol Profile = " + ProfileText(Byte(from)), TTraceAttr::Data);
        std::string hex;
        for (uint32_t i = from; i < to; ++i) hex += ByteToHex2(Byte(i));
        Show(indent + "    IE_DATA = " + hex, TTraceAttr::Data);
      } else {
        ElementContents(e, from, to, false);
      }
      pos = from + n;
    }
    // A non-locking shift lasts for the one element after it.
    if (!shiftElement && nextSet >= 0) nextSet = -1;
  }
}

// ------------------------------------------------------------ error messages

bool TProtocolDecoders::DecodeErrorMessage() {
  if (!Decoder) return false;
  // The report holds at least the words 0..14 and byte 33.
  if (End() < 34) return false;
  auto w = [this](int i) { return Word(static_cast<uint32_t>(i) * 2u); };
  // Word 4 is the error number. Its text must have the full record size, or the message is not
  // decoded here.
  const std::optional<std::string> text = Files.ErrorText(w(4));
  if (!text || text->size() != kErrorTextRecordSize) return false;
  char number[16];
  // Right-aligned in five columns; for example 42 gives "   42".
  std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(w(4)));
  std::string line = std::string(number) + "=" + *text + "PCE=>" + WordToHex4(w(0)) + " DATA=>";
  for (int i = 5; i <= 9; ++i) line += WordToHex4(w(i)) + (i < 9 ? " " : "");
  line += std::string(7, ' ') + Decoder->MsgTime;
  Show(line, TTraceAttr::Msg);
  // PC shows word 14 before word 13, with a colon between them.
  Show("                       FMM=>" + WordToHex4(w(11)) + " CODE=>" + WordToHex4(w(12)) + " PC=>" +
           WordToHex4(w(14)) + ":" + WordToHex4(w(13)) + " EP=>" + ByteToHex2(Byte(33)),
       TTraceAttr::Data);
  return true;
}

}  // namespace quv
