// The status bar: a clock and ten indicator panels (lock keys, log, MINI
// trace, conversion, printing, screen size or a progress gauge, lines in the
// buffer, connection), or six memory figures in resource mode. A click
// switches between the two modes.
#pragma once

#include <QBasicTimer>
#include <QFont>
#include <QLocale>
#include <QTime>
#include <QWidget>
#include <functional>

#include "screen/StatusBarState.h"

namespace quv {

class TQuvClock : public QWidget {
  Q_OBJECT

 public:
  enum class TBevel { None, Lowered, Raised };

  explicit TQuvClock(QWidget* parent = nullptr);

  TStatusBarState& State() { return BarState; }

  TPanelMode PanelMode() const { return Mode; }
  void SetPanelMode(TPanelMode mode);
  bool AllowClick = true;

  int ClockWidth() const { return ClockWidthValue; }
  void SetClockWidth(int w);
  void SetBevel(TBevel b);
  void SetBevelWidth(int w);
  void SetSpace(int s);
  void SetAlertFont(const QFont& f);
  bool AlertMatchFont() const { return AlertMatch; }
  QString Hint() const { return HintNow; }
  QString Hint2() const { return HintNext; }

  // Indicator flags and gauge: repaint when they change.
  void SetLogStatus(bool v) { SetFlag(BarState.LogStatus, v); }
  void SetMiniStatus(bool v) { SetFlag(BarState.MiniStatus, v); }
  void SetTraceStatus(bool v) { SetFlag(BarState.TraceStatus, v); }
  void SetPrintStatus(bool v) { SetFlag(BarState.PrintStatus, v); }
  void SetScreenSize(bool v) { SetFlag(BarState.ScreenSize, v); }
  void SetConnected(bool v) { SetFlag(BarState.Connected, v); }
  void SetGauge(bool v);
  void SetGaugeMin(int64_t v);
  void SetGaugeMax(int64_t v);
  void SetGaugeProgress(int64_t v);
  // Only stored; shown at the next repaint.
  void SetLinesInBuffer(int64_t n) { BarState.LinesInBuffer = n; }
  // When set, the line count is read from here at every repaint instead
  // (the window hands in its screen buffer's count).
  std::function<int64_t()> LinesSource;

  // Where the lock toggles come from (the keyboard path tracks them).
  std::function<void(bool&, bool&, bool&)> LockState;
  // Where the resource figures come from (tests give fixed ones).
  std::function<TResourceFigures()> ResourceSource = ReadResourceFigures;

  // The clock text: the time of day with seconds in the locale's long time
  // format, without its time zone; at most 20 characters.
  static QString ClockText(const QTime& time, const QLocale& locale = QLocale());

  // One step of the 800 ms timer (public for tests).
  void TimerStep();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void timerEvent(QTimerEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void SetFlag(bool& field, bool v);
  uint32_t CurrentBits() const;
  void DrawPanel(QPainter& p, const QRect& r, const QString& text, const QFont& font, const QColor& color);
  void DrawGauge(QPainter& p, const QRect& r);
  void UpdateAlertFont();

  TStatusBarState BarState;
  TPanelMode Mode = TPanelMode::pmClock;
  int ClockWidthValue = 96;
  TBevel Bevel = TBevel::Lowered;
  int BevelWidth = 1;
  int Space = 1;
  QFont AlertFontValue;
  bool AlertMatch = true;
  QString HintNow = QStringLiteral("Click to see system resources");
  QString HintNext = QStringLiteral("Click to see clock");
  QString PaintedClock;
  uint32_t PaintedBits = 0;
  TResourceFigures PaintedResources;
  QBasicTimer Timer;
};

}  // namespace quv
