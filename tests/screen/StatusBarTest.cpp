/*
 * Checks TStatusBarState, the data behind the status bar, without any widget: the gauge percentage
 * over 64-bit ranges, setters that refuse out-of-range gauge values and clamp the alert level,
 * panel texts built from indicator bits and flags, and resource texts and alerts.
 */
#include <gtest/gtest.h>

#include "screen/StatusBarState.h"

using namespace quv;

TEST(StatusBar, GaugePercentIncludingHugeFiles) {
  struct Case {
    int64_t Min, Max, Progress;
    int Percent;
  } cases[] = {
      {0, 100, 0, 0},
      {0, 100, 50, 50},
      {0, 100, 100, 100},
      {0, 3, 1, 33},
      {5, 5, 5, 0},  // empty range: empty bar
      {0, 6'000'000'000LL, 4'500'000'000LL, 75},  // a transfer file over 2 GB
      {0, INT64_MAX, INT64_MAX / 2, 49},
  };
  // Each case gets a fresh state; {0, 3, 1} expects 33 and half of INT64_MAX expects 49, so
  // fractions are dropped rather than rounded.
  for (const auto& c : cases) {
    TStatusBarState s;
    s.GaugeMin = c.Min;
    s.GaugeMax = c.Max;
    s.GaugeProgress = c.Progress;
    EXPECT_EQ(s.GaugePercent(), c.Percent) << c.Min << ".." << c.Max << " @" << c.Progress;
  }
}

TEST(StatusBar, GaugePropertiesRefuseValuesOutOfRange) {
  TStatusBarState s;
  EXPECT_FALSE(s.SetGaugeMin(0));  // only values above 0
  EXPECT_FALSE(s.SetGaugeMin(-3));
  EXPECT_TRUE(s.SetGaugeMax(1000));
  EXPECT_TRUE(s.SetGaugeProgress(400));
  EXPECT_FALSE(s.SetGaugeProgress(1001));  // outside: the bar keeps its position
  EXPECT_EQ(s.GaugeProgress, 400);
  EXPECT_TRUE(s.SetGaugeMin(10));
  EXPECT_FALSE(s.SetGaugeMax(5));  // below the minimum
  EXPECT_FALSE(s.SetGaugeProgress(5));
  EXPECT_EQ(s.GaugeMax, 1000);
  // The alert level is clamped into 0..100 instead of refused: 250 becomes 100 and -1 becomes 0.
  s.SetAlertLevel(250);
  EXPECT_EQ(s.AlertLevel, 100);
  s.SetAlertLevel(-1);
  EXPECT_EQ(s.AlertLevel, 0);
}

TEST(StatusBar, PanelTextsFollowTheIndicators) {
  TStatusBarState s;
  s.LogStatus = true;
  s.Connected = true;
  s.LinesInBuffer = 12345;
  // The three arguments light NUM, CAPS and SCRL in panels 0 to 2; panel 7 shows 80x24 or 132x24
  // depending on ScreenSize, and panel 8 shows the line count, blank at zero.
  auto t = s.PanelTexts(s.IndicatorBits(false, true, false));
  const std::array<std::string, 10> expected = {"", "CAPS", "", "LOG", "", "", "", "80x24", "12345", "CONN"};
  EXPECT_EQ(t, expected);
  s.ScreenSize = true;
  s.LinesInBuffer = 0;
  s.MiniStatus = s.TraceStatus = s.PrintStatus = true;
  t = s.PanelTexts(s.IndicatorBits(true, false, true));
  const std::array<std::string, 10> all = {"NUM", "", "SCRL", "LOG", "MINI", "CONV", "PRNT", "132x24", "", "CONN"};
  EXPECT_EQ(t, all);
  s.Gauge = true;
  EXPECT_EQ(s.PanelTexts(0)[7], "");
}

TEST(StatusBar, ResourceTextsAndAlertsCompareFreePercentages) {
  TResourceFigures f;
  f.MemoryLoad = 85;                 // 15 % free
  f.TotalPhys = 1000;
  f.AvailPhys = 500;                 // 50 % free
  f.TotalPageFile = 1000;
  f.AvailPageFile = 100;             // 10 % free
  f.TotalFree = 30;
  f.TotalAllocated = 70;             // 30 % free
  f.TotalAddrSpace = 1;
  TStatusBarState s;
  auto texts = TStatusBarState::ResourceTexts(f);
  EXPECT_EQ(texts[0], "MEM:85%");
  EXPECT_EQ(texts[1], "APH:500 Bytes");
  EXPECT_EQ(texts[5], "TAL:70 Bytes");
  // Alerts come out for the 15 and 10 percent free figures, not for 50 or 30 percent, under a
  // freshly constructed state's alert level.
  EXPECT_EQ(s.ResourceAlerts(f), (std::array<bool, 6>{true, false, true, false, false, false}));
}

TEST(StatusBar, ResourceFiguresComeFromTheSystem) {
  TResourceFigures f = ReadResourceFigures();
  EXPECT_GT(f.TotalPhys, 0u);
  EXPECT_LE(f.MemoryLoad, 100u);
  EXPECT_GT(f.TotalAddrSpace, 0u);
}
