// The EBCDIC map loader: any file loads or is refused with a report, and a
// refused one leaves both halves of the map the identity.
#include "FuzzSupport.h"
#include "base/ErrorReport.h"
#include "emulation/EbcdicMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      quvfuzz::Folder().Write("m.qma", std::string_view(reinterpret_cast<const char*>(data), size));
  quv::TErrorReporter reporter;
  quv::TEbcdicMap map;
  if (quv::LoadEbcdicMap(map, path, reporter)) return 0;
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<uint8_t>(b);
    QUV_FUZZ_CHECK(map.Inbound(c) == c && map.Outbound(c) == c, "a refused map translates %02X", b);
  }
  return 0;
}
