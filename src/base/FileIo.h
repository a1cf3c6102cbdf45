// Small file helpers over the C library and POSIX, returning the Windows
// error codes of SysError.h so that messages keep their texts. Kept in core
// because core itself reads and writes the program's files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quv {

// Permission bits for files that hold secrets (the settings file keeps the
// FTP password as typed).
inline constexpr unsigned kOwnerOnlyMode = 0600;
inline constexpr unsigned kDefaultFileMode = 0644;

bool FileExists(const std::string& path);

// The file a user-named path means: the path itself when that file exists,
// else a file in the same folder whose name differs only in case (names
// written on Windows, such as "QUVWIN.TEL" for a hand-made "quvwin.tel"), the
// first of them in name order when there are several; else the path
// unchanged, so that an error names what was asked for.
std::string FindFileAnyCase(const std::string& path);

// Reads at most maxBytes from the start of a file. Returns 0 or an error code.
uint32_t ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes);

// A new content for a file, written to a temporary file beside it and
// renamed over it by Commit, so that a failed or abandoned write keeps the
// old file. Without Commit the temporary file is removed.
class TReplacingFile {
 public:
  // mode: the permissions of the new file; -1 keeps those of the file being
  // replaced (0600 for a new one). The temporary file is readable by its
  // owner alone until Commit gives it those permissions.
  explicit TReplacingFile(const std::string& target, int mode = -1);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // 0, or the error code of creating the temporary file.
  uint32_t OpenError() const { return Error; }
  bool Ok() const { return Fd >= 0; }
  // The temporary file's name, for a writer that opens it by name.
  const std::string& TempName() const { return Temp; }
  // Each: 0 or an error code.
  uint32_t Write(const void* data, size_t size);
  uint32_t Commit();

 private:
  std::string Target;
  std::string Temp;
  int Fd = -1;
  uint32_t Error = 0;
  bool Committed = false;
  unsigned FinalMode = 0600;
};

// Replaces a file's content in one go through TReplacingFile; the file gets
// `mode` (also when it existed with other permissions). 0 or an error code.
uint32_t WriteFileReplacing(const std::string& path, const void* data, size_t size, unsigned mode);

// Creates (or empties) a file for writing; a new file is readable by its
// owner alone (0600), an existing one keeps its permissions. Null with errno
// set on a failure.
std::FILE* CreateOwnerOnly(const std::string& path);

// Removes the temporary files of TReplacingFile ("NAME.~PID-N") that a run
// which no longer runs left in the folder (killed in the middle of a save).
// Returns how many were removed.
int RemoveDeadRunLeftovers(const std::string& folder);

// Text lines of a file (CR LF, LF and CR endings); 0 or an error code.
uint32_t ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Directory part of a path up to and including its last separator ("/" or,
// for names written on Windows, "\" and ":").
std::string DirectoryOf(const std::string& path);
// Name without directory and without extension (from the last ".").
std::string BaseNameWithoutExtension(const std::string& path);
// True when the name part of a path holds a ".".
bool HasExtension(const std::string& path);

}  // namespace quv
