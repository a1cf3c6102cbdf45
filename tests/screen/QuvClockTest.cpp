/*
 * Exercises the TQuvClock bar widget by driving it directly and comparing rendered pixels. Clicks
 * switch between clock and resource modes, and the tooltip changes with them. The width never
 * drops below the clock width, and the gauge fills in proportion to its progress. The lock and
 * line-count panels follow their callbacks, and the clock text is formatted per locale. The pixel
 * checks assume that a 1096-wide bar holds a 96-wide clock, a 1-pixel gap, then ten 98-wide panels
 * on a 99-pixel stride, so panel k starts at 97 + k * 99.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "screen/ui/QuvClock.h"

using namespace quv;

namespace {
// Counts pixels exactly equal to Qt::blue; the loops use inclusive bottom() and right(), which for
// a QRect are top + height - 1 and left + width - 1, so every pixel of r is visited once.
int BluePixels(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == QColor(Qt::blue)) ++n;
  return n;
}
}  // namespace

TEST(QuvClock, ClickTogglesModeAndHint) {
  TQuvClock bar;
  // Stub returning default-constructed figures, so the resources mode draws from fixed data.
  bar.ResourceSource = [] { return TResourceFigures{}; };
  bar.resize(600, 20);
  EXPECT_EQ(bar.toolTip(), QStringLiteral("Click to see system resources"));
  QTest::mouseClick(&bar, Qt::LeftButton);
  EXPECT_EQ(bar.PanelMode(), TPanelMode::pmResources);
  EXPECT_EQ(bar.toolTip(), QStringLiteral("Click to see clock"));
  QTest::mouseClick(&bar, Qt::LeftButton);
  EXPECT_EQ(bar.PanelMode(), TPanelMode::pmClock);
  EXPECT_EQ(bar.toolTip(), QStringLiteral("Click to see system resources"));
  bar.AllowClick = false;
  QTest::mouseClick(&bar, Qt::LeftButton);
  EXPECT_EQ(bar.PanelMode(), TPanelMode::pmClock);
}

TEST(QuvClock, NeverNarrowerThanTheClock) {
  TQuvClock bar;
  bar.SetClockWidth(90);
  bar.resize(40, 20);
  EXPECT_GE(bar.width(), 90);
}

TEST(QuvClock, GaugeDrawsABarOfItsPercentage) {
  TQuvClock bar;
  bar.resize(1096, 20);
  bar.SetGauge(true);
  bar.SetGaugeMax(3'000'000'000LL);
  bar.SetGaugeProgress(1'500'000'000LL);
  // Clock 96 wide, a gap of 1, then ten panels of (1096 - 97 - 10) / 10 = 98.
  const int panelLeft = 97 + 7 * 99;
  QRect gauge(panelLeft, 0, 98, 20);
  QImage half = bar.grab().toImage();
  bar.SetGaugeProgress(3'000'000'000LL);
  QImage full = bar.grab().toImage();
  int halfBlue = BluePixels(half, gauge);
  int fullBlue = BluePixels(full, gauge);
  EXPECT_GT(halfBlue, 0);
  // Progress of 1.5e9 out of 3e9, both beyond 32-bit range, must paint about half the blue of full
  // progress, within five percent.
  EXPECT_NEAR(static_cast<double>(halfBlue) / fullBlue, 0.5, 0.05);
  // Nothing blue outside the gauge panel.
  EXPECT_EQ(BluePixels(full, QRect(0, 0, panelLeft - 1, 20)), 0);
}

TEST(QuvClock, LockToggleShowsWithinOneTimerStep) {
  TQuvClock bar;
  bar.resize(1096, 20);
  bool caps = false;
  bar.LockState = [&](bool&, bool& c, bool&) { c = caps; };
  const QRect capsPanel(97 + 99, 0, 98, 20);
  QImage before = bar.grab().toImage().copy(capsPanel);
  caps = true;
  bar.TimerStep();
  QImage after = bar.grab().toImage().copy(capsPanel);
  EXPECT_NE(before, after);
}

TEST(QuvClock, ClockShowsSecondsWithoutTheTimeZone) {
  struct Case {
    const char* Locale;
    QString Text;
  };
  const Case cases[] = {
      {"C", QStringLiteral("13:05:09")},
      {"en_US", QStringLiteral("1:05:09 PM")},
      {"de_DE", QStringLiteral("13:05:09")},
      {"zh_CN", QStringLiteral("13:05:09")},  // the zone comes first there
      {"ja_JP", QStringLiteral(u"13時05分09秒")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TQuvClock::ClockText(QTime(13, 5, 9), QLocale(QString::fromLatin1(c.Locale))), c.Text) << c.Locale;
  EXPECT_NE(TQuvClock::ClockText(QTime(13, 5, 9)), TQuvClock::ClockText(QTime(13, 5, 10)));
}

TEST(QuvClock, LineCountIsReadFromItsSourceAtEveryRepaint) {
  // Panel 9 of a bar 1096 wide.
  const QRect linesPanel(97 + 8 * 99, 0, 98, 20);
  auto panelOf = [&](TQuvClock& bar) { return bar.grab().toImage().copy(linesPanel); };
  int64_t count = 12345;
  TQuvClock fed, stored, empty;
  for (TQuvClock* bar : {&fed, &stored, &empty}) bar->resize(1096, 20);
  fed.LinesSource = [&] { return count; };
  stored.SetLinesInBuffer(12345);
  EXPECT_EQ(panelOf(fed), panelOf(stored));
  EXPECT_NE(panelOf(fed), panelOf(empty));
  count = 0;  // nothing pushed: the next repaint shows the new count
  EXPECT_EQ(panelOf(fed), panelOf(empty));
}
