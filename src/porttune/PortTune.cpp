// PortTune: sets the speed, character format and handshake of a serial line
// from the command line and reports the result.
//
//   PortTune device baud bytesize stopbits parity flow
//
// The device is a path (/dev/ttyS0, /dev/ttyUSB0). The line's settings are
// read, changed and written back as a device control block, so that what
// the arguments do not name stays as the driver had it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/SysError.h"
#include "platform/TermiosLine.h"
#include "serial/Dcb.h"

namespace {

// Leading decimal digits, as a C runtime converts them: blanks and a sign
// first, anything after the digits ignored, no digits gives 0.
uint32_t LeadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10u + static_cast<uint32_t>(*text++ - '0');
  return negative ? 0u - value : value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quv;
  if (argc != 7) {
    std::printf("Not enought arguments\n");
    return 3;
  }
  const char* device = argv[1];

  // A path that is no serial line opens; reading its settings then fails,
  // as it does on any other file.
  const TSerialOpenResult opened = OpenSerialDevice(device);
  if (opened.NotATty) {
    std::printf("GetCommState failed with error %d.\n", static_cast<int>(winerr::NotSupported));
    return 2;
  }
  if (opened.Fd < 0) {
    std::printf("CreateFile failed with error %d.\n", static_cast<int>(opened.Error));
    return 1;
  }
  const int fd = opened.Fd;

  TDCB dcb;
  if (uint32_t err = ReadDcb(fd, DefaultDcbExtras(fd), dcb)) {
    std::printf("GetCommState failed with error %d.\n", static_cast<int>(err));
    CloseSerialDevice(fd);
    return 2;
  }

  dcb.BaudRate = LeadingNumber(argv[2]);
  dcb.ByteSize = static_cast<uint8_t>(LeadingNumber(argv[3]) & 0xFF);

  const char* stop = argv[4];
  if (std::strcmp(stop, "ONE") == 0) dcb.StopBits = ONESTOPBIT;
  if (std::strcmp(stop, "ONE5") == 0) dcb.StopBits = ONE5STOPBITS;
  if (std::strcmp(stop, "TWO") == 0) dcb.StopBits = TWOSTOPBITS;

  dcb.Flags |= dcbf::Parity;
  const char* parity = argv[5];
  if (std::strcmp(parity, "NO") == 0) dcb.Parity = NOPARITY;
  if (std::strcmp(parity, "ODD") == 0) dcb.Parity = ODDPARITY;
  if (std::strcmp(parity, "EVEN") == 0) dcb.Parity = EVENPARITY;
  if (std::strcmp(parity, "MARK") == 0) dcb.Parity = MARKPARITY;
  if (std::strcmp(parity, "SPACE") == 0) dcb.Parity = SPACEPARITY;

  const char* flow = argv[6];
  if (std::strcmp(flow, "XON_XOFF") == 0) dcb.Flags |= dcbf::OutX | dcbf::InX;
  if (std::strcmp(flow, "RTS") == 0) dcb.SetRtsControl(RTS_CONTROL_ENABLE);
  if (std::strcmp(flow, "DTR") == 0) dcb.SetDtrControl(DTR_CONTROL_ENABLE);

  // A rate or format the line cannot take is refused here, not reported as
  // success (a rate of 0 would hang the line up).
  if (uint32_t err = WriteDcb(fd, dcb, false)) {
    std::printf("SetCommState failed with error %d.\n", static_cast<int>(err));
    CloseSerialDevice(fd);
    return 4;
  }
  std::printf("Serial port %s successfully reconfigured.\n", device);
  CloseSerialDevice(fd);
  return 0;
}
