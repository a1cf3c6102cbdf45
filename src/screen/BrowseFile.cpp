// The backing file of a screen buffer: loading a text file into file-backed
// lines (texts stay on disk) and saving the buffer as text.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/FileIo.h"
#include "screen/BrowseModel.h"
#include "screen/BrowseModelImpl.h"

namespace quv {

bool ReadBackingFile(int fd, int64_t offset, char* out, size_t length) {
  if (fd < 0 || offset < 0) return false;
  size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

namespace {

// How far ahead of the scan the file's bytes are asked for: the scan runs
// faster than the hardware fetches a mapped file on its own. A prefetch
// never faults, also past the end of the data.
constexpr size_t kScanAhead = 2048;

// Bit k of masks[w] is set when byte 64w + k of p[0..n) is a CR or an LF.
void LineEndMasksScalar(const uint8_t* p, size_t n, uint64_t* masks) {
  for (size_t w = 0; w * 64 < n; ++w) {
    uint64_t m = 0;
    const size_t end = std::min<size_t>(64, n - w * 64);
    for (size_t k = 0; k < end; ++k) {
      const uint8_t b = p[w * 64 + k];
      if (b == '\r' || b == '\n') m |= uint64_t{1} << k;
    }
    masks[w] = m;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void LineEndMasksAvx2(const uint8_t* p, size_t n, uint64_t* masks) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  size_t w = 0;
  for (; (w + 1) * 64 <= n; ++w) {
    _mm_prefetch(reinterpret_cast<const char*>(p + w * 64 + kScanAhead), _MM_HINT_T0);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w * 64));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + w * 64 + 32));
    const uint32_t lo = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, lf))));
    const uint32_t hi = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, lf))));
    masks[w] = lo | (uint64_t{hi} << 32);
  }
  if (w * 64 < n) LineEndMasksScalar(p + w * 64, n - w * 64, masks + w);
}
#endif

#if defined(__SSE2__)
void LineEndMasksSse2(const uint8_t* p, size_t n, uint64_t* masks) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  size_t w = 0;
  for (; (w + 1) * 64 <= n; ++w) {
    _mm_prefetch(reinterpret_cast<const char*>(p + w * 64 + kScanAhead), _MM_HINT_T0);
    uint64_t m = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w * 64 + 16 * q));
      const uint32_t hits =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
      m |= uint64_t{hits} << (16 * q);
    }
    masks[w] = m;
  }
  if (w * 64 < n) LineEndMasksScalar(p + w * 64, n - w * 64, masks + w);
}
#endif

using TLineEndMasks = void (*)(const uint8_t*, size_t, uint64_t*);

TLineEndMasks PickLineEndMasks() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) return LineEndMasksAvx2;
#endif
#if defined(__SSE2__)
  return LineEndMasksSse2;
#else
  return LineEndMasksScalar;
#endif
}

// Lines longer than this are split.
constexpr uint32_t kFileLineMax = 255;
// Read size: a multiple of the classic 2049-byte chunk; the queue runs about
// every 201 classic chunks.
constexpr size_t kReadSize = 2049 * 128;
constexpr int64_t kPumpBytes = 2049 * 201;

}  // namespace

int TBrowseModel::OpenFile() {
  if (FileName.empty()) return -1;
  CloseFile();
  StoreFailureTold = false;
  const bool readOnly = Medium == TMedium::mtDiskReadOnly;
  const int fd = ::open(FileName.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return 1;
  // Shared-deny-write: a read-write store excludes every other store of the
  // file (a second instance then takes another file); read-only stores share.
  if (::flock(fd, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    ::close(fd);
    return 1;
  }
  Fd = fd;
  Stream = readOnly ? TStreamState::ReadOnly : TStreamState::ReadWrite;
  return 0;
}

void TBrowseModel::CloseFile() {
  WaitForSync();
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Stream = TStreamState::None;
}

// The loader's state between blocks of the file.
struct TBrowseModel::TLoadState {
  uint32_t Len = 0;   // characters of the current line
  int64_t Start = 0;  // file offset of the current line
  bool PendCR = false;
  bool PendLF = false;
  AttrIndex Attr = 0;
  std::vector<uint64_t> Masks;  // line-end bits of the current block
};

void TBrowseModel::EndLoadLine(TLoadState& st) {
  if (LineCount == LineCapacity) Grow();
  TLineRec& r = Lines[LineCount];
  r = TLineRec{};
  r.TextRef = static_cast<uint64_t>(st.Start);
  r.Length = st.Len;
  r.Runs = TLineRec::kUniform | st.Attr;
  if (static_cast<int>(st.Len) > MaxLineLength) MaxLineLength = static_cast<int>(st.Len);
  ++LineCount;
  st.Len = 0;
}

// Splits one block at CR LF, LF CR, LF LF, CR CR, single CR or LF, and
// after 255 characters. pos is the file offset of p[0]. Line ends are found
// 64 bytes at a time; the characters between them are counted, not copied.
// The state lives in locals here (this loop is the whole cost of a load).
void TBrowseModel::FeedLoad(TLoadState& st, const uint8_t* p, size_t n, int64_t pos) {
  static const TLineEndMasks LineEndMasks = PickLineEndMasks();
  const size_t words = (n + 63) / 64;
  if (st.Masks.size() < words) st.Masks.resize(words);
  LineEndMasks(p, n, st.Masks.data());

#if defined(MADV_POPULATE_WRITE)
  {
    // The records this block is likely to add, made present at once.
    const size_t page = 4096;
    const size_t guess = n / 48 + 1;
    const size_t want = std::min<size_t>(static_cast<size_t>(LineCapacity), static_cast<size_t>(LineCount) + guess);
    if (want > static_cast<size_t>(LineCount) && Lines) {
      uintptr_t from = (reinterpret_cast<uintptr_t>(Lines + LineCount) + page - 1) & ~(page - 1);
      uintptr_t to = reinterpret_cast<uintptr_t>(Lines + want) & ~(page - 1);
      if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
  }
#endif
  uint32_t len = st.Len;
  int64_t start = st.Start;
  bool pendCR = st.PendCR, pendLF = st.PendLF;
  const uint32_t runs = TLineRec::kUniform | st.Attr;
  uint32_t longest = static_cast<uint32_t>(std::max(0, MaxLineLength));
  TLineRec* lines = Lines;
  int32_t count = LineCount;
  auto endLine = [&]() {
    if (count == LineCapacity) {
      LineCount = count;
      Grow();
      lines = Lines;
    }
    TLineRec& r = lines[count++];
    r = TLineRec{};
    r.TextRef = static_cast<uint64_t>(start);
    r.Length = len;
    r.Runs = runs;
    longest = std::max(longest, len);
    len = 0;
  };
  auto plain = [&](size_t from, size_t chars) {
    if (pendCR || pendLF) {
      endLine();
      pendCR = pendLF = false;
      start = pos + static_cast<int64_t>(from);
    }
    while (chars > 0) {
      if (len == kFileLineMax) {
        endLine();
        start = pos + static_cast<int64_t>(from);
      }
      const size_t take = std::min<size_t>(chars, kFileLineMax - len);
      len += static_cast<uint32_t>(take);
      from += take;
      chars -= take;
    }
  };

  size_t next = 0;  // first byte not yet taken
  for (size_t w = 0; w < words; ++w) {
    for (uint64_t m = st.Masks[w]; m; m &= m - 1) {
      const size_t e = w * 64 + static_cast<size_t>(__builtin_ctzll(m));
      const bool pending = pendCR || pendLF;
      if (e > next) {
        if (!pending && len + (e - next) <= kFileLineMax)
          len += static_cast<uint32_t>(e - next);  // no line ends and no split in the text
        else
          plain(next, e - next);
      }
      next = e + 1;
      const int64_t here = pos + static_cast<int64_t>(e);
      if (!pending && p[e] == '\r' && e + 1 < n && p[e + 1] == '\n') {
        // CR LF, the usual line end, in one step: its LF is taken here.
        endLine();
        start = here + 2;
        next = e + 2;
        if ((e + 1) % 64 != 0)
          m &= ~(uint64_t{1} << ((e + 1) % 64));
        else
          st.Masks[w + 1] &= ~uint64_t{1};
        continue;
      }
      if (p[e] == '\r') {
        if (pendLF) {  // LF CR
          endLine();
          pendCR = pendLF = false;
          start = here + 1;
        } else if (pendCR) {  // CR CR: this CR stays pending
          endLine();
          start = here;
        } else {
          pendCR = true;
        }
      } else if (pendCR) {  // CR LF
        endLine();
        pendCR = pendLF = false;
        start = here + 1;
      } else {
        if (pendLF) {  // LF LF
          endLine();
          start = here;
        }
        pendLF = true;
      }
    }
  }
  if (next < n) plain(next, n - next);

  LineCount = count;
  MaxLineLength = static_cast<int>(longest);
  st.Len = len;
  st.Start = start;
  st.PendCR = pendCR;
  st.PendLF = pendLF;
}

void TBrowseModel::LoadFile(IProgress* progress) {
  if (Fd < 0) return;
  TTextAttributeRec loadAttr;
  loadAttr.ForeColor = 0x000000;
  loadAttr.BackColor = 0xFFFFFF;
  loadAttr.Style = 0;
  loadAttr.Size = 8;
  loadAttr.FontName = "Courier New";
  TLoadState st;
  st.Attr = AddAttribute(loadAttr);

  struct stat info {};
  const int64_t fileSize = ::fstat(Fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  if (progress) progress->Start("LOADING", fileSize);
  const int32_t firstNew = LineCount;
  int64_t pos = 0;
  int64_t nextPump = kPumpBytes;
  bool cancelled = false;
  // After each block: progress, and the message queue now and then.
  auto afterBlock = [&]() {
    if (!progress) return false;
    progress->SetPosition(pos);
    if (pos < nextPump) return false;
    nextPump = pos + kPumpBytes;
    return progress->Pump();
  };

  // The file is mapped and scanned in place when it can be: no copy into
  // a buffer. The blocks are the same as with reads, for the progress.
  bool mapped = false;
  if (fileSize > 0 && !MapLoadOff && static_cast<uint64_t>(fileSize) <= SIZE_MAX) {
    void* map = ::mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ, MAP_PRIVATE, Fd, 0);
    if (map != MAP_FAILED) {
      mapped = true;
      ::madvise(map, static_cast<size_t>(fileSize), MADV_SEQUENTIAL);
      const auto* base = static_cast<const uint8_t*>(map);
      while (pos < fileSize) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kReadSize), fileSize - pos));
        FeedLoad(st, base + pos, n, pos);
        pos += static_cast<int64_t>(n);
        if ((cancelled = afterBlock())) break;
      }
      ::munmap(map, static_cast<size_t>(fileSize));
    }
  }
  if (!mapped) {
    std::vector<uint8_t> buffer(kReadSize);
    for (;;) {
      const ssize_t got = ::pread(Fd, buffer.data(), buffer.size(), static_cast<off_t>(pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      FeedLoad(st, buffer.data(), static_cast<size_t>(got), pos);
      pos += got;
      if ((cancelled = afterBlock())) break;
    }
  }
  if (!cancelled && (st.PendCR || st.PendLF || st.Len > 0)) EndLoadLine(st);
  if (progress) progress->Finish();
  if (Observer && LineCount > firstNew) Observer->LineAppended(LineCount - 1, false);
}

void TBrowseModel::Load(IProgress* progress) {
  if (FileType == TFile::ftText) LoadFile(progress);
  if (Observer) Observer->BufferReset();
}

int TBrowseModel::SaveToFile(const std::string& fileName, IProgress* progress, int mode) {
  if (fileName.empty()) return -1;
  // The old file stays in place (and readable through the open stream)
  // until the new one is complete.
  TReplacingFile out(fileName, mode);
  if (!out.Ok()) return 1;
  if (progress) progress->Start("SAVING", std::max(0, LineCount - 1));
  struct TFinish {
    IProgress* P;
    ~TFinish() {
      if (P) P->Finish();
    }
  } finish{progress};
  std::string buffer;
  constexpr size_t kFlushSize = 1u << 20;
  buffer.reserve(kFlushSize + 512);
  bool cancelled = false;
  for (int32_t i = 0; i < LineCount; ++i) {
    const TLineRec& r = Lines[i];
    const size_t lineStart = buffer.size();
    if (r.Flags & lf::InMemory) {
      buffer.append(r.TextPtr(), r.Length);
    } else {
      buffer += ReadFileText(static_cast<int64_t>(r.TextRef), r.Length);
    }
    if (SaveCodeMap)
      for (size_t k = lineStart; k < buffer.size(); ++k)
        buffer[k] = static_cast<char>(SaveCodeMap[static_cast<uint8_t>(buffer[k])]);
    const size_t end = buffer.find_last_not_of(' ');
    buffer.resize(end == std::string::npos ? 0 : end + 1);
    buffer += "\r\n";
    if (buffer.size() >= kFlushSize) {
      if (out.Write(buffer.data(), buffer.size()) != 0) return -1;
      buffer.clear();
    }
    if (progress && (i + 1) % 201 == 0) {
      progress->SetPosition(i);
      if (progress->Pump()) {
        cancelled = true;
        break;
      }
    }
  }
  if (out.Write(buffer.data(), buffer.size()) != 0) return -1;
  (void)cancelled;  // a cancelled save keeps what was written so far
  if (out.Commit() != 0) return -1;
  return 0;
}

}  // namespace quv
