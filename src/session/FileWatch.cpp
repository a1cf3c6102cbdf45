/*
 * Detects whether a file seen at Start has since been removed, replaced, shortened or written.
 * Start records a stat stamp; each Changed call compares a fresh stamp with it and reports the
 * first difference once, then stays silent until Start is called again.
 */
#include "session/FileWatch.h"

#include <sys/stat.h>

namespace quv {

TFileWatch::TStamp TFileWatch::StampOf(const std::string& path) {
  TStamp s;
  struct stat info {};
  // A failed stat gives a stamp with Exists false.
  if (::stat(path.c_str(), &info) != 0) return s;
  s.Exists = true;
  s.Device = info.st_dev;
  s.Inode = info.st_ino;
  s.Size = info.st_size;
  s.Modified = info.st_mtim;
  return s;
}

void TFileWatch::Start(const std::string& path) {
  Name = path;
  Seen = StampOf(path);
  // A file missing at Start is never reported.
  Watching = Seen.Exists;
}

std::optional<std::string> TFileWatch::Changed() {
  if (!Watching) return std::nullopt;
  const TStamp now = StampOf(Name);
  std::string what;
  // The first matching test wins, so a shorter file reports as shortened, not as written; the same
  // size with a new mtime reports as written.
  if (!now.Exists)
    what = "was removed";
  else if (now.Device != Seen.Device || now.Inode != Seen.Inode)
    what = "was replaced by another file";
  else if (now.Size < Seen.Size)
    what = "was made shorter";
  else if (now.Size != Seen.Size || now.Modified.tv_sec != Seen.Modified.tv_sec ||
           now.Modified.tv_nsec != Seen.Modified.tv_nsec)
    what = "was written to";
  else
    return std::nullopt;
  // Told once: the next look is after the next Start.
  Watching = false;
  return what;
}

}  // namespace quv
