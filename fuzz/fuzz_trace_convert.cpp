// The trace file readers and the mode value conversion over a damaged trace
// file set. The input is five parts ("\n--\n" between them): the mode file
// (.mod), the set element file (.sem), the value name file (.syn), the mode
// name index (.mna) and a collected message. Each of the first modes and one
// chosen by the message's first bytes converts the message; every look-up by
// name runs once. A damaged set gives messages, never a hang or a crash.
#include <algorithm>

#include "FuzzSupport.h"
#include "settings/SettingsRec.h"
#include "trace/TraceConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = quvfuzz::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  const quvfuzz::TFolder& folder = quvfuzz::Folder();
  folder.Write("set.ver", "VERSION = VERSION 2.01\r\n");
  const char* const exts[] = {".mod", ".sem", ".syn", ".mna"};
  for (size_t i = 0; i < 4; ++i) folder.Write(std::string("set") + exts[i], i < parts.size() ? parts[i] : "");
  const std::string_view message = parts.size() > 4 ? parts[4] : std::string_view();

  quv::TSettingsRec settings = quv::DefaultSettings();
  settings.TraceFileName.assign(folder.File("set"));
  settings.VardoDirectory.assign("");
  settings.VerboseConversion = static_cast<uint8_t>(size & 1);
  settings.ConvertSetElements = static_cast<uint8_t>((size >> 1) & 1);
  quv::TTraceFiles files;
  if (!files.Open(settings).Ok) return 0;

  size_t lines = 0;
  quv::TConvertOutput out;
  out.Line = [&lines](std::string_view text, quv::TTraceAttr) {
    ++lines;
    QUV_FUZZ_CHECK(text.size() < 100000, "a line of %zu characters", text.size());
  };
  quv::TTraceConvert convert(files, settings, std::move(out));
  convert.MaxSteps = 1u << 14;  // the bound is the same code at any size; this keeps runs short

  std::vector<uint8_t> buffer(4096, 0);
  const size_t length = std::min(message.size(), buffer.size());
  std::copy_n(message.begin(), length, buffer.begin());
  const quv::TTraceData dump{buffer, length};
  const int32_t count = static_cast<int32_t>(files.ModeRecordCount());
  std::vector<int32_t> modes;
  for (int32_t m = 0; m < std::min(count, 4); ++m) modes.push_back(m);
  if (length >= 2) modes.push_back(static_cast<int32_t>((buffer[0] | buffer[1] << 8) % (count + 2)) - 1);
  for (int32_t mode : modes)
    convert.ConvertMode(dump, mode, 0, 0, false, static_cast<uint32_t>(length * 8), 0, 0, "",
                        static_cast<int32_t>(length));
  if (length >= 4) {
    convert.SynonymName(dump, static_cast<int32_t>(buffer[2] | buffer[3] << 8), 0, 0, 0, 16);
    convert.SetElementName(dump, static_cast<int32_t>(buffer[2] | buffer[3] << 8), -1, 0, 0, 0);
  }
  quv::TModeLookup found;
  files.FindModeByName(std::string(message.substr(0, std::min<size_t>(message.size(), 40))), found);
  std::vector<quv::TFieldRecord> fields;
  for (int32_t mode : modes) files.ReadFieldRecords(mode, fields);
  files.Close();
  return 0;
}
