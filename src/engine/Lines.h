// The two lines the terminal talks over, as the event engine sees them. The
// serial port component and the network session implement these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quv {

class ISerialLine {
 public:
  virtual ~ISerialLine() = default;
  virtual bool IsOpen() const = 0;
  // Bytes read (at most max), or -1 when the read failed.
  virtual long Read(uint8_t* buf, size_t max) = 0;
  virtual size_t BytesWaiting() = 0;
  // 0, or a Windows error code.
  virtual uint32_t Write(uint8_t byte) = 0;
  virtual void SetBreak(bool on) = 0;
  virtual void PurgeInput() = 0;
};

class INetworkLine {
 public:
  virtual ~INetworkLine() = default;
  // Connected, or a connection accepted on the listen port.
  virtual bool IsConnected() const = 0;
  // Bytes read (0 when none wait), or -1 when the read failed.
  virtual long Read(uint8_t* buf, size_t max) = 0;
  virtual void Send(const uint8_t* data, size_t size) = 0;
  // The session is on the Telnet port or the user-defined telnet port.
  virtual bool IsTelnetPort() const = 0;
};

}  // namespace quv
