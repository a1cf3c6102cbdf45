// Shared pieces of the fuzz targets: a private folder for files the code
// under test reads, a session without a window, and a check that stops the
// run with a message when an invariant breaks.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "session/HeadlessTerminal.h"

namespace quvfuzz {

// A broken invariant is a crash for libFuzzer: the input is kept.
#define QUV_FUZZ_CHECK(cond, ...)                                                 \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "invariant broken: %s (%s:%d): ", #cond, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                          \
      std::fputc('\n', stderr);                                                   \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

// One folder per process, removed at exit.
class TFolder {
 public:
  TFolder() {
    char name[] = "/tmp/quvfuzz.XXXXXX";
    if (!mkdtemp(name)) std::abort();
    Path = std::string(name) + "/";
  }
  ~TFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::string File(const std::string& name) const { return Path + name; }
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::string Path;
};

inline TFolder& Folder() {
  static TFolder folder;
  return folder;
}

// Splits an input into parts at a separator line "\n--\n" (at most `max`
// parts; the last takes the rest).
inline std::vector<std::string_view> Parts(std::string_view data, size_t max) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max) {
    const size_t at = data.find("\n--\n");
    if (at == std::string_view::npos) break;
    parts.push_back(data.substr(0, at));
    data.remove_prefix(at + 4);
  }
  parts.push_back(data);
  return parts;
}

// A headless host whose clock moves only when the program waits: pauses
// (between erase characters, around a line rate change) take no time.
class TFastHost : public quv::TReplyHost {
 public:
  uint64_t Now = 0;
  uint64_t TickCountMs() override { return Now; }
  void WaitEvents(unsigned ms) override { Now += ms > 0 ? ms : 1; }
};

}  // namespace quvfuzz
