// The EBCDIC map of the TN3270 terminal type: 512 bytes, the outbound half
// (host code of each terminal code, for bytes sent) followed by the inbound
// half (terminal code of each host code, for bytes received). A map file
// (*.QMA) holds exactly these 512 bytes; no map files ship with the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quv {

class TErrorReporter;

inline constexpr size_t kEbcdicMapSize = 512;

class TEbcdicMap {
 public:
  TEbcdicMap() { Reset(); }

  // Both halves to the identity.
  void Reset();

  uint8_t Outbound(uint8_t ch) const { return Map[ch]; }
  uint8_t Inbound(uint8_t ch) const { return Map[256u + ch]; }

  // Reads the first 512 bytes of a map file; bytes beyond are ignored. On
  // any failure (missing, unreadable, shorter than 512 bytes) the map is the
  // identity and the result is the error code (38, end of file, for a short
  // file); 0 on success.
  uint32_t LoadFile(const std::string& path);

  const std::array<uint8_t, kEbcdicMapSize>& Bytes() const { return Map; }

 private:
  std::array<uint8_t, kEbcdicMapSize> Map{};
};

// LoadEbcdicMap: an empty name resets the map; otherwise the file is loaded
// and a failure is reported as a file access error with the file name (the
// map then stays the identity). True when a file was loaded.
bool LoadEbcdicMap(TEbcdicMap& map, const std::string& fileName, TErrorReporter& reporter);

// ResetEbcdicMap: both halves to the identity.
inline void ResetEbcdicMap(TEbcdicMap& map) { map.Reset(); }

}  // namespace quv
