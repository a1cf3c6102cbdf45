// termios2 (asm/termbits.h) rather than <termios.h>: only termios2 carries
// an arbitrary rate (BOTHER), and the two headers cannot be mixed.
#include "porttune/PortLine.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "engine/SysError.h"

namespace quv::porttune {

namespace {

// One entry of the table below: a rate in bits per second and the termios code that selects it
// without BOTHER.
struct TSpeedCode {
  uint32_t Rate;
  tcflag_t Code;
};
constexpr TSpeedCode kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The table's rate when the settings hold a fixed code; otherwise (BOTHER, or a code the table
// lacks) the arbitrary output rate in c_ospeed.
uint32_t Speed(const termios2& t) {
  tcflag_t code = t.c_cflag & CBAUD;
  for (const auto& s : kSpeedCodes) {
    if (code != BOTHER && s.Code == code) return s.Rate;
  }
  return t.c_ospeed;
}

// The kernel gives a pty CS8 without parity whatever is asked: no wire.
bool IsPty(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// The ioctl's result is not checked, so a line without modem lines (a pty) passes silently.
void SetModemLine(int fd, int bit, bool on) { ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit); }

}  // namespace

int OpenLine(const char* path, uint32_t& error) {
  error = 0;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // TIOCEXCL held by another opener makes open fail with EBUSY; this and a lock held by another
    // opener are both reported as access denied.
    error = errno == EBUSY ? winerr::AccessDenied : WinCodeFromErrno(errno);
    return -1;
  }
  // The lock comes before TIOCEXCL, and a descriptor that cannot be locked is closed again.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? winerr::AccessDenied : WinCodeFromErrno(errno);
    ::close(fd);
    return -1;
  }
  ::ioctl(fd, TIOCEXCL);
  return fd;
}

void CloseLine(int fd) {
  ::ioctl(fd, TIOCNXCL);  // a pty keeps the flag after this close otherwise
  ::close(fd);
}

uint32_t GetLineDcb(int fd, TDCB& dcb) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return WinCodeFromErrno(errno);
  TTermLine l;
  l.Speed = Speed(t);
  switch (t.c_cflag & CSIZE) {
    case CS5:
      l.CharSize = 5;
      break;
    case CS6:
      l.CharSize = 6;
      break;
    case CS7:
      l.CharSize = 7;
      break;
    default:
      l.CharSize = 8;
      break;
  }
  l.ParityEnable = t.c_cflag & PARENB;
  l.ParityOdd = t.c_cflag & PARODD;
  l.ParityStick = t.c_cflag & CMSPAR;
  l.InputParityCheck = t.c_iflag & INPCK;
  l.TwoStopBits = t.c_cflag & CSTOPB;
  l.HardwareFlow = t.c_cflag & CRTSCTS;
  l.XonOutput = t.c_iflag & IXON;
  l.XonInput = t.c_iflag & IXOFF;
  l.StartChar = t.c_cc[VSTART];
  l.StopChar = t.c_cc[VSTOP];
  // The modem lines as they stand; a line without them (a pty) counts as
  // having DTR and RTS raised.
  TDCB extras;
  extras.Flags = dcbf::Binary;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMGET, &bits);
  extras.SetDtrControl(bits & TIOCM_DTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
  extras.SetRtsControl(bits & TIOCM_RTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
  dcb = TermLineToDcb(l, extras);
  return 0;
}

uint32_t SetLineDcb(int fd, const TDCB& dcb) {
  TTermLine l;
  if (uint32_t err = DcbToTermLine(dcb, l)) return err;
  // The old settings are kept whole, both to restore them after a refusal and so that bits the DCB
  // does not name stay as they were.
  termios2 old{};
  if (::ioctl(fd, TCGETS2, &old) != 0) return WinCodeFromErrno(errno);
  termios2 t = old;
  auto set = [](tcflag_t& word, tcflag_t bits, bool on) { word = on ? (word | bits) : (word & ~bits); };
  // The input rate bits are cleared too, leaving only the output code set; the size bits are
  // cleared because the size is ORed in below.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE);
  tcflag_t code = BOTHER;
  // A rate with its own code uses that code; any other, such as 250000, keeps BOTHER and is taken
  // from c_ispeed and c_ospeed.
  for (const auto& s : kSpeedCodes) {
    if (s.Rate == l.Speed) code = s.Code;
  }
  t.c_cflag |= code;
  t.c_ispeed = t.c_ospeed = l.Speed;
  t.c_cflag |= l.CharSize == 5 ? CS5 : l.CharSize == 6 ? CS6 : l.CharSize == 7 ? CS7 : CS8;
  set(t.c_cflag, PARENB, l.ParityEnable);
  set(t.c_cflag, PARODD, l.ParityEnable && l.ParityOdd);
  set(t.c_cflag, CMSPAR, l.ParityEnable && l.ParityStick);
  set(t.c_iflag, INPCK, l.InputParityCheck);
  set(t.c_cflag, CSTOPB, l.TwoStopBits);
  set(t.c_cflag, CRTSCTS, l.HardwareFlow);
  set(t.c_iflag, IXON, l.XonOutput);
  set(t.c_iflag, IXOFF, l.XonInput);
  t.c_cc[VSTART] = l.StartChar;
  t.c_cc[VSTOP] = l.StopChar;
  if (::ioctl(fd, TCSETS2, &t) != 0) return WinCodeFromErrno(errno);

  // Drivers quietly round the rate and drop formats they lack: compare.
  termios2 back{};
  if (::ioctl(fd, TCGETS2, &back) != 0) return WinCodeFromErrno(errno);
  tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  if (IsPty(fd)) format &= ~(CSIZE | PARENB);
  // Example: asking 115200 and reading back 111111 gives a difference of 4089, and 408900 exceeds
  // 345600, so the old settings return. The 64-bit values keep the product with 100 from
  // overflowing at high rates.
  uint64_t want = l.Speed, got = Speed(back);
  uint64_t diff = want > got ? want - got : got - want;
  if ((back.c_cflag & format) != (t.c_cflag & format) || diff * 100 > want * 3) {
    ::ioctl(fd, TCSETS2, &old);
    return winerr::InvalidParameter;
  }
  SetModemLine(fd, TIOCM_DTR, l.DtrOn);
  // With CRTSCTS on, RTS is left to the handshake rather than set from the DCB.
  if (!l.HardwareFlow) SetModemLine(fd, TIOCM_RTS, l.RtsOn);
  return 0;
}

}  // namespace quv::porttune
