// Internals of TBrowseModel shared by its source files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/BrowseModel.h"

namespace quv {

// One buffer line: 24 bytes.
struct TBrowseModel::TLineRec {
  static constexpr uint32_t kUniform = 0x80000000u;  // | attribute index: one attribute in all columns
  static constexpr uint32_t kNoRuns = 0xFFFFFFFFu;   // shows attribute 0

  uint64_t TextRef = 0;       // text address in the arena (InMemory) or 64-bit file offset
  uint32_t Length = 0;        // text length, in memory or in the file
  uint32_t Runs = kNoRuns;    // kUniform | index, kNoRuns, or a slot of the run table
  uint32_t BookmarkMark = 0;  // wide: bookmark ids go past 255
  uint8_t SelectionMark = 0;
  uint8_t CursorLineMark = 0;
  uint8_t FindMark = 0;
  uint8_t Flags = 0;

  char* TextPtr() const { return reinterpret_cast<char*>(static_cast<uintptr_t>(TextRef)); }
};

// Line texts are packed into large blocks; a rewrite that does not fit its
// old place leaves the old bytes behind as garbage until compaction.
class TBrowseModel::TTextArena {
 public:
  static constexpr size_t kChunkSize = 4u << 20;
  char* Alloc(size_t n);
  // The common case of Alloc inline: room left in the current chunk and no
  // screen-line size; null otherwise (then Alloc decides).
  char* TryBump(size_t n) {
    if (n == 0 || n == kScreenText || n > Left) return nullptr;
    char* p = Cur;
    Cur += n;
    Left -= n;
    return p;
  }
  // Gives back a text's place: places of screen-line size are reused by the
  // next Alloc of that size, others become garbage.
  void Free(char* p, size_t n);
  // A block of its own; later allocations start a new chunk.
  char* AdoptBlock(size_t n);
  void Drop(uint64_t n) {
    Garbage += n;
    Live -= n;
  }
  uint64_t Live = 0;
  uint64_t Garbage = 0;
  // A new terminal line's text: the columns and one blank beyond them.
  static constexpr size_t kScreenText = kMaxCols + 1;

 private:
  std::vector<char*> FreeScreenTexts;
  std::vector<std::unique_ptr<char[]>> Chunks;
  char* Cur = nullptr;
  size_t Left = 0;
};

inline TBrowseModel::TLineRec* TBrowseModel::Rec(int32_t line) { return Lines + line; }
inline const TBrowseModel::TLineRec* TBrowseModel::Rec(int32_t line) const { return Lines + line; }

std::string EncodeRuns(const TAttrLine& attrs);
TAttrLine DecodeRunBytes(std::string_view runs);

// Reads exactly length bytes at offset; false on any failure or short read.
bool ReadBackingFile(int fd, int64_t offset, char* out, size_t length);

}  // namespace quv
