// The background-file loader: the input is a screen background file (.sbf)
// loaded into a file-backed store as quvreplay --load does. Every line
// reads back at the length the store holds, and the lines hold no more text
// than the file.
#include "FuzzSupport.h"
#include "session/HeadlessTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      quvfuzz::Folder().Write("b.sbf", std::string_view(reinterpret_cast<const char*>(data), size));
  quv::TReplyHost host;
  quv::TSession s(host);
  s.Screen.FileName = path;
  s.Screen.FileType = quv::TFile::ftText;
  s.Screen.Medium = quv::TMedium::mtDiskReadOnly;
  if (s.Screen.OpenFile() != 0) return 0;
  try {
    s.Screen.Load();
  } catch (const std::exception&) {
    return 0;  // told to the user; the store stays usable
  }
  uint64_t total = 0;
  for (int32_t i = 0; i < s.Screen.Count(); ++i) {
    const std::string text = s.Screen.GetLineText(i);
    QUV_FUZZ_CHECK(text.size() == s.Screen.GetLineLength(i), "line %d reads %zu of %u", i, text.size(),
                   s.Screen.GetLineLength(i));
    total += text.size();
  }
  QUV_FUZZ_CHECK(total <= size, "%llu bytes of lines from a file of %zu", static_cast<unsigned long long>(total),
                 size);
  // The terminal goes on after the loaded lines.
  quv::StartHeadlessTerminal(s);
  const std::string more = "after\r\n";
  quv::FeedReceived(s, reinterpret_cast<const uint8_t*>(more.data()), more.size());
  return 0;
}
