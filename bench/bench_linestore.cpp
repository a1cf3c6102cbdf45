// Screen buffer figures: appending terminal lines, memory per stored line,
// loading a large background file compared with `wc -l` on the same file.
//   bench_linestore [lines-to-append] [background-file-MiB] [work-folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "screen/BrowseModel.h"
#include "screen/Selection.h"

using namespace quv;
using Clock = std::chrono::steady_clock;

namespace {

// Resident memory in bytes.
long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU seconds (user + system) of this process or of its waited-for children.
double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BenchAppend(long long lines) {
  TBrowseModel model;
  TTextAttributeRec normal;
  const AttrIndex attr = model.AddAttribute(normal);
  std::string text(80, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('!' + i % 90);
  const long long before = ResidentBytes();
  const auto t0 = Clock::now();
  for (long long i = 0; i < lines; ++i) {
    text[0] = static_cast<char>('0' + i % 10);  // keep the compiler honest
    model.AddLine(text, attr, false);
  }
  const double secs = Seconds(t0);
  const long long grown = ResidentBytes() - before;
  std::printf("append: %lld lines of 80 characters in %.3f s = %.2f million lines/s\n", lines, secs,
              lines / secs / 1e6);
  std::printf("append: resident memory %.1f bytes per line (text 80 + %.1f), array capacity %d records\n",
              double(grown) / lines, double(grown) / lines - 80, model.Capacity());
}

// Marking and copying the whole buffer, a drag that moves one line at a
// time over it, and a search that finds nothing (every line read).
void BenchMarkCopyFind(long long lines) {
  TBrowseModel model;
  TTextAttributeRec normal;
  const AttrIndex attr = model.AddAttribute(normal);
  std::string text(80, 'x');
  for (long long i = 0; i < lines; ++i) model.AddLine(text, attr, false);
  auto t0 = Clock::now();
  MarkAll(model, mark::Selection);
  const std::string copied = SelectionText(model);
  std::printf("copy: %lld lines (%zu bytes) marked and copied in %.3f s\n", lines, copied.size(), Seconds(t0));
  const long long steps = std::min<long long>(lines - 1, 100000);
  t0 = Clock::now();
  StartSelection(model, 0, 1);
  for (long long l = 1; l <= steps; ++l) ExtendSelection(model, static_cast<int32_t>(l), 40);
  std::printf("drag: %lld one-line moves of the selection's end in %.3f s = %.2f us a move\n", steps, Seconds(t0),
              Seconds(t0) / double(steps) * 1e6);
  TBufferSearch search;
  t0 = Clock::now();
  const bool found = search.FindFirst(model, "NOT THERE");
  std::printf("find: %lld lines searched (%s) in %.3f s\n", lines, found ? "found" : "not found", Seconds(t0));
}

// Terminal output as the emulation writes it: runs of characters into the
// screen rows, then a line feed.
void BenchWrite(long long lines) {
  TBrowseModel model;
  TTextAttributeRec normal, bold;
  bold.Style = fs::Bold;
  const AttrIndex a = model.AddAttribute(normal), b = model.AddAttribute(bold);
  model.SetRows(24);
  model.SetCols(80);
  for (int i = 0; i < 101; ++i) model.AddLine("", a, false);
  const std::string word = "abcdefgh";
  long long calls = 0;
  const auto t0 = Clock::now();
  for (long long i = 0; i < lines; ++i) {
    for (int col = 1; col <= 80; col += 8, ++calls) model.WriteText(word, col, 24, (col & 8) ? b : a, false);
    model.AddLine("", a, false);
  }
  const double secs = Seconds(t0);
  std::printf("write: %lld lines of 10 eight-character runs in two attributes: %.3f s = %.2f million runs/s\n",
              lines, secs, calls / secs / 1e6);
}

int RunQuiet(const std::string& command) { return std::system((command + " > /dev/null").c_str()); }

void BenchLoad(long long mib, const std::string& folder) {
  const std::string path = folder + "/bench_linestore.sbf";
  {
    // 78 characters + CR LF, like a day of switch output.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::printf("load: cannot create %s\n", path.c_str());
      return;
    }
    std::string block;
    for (int i = 0; i < 4096; ++i) {
      std::string line = "TSA " + std::to_string(100000 + i) + " ";
      line.resize(78, static_cast<char>('A' + i % 26));
      block += line + "\r\n";
    }
    const long long want = mib << 20;
    for (long long written = 0; written < want; written += static_cast<long long>(block.size()))
      std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  // Warm the page cache for both readers alike.
  RunQuiet("cat '" + path + "'");

  // Wall time suffers when other programs share the cores: CPU time is
  // given too, and the best of five runs of each.
  double wcWall = 1e9, wcCpu = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double c0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    RunQuiet("wc -l '" + path + "'");
    wcWall = std::min(wcWall, Seconds(t0));
    wcCpu = std::min(wcCpu, CpuSeconds(RUSAGE_CHILDREN) - c0);
  }
  for (bool mapped : {false, true}) {
    double wall = 1e9, cpu = 1e9;
    int32_t count = 0;
    double perLine = 0;
    for (int i = 0; i < 5; ++i) {
      TBrowseModel model;
      model.FileName = path;
      model.Medium = TMedium::mtDiskReadOnly;
      model.MapLoadOff = !mapped;
      if (model.OpenFile() != 0) {
        std::printf("load: cannot open %s\n", path.c_str());
        return;
      }
      const long long before = ResidentBytes();
      const double c0 = CpuSeconds(RUSAGE_SELF);
      const auto t0 = Clock::now();
      model.Load();
      wall = std::min(wall, Seconds(t0));
      cpu = std::min(cpu, CpuSeconds(RUSAGE_SELF) - c0);
      count = model.Count();
      perLine = double(ResidentBytes() - before) / model.Count();
      model.CloseFile();
    }
    std::printf("load (%s): %lld MiB, %d lines in %.3f s wall, %.3f s CPU (wc -l: %.3f s wall, %.3f s CPU; "
                "ratio %.2f wall, %.2f CPU)\n",
                mapped ? "mapped" : "read", mib, count, wall, cpu, wcWall, wcCpu, wall / wcWall, cpu / wcCpu);
    std::printf("load (%s): resident memory %.1f bytes per line\n", mapped ? "mapped" : "read", perLine);
  }
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const long long lines = argc > 1 ? std::atoll(argv[1]) : 10000000;
  const long long mib = argc > 2 ? std::atoll(argv[2]) : 1024;
  const std::string folder = argc > 3 ? argv[3] : "/tmp";
  if (lines > 0) BenchAppend(lines);
  if (lines > 0) BenchWrite(lines / 10);
  if (lines > 0) BenchMarkCopyFind(std::min<long long>(lines, 1000000));
  if (mib > 0) BenchLoad(mib, folder);
  return 0;
}
