// The backing file written as the buffer grows: each line that has left the
// screen (its text no longer changes) is appended to the read-write
// backing file and from then on read back from it, like a line loaded at
// start. A crash loses at most the lines of the last second and the
// screen's rows; the exit appends the screen's rows and is done.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "screen/BrowseModelImpl.h"

namespace quv {

namespace {

constexpr size_t kAppendBufferKeep = 16u << 20;

}  // namespace

bool TBrowseModel::StartWriteThrough() {
  if (Fd < 0 || Stream != TStreamState::ReadWrite) return false;
  const off_t size = ::lseek(Fd, 0, SEEK_END);
  if (size < 0) return false;
  AppendOffset = CachedFrom = size;
  // A file cut in the middle of a line (a crash) keeps that line whole
  // and the next one starts after a line end.
  LineEndFirst.clear();
  if (size > 0) {
    char last = 0;
    if (::pread(Fd, &last, 1, size - 1) != 1) return false;
    if (last == '\r')
      LineEndFirst = "\n";
    else if (last != '\n')
      LineEndFirst = "\r\n";
  }
  // The lines already there stay as they are: those in memory are listed
  // for the compaction, which then visits the new lines from here on.
  for (int32_t i = std::min(InMemoryFloor, LineCount); i < LineCount; ++i)
    if (Lines[i].Flags & lf::InMemory) LowInMemory.push_back(i);
  InMemoryFloor = LineCount;
  WriteStart = WrittenUpTo = LineCount;
  WriteThrough = true;
  return true;
}

// Writes the bytes at the offset; a short write is taken back so that the
// file never ends in a piece of a line.
TBrowseModel::TAppendResult TBrowseModel::WriteAt(int fd, const std::string& bytes, int64_t at) {
  TBrowseModel::TAppendResult result;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      result.Err = n < 0 ? errno : ENOSPC;
      result.CutBack = ::ftruncate(fd, static_cast<off_t>(at)) == 0;
      return result;
    }
    done += static_cast<size_t>(n);
  }
  return result;
}

namespace {

// True when every byte is printable ASCII (0x20..0x7E); eight at a time.
bool OnlyPrintable(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    // A byte of 0x80 or more; of 0x7F (plus one reaches 0x80); below 0x20
    // (the borrow of w - 0x20 in a byte whose high bit was clear). The last
    // two are exact once the first is ruled out.
    if ((w | (w + kOnes) | ((w - 0x20 * kOnes) & ~w)) & kHigh) return false;
  }
  for (; k < n; ++k)
    if (static_cast<uint8_t>(p[k] - 0x20) > 0x5E) return false;
  return true;
}

}  // namespace

int64_t TBrowseModel::ReleaseWritten(int fd, int64_t from, int64_t end) {
  // Every 32 MiB, what is older than the last 8 MiB goes to the disk and
  // out of the cache. Taking fresh pages for a growing file costs more than
  // reusing ones given back (several times more on a virtual machine).
  constexpr int64_t kStep = 32 << 20;
  constexpr int64_t kKeep = 8 << 20;
  if (end - from < kStep) return from;
  const int64_t upTo = end - kKeep;
#if defined(__linux__)
  if (::sync_file_range(fd, from, upTo - from,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
    return from;
#else
  if (::fdatasync(fd) != 0) return from;
#endif
  ::posix_fadvise(fd, from, upTo - from, POSIX_FADV_DONTNEED);
  return upTo;
}

int32_t TBrowseModel::BuildAppend(bool all, int& err) {
  try {
    return BuildAppendLines(all);
  } catch (const std::exception&) {
    err = EIO;  // a line of the file could not be read back
    return -1;
  }
}

int32_t TBrowseModel::BuildAppendLines(bool all) {
  const int32_t end = all ? LineCount : std::max(WrittenUpTo, LineCount - RowsValue);
  // Each line as SaveToFile writes it, with its offset in the file.
  std::string& out = AppendBuffer;
  out = LineEndFirst;
  auto& places = AppendPlaces;
  places.clear();
  if (end <= WrittenUpTo) return end;
  places.reserve(static_cast<size_t>(end - WrittenUpTo));
  // The usual map leaves printable ASCII alone: a line of only those bytes
  // is written as it stands.
  bool printableKept = SaveCodeMap != nullptr;
  for (int b = 0x20; printableKept && b < 0x7F; ++b) printableKept = SaveCodeMap[b] == b;
  for (int32_t i = WrittenUpTo; i < end; ++i) {
    const TLineRec& r = Lines[i];
    const size_t start = out.size();
    if (r.Flags & lf::InMemory)
      out.append(r.TextPtr(), r.Length);
    else
      out += ReadFileText(static_cast<int64_t>(r.TextRef), r.Length);  // throws when the file fails
    bool mapped = false;
    if (SaveCodeMap) {
      char* text = out.data() + start;
      const size_t n = out.size() - start;
      const bool other = !printableKept || !OnlyPrintable(text, n);
      if (other) {
        const uint8_t* map = SaveCodeMap;
        for (size_t k = 0; k < n; ++k) {
          const char c = static_cast<char>(map[static_cast<uint8_t>(text[k])]);
          mapped |= c != text[k];
          text[k] = c;
        }
      }
    }
    const size_t last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos || last < start ? start : last + 1);
    // A line whose cells the file shows as other bytes stays in memory.
    places.emplace_back(mapped ? -1 : AppendOffset + static_cast<int64_t>(start),
                        static_cast<uint32_t>(out.size() - start));
    out += "\r\n";
  }
  return end;
}

void TBrowseModel::TakeAppend(int32_t end, bool verify) {
  AppendOffset += static_cast<int64_t>(AppendBuffer.size());
  LineEndFirst.clear();
  // The lines read their text from the file now. Written by the thread, a
  // line may have changed since (a taller screen took it back): it keeps
  // its text, and the exit then saves the file whole.
  for (int32_t i = WrittenUpTo; i < end; ++i) {
    TLineRec& r = Lines[i];
    const auto& place = AppendPlaces[static_cast<size_t>(i - WrittenUpTo)];
    const int64_t offset = place.first;
    const uint32_t length = place.second;
    const bool kept = [&] {
      if (offset < 0) return true;
      if (!verify) return false;
      if (!(r.Flags & lf::InMemory) || r.Length < length) return true;
      const char* written = AppendBuffer.data() + (offset - (AppendOffset - static_cast<int64_t>(AppendBuffer.size())));
      if (length && std::memcmp(r.TextPtr(), written, length) != 0) return true;
      const char* tail = r.TextPtr() + length;
      return std::any_of(tail, tail + (r.Length - length), [](char c) { return c != ' '; });
    }();
    if (kept) {
      if (r.Flags & lf::InMemory) LowInMemory.push_back(i);
      continue;
    }
    if (r.Flags & lf::InMemory) Arena->Free(r.TextPtr(), r.Length);
    r.TextRef = static_cast<uint64_t>(offset);
    r.Length = length;
    r.Flags &= static_cast<uint8_t>(~lf::InMemory);
  }
  // Those kept in memory are listed: the compaction's walk starts here.
  InMemoryFloor = std::max(InMemoryFloor, end);
  WrittenUpTo = end;
  // A large append (the exit's, or after a stall) leaves no large buffer.
  if (AppendBuffer.capacity() > kAppendBufferKeep) std::string().swap(AppendBuffer);
  MaybeCompactText();
}

bool TBrowseModel::WriteDone(const TAppendResult& result, int& err) {
  if (result.Err == 0) return true;
  err = result.Err;
  if (!result.CutBack) WriteThrough = false;  // the exit saves the file whole
  return false;
}

bool TBrowseModel::FinishAppendScrolledLines(int& err) {
  err = 0;
  if (!AppendJob.valid()) return true;
  const TAppendResult result = AppendJob.get();
  CachedFrom = result.CachedFrom;
  if (!WriteDone(result, err)) return false;
  TakeAppend(AppendEnd, true);
  return true;
}

bool TBrowseModel::StartAppendScrolledLines(int& err) {
  err = 0;
  if (AppendJob.valid()) {
    // Still writing: the next call looks again.
    if (AppendJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    if (!FinishAppendScrolledLines(err)) return false;
  }
  if (!WriteThrough || Fd < 0) return true;
  const int32_t end = BuildAppend(false, err);
  if (end < 0) return false;
  if (end <= WrittenUpTo) return true;
  AppendEnd = end;
  const int fd = Fd;
  const int64_t at = AppendOffset;
  const int64_t cachedFrom = CachedFrom;
  const std::string* bytes = &AppendBuffer;
  AppendJob = std::async(std::launch::async, [fd, bytes, at, cachedFrom] {
    TAppendResult result = WriteAt(fd, *bytes, at);
    result.CachedFrom = cachedFrom;
    if (result.Err == 0) result.CachedFrom = ReleaseWritten(fd, cachedFrom, at + static_cast<int64_t>(bytes->size()));
    return result;
  });
  return true;
}

bool TBrowseModel::AppendScrolledLines(bool all, int& err) {
  if (!FinishAppendScrolledLines(err)) return false;
  if (!WriteThrough || Fd < 0) return true;
  const int32_t end = BuildAppend(all, err);
  if (end < 0) return false;
  if (end <= WrittenUpTo) return true;
  if (!WriteDone(WriteAt(Fd, AppendBuffer, AppendOffset), err)) return false;
  TakeAppend(end, false);
  return true;
}

bool TBrowseModel::SyncWriteThrough(int& err) {
  err = 0;
  WaitForSync();
  if (!WriteThrough || Fd < 0) return true;
  if (::fdatasync(Fd) == 0) return true;
  err = errno;
  return false;
}

bool TBrowseModel::StartSyncWriteThrough(int& err) {
  err = 0;
  if (!WriteThrough || Fd < 0) return true;
  if (SyncJob.valid()) {
    // The disk is still being written: the next tick asks again.
    if (SyncJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    err = SyncJob.get();
    if (err != 0) return false;
  }
  const int fd = Fd;
  SyncJob = std::async(std::launch::async, [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; });
  return true;
}

void TBrowseModel::WaitForSync() {
  // The descriptor stays open until the write and the sync that use it
  // have returned.
  int err = 0;
  FinishAppendScrolledLines(err);
  if (SyncJob.valid()) SyncJob.get();
}

bool TBrowseModel::WriteThroughConsistent() const {
  if (!WriteThrough) return false;
  // What this run appended: every line read from the file at the next
  // place, a CR LF after each. A line in memory there was rewritten, or is
  // one the file shows with other bytes: the full save writes it right.
  int64_t expect = -1;
  for (int32_t i = WriteStart; i < WrittenUpTo; ++i) {
    const TLineRec& r = Lines[i];
    if (r.Flags & lf::InMemory) return false;
    const int64_t at = static_cast<int64_t>(r.TextRef);
    if (expect >= 0 && at != expect) return false;
    expect = at + r.Length + 2;
  }
  // The lines loaded at start are still the file's.
  for (int32_t i = 0; i < WriteStart; ++i)
    if (Lines[i].Flags & lf::InMemory) return false;
  return true;
}

bool TBrowseModel::AppendRunning() const {
  return AppendJob.valid() && AppendJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool TBrowseModel::BackingFileState(TBackingFileState& state) const {
  if (Fd < 0 || Stream != TStreamState::ReadWrite) return false;
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return false;
  state.Device = static_cast<uint64_t>(st.st_dev);
  state.Inode = static_cast<uint64_t>(st.st_ino);
  state.Size = static_cast<int64_t>(st.st_size);
  // A write still running adds its bytes.
  state.Expected = AppendOffset + (AppendJob.valid() ? static_cast<int64_t>(AppendBuffer.size()) : 0);
  return true;
}

int32_t TBrowseModel::RewriteBackingFile(const std::string& path, int& err) {
  err = 0;
  // Every write and sync on the old descriptor has returned.
  int ignored = 0;
  FinishAppendScrolledLines(ignored);
  WaitForSync();
  if (Fd < 0) {
    err = EBADF;
    return -1;
  }
  // Beside the name first, as every replacing save here: a killed run's
  // leftover is then found and removed by the next start.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".~" + std::to_string(::getpid()) + "-r" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    err = errno;
    WriteThrough = false;
    return -1;
  }
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(temp.c_str());
    err = e;
    WriteThrough = false;  // the exit saves the buffer whole, from the old file
    return -1;
  };
  const int32_t end = WrittenUpTo;
  std::vector<std::pair<int64_t, uint32_t>> places;
  places.reserve(static_cast<size_t>(end));
  std::string out;
  constexpr size_t kFlush = 4u << 20;
  out.reserve(kFlush + 512);
  int64_t written = 0;
  int32_t lost = 0;
  std::string text;
  for (int32_t i = 0; i < end; ++i) {
    const TLineRec& r = Lines[i];
    text.clear();
    bool unreadable = false;
    if (r.Flags & lf::InMemory) {
      text.assign(r.TextPtr(), r.Length);
    } else {
      text.resize(r.Length);
      if (r.Length && !ReadBackingFile(Fd, static_cast<int64_t>(r.TextRef), text.data(), r.Length)) {
        text.clear();
        unreadable = true;
        ++lost;
      }
    }
    bool mapped = false;
    if (SaveCodeMap)
      for (char& c : text) {
        const char m = static_cast<char>(SaveCodeMap[static_cast<uint8_t>(c)]);
        mapped |= m != c;
        c = m;
      }
    const size_t last = text.find_last_not_of(' ');
    text.resize(last == std::string::npos ? 0 : last + 1);
    const int64_t at = written + static_cast<int64_t>(out.size());
    places.emplace_back(mapped && !unreadable ? -1 : at, static_cast<uint32_t>(text.size()));
    out += text;
    out += "\r\n";
    if (out.size() >= kFlush) {
      const TAppendResult w = WriteAt(fd, out, written);
      if (w.Err) return fail(w.Err);
      written += static_cast<int64_t>(out.size());
      out.clear();
    }
  }
  const TAppendResult w = WriteAt(fd, out, written);
  if (w.Err) return fail(w.Err);
  written += static_cast<int64_t>(out.size());
  if (::fsync(fd) != 0) return fail(errno);
  // Held as the day file was: no second store takes it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  ::close(Fd);
  Fd = fd;
  // The lines read their text from the new file; one the file shows with
  // other bytes keeps it in memory.
  for (int32_t i = 0; i < end; ++i) {
    TLineRec& r = Lines[i];
    const auto [offset, length] = places[static_cast<size_t>(i)];
    if (offset < 0) {
      if (r.Flags & lf::InMemory) LowInMemory.push_back(i);
      continue;
    }
    if (r.Flags & lf::InMemory) Arena->Free(r.TextPtr(), r.Length);
    r.TextRef = static_cast<uint64_t>(offset);
    r.Length = length;
    r.Flags &= static_cast<uint8_t>(~lf::InMemory);
  }
  AppendOffset = written;
  CachedFrom = 0;
  LineEndFirst.clear();
  WriteStart = 0;
  InMemoryFloor = std::max(InMemoryFloor, end);
  WriteThrough = true;
  MaybeCompactText();
  if (Observer && lost > 0 && end > 0) Observer->LinesChanged(0, end - 1);
  return lost;
}

}  // namespace quv
