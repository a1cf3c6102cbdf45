// A serial line through termios: exclusive opening and the device control
// block read from and written to the kernel's line settings.
#pragma once

#include <cstdint>
#include <string>

#include "serial/Dcb.h"

namespace quv {

struct TSerialOpenResult {
  int Fd = -1;
  uint32_t Error = 0;    // Windows code; 5 when another opener holds the line
  bool NotATty = false;  // the path exists but is no serial line
};

// Opens for reading and writing, non-blocking, without becoming the
// controlling terminal, and keeps other openers out (TIOCEXCL and an
// advisory lock, which also holds against privileged openers).
TSerialOpenResult OpenSerialDevice(const std::string& path);

// Lets others in again and closes.
void CloseSerialDevice(int fd);

// Reads the line settings. `extras` supplies what termios does not hold.
uint32_t ReadDcb(int fd, const TDCB& extras, TDCB& dcb);

// The DCB a line reads back as on its own: DTR and RTS enabled (or as the
// modem lines stand where the line has them), the driver's character and
// queue defaults.
TDCB DefaultDcbExtras(int fd);

// Writes the line settings: 87 for what DcbToTermLine refuses and for
// settings the device does not take (a rate it cannot reach within 3 %, a
// character format it changes); the old settings then stay. `raw` also puts
// the line into binary mode (no echo, no line editing, no translation).
// DTR and RTS follow the DCB where the line has modem lines.
uint32_t WriteDcb(int fd, const TDCB& dcb, bool raw);

// The modem status bits (TIOCM_*); false when the line has none (a pty).
bool GetModemLines(int fd, int& bits);

// Raises or drops TIOCM_DTR or TIOCM_RTS. A line without modem lines
// (a pty) is no error.
uint32_t SetModemLine(int fd, int bit, bool on);

}  // namespace quv
