/*
 * Decodes the fixed-size records of the trace file set from raw byte arrays into plain structs,
 * reading every number little-endian at the offsets declared in the header. The mode and field
 * decoders fill a local record and move it into the caller's one only after every check passes, so
 * a damaged record leaves the output unchanged. The tag, value name and MBID decoders make no
 * checks and always return a record. The three PackType methods share one rule through PackTypeOf.
 */
#include "trace/TraceRecords.h"

namespace quv {

// Byte 0 is the low byte: bytes 0x34, 0x12 give 0x1234. The signed reads reinterpret the same
// bits, so 0xFF, 0xFF gives -1.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

namespace {

// A string[40] at `offset`; false when its length byte exceeds the field.
bool GetName(const TModeRecordBytes& b, size_t offset, std::string& out) {
  // The length byte comes first and the characters follow at offset + 1. A length of 41 or more
  // fails, and 0 gives an empty name.
  const size_t len = b[offset];
  if (len > kModeNameCapacity) return false;
  out.assign(reinterpret_cast<const char*>(b.data() + offset + 1), len);
  return true;
}

// A dimension takes eight bytes: i16 low bound, i16 high bound, then the i32 names reference.
TArrayDim GetDim(const TModeRecordBytes& b, size_t offset) {
  TArrayDim d;
  d.Low = GetI16(&b[offset]);
  d.High = GetI16(&b[offset + 2]);
  d.Names = GetI32(&b[offset + 4]);
  return d;
}

// Any pack code other than 1, including 0, passes the inherited type through unchanged. Only 1
// picks Pack or RevPack by the flag.
uint8_t PackTypeOf(uint8_t pack, bool rev, uint8_t inherited) {
  if (pack != 1) return inherited;
  return rev ? packtype::RevPack : packtype::Pack;
}

}  // namespace

uint8_t TModeRecord::PackType(uint8_t inherited) const {
  return PackTypeOf(Pack, (ModeFlags & modeflag::RevPack) != 0, inherited);
}

uint8_t TFieldRecord::PackType(uint8_t inherited) const {
  // ARRAY fields keep the reversed-bit flag in bit 4 (0x10), as ModeFlags does; all other fields
  // keep it in bit 1 (0x02).
  const uint16_t rev = FieldKind == modekind::Array ? fieldflag::ArrayRevPack : fieldflag::RevPack;
  return PackTypeOf(FieldPack, (FieldFlags & rev) != 0, inherited);
}

uint8_t TTagRecord::PackType(uint8_t inherited) const { return PackTypeOf(Pack, RevPack, inherited); }

bool DecodeModeRecord(const TModeRecordBytes& b, TModeRecord& out) {
  TModeRecord r;
  if (!GetName(b, modeoff::ModeName, r.ModeName)) return false;
  r.StructKey = GetU16(&b[modeoff::StructKey]);
  r.SizeBits = GetI32(&b[modeoff::SizeBits]);
  r.Ref = GetI32(&b[modeoff::Ref]);
  r.Kind = b[modeoff::Kind];
  r.SubKind = b[modeoff::SubKind];
  r.ElemSubKind = b[modeoff::ElemSubKind];
  r.Pack = b[modeoff::Pack];
  r.Low = GetI16(&b[modeoff::Low]);
  r.High = GetI16(&b[modeoff::High]);
  r.SynChain = GetI32(&b[modeoff::SynChain]);
  r.Dim1 = GetDim(b, modeoff::Dim1);
  r.Dim2 = GetDim(b, modeoff::Dim2);
  r.Dim3 = GetDim(b, modeoff::Dim3);
  r.ElemSizeBits = GetI32(&b[modeoff::ElemSizeBits]);
  r.ModeFlags = GetU16(&b[modeoff::ModeFlags]);
  out = std::move(r);
  return true;
}

bool DecodeFieldRecord(const TModeRecordBytes& b, TFieldRecord& out) {
  TFieldRecord r;
  if (!GetName(b, fieldoff::FieldName, r.FieldName)) return false;
  r.StructKey = GetU16(&b[fieldoff::StructKey]);
  r.FieldSizeBits = GetI32(&b[fieldoff::FieldSizeBits]);
  r.WordOffset = GetU16(&b[fieldoff::WordOffset]);
  r.BitOffset = b[fieldoff::BitOffset];
  r.FieldMode = GetI32(&b[fieldoff::FieldMode]);
  r.FieldKind = b[fieldoff::FieldKind];
  r.FieldPack = b[fieldoff::FieldPack];
  r.TagRef = GetI32(&b[fieldoff::TagRef]);
  r.CaseValue = GetU16(&b[fieldoff::CaseValue]);
  r.FieldFlags = GetU16(&b[fieldoff::FieldFlags]);
  // An ARRAY field stores its element description in the bytes where DomainName would be. So only
  // non-array fields read and check the name, and an array's DomainName stays empty.
  if (r.FieldKind == modekind::Array) {
    r.ElemKind = b[fieldoff::ElemKind];
    r.ElemSubKind = b[fieldoff::ElemSubKind];
    r.ElemLow = GetI16(&b[fieldoff::ElemLow]);
    r.ElemHigh = GetI16(&b[fieldoff::ElemHigh]);
    r.ElemSynChain = GetI32(&b[fieldoff::ElemSynChain]);
    r.Dim1 = GetDim(b, fieldoff::Dim1);
    r.Dim2 = GetDim(b, fieldoff::Dim2);
    r.Dim3 = GetDim(b, fieldoff::Dim3);
    r.ElemSizeBits = GetI32(&b[fieldoff::ElemSizeBits]);
  } else if (!GetName(b, fieldoff::DomainName, r.DomainName)) {
    return false;
  }
  out = std::move(r);
  return true;
}

// Reads only the position, size and packing from the field record layout. There is no name check,
// so this cannot fail.
TTagRecord DecodeTagRecord(const TModeRecordBytes& b) {
  TTagRecord t;
  t.SizeBits = GetI32(&b[fieldoff::FieldSizeBits]);
  t.BytePos = GetU16(&b[fieldoff::WordOffset]);
  t.BitPos = b[fieldoff::BitOffset];
  t.Pack = b[fieldoff::FieldPack];
  t.RevPack = (GetU16(&b[fieldoff::FieldFlags]) & fieldflag::RevPack) != 0;
  return t;
}

TSynRecord DecodeSynRecord(const TSynRecordBytes& b) {
  TSynRecord s;
  // Both texts keep all 40 bytes as stored, blank padding included, with no trimming.
  s.SynName.assign(reinterpret_cast<const char*>(b.data() + synoff::SynName), kSynTextSize);
  s.SynText.assign(reinterpret_cast<const char*>(b.data() + synoff::SynText), kSynTextSize);
  s.SynValue = GetU16(&b[synoff::SynValue]);
  s.SynNext = GetI32(&b[synoff::SynNext]);
  return s;
}

// Byte 0 is the mode flag and bytes 1..4 the i32 reference.
TMbidEntry DecodeMbidEntry(const uint8_t (&b)[kMbidRecordSize]) {
  TMbidEntry e;
  e.MbidIsMode = b[0];
  e.MbidRef = GetI32(&b[1]);
  return e;
}

}  // namespace quv
