/*
 * The mark table is a vector in which id n is entry n-1. The constructor fills the four fixed
 * entries, so bookmarks start at id 5. AddMark reuses the first free entry from there or appends
 * one, and FreeMark only marks an entry free. Entries are never removed, so existing ids keep
 * their place.
 */
#include "screen/MarkManager.h"

#include <new>

#include "screen/TextAttribute.h"

namespace quv {

TMarkManager::TMarkManager() {
  auto fixed = [](uint8_t kind, uint32_t fore, uint32_t back) {
    TMarkAttributes m;
    m.Kind = kind;
    m.ForeColor = fore;
    m.BackColor = back;
    return m;
  };
  Entries.push_back(fixed(mk::CursorLine, 0x000000, 0xFFFF00));  // black on aqua
  Entries.push_back(fixed(mk::Selection, 0xFFFFFF, 0xFF0000));   // white on blue
  Entries.push_back(fixed(mk::FindHit, 0xFFFFFF, 0x000000));     // white on black
  // Kind Free, yet AddMark never reuses it: its search starts at index 4, past this entry at index
  // 3.
  Entries.push_back(fixed(mk::Free, 0xFFFFFF, 0x000080));        // overlap: white on maroon
}

TMarkAttributes* TMarkManager::GetMark(MarkId id) {
  // With 6 entries, ids 1..6 map to indexes 0..5, and id 7 gives null.
  if (id == 0 || id > Entries.size()) return nullptr;
  return &Entries[id - 1];
}

const TMarkAttributes* TMarkManager::GetMark(MarkId id) const {
  if (id == 0 || id > Entries.size()) return nullptr;
  return &Entries[id - 1];
}

MarkId TMarkManager::AddMark(const TMarkAttributes& rec) {
  for (size_t i = mark::FirstBookmark - 1; i < Entries.size(); ++i) {
    if (Entries[i].Kind == mk::Free) {
      Entries[i] = rec;
      return static_cast<MarkId>(i + 1);
    }
  }
  const std::string failure = "Out of Mark Attribute Memory at line " + std::to_string(Entries.size());
  // This cap keeps the id returned after the push at or below 0xFFFFFFFE.
  if (Entries.size() >= 0xFFFFFFFEu) throw EOutOfResources(failure);
  try {
    Entries.push_back(rec);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(failure);
  }
  return static_cast<MarkId>(Entries.size());
}

void TMarkManager::FreeMark(MarkId id) {
  TMarkAttributes* m = GetMark(id);
  if (!m) return;
  m->Kind = mk::Free;
  // Lines set to -1 make Active() false.
  m->FirstLine = m->LastLine = m->AnchorCol = -1;
  m->StartCol = m->EndCol = 0;
  m->Name.clear();
}

}  // namespace quv
