// The escape sequence log "quvwin.esl": a diagnostic text file that gets one
// entry per ended sequence (recognised or not): the bytes after ESC, " = "
// and the action code in five digits, then the parsed parameters. A failing
// write closes the log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "emulation/SequenceTable.h"

namespace quv {

inline constexpr const char* kEscapeLogName = "quvwin.esl";

class TEscapeLog {
 public:
  TEscapeLog() = default;
  ~TEscapeLog() { Close(); }
  TEscapeLog(const TEscapeLog&) = delete;
  TEscapeLog& operator=(const TEscapeLog&) = delete;

  // Creates the file anew; 0 or a Windows error code.
  uint32_t Open(const std::string& path);
  void Close();
  bool IsOpen() const { return File != nullptr; }

  // One entry; params only when the action parsed them (Count > 0).
  void Write(const uint8_t* seq, size_t n, uint8_t code, const TParams* params);

 private:
  std::FILE* File = nullptr;
};

}  // namespace quv
