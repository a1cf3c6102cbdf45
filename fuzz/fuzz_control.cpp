// The control socket's request lines: split and unescaped as the server
// does, then answered by a session without a window. Requests that would
// act on the session (run, type, key) are only split: a fuzzer must not
// write files or send keys. Escaping a field and reading it back gives the
// field again.
#include "FuzzSupport.h"
#include "session/Control.h"
#include "session/HeadlessTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> fields = quv::SplitRequest(line);
  for (const std::string& f : fields)
    QUV_FUZZ_CHECK(quv::UnescapeField(quv::EscapeField(f)) == f, "a field does not survive escaping");
  const std::string escaped = quv::EscapeField(line);
  QUV_FUZZ_CHECK(escaped.find_first_of("\t\n\r") == std::string::npos, "an escaped field holds a separator");
  if (fields.empty()) return 0;
  const std::string& verb = fields[0];
  if (verb == "run" || verb == "type" || verb == "key") return 0;
  static quv::TReplyHost host;
  static quv::TSession session(host);
  static const bool started = (quv::StartHeadlessTerminal(session), true);
  (void)started;
  quv::HandleControlRequest(session, fields);
  return 0;
}
