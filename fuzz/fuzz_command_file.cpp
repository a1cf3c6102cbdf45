// The command file: the input is three parts ("\n--\n" between them), the
// command file, a data file "DATA.TXT" beside it and a typed line. The file
// loads with the entries that cannot work refused, and the line is looked up
// and answered from the data file.
#include "FuzzSupport.h"
#include "session/HeadlessTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = quvfuzz::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  const quvfuzz::TFolder& folder = quvfuzz::Folder();
  const std::string commands = folder.Write("commands.txt", parts[0]);
  folder.Write("DATA.TXT", parts.size() > 1 ? parts[1] : "");
  std::string line(parts.size() > 2 ? parts[2].substr(0, 200) : std::string_view());
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  quvfuzz::TFastHost host;
  quv::TSession s(host);
  quv::StartHeadlessTerminal(s);
  s.Local->LoadCommandFile(commands);
  for (const quv::TCommandEntry& e : s.Local->Entries) {
    QUV_FUZZ_CHECK(e.Method <= 4, "method %u kept", e.Method);
    QUV_FUZZ_CHECK(e.Method > 2 || e.RecordLength > 0, "record length 0 kept for method %u", e.Method);
  }
  if (!line.empty()) s.Local->CommandFileLookup(line);
  return 0;
}
