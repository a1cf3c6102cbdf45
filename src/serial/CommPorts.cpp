/*
 * Maps settings records and port names onto a TComm. ResolveComDevice turns COMn names into device
 * paths. PrepareConnect and ApplyLineSettings copy a TSettingsRec into the component, replacing
 * out-of-range values with defaults. ConnectSerial opens the port and raises DTR and RTS.
 * ReceiveMask and SenderCharLimit derive small values from the line settings.
 */
#include "serial/CommPorts.h"

#include <cctype>
#include <cstdlib>

namespace quv::async32 {

// Only names of 4 to 6 characters that start with COM in any case and end in digits are mapped;
// anything else, and COM0, is returned unchanged. COM3 uses QUVWIN32_COM3 when that variable is
// set and non-empty, else /dev/ttyS2.
std::string ResolveComDevice(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return name;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return name;
  unsigned n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  if (n == 0) return name;
  std::string var = "QUVWIN32_COM" + std::to_string(n);
  if (const char* path = std::getenv(var.c_str()); path && *path) return path;
  return "/dev/ttyS" + std::to_string(n - 1);
}

// comPort counts from 0, so 0 gives COM1 and 7 gives COM8; above 7 the current name is kept.
std::string ComPortDeviceName(unsigned comPort, const std::string& current) {
  if (comPort > 7) return current;
  return "COM" + std::to_string(comPort + 1);
}

// Out-of-range values fall back per field, and flow falls back to fcNone, not fcDefault. On an
// open port, each changed setting sends its own block update.
void ApplyLineSettings(TComm& comm, const TSettingsRec& s) {
  comm.SetBaudRate(s.BaudRate <= br256000 ? static_cast<TBaudrate>(s.BaudRate) : br9600);
  comm.SetParity(s.Parity <= paSpace ? static_cast<TParity>(s.Parity) : paNone);
  comm.SetDatabits(s.DataBits <= da8 ? static_cast<TDatabits>(s.DataBits) : da8);
  comm.SetStopbits(s.StopBits <= sb20 ? static_cast<TStopbits>(s.StopBits) : sb10);
  // The settings' flow values 0..3 are none, RTS/CTS, DTR/DSR, XON/XOFF.
  comm.SetFlowControl(s.FlowControl <= fcSoftware ? static_cast<TFlowControl>(s.FlowControl) : fcNone);
}

// The device name and buffer sizes throw if they differ while the port is open. The options are
// replaced by coIgnoreXOff alone.
void PrepareConnect(TComm& comm, const TSettingsRec& s) {
  comm.SetDeviceName(ComPortDeviceName(s.ComPort, comm.DeviceName()));
  ApplyLineSettings(comm, s);
  comm.SetReadBufSize(4096);
  comm.SetWriteBufSize(2048);
  comm.SetOptions({coIgnoreXOff});
}

void ConnectSerial(TComm& comm, const TSettingsRec& s) {
  PrepareConnect(comm, s);
  comm.Open();
  // The window shows the port closed after any failure: so it must be.
  try {
    comm.SetDTRState(true);
    comm.SetRTSState(true);
  } catch (...) {
    comm.Close();
    throw;
  }
}

// Does nothing on a closed port. The device name and buffers are left alone, since their setters
// throw while open.
void ReconfigureSerial(TComm& comm, const TSettingsRec& s) {
  if (!comm.Enabled()) return;
  ApplyLineSettings(comm, s);
  comm.SetDTRState(true);
  comm.SetRTSState(true);
}

// Keeps the low data bits of a received byte, so 7 bits gives 127. da8 and any other value give
// 255.
uint8_t ReceiveMask(TDatabits bits) {
  switch (bits) {
    case da4:
      return 15;
    case da5:
      return 31;
    case da6:
      return 63;
    case da7:
      return 127;
    default:
      return 255;
  }
}

// 1200 bit/s gives 60, and any rate from 2400 up, or an unknown one, gives 100.
int SenderCharLimit(TBaudrate rate) {
  switch (rate) {
    case br110:
      return 5;
    case br300:
      return 15;
    case br600:
      return 30;
    case br1200:
      return 60;
    default:
      return 100;
  }
}

}  // namespace quv::async32
