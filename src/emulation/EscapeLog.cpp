/*
 * Writes the escape sequence log. Open closes any earlier file and creates a new one, and Write
 * formats one CR LF entry per sequence and flushes it at once. A failed write or flush closes the
 * file, so later writes do nothing.
 */
#include "emulation/EscapeLog.h"

#include <cerrno>
#include <string>

#include "base/FileIo.h"
#include "base/SysError.h"

namespace quv {
namespace {

// Zero-padded to five digits; 100000 or more keeps only the low five digits, so 123456 gives
// "23456".
std::string Five(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(v % 100000u));
  return buf;
}

}  // namespace

uint32_t TEscapeLog::Open(const std::string& path) {
  Close();
  File = CreateOwnerOnly(path);
  if (!File) return WinCodeFromErrno(errno);
  return 0;
}

void TEscapeLog::Close() {
  if (File) std::fclose(File);
  File = nullptr;
}

void TEscapeLog::Write(const uint8_t* seq, size_t n, uint8_t code, const TParams* params) {
  if (!File) return;
  // Lines end with CR LF like the program's other text files.
  std::string text(reinterpret_cast<const char*>(seq), n);
  text += " = " + Five(code) + "\r\n";
  if (params && params->Count > 0) {
    text += "       Parameters are :\r\n";
    // Only the stored parameters can be shown.
    for (int i = 0; i < params->Stored(); ++i)
      text += "         #" + Five(static_cast<uint32_t>(i + 1)) + " = " +
              Five(static_cast<uint32_t>((*params)[i]) & 0xFFFFu) + "\r\n";
  }
  // Flushing after each entry puts it on disk even if the program stops later.
  if (std::fwrite(text.data(), 1, text.size(), File) != text.size() || std::fflush(File) != 0) Close();
}

}  // namespace quv
