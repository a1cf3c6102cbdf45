/*
 * Keeps the screen buffer's lines in memory: a realloc-grown array of line records, their texts in
 * a bump arena that counts live and dead bytes and compacts itself, and their attributes either
 * packed into the record as one uniform value or stored as encoded runs in a size-classed slot
 * store. Screen writes go through WriteTextCells or WriteSpans, which either patch a fully padded
 * in-memory line in place (MoveShort plus SpliceRuns) or rebuild it through PaddedText,
 * SetLineText and SetLineAttributes. A run encoding is a list of 3-byte entries (index low byte,
 * index high byte, start column); the final entry alone gives column 132. Any Grow or compaction
 * moves records or texts, so a record reference or TextPtr taken before one of them is stale
 * afterwards. Marks record their line range in the mark table and their id in per-line slots;
 * Clear frees both together.
 */
#include "screen/BrowseModel.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "screen/BrowseModelImpl.h"

namespace quv {

namespace {

// Messages carried by the EOutOfResources thrown when storing a line's text or its attribute runs
// fails for lack of memory.
const char kNoLine[] = "Out of Memory creating a new Line ";
const char kNoReplace[] = "Out of Memory replacing a new Line ";
const char kNoAttribute[] = "Out of Memory inserting a new Attribute";

// Text space lost to rewrites is reclaimed once it outweighs the live text.
constexpr uint64_t kCompactThreshold = 64ull << 20;
// Compaction needs Garbage at or above the threshold and also at least Live: with 80 MiB live and
// no write-through, 70 MiB of garbage waits, while 90 MiB triggers it.
constexpr uint64_t kCompactThresholdWrittenThrough = 8ull << 20;

}  // namespace

// ---------------------------------------------------------------- arena

char* TBrowseModel::TTextArena::AdoptBlock(size_t n) {
  // At least one byte is asked for, so a zero Live still yields a block. Cur and Left are cleared
  // so that a later Alloc opens a new chunk instead of bumping into the adopted block, which
  // compaction fills with texts laid end to end.
  Chunks.push_back(std::make_unique_for_overwrite<char[]>(std::max<size_t>(n, 1)));
  Cur = nullptr;
  Left = 0;
  return Chunks.back().get();
}

// Free only takes bytes off Live. Blocks of exactly kScreenText bytes go onto a reuse list capped
// at 1024 entries; any other size, or a failed push, is counted as Garbage, which only compaction
// gets back.
void TBrowseModel::TTextArena::Free(char* p, size_t n) {
  if (n == 0) return;
  Live -= n;
  if (n == kScreenText && FreeScreenTexts.size() < 1024) {
    try {
      FreeScreenTexts.push_back(p);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  // Garbage feeds the compaction test in MaybeCompactText.
  Garbage += n;
}

// Alloc never adds to Live; each caller adds the bytes it actually keeps (StoreText,
// TrimScrolledLine, StoreLine's bump path). A zero size gives nullptr, which callers never
// dereference because the length is zero too.
char* TBrowseModel::TTextArena::Alloc(size_t n) {
  if (n == 0) return nullptr;
  if (n == kScreenText && !FreeScreenTexts.empty()) {
    char* p = FreeScreenTexts.back();
    FreeScreenTexts.pop_back();
    return p;
  }
  if (n > kChunkSize / 4) {
    // Long texts get a block of their own, so a chunk's tail is not wasted.
    Chunks.push_back(std::make_unique_for_overwrite<char[]>(n));
    return Chunks.back().get();
  }
  // Opening a new chunk abandons the old chunk's remaining Left bytes; they are neither counted as
  // Garbage nor reused.
  if (n > Left) {
    Chunks.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
    Cur = Chunks.back().get();
    Left = kChunkSize;
  }
  char* p = Cur;
  Cur += n;
  Left -= n;
  return p;
}

namespace {

// memmove for the short spans a terminal writes: up to 16 bytes through
// registers (both ends read before either is written).
inline void MoveShort(char* dst, const char* src, size_t n) {
  // For 4 to 16 bytes, two possibly overlapping words are loaded from the two ends and then both
  // stored: for n = 11, bytes 0..7 and 3..10 are read, and bytes 3..7 are written twice with the
  // same values. Because every read comes before any write, overlapping src and dst behave as with
  // memmove.
  if (n <= 16) {
    if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, src, 8);
      std::memcpy(&b, src + n - 8, 8);
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, src, 4);
      std::memcpy(&b, src + n - 4, 4);
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
      // For 1 to 3 bytes, indices 0, n/2 and n-1 cover every byte: for n = 2 they are 0, 1, 1 and
      // for n = 3 they are 0, 1, 2.
      const char a = src[0], b = src[n / 2], c = src[n - 1];
      dst[0] = a;
      dst[n / 2] = b;
      dst[n - 1] = c;
    }
    return;
  }
  std::memmove(dst, src, n);
}

}  // namespace

// ---------------------------------------------------------------- run store

int TBrowseModel::TRunStore::ClassOf(size_t n) {
  // Returns the first class, in table order, whose size holds n, or -1 when no class does; Resize
  // turns -1 into bad_alloc.
  for (size_t c = 0; c < kClasses; ++c)
    if (n <= kClassSize[c]) return static_cast<int>(c);
  return -1;
}

// Each class keeps an intrusive list of free blocks: the first pointer-sized bytes of a free block
// hold the next one, copied with memcpy so the block needs no alignment. A block must therefore be
// at least pointer-sized. When the list is empty, the block is bumped from a chunk, as in the text
// arena.
char* TBrowseModel::TRunStore::AllocBlock(int cls) {
  const size_t c = static_cast<size_t>(cls);
  if (char* p = FreeBlocks[c]) {
    std::memcpy(&FreeBlocks[c], p, sizeof p);
    return p;
  }
  const size_t n = kClassSize[c];
  if (n > Left) {
    Chunks.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
    Cur = Chunks.back().get();
    Left = kChunkSize;
  }
  char* p = Cur;
  Cur += n;
  Left -= n;
  return p;
}

// Pushes the block onto the head of its class's free list, writing the old head into the block's
// first bytes.
void TBrowseModel::TRunStore::FreeBlock(char* p, int cls) {
  const size_t c = static_cast<size_t>(cls);
  std::memcpy(p, &FreeBlocks[c], sizeof p);
  FreeBlocks[c] = p;
}

// The most recently freed slot is reused. It leaves FreeSlots, and a newly appended slot stays,
// only after Assign has succeeded, so a throwing Add leaves the store as it was.
uint32_t TBrowseModel::TRunStore::Add(std::string_view bytes) {
  const bool reuse = !FreeSlots.empty();
  uint32_t slot;
  if (reuse) {
    slot = FreeSlots.back();
  } else {
    if (Slots.size() >= kMaxSlots) throw std::bad_alloc();
    Slots.emplace_back();
    slot = static_cast<uint32_t>(Slots.size() - 1);
  }
  try {
    Assign(slot, bytes);
  } catch (const std::bad_alloc&) {
    if (!reuse) Slots.pop_back();
    throw;
  }
  if (reuse) FreeSlots.pop_back();
  return slot;
}

// When the slot's current block holds n bytes, only Size changes and the data stay where they are.
// Otherwise a block of the fitting class receives the first min(old size, n) bytes and the old
// block goes back to its free list. Bytes beyond the old size are left for the caller to write. On
// a throw the slot is unchanged.
char* TBrowseModel::TRunStore::Resize(uint32_t slot, size_t n) {
  TSlot& s = Slots[slot];
  if (s.Class != kNoClass && n <= kClassSize[s.Class]) {
    s.Size = static_cast<uint32_t>(n);
    return s.Data;
  }
  const int cls = ClassOf(n);
  if (cls < 0) throw std::bad_alloc();
  char* p = AllocBlock(cls);
  if (s.Class != kNoClass) {
    std::memcpy(p, s.Data, std::min<size_t>(s.Size, n));
    FreeBlock(s.Data, s.Class);
  }
  s.Data = p;
  s.Size = static_cast<uint32_t>(n);
  s.Class = static_cast<uint8_t>(cls);
  return p;
}

// The slot number may be handed out again by the next Add, so the record that held it must stop
// using it; ReleaseRuns sets kNoRuns right after.
void TBrowseModel::TRunStore::Release(uint32_t slot) {
  TSlot& s = Slots[slot];
  if (s.Class != kNoClass) FreeBlock(s.Data, s.Class);
  s = TSlot{};
  FreeSlots.push_back(slot);
}

// ---------------------------------------------------------------- life

TBrowseModel::TBrowseModel(IFontMetrics* metrics)
    : Attributes(metrics), Arena(std::make_unique<TTextArena>()), RunTable(std::make_unique<TRunStore>()) {}

// The file is closed first, which waits for a pending sync. Lines came from realloc, so it is
// released with free; the arena and the run store go with their unique_ptrs.
TBrowseModel::~TBrowseModel() {
  CloseFile();
  std::free(Lines);
}

// The selection colours live in the Selection mark; the setters below also notify the observer so
// that marks repaint.
uint32_t TBrowseModel::MarkForegroundColor() const { return Marks.GetMark(mark::Selection)->ForeColor; }
uint32_t TBrowseModel::MarkBackgroundColor() const { return Marks.GetMark(mark::Selection)->BackColor; }

void TBrowseModel::SetMarkForegroundColor(uint32_t color) {
  Marks.GetMark(mark::Selection)->ForeColor = color;
  if (Observer) Observer->MarksChanged();
}

void TBrowseModel::SetMarkBackgroundColor(uint32_t color) {
  Marks.GetMark(mark::Selection)->BackColor = color;
  if (Observer) Observer->MarksChanged();
}

// A line is shown when there is no left status bar, when hidden lines are overridden, when it is
// not hidden, or when it is hidden but flagged ShowHidden.
bool TBrowseModel::IsLineShown(int32_t line) const {
  if (!ValidLine(line)) return false;
  const uint8_t f = Rec(line)->Flags;
  return LeftStatusBarSize == 0 || HiddenLineOverride || !(f & lf::Hidden) || (f & lf::ShowHidden);
}

// ---------------------------------------------------------------- line store

void TBrowseModel::Grow() {
  // Capacity doubles from kInitialLineCapacity and is clamped to INT32_MAX; a further Grow once at
  // that maximum throws. realloc may move the array, so FeedLoad's endLine reloads Lines after
  // Grow, and StoreLine takes its record reference only after growing.
  if (LineCapacity == std::numeric_limits<int32_t>::max()) throw EOutOfResources(kNoLine);
  int64_t want = LineCapacity == 0 ? kInitialLineCapacity : int64_t{LineCapacity} * 2;
  want = std::min<int64_t>(want, std::numeric_limits<int32_t>::max());
  static_assert(std::is_trivially_copyable_v<TLineRec>, "records are moved as bytes");
  static_assert(sizeof(TLineRec) == 24 || sizeof(void*) != 8, "line record grew");
  // realloc moves the records as a block (large blocks are remapped, not copied).
  void* block = std::realloc(static_cast<void*>(Lines), static_cast<size_t>(want) * sizeof(TLineRec));
  if (!block) throw EOutOfResources(kNoLine);
  Lines = static_cast<TLineRec*>(block);
  LineCapacity = static_cast<int32_t>(want);
}

// Only an in-memory text is returned to the arena; for a file-backed line TextRef is a file offset
// and is simply cleared. Flags are left as they were.
void TBrowseModel::ReleaseText(TLineRec& r) {
  if ((r.Flags & lf::InMemory) && r.Length) Arena->Drop(r.Length);
  r.TextRef = 0;
  r.Length = 0;
}

// Sets the record's text to a copy of text, keeping Live and Garbage in step and possibly
// compacting the arena afterwards.
void TBrowseModel::StoreText(TLineRec& r, std::string_view text) {
  // A line that takes its text into memory again is one more for the
  // compaction to visit.
  if (Lines && &r >= Lines && &r < Lines + LineCount && !(r.Flags & lf::InMemory)) {
    const auto index = static_cast<int32_t>(&r - Lines);
    if (WriteThrough && index < WrittenUpTo)
      LowInMemory.push_back(index);
    else
      InMemoryFloor = std::min(InMemoryFloor, index);
  }
  // Length is 32 bits wide, so longer text is cut to what it can hold.
  if (text.size() > std::numeric_limits<uint32_t>::max()) text = text.substr(0, std::numeric_limits<uint32_t>::max());
  const uint32_t n = static_cast<uint32_t>(text.size());
  // Example: a 133-byte screen line rewritten with 120 bytes keeps its block, and the 13 trailing
  // bytes are dropped from the arena's count.
  if ((r.Flags & lf::InMemory) && n <= r.Length && r.Length) {
    // Rewrites of screen lines mostly keep their length: write in place.
    if (n) std::memmove(r.TextPtr(), text.data(), n);
    Arena->Drop(r.Length - n);
    r.Length = n;
    return;
  }
  char* p = nullptr;
  // If allocation fails, the old text is released and the line is left in memory with length 0, so
  // it never keeps a stale file offset. The bad_alloc is rethrown for callers to turn into
  // EOutOfResources.
  try {
    p = Arena->Alloc(n);
  } catch (const std::bad_alloc&) {
    ReleaseText(r);
    r.Flags |= lf::InMemory;
    throw;
  }
  if (n) std::memcpy(p, text.data(), n);
  // The old text is dropped only after the new copy exists, so a failed Alloc above cannot lose it
  // twice.
  if (r.Flags & lf::InMemory) Arena->Drop(r.Length);
  r.TextRef = reinterpret_cast<uintptr_t>(p);
  r.Length = n;
  Arena->Live += n;
  r.Flags |= lf::InMemory;
  // Compaction may move every in-memory text, so any TextPtr taken before this call is invalid
  // afterwards.
  MaybeCompactText();
}

void TBrowseModel::MaybeCompactText() {
  // Written through, nearly every text becomes garbage once its line is on
  // the file: the arena is compacted sooner, so the heap holds little more
  // than the line records.
  const uint64_t threshold = WriteThrough ? kCompactThresholdWrittenThrough : kCompactThreshold;
  if (Arena->Garbage < threshold || Arena->Garbage < Arena->Live) return;
  // One block for all live texts, taken before any line is touched: without
  // the memory the old arena simply stays.
  auto fresh = std::make_unique<TTextArena>();
  char* block = nullptr;
  try {
    // The new arena's single block is sized to Live, so the texts visited below must add up to no
    // more than Live.
    block = fresh->AdoptBlock(static_cast<size_t>(Arena->Live));
  } catch (const std::bad_alloc&) {
    return;
  }
  // Texts are laid end to end in the block: first the listed low lines in ascending order, then
  // every in-memory line from the floor up to LineCount.
  const int32_t from = std::min(InMemoryFloor, LineCount);
  auto move = [&](TLineRec& r) {
    if (!(r.Flags & lf::InMemory) || r.Length == 0) return;
    std::memcpy(block, r.TextPtr(), r.Length);
    r.TextRef = reinterpret_cast<uintptr_t>(block);
    block += r.Length;
  };
  // The listed lines below the floor once each; the list keeps only those
  // still in memory.
  std::sort(LowInMemory.begin(), LowInMemory.end());
  LowInMemory.erase(std::unique(LowInMemory.begin(), LowInMemory.end()), LowInMemory.end());
  LowInMemory.erase(std::remove_if(LowInMemory.begin(), LowInMemory.end(),
                                   [&](int32_t i) { return i >= from || !(Lines[i].Flags & lf::InMemory); }),
                    LowInMemory.end());
  for (int32_t i : LowInMemory) move(Lines[i]);
  for (int32_t i = from; i < LineCount; ++i) move(Lines[i]);
  // The new arena starts with its Garbage at zero; the old arena, with its chunks and its list of
  // free screen texts, is released when it is replaced.
  fresh->Live = Arena->Live;
  Arena = std::move(fresh);
}

uint64_t TBrowseModel::TextBytesLive() const { return Arena->Live; }
uint64_t TBrowseModel::TextBytesGarbage() const { return Arena->Garbage; }

// Appends one record. A negative fileOffset stores the text in memory; otherwise text serves only
// for its length and the record points at the file. The InMemory flag is cleared from flags and
// set only once a text has actually been stored.
int32_t TBrowseModel::StoreLine(std::string_view text, int64_t fileOffset, int attr, uint8_t flags) {
  if (LineCount == LineCapacity) Grow();
  TLineRec& r = Lines[LineCount];
  r = TLineRec{};
  r.Flags = flags & ~lf::InMemory;
  r.Runs = TLineRec::kUniform | AttrOf(attr);
  if (fileOffset < 0) {
    // A new text usually fits the current chunk: taken there at once.
    if (text.size() <= std::numeric_limits<uint32_t>::max()) {
      if (char* p = Arena->TryBump(text.size())) {
        std::memcpy(p, text.data(), text.size());
        r.TextRef = reinterpret_cast<uintptr_t>(p);
        r.Length = static_cast<uint32_t>(text.size());
        Arena->Live += text.size();
        r.Flags |= lf::InMemory;
        // The bump path returns here without StoreText's floor bookkeeping or compaction check.
        return LineCount++;
      }
    }
    try {
      StoreText(r, text);
    } catch (const std::bad_alloc&) {
      // On failure LineCount is not advanced, so the partly set record stays outside the buffer.
      throw EOutOfResources(kNoLine);
    }
  } else {
    r.TextRef = static_cast<uint64_t>(fileOffset);
    r.Length = static_cast<uint32_t>(std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
  }
  return LineCount++;
}

int32_t TBrowseModel::AddFileLine(std::string_view text, int64_t fileOffset, int attr, uint8_t flags) {
  const int32_t index = StoreLine(text, fileOffset, attr, flags);
  // MaxLineLength is clamped to int's range.
  if (static_cast<int64_t>(text.size()) > MaxLineLength)
    MaxLineLength = static_cast<int>(std::min<size_t>(text.size(), std::numeric_limits<int>::max()));
  if (Observer) Observer->LineAppended(index, false);
  return index;
}

// Any failed or short read throws EOutOfResources; a zero length skips the read and yields an
// empty string.
std::string TBrowseModel::ReadFileText(int64_t offset, uint32_t length) const {
  std::string text(length, '\0');
  if (length && !ReadBackingFile(Fd, offset, text.data(), length)) throw EOutOfResources("Unable to read screen file");
  return text;
}

std::string TBrowseModel::GetLineText(int32_t line) const {
  if (!ValidLine(line)) return {};
  const TLineRec& r = *Rec(line);
  if (r.Flags & lf::InMemory) return std::string(r.TextPtr(), r.Length);
  return ReadFileText(static_cast<int64_t>(r.TextRef), r.Length);
}

uint32_t TBrowseModel::GetLineLength(int32_t line) const { return ValidLine(line) ? Rec(line)->Length : 0; }

// SetLineText keeps the line's other flags, whereas ReplaceLineText below sets the flags to
// exactly InMemory and Changed, dropping for example Hidden, also when it fails.
void TBrowseModel::SetLineText(int32_t line, std::string_view text) {
  if (!ValidLine(line)) return;
  TLineRec& r = *Rec(line);
  try {
    StoreText(r, text);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kNoReplace);
  }
  r.Flags |= lf::InMemory | lf::Changed;
}

void TBrowseModel::ReplaceLineText(int32_t line, std::string_view text) {
  if (!ValidLine(line)) return;
  TLineRec& r = *Rec(line);
  try {
    StoreText(r, text);
  } catch (const std::bad_alloc&) {
    r.Flags = lf::InMemory | lf::Changed;  // left empty
    throw EOutOfResources(kNoReplace);
  }
  r.Flags = lf::InMemory | lf::Changed;
}

uint8_t TBrowseModel::GetLineFlags(int32_t line) const { return ValidLine(line) ? Rec(line)->Flags : 0; }

// Returns -1 for an invalid line and for a line whose text is in memory.
int64_t TBrowseModel::GetLineFileOffset(int32_t line) const {
  if (!ValidLine(line) || (Rec(line)->Flags & lf::InMemory)) return -1;
  return static_cast<int64_t>(Rec(line)->TextRef);
}

// ---------------------------------------------------------------- runs

void TBrowseModel::ReleaseRuns(TLineRec& r) {
  // Only values below kUniform name a slot with storage; a uniform value holds the attribute in
  // its low 16 bits and needs no release.
  if (r.Runs < TLineRec::kUniform) RunTable->Release(r.Runs);
  r.Runs = TLineRec::kNoRuns;
}

void TBrowseModel::SetUniformRuns(TLineRec& r, AttrIndex attr) {
  ReleaseRuns(r);
  r.Runs = TLineRec::kUniform | attr;
}

// Emits an entry for column 1, one for each column 2..131 whose attribute differs from the column
// before, and a final entry for column 132. Example: columns 1 to 10 in 5 and 11 to 132 in 7 give
// (5,1), (7,11), (7,132), nine bytes; the change count sizes the string exactly.
std::string EncodeRuns(const TAttrLine& a) {
  std::string out;
  size_t changes = 0;
  for (int c = 2; c <= 131; ++c) changes += a[c - 1] != a[c - 2];
  out.reserve(3 * (changes + 2));
  auto put = [&out](AttrIndex idx, int col) {
    out.push_back(static_cast<char>(idx & 0xFF));
    out.push_back(static_cast<char>(idx >> 8));
    out.push_back(static_cast<char>(col));
  };
  put(a[0], 1);
  for (int c = 2; c <= 131; ++c)
    if (a[c - 1] != a[c - 2]) put(a[c - 1], c);
  put(a[131], 132);
  return out;
}

// A trailing partial entry is ignored, and an empty input gives all zeros. Decoding (5,1), (7,11),
// (7,132): everything is filled with 5, entry 0 covers 1..10, entry 1 covers 11..131, and column
// 132 takes 7 from the final entry.
TAttrLine DecodeRunBytes(std::string_view runs) {
  TAttrLine a{};
  const size_t n = runs.size() / 3;
  if (n == 0) return a;
  auto idx = [&runs](size_t k) {
    return static_cast<AttrIndex>(static_cast<uint8_t>(runs[3 * k]) | (static_cast<uint8_t>(runs[3 * k + 1]) << 8));
  };
  auto start = [&runs](size_t k) { return static_cast<int>(static_cast<uint8_t>(runs[3 * k + 2])); };
  // Columns 1..131 from the entries before the final one, column 132 from
  // the final entry alone.
  a.fill(idx(0));
  for (size_t k = 0; k + 1 < n; ++k) {
    const int from = std::max(1, start(k));
    const int to = (k + 2 < n) ? std::min(131, start(k + 1) - 1) : 131;
    for (int c = from; c <= to; ++c) a[c - 1] = idx(k);
  }
  a[131] = idx(n - 1);
  return a;
}

// An all-equal line becomes uniform and frees any slot. A line that already owns a slot is
// reassigned in place; otherwise a new slot is added. On failure the runs are released to kNoRuns
// before EOutOfResources is thrown.
void TBrowseModel::SetRuns(TLineRec& r, const TAttrLine& attrs) {
  if (std::all_of(attrs.begin(), attrs.end(), [&](AttrIndex v) { return v == attrs[0]; })) {
    SetUniformRuns(r, attrs[0]);
    return;
  }
  try {
    const std::string encoded = EncodeRuns(attrs);
    if (r.Runs < TLineRec::kUniform) {
      RunTable->Assign(r.Runs, encoded);
      return;
    }
    r.Runs = RunTable->Add(encoded);
  } catch (const std::bad_alloc&) {
    ReleaseRuns(r);
    throw EOutOfResources(kNoAttribute);
  }
}

namespace {

// A line's attributes as spans of columns: span k covers From[k] .. the
// column before From[k + 1] (the last span ends at column 132).
struct TSpans {
  // Put merges a span into the previous one when both have the same attribute, so neighbouring
  // spans always differ. From fits a byte because columns end at 132.
  int Count = 0;
  std::array<uint8_t, kMaxCols + 1> From{};
  std::array<AttrIndex, kMaxCols + 1> Attr{};
  void Put(int from, AttrIndex attr) {
    if (Count > 0 && Attr[static_cast<size_t>(Count - 1)] == attr) return;
    From[static_cast<size_t>(Count)] = static_cast<uint8_t>(from);
    Attr[static_cast<size_t>(Count)] = attr;
    ++Count;
  }
};

AttrIndex RunIndex(std::string_view runs, size_t k) {
  return static_cast<AttrIndex>(static_cast<uint8_t>(runs[3 * k]) | (static_cast<uint8_t>(runs[3 * k + 1]) << 8));
}
int RunStart(std::string_view runs, size_t k) { return static_cast<uint8_t>(runs[3 * k + 2]); }

// The spans of encoded runs, read as DecodeRunBytes reads them.
void SpansOfRuns(std::string_view runs, TSpans& out) {
  out.Count = 0;
  const size_t n = runs.size() / 3;
  if (n == 0) {
    out.Put(1, 0);
    return;
  }
  int next = 1;  // first column not yet covered
  for (size_t k = 0; k + 1 < n && next <= 131; ++k) {
    const int to = (k + 2 < n) ? std::min(131, RunStart(runs, k + 1) - 1) : 131;
    const int from = k == 0 ? 1 : std::max(next, RunStart(runs, k));
    if (to < from) continue;
    // A gap before this entry keeps the first entry's index, as the decoder
    // fills every column with it first.
    if (from > next) out.Put(next, RunIndex(runs, 0));
    out.Put(from, RunIndex(runs, k));
    next = to + 1;
  }
  if (next <= 131) out.Put(next, RunIndex(runs, 0));
  out.Put(132, RunIndex(runs, n - 1));
}

}  // namespace

// Sets columns first..last to attribute a in the line's runs.
void TBrowseModel::SpliceRuns(TLineRec& r, int first, int last, AttrIndex a) {
  // Works on the encoding itself: entries before the final one start the
  // changes in columns 1..131 (ascending, neighbours differ), the final one
  // gives column 132. Writing usually goes left to right, so the entries
  // touched are found from the end and only the end is rewritten.
  char uniform[6];
  std::string_view runs;
  if (r.Runs >= TLineRec::kUniform) {
    const AttrIndex v = static_cast<AttrIndex>(r.Runs & 0xFFFF);
    uniform[0] = uniform[3] = static_cast<char>(v & 0xFF);
    uniform[1] = uniform[4] = static_cast<char>(v >> 8);
    uniform[2] = 1;
    uniform[5] = static_cast<char>(kMaxCols);
    // A uniform line is viewed as the two entries (v,1), (v,132), so the general path below
    // handles it like a stored encoding.
    runs = std::string_view(uniform, 6);
  } else {
    runs = RunTable->View(r.Runs);
  }
  const size_t n = runs.size() / 3;
  // Returns early when the write falls inside the last change's span and already has its
  // attribute: nothing changes.
  if (r.Runs < TLineRec::kUniform && n >= 2 && last <= 131 && first >= RunStart(runs, n - 2) &&
      RunIndex(runs, n - 2) == a)
    return;  // inside the last change's span (it reaches column 131), in its attribute
  // Example: runs (5,1), (7,11), (7,132) written with 9 at columns 20..25 get (9,20), (7,26)
  // before the final entry. When the write reaches column 131, only (9,first) is added.
  if (r.Runs < TLineRec::kUniform && n >= 2 && last <= 131 && first > RunStart(runs, n - 2)) {
    // After the last change, the common case of text written left to
    // right: the new span and the attribute after it go before the final
    // entry.
    const AttrIndex cur = RunIndex(runs, n - 2);
    char add[9] = {};
    size_t k = 0;
    auto put = [&add, &k](AttrIndex idx, int c) {
      add[k++] = static_cast<char>(idx & 0xFF);
      add[k++] = static_cast<char>(idx >> 8);
      add[k++] = static_cast<char>(c);
    };
    put(a, first);
    if (last + 1 <= 131) put(cur, last + 1);
    // When InsertBeforeFinal does not report success, the slot grows by k bytes and the final
    // 3-byte entry is moved past the added entries.
    if (RunTable->InsertBeforeFinal(r.Runs, add, k)) return;
    try {
      const size_t size = runs.size();
      char* p = RunTable->Resize(r.Runs, size + k);
      std::memmove(p + size - 3 + k, p + size - 3, 3);
      std::memcpy(p + size - 3, add, k);
    } catch (const std::bad_alloc&) {
      ReleaseRuns(r);
      throw EOutOfResources(kNoAttribute);
    }
    return;
  }
  // A slot of fewer than two entries is decoded, changed and encoded again.
  if (n < 2) {
    // Not an encoding this model writes: the general way.
    TAttrLine attrs = DecodeRuns(r);
    for (int c = first; c <= last; ++c) attrs[static_cast<size_t>(c - 1)] = a;
    SetRuns(r, attrs);
    return;
  }
  const size_t body = n - 1;  // entries of columns 1..131
  // The final entry changes only when the write reaches column 132.
  const AttrIndex final = last == kMaxCols ? a : RunIndex(runs, n - 1);
  // Entries [0, keepTo) stay as they are; the new end goes into tail.
  size_t keepTo = body;
  char tail[3 * (kMaxCols + 2)];
  size_t len = 0;
  bool havePrev = false;
  AttrIndex prev = 0;
  // put drops an entry that repeats the attribute before it, so the rewritten encoding keeps
  // neighbouring entries different.
  auto put = [&](AttrIndex idx, int c) {
    if (havePrev && prev == idx) return;
    tail[len++] = static_cast<char>(idx & 0xFF);
    tail[len++] = static_cast<char>(idx >> 8);
    tail[len++] = static_cast<char>(c);
    prev = idx;
    havePrev = true;
  };
  if (first <= 131) {
    const int l = std::min(last, 131);
    while (keepTo > 0 && RunStart(runs, keepTo - 1) >= first) --keepTo;
    size_t from = body;  // entries [from, body) start after l + 1
    while (from > 0 && RunStart(runs, from - 1) > l + 1) --from;
    // The attribute of column l + 1 before the write.
    const AttrIndex after = RunIndex(runs, from > 0 ? from - 1 : 0);
    if (keepTo > 0) {
      prev = RunIndex(runs, keepTo - 1);
      havePrev = true;
    }
    put(a, first);
    if (l + 1 <= 131) put(after, l + 1);
    for (size_t k = from; k < body; ++k) put(RunIndex(runs, k), RunStart(runs, k));
  }
  // One attribute in all columns: the line is uniform.
  const size_t entries = keepTo + len / 3;
  // When one entry is left for columns 1..131 and it equals the final attribute, the line becomes
  // uniform and its slot is freed.
  if (entries == 1) {
    const AttrIndex only = keepTo ? RunIndex(runs, 0) : prev;
    if (only == final) {
      SetUniformRuns(r, final);
      return;
    }
  }
  // havePrev is cleared so the final entry is always written, even when it repeats the last tail
  // entry.
  havePrev = false;
  put(final, kMaxCols);
  try {
    if (r.Runs < TLineRec::kUniform) {
      // Resize keeps the first keepTo entries, because it copies the old bytes when it moves the
      // slot; only the tail is written after them.
      char* p = RunTable->Resize(r.Runs, keepTo * 3 + len);
      std::memcpy(p + keepTo * 3, tail, len);
      return;
    }
    // From a uniform line: the kept entry is its first.
    char encoded[3 + sizeof tail];
    const size_t kept = keepTo * 3;
    std::memcpy(encoded, runs.data(), kept);
    std::memcpy(encoded + kept, tail, len);
    r.Runs = RunTable->Add(std::string_view(encoded, kept + len));
  } catch (const std::bad_alloc&) {
    ReleaseRuns(r);
    throw EOutOfResources(kNoAttribute);
  }
}

// kNoRuns decodes as attribute 0 in every column.
TAttrLine TBrowseModel::DecodeRuns(const TLineRec& r) const {
  TAttrLine a{};
  if (r.Runs == TLineRec::kNoRuns) return a;
  if (r.Runs >= TLineRec::kUniform) {
    a.fill(static_cast<AttrIndex>(r.Runs & 0xFFFF));
    return a;
  }
  return DecodeRunBytes(RunTable->View(r.Runs));
}

TAttrLine TBrowseModel::GetLineAttributes(int32_t line) const {
  if (!ValidLine(line)) return TAttrLine{};
  return DecodeRuns(*Rec(line));
}

void TBrowseModel::SetLineAttributes(int32_t line, const TAttrLine& attrs) {
  if (!ValidLine(line)) return;
  SetRuns(*Rec(line), attrs);
}

void TBrowseModel::GetLine(int32_t line, std::string& text, TAttrLine& attrs) const {
  text = GetLineText(line);
  attrs = GetLineAttributes(line);
}

// A slot-backed line is decoded whole to answer for one column.
AttrIndex TBrowseModel::GetAttributeAt(int32_t line, int col) const {
  if (!ValidLine(line) || col < 1 || col > kMaxCols) return 0;
  const TLineRec& r = *Rec(line);
  if (r.Runs == TLineRec::kNoRuns) return 0;
  if (r.Runs >= TLineRec::kUniform) return static_cast<AttrIndex>(r.Runs & 0xFFFF);
  return DecodeRunBytes(RunTable->View(r.Runs))[col - 1];
}

// Skipped when the line is already uniform in a; otherwise decoded, changed and passed to SetRuns,
// which makes the line uniform again if every column now agrees.
void TBrowseModel::SetAttributeAt(int32_t line, int col, int attr) {
  if (!ValidLine(line) || col < 1 || col > kMaxCols) return;
  TLineRec& r = *Rec(line);
  const AttrIndex a = AttrOf(attr);
  if (r.Runs == (TLineRec::kUniform | a)) return;
  TAttrLine attrs = DecodeRuns(r);
  attrs[col - 1] = a;
  SetRuns(r, attrs);
}

// A uniform line is returned as the two entries (v,1), (v,132); kNoRuns gives an empty string,
// which DecodeRunBytes reads as all zeros.
std::string TBrowseModel::GetLineRuns(int32_t line) const {
  if (!ValidLine(line)) return {};
  const TLineRec& r = *Rec(line);
  if (r.Runs == TLineRec::kNoRuns) return {};
  if (r.Runs >= TLineRec::kUniform) {
    TAttrLine a;
    a.fill(static_cast<AttrIndex>(r.Runs & 0xFFFF));
    return EncodeRuns(a);
  }
  return std::string(RunTable->View(r.Runs));
}

bool TBrowseModel::IsUniformLine(int32_t line, AttrIndex* attr) const {
  if (!ValidLine(line)) return false;
  const TLineRec& r = *Rec(line);
  if (r.Runs == TLineRec::kNoRuns || r.Runs < TLineRec::kUniform) return false;
  if (attr) *attr = static_cast<AttrIndex>(r.Runs & 0xFFFF);
  return true;
}

void TBrowseModel::Clear() {
  // A write still running ends before the file is cut.
  int err = 0;
  // The pending write must finish before the file below is truncated.
  FinishAppendScrolledLines(err);
  std::free(Lines);
  Lines = nullptr;
  LineCount = LineCapacity = 0;
  Arena = std::make_unique<TTextArena>();
  RunTable = std::make_unique<TRunStore>();
  MaxLineLength = 0;
  // The marks pointed into the lines just freed: the selection, the find
  // hit and the bookmarks end with them (a copy would read freed lines).
  for (MarkId id = 1; id <= Marks.Size(); ++id) Marks.FreeMark(id);
  BookmarkRows.clear();
  // The day file keeps what the buffer keeps: nothing.
  if (WriteThrough) {
    // The counters are reset only when the file was truncated; if truncation fails, write-through
    // is switched off.
    if (Fd >= 0 && ::ftruncate(Fd, 0) == 0) {
      AppendOffset = CachedFrom = 0;
      LineEndFirst.clear();
    } else {
      WriteThrough = false;  // the exit saves the file whole
    }
  }
  WriteStart = WrittenUpTo = 0;
  InMemoryFloor = 0;
  LowInMemory.clear();
  if (Observer) Observer->BufferReset();
}

// ---------------------------------------------------------------- screen level

std::string TBrowseModel::PaddedText(int32_t line) const {
  // Always returns at least kMaxCols + 1 bytes: a 40-character line comes back with bytes 41 to
  // 133 blank. Only EOutOfResources is caught; other exceptions reach the caller.
  std::string text;
  try {
    text = GetLineText(line);
  } catch (const EOutOfResources& e) {
    // The backing file lost the line: the screen writes on blanks, so that
    // nothing received is lost, and the failure is told once per file.
    if (!StoreFailureTold) {
      StoreFailureTold = true;
      if (OnStoreFailure) OnStoreFailure(e.what());
    }
  }
  if (text.size() < kMaxCols + 1) text.resize(kMaxCols + 1, ' ');
  return text;
}

void TBrowseModel::TrimScrolledLine(int32_t line) {
  // A line that leaves the screen keeps its text without trailing blanks:
  // every reader pads or trims them, and the screen line's place is reused
  // for the next new line.
  if (!ValidLine(line)) return;
  TLineRec& r = Lines[line];
  if (!r.EndsInBlank()) return;
  const char* t = r.TextPtr();
  uint32_t n = r.Length;
  // Eight blanks at a time, then the rest one by one.
  constexpr uint64_t kBlanks8 = 0x2020202020202020ull;
  // Example: 30 bytes ending in 19 blanks lose two 8-byte words (16 blanks), then 3 blanks one by
  // one, leaving n = 11.
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, t + n - 8, 8);
    if (w != kBlanks8) break;
    n -= 8;
  }
  while (n > 0 && t[n - 1] == ' ') --n;
  // Example: a 100-byte added line with 20 trailing blanks is shortened in place, since 20 is at
  // most max(16, 25). A line of exactly kScreenText bytes always takes the copy path, so Free can
  // return its whole block to the list of screen texts.
  if (r.Length != TTextArena::kScreenText && r.Length - n <= std::max<uint32_t>(16, r.Length / 4)) {
    // A few blanks off an added line: shortened where it stands.
    Arena->Drop(r.Length - n);
    r.Length = n;
    return;
  }
  char* p = nullptr;
  // With nothing left, p stays null and the line keeps no text at all.
  if (n > 0) {
    try {
      p = Arena->Alloc(n);
    } catch (const std::bad_alloc&) {
      return;  // the line simply keeps its blanks
    }
    std::memcpy(p, t, n);
    Arena->Live += n;
  }
  // The old block goes to the screen-text list if it is kScreenText bytes long, otherwise it
  // counts as Garbage.
  Arena->Free(r.TextPtr(), r.Length);
  r.TextRef = reinterpret_cast<uintptr_t>(p);
  r.Length = n;
}

// After the append, ScreenLine(0) is the line that has just scrolled off the top of the screen, so
// that is the one trimmed.
void TBrowseModel::AddLine(std::string_view text, int attr, bool paint) {
  if (Observer) Observer->ScrollToEnd(false);
  const int32_t index = StoreLine(text, -1, attr, 0);
  // Most lines leave the screen without a trailing blank: nothing to do then.
  const int32_t left = ScreenLine(0);
  if (ValidLine(left) && Lines[left].EndsInBlank()) TrimScrolledLine(left);
  if (Observer) Observer->LineAppended(index, paint);
}

// Trailing blanks are stripped before storing, so the stored text holds none.
void TBrowseModel::AddTextLine(std::string_view text, int attr, bool paint) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  AddLine(text.substr(0, n), attr, paint);
}

void TBrowseModel::WriteText(std::string_view text, int col, int row, int attr, bool paint) {
  try {
    WriteTextCells(text, col, row, attr, paint);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kNoReplace);
  }
}

void TBrowseModel::WriteSpans(std::string_view text, const TSpan* spans, size_t count, int col, int row, bool paint) {
  try {
    if (Observer) Observer->ScrollToEnd(false);
    const int32_t n = ScreenLine(row);
    if (!ValidLine(n)) return;
    TLineRec& r = *Rec(n);
    const int64_t end = int64_t{col} + static_cast<int64_t>(text.size()) - 1;
    // The fast path needs the whole text inside columns 1..132, a fully padded in-memory line and
    // runs already set. The spans only colour consecutive columns starting at col; the text itself
    // is moved in one piece.
    if (col >= 1 && end <= kMaxCols && (r.Flags & lf::InMemory) && r.Length >= kMaxCols + 1 &&
        r.Runs != TLineRec::kNoRuns) {
      // Every cell is there: the text in one piece, the spans into the runs
      // left to right.
      MoveShort(r.TextPtr() + (col - 1), text.data(), text.size());
      int c = col;
      for (size_t k = 0; k < count; ++k) {
        const int len = spans[k].Length;
        if (len > 0 && r.Runs != (TLineRec::kUniform | spans[k].Attr)) SpliceRuns(r, c, c + len - 1, spans[k].Attr);
        c += len;
      }
      r.Flags |= lf::InMemory | lf::Changed;
    } else {
      size_t at = 0;
      for (size_t k = 0; k < count; ++k) {
        // Each span is written with painting off; the line is repainted once below.
        WriteTextCells(text.substr(at, spans[k].Length), col + static_cast<int>(at), row, spans[k].Attr, false);
        at += spans[k].Length;
      }
    }
    // A repaint is requested only when the first character is printable, code 32 or above.
    if (paint && Observer && !text.empty() && static_cast<uint8_t>(text[0]) >= 32) Observer->LinesChanged(n, n);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kNoReplace);
  }
}

void TBrowseModel::WriteTextCells(std::string_view text, int col, int row, int attr, bool paint) {
  if (Observer) Observer->ScrollToEnd(false);
  const int32_t n = ScreenLine(row);
  if (!ValidLine(n)) return;
  const AttrIndex a = AttrOf(attr);
  TLineRec& r = *Rec(n);
  // Columns written: first..last (1-based, within 1..132).
  const int64_t first = std::max<int64_t>(col, 1);
  // Example: col -2 with a six-character text gives first 1 and last 3, and first - col = 3 makes
  // the text's characters 3 to 5 land in columns 1 to 3.
  const int64_t last = std::min<int64_t>(int64_t{col} + static_cast<int64_t>(text.size()) - 1, kMaxCols);
  if ((r.Flags & lf::InMemory) && r.Length >= kMaxCols + 1 && r.Runs != TLineRec::kNoRuns) {
    // The line already holds every cell: write the text in place and splice
    // the written span into the attribute runs.
    if (first <= last) {
      MoveShort(r.TextPtr() + (first - 1), text.data() + (first - col), static_cast<size_t>(last - first + 1));
      if (r.Runs != (TLineRec::kUniform | a)) SpliceRuns(r, static_cast<int>(first), static_cast<int>(last), a);
    }
    r.Flags |= lf::InMemory | lf::Changed;
  } else {
    std::string line = PaddedText(n);
    // When the line is uniform in a, its runs are not decoded and cannot change.
    const bool uniformSame = r.Runs == (TLineRec::kUniform | a);
    TAttrLine attrs{};
    if (!uniformSame) attrs = DecodeRuns(r);
    bool attrChanged = false;
    for (int64_t c = first; c <= last; ++c) {
      line[static_cast<size_t>(c - 1)] = text[static_cast<size_t>(c - col)];
      if (!uniformSame && attrs[static_cast<size_t>(c - 1)] != a) {
        attrs[static_cast<size_t>(c - 1)] = a;
        attrChanged = true;
      }
    }
    SetLineText(n, line);
    // Attributes are stored again only if some written column actually changed.
    if (attrChanged) SetLineAttributes(n, attrs);
  }
  if (paint && Observer && !text.empty() && static_cast<uint8_t>(text[0]) >= 32) Observer->LinesChanged(n, n);
}

void TBrowseModel::WriteLine(std::string_view text, int row, int attr, bool paint) {
  if (Observer) Observer->ScrollToEnd(true);
  const int32_t n = ScreenLine(row);
  if (!ValidLine(n)) return;
  // The flags become exactly InMemory and Changed, and the whole line takes one attribute.
  ReplaceLineText(n, text);
  SetUniformRuns(*Rec(n), AttrOf(attr));
  if (paint && Observer && !text.empty()) Observer->LinesChanged(n, n);
}

void TBrowseModel::CopyBlock(const TCellRect& dst, const TCellRect& src, bool relative, bool paint) {
  try {
    CopyCells(dst, src, relative, paint);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kNoReplace);
  }
}

void TBrowseModel::CopyCells(const TCellRect& dstIn, const TCellRect& srcIn, bool relative, bool paint) {
  TCellRect dst = dstIn, src = srcIn;
  if (relative) {
    // With relative set, the rectangles' rows are screen rows and are turned into line indices
    // here.
    dst.Top = ScreenLine(dst.Top);
    dst.Bottom = ScreenLine(dst.Bottom);
    src.Top = ScreenLine(src.Top);
    src.Bottom = ScreenLine(src.Bottom);
  }
  const int64_t lines = int64_t{dst.Bottom} - dst.Top + 1;
  const int cols = dst.Right - dst.Left + 1;
  if (lines > 0 && cols > 0) {
    // When the source lies below the destination, rows are copied top down, otherwise bottom up,
    // so no source row is overwritten before it is read. Example: destination 5..7 from source
    // 6..8 copies 6 to 5, then 7 to 6, while 7 is still intact.
    const bool topDown = src.Top > dst.Top;
    for (int64_t k = 0; k < lines; ++k) {
      const int64_t step = topDown ? k : lines - 1 - k;
      const int64_t dl = dst.Top + step, sl = src.Top + step;
      if (dl < 0 || dl >= LineCount || sl < 0 || sl >= LineCount) continue;
      // The whole source line is read before the destination is written, so
      // overlapping blocks on one line move instead of smearing.
      const std::string srcText = PaddedText(static_cast<int32_t>(sl));
      const TAttrLine srcAttrs = GetLineAttributes(static_cast<int32_t>(sl));
      std::string dstText = dl == sl ? srcText : PaddedText(static_cast<int32_t>(dl));
      TAttrLine dstAttrs = dl == sl ? srcAttrs : GetLineAttributes(static_cast<int32_t>(dl));
      for (int j = 0; j < cols; ++j) {
        const int dc = dst.Left + j, sc = src.Left + j;
        if (dc < 1 || dc > kMaxCols || sc < 1 || sc > kMaxCols) continue;
        dstText[dc - 1] = srcText[sc - 1];
        dstAttrs[dc - 1] = srcAttrs[sc - 1];
      }
      // Each destination line is written whole, so it ends up in memory and flagged Changed.
      SetLineText(static_cast<int32_t>(dl), dstText);
      SetLineAttributes(static_cast<int32_t>(dl), dstAttrs);
    }
  }
  if (paint && Observer) {
    // The repaint covers both rectangles' rows, clipped to the buffer.
    const int64_t first = std::min({dst.Top, dst.Bottom, src.Top, src.Bottom});
    const int64_t last = std::max({dst.Top, dst.Bottom, src.Top, src.Bottom});
    if (last >= 0 && first < LineCount)
      Observer->LinesChanged(static_cast<int32_t>(std::max<int64_t>(0, first)),
                             static_cast<int32_t>(std::min<int64_t>(LineCount - 1, last)));
  }
}

// Finds the single attribute of columns 1..left-1 (head) and the one of right+1..132 (tail).
// Returns false when either range holds more than one span, and gives both as the single attribute
// for a uniform line.
bool TBrowseModel::OuterAttrs(const TLineRec& r, int left, int right, AttrIndex& head, AttrIndex& tail) const {
  head = tail = 0;
  if (r.Runs >= TLineRec::kUniform) {
    head = tail = static_cast<AttrIndex>(r.Runs & 0xFFFF);
    return true;
  }
  TSpans spans;
  SpansOfRuns(RunTable->View(r.Runs), spans);
  for (int k = 0; k < spans.Count; ++k) {
    const int from = spans.From[static_cast<size_t>(k)];
    const int to = k + 1 < spans.Count ? spans.From[static_cast<size_t>(k + 1)] - 1 : kMaxCols;
    const AttrIndex v = spans.Attr[static_cast<size_t>(k)];
    // Columns 1..left-1 and right+1..132 must each hold one attribute.
    if (from < left) {
      if (from == 1)
        head = v;
      else
        return false;
    }
    if (to > right) {
      // A span that reaches past right counts only if it starts at or before right + 1, so it is
      // the span covering right + 1; a later one means a second span there.
      if (std::max(from, right + 1) == right + 1)
        tail = v;
      else
        return false;
    }
  }
  return true;
}

// Scrolls rows top..bottom by count by rotating the records' text and runs instead of copying
// cells. It returns false without changing anything whenever that would not equal copying columns
// left..right.
bool TBrowseModel::ScrollScreenRows(int top, int bottom, int count, bool up, int left, int right) {
  const int height = bottom - top + 1;
  if (height < 2 || count < 1 || count >= height) return false;
  left = std::max(left, 1);
  right = std::min(right, kMaxCols);
  if (right < left) return false;
  const int32_t first = ScreenLine(top);
  if (!ValidLine(first) || !ValidLine(ScreenLine(bottom))) return false;
  // Moving whole line records gives the result of copying columns
  // left..right only when every row holds the same cells outside them.
  const TLineRec& r0 = Lines[first];
  const uint32_t length = r0.Length;
  // Every row must be in memory with runs set, have the same padded length as the top row, and
  // match the top row's text and attributes outside left..right.
  if (length < kMaxCols + 1) return false;
  AttrIndex head0 = 0, tail0 = 0;
  for (int i = 0; i < height; ++i) {
    const TLineRec& r = Lines[first + i];
    if (!(r.Flags & lf::InMemory) || r.Runs == TLineRec::kNoRuns || r.Length != length) return false;
    AttrIndex head = 0, tail = 0;
    if (!OuterAttrs(r, left, right, head, tail)) return false;
    if (i == 0) {
      head0 = head;
      tail0 = tail;
      continue;
    }
    if ((left > 1 && head != head0) || (right < kMaxCols && tail != tail0)) return false;
    if (left > 1 && std::memcmp(r.TextPtr(), r0.TextPtr(), static_cast<size_t>(left - 1)) != 0) return false;
    if (std::memcmp(r.TextPtr() + right, r0.TextPtr() + right, length - static_cast<size_t>(right)) != 0) return false;
  }
  struct TMoved {
    uint64_t TextRef;
    uint32_t Runs;
  };
  std::array<TMoved, 256> moved;
  // Rows are rotated through a fixed array, so scrolls taller than 256 rows return false.
  if (height > static_cast<int>(moved.size())) return false;
  for (int i = 0; i < height; ++i) moved[static_cast<size_t>(i)] = {Lines[first + i].TextRef, Lines[first + i].Runs};
  // Up: row top + i takes row top + i + count; the rows that leave go to
  // the bottom, where the caller erases them. Down: the other way round.
  const int shift = up ? count : height - count;
  for (int i = 0; i < height; ++i) {
    TLineRec& r = Lines[first + i];
    const TMoved& m = moved[static_cast<size_t>((i + shift) % height)];
    r.TextRef = m.TextRef;
    r.Runs = m.Runs;
    const bool destination = up ? i < height - count : i >= count;
    // Other flags and the mark slots stay with their row position; only the text reference and the
    // runs move.
    if (destination) r.Flags |= lf::InMemory | lf::Changed;
  }
  return true;
}

void TBrowseModel::InvalidateArea(int left, int top, int right, int bottom) {
  if (Observer) Observer->InvalidateArea(left, top, right, bottom);
}

// Returns 0 off the screen and a blank past the line's text; a file-backed line has its single
// byte read from disk.
uint8_t TBrowseModel::GetScreenChar(int col, int row) const {
  const int32_t n = ScreenLine(row);
  if (!ValidLine(n) || col < 1 || col > kMaxCols) return 0;
  const TLineRec& r = *Rec(n);
  if (static_cast<uint32_t>(col) > r.Length) return ' ';
  if (r.Flags & lf::InMemory) return static_cast<uint8_t>(r.TextPtr()[col - 1]);
  return static_cast<uint8_t>(ReadFileText(static_cast<int64_t>(r.TextRef) + col - 1, 1)[0]);
}

AttrIndex TBrowseModel::GetScreenAttributeIndex(int col, int row) const { return GetAttributeAt(ScreenLine(row), col); }

void TBrowseModel::SetScreenAttributeIndex(int col, int row, int attr) { SetAttributeAt(ScreenLine(row), col, attr); }

TTextAttributeRec TBrowseModel::GetScreenAttribute(int col, int row) const {
  return GetAttribute(GetScreenAttributeIndex(col, row));
}

// The record is added to the attribute table and its index is set at the cell.
void TBrowseModel::SetScreenAttribute(int col, int row, const TTextAttributeRec& rec) {
  const AttrIndex a = AddAttribute(rec);
  SetScreenAttributeIndex(col, row, a);
}


// ---------------------------------------------------------------- marks

void TBrowseModel::SetLineMarkSlot(int32_t line, int layer, MarkId id) {
  // The cursor, selection and find layers keep 8-bit ids, so larger ids are ignored; the bookmark
  // layer takes a full MarkId.
  if (!ValidLine(line)) return;
  TLineRec& r = *Rec(line);
  switch (layer) {
    case mark::LayerCursorLine:
    case mark::LayerSelection:
    case mark::LayerFind:
      // These layers hold their own fixed id (1..3); nothing else fits.
      if (id > 0xFF) return;
      (layer == 1 ? r.CursorLineMark : layer == 2 ? r.SelectionMark : r.FindMark) = static_cast<uint8_t>(id);
      break;
    case mark::LayerBookmark:
      r.BookmarkMark = id;
      break;
    default:
      break;
  }
}

MarkId TBrowseModel::GetLineMarkId(int32_t line, int layer) const {
  if (!ValidLine(line)) return 0;
  const TLineRec& r = *Rec(line);
  switch (layer) {
    case mark::LayerCursorLine:
      return r.CursorLineMark;
    case mark::LayerSelection:
      return r.SelectionMark;
    case mark::LayerFind:
      return r.FindMark;
    case mark::LayerBookmark:
      return r.BookmarkMark;
    default:
      return 0;
  }
}

namespace {

// Ids 1 to 3 are their own kind, ids from FirstBookmark on are bookmarks, and any other id keeps
// the current kind.
uint8_t KindOfId(MarkId id, uint8_t current) {
  if (id >= 1 && id <= 3) return static_cast<uint8_t>(id);
  if (id >= mark::FirstBookmark) return mk::Bookmark;
  return current;
}

// Clamps a column into the byte-sized mark fields: 300 becomes 255 and -4 becomes 0.
uint8_t ColByte(int col) { return static_cast<uint8_t>(std::clamp(col, 0, 255)); }

}  // namespace

void TBrowseModel::SetMarkStart(int col, int32_t line, MarkId id) {
  TMarkAttributes* m = Marks.GetMark(id);
  if (!m || !ValidLine(line)) return;
  if (!m->LinesSet()) {
    m->FirstLine = m->LastLine = line;
    m->StartCol = ColByte(col);
  } else if (line <= std::min(m->FirstLine, m->LastLine)) {
    (m->FirstLine <= m->LastLine ? m->FirstLine : m->LastLine) = line;
    m->StartCol = ColByte(col);
  }
  SetLineMarkSlot(line, TMarkManager::LayerOfId(id), id);
  m->Kind = KindOfId(id, m->Kind);
}

// Mirrors SetMarkStart for the lower end: only a line at or below the range's lower end moves it
// and sets EndCol.
void TBrowseModel::SetMarkEnd(int col, int32_t line, MarkId id) {
  TMarkAttributes* m = Marks.GetMark(id);
  if (!m || !ValidLine(line)) return;
  if (!m->LinesSet()) {
    m->FirstLine = m->LastLine = line;
    m->EndCol = ColByte(col);
  } else if (line >= std::max(m->FirstLine, m->LastLine)) {
    (m->FirstLine <= m->LastLine ? m->LastLine : m->FirstLine) = line;
    m->EndCol = ColByte(col);
  }
  SetLineMarkSlot(line, TMarkManager::LayerOfId(id), id);
  m->Kind = KindOfId(id, m->Kind);
}

void TBrowseModel::ClearLineMark(int32_t line, MarkId id) {
  const int layer = TMarkManager::LayerOfId(id);
  if (layer) SetLineMarkSlot(line, layer, 0);
}

void TBrowseModel::ClearMark(MarkId id) {
  TMarkAttributes* m = Marks.GetMark(id);
  if (!m || !m->Active()) return;
  const int layer = TMarkManager::LayerOfId(id);
  // The range is clamped to the buffer, and each line in it has its slot for this mark's layer
  // cleared.
  const int32_t from = std::max(0, std::min(m->FirstLine, m->LastLine));
  const int32_t to = std::min(LineCount - 1, std::max(m->FirstLine, m->LastLine));
  if (layer)
    for (int32_t l = from; l <= to; ++l) SetLineMarkSlot(l, layer, 0);
  m->Kind = mk::Free;
  m->FirstLine = m->LastLine = m->AnchorCol = -1;
}

// The mark's upper line starts at StartCol, and the lines below it start at column 1; lines
// outside the mark give 0.
int TBrowseModel::GetMarkStartCol(int32_t line, int layer) const {
  const TMarkAttributes* m = Marks.GetMark(GetLineMarkId(line, layer));
  if (!m || !m->LinesSet()) return 0;
  const int32_t upper = std::min(m->FirstLine, m->LastLine), lower = std::max(m->FirstLine, m->LastLine);
  if (line < upper || line > lower) return 0;
  return line == upper ? m->StartCol : 1;
}

// The mark's lower line ends at EndCol, and the lines above it end at column 132.
int TBrowseModel::GetMarkEndCol(int32_t line, int layer) const {
  const TMarkAttributes* m = Marks.GetMark(GetLineMarkId(line, layer));
  if (!m || !m->LinesSet()) return 0;
  const int32_t upper = std::min(m->FirstLine, m->LastLine), lower = std::max(m->FirstLine, m->LastLine);
  if (line < upper || line > lower) return 0;
  return line == lower ? m->EndCol : kMaxCols;
}

}  // namespace quv

namespace quv {

// Any changed attribute may be used on any line, so all lines are repainted when at least one
// changed.
size_t TBrowseModel::RemapAttributes(const std::function<bool(TTextAttributeRec&)>& change) {
  const size_t changed = Attributes.RemapAttributes(change);
  if (changed > 0 && Observer && Count() > 0) Observer->LinesChanged(0, Count() - 1);
  return changed;
}

}  // namespace quv
