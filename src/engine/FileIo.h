// Small file helpers over the C library and POSIX, returning the Windows
// error codes of SysError.h so that messages keep their texts. Kept in core
// because core itself reads and writes the program's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quv {

// Permission bits for files that hold secrets (the settings file keeps the
// FTP password as typed).
inline constexpr unsigned kOwnerOnlyMode = 0600;
inline constexpr unsigned kDefaultFileMode = 0644;

bool FileExists(const std::string& path);

// Reads at most maxBytes from the start of a file. Returns 0 or an error code.
uint32_t ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes);

// Replaces a file's content: writes a temporary file beside it, flushes it,
// then renames it over the target, so a failed write keeps the old file.
// The file gets `mode` (also when it existed with other permissions).
// Returns 0 or an error code.
uint32_t WriteFileReplacing(const std::string& path, const void* data, size_t size, unsigned mode);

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
