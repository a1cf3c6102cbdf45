// How the main window drives its serial port: COM names and the devices they
// stand for, and the line settings taken from the settings record.
#pragma once

#include <cstdint>
#include <string>

#include "serial/Async32.h"
#include "settings/SettingsRec.h"

namespace quv::async32 {

// The device behind a port name. "COMn" (any case, n from 1) is the device
// named by the environment variable QUVWIN32_COM<n> when it is set and not
// empty, else /dev/ttyS<n-1>. Any other name is a device path as it stands.
std::string ResolveComDevice(const std::string& name);

// "COM1".."COM8" for the setting ComPort 0..7; another value keeps current.
std::string ComPortDeviceName(unsigned comPort, const std::string& current);

// Speed, parity, data bits, stop bits and flow control from the settings
// (values out of range fall back to 9600, none, 8, 1 and no flow control).
// Each takes effect at once on an open port.
void ApplyLineSettings(TComm& comm, const TSettingsRec& settings);

// Everything a connect sets before it opens: the device name from ComPort,
// the line settings, the queue sizes and the options.
void PrepareConnect(TComm& comm, const TSettingsRec& settings);

// Connect: PrepareConnect, Open, then DTR and RTS raised. Any failure
// leaves the port closed and is raised as ECommError for the caller's box.
void ConnectSerial(TComm& comm, const TSettingsRec& settings);

// Changed line settings: applied and DTR and RTS raised again while the port
// is open; nothing while it is closed (the next connect takes them).
void ReconfigureSerial(TComm& comm, const TSettingsRec& settings);

// Mask applied to every received byte.
uint8_t ReceiveMask(TDatabits bits);

// Characters the text sender may send per timer tick at a speed.
int SenderCharLimit(TBaudrate rate);

}  // namespace quv::async32
