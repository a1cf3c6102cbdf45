// Files of host-initiated transfers. The host names the file (CSI > f), so
// the name is outside input: only its last path component is used, always
// inside the user's transfer folder, and no file there is read, overwritten
// or appended to before the user agreed. A new file is simply created.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/ErrorReport.h"

namespace quv {

class THostTransfer {
 public:
  THostTransfer() = default;
  ~THostTransfer() { Close(); }
  THostTransfer(const THostTransfer&) = delete;
  THostTransfer& operator=(const THostTransfer&) = delete;

  // The user's transfer folder; empty: host transfers are refused.
  std::string Folder;
  // Whether a transfer may start now (none runs); empty: yes.
  std::function<bool()> MayStart;
  // A transfer was agreed (Y sent): true when the host sends the file.
  std::function<void(bool hostSends)> OnStarted;
  // The transfer part opens the file instead (the transfer file's naming
  // and existing-file rules; the program's own files are refused): the full
  // name of the file opened, empty when refused. That part then owns the
  // file and Fd() stays -1.
  std::function<std::string(const std::string& path, bool hostSends, int existingRule, bool askAlways)> Opener;

  // The last path component of a host-given name ("/" "\" and ":" separate);
  // empty when nothing usable is left (".", "..", control bytes).
  static std::string SafeName(std::string_view hostName);
  // Folder + SafeName, or empty.
  std::string PathFor(std::string_view hostName) const;

  // The host asks for a file (it receives, the terminal sends): the file
  // must exist and the user must agree. True when it is open for reading.
  bool OpenForSend(std::string_view hostName, TErrorReporter& reporter);
  // The host sends a file. existingRule: 0 ask, 1 overwrite, 2 append (each
  // confirmed by the user); askAlways: the user's own choice (kind 0).
  bool OpenForReceive(std::string_view hostName, int existingRule, bool askAlways, TErrorReporter& reporter);

  // The open transfer file (-1 when none) and its path; the transfer part
  // reads or writes it and closes it when the transfer ends.
  int Fd() const { return FileFd; }
  const std::string& Path() const { return OpenPath; }
  void Close();

 private:
  int FileFd = -1;
  std::string OpenPath;
};

}  // namespace quv
