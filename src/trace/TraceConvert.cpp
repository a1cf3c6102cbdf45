#include "trace/TraceConvert.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/ErrorReport.h"
#include "base/StringHelpers.h"
#include "settings/SettingsRec.h"

namespace quv {

namespace {

// Short-form array lines end before this column.
constexpr size_t kShortFormWidth = 59;
constexpr int kDefaultRightCol = 80;

// Upper-case hexadecimal with at least `digits` digits (a wider value keeps
// all of its digits).
std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[value & 15u]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

// At least five decimal digits, a minus sign before a negative index.
std::string Dec5(int32_t value) {
  // Written by hand: this runs for every array element.
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  const bool negative = value < 0;
  uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int digits = 0;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    ++digits;
  } while (v != 0);
  while (digits < 5) {
    *--p = '0';
    ++digits;
  }
  if (negative) *--p = '-';
  return std::string(p, end);
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int64_t Clamp(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

// Binary digits of count - 1, at least 1: the width of a set's values.
int SetWidth(uint16_t count) {
  int bits = 1;
  while (count > 1 && ((count - 1u) >> bits) != 0) ++bits;
  return bits;
}

bool SimpleElement(uint8_t kind) {
  switch (kind) {
    case modekind::Bit:
    case modekind::Bool:
    case modekind::Int:
    case modekind::Bin:
    case modekind::Char:
    case modekind::LongInt:
      return true;
    default:
      return false;
  }
}

// The part of a line before its first "=".
std::string NamePart(const std::string& line) { return line.substr(0, line.find('=')); }

}  // namespace

// ------------------------------------------------------------ data

int64_t TTraceData::End() const { return static_cast<int64_t>(std::min(Length, Buffer.size())); }

uint8_t TTraceData::At(int64_t pos) const { return pos >= 0 && pos < End() ? Buffer[static_cast<size_t>(pos)] : 0; }

TBitPos TBitPos::FromBits(int64_t bits) {
  if (bits < 0) bits = 0;
  return TBitPos{bits / 8, static_cast<int>(bits % 8)};
}

uint32_t ExtractBits32(const TTraceData& data, int64_t bytePos, int bitPos, int length, uint8_t packType) {
  if (length <= 0) return 0;
  if (length > 32) length = 32;
  if (bitPos < 0) bitPos = 0;
  bytePos += bitPos / 8;
  bitPos %= 8;
  // Eight bytes hold any 32 bits at any bit position.
  uint64_t word = 0;
  if (packType == packtype::Pack) {
    for (int i = 0; i < 8; ++i) word = (word << 8) | data.At(bytePos + i);
    word >>= 64 - bitPos - length;
  } else {
    for (int i = 0; i < 8; ++i) word |= static_cast<uint64_t>(data.At(bytePos + i)) << (8 * i);
    word >>= bitPos;
  }
  const uint64_t mask = (uint64_t{1} << length) - 1;
  return static_cast<uint32_t>(word & mask);
}

uint16_t ExtractBits16(const TTraceData& data, int64_t bytePos, int bitPos, int length, uint8_t packType) {
  return static_cast<uint16_t>(ExtractBits32(data, bytePos, bitPos, std::min(length, 16), packType));
}

// ------------------------------------------------------------ run state

// One conversion: its data, its budget, the modes being converted (to find a
// mode that reaches itself) and the failures already reported.
struct TTraceConvert::TRun {
  TTraceData Data;
  int32_t TopMode = -1;
  uint32_t Steps = 0;
  bool Stopped = false;
  std::vector<int32_t> Path;
  std::vector<int32_t> EndChecked;
  std::vector<std::string> Reported;
};

class TTraceConvert::TRunScope {
 public:
  TRunScope(TTraceConvert& convert, const TTraceData& data, int32_t topMode) : C(convert), Saved(convert.Run) {
    R.Data = data;
    R.TopMode = topMode;
    C.Run = &R;
  }
  ~TRunScope() { C.Run = Saved; }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

 private:
  TTraceConvert& C;
  TRun* Saved;
  TRun R;
};

// One structure level.
struct TTraceConvert::TLevel {
  int Level = 0;
  std::string Indent;
  int64_t Origin = 0;  // where the level began (bits); Extent counts from here
  int64_t Start = 0;   // field offsets count from here (bits); moved by some fields
  int64_t Limit = 0;   // fields start before this byte
  uint8_t Pack = packtype::Unpacked;
  int64_t Used = 0;    // bits taken by the field being converted
  int64_t Extent = 0;  // bits
  bool CaseMatched = false;
  bool Ended = false;  // a read error ends the level
  std::string Line;
};

// An array as its mode record or its field record describes it.
struct TTraceConvert::TArray {
  uint8_t Kind = 0;
  uint8_t SubKind = 0;
  int32_t ElemMode = -1;
  int32_t SynChain = -1;
  TArrayDim Dims[3];
  uint16_t NameFlags = 0;
  int32_t ElemSizeBits = 0;
  uint8_t Pack = packtype::Unpacked;

  // The array a field record describes inline.
  static TArray OfField(const TFieldRecord& f, uint16_t flags, uint8_t pack) {
    TArray a;
    a.Kind = f.ElemKind;
    a.SubKind = f.ElemSubKind;
    a.ElemMode = f.FieldMode;
    a.SynChain = f.ElemSynChain;
    a.Dims[0] = f.Dim1;
    a.Dims[1] = f.Dim2;
    a.Dims[2] = f.Dim3;
    a.NameFlags = flags & 0x07u;
    a.ElemSizeBits = f.ElemSizeBits;
    a.Pack = pack;
    return a;
  }
};

TTraceConvert::TTraceConvert(const TTraceFiles& files, const TSettingsRec& settings, TConvertOutput output)
    : Files(files), Settings(settings), Out(std::move(output)) {}

uint16_t TTraceConvert::Bits16(int64_t pos, int64_t length, uint8_t packType) const {
  return ExtractBits16(Run->Data, pos / 8, static_cast<int>(pos % 8), static_cast<int>(Clamp(length, 0, 16)), packType);
}

uint32_t TTraceConvert::Bits32(int64_t pos, int64_t length, uint8_t packType) const {
  return ExtractBits32(Run->Data, pos / 8, static_cast<int>(pos % 8), static_cast<int>(Clamp(length, 0, 32)), packType);
}

void TTraceConvert::Emit(const std::string& text) {
  if (Out.Line) Out.Line(text, TTraceAttr::Data);
}

void TTraceConvert::ReportOnce(const TTraceError& error) {
  if (!error) return;
  std::string key = std::to_string(error.Kind) + ":" + std::to_string(error.Code) + ":" + error.Text;
  if (std::find(Run->Reported.begin(), Run->Reported.end(), key) != Run->Reported.end()) return;
  Run->Reported.push_back(std::move(key));
  if (Out.Report) Out.Report(error);
}

void TTraceConvert::ReportDamage(const std::string& what, int32_t index) {
  ReportOnce(TTraceError::Report(rk::TraceFileRead, 0,
                                 Files.FileName(".mod") + "\r" + what + LongToHex8(static_cast<uint32_t>(index))));
}

bool TTraceConvert::Step() {
  if (Run->Stopped) return false;
  if (++Run->Steps > MaxSteps) {
    Run->Stopped = true;
    ReportDamage("Conversion stopped after too many steps. Mode index = ", Run->TopMode);
    return false;
  }
  return true;
}

bool TTraceConvert::Halted() {
  if (!Run->Stopped && Out.Cancelled && Out.Cancelled()) Run->Stopped = true;
  return Run->Stopped;
}

void TTraceConvert::Pump() {
  if (Out.Pump) Out.Pump();
}

// ------------------------------------------------------------ entry points

TBitPos TTraceConvert::ConvertMode(const TTraceData& data, int32_t modeIndex, uint16_t startByte, uint8_t startBit,
                                   bool fixedLength, uint32_t sizeBits, uint8_t packType, int level,
                                   const std::string& namePrefix, int32_t length) {
  TRunScope scope(*this, data, modeIndex);
  const int64_t start = int64_t{startByte} * 8 + startBit;
  return TBitPos::FromBits(
      ConvertLevel(modeIndex, start, fixedLength, sizeBits, packType, std::max(level, 0), namePrefix, length));
}

std::string TTraceConvert::SetElementName(const TTraceData& data, int32_t offset, int32_t value, uint16_t bytePos,
                                          uint8_t packType, uint8_t bitPos) {
  TRunScope scope(*this, data, -1);
  const int64_t given = value == -1 ? -1 : int64_t{static_cast<uint16_t>(value)};
  return SetText(offset, given, int64_t{bytePos} * 8 + bitPos, packType, 16);
}

std::string TTraceConvert::SynonymName(const TTraceData& data, int32_t chainStart, uint16_t bytePos, uint8_t bitPos,
                                       uint8_t packType, int bits) {
  TRunScope scope(*this, data, -1);
  return SynonymText(chainStart, int64_t{bytePos} * 8 + bitPos, packType, std::max(bits, 0), bytePos);
}

std::string TTraceConvert::IndexText(int32_t value, int32_t namesOffset, uint16_t flags, int dimension) {
  if (namesOffset < 0) return Dec5(value);
  std::optional<TRunScope> scope;
  if (!Run) scope.emplace(*this, TTraceData{}, -1);
  const auto v = static_cast<uint16_t>(value);
  if (dimension >= 1 && dimension <= 3 && (flags & (1u << (dimension - 1))) != 0)
    return SynonymText(namesOffset, 0, packtype::Unpacked, 0, v);
  return SetText(namesOffset, v, 0, packtype::Unpacked, 16);
}

// ------------------------------------------------------------ one level

int64_t TTraceConvert::ConvertLevel(int32_t modeIndex, int64_t start, bool fixedLength, int64_t sizeBits,
                                    uint8_t packType, int level, const std::string& namePrefix, int64_t length,
                                    bool keepPrefix) {
  if (level > kMaxConvertLevel || Halted() || !Step()) return 0;
  // A fixed length (a VARLENGTH tag) counts from the start of the value, as
  // any other length does; the data's end bounds both. (It is still handed
  // on through synonyms.)
  const int64_t limit = std::min(start / 8 + length, Run->Data.End());

  // A mode inside itself would repeat until the depth limit (or, with a few
  // fields, far longer): it is damage.
  if (std::find(Run->Path.begin(), Run->Path.end(), modeIndex) != Run->Path.end()) {
    ReportDamage("Mode refers to itself. Mode index = ", modeIndex);
    return 0;
  }
  TModeRecord mode;
  if (TTraceError error = Files.ReadModeRecord(modeIndex, mode)) {
    ReportOnce(error);
    return 0;
  }
  Run->Path.push_back(modeIndex);
  struct TPop {
    std::vector<int32_t>& Path;
    ~TPop() { Path.pop_back(); }
  } pop{Run->Path};

  if (mode.Kind != modekind::Structure)
    return ConvertSingle(mode, start, fixedLength, sizeBits, packType, level, namePrefix, length, limit, keepPrefix);

  TLevel c;
  c.Level = level;
  c.Indent.assign(2 * static_cast<size_t>(level + 1), ' ');
  c.Origin = c.Start = start;
  c.Limit = limit;
  c.Pack = mode.PackType(packType);
  if (!namePrefix.empty()) {
    const std::string name = NamePart(namePrefix);
    if (HasNonBlank(name)) Emit(name);
  }
  const int64_t count = Files.ModeRecordCount();
  int64_t i = int64_t{modeIndex} + 1;
  for (; i < count && !c.Ended; ++i) {
    Pump();
    if (Halted() || !Step()) break;
    TModeRecordBytes raw{};
    if (TTraceError error = Files.ReadRawModeRecord(static_cast<int32_t>(i), raw)) {
      ReportOnce(error);
      break;
    }
    if (GetU16(&raw[modeoff::StructKey]) != mode.StructKey) break;
    TFieldRecord field;
    if (!DecodeFieldRecord(raw, field)) {
      TFieldRecord again;
      ReportOnce(Files.ReadFieldRecord(static_cast<int32_t>(i), again));
      break;
    }
    ConvertField(c, field);
  }
  if (i >= count && !c.Ended && !Run->Stopped) CheckFileEnd(modeIndex);
  return c.Extent;
}

void TTraceConvert::CheckFileEnd(int32_t modeIndex) {
  // The fields ran to the last whole record: a record cut short behind it is
  // a read error. Checked once per structure and conversion.
  if (std::find(Run->EndChecked.begin(), Run->EndChecked.end(), modeIndex) != Run->EndChecked.end()) return;
  Run->EndChecked.push_back(modeIndex);
  std::vector<TFieldRecord> fields;
  ReportOnce(Files.ReadFieldRecords(modeIndex, fields));
}

int64_t TTraceConvert::ConvertSingle(const TModeRecord& mode, int64_t start, bool fixedLength, int64_t sizeBits,
                                     uint8_t packType, int level, const std::string& namePrefix, int64_t length,
                                     int64_t limit, bool keepPrefix) {
  const uint8_t pack = mode.PackType(packType);
  // A value never reaches beyond its mode's size nor beyond the room the
  // caller gives it (a whole message hands down all of its bits).
  int64_t len = std::max<int64_t>(sizeBits, 0);
  if (mode.SizeBits > 0) len = len > 0 ? std::min<int64_t>(len, mode.SizeBits) : mode.SizeBits;
  const std::string indent(2 * static_cast<size_t>(level + 1), ' ');
  // A synonym hands its line on as it is: the value stays where the
  // synonym's own value would have been, however many synonyms lead to it.
  std::string line = !keepPrefix && namePrefix.size() < indent.size() ? indent : namePrefix;

  switch (mode.Kind) {
    case modekind::Synonym:
      if (mode.SubKind == modekind::Set) {
        line += SetText(mode.Ref, -1, start, pack, len);
        break;
      }
      if (mode.SubKind == modekind::Range && (mode.ModeFlags & modeflag::ValueByName) != 0) {
        line += SynonymText(mode.SynChain, start, pack, len, 0);
        break;
      }
      return ConvertLevel(mode.Ref, start, fixedLength, sizeBits, pack, level + 1, line, length, true);
    case modekind::Array: {
      TArray a;
      a.Kind = mode.SubKind;
      a.SubKind = mode.ElemSubKind;
      a.ElemMode = mode.Ref;
      a.SynChain = mode.SynChain;
      a.Dims[0] = mode.Dim1;
      a.Dims[1] = mode.Dim2;
      a.Dims[2] = mode.Dim3;
      a.NameFlags = mode.ModeFlags & 0x07u;
      a.ElemSizeBits = mode.ElemSizeBits;
      a.Pack = pack;
      return WalkArray(a, start, limit, -1, level, indent, line);
    }
    case modekind::NamedRange:
      line += SynonymText(mode.SynChain, start, pack, len, 0);
      break;
    default:
      AppendValue(line, mode.Kind, start, len, pack, mode.Ref, nullptr);
      break;
  }
  if (HasNonBlank(line)) Emit(line);
  return len;
}

// ------------------------------------------------------------ one field

void TTraceConvert::ConvertField(TLevel& c, const TFieldRecord& f) {
  const bool isArray = f.FieldKind == modekind::Array;
  const uint16_t flags = f.FieldFlags;
  // An ARRAY field's bits 0..2 name its indexes; its bit 4 is VARLENGTH only
  // with a length tag.
  const bool elseVariant = !isArray && (flags & fieldflag::Else) != 0;
  const bool optPar = !isArray && (flags & fieldflag::OptPar) != 0;
  const bool varPar = (flags & fieldflag::VarPar) != 0;
  const bool byteBoundary = (flags & fieldflag::ByteBoundary) != 0;
  const bool varLength = (flags & fieldflag::VarLength) != 0 && (!isArray || f.TagRef != -1);
  const int64_t offset = int64_t{f.WordOffset} * 8 + f.BitOffset;

  if (c.Start / 8 + f.WordOffset >= c.Limit) return;
  c.Used = 0;
  c.Line = c.Indent + f.FieldName + " = ";
  const uint8_t pack = f.PackType(c.Pack);
  const bool lengthTag = f.TagRef != -1 && (varLength || byteBoundary);

  if (f.TagRef != -1) {
    TTagRecord tag;
    if (TTraceError error = Files.ReadTagRecord(f.TagRef, tag)) {
      ReportOnce(error);
      c.Ended = true;
      return;
    }
    if (!lengthTag) {
      // A CASE variant: present when its tag holds its value; an ELSE
      // variant when no variant of its group was.
      const uint16_t value =
          Bits16(c.Start + int64_t{tag.BytePos} * 8 + tag.BitPos, tag.SizeBits, tag.PackType(c.Pack));
      if (!(value == f.CaseValue || (elseVariant && !c.CaseMatched))) return;
      c.CaseMatched = true;
    } else {
      // The tag gives a length (CaseValue adjusts it); the tag's own bit
      // position counts, not the level's.
      const uint16_t t = static_cast<uint16_t>(
          Bits16((c.Start / 8 + tag.BytePos) * 8 + tag.BitPos, tag.SizeBits, tag.PackType(c.Pack)) + f.CaseValue);
      const int64_t p = c.Start + offset;
      if (f.FieldKind == modekind::Synonym) {
        c.Used = ConvertLevel(f.FieldMode, p, true, f.FieldSizeBits, pack, c.Level + 1, c.Line, t);
        FieldDone(c, f);
        return;
      }
      if (isArray) {
        const TArray a = TArray::OfField(f, flags, pack);
        const int64_t limit = byteBoundary ? c.Limit : std::min(p / 8 + t, c.Limit);
        c.Used = WalkArray(a, p, limit, byteBoundary ? t : -1, c.Level, c.Indent, c.Line);
        FieldDone(c, f);
        return;
      }
      // Any other kind is a plain value whose size moves the start.
    }
  }
  if (f.TagRef == -1) c.CaseMatched = false;

  const int64_t p0 = c.Start / 8 + f.WordOffset;
  if (varPar) {
    // The byte at the field is the offset of a length byte; the value follows it.
    const int64_t at = p0 + Run->Data.At(p0);
    ConvertLevel(f.FieldMode, (at + 1) * 8, false, f.FieldSizeBits, pack, c.Level + 1, c.Line, Run->Data.At(at));
    return;
  }
  if (optPar) {
    // The byte at the field is the offset of a list of elements: an id byte
    // (0 ends the list), a length byte n and n bytes.
    int64_t t = p0 + Run->Data.At(p0);
    while (t < Run->Data.End() && Run->Data.At(t) != 0) {
      Pump();
      if (Halted()) break;
      const int64_t n = Run->Data.At(t + 1);
      ConvertLevel(f.FieldMode, t * 8, false, f.FieldSizeBits, pack, c.Level + 1, c.Line, n + 2);
      t += n + 2;
    }
    return;
  }

  const int64_t p = c.Start + offset;
  switch (f.FieldKind) {
    case modekind::Synonym:
      c.Used = ConvertLevel(f.FieldMode, p, false, f.FieldSizeBits, pack, c.Level + 1, c.Line,
                            c.Limit - c.Start / 8 - f.WordOffset);
      FieldDone(c, f);
      return;
    case modekind::Array: {
      c.Used = WalkArray(TArray::OfField(f, flags, pack), p, c.Limit, -1, c.Level, c.Indent, c.Line);
      break;
    }
    default:
      AppendValue(c.Line, f.FieldKind, p, f.FieldSizeBits, pack, f.FieldMode, &f.DomainName);
      c.Used = std::max<int64_t>(f.FieldSizeBits, 0);
      break;
  }
  FieldDone(c, f);
  if (HasNonBlank(c.Line)) Emit(c.Line);
  c.Line.clear();
}

void TTraceConvert::FieldDone(TLevel& c, const TFieldRecord& f) {
  const bool isArray = f.FieldKind == modekind::Array;
  const uint16_t flags = f.FieldFlags;
  const bool varLength = (flags & fieldflag::VarLength) != 0 && (!isArray || f.TagRef != -1);
  const bool byteBoundary = (flags & fieldflag::ByteBoundary) != 0;
  const int64_t used = std::max<int64_t>(c.Used, 0);
  // The extent counts from where the level began, also after the start moved.
  const int64_t end = (c.Start - c.Origin) + int64_t{f.WordOffset} * 8 + f.BitOffset + used;
  c.Extent = std::max(c.Extent, end);
  if ((flags & fieldflag::AdjustOffset) != 0 || varLength || byteBoundary) {
    c.Start += used;
    if (byteBoundary && c.Start % 8 != 0) c.Start += 8 - c.Start % 8;
  }
  c.Used = 0;
}

// ------------------------------------------------------------ values

void TTraceConvert::AppendValue(std::string& line, uint8_t kind, int64_t pos, int64_t len, uint8_t packType,
                                int32_t setBlock, const std::string* domainName) {
  switch (kind) {
    case modekind::Bool:
      line += Bits16(pos, 1, packType) != 0 ? "True" : "False";
      break;
    case modekind::Int:
      line += Hex(Bits16(pos, 16, packType), 4) + " ";
      break;
    case modekind::Ptr:
    case modekind::Ref:
      line += Hex(Bits16(pos, 16, packType), 4) + " " + Hex(Bits16(pos + 16, 16, packType), 4) + " ";
      break;
    case modekind::Set:
      line += SetText(setBlock, -1, pos, packType, len);
      break;
    case modekind::Char:
      line += static_cast<char>(Bits16(pos, len > 0 ? len : 8, packType) & 0xFFu);
      if (domainName) line += ' ';
      break;
    case modekind::Bit:
    case modekind::Range:
    case modekind::Bin:
    case modekind::NamedRange:
      AppendBitString(line, pos, len, packType, line.size());
      break;
    case modekind::ExtentionBit:
      AppendBitString(line, pos, 1, packType, line.size());
      break;
    case modekind::LongInt:
      line += Hex(Bits32(pos, 32, packType), 8) + " ";
      break;
    case modekind::LongRef:
    case modekind::LongPtr:
      line += Hex(Bits32(pos, 32, packType), 8) + " " + Hex(Bits16(pos + 32, 16, packType), 4) + " ";
      break;
    default:
      line += "*** UNDEFINED = ";
      if (domainName) line += *domainName + " domain_mode_type = ";
      line += Hex(kind, 2);
      break;
  }
}

void TTraceConvert::AppendBitString(std::string& line, int64_t pos, int64_t len, uint8_t packType,
                                    size_t continueWidth) {
  if (len < 0) len = 0;
  if (len <= 8) {
    line += Hex(Bits16(pos, len, packType), len > 4 ? 2 : 1) + " ";
    return;
  }
  if (len <= 16 && packType != packtype::Pack) {
    line += Hex(Bits16(pos, len, packType), 4) + " ";
    return;
  }
  // Byte by byte, each at the value's bit position; as far as the data goes.
  const int bit = static_cast<int>(pos % 8);
  const int rightCol = Out.RightCol ? Out.RightCol() : kDefaultRightCol;
  int64_t byte = pos / 8;
  for (int64_t remain = len; remain > 0; remain -= 8, ++byte) {
    if (byte >= Run->Data.End() || Halted() || !Step()) break;
    if (static_cast<int64_t>(line.size()) + 3 > rightCol && line.size() > continueWidth) {
      Emit(line);
      line.assign(continueWidth, ' ');
    }
    line += Hex(Bits16(byte * 8 + bit, std::min<int64_t>(remain, 8), packType), 2) + " ";
  }
}

std::string TTraceConvert::SetText(int32_t offset, int64_t value, int64_t pos, uint8_t packType, int64_t fallbackBits) {
  uint16_t count = 0;
  if (TTraceError error = Files.ReadSetCount(offset, count)) {
    // Without the block the value shows in hexadecimal, as wide as its room.
    ReportOnce(error);
    const int64_t bits = Clamp(fallbackBits, 1, 16);
    const uint32_t v = value < 0 ? Bits16(pos, bits, packType) : static_cast<uint32_t>(value);
    return Hex(v, bits > 8 ? 4 : 2);
  }
  const uint32_t v = value < 0 ? Bits16(pos, SetWidth(count), packType) : static_cast<uint32_t>(value);
  const int digits = count < 256 ? 2 : 4;
  if (v < count && Settings.ConvertSetElements) {
    TSetElement element;
    if (TTraceError error = Files.SetElementName(offset, v, element)) {
      ReportOnce(error);
      return Hex(v, digits);
    }
    if (element.Named) return LowerAscii(element.Name);
    return Hex(v, digits) + " ";
  }
  return Hex(v, digits);
}

std::string TTraceConvert::SynonymText(int32_t chainStart, int64_t pos, uint8_t packType, int64_t bits,
                                       uint16_t value) {
  const uint16_t v = bits > 0 ? Bits16(pos, bits, packType) : value;
  TSynonymLookup found;
  if (TTraceError error = Files.SynonymName(chainStart, v, found))
    ReportOnce(error);
  else if (found.Found)
    return Hex(v, 4) + "(" + TrimRight(found.Syn.SynName) + ")";
  return Hex(v, bits == 0 ? 4 : bits <= 4 ? 1 : bits <= 8 ? 2 : 4);
}

// ------------------------------------------------------------ arrays

int64_t TTraceConvert::WalkArray(const TArray& a, int64_t start, int64_t limit, int64_t fixedCount, int level,
                                 const std::string& indent, std::string& line) {
  // Unpacked elements take a byte, or whole words.
  int64_t size = a.ElemSizeBits;
  if (a.Pack == packtype::Unpacked) size = a.ElemSizeBits <= 8 ? 8 : (int64_t{a.ElemSizeBits} + 15) / 16 * 16;
  size = std::max<int64_t>(size, 1);
  int64_t count = 1;
  for (const TArrayDim& d : a.Dims) count *= std::max<int64_t>(int64_t{d.High} - d.Low + 1, 0);
  if (fixedCount >= 0) count = fixedCount;

  if (line.find('=') != std::string::npos) {
    const std::string name = NamePart(line);
    if (HasNonBlank(name)) Emit(name);
  }
  line.clear();

  const bool shortForm =
      !Settings.VerboseConversion && SimpleElement(a.Kind) && (a.SubKind == 0 || SimpleElement(a.SubKind));
  const bool setElements = a.Kind == modekind::Set || (a.Kind == modekind::Synonym && a.SubKind == modekind::Set);
  const bool descend =
      !setElements && (a.Kind == modekind::Synonym || a.Kind == modekind::Structure || a.Kind == modekind::Array);
  // A SET element's mode (or its synonym's) holds the set's block.
  int32_t setBlock = -1;
  if (setElements) {
    TModeRecord element;
    if (TTraceError error = Files.ReadModeRecord(a.ElemMode, element))
      ReportOnce(error);
    else
      setBlock = element.Ref;
  }
  const bool second = a.Dims[1].Low != a.Dims[1].High;
  const bool third = second && a.Dims[2].Low != a.Dims[2].High;
  int32_t index[3] = {a.Dims[0].Low, a.Dims[1].Low, a.Dims[2].Low};

  if (shortForm) line = indent;
  int64_t used = 0;
  int64_t pos = start;
  for (int64_t n = 0; n < count; ++n, pos += size) {
    if ((fixedCount < 0 && pos / 8 >= limit) || pos / 8 >= Run->Data.End()) break;
    Pump();
    if (Halted() || !Step()) break;
    if (shortForm) {
      if (line.size() + 3 > kShortFormWidth && line.size() > indent.size()) {
        Emit(line);
        line = indent;
      }
      AppendElement(line, a, pos, size, setBlock, true, indent.size());
      used += size;
    } else {
      std::string head = indent + "(" + IndexText(index[0], a.Dims[0].Names, a.NameFlags, 1);
      if (second) head += "," + IndexText(index[1], a.Dims[1].Names, a.NameFlags, 2);
      if (third) head += "," + IndexText(index[2], a.Dims[2].Names, a.NameFlags, 3);
      head += ") = ";
      if (descend) {
        used += ConvertLevel(a.ElemMode, pos, false, size, a.Pack, level + 1, head, limit - pos / 8);
      } else {
        line = head;
        AppendElement(line, a, pos, size, setBlock, false, head.size());
        used += size;
        if (HasNonBlank(line)) Emit(line);
        line.clear();
      }
    }
    // The last index runs fastest.
    for (int d = 2; d >= 0; --d) {
      if (++index[d] <= a.Dims[d].High) break;
      index[d] = a.Dims[d].Low;
    }
  }
  if (shortForm && line.size() > indent.size()) Emit(line);
  line.clear();
  return used;
}

void TTraceConvert::AppendElement(std::string& line, const TArray& a, int64_t pos, int64_t size, int32_t setBlock,
                                  bool shortForm, size_t continueWidth) {
  switch (a.Kind) {
    case modekind::Bool:
      if (shortForm)
        line += Bits16(pos, 1, a.Pack) != 0 ? "T " : "F ";
      else
        line += Bits16(pos, 1, a.Pack) != 0 ? "True" : "False";
      break;
    case modekind::Int:
      line += Hex(Bits16(pos, 16, a.Pack), 4) + " ";
      break;
    case modekind::Ptr:
    case modekind::Ref:
      line += Hex(Bits16(pos, 16, a.Pack), 4) + " " + Hex(Bits16(pos + 16, 16, a.Pack), 4) + "  ";
      break;
    case modekind::Set:
    case modekind::Synonym:  // a synonym of a SET
      line += SetText(setBlock, -1, pos, a.Pack, size);
      break;
    case modekind::Char:
      line += static_cast<char>(Bits16(pos, size, a.Pack) & 0xFFu);
      break;
    case modekind::NamedRange:
      line += SynonymText(a.SynChain, pos, a.Pack, std::min<int64_t>(size, 16), 0);
      break;
    case modekind::LongInt:
      line += Hex(Bits32(pos, 32, a.Pack), 8) + " ";
      break;
    case modekind::LongRef:
    case modekind::LongPtr:
      line += Hex(Bits32(pos, 32, a.Pack), 8) + " " + Hex(Bits16(pos + 32, 16, a.Pack), 4) + "  ";
      break;
    case modekind::Bit:
    case modekind::Range:
    case modekind::Bin:
      AppendBitString(line, pos, size, a.Pack, continueWidth);
      break;
    case modekind::ExtentionBit:
      AppendBitString(line, pos, 1, a.Pack, continueWidth);
      break;
    default:
      line += "*** UNDEFINED = " + Hex(a.Kind, 2);
      break;
  }
}

}  // namespace quv
