/*
 * Wraps POSIX calls for reading, finding and replacing files, and reports each failure as a
 * Windows-style code through LastSystemError or a winerr constant. TReplacingFile creates an
 * exclusive temporary file named TARGET.~PID-N beside the target and takes Write calls. On Commit
 * it syncs the file, sets the final permissions, closes it and renames it over the target; the
 * destructor removes the temporary file when Commit never succeeded. RemoveDeadRunLeftovers parses
 * that same name pattern to delete the temporaries of processes that have ended.
 */
#include "base/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include <atomic>

#include "base/SysError.h"

namespace quv {

namespace {

// Index just past the last '/', '\' or ':', or 0 when there is none; for "dir/a.txt" it is 4, so
// substr(0, 4) is "dir/" and substr(4) is "a.txt".
size_t LastSeparator(const std::string& path) {
  size_t pos = path.find_last_of("/\\:");
  return pos == std::string::npos ? 0 : pos + 1;
}

// write may take fewer bytes than asked, so it loops until all are written; EINTR retries the
// call, and any other error returns its code at once with the earlier bytes already written.
uint32_t WriteAll(int fd, const uint8_t* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSystemError();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts; a directory or a missing path
  // gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindFileAnyCase(const std::string& path) {
  if (FileExists(path)) return path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return path;
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    // Among several case-insensitive matches the byte-wise smallest name wins, whatever the
    // readdir order: with "ABC" and "abc" both present, "ABC" is kept because 'A' sorts before
    // 'a'.
    if (!found.empty() && found <= e->d_name) continue;
    // Entries that are not regular files, such as a directory of the same name, never become the
    // result.
    if (FileExists(folder + e->d_name)) found = e->d_name;
  }
  ::closedir(dir);
  return found.empty() ? path : folder + found;
}

uint32_t ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastSystemError();
  struct stat st {};
  // Opening a directory read-only can succeed, so it is caught here and reported as AccessDenied
  // before any read.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return winerr::AccessDenied;
  }
  // The buffer is sized to the limit first and shrunk to what was read. A read error keeps the
  // bytes read before it alongside the returned code, and maxBytes 0 reads nothing and returns 0.
  out.resize(maxBytes);
  size_t got = 0;
  uint32_t code = 0;
  while (got < maxBytes) {
    ssize_t n = ::read(fd, out.data() + got, maxBytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = LastSystemError();
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return code;
}

TReplacingFile::TReplacingFile(const std::string& target, int mode) : Target(target) {
  // A name unique to this process and object, in the target's folder so
  // that the rename stays on one file system.
  static std::atomic<unsigned> counter{0};
  // Up to 100 names are tried. O_EXCL makes an existing name fail with EEXIST, which moves on to
  // the next counter value; any other error stops the search.
  for (int attempt = 0; attempt < 100 && Fd < 0; ++attempt) {
    Temp = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0 && errno != EEXIST) break;
  }
  if (Fd < 0) {
    Error = LastSystemError();
    Temp.clear();
    return;
  }
  struct stat st {};
  // A caller's mode wins; otherwise the existing target's bits, setuid, setgid and sticky
  // included, are kept, and a target that cannot be stat'ed gets kOwnerOnlyMode.
  if (mode >= 0)
    FinalMode = static_cast<unsigned>(mode);
  else if (::stat(target.c_str(), &st) == 0)
    FinalMode = st.st_mode & 07777;
  else
    FinalMode = kOwnerOnlyMode;
}

TReplacingFile::~TReplacingFile() {
  if (Fd >= 0) ::close(Fd);
  // After a failed Commit, Fd is already -1 but Temp is still set, so the temporary file is
  // removed here and the target stays as it was.
  if (!Committed && !Temp.empty()) ::unlink(Temp.c_str());
}

uint32_t TReplacingFile::Write(const void* data, size_t size) {
  // After Commit, Fd is -1 and Error 0, so further writes get InvalidHandle.
  if (Fd < 0) return Error ? Error : winerr::InvalidHandle;
  return WriteAll(Fd, static_cast<const uint8_t*>(data), size);
}

uint32_t TReplacingFile::Commit() {
  if (Fd < 0) return Error ? Error : winerr::InvalidHandle;
  if (Error) return Error;
  // Data reaches the disk before the rename, so the target name never points at content not yet
  // stored.
  uint32_t code = ::fsync(Fd) != 0 ? LastSystemError() : 0;
  // The permissions it is meant to have only once it is whole.
  if (code == 0 && FinalMode != 0600 && ::fchmod(Fd, static_cast<mode_t>(FinalMode)) != 0) code = LastSystemError();
  const int fd = Fd;
  // Cleared before close, so the destructor never closes the descriptor again, even when close
  // fails.
  Fd = -1;
  if (::close(fd) != 0 && code == 0) code = LastSystemError();
  // Renames only when every earlier step succeeded; otherwise Committed stays false and the
  // destructor deletes the temporary file.
  if (code == 0 && ::rename(Temp.c_str(), Target.c_str()) != 0) code = LastSystemError();
  if (code == 0) Committed = true;
  return code;
}

uint32_t WriteFileReplacing(const std::string& path, const void* data, size_t size, unsigned mode) {
  TReplacingFile file(path, static_cast<int>(mode));
  if (!file.Ok()) return file.OpenError();
  if (uint32_t code = file.Write(data, size)) return code;
  return file.Commit();
}

std::FILE* CreateOwnerOnly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(kOwnerOnlyMode));
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    // errno is kept across close so the caller sees why fdopen failed.
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

int RemoveDeadRunLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    // NAME.~PID-N: digits after ".~", a "-", digits to the end.
    const std::string name = e->d_name;
    // For "cfg.ini.~1234-7" the mark is the ".~" before "1234" and pid 1234 is parsed; mark 0
    // rejects names that begin with ".~".
    const size_t mark = name.rfind(".~");
    if (mark == std::string::npos || mark == 0) continue;
    const size_t dash = name.find('-', mark + 2);
    if (dash == std::string::npos || dash == mark + 2 || dash + 1 >= name.size()) continue;
    auto digits = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
      // At most nine digits keep the number below 10^9, so stol cannot overflow.
      return to - from <= 9;
    };
    if (!digits(mark + 2, dash) || !digits(dash + 1, name.size())) continue;
    const long pid = std::stol(name.substr(mark + 2, dash - mark - 2));
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    // A run that still runs (or one not ours to ask) keeps its files.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    struct stat st {};
    // lstat does not follow links, so only a regular file owned by this process's real user is
    // unlinked.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

// Each CR, LF or CR LF ends a line: "a\r\nb\n\nc" gives "a", "b", "" and "c", the last added after
// the loop.
uint32_t ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return LastSystemError();
  std::string line;
  bool pendingLine = false;
  int c;
  int prev = 0;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n' && prev == '\r') {
      // Reset so that in "\r\n\n" the second LF still ends an empty line.
      prev = 0;  // second half of CR LF
      continue;
    }
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      pendingLine = false;
    } else {
      line.push_back(static_cast<char>(c));
      pendingLine = true;
    }
    prev = c;
  }
  uint32_t code = std::ferror(f) ? winerr::IoDevice : 0;
  std::fclose(f);
  if (pendingLine) lines.push_back(line);
  return code;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, LastSeparator(path)); }

std::string BaseNameWithoutExtension(const std::string& path) {
  // The extension starts at the last dot: "a.b.c" gives "a.b" and ".profile" gives "".
  std::string name = path.substr(LastSeparator(path));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

bool HasExtension(const std::string& path) { return path.substr(LastSeparator(path)).find('.') != std::string::npos; }

}  // namespace quv
