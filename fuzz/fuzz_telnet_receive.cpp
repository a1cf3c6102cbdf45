// The telnet receive filter: the first byte chooses the terminal type; every
// other byte is received. No byte that belongs to a telnet command may come
// out as data: inside a command, a data verdict is allowed only right after
// an IAC, for a byte that is no command, and for IAC itself only right after
// the IAC that opened the command (an escaped 255).
#include "FuzzSupport.h"
#include "net/Telnet.h"

namespace {

class TLine : public quv::ITelnetLine {
 public:
  size_t Bytes = 0;
  void SendTelnet(const uint8_t*, size_t size) override { Bytes += size; }
};

bool IsCommand(uint8_t b) {
  using namespace quv::telnet;
  switch (b) {
    case EOR:
    case SE:
    case NOP:
    case DM:
    case BRK:
    case IP:
    case AO:
    case AYT:
    case EC:
    case EL:
    case GA:
    case SB:
    case WILL:
    case WONT:
    case DO:
    case DONT:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  quv::TTelnetState st;
  st.Emulation = data[0] % 4;
  st.Vt52Mode = (data[0] & 4) != 0;
  quv::TelnetBeginSession(st, true);
  TLine line;
  // The byte before: an IAC the filter took, and whether it opened a command.
  bool afterIac = false, afterOpeningIac = false;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t ch = data[i];
    const bool inCommand = st.InTelnet || st.SkippingSubneg;
    const quv::TTelnetVerdict v = quv::TelnetInput(st, ch, line);
    if (v == quv::TTelnetVerdict::Data) {
      if (!inCommand) {
        QUV_FUZZ_CHECK(ch != quv::telnet::IAC, "a lone IAC at %zu came out as data", i);
      } else {
        // IAC IAC is a data byte 255; IAC and a byte that is no command
        // passes that byte on.
        QUV_FUZZ_CHECK(afterIac && !IsCommand(ch) && (ch != quv::telnet::IAC || afterOpeningIac),
                       "byte %02X at %zu inside a command came out as data", ch, i);
      }
    }
    afterIac = ch == quv::telnet::IAC && v == quv::TTelnetVerdict::Consumed;
    afterOpeningIac = afterIac && !inCommand;
    QUV_FUZZ_CHECK(st.TelnetBuffer.size() <= quv::kTelnetSubnegLimit + 2, "command buffer of %zu bytes",
                   st.TelnetBuffer.size());
  }
  return 0;
}
