// The mark table of a screen buffer. A mark id is the 1-based position of
// its entry: 1 cursor line, 2 selection, 3 find hit, 4 the colours of a cell
// that two layers cover at once, 5 and up bookmarks. Each line refers to a
// mark through the slot of its layer (see TBrowseModel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quv {

using MarkId = uint32_t;

// Entry kinds.
namespace mk {
inline constexpr uint8_t Free = 0;
inline constexpr uint8_t CursorLine = 1;
inline constexpr uint8_t Selection = 2;
inline constexpr uint8_t FindHit = 3;
inline constexpr uint8_t Bookmark = 4;
}  // namespace mk

// Fixed ids and the layers of the line slots.
namespace mark {
inline constexpr MarkId CursorLine = 1;
inline constexpr MarkId Selection = 2;
inline constexpr MarkId FindHit = 3;
inline constexpr MarkId Overlap = 4;
inline constexpr MarkId FirstBookmark = 5;
// Layers: 1 cursor line, 2 selection, 3 find, 4 bookmark.
inline constexpr int LayerCursorLine = 1;
inline constexpr int LayerSelection = 2;
inline constexpr int LayerFind = 3;
inline constexpr int LayerBookmark = 4;
}  // namespace mark

struct TMarkAttributes {
  uint8_t Kind = mk::Free;
  int32_t FirstLine = -1;  // the range may be stored reversed
  int32_t LastLine = -1;
  int32_t AnchorCol = -1;
  uint8_t StartCol = 0;  // on the upper line of the range
  uint8_t EndCol = 0;    // on the lower line of the range
  uint32_t ForeColor = 0xFFFFFF;
  uint32_t BackColor = 0x000000;
  std::string Name;

  bool LinesSet() const { return FirstLine >= 0 && LastLine >= 0; }
  bool Active() const { return Kind != mk::Free && LinesSet(); }
};

class TMarkManager {
 public:
  TMarkManager();

  // The entry of an id, or null for 0 and ids beyond the table.
  TMarkAttributes* GetMark(MarkId id);
  const TMarkAttributes* GetMark(MarkId id) const;

  // Reuses the first free entry from id 5 on, else appends. Raises
  // EOutOfResources "Out of Mark Attribute Memory at line <count>".
  MarkId AddMark(const TMarkAttributes& rec);

  // Kind 0, lines and anchor -1, columns 0, name cleared; colours kept.
  void FreeMark(MarkId id);

  size_t Size() const { return Entries.size(); }

  // Layer of a line slot that an id uses: 1..3 for the fixed ids, 4 for
  // bookmarks, 0 for id 4 and 0 (no slot).
  static int LayerOfId(MarkId id) {
    if (id >= mark::FirstBookmark) return mark::LayerBookmark;
    if (id >= 1 && id <= 3) return static_cast<int>(id);
    return 0;
  }

 private:
  std::vector<TMarkAttributes> Entries;
};

}  // namespace quv
