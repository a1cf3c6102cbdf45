// The attribute table of a screen buffer: every character attribute is
// registered once and referred to by its 16-bit index. Lookups go through a
// one-entry cache, then an index by key (the result is the one a search of
// the list from index 0 would give, as keys are unique); entries are never
// removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "screen/TextAttribute.h"

namespace quv {

using AttrIndex = uint16_t;

class TAttributeManager {
 public:
  // metrics may be null: TFixedFontMetrics is used then.
  explicit TAttributeManager(IFontMetrics* metrics = nullptr);

  void SetFontMetrics(IFontMetrics* metrics);

  // Find-or-add by key. The face name is cut to 60 characters first.
  // Raises EOutOfResources "Out of Attribute Memory at line <count>" when
  // the table is full (65536 entries) or the font cannot be measured.
  AttrIndex AddAttribute(const TTextAttributeRec& rec);

  // The stored record; index 0 (or a default record when the table is
  // empty) for an unknown index.
  const TTextAttributeRec& GetAttribute(AttrIndex index) const;

  size_t Size() const { return Entries.size(); }

  // Lets change() rewrite the key of every entry in place (new colours or a
  // new font for the attributes made from the old settings); changed
  // entries are measured again. Indexes stay, so text already in the buffer
  // shows the new look. The number of entries changed.
  size_t RemapAttributes(const std::function<bool(TTextAttributeRec&)>& change);
  // Changes whenever an existing entry changes (never for an added one):
  // indexes looked up before stay valid while it is the same.
  uint64_t Generation() const { return GenerationValue; }

  // The key in the one-entry cache (tests look at it).
  const TTextAttributeRec& CachedRecord() const { return Cache; }
  AttrIndex CachedIndex() const { return CacheIndex; }

 private:
  // Fills the metric fields of rec; false when the font cannot be measured.
  bool MeasureInto(TTextAttributeRec& rec);

  IFontMetrics* Metrics;
  TFixedFontMetrics FixedMetrics;
  std::vector<TTextAttributeRec> Entries;
  std::unordered_map<std::string, AttrIndex> ByKey;
  TTextAttributeRec Cache;
  AttrIndex CacheIndex = 0;
  TTextAttributeRec Empty;
  uint64_t GenerationValue = 0;
};

}  // namespace quv
