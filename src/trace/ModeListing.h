// The listing of a mode's definition ("Display a Mode", the DM button): its
// kind, and for a structure every field with its byte and bit position,
// size, name, kind and packing, its CASE and VARLENGTH conditions, the
// members of sets and the value names of ranges, nested down to 10 levels.
// A set name lists the set's members, a value name its text and value.
//
// Plain C++: the lines go to a sink as (depth, text). The depth is the tree
// level of the tree window: a structure's fields, a set's members and a
// range's value names are one level deeper, below an empty node (a line
// with Marker set). The text file takes the lines without the markers; the
// tree takes every line, its text trimmed.
//
// Everything read is untrusted: a listing ends after kMaxListingLines lines
// with the line "*** listing cut" (an array of three index ranges from the
// file may hold 2^48 elements), value name chains are walked at most once
// around the file, and Esc stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/TraceFiles.h"

namespace quv {

struct TListingLine {
  int Depth = 0;
  std::string Text;
  bool Marker = false;  // the empty node above a level of the tree
  bool operator==(const TListingLine&) const = default;
};

inline constexpr uint32_t kMaxListingLines = 1000000;
inline constexpr std::string_view kListingCutText = "*** listing cut";
inline constexpr std::string_view kModeNotFoundText = "Mode name not found";

struct TListingOutput {
  std::function<void(const TListingLine& line)> Line;
  // A failure to show (each distinct one once per listing).
  std::function<void(const TTraceError& error)> Report;
  // CancelFlag (Esc): true stops the listing.
  std::function<bool()> Cancelled;
};

class TModeListing {
 public:
  // verbose: VerboseConversion (set elements by name).
  TModeListing(const TTraceFiles& files, bool verbose, TListingOutput output);

  // Looks the name up (trimmed, upper case) as a mode, a set, a value name,
  // in that order, and lists it. Found: true; an unknown name: false (the
  // caller shows kModeNotFoundText).
  bool List(std::string_view name);

  uint32_t LinesListed() const { return Count; }
  bool Cut() const { return CutDone; }

  // Texts of values as the listing shows them (also for tests).
  // Empty when value >= the element count; else the name (verbose, not
  // empty) or the value in hexadecimal and a blank.
  std::string SetElementText(int32_t offset, int32_t value);
  // "0001_NAME", or "0001" when the chain has no such value.
  std::string ValueNameText(int32_t chainStart, int32_t value);

 private:
  struct TArrayDesc {
    uint8_t Kind = 0, SubKind = 0;
    int16_t Low = 0, High = 0;
    int32_t SynChain = -1;
    TArrayDim Dims[3];
    int32_t ElemSizeBits = 0;
    uint16_t Flags = 0;
    int32_t ElemMode = -1;
    bool Packed = false;
  };

  void PrintMode(int32_t index, int64_t byteBase, int64_t bitBase, int level, const std::string& nameLine);
  void PrintStructure(int32_t index, const TModeRecord& mode, int64_t byteBase, int64_t bitBase, int level);
  void PrintArray(const TArrayDesc& a, int64_t byteBase, int64_t bitBase, int level, const std::string& indent);
  void SetList(int32_t offset, const std::string& indent);
  void ChainList(int32_t chainStart, const std::string& indent);
  std::string IndexText(int32_t value, const TArrayDim& dim, uint16_t flags, int dimension);

  void PrintLine(const std::string& text);
  void Enter();
  void Leave();
  bool Stopped();
  void Report(const TTraceError& error);

  const TTraceFiles& Files;
  bool Verbose;
  TListingOutput Out;
  int Depth = 0;
  uint32_t Count = 0;
  bool CutDone = false;
  std::vector<std::string> Reported;
  // The synonyms (kind 1) being followed to the mode they stand for.
  std::vector<int32_t> AliasRoad;
};

// The listing as text lines: the tree form (every line, two blanks per
// depth, texts trimmed) or the file form (the markers left out).
std::vector<std::string> ListingText(const std::vector<TListingLine>& lines, bool tree);

}  // namespace quv
