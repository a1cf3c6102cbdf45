#include "trace/TraceConvert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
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

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends upper-case hexadecimal with at least `digits` digits (a wider
// value keeps all of its digits).
// The digits are written where they end up, last first.
void WriteHex(char* end, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    *--end = kHexDigits[value & 15u];
    value >>= 4;
  }
}

int HexCount(uint32_t value, int digits) {
  const int needed = std::max(1, (static_cast<int>(std::bit_width(value)) + 3) / 4);
  return std::clamp(digits, needed, 8);
}

void AppendHex(TLineText& out, uint32_t value, int digits) {
  const int count = HexCount(value, digits);
  WriteHex(out.Extend(static_cast<size_t>(count)) + count, value, count);
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  const int count = HexCount(value, digits);
  out.append(static_cast<size_t>(count), '0');
  WriteHex(out.data() + out.size(), value, count);
}

// Appends at least five decimal digits, a minus sign before a negative index.
// "00" to "99", for writing decimal digits two at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

void AppendDec5(TLineText& out, int32_t value) {
  if (value >= 0 && value < 100000) {
    // Array indexes: five digits, written in three pieces.
    const uint32_t v = static_cast<uint32_t>(value);
    char* p = out.Extend(5);
    p[0] = static_cast<char>('0' + v / 10000);
    const uint32_t rest = v % 10000;
    std::memcpy(p + 1, kDigitPairs.data() + 2 * (rest / 100), 2);
    std::memcpy(p + 3, kDigitPairs.data() + 2 * (rest % 100), 2);
    return;
  }
  const bool negative = value < 0;
  uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int count = 5;
  for (uint32_t rest = v / 100000; rest != 0; rest /= 10) ++count;
  char* p = out.Extend(static_cast<size_t>(count + (negative ? 1 : 0)));
  if (negative) *p++ = '-';
  for (int i = count; i > 0; --i) {
    p[i - 1] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Indents are views into this: two blanks a level.
constexpr std::string_view kIndentBlanks =
    "                                                                "
    "                                                                ";

std::string_view IndentOf(int level) {
  return kIndentBlanks.substr(0, std::min(kIndentBlanks.size(), 2 * static_cast<size_t>(std::max(level + 1, 0))));
}

// Caches hold at most this many entries (fields, texts) before they start anew.
constexpr size_t kCacheLimit = 1u << 18;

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
std::string_view NamePart(std::string_view line) { return line.substr(0, line.find('=')); }

}  // namespace

// ------------------------------------------------------------ data

int64_t TTraceData::End() const { return static_cast<int64_t>(std::min(Length, Buffer.size())); }

uint8_t TTraceData::At(int64_t pos) const { return pos >= 0 && pos < End() ? Buffer[static_cast<size_t>(pos)] : 0; }

TBitPos TBitPos::FromBits(int64_t bits) {
  if (bits < 0) bits = 0;
  return TBitPos{bits / 8, static_cast<int>(bits % 8)};
}

namespace {

uint64_t ByteSwap64(uint64_t v) {
  v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return (v << 32) | (v >> 32);
}

// Eight bytes as one word: the first byte highest when packed, lowest otherwise.
uint64_t AssembleWord(const uint8_t* bytes, uint8_t packType) {
  uint64_t word = 0;
  if (packType == packtype::Pack) {
    for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  } else {
    for (int i = 0; i < 8; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  }
  return word;
}

// ExtractBits32 itself, inlined into the conversion's own reads.
inline uint32_t Extract(const TTraceData& data, int64_t bytePos, int bitPos, int length, uint8_t packType) {
  if (length <= 0) return 0;
  if (length > 32) length = 32;
  if (bitPos < 0) bitPos = 0;
  bytePos += bitPos / 8;
  bitPos %= 8;
  // Eight bytes hold any 32 bits at any bit position.
  uint64_t word = 0;
  if (bytePos >= 0 && bytePos + 8 <= data.End()) {
    if constexpr (std::endian::native == std::endian::little) {
      // The usual case: eight bytes read as one little-endian word.
      std::memcpy(&word, data.Buffer.data() + bytePos, 8);
      if (packType == packtype::Pack) word = ByteSwap64(word);
    } else {
      word = AssembleWord(data.Buffer.data() + bytePos, packType);
    }
  } else {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = data.At(bytePos + i);
    word = AssembleWord(bytes, packType);
  }
  if (packType == packtype::Pack)
    word >>= 64 - bitPos - length;
  else
    word >>= bitPos;
  const uint64_t mask = (uint64_t{1} << length) - 1;
  return static_cast<uint32_t>(word & mask);
}

// HasNonBlank, inlined: every line is checked before it is shown.
inline bool NotBlank(std::string_view text) {
  // From the end: a line starts with its indent and ends near its value.
  for (size_t i = text.size(); i > 0; --i)
    if (text[i - 1] != ' ') return true;
  return false;
}

}  // namespace

uint32_t ExtractBits32(const TTraceData& data, int64_t bytePos, int bitPos, int length, uint8_t packType) {
  return Extract(data, bytePos, bitPos, length, packType);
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
  // The step at which Step looks beyond counting: MaxSteps, or earlier the
  // message loop's next turn.
  uint32_t CheckAt = 0;
  bool Stopped = false;
  std::vector<int32_t> Path;
  std::vector<std::string> Reported;
};

class TTraceConvert::TRunScope {
 public:
  TRunScope(TTraceConvert& convert, const TTraceData& data, int32_t topMode) : C(convert), Saved(convert.Run) {
    if (!Saved) C.RefreshCaches();
    R.Data = data;
    R.TopMode = topMode;
    R.CheckAt = C.Out.Pump ? std::min(C.MaxSteps, std::max(C.Out.PumpEvery, 1u)) : C.MaxSteps;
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

// A line buffer of the pool, empty, for as long as the scope lasts.
class TTraceConvert::TScratch {
 public:
  explicit TScratch(TTraceConvert& convert) : C(convert) {
    // A deque keeps the buffers in place as it grows.
    if (C.PoolUsed == C.Pool.size()) C.Pool.emplace_back();
    Text = &C.Pool[C.PoolUsed++];
    Text->clear();
  }
  ~TScratch() { --C.PoolUsed; }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  TLineText& operator*() const { return *Text; }

 private:
  TTraceConvert& C;
  TLineText* Text;
};

// One structure level.
struct TTraceConvert::TLevel {
  int Level = 0;
  std::string_view Indent;
  int64_t Origin = 0;  // where the level began (bits); Extent counts from here
  int64_t Start = 0;   // field offsets count from here (bits); moved by some fields
  int64_t Limit = 0;   // fields start before this byte
  uint8_t Pack = packtype::Unpacked;
  int64_t Used = 0;    // bits taken by the field being converted
  int64_t Extent = 0;  // bits
  bool CaseMatched = false;
  bool Ended = false;  // a read error ends the level
  TLineText* Line = nullptr;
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

inline uint16_t TTraceConvert::Bits16(int64_t pos, int64_t length, uint8_t packType) const {
  if constexpr (std::endian::native == std::endian::little) {
    // Most values lie well inside the data: one unaligned read.
    const TTraceData& d = Run->Data;
    if (pos >= 0 && length > 0 && length <= 16 && (pos >> 3) + 8 <= d.End()) {
      const int bit = static_cast<int>(pos & 7);
      uint64_t word;
      std::memcpy(&word, d.Buffer.data() + (pos >> 3), 8);
      if (packType == packtype::Pack)
        word = ByteSwap64(word) >> (64 - bit - length);
      else
        word >>= bit;
      return static_cast<uint16_t>(word & ((uint64_t{1} << length) - 1));
    }
  }
  return static_cast<uint16_t>(
      Extract(Run->Data, pos / 8, static_cast<int>(pos % 8), static_cast<int>(Clamp(length, 0, 16)), packType));
}

inline uint32_t TTraceConvert::Bits32(int64_t pos, int64_t length, uint8_t packType) const {
  return Extract(Run->Data, pos / 8, static_cast<int>(pos % 8), static_cast<int>(Clamp(length, 0, 32)), packType);
}

inline void TTraceConvert::Emit(std::string_view text) {
  if (Out.Line) Out.Line(text, TTraceAttr::Data);
}

void TTraceConvert::EmitNamePart(std::string_view line) {
  const std::string_view name = NamePart(line);
  if (!NotBlank(name)) return;
  TScratch text(*this);
  (*text).assign(name);
  Emit(*text);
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

inline bool TTraceConvert::Step() {
  if (Run->Stopped) return false;
  if (++Run->Steps <= Run->CheckAt) return true;
  return CheckStep();
}

bool TTraceConvert::CheckStep() {
  if (Run->Steps > MaxSteps) {
    Run->Stopped = true;
    ReportDamage("Conversion stopped after too many steps. Mode index = ", Run->TopMode);
    return false;
  }
  // The message loop's turn; Esc may come in it.
  Run->CheckAt = std::min(MaxSteps, Run->Steps + std::max(Out.PumpEvery, 1u));
  if (Out.Pump) Out.Pump();
  return !Halted();
}

inline bool TTraceConvert::Halted() {
  if (!Run->Stopped && CancelRequested()) Run->Stopped = true;
  return Run->Stopped;
}

// ------------------------------------------------------------ caches

void TTraceConvert::RefreshCaches() {
  const bool stale = CacheGeneration != Files.Generation();
  if (stale || CachedFields > kCacheLimit || OtherModes.size() > kCacheLimit) {
    Modes.clear();
    OtherModes.clear();
    CachedFields = 0;
  }
  if (stale || SetCounts.size() > kCacheLimit) SetCounts.clear();
  if (stale || SynonymTexts.Size() > kCacheLimit) SynonymTexts.Clear();
  if (stale || SetTexts.Size() > kCacheLimit) SetTexts.Clear();
  CacheGeneration = Files.Generation();
}

namespace {
size_t Spread(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }
}  // namespace

const std::string* TTraceConvert::TTextCache::Find(uint64_t key) const {
  if (Keys.empty()) return nullptr;
  const size_t mask = Keys.size() - 1;
  for (size_t i = Spread(key) & mask;; i = (i + 1) & mask) {
    if (Keys[i] == 0) return nullptr;
    if (Keys[i] == key + 1) return &Texts[Slots[i]];
  }
}

void TTraceConvert::TTextCache::Put(uint64_t key, std::string text) {
  if ((Texts.size() + 1) * 2 > Keys.size()) Grow();
  const size_t mask = Keys.size() - 1;
  size_t i = Spread(key) & mask;
  while (Keys[i] != 0 && Keys[i] != key + 1) i = (i + 1) & mask;
  if (Keys[i] != 0) {
    Texts[Slots[i]] = std::move(text);
    return;
  }
  Keys[i] = key + 1;
  Slots[i] = static_cast<uint32_t>(Texts.size());
  Texts.push_back(std::move(text));
}

void TTraceConvert::TTextCache::Grow() {
  const size_t size = std::max<size_t>(1024, Keys.size() * 2);
  std::vector<uint64_t> keys(size, 0);
  std::vector<uint32_t> slots(size, 0);
  for (size_t j = 0; j < Keys.size(); ++j) {
    if (Keys[j] == 0) continue;
    size_t i = Spread(Keys[j] - 1) & (size - 1);
    while (keys[i] != 0) i = (i + 1) & (size - 1);
    keys[i] = Keys[j];
    slots[i] = Slots[j];
  }
  Keys = std::move(keys);
  Slots = std::move(slots);
}

void TTraceConvert::TTextCache::Clear() {
  Keys.clear();
  Slots.clear();
  Texts.clear();
}

const TTraceConvert::TModeEntry& TTraceConvert::Mode(int32_t modeIndex) {
  const int64_t count = Files.ModeRecordCount();
  TModeEntry* entry = nullptr;
  if (modeIndex >= 0 && modeIndex < count) {
    if (Modes.size() < static_cast<size_t>(count)) Modes.resize(static_cast<size_t>(count));
    auto& slot = Modes[static_cast<size_t>(modeIndex)];
    if (slot) return *slot;
    slot = std::make_unique<TModeEntry>();
    entry = slot.get();
  } else {
    auto [it, added] = OtherModes.try_emplace(modeIndex);
    if (!added) return it->second;
    entry = &it->second;
  }
  TModeEntry& e = *entry;
  ++CachedFields;
  if ((e.Error = Files.ReadModeRecord(modeIndex, e.Mode))) return e;
  if (e.Mode.Kind != modekind::Structure) return e;
  // The fields: the records after the mode record with its key, up to
  // another key, a record that does not read, or the end of the file.
  int64_t i = int64_t{modeIndex} + 1;
  for (; i < count; ++i) {
    TModeRecordBytes raw{};
    if ((e.FieldsError = Files.ReadRawModeRecord(static_cast<int32_t>(i), raw))) break;
    if (GetU16(&raw[modeoff::StructKey]) != e.Mode.StructKey) break;
    TFieldRecord field;
    if (!DecodeFieldRecord(raw, field)) {
      TFieldRecord again;
      e.FieldsError = Files.ReadFieldRecord(static_cast<int32_t>(i), again);
      break;
    }
    e.Fields.push_back(std::move(field));
  }
  e.ToFileEnd = i >= count && !e.FieldsError;
  if (e.ToFileEnd) {
    // A record cut short behind the last whole one is a read error.
    std::vector<TFieldRecord> fields;
    e.FileEndError = Files.ReadFieldRecords(modeIndex, fields);
  }
  CachedFields += e.Fields.size();
  return e;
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
  TLineText text;
  AppendSet(text, offset, given, int64_t{bytePos} * 8 + bitPos, packType, 16);
  return std::string(text.view());
}

std::string TTraceConvert::SynonymName(const TTraceData& data, int32_t chainStart, uint16_t bytePos, uint8_t bitPos,
                                       uint8_t packType, int bits) {
  TRunScope scope(*this, data, -1);
  TLineText text;
  AppendSynonym(text, chainStart, int64_t{bytePos} * 8 + bitPos, packType, std::max(bits, 0), bytePos);
  return std::string(text.view());
}

std::string TTraceConvert::IndexText(int32_t value, int32_t namesOffset, uint16_t flags, int dimension) {
  std::optional<TRunScope> scope;
  if (!Run) scope.emplace(*this, TTraceData{}, -1);
  TLineText text;
  AppendIndex(text, value, namesOffset, flags, dimension);
  return std::string(text.view());
}

void TTraceConvert::AppendIndex(TLineText& line, int32_t value, int32_t namesOffset, uint16_t flags,
                                int dimension) {
  if (namesOffset < 0) {
    AppendDec5(line, value);
    return;
  }
  const auto v = static_cast<uint16_t>(value);
  if (dimension >= 1 && dimension <= 3 && (flags & (1u << (dimension - 1))) != 0)
    AppendSynonym(line, namesOffset, 0, packtype::Unpacked, 0, v);
  else
    AppendSet(line, namesOffset, v, 0, packtype::Unpacked, 16);
}

// ------------------------------------------------------------ one level

int64_t TTraceConvert::ConvertLevel(int32_t modeIndex, int64_t start, bool fixedLength, int64_t sizeBits,
                                    uint8_t packType, int level, std::string_view namePrefix, int64_t length,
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
  const TModeEntry& entry = Mode(modeIndex);
  if (entry.Error) {
    ReportOnce(entry.Error);
    return 0;
  }
  const TModeRecord& mode = entry.Mode;
  Run->Path.push_back(modeIndex);
  struct TPop {
    std::vector<int32_t>& Path;
    ~TPop() { Path.pop_back(); }
  } pop{Run->Path};

  if (mode.Kind != modekind::Structure)
    return ConvertSingle(mode, start, fixedLength, sizeBits, packType, level, namePrefix, length, limit, keepPrefix);

  TScratch line(*this);
  TLevel c;
  c.Level = level;
  c.Indent = IndentOf(level);
  c.Origin = c.Start = start;
  c.Limit = limit;
  c.Pack = mode.PackType(packType);
  c.Line = &*line;
  if (!namePrefix.empty()) EmitNamePart(namePrefix);
  // Each field record is a step, and so is the record that ends the fields.
  const size_t fields = entry.Fields.size();
  bool toFileEnd = false;
  for (size_t k = 0; !c.Ended; ++k) {
    if (k == fields && entry.ToFileEnd) {
      toFileEnd = true;
      break;
    }
    if (Halted() || !Step()) break;
    if (k == fields) {
      ReportOnce(entry.FieldsError);
      break;
    }
    ConvertField(c, entry.Fields[k]);
  }
  if (toFileEnd && !Run->Stopped) ReportOnce(entry.FileEndError);
  return c.Extent;
}

int64_t TTraceConvert::ConvertSingle(const TModeRecord& mode, int64_t start, bool fixedLength, int64_t sizeBits,
                                     uint8_t packType, int level, std::string_view namePrefix, int64_t length,
                                     int64_t limit, bool keepPrefix) {
  const uint8_t pack = mode.PackType(packType);
  // A value never reaches beyond its mode's size nor beyond the room the
  // caller gives it (a whole message hands down all of its bits).
  int64_t len = std::max<int64_t>(sizeBits, 0);
  if (mode.SizeBits > 0) len = len > 0 ? std::min<int64_t>(len, mode.SizeBits) : mode.SizeBits;
  const std::string_view indent = IndentOf(level);
  // A synonym hands its line on as it is: the value stays where the
  // synonym's own value would have been, however many synonyms lead to it.
  TScratch scratch(*this);
  TLineText& line = *scratch;
  line.assign(!keepPrefix && namePrefix.size() < indent.size() ? indent : namePrefix);

  switch (mode.Kind) {
    case modekind::Synonym:
      if (mode.SubKind == modekind::Set) {
        AppendSet(line, mode.Ref, -1, start, pack, len);
        break;
      }
      if (mode.SubKind == modekind::Range && (mode.ModeFlags & modeflag::ValueByName) != 0) {
        AppendSynonym(line, mode.SynChain, start, pack, len, 0);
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
      AppendSynonym(line, mode.SynChain, start, pack, len, 0);
      break;
    default:
      AppendValue(line, mode.Kind, start, len, pack, mode.Ref, nullptr);
      break;
  }
  if (NotBlank(line)) Emit(line);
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
  TLineText& line = *c.Line;
  line.assign(c.Indent).append(f.FieldName).append(" = ");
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
        c.Used = ConvertLevel(f.FieldMode, p, true, f.FieldSizeBits, pack, c.Level + 1, line, t);
        FieldDone(c, f);
        return;
      }
      if (isArray) {
        const TArray a = TArray::OfField(f, flags, pack);
        const int64_t limit = byteBoundary ? c.Limit : std::min(p / 8 + t, c.Limit);
        c.Used = WalkArray(a, p, limit, byteBoundary ? t : -1, c.Level, c.Indent, line);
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
    ConvertLevel(f.FieldMode, (at + 1) * 8, false, f.FieldSizeBits, pack, c.Level + 1, line, Run->Data.At(at));
    return;
  }
  if (optPar) {
    // The byte at the field is the offset of a list of elements: an id byte
    // (0 ends the list), a length byte n and n bytes.
    int64_t t = p0 + Run->Data.At(p0);
    while (t < Run->Data.End() && Run->Data.At(t) != 0) {
      if (Halted() || !Step()) break;
      const int64_t n = Run->Data.At(t + 1);
      ConvertLevel(f.FieldMode, t * 8, false, f.FieldSizeBits, pack, c.Level + 1, line, n + 2);
      t += n + 2;
    }
    return;
  }

  const int64_t p = c.Start + offset;
  switch (f.FieldKind) {
    case modekind::Synonym:
      c.Used = ConvertLevel(f.FieldMode, p, false, f.FieldSizeBits, pack, c.Level + 1, line,
                            c.Limit - c.Start / 8 - f.WordOffset);
      FieldDone(c, f);
      return;
    case modekind::Array: {
      c.Used = WalkArray(TArray::OfField(f, flags, pack), p, c.Limit, -1, c.Level, c.Indent, line);
      break;
    }
    default:
      AppendValue(line, f.FieldKind, p, f.FieldSizeBits, pack, f.FieldMode, &f.DomainName);
      c.Used = std::max<int64_t>(f.FieldSizeBits, 0);
      break;
  }
  FieldDone(c, f);
  if (NotBlank(line)) Emit(line);
  line.clear();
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

void TTraceConvert::AppendValue(TLineText& line, uint8_t kind, int64_t pos, int64_t len, uint8_t packType,
                                int32_t setBlock, const std::string* domainName) {
  switch (kind) {
    case modekind::Bool:
      line += Bits16(pos, 1, packType) != 0 ? "True" : "False";
      break;
    case modekind::Int:
      AppendHex(line, Bits16(pos, 16, packType), 4);
      line += ' ';
      break;
    case modekind::Ptr:
    case modekind::Ref:
      AppendHex(line, Bits16(pos, 16, packType), 4);
      line += ' ';
      AppendHex(line, Bits16(pos + 16, 16, packType), 4);
      line += ' ';
      break;
    case modekind::Set:
      AppendSet(line, setBlock, -1, pos, packType, len);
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
      AppendHex(line, Bits32(pos, 32, packType), 8);
      line += ' ';
      break;
    case modekind::LongRef:
    case modekind::LongPtr:
      AppendHex(line, Bits32(pos, 32, packType), 8);
      line += ' ';
      AppendHex(line, Bits16(pos + 32, 16, packType), 4);
      line += ' ';
      break;
    default:
      line += "*** UNDEFINED = ";
      if (domainName) line.append(*domainName).append(" domain_mode_type = ");
      AppendHex(line, kind, 2);
      break;
  }
}

void TTraceConvert::AppendBitString(TLineText& line, int64_t pos, int64_t len, uint8_t packType,
                                    size_t continueWidth) {
  if (len < 0) len = 0;
  if (len <= 8) {
    AppendHex(line, Bits16(pos, len, packType), len > 4 ? 2 : 1);
    line += ' ';
    return;
  }
  if (len <= 16 && packType != packtype::Pack) {
    AppendHex(line, Bits16(pos, len, packType), 4);
    line += ' ';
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
    AppendHex(line, Bits16(byte * 8 + bit, std::min<int64_t>(remain, 8), packType), 2);
    line += ' ';
  }
}

void TTraceConvert::AppendSet(TLineText& line, int32_t offset, int64_t value, int64_t pos, uint8_t packType,
                              int64_t fallbackBits) {
  uint16_t count = 0;
  if (auto known = SetCounts.find(offset); known != SetCounts.end()) {
    count = known->second;
  } else if (TTraceError error = Files.ReadSetCount(offset, count)) {
    // Without the block the value shows in hexadecimal, as wide as its room.
    ReportOnce(error);
    const int64_t bits = Clamp(fallbackBits, 1, 16);
    const uint32_t v = value < 0 ? Bits16(pos, bits, packType) : static_cast<uint32_t>(value);
    AppendHex(line, v, bits > 8 ? 4 : 2);
    return;
  } else {
    SetCounts.emplace(offset, count);
  }
  const uint32_t v = value < 0 ? Bits16(pos, SetWidth(count), packType) : static_cast<uint32_t>(value);
  const int digits = count < 256 ? 2 : 4;
  if (v < count && Settings.ConvertSetElements) {
    const uint64_t key = (uint64_t{static_cast<uint32_t>(offset)} << 16) | v;
    if (const std::string* known = SetTexts.Find(key)) {
      line += *known;
      return;
    }
    TSetElement element;
    if (TTraceError error = Files.SetElementName(offset, v, element)) {
      ReportOnce(error);
      AppendHex(line, v, digits);
      return;
    }
    std::string text;
    if (element.Named) {
      text = LowerAscii(element.Name);
    } else {
      AppendHex(text, v, digits);
      text += ' ';
    }
    line += text;
    SetTexts.Put(key, std::move(text));
    return;
  }
  AppendHex(line, v, digits);
}

void TTraceConvert::AppendSynonym(TLineText& line, int32_t chainStart, int64_t pos, uint8_t packType, int64_t bits,
                                  uint16_t value) {
  const uint16_t v = bits > 0 ? Bits16(pos, bits, packType) : value;
  const int digits = bits == 0 ? 4 : bits <= 4 ? 1 : bits <= 8 ? 2 : 4;
  // The cache holds the name's text, or nothing for a value without a name.
  const uint64_t key = (uint64_t{static_cast<uint32_t>(chainStart)} << 16) | v;
  const std::string* known = SynonymTexts.Find(key);
  if (!known) {
    TSynonymLookup found;
    if (TTraceError error = Files.SynonymName(chainStart, v, found)) {
      ReportOnce(error);
      AppendHex(line, v, digits);
      return;
    }
    // A look-up cut short by Esc found nothing: it is not kept.
    if (CancelRequested()) {
      AppendHex(line, v, digits);
      return;
    }
    std::string text;
    if (found.Found) {
      AppendHex(text, v, 4);
      text.append("(").append(TrimRight(found.Syn.SynName)).append(")");
    }
    if (text.empty())
      AppendHex(line, v, digits);
    else
      line += text;
    SynonymTexts.Put(key, std::move(text));
    return;
  }
  if (known->empty())
    AppendHex(line, v, digits);
  else
    line += *known;
}

// ------------------------------------------------------------ arrays

int64_t TTraceConvert::WalkArray(const TArray& a, int64_t start, int64_t limit, int64_t fixedCount, int level,
                                 std::string_view indent, TLineText& line) {
  // Unpacked elements take a byte, or whole words.
  int64_t size = a.ElemSizeBits;
  if (a.Pack == packtype::Unpacked) size = a.ElemSizeBits <= 8 ? 8 : (int64_t{a.ElemSizeBits} + 15) / 16 * 16;
  size = std::max<int64_t>(size, 1);
  int64_t count = 1;
  for (const TArrayDim& d : a.Dims) count *= std::max<int64_t>(int64_t{d.High} - d.Low + 1, 0);
  if (fixedCount >= 0) count = fixedCount;

  if (line.find('=') != std::string::npos) EmitNamePart(line);
  line.clear();

  const bool shortForm =
      !Settings.VerboseConversion && SimpleElement(a.Kind) && (a.SubKind == 0 || SimpleElement(a.SubKind));
  const bool setElements = a.Kind == modekind::Set || (a.Kind == modekind::Synonym && a.SubKind == modekind::Set);
  const bool descend =
      !setElements && (a.Kind == modekind::Synonym || a.Kind == modekind::Structure || a.Kind == modekind::Array);
  // A SET element's mode (or its synonym's) holds the set's block.
  int32_t setBlock = -1;
  if (setElements) {
    const TModeEntry& element = Mode(a.ElemMode);
    if (element.Error)
      ReportOnce(element.Error);
    else
      setBlock = element.Mode.Ref;
  }
  const bool second = a.Dims[1].Low != a.Dims[1].High;
  const bool third = second && a.Dims[2].Low != a.Dims[2].High;
  int32_t index[3] = {a.Dims[0].Low, a.Dims[1].Low, a.Dims[2].Low};

  TScratch scratch(*this);
  TLineText& head = *scratch;
  if (shortForm) line.assign(indent);
  int64_t used = 0;
  int64_t pos = start;
  for (int64_t n = 0; n < count; ++n, pos += size) {
    if ((fixedCount < 0 && pos / 8 >= limit) || pos / 8 >= Run->Data.End()) break;
    if (Halted() || !Step()) break;
    if (shortForm) {
      if (line.size() + 3 > kShortFormWidth && line.size() > indent.size()) {
        Emit(line);
        line.assign(indent);
      }
      AppendElement(line, a, pos, size, setBlock, true, indent.size());
      used += size;
    } else {
      // The index part: the prefix of the element's own lines, or the
      // start of its one line.
      TLineText& start = descend ? head : line;
      start.assign(indent).append("(");
      AppendIndex(start, index[0], a.Dims[0].Names, a.NameFlags, 1);
      if (second) {
        start += ',';
        AppendIndex(start, index[1], a.Dims[1].Names, a.NameFlags, 2);
      }
      if (third) {
        start += ',';
        AppendIndex(start, index[2], a.Dims[2].Names, a.NameFlags, 3);
      }
      start += ") = ";
      if (descend) {
        used += ConvertLevel(a.ElemMode, pos, false, size, a.Pack, level + 1, head, limit - pos / 8);
      } else {
        AppendElement(line, a, pos, size, setBlock, false, line.size());
        used += size;
        if (NotBlank(line)) Emit(line);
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

void TTraceConvert::AppendElement(TLineText& line, const TArray& a, int64_t pos, int64_t size, int32_t setBlock,
                                  bool shortForm, size_t continueWidth) {
  switch (a.Kind) {
    case modekind::Bool:
      if (shortForm)
        line += Bits16(pos, 1, a.Pack) != 0 ? "T " : "F ";
      else
        line += Bits16(pos, 1, a.Pack) != 0 ? "True" : "False";
      break;
    case modekind::Int:
      AppendHex(line, Bits16(pos, 16, a.Pack), 4);
      line += ' ';
      break;
    case modekind::Ptr:
    case modekind::Ref:
      AppendHex(line, Bits16(pos, 16, a.Pack), 4);
      line += ' ';
      AppendHex(line, Bits16(pos + 16, 16, a.Pack), 4);
      line += "  ";
      break;
    case modekind::Set:
    case modekind::Synonym:  // a synonym of a SET
      AppendSet(line, setBlock, -1, pos, a.Pack, size);
      break;
    case modekind::Char:
      line += static_cast<char>(Bits16(pos, size, a.Pack) & 0xFFu);
      break;
    case modekind::NamedRange:
      AppendSynonym(line, a.SynChain, pos, a.Pack, std::min<int64_t>(size, 16), 0);
      break;
    case modekind::LongInt:
      AppendHex(line, Bits32(pos, 32, a.Pack), 8);
      line += ' ';
      break;
    case modekind::LongRef:
    case modekind::LongPtr:
      AppendHex(line, Bits32(pos, 32, a.Pack), 8);
      line += ' ';
      AppendHex(line, Bits16(pos + 32, 16, a.Pack), 4);
      line += "  ";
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
      line += "*** UNDEFINED = ";
      AppendHex(line, a.Kind, 2);
      break;
  }
}

}  // namespace quv
