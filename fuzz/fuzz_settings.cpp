// The settings codec and settings files. The input is a settings record
// (shorter ones are padded with zeros): decoding it and encoding the result
// must give a record that decodes to the same bytes again. The same bytes
// as a file (cut to the input's length) read as a whole record or not at all.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quv::TSettingsBytes bytes{};
  std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
  const quv::TSettingsRec first = quv::DecodeSettings(bytes);
  const quv::TSettingsBytes encoded = quv::EncodeSettings(first);
  const quv::TSettingsBytes again = quv::EncodeSettings(quv::DecodeSettings(encoded));
  QUV_FUZZ_CHECK(encoded == again, "a decoded record does not encode to the same bytes twice");

  const std::string path =
      quvfuzz::Folder().Write("s.qse", std::string_view(reinterpret_cast<const char*>(data), size));
  quv::TSettingsRec rec = quv::DefaultSettings();
  const quv::TSettingsBytes before = quv::EncodeSettings(rec);
  const quv::TSettingsReadResult r = quv::ReadSettingsFile(path, rec);
  if (size < bytes.size()) {
    QUV_FUZZ_CHECK(!r.ok(), "a file of %zu bytes read as a record", size);
    QUV_FUZZ_CHECK(quv::EncodeSettings(rec) == before, "a failed read changed the record");
  } else {
    QUV_FUZZ_CHECK(r.ok(), "a whole record did not read");
    QUV_FUZZ_CHECK(quv::EncodeSettings(rec) == encoded, "the file read otherwise than the bytes decode");
  }
  return 0;
}
