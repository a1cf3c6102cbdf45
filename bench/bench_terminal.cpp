// Received-bytes throughput of the terminal: 80-column hexadecimal dump
// lines (the switch's trace output) through TerminalInput into the line
// store, KESTAL, logging off. Also with a scrolling region of rows 5..20 and
// with dense SGR colour changes. Prints figures; asserts nothing.
//   bench_terminal [MiB] [plain]   (default 64 MiB; plain: the first figure only)
// With QUV_BENCH_LOG=FILE set, the log file is on (FILE is written anew).
//
// Then the VT100 inputs, 32 MiB each (QUV_BENCH_VT_MIB to change): the plain
// dump, the dump scrolling inside the region of rows 5..20 (CSI 5;20 r),
// lines of short words each coloured with CSI 1;3n m and ended by CSI 0 m,
// and the same words each in a style and a colour (CSI s;3n m, s = 1, 4, 5
// or 7).
// Each runs through the terminal in this process, and, as whole programs on
// the same file, through quvreplay --screen (next to this program) and
// libvterm's unterm when it is installed (QUV_BENCH_UNTERM to name another
// path, "" to skip).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
           bool receivePath = false, uint8_t emulation = quv::etKestal) {
  quv::TReplyHost host;
  quv::TSession session(host);
  session.Settings.Emulation = emulation;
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

// Lines of short words, each in its own colour: ESC[1;3n m WORD ESC[0m;
// styled: each also in one of the styles bold, underline, blink, reverse
// (ESC[s;3n m with s = 1, 4, 5, 7).
std::vector<std::string> ColouredWords(bool styled = false) {
  static const char* const kWords[] = {"LINK", "IDLE", "BUSY", "0017", "H'3F", "OOS", "ACT", "BLK", "TRK", "CIC"};
  std::vector<std::string> lines;
  uint32_t seed = 7;
  for (int l = 0; l < 64; ++l) {
    std::string line;
    int cols = 0;
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      const char* w = kWords[(seed >> 16) % 10];
      const int n = static_cast<int>(std::strlen(w));
      if (cols + n + 1 > 80) break;
      static const char kStyles[] = {'1', '4', '5', '7'};
      const char style = styled ? kStyles[(seed >> 4) % 4] : '1';
      line += std::string("\x1b[") + style + ";3" + std::to_string((seed >> 8) % 8) + "m" + w + "\x1b[0m ";
      cols += n + 1;
    }
    lines.push_back(line + "\r\n");
  }
  return lines;
}

std::string Repeat(const std::string& prefix, const std::vector<std::string>& lines, size_t target) {
  std::string out = prefix;
  out.reserve(target + 4096);
  for (size_t i = 0; out.size() < target; ++i) out += lines[i % lines.size()];
  return out;
}

struct TChildTimes {
  bool Ok = false;
  double Wall = 0, Cpu = 0;
};

// Runs argv with standard output to /dev/null; wall and CPU time of the child.
TChildTimes RunChild(const std::vector<std::string>& args) {
  TChildTimes t;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return t;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return t;
  t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.Cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  t.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

void PrintChild(const char* what, const TChildTimes& t, double mb) {
  if (!t.Ok) {
    std::printf("  %-28s did not run\n", what);
    return;
  }
  std::printf("  %-28s %7.1f MB/s (%7.1f MB/s of CPU time)\n", what, mb / t.Wall, t.Cpu > 0 ? mb / t.Cpu : 0.0);
}

// The VT100 inputs: in this process, then quvreplay and unterm on
// the same file.
void RunVt100(const std::string& self) {
  const char* env = std::getenv("QUV_BENCH_VT_MIB");
  const size_t target = static_cast<size_t>(env ? std::atoi(env) : 32) << 20;
  std::vector<std::string> plain;
  for (uint32_t i = 0; i < 64; ++i) plain.push_back(DumpLine(i * 16, i));
  const std::vector<std::string> words = ColouredWords();
  const std::vector<std::string> styled = ColouredWords(true);
  std::string dir = self.substr(0, self.find_last_of('/') + 1);
  const std::string replay = dir + "quvreplay";
  const char* u = std::getenv("QUV_BENCH_UNTERM");
  const std::string unterm = u ? u : "/usr/bin/unterm";
  const bool haveUnterm = !unterm.empty() && access(unterm.c_str(), X_OK) == 0;
  struct TInput {
    const char* Name;
    std::string Prefix;
    const std::vector<std::string>* Lines;
  } inputs[] = {{"VT100 hex dump, plain", "", &plain},
                {"VT100 hex dump, region 5..20", "\x1b[5;20r\x1b[20;1H", &plain},
                {"VT100 SGR-coloured words", "", &words},
                {"VT100 SGR-styled words", "", &styled}};
  std::printf("\nVT100, %zu MiB each; quvreplay --screen and unterm as whole programs on the same file\n",
              target >> 20);
  char tmpl[] = "/tmp/bench_terminal_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return;
  close(fd);
  for (const TInput& in : inputs) {
    const std::string data = Repeat(in.Prefix, *in.Lines, target);
    const double mb = static_cast<double>(data.size()) / 1e6;
    Run(in.Name, in.Prefix, *in.Lines, target, false, quv::etVT100);
    {
      std::ofstream f(tmpl, std::ios::binary | std::ios::trunc);
      f.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    if (access(replay.c_str(), X_OK) == 0)
      PrintChild("quvreplay --screen", RunChild({replay, "--emulation", "vt100", "--screen", tmpl}), mb);
    if (haveUnterm) {
      const TChildTimes t = RunChild({unterm, "-l", "24", "-c", "80", tmpl});
      PrintChild("libvterm unterm", t, mb);
    }
  }
  std::remove(tmpl);
}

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
  RunVt100(argv[0]);
  return 0;
}
