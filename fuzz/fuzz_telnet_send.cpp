// The telnet send framer. The input is two parts ("\n--\n" between them):
// bytes received first (they may agree BINARY, END-OF-RECORD and so on),
// then bytes typed. What the framer sends must carry every IAC doubled; an
// IAC EOR only ends a record.
#include "FuzzSupport.h"
#include "emulation/EbcdicMap.h"
#include "net/Telnet.h"

namespace {

class TLine : public quv::ITelnetLine {
 public:
  void SendTelnet(const uint8_t*, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto parts = quvfuzz::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  quv::TTelnetState st;
  st.Emulation = static_cast<uint8_t>(size % 4);
  quv::TelnetBeginSession(st, true);
  TLine line;
  for (char c : parts[0]) quv::TelnetInput(st, static_cast<uint8_t>(c), line);
  if (parts.size() < 2) return 0;
  quv::TEbcdicMap map;
  std::vector<uint8_t> out, sent;
  for (char c : parts[1]) {
    if (quv::TelnetSendData(st, static_cast<uint8_t>(c), map, out)) sent.insert(sent.end(), out.begin(), out.end());
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] != quv::telnet::IAC) continue;
    QUV_FUZZ_CHECK(i + 1 < sent.size(), "a lone IAC ends what was sent");
    const uint8_t next = sent[i + 1];
    QUV_FUZZ_CHECK(next == quv::telnet::IAC || next == quv::telnet::EOR, "IAC %02X in what was sent", next);
    ++i;
  }
  return 0;
}
