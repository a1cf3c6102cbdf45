// Mode value conversion: the bytes of a collected message become readable
// lines, one value per line, through a mode record of the mode file. A
// STRUCTURE prints its fields, a field whose mode is another mode descends one
// level, an ARRAY repeats its element. The same engine serves the live trace,
// the marked-area conversion and the MBID and DSS1 decoders.
//
// Plain C++: the lines, the error reports and Esc reach the outside through
// TConvertOutput; the mode file is read through TTraceFiles; the data is the
// decoder's DataBuffer and DataLength, handed in with each call.
//
// Everything read is untrusted. No byte at or beyond DataLength is read (it
// reads as zero); a bit string running past the end of the data is shown as
// far as the data goes. A damaged mode file gives a message and ends the part
// it damages: a level deeper than 10 prints nothing, a mode that reaches
// itself again (a synonym chain with a cycle, a structure that contains
// itself) is refused, value name chains are walked at most once around, and
// one conversion does at most MaxSteps steps (fields, elements, bytes).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trace/LineText.h"
#include "trace/TraceDecoder.h"
#include "trace/TraceFiles.h"

namespace quv {

struct TSettingsRec;

// The data a conversion reads: the collected message (DataBuffer) and how
// much of it holds data (DataLength).
struct TTraceData {
  std::span<const uint8_t> Buffer;
  size_t Length = 0;

  // The bytes that may be read: min(Length, the buffer's size).
  int64_t End() const;
  // The byte at pos; 0 before the start and at or beyond End().
  uint8_t At(int64_t pos) const;
};

// A position or a size in the data: bytes and bits 0..7.
struct TBitPos {
  int64_t Byte = 0;
  int Bit = 0;

  int64_t Bits() const { return Byte * 8 + Bit; }
  static TBitPos FromBits(int64_t bits);
  bool operator==(const TBitPos&) const = default;
};

// Length bits (0..16, or 0..32) at a byte and bit position, by pack type:
// unpacked and RevPack read the bytes little-endian and shift right by the
// bit position; Pack reads them big-endian and counts the bit position from
// the most significant bit. A bit position of 8 or more carries into the byte.
uint16_t ExtractBits16(const TTraceData& data, int64_t bytePos, int bitPos, int length, uint8_t packType);
uint32_t ExtractBits32(const TTraceData& data, int64_t bytePos, int bitPos, int length, uint8_t packType);

// Where a conversion writes, and the few engine values it reads. Every hook
// is optional; an empty one does nothing (or reads false, or column 80).
struct TConvertOutput {
  // One finished line and the attribute kind of its element (every line of a
  // mode conversion is TTraceAttr::Data).
  std::function<void(std::string_view text, TTraceAttr kind)> Line;
  // A failure to show (ShowTraceError). Within one conversion each distinct
  // failure is reported once.
  std::function<void(const TTraceError& error)> Report;
  // Lets the message loop run once; called once in PumpEvery steps (fields,
  // array elements, levels) of a conversion: a run of the message loop costs
  // more than a field.
  std::function<void()> Pump;
  unsigned PumpEvery = 1;
  // CancelFlag (Esc): true stops the conversion.
  std::function<bool()> Cancelled;
  // The flag itself, when the caller has one: read in place of Cancelled
  // (it is asked once per field and element).
  const bool* CancelFlag = nullptr;
  // The screen's right column (RightCol: 80 or 132); long bit strings are
  // continued on a new line before it.
  std::function<int()> RightCol;
};

// Levels above this print nothing.
inline constexpr int kMaxConvertLevel = 10;
// Steps one conversion may take before it stops with a message.
inline constexpr uint32_t kDefaultConvertSteps = 1u << 20;

class TTraceConvert {
 public:
  // Reads VerboseConversion and ConvertSetElements from the settings at each
  // conversion; the files and the settings outlive the converter.
  TTraceConvert(const TTraceFiles& files, const TSettingsRec& settings, TConvertOutput output);
  TTraceConvert(const TTraceConvert&) = delete;
  TTraceConvert& operator=(const TTraceConvert&) = delete;

  // Steps one conversion may take (fields, array elements, levels, bytes of
  // long bit strings); past them it stops with a message.
  uint32_t MaxSteps = kDefaultConvertSteps;

  // Converts the value of the mode at modeIndex found at startByte and
  // startBit and prints its lines; returns the extent reached (the size of
  // the value). Fields must start before startByte + length and before the
  // end of the data. A message is converted with (mode, 0, 0, false, L * 8,
  // 0, 0, "", L). namePrefix is the line so far ("  NAME = "): a structure
  // prints its part before "=", a single value follows it.
  TBitPos ConvertMode(const TTraceData& data, int32_t modeIndex, uint16_t startByte, uint8_t startBit, bool fixedLength,
                      uint32_t sizeBits, uint8_t packType, int level, const std::string& namePrefix, int32_t length);

  // The text of a set element in the block at offset: value -1 extracts the
  // value at the position, as wide as the set's element count needs. With
  // ConvertSetElements on, a named value below the count prints its name in
  // lower case; otherwise the value prints in hexadecimal.
  std::string SetElementName(const TTraceData& data, int32_t offset, int32_t value, uint16_t bytePos, uint8_t packType,
                             uint8_t bitPos);
  // The text of a value of a named range: with bits > 0 the value is
  // extracted at the position, with bits 0 bytePos itself is the value.
  // Found in the chain at chainStart: "0001(NAME)"; else hexadecimal digits.
  std::string SynonymName(const TTraceData& data, int32_t chainStart, uint16_t bytePos, uint8_t bitPos,
                          uint8_t packType, int bits);
  // The text of an array index of dimension 1..3: a 5-digit number when
  // namesOffset is -1, else the name of the value in the chain (the
  // dimension's bit of flags set) or in the set element block.
  std::string IndexText(int32_t value, int32_t namesOffset, uint16_t flags, int dimension);

 private:
  struct TRun;
  struct TLevel;
  struct TArray;
  class TRunScope;
  class TScratch;
  // Texts by key, for the value look-ups of every message: open addressing
  // with a multiplicative hash (a look-up is a few instructions).
  class TTextCache {
   public:
    const std::string* Find(uint64_t key) const;
    void Put(uint64_t key, std::string text);
    size_t Size() const { return Texts.size(); }
    void Clear();

   private:
    void Grow();
    std::vector<uint64_t> Keys;  // key + 1; 0 marks an empty slot
    std::vector<uint32_t> Slots;  // index into Texts
    std::vector<std::string> Texts;
  };
  // A mode record as read, and for a STRUCTURE its fields up to the record
  // that ends them: read once per open set, as conversion reads the same
  // modes for every message.
  struct TModeEntry {
    TTraceError Error;  // reading the mode record
    TModeRecord Mode;
    std::vector<TFieldRecord> Fields;
    TTraceError FieldsError;  // the read error or damage after the last field
    bool ToFileEnd = false;   // the fields ran to the last whole record
    TTraceError FileEndError;  // then: a record cut short behind it
  };

  // keepPrefix: namePrefix is the line a synonym began, used as it is.
  int64_t ConvertLevel(int32_t modeIndex, int64_t start, bool fixedLength, int64_t sizeBits, uint8_t packType,
                       int level, std::string_view namePrefix, int64_t length, bool keepPrefix = false);
  int64_t ConvertSingle(const TModeRecord& mode, int64_t start, bool fixedLength, int64_t sizeBits, uint8_t packType,
                        int level, std::string_view namePrefix, int64_t length, int64_t limit, bool keepPrefix);
  const TModeEntry& Mode(int32_t modeIndex);
  void ConvertField(TLevel& c, const TFieldRecord& f);
  void FieldDone(TLevel& c, const TFieldRecord& f);
  int64_t WalkArray(const TArray& a, int64_t start, int64_t limit, int64_t fixedCount, int level,
                    std::string_view indent, TLineText& line);
  void AppendValue(TLineText& line, uint8_t kind, int64_t pos, int64_t len, uint8_t packType, int32_t setBlock,
                   const std::string* domainName);
  void AppendElement(TLineText& line, const TArray& a, int64_t pos, int64_t size, int32_t setBlock, bool shortForm,
                     size_t continueWidth);
  void AppendBitString(TLineText& line, int64_t pos, int64_t len, uint8_t packType, size_t continueWidth);
  void AppendIndex(TLineText& line, int32_t value, int32_t namesOffset, uint16_t flags, int dimension);
  void AppendSet(TLineText& line, int32_t offset, int64_t value, int64_t pos, uint8_t packType,
                 int64_t fallbackBits);
  void AppendSynonym(TLineText& line, int32_t chainStart, int64_t pos, uint8_t packType, int64_t bits,
                     uint16_t value);
  // Emits the part of a line before its "=" when it is not blank.
  void EmitNamePart(std::string_view line);

  uint16_t Bits16(int64_t pos, int64_t length, uint8_t packType) const;
  uint32_t Bits32(int64_t pos, int64_t length, uint8_t packType) const;
  void Emit(std::string_view text);
  void ReportOnce(const TTraceError& error);
  void ReportDamage(const std::string& what, int32_t index);
  bool Step();
  // The steps beyond counting: the limit, the message loop's turn.
  bool CheckStep();
  bool Halted();
  bool CancelRequested() const { return Out.CancelFlag ? *Out.CancelFlag : Out.Cancelled && Out.Cancelled(); }
  // Empties the caches when the files were opened or closed since they were
  // filled, or when they grew too large; only between conversions.
  void RefreshCaches();

  const TTraceFiles& Files;
  const TSettingsRec& Settings;
  TConvertOutput Out;
  TRun* Run = nullptr;

  // Caches of what the open set holds (see RefreshCaches).
  uint64_t CacheGeneration = 0;
  size_t CachedFields = 0;
  // By mode index within the file; any other index (an error) in OtherModes.
  std::vector<std::unique_ptr<TModeEntry>> Modes;
  std::unordered_map<int32_t, TModeEntry> OtherModes;
  std::unordered_map<int32_t, uint16_t> SetCounts;
  // Value texts by chain (or set block), value and output form.
  TTextCache SynonymTexts;
  TTextCache SetTexts;
  // Line buffers, one per nesting depth of the conversion, reused.
  std::deque<TLineText> Pool;
  size_t PoolUsed = 0;
};

}  // namespace quv
