/*
 * Turns the status flags and lock keys into indicator bits and the bits into panel texts, formats
 * the six resource figures and decides which fall below the alert level. The gauge keeps min, max
 * and progress behind setters that refuse out-of-range values and report a change; GaugePercent
 * derives the bar position from them. ReadResourceFigures fills the figures from /proc and, with a
 * recent glibc, the heap statistics.
 */
#include "screen/StatusBarState.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quv {

uint32_t TStatusBarState::IndicatorBits(bool numLock, bool capsLock, bool scrollLock) const {
  uint32_t bits = 0;
  if (numLock) bits |= ind::NumLock;
  if (capsLock) bits |= ind::CapsLock;
  if (scrollLock) bits |= ind::ScrollLock;
  if (LogStatus) bits |= ind::Log;
  if (MiniStatus) bits |= ind::Mini;
  if (TraceStatus) bits |= ind::Trace;
  if (PrintStatus) bits |= ind::Print;
  if (ScreenSize) bits |= ind::ScreenSize;
  if (Connected) bits |= ind::Connected;
  return bits;
}

std::array<std::string, 10> TStatusBarState::PanelTexts(uint32_t bits) const {
  std::array<std::string, 10> t;
  if (bits & ind::NumLock) t[0] = "NUM";
  if (bits & ind::CapsLock) t[1] = "CAPS";
  if (bits & ind::ScrollLock) t[2] = "SCRL";
  if (bits & ind::Log) t[3] = "LOG";
  if (bits & ind::Mini) t[4] = "MINI";
  if (bits & ind::Trace) t[5] = "CONV";
  if (bits & ind::Print) t[6] = "PRNT";
  // Panel 8 shows the screen size only while the gauge is off.
  if (!Gauge) t[7] = (bits & ind::ScreenSize) ? "132x24" : "80x24";
  // A line count of 0 leaves panel 9 blank.
  if (LinesInBuffer != 0) t[8] = std::to_string(LinesInBuffer);
  if (bits & ind::Connected) t[9] = "CONN";
  return t;
}

std::array<std::string, 6> TStatusBarState::ResourceTexts(const TResourceFigures& f) {
  return {"MEM:" + std::to_string(f.MemoryLoad) + "%",
          "APH:" + std::to_string(f.AvailPhys) + " Bytes",
          "APA:" + std::to_string(f.AvailPageFile) + " Bytes",
          "TFR:" + std::to_string(f.TotalFree) + " Bytes",
          "TAS:" + std::to_string(f.TotalAddrSpace) + " Bytes",
          "TAL:" + std::to_string(f.TotalAllocated) + " Bytes"};
}

std::array<bool, 6> TStatusBarState::ResourceAlerts(const TResourceFigures& f) const {
  auto freePercentBelow = [&](uint64_t freeBytes, uint64_t total) {
    if (total == 0) return false;
    // The free share is truncated: 1 GB free of 8 GB is 12 percent, an alert at the default level
    // of 20.
    return freeBytes * 100 / total < static_cast<uint64_t>(AlertLevel);
  };
  // Clamped so that 100 - load cannot wrap below zero.
  const uint64_t load = f.MemoryLoad > 100 ? 100 : f.MemoryLoad;
  // Heap free space is measured against free plus allocated heap; the last two panels never alert.
  return {100 - load < static_cast<uint64_t>(AlertLevel),
          freePercentBelow(f.AvailPhys, f.TotalPhys),
          freePercentBelow(f.AvailPageFile, f.TotalPageFile),
          freePercentBelow(f.TotalFree, f.TotalFree + f.TotalAllocated),
          false,
          false};
}

int TStatusBarState::GaugePercent() const {
  if (GaugeMax <= GaugeMin) return 0;
  // 128-bit because (progress - min) * 100 can overflow 64 bits near the int64 range; min 0, max
  // 4000000000 and progress 1000000000 give 25.
  const __int128 span = static_cast<__int128>(GaugeMax) - GaugeMin;
  const __int128 done = static_cast<__int128>(GaugeProgress) - GaugeMin;
  __int128 p = done * 100 / span;
  if (p < 0) p = 0;
  if (p > 100) p = 100;
  return static_cast<int>(p);
}

bool TStatusBarState::SetGaugeMin(int64_t v) {
  // Zero and negative values are refused; the new minimum is not checked against the maximum.
  if (v <= 0) return false;
  return Set(GaugeMin, v);
}

bool TStatusBarState::SetGaugeMax(int64_t v) {
  if (v <= 0 || v < GaugeMin) return false;
  return Set(GaugeMax, v);
}

bool TStatusBarState::SetGaugeProgress(int64_t v) {
  // Progress outside the current min..max is refused.
  if (v < GaugeMin || v > GaugeMax) return false;
  return Set(GaugeProgress, v);
}

namespace {
// Values of "Key:   123 kB" lines, in bytes.
uint64_t KbField(const std::string& text, const char* key) {
  size_t pos = text.find(key);
  if (pos == std::string::npos) return 0;
  pos += std::strlen(key);
  unsigned long long kb = 0;
  // A missing key or no number after it gives 0.
  if (std::sscanf(text.c_str() + pos, " %llu", &kb) != 1) return 0;
  return static_cast<uint64_t>(kb) * 1024;
}

std::string Slurp(const char* path) {
  // An unreadable file gives an empty string, so every field read from it is 0.
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
}  // namespace

TResourceFigures ReadResourceFigures() {
  TResourceFigures f;
  const std::string mem = Slurp("/proc/meminfo");
  f.TotalPhys = KbField(mem, "MemTotal:");
  f.AvailPhys = KbField(mem, "MemAvailable:");
  const uint64_t swapTotal = KbField(mem, "SwapTotal:");
  const uint64_t swapFree = KbField(mem, "SwapFree:");
  // std::min keeps an available figure above the total from wrapping the subtraction.
  if (f.TotalPhys > 0) f.MemoryLoad = (f.TotalPhys - std::min(f.AvailPhys, f.TotalPhys)) * 100 / f.TotalPhys;
  // What can still be committed: free memory plus free swap.
  f.TotalPageFile = f.TotalPhys + swapTotal;
  f.AvailPageFile = f.AvailPhys + swapFree;
  f.TotalAddrSpace = KbField(Slurp("/proc/self/status"), "VmSize:");
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  struct mallinfo2 mi = mallinfo2();
  f.TotalFree = mi.fordblks;
  // Allocated heap: bytes in use in the arena plus bytes in mmapped blocks.
  f.TotalAllocated = mi.uordblks + mi.hblkhd;
#endif
  return f;
}

}  // namespace quv
