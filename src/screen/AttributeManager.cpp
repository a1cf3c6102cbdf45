/*
 * Registers each text attribute once, measured through an IFontMetrics or, when none is given, a
 * fixed fallback, and hands out its position in Entries as the index. AddAttribute tries the
 * one-entry cache, then the ByKey map, and only then measures and appends. RemapAttributes
 * rewrites entries in place, after which the map is rebuilt, the cache reset and the generation
 * raised. Entries and ByKey must stay in step, since the map's values are positions in the vector.
 */
#include "screen/AttributeManager.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace quv {

// Example: 12 points are 16 pixels at 96 per inch, giving a width of lround(9.6) = 10 and a height
// of lround(19.2) = 19; the face and style are ignored, and a size of zero or less is refused.
bool TFixedFontMetrics::Measure(const std::string&, int pointSize, uint8_t, TFontMetric& out) {
  if (pointSize <= 0) return false;
  const double pixels = pointSize * 96.0 / 72.0;
  out.AveCharWidth = std::max(1, static_cast<int>(std::lround(pixels * 0.6)));
  out.Height = std::max(1, static_cast<int>(std::lround(pixels * 1.2)));
  out.ExternalLeading = 0;
  out.Overhang = 0;
  return true;
}

namespace {

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Ten fixed bytes (each colour's four bytes low first, then the low bytes of Style and Size) come
// before the face name, so the name can never shift into the other fields.
std::string KeyOf(const TTextAttributeRec& r) {
  std::string key(10, '\0');
  for (int i = 0; i < 4; ++i) {
    key[i] = static_cast<char>(r.ForeColor >> (8 * i));
    key[4 + i] = static_cast<char>(r.BackColor >> (8 * i));
  }
  key[8] = static_cast<char>(r.Style);
  key[9] = static_cast<char>(r.Size);
  return key + r.FontName;
}

}  // namespace

TAttributeManager::TAttributeManager(IFontMetrics* metrics) : Metrics(metrics ? metrics : &FixedMetrics) {
  // A key no lookup can match, so the first lookup searches the list.
  Cache.Size = 255;
  Cache.FontName = std::string(1, '\x01') + "no such font";
}

void TAttributeManager::SetFontMetrics(IFontMetrics* metrics) { Metrics = metrics ? metrics : &FixedMetrics; }

AttrIndex TAttributeManager::AddAttribute(const TTextAttributeRec& given) {
  TTextAttributeRec rec = given;
  if (rec.FontName.size() > kFontNameMax) rec.FontName.resize(kFontNameMax);
  // The name is cut before the cache test, so a longer name matches the entry made from its first
  // 60 characters.
  if (SameAttributeKey(rec, Cache)) return CacheIndex;
  std::string key = KeyOf(rec);
  if (auto it = ByKey.find(key); it != ByKey.end()) {
    Cache = Entries[it->second];
    CacheIndex = it->second;
    return CacheIndex;
  }
  const std::string failure = "Out of Attribute Memory at line " + std::to_string(Entries.size());
  // Indexes are 16 bits wide; a larger table would alias entries.
  if (Entries.size() > 0xFFFF) throw EOutOfResources(failure);
  if (!MeasureInto(rec)) throw EOutOfResources(failure);
  // If the map insert throws, the new entry is popped so Entries and ByKey keep the same length;
  // only bad_alloc becomes EOutOfResources, and other exceptions pass through.
  try {
    Entries.push_back(rec);
    try {
      ByKey.emplace(std::move(key), static_cast<AttrIndex>(Entries.size() - 1));
    } catch (...) {
      Entries.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(failure);
  }
  Cache = rec;
  CacheIndex = static_cast<AttrIndex>(Entries.size() - 1);
  return CacheIndex;
}

bool TAttributeManager::MeasureInto(TTextAttributeRec& rec) {
  // Width and height come from the underlined face, bold and italic give their widths, italic
  // gives the overhang, and the double size is measured unstyled at twice the points; on any
  // failure rec is left untouched.
  TFontMetric underline, bold, italic, twice;
  if (!Metrics->Measure(rec.FontName, rec.Size, fs::Underline, underline) ||
      !Metrics->Measure(rec.FontName, rec.Size, fs::Bold, bold) ||
      !Metrics->Measure(rec.FontName, rec.Size, fs::Italic, italic) ||
      !Metrics->Measure(rec.FontName, rec.Size * 2, 0, twice)) {
    return false;
  }
  rec.Width = ClampByte(underline.AveCharWidth);
  rec.Height = ClampByte(underline.Height + underline.ExternalLeading);
  rec.BoldWidth = ClampByte(bold.AveCharWidth);
  rec.ItalicWidth = ClampByte(italic.AveCharWidth);
  rec.Overhang = ClampByte(italic.Overhang);
  rec.DoubleWidth = ClampByte(twice.AveCharWidth);
  rec.DoubleHeight = ClampByte(twice.Height + twice.ExternalLeading);
  rec.MaxWidth = std::max({rec.Width, rec.BoldWidth, rec.ItalicWidth});
  return true;
}

size_t TAttributeManager::RemapAttributes(const std::function<bool(TTextAttributeRec&)>& change) {
  size_t changed = 0;
  for (TTextAttributeRec& entry : Entries) {
    TTextAttributeRec rec = entry;
    if (!change(rec)) continue;
    if (rec.FontName.size() > kFontNameMax) rec.FontName.resize(kFontNameMax);
    if (SameAttributeKey(rec, entry)) continue;
    // A font that cannot be measured keeps the entry as it was.
    if (!MeasureInto(rec)) continue;
    entry = rec;
    ++changed;
  }
  if (changed == 0) return 0;
  ++GenerationValue;
  // Two entries may now share a key: lookups find the first.
  ByKey.clear();
  for (size_t i = 0; i < Entries.size(); ++i) ByKey.emplace(KeyOf(Entries[i]), static_cast<AttrIndex>(i));
  // The cached record may no longer hold the key of its index, so the cache goes back to the
  // unmatchable key the constructor sets.
  Cache = TTextAttributeRec{};
  Cache.Size = 255;
  Cache.FontName = std::string(1, '\x01') + "no such font";
  CacheIndex = 0;
  return changed;
}

const TTextAttributeRec& TAttributeManager::GetAttribute(AttrIndex index) const {
  if (index < Entries.size()) return Entries[index];
  if (!Entries.empty()) return Entries[0];
  return Empty;
}

}  // namespace quv
