/*
 * Filters each byte received on a network session through a telnet command parser and shapes each
 * byte sent, all driven by one TTelnetState per session. TelnetInput collects an IAC command in
 * TelnetBuffer byte by byte. It hands finished WILL/WONT/DO/DONT pairs to Negotiate and
 * subnegotiations to SubnegotiationByte, and tells the caller whether the byte is screen data.
 * Negotiation answers go straight out through ITelnetLine and may change Binary, LocalEcho and
 * RecordMode, which TelnetSendData and the getters then read. TelnetBeginSession must run before
 * bytes count as telnet.
 */
#include "net/Telnet.h"

#include "emulation/EbcdicMap.h"

namespace quv {

using namespace telnet;

namespace {

constexpr uint8_t kTn3270 = 3;
constexpr uint8_t kCR = 13;

// Leaves command collection, so the next byte is data again unless it is an IAC.
void EndCommand(TTelnetState& st) {
  st.InTelnet = false;
  st.TelnetBuffer.clear();
}

void Reply(ITelnetLine& line, uint8_t verb, uint8_t option) { SendOption(line, verb, option); }

// Record mode ends: what was typed into the unfinished record still goes
// out, without an end-of-record mark.
void EndRecordMode(TTelnetState& st, ITelnetLine& line) {
  st.RecordMode = false;
  // The held bytes were already translated and IAC-doubled by TelnetSendData, so they go out as
  // they are.
  if (!st.RecordBuffer.empty()) line.SendTelnet(st.RecordBuffer.data(), st.RecordBuffer.size());
  st.RecordBuffer.clear();
}

// WILL / WONT / DO / DONT for one option.
void Negotiate(TTelnetState& st, uint8_t verb, uint8_t option, ITelnetLine& line) {
  switch (option) {
    // Binary is agreed both ways. An unset Binary also compares unequal to false, so a first WONT
    // is still answered with DONT.
    case OptBinary:
      if (verb == WILL) {
        Reply(line, DO, option);
        st.Binary = true;
      } else if (verb == WONT) {
        // Answered once; a repeated refusal is not answered again.
        if (st.Binary != false) Reply(line, DONT, option);
        st.Binary = false;
      } else if (verb == DO) {
        Reply(line, WILL, option);
        st.Binary = true;
      } else {
        Reply(line, WONT, option);
        st.Binary = false;
      }
      return;
    case OptEcho:
      // The host offering to echo needs no answer: local echo stays as it is.
      if (verb == WONT) {
        Reply(line, DONT, option);
        st.LocalEcho = false;
      } else if (verb == DO) {
        Reply(line, WILL, option);
        st.LocalEcho = true;
      } else if (verb == DONT) {
        Reply(line, WONT, option);
        st.LocalEcho = false;
      }
      return;
    // Agreed in both directions: WILL gets DO, WONT gets DONT, DO gets WILL, DONT gets WONT.
    case OptSuppressGoAhead:
      Reply(line, verb == WILL ? DO : verb == WONT ? DONT : verb == DO ? WILL : WONT, option);
      return;
    // Accepted, but a WONT goes unanswered. A TERMINAL-TYPE SEND then arrives as a subnegotiation
    // handled by AnswerSubnegotiation.
    case OptStatus:
    case OptTerminalType:
      if (verb == WILL) Reply(line, DO, option);
      if (verb == DO) Reply(line, WILL, option);
      if (verb == DONT) Reply(line, WONT, option);
      return;
    // This side never agrees to it: both DO and DONT get WONT, while the host's WILL or WONT is
    // mirrored.
    case OptTimingMark:
      if (verb == WILL) Reply(line, DO, option);
      if (verb == WONT) Reply(line, DONT, option);
      if (verb == DO || verb == DONT) Reply(line, WONT, option);
      return;
    // Any verb but WILL or DO ends record mode, which flushes a half-built record without an EOR
    // mark.
    case OptEndOfRecord:
      Reply(line, verb == WILL ? DO : verb == WONT ? DONT : verb == DO ? WILL : WONT, option);
      if (verb == WILL || verb == DO)
        st.RecordMode = true;
      else
        EndRecordMode(st, line);
      return;
    // For these options only DO or DONT is answered, with WONT; WILL and WONT get no reply.
    case 27:
    case 28:
    case 31:
    case 32:
    case 33:
    case 34:
      if (verb == DO || verb == DONT) Reply(line, WONT, option);
      return;
    // For option 255, DO is accepted with WILL and DONT is answered with WONT; WILL and WONT get
    // no reply.
    case 255:
      if (verb == DO) Reply(line, WILL, option);
      if (verb == DONT) Reply(line, WONT, option);
      return;
    // Every other option is refused: a WILL or WONT gets DONT, and a DO or DONT gets WONT.
    default:
      Reply(line, (verb == WILL || verb == WONT) ? DONT : WONT, option);
      return;
  }
}

// With SB at b[0], only option 24 followed by SEND is answered; any other subnegotiation is
// dropped silently. The reply is IAC SB 24 IS, the name, then IAC SE. The names returned are plain
// ASCII, so no byte 255 needs doubling.
void AnswerSubnegotiation(const TTelnetState& st, ITelnetLine& line) {
  const auto& b = st.TelnetBuffer;
  if (b.size() < 3 || b[1] != OptTerminalType || b[2] != TtypeSend) return;
  std::string_view name = TelnetTerminalName(st.Emulation, st.Vt52Mode);
  std::vector<uint8_t> reply{IAC, SB, OptTerminalType, TtypeIs};
  reply.insert(reply.end(), name.begin(), name.end());
  reply.push_back(IAC);
  reply.push_back(SE);
  line.SendTelnet(reply.data(), reply.size());
}

// The buffer holds SB, option, data ... and the newest byte at its end.
TTelnetVerdict SubnegotiationByte(TTelnetState& st, ITelnetLine& line) {
  const auto& b = st.TelnetBuffer;
  bool pendingIac = false;
  // Rescans from after SB on each new byte. For SB 24 1 IAC SE, the IAC sits at index 3 and the SE
  // at index 4, which answers the subnegotiation and ends the command.
  for (size_t i = 1; i < b.size(); ++i) {
    if (b[i] != IAC) continue;
    if (i + 1 >= b.size()) {
      pendingIac = true;  // the byte after this IAC has not come yet
      break;
    }
    if (b[i + 1] == IAC) {
      ++i;  // an escaped 255 in the data
      continue;
    }
    if (b[i + 1] == SE) {
      AnswerSubnegotiation(st, line);
      EndCommand(st);
      return TTelnetVerdict::Consumed;
    }
    // IAC and a command inside a subnegotiation: the subnegotiation is
    // dropped and that command is taken as a command of its own.
    uint8_t cmd = b[i + 1];
    EndCommand(st);
    // Collection restarts as if IAC had just arrived, so cmd lands at TelnetBuffer[0]; for
    // example, IAC WILL then waits for its option byte.
    st.InTelnet = true;
    return TelnetInput(st, cmd, line);
  }
  // A trailing unpaired IAC is carried into SkipSawIac, so an SE that arrives next still ends the
  // skip.
  if (b.size() > kTelnetSubnegLimit) {
    // Too long to be one we answer: skip the rest of it unanswered, so that
    // its data never reaches the screen.
    st.SkippingSubneg = true;
    st.SkipSawIac = pendingIac;
    EndCommand(st);
  }
  return TTelnetVerdict::Consumed;
}

// There are two states. After a plain byte, an IAC arms SkipSawIac. After an IAC, a second IAC is
// data, SE ends the skip, and anything else ends the skip and restarts as that command.
TTelnetVerdict SkipByte(TTelnetState& st, uint8_t ch, ITelnetLine& line) {
  if (!st.SkipSawIac) {
    st.SkipSawIac = ch == IAC;
    return TTelnetVerdict::Consumed;
  }
  st.SkipSawIac = false;
  if (ch == IAC) return TTelnetVerdict::Consumed;  // escaped 255
  st.SkippingSubneg = false;
  if (ch == SE) return TTelnetVerdict::Consumed;
  // A command of its own after an unfinished subnegotiation.
  st.InTelnet = true;
  st.TelnetBuffer.clear();
  return TelnetInput(st, ch, line);
}

}  // namespace

// Taken modulo 128, so index 133 gives 5 and also counts as a telnet port.
bool IsTelnetPortIndex(uint8_t portIndex) {
  uint8_t i = portIndex % 128;
  return i == 5 || i == 6;
}

std::string_view TelnetTerminalName(uint8_t emulation, bool vt52Mode) {
  // VT52 mode takes precedence over the emulation setting.
  if (vt52Mode) return "DEC-VT52";
  switch (emulation) {
    case 2:
      return "DEC-VT220";
    case 3:
      return "IBM-3278-2";
    case 4:
      return "DEC-VT52";
    default:
      return "DEC-VT100";
  }
}

uint8_t TelnetEraseCharByte(uint8_t backSpaceSends) { return backSpaceSends == 1 ? 8 : 127; }

void TelnetBeginSession(TTelnetState& st, bool telnetPort) {
  // Clearing first means nothing from an earlier session carries over, not even a held record.
  TelnetEndSession(st);
  st.SessionActive = true;
  st.TelnetPort = telnetPort;
}

void TelnetEndSession(TTelnetState& st) {
  st.SessionActive = false;
  st.TelnetPort = false;
  st.InTelnet = false;
  st.TelnetBuffer.clear();
  st.SkippingSubneg = false;
  st.SkipSawIac = false;
  st.Binary.reset();
  st.LocalEcho.reset();
  st.RecordMode = false;
  st.RecordBuffer.clear();
}

void TelnetResetTerminal(TTelnetState& st) {
  st.RecordMode = false;
  st.RecordBuffer.clear();
}

void SendOption(ITelnetLine& line, uint8_t verb, uint8_t option) {
  const uint8_t bytes[3] = {IAC, verb, option};
  line.SendTelnet(bytes, 3);
}

TTelnetVerdict TelnetInput(TTelnetState& st, uint8_t ch, ITelnetLine& line) {
  // Off a telnet session nothing is parsed, so a 255 passes through as data.
  if (!TelnetSessionActive(st)) return TTelnetVerdict::Data;
  if (st.SkippingSubneg) return SkipByte(st, ch, line);
  if (!st.InTelnet) {
    if (ch != IAC) return TTelnetVerdict::Data;
    st.InTelnet = true;
    st.TelnetBuffer.clear();
    return TTelnetVerdict::Consumed;
  }
  // The byte after IAC becomes TelnetBuffer[0], the command, and later bytes collect behind it.
  st.TelnetBuffer.push_back(ch);
  const uint8_t cmd = st.TelnetBuffer[0];
  switch (cmd) {
    case EOR:
    case SE:
    case NOP:
    case DM:
    case BRK:
    case IP:
    case AO:
    case AYT:
    case GA:
      EndCommand(st);
      return TTelnetVerdict::Consumed;
    case EC:
      EndCommand(st);
      return TTelnetVerdict::EraseChar;
    case EL:
      EndCommand(st);
      return TTelnetVerdict::EraseLine;
    case SB:
      // A lone SB waits for its option byte before the subnegotiation scan starts.
      if (st.TelnetBuffer.size() > 1) return SubnegotiationByte(st, line);
      return TTelnetVerdict::Consumed;
    case WILL:
    case WONT:
    case DO:
    case DONT:
      // A verb alone waits for its option. Once the option is present, the buffer is cleared
      // before Negotiate answers, so the next byte starts fresh.
      if (st.TelnetBuffer.size() > 1) {
        uint8_t option = st.TelnetBuffer[1];
        EndCommand(st);
        Negotiate(st, cmd, option, line);
      }
      return TTelnetVerdict::Consumed;
    default:
      // IAC IAC is a data byte 255; IAC and anything unknown passes the
      // byte on as data.
      EndCommand(st);
      return TTelnetVerdict::Data;
  }
}

bool TelnetLocalEcho(const TTelnetState& st, bool settingLocalEcho) { return st.LocalEcho.value_or(settingLocalEcho); }

uint8_t TelnetDataBits(const TTelnetState& st, uint8_t settingDataBits) {
  // Until BINARY is negotiated the user's setting applies; after that the result is 4 for eight
  // bits or 3 for seven.
  if (!st.Binary.has_value()) return settingDataBits;
  return *st.Binary ? 4 : 3;
}

bool TelnetSendData(TTelnetState& st, uint8_t ch, const TEbcdicMap& map, std::vector<uint8_t>& out) {
  out.clear();
  // Only emulation 3 translates, and the CR check below uses the byte before translation.
  const uint8_t wire = st.Emulation == kTn3270 ? map.Outbound(ch) : ch;
  // A 255 is doubled only on a telnet session; a serial line takes it single.
  const bool doubling = TelnetSessionActive(st);
  // In record mode, typing A holds it and returns false with out empty. A following CR returns A,
  // CR, IAC, EOR in out.
  if (st.RecordMode) {
    st.RecordBuffer.push_back(wire);
    if (wire == IAC && doubling) st.RecordBuffer.push_back(IAC);
    if (ch != kCR) return false;
    st.RecordBuffer.push_back(IAC);
    st.RecordBuffer.push_back(EOR);
    // The swap hands the record out, and the clear leaves RecordBuffer empty for the next record.
    out.swap(st.RecordBuffer);
    st.RecordBuffer.clear();
    return true;
  }
  out.push_back(wire);
  if (wire == IAC && doubling) out.push_back(IAC);
  return true;
}

}  // namespace quv
