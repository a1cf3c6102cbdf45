// The day's screen background file, written as the buffer grows: the
// timer has the lines that left the screen appended at every tick (small
// pieces, written by a thread while lines go on arriving; during fast
// output also after each received batch) and has them reach the disk every
// five seconds, so that a crash loses little and the exit only appends the
// screen's rows.
#include "base/SysError.h"
#include "session/Session.h"

namespace quv {

namespace {

constexpr int kRetryTicks = 10;  // 100 ms ticks: after a failure, a try a second
constexpr int kSyncTicks = 50;   // five seconds
// About 300 KB of lines of 80 columns: appended between two ticks when
// output is fast.
constexpr int32_t kFreshAppendLines = 4096;

}  // namespace

void TSession::DayFileTick() {
  if (!Screen.WriteThroughActive()) return;
  ++DayFileTicks;
  if (DayFileFailureTold && DayFileTicks % kRetryTicks != 0) return;
  int err = 0;
  // Written and synced beside the program: the loop never waits for the disk.
  bool ok = Screen.StartAppendScrolledLines(err);
  if (ok && DayFileTicks % kSyncTicks == 0) ok = Screen.StartSyncWriteThrough(err);
  DayFileResult(ok, err);
}

void TSession::DayFileAfterReceive() {
  // After a failure only the tick tries again.
  if (!Screen.WriteThroughActive() || DayFileFailureTold) return;
  if (Screen.Count() - Screen.Rows() - Screen.WrittenLines() < kFreshAppendLines) return;
  int err = 0;
  DayFileResult(Screen.StartAppendScrolledLines(err), err);
}

void TSession::DayFileResult(bool ok, int err) {
  if (ok) {
    DayFileFailureTold = false;
    return;
  }
  // Told once; the lines stay in memory and the next tick tries again.
  if (DayFileFailureTold) return;
  DayFileFailureTold = true;
  Reporter.ReportError(rk::FileAccess, WinCodeFromErrno(err), ScreenFile);
}

bool TSession::FinishDayFile() {
  // Written through: the screen's rows go after the lines already there.
  if (Screen.WriteThroughActive() && Screen.WriteThroughConsistent()) {
    int err = 0;
    if (Screen.AppendScrolledLines(true, err) && Screen.SyncWriteThrough(err)) {
      Screen.StopWriteThrough();
      Screen.Clear();
      Screen.CloseFile();
      return true;
    }
  }
  Screen.StopWriteThrough();
  return false;
}

}  // namespace quv
