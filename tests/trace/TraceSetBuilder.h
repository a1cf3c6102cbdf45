// Writes a trace file set (".ver .mod .sem .syn .msg .usb .bid .mna .sen .sna
// .mnt") and the name files ("VDNF.MSG", "VDNF.VMI", "VDNF.BID", "VDNF.ERR")
// from a small description, the way the switch's host tools lay them out.
// Its encoder has its own offset table, so that a reader test compares two
// independent codings of the same layout.
//
//   TTraceSetBuilder b;
//   int32_t u8 = b.Bin("BYTE", 8);
//   int32_t state = b.NamedRange("STATE", 0, 2, 8, {{"IDLE", 0}, {"BUSY", 1}, {"GONE", 2}});
//   int32_t colour = b.Set("COLOUR", {"RED", "GREEN", "BLUE"});
//   int32_t msg = b.Structure("SETUP_MSG", {
//       {.Name = "KIND", .Mode = u8, .Byte = 0},
//       {.Name = "STATE", .Mode = state, .Byte = 1},
//       {.Name = "COLOUR", .Mode = colour, .Byte = 2, .Bit = 0},
//       {.Name = "A", .Mode = u8, .Byte = 3, .Tag = "KIND", .CaseValue = 1},
//       {.Name = "B", .Mode = u8, .Byte = 3, .Flags = quv::fieldflag::Else, .Tag = "KIND"},
//   });
//   b.Message(0x31, msg);
//   b.MessageName(0x31, "SETUP");
//   b.Build().Write(dir.file("set"), dir.file("vardo/"));
//
// Build() gives the bytes of every file, so a test can damage them before
// writing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trace/TraceRecords.h"

namespace quvtest {

// One named value of a range, or one index name of an array (".syn").
struct TSynonymSpec {
  std::string Name{};
  uint16_t Value = 0;
  std::string Text{};  // SynText; empty: the name of the range (or chain) it belongs to
};

// One index of an array. Names: -1 (the index prints as a number), a block
// offset from SetBlock or a chain start from SynonymChain (then
// NamesAreSynonyms).
struct TDimSpec {
  int16_t Low = 0;
  int16_t High = 0;
  int32_t Names = -1;
  bool NamesAreSynonyms = false;
};

// One field of a structure. Everything not given follows from the mode.
struct TFieldSpec {
  std::string Name{};
  int32_t Mode = -1;       // a mode of the builder (its record index); -1: give Kind and FieldMode raw
  uint16_t Byte = 0;       // WordOffset
  uint8_t Bit = 0;         // BitOffset
  int32_t Bits = -1;       // FieldSizeBits; -1: the mode's SizeBits
  int Kind = -1;           // FieldKind; -1: STRUCTURE and synonym modes descend (1), ARRAY modes are
                           // written inline (11), every other mode gives its own kind
  int32_t FieldMode = -1;  // used when Mode is -1
  uint8_t Pack = 0;        // FieldPack
  uint16_t Flags = 0;      // FieldFlags (quv::fieldflag); an inline ARRAY adds its index name flags
  std::string Tag{};       // name of a field of the same structure: the CASE tag or VARLENGTH length
  int32_t TagRecord = -1;  // TagRef when Tag is empty
  uint16_t CaseValue = 0;
  std::optional<std::string> DomainName{};  // default: the mode's name
};

enum class TNameCase { AsIs, Lower, Upper };

// The bytes of every file.
struct TTraceSetImage {
  // By extension: ".ver", ".mod", ".sem", ".syn", ".msg", ".usb", ".bid",
  // ".mna", ".sen", ".sna", ".mnt". Erase one to leave that file out.
  std::map<std::string, std::vector<uint8_t>> Files;
  // By name: "VDNF.MSG", "VDNF.VMI", "VDNF.BID", "VDNF.ERR".
  std::map<std::string, std::vector<uint8_t>> NameFiles;

  // Writes base + extension for each file; nameCase changes the case of the
  // name after the last "/" (base name and extension).
  void WriteSet(const std::string& base, TNameCase nameCase = TNameCase::AsIs) const;
  // Writes the name files into a folder (created when missing).
  void WriteNameFiles(const std::string& folder, TNameCase nameCase = TNameCase::AsIs) const;
  void Write(const std::string& base, const std::string& vardoFolder) const {
    WriteSet(base);
    WriteNameFiles(vardoFolder);
  }
};

class TTraceSetBuilder {
 public:
  // --- Modes: each returns the record index of its mode record in ".mod". ---
  int32_t Int(const std::string& name);           // 16 bits
  int32_t LongInt(const std::string& name);       // 32 bits
  int32_t Bool(const std::string& name);          // 1 bit
  int32_t ExtentionBit(const std::string& name);  // 1 bit
  int32_t Bit(const std::string& name, int32_t bits);
  int32_t Bin(const std::string& name, int32_t bits);
  int32_t Char(const std::string& name, int32_t bits = 8);
  int32_t Ptr(const std::string& name);      // 32 bits
  int32_t Ref(const std::string& name);      // 32 bits
  int32_t LongRef(const std::string& name);  // 48 bits
  int32_t LongPtr(const std::string& name);  // 48 bits
  int32_t Range(const std::string& name, int16_t low, int16_t high, int32_t bits);
  // A RANGE whose values have names (kind 14); the names enter ".sna".
  int32_t NamedRange(const std::string& name, int16_t low, int16_t high, int32_t bits,
                     const std::vector<TSynonymSpec>& names);
  // A SET (kind 8) with its element block; as wide as N - 1 needs.
  int32_t Set(const std::string& name, const std::vector<std::string>& elements);
  // A synonym (kind 1) of another mode; a synonym of a SET refers to its block.
  int32_t Synonym(const std::string& name, int32_t parent, uint16_t modeFlags = 0);
  // A STRUCTURE and its field records; sizeBits -1: up to the end of the last field.
  int32_t Structure(const std::string& name, const std::vector<TFieldSpec>& fields, int32_t sizeBits = -1);
  int32_t Array(const std::string& name, int32_t element, TDimSpec dim1, TDimSpec dim2 = {}, TDimSpec dim3 = {});
  // Any mode record as given; StructKey 0 gets a fresh key.
  int32_t Mode(quv::TModeRecord record);

  // --- Pieces referred to by offset or chain start ---
  // A set element block in ".sem"; its byte offset. A named block enters ".sen".
  int32_t SetBlock(const std::string& name, const std::vector<std::string>& elements);
  // A chain of value names in ".syn"; its first record index. The names enter ".sna".
  int32_t SynonymChain(const std::vector<TSynonymSpec>& names, const std::string& text);

  // --- Adjusting records before Build (Pack, flags, odd values) ---
  quv::TModeRecord& ModeRecord(int32_t index);
  const quv::TModeRecord& ModeRecord(int32_t index) const { return ModeAt(index); }
  quv::TFieldRecord& FieldRecord(int32_t index);
  const quv::TFieldRecord& FieldRecord(int32_t index) const;
  // The record index of a field of a structure; -1 when it has none of that name.
  int32_t FieldIndex(int32_t structure, const std::string& field) const;
  bool IsFieldRecord(int32_t index) const;
  size_t RecordCount() const { return Records.size(); }
  const std::vector<quv::TSynRecord>& SynRecords() const { return Syns; }

  // --- Messages, MBIDs and names ---
  void Message(uint32_t number, int32_t entry);  // a mode index or a msgentry code
  void UserBuffer(uint32_t number, int32_t entry);
  void Mbid(uint32_t number, bool isMode, int32_t ref);
  void MessageName(uint32_t number, const std::string& name);
  void VmiName(uint32_t number, const std::string& name);
  void MbidName(uint32_t number, const std::string& name);
  void ErrorText(uint32_t number, const std::string& text);
  // The text of ".ver"; default "VERSION = VERSION 2.0" and CR LF.
  void Version(const std::string& text) { VersionText = text; }
  // The lines of ".mnt"; default: every mode name in record order.
  void ModeNameList(std::vector<std::string> lines) { MntLines = std::move(lines); }

  TTraceSetImage Build() const;

 private:
  struct TKeyed {
    std::string Name;
    int32_t Payload;
  };
  int32_t AddMode(const std::string& name, uint8_t kind, int32_t sizeBits);
  const quv::TModeRecord& ModeAt(int32_t index) const;

  std::vector<std::variant<quv::TModeRecord, quv::TFieldRecord>> Records;
  std::vector<uint8_t> Sem;
  std::vector<quv::TSynRecord> Syns;
  std::vector<TKeyed> ModeNames, SetNames, SynNames;
  std::vector<int32_t> Msg, Usb;
  std::vector<quv::TMbidEntry> Bid;
  std::vector<std::string> MsgNames, VmiNames, BidNames, ErrTexts;
  std::string VersionText = "VERSION = VERSION 2.0\r\n";
  std::optional<std::vector<std::string>> MntLines;
  uint16_t NextKey = 1;
};

// Little-endian patches for damaging an image.
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace quvtest
