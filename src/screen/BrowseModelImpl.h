// Internals of TBrowseModel shared by its source files.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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
  // A text in memory whose last character is a blank.
  bool EndsInBlank() const { return (Flags & lf::InMemory) && Length && TextPtr()[Length - 1] == ' '; }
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

// The run buffers of lines with more than one attribute: a slot per buffer
// (16 bytes) and its bytes in blocks of a few sizes, carved from large
// chunks and reused through a free list per size, so that a line whose runs
// grow as it is written needs no heap allocation per change.
class TBrowseModel::TRunStore {
 public:
  static constexpr uint32_t kMaxSlots = 0x80000000u;  // slot numbers stay below TLineRec::kUniform
  std::string_view View(uint32_t slot) const {
    const TSlot& s = Slots[slot];
    return {s.Data, s.Size};
  }
  size_t Size(uint32_t slot) const { return Slots[slot].Size; }
  // Appends entries (bytes, a multiple of 3, at most 6) before the final
  // entry when the slot's block has room; false when it has not.
  bool InsertBeforeFinal(uint32_t slot, const char* bytes, size_t k) {
    TSlot& s = Slots[slot];
    if (s.Class == kNoClass || s.Size < 3 || s.Size + k > kClassSize[s.Class]) return false;
    char* end = s.Data + s.Size - 3;
    char final[3] = {end[0], end[1], end[2]};
    std::memcpy(end, bytes, 6);  // the block holds 6 more bytes; only k count
    std::memcpy(end + k, final, 3);
    s.Size += static_cast<uint32_t>(k);
    return true;
  }
  // A new slot holding the bytes; throws std::bad_alloc.
  uint32_t Add(std::string_view bytes);
  // The slot's buffer resized to n bytes, its first bytes kept; the bytes
  // added are undefined. Throws std::bad_alloc (the slot is unchanged then).
  char* Resize(uint32_t slot, size_t n);
  void Assign(uint32_t slot, std::string_view bytes) {
    std::memcpy(Resize(slot, bytes.size()), bytes.data(), bytes.size());
  }
  void Release(uint32_t slot);

 private:
  static constexpr uint8_t kNoClass = 0xFF;
  struct TSlot {
    char* Data = nullptr;
    uint32_t Size = 0;
    uint8_t Class = kNoClass;  // block size class; kNoClass: no block
  };
  // Block sizes: whole entries of three bytes, growing by about half.
  static constexpr uint16_t kClassSize[] = {12, 18, 27, 39, 57, 84, 126, 189, 282, 399, 600, 900};
  static constexpr size_t kClasses = sizeof kClassSize / sizeof kClassSize[0];
  static constexpr size_t kChunkSize = 256u << 10;
  static int ClassOf(size_t n);
  char* AllocBlock(int cls);
  void FreeBlock(char* p, int cls);

  std::vector<TSlot> Slots;
  std::vector<uint32_t> FreeSlots;
  std::array<char*, kClasses> FreeBlocks{};  // each free block holds the next one's address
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
