// Received-bytes throughput of the terminal: 80-column hexadecimal dump
// lines (the switch's trace output) through TerminalInput into the line
// store, KESTAL, logging off. Also with a scrolling region of rows 5..20 and
// with dense SGR colour changes. Prints figures; asserts nothing.
//   bench_terminal [MiB] [plain]   (default 64 MiB; plain: the first figure only)
// With QUV_BENCH_LOG=FILE set, the log file is on (FILE is written anew).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/HeadlessTerminal.h"

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One dump line: address, 16 bytes in hex, their characters; 80 columns.
std::string DumpLine(uint32_t addr, uint32_t seed) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "H'%08X ", addr);
  std::string line(buf, static_cast<size_t>(n));
  std::string chars;
  for (int i = 0; i < 16; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned b = (seed >> 16) & 0xFF;
    std::snprintf(buf, sizeof buf, "%02X ", b);
    line += buf;
    chars += (b >= 32 && b < 127) ? static_cast<char>(b) : '.';
  }
  line += chars;
  line.resize(80, ' ');
  return line + "\r\n";
}

std::string Colour(const std::string& line) {
  // A colour change every eight characters.
  std::string out;
  for (size_t i = 0; i < line.size(); i += 8) {
    out += "\x1b[3" + std::to_string((i / 8) % 8) + "m";
    out += line.substr(i, 8);
  }
  return out + "\x1b[0m";
}

// receivePath: through the engine's whole receive step (background log,
// echo matching, transfers checked) instead of TerminalInput alone.
double Run(const char* name, const std::string& prefix, const std::vector<std::string>& lines, size_t target,
           bool receivePath = false) {
  quv::TReplyHost host;
  quv::TSession session(host);
  session.Settings.Emulation = quv::etKestal;
  quv::StartHeadlessTerminal(session);
  if (const char* log = std::getenv("QUV_BENCH_LOG")) {
    std::remove(log);
    session.Log.LogOpenFile(log);
  }
  session.Engine.TerminalInputBlock(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
  // Received data arrives in blocks as the serial and network reads give it.
  std::string block;
  size_t li = 0;
  while (block.size() < 4096) block += lines[li++ % lines.size()];
  const size_t blocks = (target + block.size() - 1) / block.size();
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  const auto* data = reinterpret_cast<const uint8_t*>(block.data());
  for (size_t b = 0; b < blocks; ++b) {
    if (receivePath)
      session.Engine.HandleReceivedBlock(data, block.size());
    else
      session.Engine.TerminalInputBlock(data, block.size());
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - c0;
  const double mb = static_cast<double>(blocks * block.size()) / 1e6;
  // Wall time suffers when other programs share the cores; CPU time shows
  // what the path itself needs.
  std::printf("%-32s %6.1f MB in %6.3f s: %7.1f MB/s (%7.1f MB/s of CPU time), %d buffer lines\n", name, mb, s, mb / s,
              cpu > 0 ? mb / cpu : 0.0, static_cast<int>(session.Screen.Count()));
  return mb / s;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 64;
  std::vector<std::string> plain, coloured;
  for (uint32_t i = 0; i < 64; ++i) {
    plain.push_back(DumpLine(i * 16, i));
    coloured.push_back(Colour(plain.back()));
  }
  const size_t target = mib << 20;
  Run("hex dump, whole screen", "", plain, target);
  if (argc > 2 && std::string(argv[2]) == "plain") return 0;
  Run("hex dump, whole receive step", "", plain, target / 4, true);
  Run("hex dump, region 5..20", "\x1b[5;20r\x1b[20;1H", plain, target / 4);
  Run("hex dump, SGR every 8 columns", "", coloured, target / 4);
  return 0;
}
