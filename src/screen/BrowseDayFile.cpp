// The backing file written as the buffer grows: each line that has left the
// screen (its text no longer changes) is appended to the read-write
// backing file and from then on read back from it, like a line loaded at
// start. A crash loses at most the lines of the last second and the
// screen's rows; the exit appends the screen's rows and is done.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include "screen/BrowseModelImpl.h"

namespace quv {

bool TBrowseModel::StartWriteThrough() {
  if (Fd < 0 || Stream != TStreamState::ReadWrite) return false;
  const off_t size = ::lseek(Fd, 0, SEEK_END);
  if (size < 0) return false;
  AppendOffset = size;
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
  WriteStart = WrittenUpTo = LineCount;
  WriteThrough = true;
  return true;
}

bool TBrowseModel::AppendScrolledLines(bool all, int& err) {
  err = 0;
  if (!WriteThrough || Fd < 0) return true;
  const int32_t end = all ? LineCount : std::max(WrittenUpTo, LineCount - RowsValue);
  if (end <= WrittenUpTo) return true;
  // Each line as SaveToFile writes it, with its offset in the file.
  std::string out = LineEndFirst;
  std::vector<std::pair<int64_t, uint32_t>> places;
  places.reserve(static_cast<size_t>(end - WrittenUpTo));
  for (int32_t i = WrittenUpTo; i < end; ++i) {
    const TLineRec& r = Lines[i];
    const size_t start = out.size();
    if (r.Flags & lf::InMemory) {
      out.append(r.TextPtr(), r.Length);
    } else {
      try {
        out += ReadFileText(static_cast<int64_t>(r.TextRef), r.Length);
      } catch (const std::exception&) {
        err = EIO;
        return false;
      }
    }
    bool mapped = false;
    if (SaveCodeMap)
      for (size_t k = start; k < out.size(); ++k) {
        const char c = static_cast<char>(SaveCodeMap[static_cast<uint8_t>(out[k])]);
        mapped |= c != out[k];
        out[k] = c;
      }
    const size_t last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos || last < start ? start : last + 1);
    // A line whose cells the file shows as other bytes stays in memory.
    places.emplace_back(mapped ? -1 : AppendOffset + static_cast<int64_t>(start),
                        static_cast<uint32_t>(out.size() - start));
    out += "\r\n";
  }
  // One write; a short one is taken back so that the file never ends in a
  // piece of a line.
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pwrite(Fd, out.data() + done, out.size() - done, AppendOffset + static_cast<off_t>(done));
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      if (err == EINTR) continue;
      if (::ftruncate(Fd, AppendOffset) != 0) WriteThrough = false;  // the exit saves the file whole
      return false;
    }
    done += static_cast<size_t>(n);
  }
  AppendOffset += static_cast<int64_t>(out.size());
  LineEndFirst.clear();
  // The lines read their text from the file now.
  for (int32_t i = WrittenUpTo; i < end; ++i) {
    TLineRec& r = Lines[i];
    const auto [offset, length] = places[static_cast<size_t>(i - WrittenUpTo)];
    if (offset < 0) continue;
    if (r.Flags & lf::InMemory) Arena->Free(r.TextPtr(), r.Length);
    r.TextRef = static_cast<uint64_t>(offset);
    r.Length = length;
    r.Flags &= static_cast<uint8_t>(~lf::InMemory);
  }
  WrittenUpTo = end;
  MaybeCompactText();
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
  // The descriptor stays open until the sync that uses it has returned.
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

}  // namespace quv
