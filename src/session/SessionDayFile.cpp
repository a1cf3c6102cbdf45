#include "session/SessionDayFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <vector>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "base/SysError.h"
#include "session/Session.h"

namespace quv {

namespace {

constexpr int kRetryTicks = 10;  // 100 ms ticks: after a failure, a try a second
constexpr int kSyncTicks = 50;   // five seconds
// About 300 KB of lines of 80 columns: appended between two ticks when
// output is fast.
constexpr int32_t kFreshAppendLines = 4096;

// "QuvWin14_12_2026.sbf" -> "QuvWin14_12_2026-other-035612.sbf": where the
// file another program put under the day's name is kept.
std::string KeptName(const std::string& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = ext ? name.substr(0, dot) : name;
  const std::string tail = ext ? name.substr(dot) : std::string();
  for (int n = 0; n < 100; ++n) {
    std::string candidate = stem + "-other-" + stamp + (n ? "-" + std::to_string(n) : std::string()) + tail;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
  return {};
}

}  // namespace

TSessionDayFile::TSessionDayFile(TSession& session) : S(session) {}

void TSessionDayFile::Open() {
  // Temporary files of a run that was killed while it saved.
  RemoveDeadRunLeftovers(S.ProgDir);
  // "QuvWin" + the date in the short format with "/" made "_" + ".sbf"; when
  // another instance has it, the names with "00".."13" before ".sbf".
  std::string date = S.DateText();
  for (char& c : date)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  const std::string base = S.ProgDir + "QuvWin" + date;
  TBrowseModel& screen = S.Screen;
  screen.FileType = TFile::ftText;
  screen.Medium = TMedium::mtDiskReadWrite;
  for (int attempt = -1; attempt < 20; ++attempt) {
    const std::string suffix = attempt < 0 ? std::string() : ByteToHex2(static_cast<uint8_t>(attempt));
    const std::string name = base + suffix + ".sbf";
    if (!FileExists(name)) {
      // What the user saw: readable by the user alone.
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    screen.FileName = name;
    if (screen.OpenFile() != 0) continue;
    File = name;
    Suffix = suffix;
    S.ViewRef.SetBusy(true);
    try {
      screen.Load(S.ViewRef.Progress());
    } catch (const std::exception&) {
      // What was read stays; the file is reported under the program's name
      // for it, as the user knows it.
      S.ViewRef.SetBusy(false);
      const uint32_t code = LastSystemError();
      S.Reporter.ReportError(rk::FileAccess, code != 0 ? code : winerr::GenFailure, S.ProgDir + "QuvWin.SBF");
      return;
    }
    S.ViewRef.SetBusy(false);
    // From now on the lines go to the file as they leave the screen (the
    // benchmark compares with QUVWIN32_NO_WRITE_THROUGH set).
    if (!std::getenv("QUVWIN32_NO_WRITE_THROUGH")) screen.StartWriteThrough();
    return;
  }
  // Twenty names in use: this run has no background file.
  screen.FileName.clear();
  File.clear();
}

bool TSessionDayFile::Append(int& err) {
  err = 0;
  TBrowseModel& screen = S.Screen;
  // Still writing: the next call looks again.
  if (screen.AppendRunning()) return true;
  if (!screen.FinishAppendScrolledLines(err)) return false;
  if (!Intact()) return screen.WriteThroughActive();
  return screen.StartAppendScrolledLines(err);
}

void TSessionDayFile::Tick() {
  ShowNotices();
  TBrowseModel& screen = S.Screen;
  if (!screen.WriteThroughActive()) return;
  ++Ticks;
  if (Ticks % kSyncTicks == 0) SyncDue = true;
  if (FailureTold && Ticks % kRetryTicks != 0) return;
  int err = 0;
  // Written and synced beside the program: the loop never waits for the disk.
  bool ok = Append(err);
  if (ok && SyncDue && screen.WriteThroughActive()) {
    SyncDue = false;
    ok = screen.StartSyncWriteThrough(err);
  }
  Result(ok, err);
}

void TSessionDayFile::AfterReceive() {
  TBrowseModel& screen = S.Screen;
  // After a failure only the tick tries again.
  if (!screen.WriteThroughActive() || FailureTold) return;
  if (screen.Count() - screen.Rows() - screen.WrittenLines() < kFreshAppendLines) return;
  int err = 0;
  Result(Append(err), err);
}

void TSessionDayFile::Result(bool ok, int err) {
  if (ok) {
    FailureTold = false;
    return;
  }
  // Told once; the lines stay in memory and the tick tries again every
  // second. The box is shown outside the timer's call, so that the tries go
  // on while it is open: the first write that works catches up.
  if (FailureTold) return;
  FailureTold = true;
  if (ReportPosted) return;
  ReportPosted = true;
  const uint32_t code = WinCodeFromErrno(err);
  S.HostRef.PostTask([this, code, alive = std::weak_ptr<int>(Alive)] {
    if (alive.expired()) return;
    TSession::TOutside outside(S);
    S.Reporter.ReportError(rk::FileAccess, code, File);
    ReportPosted = false;
  });
}

bool TSessionDayFile::Intact() {
  TBrowseModel::TBackingFileState open;
  if (!S.Screen.BackingFileState(open)) return true;
  struct stat named {};
  const bool present = ::stat(File.c_str(), &named) == 0;
  const bool replaced = !present || static_cast<uint64_t>(named.st_dev) != open.Device ||
                        static_cast<uint64_t>(named.st_ino) != open.Inode;
  if (!replaced && open.Size == open.Expected) return true;
  Recover(replaced);
  return false;
}

void TSessionDayFile::Recover(bool replaced) {
  // What another program put under the name is kept beside it; the buffer
  // goes to a new day file whole.
  std::string kept;
  struct stat named {};
  if (::lstat(File.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_size > 0) {
    kept = KeptName(File);
    if (kept.empty() || ::rename(File.c_str(), kept.c_str()) != 0) kept.clear();
  }
  int err = 0;
  const int32_t lost = S.Screen.RewriteBackingFile(File, err);
  auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  const std::string what =
      "[*** The day file " + base(File) + " was " + (replaced ? "replaced" : "changed") + " by another program";
  if (lost < 0) {
    // The exit saves the buffer whole instead.
    Notices.push_back(what + ", and no new one could be written: " + SystemErrorText(WinCodeFromErrno(err)) + "]");
    Result(false, err);
  } else {
    Notices.push_back(what + ": a new one holds the whole buffer]");
  }
  if (!kept.empty()) Notices.push_back("[*** What the other program left there is kept as " + base(kept) + "]");
  if (lost > 0)
    Notices.push_back("[*** " + std::to_string(lost) +
                      " lines of the day file were lost: the other program cut them away]");
}

void TSessionDayFile::ShowNotices() {
  if (Notices.empty()) return;
  // Between the host's lines, so that none is cut in two; a host that stays
  // in the middle of a line for three seconds gets them all the same.
  const TTerminalState& t = S.Terminal.State;
  if (t.CursorCol != t.LeftCol && ++NoticeTicks < 30) return;
  NoticeTicks = 0;
  std::vector<std::string> lines;
  lines.swap(Notices);
  for (const std::string& line : lines) S.ShowLine(line);
  // The host's next line starts below them.
  S.ShowLine("");
}

bool TSessionDayFile::Finish() {
  TBrowseModel& screen = S.Screen;
  // Written through: the screen's rows go after the lines already there.
  if (screen.WriteThroughActive() && screen.WriteThroughConsistent()) {
    int err = 0;
    bool ok = screen.FinishAppendScrolledLines(err);
    // Replaced meanwhile: the new file takes the buffer, then the rows.
    if (ok && !Intact()) ok = screen.WriteThroughActive() && screen.WriteThroughConsistent();
    if (ok && screen.AppendScrolledLines(true, err) && screen.SyncWriteThrough(err)) {
      screen.StopWriteThrough();
      screen.Clear();
      screen.CloseFile();
      return true;
    }
  }
  screen.StopWriteThrough();
  return false;
}

void TSessionDayFile::Save() {
  if (File.empty()) return;
  if (Finish()) return;
  TBrowseModel& screen = S.Screen;
  // Else the whole buffer is saved anew and renamed over the file.
  // Each running instance saves through its own temporary file.
  const std::string temp = S.ProgDir + "QuvWin" + Suffix + ".@#@";
  screen.FileName = S.ProgDir + "QuvWin.sbf";
  screen.FileType = TFile::ftText;
  IProgress* progress = S.ViewRef.Progress();
  // The day file keeps the permissions it has (new ones: the user's alone).
  struct stat st {};
  const int mode = ::stat(File.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : 0600;
  int result = 0;
  try {
    result = screen.SaveToFile(temp, progress, mode);
  } catch (const std::exception&) {
    result = -1;
  }
  if (result != 0) {
    const uint32_t code = LastSystemError();
    S.Reporter.ReportError(rk::FileAccess, code != 0 ? code : winerr::GenFailure, temp);
    return;
  }
  screen.Clear();
  screen.CloseFile();
  if (std::rename(temp.c_str(), File.c_str()) != 0) {
    S.Reporter.Show(OptionErrorBox(
        "File access error when trying save the Screen background file\rA copy is still available as file = " + temp));
  }
}

}  // namespace quv
