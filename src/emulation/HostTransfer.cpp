/*
 * Turns a host-given file name into a path inside the transfer folder and opens it for a
 * host-initiated transfer. SafeName cuts the name to its last component, PathFor joins it to
 * Folder, and both Open methods first Close any earlier file. They then either hand the path to
 * Opener or check the file, ask the user and open it themselves. On success FileFd and OpenPath
 * describe the file until Close.
 */
#include "emulation/HostTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileIo.h"

namespace quv {

std::string THostTransfer::SafeName(std::string_view hostName) {
  // "/", "\" and ":" all count as separators, so "a\b:c/d" gives "d"; a name ending in a separator
  // leaves nothing and is refused.
  const size_t cut = hostName.find_last_of("/\\:");
  std::string_view name = cut == std::string_view::npos ? hostName : hostName.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) return {};
  }
  return std::string(name);
}

std::string THostTransfer::PathFor(std::string_view hostName) const {
  const std::string name = SafeName(hostName);
  if (Folder.empty() || name.empty()) return {};
  return Folder.back() == '/' ? Folder + name : Folder + "/" + name;
}

void THostTransfer::Close() {
  if (FileFd >= 0) ::close(FileFd);
  FileFd = -1;
  OpenPath.clear();
}

bool THostTransfer::OpenForSend(std::string_view hostName, TErrorReporter& reporter) {
  Close();
  const std::string path = PathFor(hostName);
  if (path.empty()) return false;
  if (Opener) {
    OpenPath = Opener(path, false, 0, false);
    return !OpenPath.empty();
  }
  struct stat st {};
  // stat follows links, so a link to a regular file passes here, but O_NOFOLLOW on the open below
  // refuses a last component that is a link.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (reporter.Show(ConfirmBox("The host asks for the file " + path + "\rDo you wish to send it?")) != mr::Ok)
    return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  FileFd = fd;
  OpenPath = path;
  return true;
}

bool THostTransfer::OpenForReceive(std::string_view hostName, int existingRule, bool askAlways,
                                   TErrorReporter& reporter) {
  Close();
  const std::string path = PathFor(hostName);
  if (path.empty()) return false;
  if (Opener) {
    OpenPath = Opener(path, true, existingRule, askAlways);
    return !OpenPath.empty();
  }
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  struct stat st {};
  // lstat sees a link itself, which S_ISREG then refuses; a missing name is created with O_EXCL,
  // which fails if the name appears in between.
  if (::lstat(path.c_str(), &st) != 0) {
    flags |= O_CREAT | O_EXCL;  // a new file: nothing of the user's is touched
  } else {
    if (!S_ISREG(st.st_mode)) return false;
    const std::string exists = "File " + path + " already exist!\r";
    // Any rule other than 1 or 2 asks the user: OK appends, Ignore truncates, and any other answer
    // refuses.
    if (askAlways || existingRule == 0 || (existingRule != 1 && existingRule != 2)) {
      TMessageBox box = ConfirmBox(exists + "Do you wish to append to the existing file?");
      box.Buttons = mb::Ok | mb::Cancel | mb::Ignore;
      const int answer = reporter.Show(box);
      if (answer == mr::Ok)
        flags |= O_APPEND;
      else if (answer == mr::Ignore)
        flags |= O_TRUNC;
      else
        return false;
    } else if (existingRule == 1) {
      if (reporter.Show(QuestionBox(exists + "The host wants to overwrite it. Do you agree?")) != mr::Yes) return false;
      flags |= O_TRUNC;
    } else {
      if (reporter.Show(QuestionBox(exists + "The host wants to append to it. Do you agree?")) != mr::Yes) return false;
      flags |= O_APPEND;
    }
  }
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return false;
  FileFd = fd;
  OpenPath = path;
  return true;
}

}  // namespace quv
