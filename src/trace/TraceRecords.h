// The records of the trace file set: the mode file (".mod", 109-byte mode and
// field records), the value name file (".syn", 87-byte records), the MBID
// index (".bid", 5-byte records), the sorted name indexes (".mna", ".sen",
// ".sna") and the fixed-length name files "VDNF.*". All numbers are
// little-endian. Records are decoded field by field through the offset
// constants below, never by casting packed structs, because every file comes
// from outside and may be damaged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quv {

// Record and key sizes.
inline constexpr size_t kModeRecordSize = 109;
inline constexpr size_t kModeRecordUsedSize = 93;  // bytes 93..108 carry nothing
inline constexpr size_t kModeNameCapacity = 40;    // string[40]
inline constexpr size_t kSynRecordSize = 87;
inline constexpr size_t kSynTextSize = 40;  // char[40], blank-padded
inline constexpr size_t kMbidRecordSize = 5;
inline constexpr size_t kIndexEntrySize = 4;  // ".msg" and ".usb": one i32 per number

inline constexpr size_t kModeNameIndexRecordSize = 44;
inline constexpr size_t kModeNameKeySize = 40;
inline constexpr size_t kSetNameIndexRecordSize = 52;
inline constexpr size_t kSetNameKeySize = 48;
inline constexpr size_t kSynonymNameIndexRecordSize = 44;
inline constexpr size_t kSynonymNameKeySize = 40;

inline constexpr size_t kMsgNameRecordSize = 10;    // "VDNF.MSG"
inline constexpr size_t kVmiNameRecordSize = 25;    // "VDNF.VMI"
inline constexpr size_t kMbidNameRecordSize = 25;   // "VDNF.BID"
inline constexpr size_t kErrorTextRecordSize = 17;  // "VDNF.ERR"

// Byte offsets inside a mode record.
namespace modeoff {
inline constexpr size_t StructKey = 0;  // u16
inline constexpr size_t SizeBits = 2;   // i32
inline constexpr size_t ModeName = 6;   // string[40]
inline constexpr size_t Ref = 47;       // i32
inline constexpr size_t Kind = 51;
inline constexpr size_t SubKind = 52;
inline constexpr size_t ElemSubKind = 53;
inline constexpr size_t Pack = 54;
inline constexpr size_t Low = 55;       // i16
inline constexpr size_t High = 57;      // i16
inline constexpr size_t SynChain = 59;  // i32
inline constexpr size_t Dim1 = 63;      // i16 low, i16 high, i32 names
inline constexpr size_t Dim2 = 71;
inline constexpr size_t Dim3 = 79;
inline constexpr size_t ElemSizeBits = 87;  // i32
inline constexpr size_t ModeFlags = 91;     // u16
}  // namespace modeoff

// Byte offsets inside a field record (same 109 bytes, same StructKey).
namespace fieldoff {
inline constexpr size_t StructKey = 0;       // u16
inline constexpr size_t FieldName = 6;       // string[40]
inline constexpr size_t FieldSizeBits = 47;  // i32
inline constexpr size_t WordOffset = 51;     // u16
inline constexpr size_t BitOffset = 53;
inline constexpr size_t DomainName = 54;  // string[40]
// ARRAY fields hold the element's description where DomainName's characters are.
inline constexpr size_t ElemKind = 55;
inline constexpr size_t ElemSubKind = 56;
inline constexpr size_t ElemLow = 57;       // i16
inline constexpr size_t ElemHigh = 59;      // i16
inline constexpr size_t ElemSynChain = 61;  // i32
inline constexpr size_t Dim1 = 65;          // i16 low, i16 high, i32 names
inline constexpr size_t Dim2 = 73;
inline constexpr size_t Dim3 = 81;
inline constexpr size_t ElemSizeBits = 89;  // i32
inline constexpr size_t FieldMode = 95;     // i32
inline constexpr size_t FieldKind = 99;
inline constexpr size_t FieldPack = 100;
inline constexpr size_t TagRef = 101;      // i32
inline constexpr size_t CaseValue = 105;   // u16
inline constexpr size_t FieldFlags = 107;  // u16
}  // namespace fieldoff

// Byte offsets inside a value name record.
namespace synoff {
inline constexpr size_t SynName = 0;    // char[40]
inline constexpr size_t SynText = 40;   // char[40]
inline constexpr size_t SynValue = 81;  // u16
inline constexpr size_t SynNext = 83;   // i32
}  // namespace synoff

// Mode kinds (Kind, FieldKind, element kinds). Other codes are undefined.
namespace modekind {
inline constexpr uint8_t Synonym = 1;
inline constexpr uint8_t Bit = 2;
inline constexpr uint8_t Bool = 3;
inline constexpr uint8_t Int = 4;
inline constexpr uint8_t Ptr = 6;
inline constexpr uint8_t Ref = 7;
inline constexpr uint8_t Set = 8;
inline constexpr uint8_t Range = 9;
inline constexpr uint8_t Structure = 10;
inline constexpr uint8_t Array = 11;
inline constexpr uint8_t Bin = 12;
inline constexpr uint8_t Char = 13;
inline constexpr uint8_t NamedRange = 14;
inline constexpr uint8_t ExtentionBit = 15;
inline constexpr uint8_t LongInt = 16;
inline constexpr uint8_t LongRef = 17;
inline constexpr uint8_t LongPtr = 18;
}  // namespace modekind

// ModeFlags bits.
namespace modeflag {
inline constexpr uint16_t Dim1Synonyms = 0x01;  // index names are value names in ".syn", else set elements
inline constexpr uint16_t Dim2Synonyms = 0x02;
inline constexpr uint16_t Dim3Synonyms = 0x04;
inline constexpr uint16_t ValueByName = 0x08;  // a synonym of a RANGE prints its value by name
inline constexpr uint16_t RevPack = 0x10;      // with Pack = 1: reversed bit order
}  // namespace modeflag

// FieldFlags bits.
namespace fieldflag {
inline constexpr uint16_t Else = 0x01;
inline constexpr uint16_t RevPack = 0x02;
inline constexpr uint16_t OptPar = 0x04;
inline constexpr uint16_t VarPar = 0x08;
inline constexpr uint16_t VarLength = 0x10;
inline constexpr uint16_t ByteBoundary = 0x20;  // ends on a byte boundary; a VARLENGTH array has the tag's count
inline constexpr uint16_t AdjustOffset = 0x40;
// ARRAY fields read bits 0..2 as the index name flags and bit 4 as the
// reversed bit order, as ModeFlags has them.
inline constexpr uint16_t ArrayRevPack = 0x10;
}  // namespace fieldflag

// Pack types of a bit extraction.
namespace packtype {
inline constexpr uint8_t Unpacked = 0;
inline constexpr uint8_t Pack = 1;
inline constexpr uint8_t RevPack = 2;
}  // namespace packtype

// Entries of the message and user buffer indexes below 0.
namespace msgentry {
inline constexpr int32_t NoMode = -1;  // hexadecimal dump
inline constexpr int32_t MbidList = -2;
inline constexpr int32_t Dss1 = -3;
inline constexpr int32_t DataKind3 = -4;  // neither converted nor dumped
inline constexpr int32_t DataKind4 = -5;
inline constexpr int32_t DataKind5 = -6;  // ".msg" only
}  // namespace msgentry

// One index of an array: bounds and the names of its values (a block offset
// in ".sem" or a chain start in ".syn"; -1: the index prints as a number).
struct TArrayDim {
  int16_t Low = 0;
  int16_t High = 0;
  int32_t Names = -1;
  bool operator==(const TArrayDim&) const = default;
};

// The first 93 bytes of a mode record.
struct TModeRecord {
  uint16_t StructKey = 0;
  int32_t SizeBits = 0;
  std::string ModeName;
  int32_t Ref = -1;
  uint8_t Kind = 0;
  uint8_t SubKind = 0;
  uint8_t ElemSubKind = 0;
  uint8_t Pack = 0;
  int16_t Low = 0;
  int16_t High = 0;
  int32_t SynChain = -1;
  TArrayDim Dim1, Dim2, Dim3;
  int32_t ElemSizeBits = 0;
  uint16_t ModeFlags = 0;

  // Pack type of the mode's own value: Pack, or RevPack with the flag, when
  // Pack is 1; otherwise the one handed down.
  uint8_t PackType(uint8_t inherited) const;
  bool operator==(const TModeRecord&) const = default;
};

// A record that follows a STRUCTURE's mode record: one field.
struct TFieldRecord {
  uint16_t StructKey = 0;
  std::string FieldName;
  int32_t FieldSizeBits = 0;
  uint16_t WordOffset = 0;
  uint8_t BitOffset = 0;
  std::string DomainName;  // empty for ARRAY fields (their element description is there)
  // ARRAY fields only.
  uint8_t ElemKind = 0;
  uint8_t ElemSubKind = 0;
  int16_t ElemLow = 0;
  int16_t ElemHigh = 0;
  int32_t ElemSynChain = -1;
  TArrayDim Dim1, Dim2, Dim3;
  int32_t ElemSizeBits = 0;
  // All fields.
  int32_t FieldMode = -1;
  uint8_t FieldKind = 0;
  uint8_t FieldPack = 0;
  int32_t TagRef = -1;
  uint16_t CaseValue = 0;
  uint16_t FieldFlags = 0;

  // Pack type of the field: Pack, or RevPack with FieldFlags bit 1 (an ARRAY
  // field: bit 4), when FieldPack is 1; otherwise the one handed down.
  uint8_t PackType(uint8_t inherited) const;
  bool operator==(const TFieldRecord&) const = default;
};

// The record a TagRef points at, read for the tag's position and size only:
// it is a field record, so its pack byte is at 100 and its reversed bit
// order is FieldFlags bit 1.
struct TTagRecord {
  int32_t SizeBits = 0;
  uint16_t BytePos = 0;
  uint8_t BitPos = 0;
  uint8_t Pack = 0;
  bool RevPack = false;

  uint8_t PackType(uint8_t inherited) const;
  bool operator==(const TTagRecord&) const = default;
};

// One named value of a range (".syn").
struct TSynRecord {
  std::string SynName;  // 40 characters as stored, blank-padded
  std::string SynText;  // likewise
  uint16_t SynValue = 0;
  int32_t SynNext = -1;

  bool operator==(const TSynRecord&) const = default;
};

// One record of the MBID index (".bid").
struct TMbidEntry {
  uint8_t MbidIsMode = 0;  // non-zero: MbidRef is a mode record index; zero: a set element block offset
  int32_t MbidRef = -1;    // -1: no description
  bool operator==(const TMbidEntry&) const = default;
};

using TModeRecordBytes = std::array<uint8_t, kModeRecordSize>;
using TSynRecordBytes = std::array<uint8_t, kSynRecordSize>;

// Decoders. A name whose length byte exceeds its 40 positions makes the
// record damaged: the decoders then return false.
bool DecodeModeRecord(const TModeRecordBytes& bytes, TModeRecord& out);
// DomainName is checked only for fields that are not ARRAYs.
bool DecodeFieldRecord(const TModeRecordBytes& bytes, TFieldRecord& out);
TTagRecord DecodeTagRecord(const TModeRecordBytes& bytes);
TSynRecord DecodeSynRecord(const TSynRecordBytes& bytes);
TMbidEntry DecodeMbidEntry(const uint8_t (&bytes)[kMbidRecordSize]);

// Little-endian reads from a byte buffer (the caller keeps the bounds).
uint16_t GetU16(const uint8_t* p);
int16_t GetI16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
int32_t GetI32(const uint8_t* p);

}  // namespace quv
