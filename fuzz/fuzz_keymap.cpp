// The keymap reader. Every line of the input is read as a mapping line; it
// writes back, in either form, to a line that reads to the same entry. The
// input as a QKM file loads (or is refused as too large).
#include "FuzzSupport.h"
#include "keyboard/KeyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const quv::TKeyMapEntry entry = quv::ParseLine(line);
    for (quv::TLineForm form : {quv::TLineForm::Entry, quv::TLineForm::List}) {
      const std::string written = quv::EntryToLine(entry, form);
      QUV_FUZZ_CHECK(quv::ParseLine(written) == entry, "\"%s\" written as \"%s\" does not read back", line.c_str(),
                     written.c_str());
    }
    start = end + 1;
  }
  const std::string path = quvfuzz::Folder().Write("k.QKM", text);
  quv::TKeyMapList list;
  const quv::TKeyMapLoad load = quv::LoadKeyMapFile(path, list);
  QUV_FUZZ_CHECK(load.Error == 0, "the file did not open (%u)", load.Error);
  for (const quv::TKeyMapEntry& e : list) QUV_FUZZ_CHECK(e.Result.size() <= 255, "a result of %zu bytes", e.Result.size());
  return 0;
}
