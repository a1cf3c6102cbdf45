// Printing the buffer to a PDF through the main window's print command:
// lines per second and peak memory.
//   bench_print [lines] [out.pdf]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/QuvForm.h"
#include "emulation/TerminalGlyphs.h"
#include "screen/PrintSpool.h"

using namespace quv;

namespace {

// Peak and current resident memory in KiB (VmHWM, VmRSS).
long StatusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.compare(0, k.size(), k) == 0) return std::atol(line.c_str() + k.size());
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir home;
  qputenv("QUVWIN32_HOME", home.path().toLocal8Bit());
  const std::string pdf = argc > 2 ? argv[2] : home.filePath(QStringLiteral("bench.pdf")).toStdString();

  TQUVForm form({});
  TBrowseModel& m = form.SessionRef().Screen;
  TTextAttributeRec red;
  red.ForeColor = 0x0000C0;
  red.Size = static_cast<uint8_t>(form.Settings().FontSize);
  red.FontName = form.Settings().FontName.str();
  const AttrIndex alarm = m.AddAttribute(red);
  for (int i = 0; i < lines; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%07d ", i);
    std::string text = head;
    for (int k = 0; text.size() < 80; ++k) text += static_cast<char>('A' + (i + k) % 26);
    const int32_t line = m.StoreLine(text, -1, 0, lf::InMemory);
    if (i % 4 == 0)
      for (int col = 9; col <= 20; ++col) m.SetAttributeAt(line, col, alarm);
  }
  const long rssBefore = StatusKiB("VmRSS"), peakBefore = StatusKiB("VmHWM");
  std::printf("buffer: %d lines of 80 characters, every fourth with a coloured run; RSS %ld KiB\n", m.Count(),
              rssBefore);

  // The spool alone.
  const std::array<char16_t, 256> glyphs = TerminalGlyphMap();
  TPrintSpool spool;
  TPrintSpoolOptions options;
  options.Glyphs = &glyphs;
  QElapsedTimer clock;
  clock.start();
  spool.Spool(m, options);
  const double spoolMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::printf("spool: %zu lines in %.1f ms, %.0f lines/s, %.1f MiB held\n", spool.LineCount(), spoolMs,
              spool.LineCount() / (spoolMs / 1000.0), spool.MemoryBytes() / 1048576.0);
  spool.Clear();

  // The whole print: spool, progress window, pages.
  clock.restart();
  const bool ok = form.SessionRef().Commands.Run("print", {"--pdf", pdf});
  const double printMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const long peakAfter = StatusKiB("VmHWM");
  std::printf("print --pdf: %s, %d lines in %.1f ms, %.0f lines/s, PDF %.1f MiB\n", ok ? "ok" : "FAILED", m.Count(),
              printMs, m.Count() / (printMs / 1000.0), QFileInfo(QString::fromStdString(pdf)).size() / 1048576.0);
  std::printf("peak memory: %ld KiB before the print, %ld KiB after (%+ld KiB for the print)\n", peakBefore, peakAfter,
              peakAfter - peakBefore);
  return ok ? 0 : 1;
}
