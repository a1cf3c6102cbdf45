// Notices that a file changed on disk while the program shows it: another
// file put in its place (an editor's save), made shorter, written to.
// What is compared is the file's identity (device and inode), its size and
// the time of its last change, as they were when it was read.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace quv {

class TFileWatch {
 public:
  // Takes the file as it is now (read just before or after).
  void Start(const std::string& path);
  void Stop() { Watching = false; }
  bool Active() const { return Watching; }
  const std::string& Path() const { return Name; }
  // Once per Start: what happened to the file since, in words ("was
  // replaced by another file", "was made shorter", "was removed", "was
  // written to"); nothing while it is as it was.
  std::optional<std::string> Changed();

 private:
  struct TStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
  };
  static TStamp StampOf(const std::string& path);

  std::string Name;
  TStamp Seen;
  bool Watching = false;
};

}  // namespace quv
