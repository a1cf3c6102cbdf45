// termios2 (asm/termbits.h) rather than <termios.h>: only termios2 carries
// an arbitrary rate (BOTHER), and the two headers cannot be mixed.
#include "platform/TermiosLine.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/SysError.h"

namespace quv {

namespace {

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

// Modem-line requests a pty (or a driver without them) turns down.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL || err == EOPNOTSUPP; }

// A pty keeps no character size or parity (the kernel sets CS8 and clears
// PARENB on every change): there is no wire for them to act on.
bool IsPty(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

uint32_t OutputSpeed(const termios2& t) {
  tcflag_t code = t.c_cflag & CBAUD;
  if (code == BOTHER) return t.c_ospeed;
  for (const auto& s : kSpeedCodes) {
    if (s.Code == code) return s.Rate;
  }
  return t.c_ospeed;
}

void SetSpeed(termios2& t, uint32_t rate) {
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));  // input speed follows output speed
  tcflag_t code = BOTHER;
  for (const auto& s : kSpeedCodes) {
    if (s.Rate == rate) code = s.Code;
  }
  t.c_cflag |= code;
  t.c_ispeed = rate;
  t.c_ospeed = rate;
}

TTermLine LineOf(const termios2& t) {
  TTermLine l;
  l.Speed = OutputSpeed(t);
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
  l.ParityEnable = (t.c_cflag & PARENB) != 0;
  l.ParityOdd = (t.c_cflag & PARODD) != 0;
  l.ParityStick = (t.c_cflag & CMSPAR) != 0;
  l.InputParityCheck = (t.c_iflag & INPCK) != 0;
  l.TwoStopBits = (t.c_cflag & CSTOPB) != 0;
  l.HardwareFlow = (t.c_cflag & CRTSCTS) != 0;
  l.XonOutput = (t.c_iflag & IXON) != 0;
  l.XonInput = (t.c_iflag & IXOFF) != 0;
  l.StartChar = t.c_cc[VSTART];
  l.StopChar = t.c_cc[VSTOP];
  return l;
}

void Store(termios2& t, const TTermLine& l, bool raw) {
  SetSpeed(t, l.Speed);
  auto set = [](tcflag_t& word, tcflag_t bits, bool on) { word = on ? (word | bits) : (word & ~bits); };
  t.c_cflag &= ~CSIZE;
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
  if (raw) {
    // Binary: every byte passes unchanged both ways; a break or a byte with a
    // parity error reads as a zero byte, and the error is counted.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IUCLC | IMAXBEL | IGNPAR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | TOSTOP);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  }
}

}  // namespace

TSerialOpenResult OpenSerialDevice(const std::string& path) {
  TSerialOpenResult r;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // EBUSY is the exclusive flag of another opener.
    r.Error = errno == EBUSY ? winerr::AccessDenied : WinCodeFromErrno(errno);
    return r;
  }
  struct stat st {};
  termios2 t{};
  bool tty = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::ioctl(fd, TCGETS2, &t) == 0;
  if (!tty) {
    ::close(fd);
    r.NotATty = true;
    return r;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    r.Error = err == EWOULDBLOCK ? winerr::AccessDenied : WinCodeFromErrno(err);
    return r;
  }
  ::ioctl(fd, TIOCEXCL);
  r.Fd = fd;
  return r;
}

void CloseSerialDevice(int fd) {
  if (fd < 0) return;
  // The exclusive flag outlives this descriptor on a pty whose other side
  // stays open: clear it, or nobody else could open the line afterwards.
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

TDCB DefaultDcbExtras(int fd) {
  TDCB d;
  d.Flags = dcbf::Binary;
  d.SetDtrControl(DTR_CONTROL_ENABLE);
  d.SetRtsControl(RTS_CONTROL_ENABLE);
  int bits = 0;
  if (GetModemLines(fd, bits)) {
    if (!(bits & TIOCM_DTR)) d.SetDtrControl(DTR_CONTROL_DISABLE);
    if (!(bits & TIOCM_RTS)) d.SetRtsControl(RTS_CONTROL_DISABLE);
  }
  return d;
}

uint32_t ReadDcb(int fd, const TDCB& extras, TDCB& dcb) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return WinCodeFromErrno(errno);
  dcb = TermLineToDcb(LineOf(t), extras);
  return 0;
}

uint32_t WriteDcb(int fd, const TDCB& dcb, bool raw) {
  TTermLine line;
  if (uint32_t err = DcbToTermLine(dcb, line)) return err;
  termios2 old{};
  if (::ioctl(fd, TCGETS2, &old) != 0) return WinCodeFromErrno(errno);
  termios2 t = old;
  Store(t, line, raw);
  if (::ioctl(fd, TCSETS2, &t) != 0) return WinCodeFromErrno(errno);

  // Drivers quietly round the rate and drop formats they lack: compare.
  termios2 back{};
  if (::ioctl(fd, TCGETS2, &back) != 0) return WinCodeFromErrno(errno);
  tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  if (IsPty(fd)) format &= ~(CSIZE | PARENB);
  uint64_t want = line.Speed, got = OutputSpeed(back);
  uint64_t diff = want > got ? want - got : got - want;
  if ((back.c_cflag & format) != (t.c_cflag & format) || diff * 100 > want * 3) {
    ::ioctl(fd, TCSETS2, &old);
    return winerr::InvalidParameter;
  }
  SetModemLine(fd, TIOCM_DTR, line.DtrOn);
  if (!line.HardwareFlow) SetModemLine(fd, TIOCM_RTS, line.RtsOn);
  return 0;
}

bool GetModemLines(int fd, int& bits) { return ::ioctl(fd, TIOCMGET, &bits) == 0; }

uint32_t SetModemLine(int fd, int bit, bool on) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return 0;
  return NoModemLines(errno) ? 0 : WinCodeFromErrno(errno);
}

}  // namespace quv
