// A pair of linked pseudo-terminals made by socat: what is written to one
// end comes out of the other, like two serial ports joined by a null-modem
// cable. The socat process ends with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quvtest {

class SocatPair {
 public:
  SocatPair();
  ~SocatPair();
  SocatPair(const SocatPair&) = delete;
  SocatPair& operator=(const SocatPair&) = delete;

  bool ok() const { return Ok; }
  const std::string& a() const { return A; }  // the terminal's end
  const std::string& b() const { return B; }  // the peer's end

 private:
  TempDir Dir;
  std::string A, B;
  pid_t Pid = -1;
  bool Ok = false;
};

// A raw, blocking descriptor on a pty end (the peer's side of the line).
int OpenPeer(const std::string& path);

// "stty -a" of the line open on fd (stty reads its standard input, so that
// this works while the line is held exclusively).
std::string SttyOf(int fd);

// Runs a program with arguments; its standard output and exit code.
struct RunResult {
  std::string Out;
  int Code = -1;
};
RunResult RunProgram(const std::vector<std::string>& argv);

// Writes all of data to fd (blocking).
bool WriteAll(int fd, const void* data, size_t size);
// Reads until size bytes arrived or timeoutMs passed.
std::string ReadFor(int fd, size_t size, int timeoutMs);

}  // namespace quvtest
