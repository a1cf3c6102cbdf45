/*
 * Fills the 512-byte EBCDIC map and loads it from a map file. Reset sets both halves to the
 * identity, LoadFile copies a file in or falls back to the identity, and LoadEbcdicMap reports a
 * failed load.
 */
#include "emulation/EbcdicMap.h"

#include <algorithm>
#include <vector>

#include "base/ErrorReport.h"
#include "base/FileIo.h"
#include "base/SysError.h"

namespace quv {

void TEbcdicMap::Reset() {
  for (size_t i = 0; i < 256; ++i) {
    Map[i] = static_cast<uint8_t>(i);
    Map[256 + i] = static_cast<uint8_t>(i);
  }
}

uint32_t TEbcdicMap::LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  uint32_t code = ReadFileBytes(path, bytes, kEbcdicMapSize);
  // A read that succeeds with fewer than 512 bytes still fails with the end-of-file code, so a
  // partly filled map is never kept.
  if (code == 0 && bytes.size() < kEbcdicMapSize) code = winerr::HandleEof;
  if (code != 0) {
    Reset();
    return code;
  }
  std::copy(bytes.begin(), bytes.end(), Map.begin());
  return 0;
}

bool LoadEbcdicMap(TEbcdicMap& map, const std::string& fileName, TErrorReporter& reporter) {
  if (fileName.empty()) {
    map.Reset();
    return false;
  }
  uint32_t code = map.LoadFile(fileName);
  if (code != 0) {
    reporter.ReportError(rk::FileAccess, code, fileName);
    return false;
  }
  return true;
}

}  // namespace quv
