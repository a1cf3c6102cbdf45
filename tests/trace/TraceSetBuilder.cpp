/*
 * Collects mode, field and synonym records, set element blocks, number-indexed tables and name
 * lists through the builder calls, and Build turns them into the bytes of each file in a
 * TTraceSetImage that WriteSet and WriteNameFiles put on disk. Mode calls append to Records in
 * call order, and the returned index is the record's position, which later records use as Ref,
 * FieldMode or TagRef. Structure appends its field records right after its mode record, and
 * FieldIndex and Tag resolution rely on that order. Records can still be changed through
 * ModeRecord and FieldRecord, because Build reads them only when it is called.
 */
#include "trace/TraceSetBuilder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace quvtest {

using quv::TFieldRecord;
using quv::TMbidEntry;
using quv::TModeRecord;
using quv::TSynRecord;
namespace modekind = quv::modekind;

// Little-endian, low byte first, and the vector grows when offset + 2 passes its end, so PutU16(b,
// b.size(), v) appends; 0x1234 gives 34 12.
void PutU16(std::vector<uint8_t>& b, size_t offset, uint16_t value) {
  if (b.size() < offset + 2) b.resize(offset + 2);
  b[offset] = static_cast<uint8_t>(value);
  b[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Byte i takes bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01; the vector grows like in
// PutU16.
void PutU32(std::vector<uint8_t>& b, size_t offset, uint32_t value) {
  if (b.size() < offset + 4) b.resize(offset + 4);
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// The layout as the host tools write it (offsets from the format's tables).
constexpr size_t kRecord = 109;
// Each ".syn" record is 87 bytes: name at 0, text at 40, value at 81, next at 83; byte 80 stays
// zero.
constexpr size_t kSyn = 87;

// Signed values go through the unsigned writers as two's complement, so -1 becomes FF FF, or FF FF
// FF FF for 32 bits.
void PutI16(std::vector<uint8_t>& b, size_t offset, int16_t v) { PutU16(b, offset, static_cast<uint16_t>(v)); }
void PutI32(std::vector<uint8_t>& b, size_t offset, int32_t v) { PutU32(b, offset, static_cast<uint32_t>(v)); }

// A length byte, then up to 40 characters. Unlike PutU16 it does not grow b, so b must already
// reach offset + 1 + size. At offset 6 in a 109-byte record the name ends by byte 46, just before
// the field at 47.
void PutName(std::vector<uint8_t>& b, size_t offset, const std::string& name) {
  if (name.size() > 40) throw std::invalid_argument("name longer than 40 characters: " + name);
  b[offset] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

// Fills exactly width bytes with the text and then blanks. A text that is too long throws instead
// of being cut, and b must already be wide enough.
void PutPadded(std::vector<uint8_t>& b, size_t offset, const std::string& text, size_t width) {
  if (text.size() > width) throw std::invalid_argument("text wider than its field: " + text);
  for (size_t i = 0; i < width; ++i) b[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// Eight bytes per index: low and high as 16 bits, then names as 32 bits; this is why the three
// dimensions of a mode sit at 63, 71 and 79.
void PutDim(std::vector<uint8_t>& b, size_t offset, const quv::TArrayDim& d) {
  PutI16(b, offset, d.Low);
  PutI16(b, offset + 2, d.High);
  PutI32(b, offset + 4, d.Names);
}

// The mode layout in 109 zero bytes: key 0, size 2, name 6 to 46, ref 47, kind bytes 51 to 54, low
// 55, high 57, chain 59, dimensions 63 to 86, element size 87, flags 91; bytes 93 to 108 stay
// zero.
std::vector<uint8_t> EncodeMode(const TModeRecord& r) {
  std::vector<uint8_t> b(kRecord, 0);
  PutU16(b, 0, r.StructKey);
  PutI32(b, 2, r.SizeBits);
  PutName(b, 6, r.ModeName);
  PutI32(b, 47, r.Ref);
  b[51] = r.Kind;
  b[52] = r.SubKind;
  b[53] = r.ElemSubKind;
  b[54] = r.Pack;
  PutI16(b, 55, r.Low);
  PutI16(b, 57, r.High);
  PutI32(b, 59, r.SynChain);
  PutDim(b, 63, r.Dim1);
  PutDim(b, 71, r.Dim2);
  PutDim(b, 79, r.Dim3);
  PutI32(b, 87, r.ElemSizeBits);
  PutU16(b, 91, r.ModeFlags);
  return b;
}

// Key and name sit where a mode record has them, and bytes 2 to 5 stay zero. An ARRAY field
// carries its element description inline in 55 to 92; any other field has its domain name at 54,
// which ends by byte 94. Both shapes end before FieldMode at 95.
std::vector<uint8_t> EncodeField(const TFieldRecord& f) {
  std::vector<uint8_t> b(kRecord, 0);
  PutU16(b, 0, f.StructKey);
  PutName(b, 6, f.FieldName);
  PutI32(b, 47, f.FieldSizeBits);
  PutU16(b, 51, f.WordOffset);
  b[53] = f.BitOffset;
  if (f.FieldKind == modekind::Array) {
    b[55] = f.ElemKind;
    b[56] = f.ElemSubKind;
    PutI16(b, 57, f.ElemLow);
    PutI16(b, 59, f.ElemHigh);
    PutI32(b, 61, f.ElemSynChain);
    PutDim(b, 65, f.Dim1);
    PutDim(b, 73, f.Dim2);
    PutDim(b, 81, f.Dim3);
    PutI32(b, 89, f.ElemSizeBits);
  } else {
    PutName(b, 54, f.DomainName);
  }
  PutI32(b, 95, f.FieldMode);
  b[99] = f.FieldKind;
  b[100] = f.FieldPack;
  PutI32(b, 101, f.TagRef);
  PutU16(b, 105, f.CaseValue);
  PutU16(b, 107, f.FieldFlags);
  return b;
}

// The string form of PutPadded: "AB" with width 4 gives "AB  "; a longer text throws.
std::string Padded(const std::string& text, size_t width) {
  if (text.size() > width) throw std::invalid_argument("text wider than its field: " + text);
  return text + std::string(width - text.size(), ' ');
}

// Each byte is passed to toupper as unsigned char, so bytes above 127 never arrive as negative
// values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each entry becomes its key, upper-cased and blank-padded to keySize, followed by a 4-byte
// payload. Sorting is by byte value, so blanks come before letters: "AB" padded sorts before
// "ABC". stable_sort keeps equal keys in insertion order. Example with keySize 4: {"b",3},{"A",1}
// gives "A   " 01 00 00 00, then "B   " 03 00 00 00.
std::vector<uint8_t> SortedIndex(std::vector<std::pair<std::string, int32_t>> entries, size_t keySize) {
  for (auto& e : entries) {
    e.first = Upper(e.first);
    if (e.first.size() > keySize) throw std::invalid_argument("name longer than its key: " + e.first);
    e.first.resize(keySize, ' ');
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint8_t> out;
  for (const auto& [key, payload] : entries) {
    const size_t at = out.size();
    out.resize(at + keySize + 4);
    std::copy(key.begin(), key.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    PutI32(out, at + keySize, payload);
  }
  return out;
}

// Name n goes to n * recordSize, blank-padded. Gaps left by Place hold empty strings and become
// all-blank records; a name longer than recordSize throws.
std::vector<uint8_t> NameFile(const std::vector<std::string>& names, size_t recordSize) {
  std::vector<uint8_t> out(names.size() * recordSize, ' ');
  for (size_t n = 0; n < names.size(); ++n) PutPadded(out, n * recordSize, names[n], recordSize);
  return out;
}

// Grows list with fill so that number is a valid index, then stores value; a number given twice
// keeps the later value. For example, Place(list, 3, x, f) on an empty list gives {f, f, f, x}.
template <typename T>
void Place(std::vector<T>& list, uint32_t number, T value, T fill) {
  if (list.size() <= number) list.resize(number + 1, fill);
  list[number] = std::move(value);
}

std::string Cased(const std::string& name, TNameCase nameCase) {
  std::string s = name;
  for (char& c : s) {
    if (nameCase == TNameCase::Lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (nameCase == TNameCase::Upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

// Truncates any existing file. Failing to open or to write leaves the stream failed, and the check
// after write turns that into runtime_error.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The bits needed for the highest element index, count - 1, with a minimum of 1. For 3 elements, 2
// >> 1 is nonzero and 2 >> 2 is zero, which gives 2 bits. For 5 elements it gives 3 bits. A count
// of 0 or 1 gives 1.
int32_t SetWidth(size_t count) {
  int32_t bits = 1;
  while (count > 1 && ((count - 1) >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

// --- Image ---------------------------------------------------------------------

void TTraceSetImage::WriteSet(const std::string& base, TNameCase nameCase) const {
  // Only the part after the last '/' changes case. For example, "d/Set" with Upper and ".mod"
  // writes "d/SET.MOD". The folder is not created, so a missing folder makes WriteBytes throw.
  const size_t slash = base.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  for (const auto& [ext, bytes] : Files) WriteBytes(folder + Cased(name + ext, nameCase), bytes);
}

// Unlike WriteSet, this creates the folder with its parents, and a '/' is added when missing so
// that "d/vardo" and "d/vardo/" work alike.
void TTraceSetImage::WriteNameFiles(const std::string& folder, TNameCase nameCase) const {
  std::filesystem::create_directories(folder);
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  for (const auto& [name, bytes] : NameFiles) WriteBytes(dir + Cased(name, nameCase), bytes);
}

// --- Modes -------------------------------------------------------------------------

int32_t TTraceSetBuilder::Mode(TModeRecord record) {
  // Only StructKey 0 is replaced, taking NextKey, which counts up from 1; nonzero keys are kept as
  // given. The returned index counts field records too. Only named modes enter ModeNames and so
  // ".mna".
  if (record.StructKey == 0) record.StructKey = NextKey++;
  const auto index = static_cast<int32_t>(Records.size());
  if (!record.ModeName.empty()) ModeNames.push_back({record.ModeName, index});
  Records.emplace_back(std::move(record));
  return index;
}

// Simple kinds differ only in name, kind and size; every other field keeps its TModeRecord
// default.
int32_t TTraceSetBuilder::AddMode(const std::string& name, uint8_t kind, int32_t sizeBits) {
  TModeRecord r;
  r.ModeName = name;
  r.Kind = kind;
  r.SizeBits = sizeBits;
  return Mode(std::move(r));
}

// The fixed widths in bits: 16 for Int, 32 for LongInt, Ptr and Ref, 1 for Bool and ExtentionBit,
// 48 for LongRef and LongPtr.
int32_t TTraceSetBuilder::Int(const std::string& name) { return AddMode(name, modekind::Int, 16); }
int32_t TTraceSetBuilder::LongInt(const std::string& name) { return AddMode(name, modekind::LongInt, 32); }
int32_t TTraceSetBuilder::Bool(const std::string& name) { return AddMode(name, modekind::Bool, 1); }
int32_t TTraceSetBuilder::ExtentionBit(const std::string& name) { return AddMode(name, modekind::ExtentionBit, 1); }
int32_t TTraceSetBuilder::Bit(const std::string& name, int32_t bits) { return AddMode(name, modekind::Bit, bits); }
int32_t TTraceSetBuilder::Bin(const std::string& name, int32_t bits) { return AddMode(name, modekind::Bin, bits); }
int32_t TTraceSetBuilder::Char(const std::string& name, int32_t bits) { return AddMode(name, modekind::Char, bits); }
int32_t TTraceSetBuilder::Ptr(const std::string& name) { return AddMode(name, modekind::Ptr, 32); }
int32_t TTraceSetBuilder::Ref(const std::string& name) { return AddMode(name, modekind::Ref, 32); }
int32_t TTraceSetBuilder::LongRef(const std::string& name) { return AddMode(name, modekind::LongRef, 48); }
int32_t TTraceSetBuilder::LongPtr(const std::string& name) { return AddMode(name, modekind::LongPtr, 48); }

// Low and high bound the values, while bits is the storage width; the two are not checked against
// each other.
int32_t TTraceSetBuilder::Range(const std::string& name, int16_t low, int16_t high, int32_t bits) {
  TModeRecord r;
  r.ModeName = name;
  r.Kind = modekind::Range;
  r.SizeBits = bits;
  r.Low = low;
  r.High = high;
  return Mode(std::move(r));
}

// The synonym chain is written before the mode record, and names with an empty Text take the
// range's name. With no names the chain is -1.
int32_t TTraceSetBuilder::NamedRange(const std::string& name, int16_t low, int16_t high, int32_t bits,
                                     const std::vector<TSynonymSpec>& names) {
  TModeRecord r;
  r.ModeName = name;
  r.Kind = modekind::NamedRange;
  r.SizeBits = bits;
  r.Low = low;
  r.High = high;
  r.SynChain = SynonymChain(names, name);
  return Mode(std::move(r));
}

// The element block goes into ".sem" and its byte offset becomes Ref; the width comes from
// SetWidth, so 3 elements take 2 bits. Because the name is passed on, the block also enters
// ".sen".
int32_t TTraceSetBuilder::Set(const std::string& name, const std::vector<std::string>& elements) {
  TModeRecord r;
  r.ModeName = name;
  r.Kind = modekind::Set;
  r.SizeBits = SetWidth(elements.size());
  r.Ref = SetBlock(name, elements);
  return Mode(std::move(r));
}

// Copies the parent's kind into SubKind, along with its size, bounds and chain. Ref names the
// parent record, except for a SET, where it takes the parent's block offset. p refers into Records
// and is no longer used once Mode appends, which can reallocate; a parent index that is not a mode
// record throws.
int32_t TTraceSetBuilder::Synonym(const std::string& name, int32_t parent, uint16_t modeFlags) {
  const TModeRecord& p = ModeAt(parent);
  TModeRecord r;
  r.ModeName = name;
  r.Kind = modekind::Synonym;
  r.SubKind = p.Kind;
  r.SizeBits = p.SizeBits;
  r.Ref = p.Kind == modekind::Set ? p.Ref : parent;
  r.Low = p.Low;
  r.High = p.High;
  r.SynChain = p.SynChain;
  r.ModeFlags = modeFlags;
  return Mode(std::move(r));
}

// The element's kind goes to SubKind and its SubKind to ElemSubKind. Flag bit i marks dimension i
// as having synonym index names. The size is the product of the index counts times the element
// size: dimension 0..3 with the two defaults {0,0} of count 1 gives 4 elements, or 32 bits for an
// 8-bit element. High below Low counts as 0.
int32_t TTraceSetBuilder::Array(const std::string& name, int32_t element, TDimSpec dim1, TDimSpec dim2, TDimSpec dim3) {
  const TModeRecord& e = ModeAt(element);
  TModeRecord r;
  r.ModeName = name;
  r.Kind = modekind::Array;
  r.Ref = element;
  r.SubKind = e.Kind;
  r.ElemSubKind = e.SubKind;
  r.Low = e.Low;
  r.High = e.High;
  r.SynChain = e.SynChain;
  r.ElemSizeBits = e.SizeBits;
  const TDimSpec* dims[] = {&dim1, &dim2, &dim3};
  quv::TArrayDim* out[] = {&r.Dim1, &r.Dim2, &r.Dim3};
  int64_t count = 1;
  for (int i = 0; i < 3; ++i) {
    *out[i] = quv::TArrayDim{dims[i]->Low, dims[i]->High, dims[i]->Names};
    if (dims[i]->NamesAreSynonyms) r.ModeFlags |= static_cast<uint16_t>(1u << i);
    count *= std::max<int64_t>(0, dims[i]->High - dims[i]->Low + 1);
  }
  r.SizeBits = static_cast<int32_t>(count * e.SizeBits);
  return Mode(std::move(r));
}

// The mode record is appended first, so its index and fresh key are known, and its size is set
// only after the loop. Field k then lands at index + 1 + k, which the Tag lookup and FieldIndex
// depend on. References from ModeAt are used before each emplace_back.
int32_t TTraceSetBuilder::Structure(const std::string& name, const std::vector<TFieldSpec>& fields, int32_t sizeBits) {
  TModeRecord r;
  r.ModeName = name;
  r.Kind = modekind::Structure;
  const int32_t index = Mode(std::move(r));
  const uint16_t key = std::get<TModeRecord>(Records[index]).StructKey;
  int64_t end = 0;
  for (const TFieldSpec& field : fields) {
    TFieldRecord f;
    f.StructKey = key;
    f.FieldName = field.Name;
    f.WordOffset = field.Byte;
    f.BitOffset = field.Bit;
    f.FieldPack = field.Pack;
    f.FieldFlags = field.Flags;
    f.CaseValue = field.CaseValue;
    f.TagRef = field.TagRecord;
    // The first spec with that name gives the tag's record index; for example, KIND as field 0
    // gives index + 1. Tag overrides TagRecord, and a missing name throws.
    if (!field.Tag.empty()) {
      auto it = std::find_if(fields.begin(), fields.end(), [&](const TFieldSpec& s) { return s.Name == field.Tag; });
      if (it == fields.end()) throw std::invalid_argument("no tag field " + field.Tag);
      f.TagRef = index + 1 + static_cast<int32_t>(it - fields.begin());
    }
    // STRUCTURE and synonym modes become synonym fields that point at the mode. An ARRAY is
    // written inline: FieldMode becomes the element mode, the domain name is cleared, and the
    // array's three index-name flag bits are ORed into the field flags. A SET points FieldMode at
    // its block offset.
    if (field.Mode >= 0) {
      const TModeRecord& m = ModeAt(field.Mode);
      f.FieldSizeBits = m.SizeBits;
      f.DomainName = m.ModeName;
      f.FieldMode = field.Mode;
      if (m.Kind == modekind::Structure || m.Kind == modekind::Synonym) {
        f.FieldKind = modekind::Synonym;
      } else if (m.Kind == modekind::Array) {
        f.FieldKind = modekind::Array;
        f.FieldMode = m.Ref;
        f.DomainName.clear();
        f.ElemKind = m.SubKind;
        f.ElemSubKind = m.ElemSubKind;
        f.ElemLow = m.Low;
        f.ElemHigh = m.High;
        f.ElemSynChain = m.SynChain;
        f.Dim1 = m.Dim1;
        f.Dim2 = m.Dim2;
        f.Dim3 = m.Dim3;
        f.ElemSizeBits = m.ElemSizeBits;
        f.FieldFlags |= m.ModeFlags & 0x07;
      } else {
        f.FieldKind = m.Kind;
        if (m.Kind == modekind::Set) f.FieldMode = m.Ref;
      }
    } else {
      f.FieldMode = field.FieldMode;
    }
    // Given Kind, Bits and DomainName override the derived values. With Mode -1 and no Bits,
    // FieldSizeBits keeps the record default.
    if (field.Kind >= 0) f.FieldKind = static_cast<uint8_t>(field.Kind);
    if (field.Bits >= 0) f.FieldSizeBits = field.Bits;
    if (field.DomainName) f.DomainName = *field.DomainName;
    // The furthest bit any field reaches: a field at byte 3 of 8 bits ends at 32. CASE variants
    // sharing bytes do not add to it.
    end = std::max<int64_t>(end, int64_t{field.Byte} * 8 + field.Bit + f.FieldSizeBits);
    Records.emplace_back(std::move(f));
  }
  std::get<TModeRecord>(Records[index]).SizeBits = sizeBits >= 0 ? sizeBits : static_cast<int32_t>(end);
  return index;
}

// Block layout: element count (16 bits), byte length of the name area (16 bits), then each name as
// a length byte and its characters. {"RED","GREEN"} gives 02 00 0A 00 03 RED 05 GREEN. The offset
// is where the count begins. An unnamed block stays out of ".sen".
int32_t TTraceSetBuilder::SetBlock(const std::string& name, const std::vector<std::string>& elements) {
  const auto offset = static_cast<int32_t>(Sem.size());
  std::vector<uint8_t> area;
  for (const std::string& e : elements) {
    if (e.size() > 127) throw std::invalid_argument("set element name longer than 127: " + e);
    area.push_back(static_cast<uint8_t>(e.size()));
    area.insert(area.end(), e.begin(), e.end());
  }
  PutU16(Sem, Sem.size(), static_cast<uint16_t>(elements.size()));
  PutU16(Sem, Sem.size(), static_cast<uint16_t>(area.size()));
  Sem.insert(Sem.end(), area.begin(), area.end());
  if (!name.empty()) SetNames.push_back({name, offset});
  return offset;
}

// Records are appended one after another, and SynNext links each to the next, with -1 for the
// last; two names starting at Syns index 5 give 5→6 and 6→-1. Each name enters SynNames unpadded,
// with its own record index, and SortedIndex pads it later. An empty list appends nothing and
// gives -1.
int32_t TTraceSetBuilder::SynonymChain(const std::vector<TSynonymSpec>& names, const std::string& text) {
  if (names.empty()) return -1;
  const auto start = static_cast<int32_t>(Syns.size());
  for (size_t i = 0; i < names.size(); ++i) {
    TSynRecord s;
    // Stored blank-padded, as a reader gives them back.
    s.SynName = Padded(names[i].Name, 40);
    s.SynText = Padded(names[i].Text.empty() ? text : names[i].Text, 40);
    s.SynValue = names[i].Value;
    s.SynNext = i + 1 < names.size() ? start + static_cast<int32_t>(i) + 1 : -1;
    SynNames.push_back({names[i].Name, static_cast<int32_t>(Syns.size())});
    Syns.push_back(std::move(s));
  }
  return start;
}

// --- Records -------------------------------------------------------------------------

const TModeRecord& TTraceSetBuilder::ModeAt(int32_t index) const {
  // Negative, out-of-range and field-record indexes throw invalid_argument, so every builder
  // method that takes a mode index refuses a field index.
  if (index < 0 || static_cast<size_t>(index) >= Records.size() || !std::holds_alternative<TModeRecord>(Records[index]))
    throw std::invalid_argument("no mode record at " + std::to_string(index));
  return std::get<TModeRecord>(Records[index]);
}

// Reuses the const checks and casts away const, which is valid because this overload runs on a
// non-const builder. The reference lasts only until Records next grows.
TModeRecord& TTraceSetBuilder::ModeRecord(int32_t index) { return const_cast<TModeRecord&>(ModeAt(index)); }

TFieldRecord& TTraceSetBuilder::FieldRecord(int32_t index) {
  return const_cast<TFieldRecord&>(std::as_const(*this).FieldRecord(index));
}

const TFieldRecord& TTraceSetBuilder::FieldRecord(int32_t index) const {
  if (!IsFieldRecord(index)) throw std::invalid_argument("no field record at " + std::to_string(index));
  return std::get<TFieldRecord>(Records[index]);
}

bool TTraceSetBuilder::IsFieldRecord(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < Records.size() &&
         std::holds_alternative<TFieldRecord>(Records[index]);
}

// Scans only the records right after the structure, while they are field records with its
// StructKey, and stops at the first that is not. Names compare exactly, and the first match wins.
int32_t TTraceSetBuilder::FieldIndex(int32_t structure, const std::string& field) const {
  const uint16_t key = ModeAt(structure).StructKey;
  for (size_t i = static_cast<size_t>(structure) + 1; i < Records.size() && IsFieldRecord(static_cast<int32_t>(i));
       ++i) {
    const auto& f = std::get<TFieldRecord>(Records[i]);
    if (f.StructKey != key) break;
    if (f.FieldName == field) return static_cast<int32_t>(i);
  }
  return -1;
}

// --- Messages and names ----------------------------------------------------------------

void TTraceSetBuilder::Message(uint32_t number, int32_t entry) { Place(Msg, number, entry, quv::msgentry::NoMode); }
// Numbers skipped in Message and UserBuffer become msgentry::NoMode, so ".msg" and ".usb" hold one
// entry for every number from 0 up to the highest one set.
void TTraceSetBuilder::UserBuffer(uint32_t number, int32_t entry) { Place(Usb, number, entry, quv::msgentry::NoMode); }
// isMode is stored as 1 or 0, and gaps become {0, -1}.
void TTraceSetBuilder::Mbid(uint32_t number, bool isMode, int32_t ref) {
  Place(Bid, number, TMbidEntry{static_cast<uint8_t>(isMode ? 1 : 0), ref}, TMbidEntry{0, -1});
}
// Gaps in the name tables are empty strings, which NameFile writes as blank records.
void TTraceSetBuilder::MessageName(uint32_t number, const std::string& name) {
  Place(MsgNames, number, name, std::string());
}
void TTraceSetBuilder::VmiName(uint32_t number, const std::string& name) {
  Place(VmiNames, number, name, std::string());
}
void TTraceSetBuilder::MbidName(uint32_t number, const std::string& name) {
  Place(BidNames, number, name, std::string());
}
void TTraceSetBuilder::ErrorText(uint32_t number, const std::string& text) {
  Place(ErrTexts, number, text, std::string());
}

// --- Build ---------------------------------------------------------------------------------

TTraceSetImage TTraceSetBuilder::Build() const {
  // Each call builds a fresh image from the current records, so an image already returned can be
  // damaged without touching the builder.
  TTraceSetImage image;
  auto& files = image.Files;
  // The version text is taken byte for byte, with no terminator added.
  files[".ver"] = std::vector<uint8_t>(VersionText.begin(), VersionText.end());

  // Each record takes 109 bytes in Records order, so record i starts at byte 109 * i. This is why
  // record indexes work as references. Mode names are collected in that order for the default
  // ".mnt".
  std::vector<uint8_t>& mod = files[".mod"];
  std::vector<std::string> modeNames;
  for (const auto& record : Records) {
    std::vector<uint8_t> bytes;
    if (const auto* m = std::get_if<TModeRecord>(&record)) {
      bytes = EncodeMode(*m);
      if (!m->ModeName.empty()) modeNames.push_back(m->ModeName);
    } else {
      bytes = EncodeField(std::get<TFieldRecord>(record));
    }
    mod.insert(mod.end(), bytes.begin(), bytes.end());
  }

  // Copied whole, since block offsets are byte offsets into it.
  files[".sem"] = Sem;

  // Record i starts at 87 * i, matching the chain indexes in SynNext.
  std::vector<uint8_t>& syn = files[".syn"];
  for (const TSynRecord& s : Syns) {
    std::vector<uint8_t> b(kSyn, 0);
    PutPadded(b, 0, s.SynName, 40);
    PutPadded(b, 40, s.SynText, 40);
    PutU16(b, 81, s.SynValue);
    PutI32(b, 83, s.SynNext);
    syn.insert(syn.end(), b.begin(), b.end());
  }

  // Four bytes per number, so entry n is at 4n; list is a pointer into the builder's own tables.
  for (auto [list, ext] : {std::pair{&Msg, ".msg"}, std::pair{&Usb, ".usb"}}) {
    std::vector<uint8_t>& out = files[ext];
    for (int32_t entry : *list) PutI32(out, out.size(), entry);
  }
  // Five bytes per MBID: the mode flag byte, then the 32-bit reference.
  std::vector<uint8_t>& bid = files[".bid"];
  for (const TMbidEntry& e : Bid) {
    bid.push_back(e.MbidIsMode);
    PutI32(bid, bid.size(), e.MbidRef);
  }

  auto pairs = [](const std::vector<TKeyed>& list) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const TKeyed& k : list) out.emplace_back(k.Name, k.Payload);
    return out;
  };
  // Key widths 40, 48 and 40 give records of 44, 52 and 44 bytes.
  files[".mna"] = SortedIndex(pairs(ModeNames), 40);
  files[".sen"] = SortedIndex(pairs(SetNames), 48);
  files[".sna"] = SortedIndex(pairs(SynNames), 40);

  // Every line ends in CR LF. ModeNameList replaces the default names, and an empty list gives an
  // empty file.
  std::string mnt;
  for (const std::string& line : MntLines ? *MntLines : modeNames) mnt += line + "\r\n";
  files[".mnt"] = std::vector<uint8_t>(mnt.begin(), mnt.end());

  // Fixed record widths per number: 10, 25, 25 and 17 bytes.
  image.NameFiles["VDNF.MSG"] = NameFile(MsgNames, 10);
  image.NameFiles["VDNF.VMI"] = NameFile(VmiNames, 25);
  image.NameFiles["VDNF.BID"] = NameFile(BidNames, 25);
  image.NameFiles["VDNF.ERR"] = NameFile(ErrTexts, 17);
  return image;
}

}  // namespace quvtest
