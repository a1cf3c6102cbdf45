// Repaint time of a full 132 x 60 screen view under the offscreen platform.
//   bench_paint [repaints] [picture.png]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "screen/ui/Browse.h"

using namespace quv;

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int repaints = argc > 1 ? std::atoi(argv[1]) : 200;
  TBrowse view;
  TBrowseModel& m = view.Model();
  m.SetCols(132);
  m.SetRows(60);
  TTextAttributeRec normal, bold, reverse;
  bold.Style = fs::Bold;
  bold.ForeColor = 0x0000C0;
  reverse.ForeColor = 0xFFFFFF;
  reverse.BackColor = 0x800000;
  const AttrIndex a = m.AddAttribute(normal), b = m.AddAttribute(bold), c = m.AddAttribute(reverse);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int k = 0; k < 132; ++k) text += static_cast<char>('!' + (i + k) % 90);
    m.AddLine(text, a, false);
    m.WriteText(text.substr(10, 20), 11, m.Rows(), b, false);
    m.WriteText(text.substr(60, 30), 61, m.Rows(), c, false);
  }
  view.resize(view.XCharSize() * 132 + 40, view.YCharSize() * 60 + 40);
  view.show();
  for (int i = 0; i < 5; ++i) app.processEvents();
  std::printf("view: %d x %d cells of %d x %d pixels\n", view.ScreenXSize(), view.ScreenYSize(), view.XCharSize(),
              view.YCharSize());
  QElapsedTimer clock;
  clock.start();
  double inPaint = 0;
  for (int i = 0; i < repaints; ++i) {
    view.viewport()->repaint();
    inPaint += view.LastPaintMilliseconds();
  }
  const double total = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::printf("paint: %d full repaints, %.3f ms each (%.3f ms inside paintEvent)\n", repaints, total / repaints,
              inPaint / repaints);
  if (argc > 2) view.viewport()->grab().toImage().save(argv[2]);
  return 0;
}
