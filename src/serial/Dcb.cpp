/*
 * Translates a serial line's settings between the DCB record and TTermLine, in both directions.
 * DcbToTermLine first refuses what a serial driver would refuse, then maps each DCB field onto its
 * termios bit or backend field. TermLineToDcb works the other way: it starts from a
 * caller-supplied DCB and overwrites only the fields termios can hold, so a DCB sent through both
 * calls keeps its other fields.
 */
#include "serial/Dcb.h"

#include "base/SysError.h"

namespace quv {

uint32_t DcbToTermLine(const TDCB& dcb, TTermLine& line) {
  // The same checks a serial driver makes before it touches the line.
  if (dcb.BaudRate == 0) return winerr::InvalidParameter;
  // Word sizes 5 through 8 pass; 4 or 9 return the invalid-parameter code before anything is
  // written to `line`.
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return winerr::InvalidParameter;
  if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return winerr::InvalidParameter;
  // 1.5 stop bits exist only with a 5-bit word, so ONE5STOPBITS with 6, 7 or 8 data bits is
  // refused.
  if (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) return winerr::InvalidParameter;
  if (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5) return winerr::InvalidParameter;

  // The result is built in a local and assigned to `line` only once every field is set.
  TTermLine t;
  t.Speed = dcb.BaudRate;
  t.CharSize = dcb.ByteSize;
  t.ParityEnable = dcb.Parity != NOPARITY;
  // Mark parity is stick plus odd and space is stick plus even, so MARKPARITY (3) sets enable, odd
  // and stick, while SPACEPARITY (4) sets enable and stick only.
  t.ParityOdd = dcb.Parity == ODDPARITY || dcb.Parity == MARKPARITY;
  t.ParityStick = dcb.Parity == MARKPARITY || dcb.Parity == SPACEPARITY;
  t.InputParityCheck = (dcb.Flags & dcbf::Parity) != 0;
  // ONE5STOPBITS maps here as well, because CSTOPB with a 5-bit word already gives 1.5 stop bits.
  t.TwoStopBits = dcb.StopBits != ONESTOPBIT;
  // One CRTSCTS bit covers both directions, so either CTS output flow or RTS handshake turns it
  // on.
  t.HardwareFlow = (dcb.Flags & dcbf::OutxCtsFlow) != 0 || dcb.RtsControl() == RTS_CONTROL_HANDSHAKE;
  t.XonOutput = (dcb.Flags & dcbf::OutX) != 0;
  t.XonInput = (dcb.Flags & dcbf::InX) != 0;
  t.StartChar = static_cast<uint8_t>(dcb.XonChar);
  t.StopChar = static_cast<uint8_t>(dcb.XoffChar);
  // Handshake keeps the line raised while we are ready to receive, which is
  // always: received bytes are read as soon as they arrive.
  t.DtrOn = dcb.DtrControl() != DTR_CONTROL_DISABLE;
  // ENABLE, HANDSHAKE and TOGGLE all count as raised.
  t.RtsOn = dcb.RtsControl() != RTS_CONTROL_DISABLE;
  t.DsrOutputFlow = (dcb.Flags & dcbf::OutxDsrFlow) != 0;
  t.DsrSensitivity = (dcb.Flags & dcbf::DsrSensitivity) != 0;
  t.StripNull = (dcb.Flags & dcbf::Null) != 0;
  line = t;
  return 0;
}

TDCB TermLineToDcb(const TTermLine& line, const TDCB& extras) {
  // Starting from `extras` keeps the queue limits, the error, end-of-file and event characters,
  // and the flags with no termios bit.
  TDCB d = extras;
  // The length is set to 28 whatever `extras` holds.
  d.DCBlength = 28;
  d.BaudRate = line.Speed;
  d.ByteSize = static_cast<uint8_t>(line.CharSize);
  if (!line.ParityEnable) {
    d.Parity = NOPARITY;
  } else if (line.ParityStick) {
    d.Parity = line.ParityOdd ? MARKPARITY : SPACEPARITY;
  } else {
    d.Parity = line.ParityOdd ? ODDPARITY : EVENPARITY;
  }
  if (!line.TwoStopBits) {
    d.StopBits = ONESTOPBIT;
  } else {
    // Mirrors DcbToTermLine: two stop bits on a 5-bit word read back as 1.5 stop bits.
    d.StopBits = line.CharSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  }
  auto setFlag = [&d](uint32_t bit, bool on) { d.Flags = on ? (d.Flags | bit) : (d.Flags & ~bit); };
  setFlag(dcbf::Parity, line.InputParityCheck);
  setFlag(dcbf::OutX, line.XonOutput);
  setFlag(dcbf::InX, line.XonInput);
  if (line.HardwareFlow) {
    // If `extras` already has CTS flow or RTS handshake, the flags stay as they are. A DCB with
    // CTS flow and RTS enabled therefore keeps RTS enabled after a round trip.
    if (!(d.Flags & dcbf::OutxCtsFlow) && d.RtsControl() != RTS_CONTROL_HANDSHAKE) {
      d.Flags |= dcbf::OutxCtsFlow;
      d.SetRtsControl(RTS_CONTROL_HANDSHAKE);
    }
  } else {
    d.Flags &= ~dcbf::OutxCtsFlow;
    // Only the handshake value is changed, so RTS stays raised. DISABLE and TOGGLE are left as
    // they are.
    if (d.RtsControl() == RTS_CONTROL_HANDSHAKE) d.SetRtsControl(RTS_CONTROL_ENABLE);
  }
  d.XonChar = static_cast<char>(line.StartChar);
  d.XoffChar = static_cast<char>(line.StopChar);
  return d;
}

}  // namespace quv
