// The session on the terminal's end of a socat pty pair; the test holds the
// other end and plays the switch.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "LiveSession.h"
#include "serial/Async32.h"
#include "serial/SocatPair.h"

namespace quvtest {

struct SerialSwitch {
  SocatPair Pair;
  std::unique_ptr<LiveSession> L;
  int Fd = -1;
  bool Ok = false;

  explicit SerialSwitch(uint8_t baudRate = 6) {
    if (!Pair.ok()) return;
    qputenv("QUVWIN32_COM1", QByteArray::fromStdString(Pair.a()));
    L = std::make_unique<LiveSession>();
    quv::TSettingsRec& s = L->S().Settings;
    s.ComPort = 0;
    s.DataBits = 4;  // 8 bits: every byte value passes
    s.FlowControl = quv::fcNone;
    s.BaudRate = baudRate;
    L->S().ConnectSerial();
    Fd = OpenPeer(Pair.b());
    Ok = L->S().SerialIsOpen() && Fd >= 0;
  }
  ~SerialSwitch() {
    if (Fd >= 0) ::close(Fd);
    L.reset();
    qunsetenv("QUVWIN32_COM1");
  }
  quv::TSession& S() { return L->S(); }

  std::string Got;
  // Takes what the terminal sent so far into Got.
  void Poll() {
    char buf[4096];
    pollfd p{Fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(Fd, buf, sizeof buf);
      if (n <= 0) break;
      Got.append(buf, static_cast<size_t>(n));
    }
  }
  // What the terminal sent, collected until it ends with `tail` or ms pass.
  bool ReadUntil(const std::string& tail, int ms = 8000) {
    return Until(
        [&] {
          Poll();
          return Got.size() >= tail.size() && Got.compare(Got.size() - tail.size(), tail.size(), tail) == 0;
        },
        ms);
  }
  void Send(const std::string& bytes) { WriteAll(Fd, bytes.data(), bytes.size()); }
};

}  // namespace quvtest
