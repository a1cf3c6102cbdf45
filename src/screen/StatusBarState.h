// What the status bar shows, apart from drawing it: the indicator flags,
// the line count, the progress gauge and the resource figures, with the
// rules by which each property accepts a value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quv {

enum class TPanelMode { pmClock, pmResources };

// Indicator bits (normal mode).
namespace ind {
inline constexpr uint32_t NumLock = 1u << 0;
inline constexpr uint32_t CapsLock = 1u << 1;
inline constexpr uint32_t ScrollLock = 1u << 2;
inline constexpr uint32_t Log = 1u << 3;
inline constexpr uint32_t Mini = 1u << 4;
inline constexpr uint32_t Trace = 1u << 5;
inline constexpr uint32_t Print = 1u << 6;
inline constexpr uint32_t ScreenSize = 1u << 7;
inline constexpr uint32_t Connected = 1u << 9;
}  // namespace ind

// The six figures of resource mode.
struct TResourceFigures {
  uint64_t MemoryLoad = 0;       // percent of physical memory in use
  uint64_t AvailPhys = 0;        // bytes
  uint64_t AvailPageFile = 0;    // bytes
  uint64_t TotalFree = 0;        // bytes free in the process heap
  uint64_t TotalAddrSpace = 0;   // bytes of the process's address space
  uint64_t TotalAllocated = 0;   // bytes allocated in the process heap
  // Totals the free figures are measured against, for the alert.
  uint64_t TotalPhys = 0;
  uint64_t TotalPageFile = 0;
  bool operator==(const TResourceFigures&) const = default;
};

// Reads the figures from the operating system (/proc/meminfo, the process's
// own status and its heap).
TResourceFigures ReadResourceFigures();

class TStatusBarState {
 public:
  // Lock toggles come from the keyboard path.
  uint32_t IndicatorBits(bool numLock, bool capsLock, bool scrollLock) const;

  // Texts of panels 1..10 in normal mode for the given bits (index 0 = panel 1).
  std::array<std::string, 10> PanelTexts(uint32_t bits) const;
  // The six resource panel texts.
  static std::array<std::string, 6> ResourceTexts(const TResourceFigures& f);
  // Which resource panels fall below the alert level. Every figure is
  // compared as the percentage it leaves free; the address-space and
  // allocation figures never alert.
  std::array<bool, 6> ResourceAlerts(const TResourceFigures& f) const;

  // Gauge position 0..100 (64-bit arithmetic: transfer files pass 2 GB).
  int GaugePercent() const;

  // Setters with the acceptance rules of the properties; each returns true
  // when the value changed (the bar repaints then).
  bool SetGaugeMin(int64_t v);
  bool SetGaugeMax(int64_t v);
  bool SetGaugeProgress(int64_t v);
  bool SetGauge(bool v) { return Set(Gauge, v); }
  void SetAlertLevel(int v) { AlertLevel = v < 0 ? 0 : (v > 100 ? 100 : v); }

  bool LogStatus = false, MiniStatus = false, TraceStatus = false, PrintStatus = false, ScreenSize = false,
       Connected = false;
  bool Gauge = false;
  int64_t GaugeMin = 0, GaugeMax = 100, GaugeProgress = 0;
  int64_t LinesInBuffer = 0;
  int AlertLevel = 20;

 private:
  template <class T>
  static bool Set(T& field, T v) {
    if (field == v) return false;
    field = v;
    return true;
  }
};

}  // namespace quv
