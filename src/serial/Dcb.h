// The device control block of a serial line: the Windows DCB record with its
// flag bits, kept as the one description of a line's settings, and the pure
// translation between it and what a termios line can express.
#pragma once

#include <cstdint>

namespace quv {

// DCB flag word bits.
namespace dcbf {
inline constexpr uint32_t Binary = 0x1;
inline constexpr uint32_t Parity = 0x2;  // parity checking on input
inline constexpr uint32_t OutxCtsFlow = 0x4;
inline constexpr uint32_t OutxDsrFlow = 0x8;
inline constexpr uint32_t DtrControlMask = 0x30;  // two-bit field, shift 4
inline constexpr unsigned DtrControlShift = 4;
inline constexpr uint32_t DsrSensitivity = 0x40;
inline constexpr uint32_t TXContinueOnXoff = 0x80;
inline constexpr uint32_t OutX = 0x100;
inline constexpr uint32_t InX = 0x200;
inline constexpr uint32_t ErrorChar = 0x400;
inline constexpr uint32_t Null = 0x800;
inline constexpr uint32_t RtsControlMask = 0x3000;  // two-bit field, shift 12
inline constexpr unsigned RtsControlShift = 12;
inline constexpr uint32_t AbortOnError = 0x4000;
}  // namespace dcbf

// Values of the two-bit DTR and RTS control fields.
inline constexpr uint32_t DTR_CONTROL_DISABLE = 0;
inline constexpr uint32_t DTR_CONTROL_ENABLE = 1;
inline constexpr uint32_t DTR_CONTROL_HANDSHAKE = 2;
inline constexpr uint32_t RTS_CONTROL_DISABLE = 0;
inline constexpr uint32_t RTS_CONTROL_ENABLE = 1;
inline constexpr uint32_t RTS_CONTROL_HANDSHAKE = 2;
inline constexpr uint32_t RTS_CONTROL_TOGGLE = 3;

// StopBits and Parity values.
inline constexpr uint8_t ONESTOPBIT = 0;
inline constexpr uint8_t ONE5STOPBITS = 1;
inline constexpr uint8_t TWOSTOPBITS = 2;
inline constexpr uint8_t NOPARITY = 0;
inline constexpr uint8_t ODDPARITY = 1;
inline constexpr uint8_t EVENPARITY = 2;
inline constexpr uint8_t MARKPARITY = 3;
inline constexpr uint8_t SPACEPARITY = 4;

struct TDCB {
  uint32_t DCBlength = 28;
  uint32_t BaudRate = 9600;
  uint32_t Flags = dcbf::Binary;
  uint16_t wReserved = 0;
  uint16_t XonLim = 2048;
  uint16_t XoffLim = 512;
  uint8_t ByteSize = 8;
  uint8_t Parity = NOPARITY;
  uint8_t StopBits = ONESTOPBIT;
  char XonChar = 17;
  char XoffChar = 19;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  uint16_t wReserved1 = 0;

  uint32_t DtrControl() const { return (Flags & dcbf::DtrControlMask) >> dcbf::DtrControlShift; }
  uint32_t RtsControl() const { return (Flags & dcbf::RtsControlMask) >> dcbf::RtsControlShift; }
  void SetDtrControl(uint32_t v) {
    Flags = (Flags & ~dcbf::DtrControlMask) | ((v << dcbf::DtrControlShift) & dcbf::DtrControlMask);
  }
  void SetRtsControl(uint32_t v) {
    Flags = (Flags & ~dcbf::RtsControlMask) | ((v << dcbf::RtsControlShift) & dcbf::RtsControlMask);
  }
};

// A line's settings in termios terms. The first group maps onto termios bits
// one to one; the second group has no termios bit and is carried out by the
// serial backend itself (modem line levels, DSR-gated output, input filters).
struct TTermLine {
  uint32_t Speed = 9600;          // bit/s, input and output alike
  unsigned CharSize = 8;          // CS5..CS8
  bool ParityEnable = false;      // PARENB
  bool ParityOdd = false;         // PARODD
  bool ParityStick = false;       // CMSPAR: mark = stick + odd, space = stick + even
  bool InputParityCheck = false;  // INPCK
  bool TwoStopBits = false;       // CSTOPB; with a 5-bit word a UART sends 1.5 stop bits
  bool HardwareFlow = false;      // CRTSCTS (RTS/CTS both ways)
  bool XonOutput = false;         // IXON
  bool XonInput = false;          // IXOFF
  uint8_t StartChar = 17;         // VSTART
  uint8_t StopChar = 19;          // VSTOP

  bool DtrOn = true;            // DTR level after the settings are applied
  bool RtsOn = true;            // RTS level (ignored while HardwareFlow drives it)
  bool DsrOutputFlow = false;   // hold output while DSR is off
  bool DsrSensitivity = false;  // drop input while DSR is off
  bool StripNull = false;       // drop received zero bytes
};

// Turns a DCB into termios settings. Returns 0, or 87 (invalid parameter) for
// what a serial driver refuses: a rate of 0, a byte size outside 5..8, 1.5
// stop bits with more than 5 data bits, 2 stop bits with 5 data bits, a
// parity or stop bits value out of range.
uint32_t DcbToTermLine(const TDCB& dcb, TTermLine& line);

// The DCB a termios line reads back as. Fields termios cannot hold (queue
// limits, the error, end-of-file and event characters, the flags without a
// termios bit) are taken from `extras`.
TDCB TermLineToDcb(const TTermLine& line, const TDCB& extras);

}  // namespace quv
