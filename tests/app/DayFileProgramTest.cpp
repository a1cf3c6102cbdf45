// The day's screen background file through the program as a process: what
// the host sends while the morning's lines load, files of the run readable
// by the user alone, a day file replaced or cut short under the running
// program, and a full disk while the failure's box is open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RunningProgram.h"
#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;
using quvtest::WaitFor;

namespace {

QStringList DayFiles(const std::string& home) {
  return QDir(QString::fromStdString(home)).entryList({QStringLiteral("QuvWin*.sbf")}, QDir::Files, QDir::Name);
}

std::string NewLine(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "NEW %06d", n);
  return text;
}

std::string OldLine(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "OLD %07d", n);
  return text;
}

// A host on loopback, on a thread of its own: the moment the program
// connects it sends its lines, then reads (and drops) what comes back until
// it is told to stop or may send more.
class Host {
 public:
  Host() {
    Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(Listener, reinterpret_cast<sockaddr*>(&addr), &len);
    Port = ntohs(addr.sin_port);
    ::listen(Listener, 1);
  }
  ~Host() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
    if (Fd >= 0) ::close(Fd);
    ::close(Listener);
  }
  // Accepts one connection (within 60 s) and sends first at once.
  void Serve(std::string first) {
    Thread = std::thread([this, first = std::move(first)] {
      pollfd p{Listener, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) return;
      Fd = ::accept(Listener, nullptr, nullptr);
      if (Fd < 0) return;
      Connected = true;
      SendAll(first);
      char buf[4096];
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!Stop && std::chrono::steady_clock::now() < deadline) {
        std::string more;
        {
          std::lock_guard<std::mutex> lock(M);
          more.swap(Pending);
        }
        if (!more.empty()) SendAll(more);
        pollfd r{Fd, POLLIN, 0};
        if (::poll(&r, 1, 20) == 1 && ::recv(Fd, buf, sizeof buf, 0) <= 0) break;
      }
    });
  }
  void Send(const std::string& text) {
    std::lock_guard<std::mutex> lock(M);
    Pending += text;
  }
  uint16_t Port = 0;
  std::atomic<bool> Connected{false};

 private:
  void SendAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(Fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  int Listener = -1;
  int Fd = -1;
  std::thread Thread;
  std::atomic<bool> Stop{false};
  std::mutex M;
  std::string Pending;
};

// QuvWin32 in a folder of its own (the day file's home), quvctl beside it.
class Program {
 public:
  Program(std::string home, const TempDir& runtime, bool writeThrough = true)
      : Home(std::move(home)), Runtime(runtime.path()), WriteThrough(writeThrough) {}
  ~Program() {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(10000);
    }
  }
  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUVWIN32_HOME"), QString::fromStdString(Home));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(Runtime));
    if (!WriteThrough) env.insert(QStringLiteral("QUVWIN32_NO_WRITE_THROUGH"), QStringLiteral("1"));
    return env;
  }
  bool Start() {
    Process.setProcessEnvironment(Env());
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(QStringLiteral(QUV_BIN_DIR "/QuvWin32"), {});
    return Process.waitForStarted(10000);
  }
  // The control socket is there (before the start has ended).
  bool Listening() {
    return WaitFor(
        [&] {
          return !QDir(QString::fromStdString(Runtime + "quvwin32"))
                      .entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files)
                      .isEmpty();
        },
        15000);
  }
  quvtest::Result Ctl(const QStringList& args, int ms = 120000) const { return quvtest::Quvctl(Env(), args, ms); }
  long Lines() const {
    const std::string out = Ctl({QStringLiteral("status")}, 20000).Out;
    const size_t at = out.find("lines: ");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 7));
  }
  int Terminate() {
    ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
    if (!Process.waitForFinished(60000)) {
      Process.kill();
      Process.waitForFinished(5000);
      return -1;
    }
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -2;
  }
  void Kill() {
    ::kill(static_cast<pid_t>(Process.processId()), SIGKILL);
    Process.waitForFinished(10000);
  }
  QProcess Process;

 private:
  std::string Home, Runtime;
  bool WriteThrough;
};

// A first run makes the day's file; its name is returned.
std::string MakeDayFile(const std::string& home) {
  TempDir runtime;
  Program p(home, runtime);
  if (!p.Start()) return {};
  if (!WaitFor([&] { return !DayFiles(home).isEmpty(); }, 15000)) return {};
  QThread::msleep(300);
  p.Terminate();
  const QStringList files = DayFiles(home);
  return files.size() == 1 ? home + files[0].toStdString() : std::string();
}

void WriteOldLines(const std::string& path, int count) {
  std::string text;
  text.reserve(static_cast<size_t>(count) * 13);
  for (int i = 1; i <= count; ++i) text += OldLine(i) + "\r\n";
  quvtest::WriteWholeFile(path, text);
}

// How a buffer listing or a day file reads: the old lines 1..Old in order,
// then a log-in line, then new lines in order from 1 with nothing doubled
// or missing; blank lines and further log-in lines may stand between.
struct Reading {
  int Old = 0;
  int New = 0;
  int LoggedIn = 0;
  std::string Fault;
};

Reading Read(const std::string& text, int old) {
  Reading r;
  size_t pos = 0;
  while (pos < text.size() && r.Fault.empty()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
      r.Fault = "a line holds NUL bytes";
    } else if (line.rfind("OLD ", 0) == 0) {
      if (r.LoggedIn || r.New)
        r.Fault = "an old line after the log-in line: " + line;
      else if (line != OldLine(r.Old + 1))
        r.Fault = "expected " + OldLine(r.Old + 1) + ", read " + line;
      else
        ++r.Old;
    } else if (line.rfind("Logged in at : ", 0) == 0) {
      if (r.Old != old) r.Fault = "log-in line after " + std::to_string(r.Old) + " old lines";
      ++r.LoggedIn;
    } else if (line.rfind("NEW ", 0) == 0) {
      if (!r.LoggedIn)
        r.Fault = "a new line before the log-in line: " + line;
      else if (line != NewLine(r.New + 1))
        r.Fault = "expected " + NewLine(r.New + 1) + ", read " + line;
      else
        ++r.New;
    } else if (line.find_first_not_of(' ') != std::string::npos) {
      r.Fault = "an unexpected line: " + line.substr(0, 80);
    }
  }
  return r;
}

std::string NewLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += NewLine(i) + "\r\n";
  return text;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' build runs many times slower: a day file of fewer lines.
constexpr int kOld = 200000;
#else
constexpr int kOld = 1000000;
#endif
constexpr int kNew = 20000;

}  // namespace

TEST(DayFileProgram, OutputArrivingWhileTheMorningLoadsFollowsTheMorningsLines) {
  TempDir home, runtime;
  const std::string day = MakeDayFile(home.path());
  ASSERT_FALSE(day.empty());
  WriteOldLines(day, kOld);
  Host host;
  ASSERT_EQ(WriteSettingsFile(home.file("QuvWin32.qse"), quvtest::LoopbackHostSettings(host.Port)), 0u);
  // The host sends the moment the program connects: before the load.
  host.Serve(NewLines(1, kNew));
  {
    Program p(home.path(), runtime);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(WaitFor([&] { return host.Connected.load(); }, 30000));
    // Everything shown: the old lines, the log-in line and its blank line,
    // the new lines.
    ASSERT_TRUE(WaitFor([&] { return p.Lines() >= kOld + 2 + kNew; }, 120000)) << p.Lines();
    const Reading shown = Read(p.Ctl({"screen", "--buffer"}).Out, kOld);
    EXPECT_EQ(shown.Fault, "");
    EXPECT_EQ(shown.Old, kOld);
    EXPECT_EQ(shown.LoggedIn, 1);
    EXPECT_EQ(shown.New, kNew);
    // Written through within a second or two; then the run is killed.
    QThread::msleep(2500);
    p.Kill();
  }
  // The file: the old lines, the log-in line, the new ones that had left
  // the screen, in order; at most the screen's rows are missing.
  const Reading kept = Read(quvtest::ReadWholeFile(day), kOld);
  EXPECT_EQ(kept.Fault, "");
  EXPECT_EQ(kept.Old, kOld);
  EXPECT_EQ(kept.LoggedIn, 1);
  EXPECT_GE(kept.New, kNew - 30);
  // The next start reads it back in that order.
  ::unlink(home.file("QuvWin32.qse").c_str());
  Program again(home.path(), runtime);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(WaitFor([&] { return again.Lines() >= kOld + kept.New + 3; }, 120000));
  const Reading reread = Read(again.Ctl({"screen", "--buffer"}).Out, kOld);
  EXPECT_EQ(reread.Fault, "");
  EXPECT_EQ(reread.New, kept.New);
  EXPECT_EQ(reread.LoggedIn, 2);
  EXPECT_EQ(again.Terminate(), 0);
}

TEST(DayFileProgram, AScriptsConnectDuringTheLoadRunsAfterIt) {
  TempDir home, runtime;
  const std::string day = MakeDayFile(home.path());
  ASSERT_FALSE(day.empty());
  WriteOldLines(day, kOld);
  Host host;
  TSettingsRec s = quvtest::LoopbackHostSettings(host.Port);
  s.ConnectNetworkAtStart = 0;
  ASSERT_EQ(WriteSettingsFile(home.file("QuvWin32.qse"), s), 0u);
  host.Serve(NewLines(1, kNew));
  Program p(home.path(), runtime);
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(p.Listening());
  // Asked while the morning's lines load: it waits for the load, then
  // connects.
  const quvtest::Result connect = p.Ctl({"run", "connect-network"});
  EXPECT_EQ(connect.Code, 0) << connect.Err;
  ASSERT_TRUE(WaitFor([&] { return host.Connected.load(); }, 30000));
  ASSERT_TRUE(WaitFor([&] { return p.Lines() >= kOld + 2 + kNew; }, 120000)) << p.Lines();
  const Reading shown = Read(p.Ctl({"screen", "--buffer"}).Out, kOld);
  EXPECT_EQ(shown.Fault, "");
  EXPECT_EQ(shown.Old, kOld);
  EXPECT_EQ(shown.New, kNew);
  // An orderly exit keeps every line.
  EXPECT_EQ(p.Terminate(), 0);
  const Reading kept = Read(quvtest::ReadWholeFile(day), kOld);
  EXPECT_EQ(kept.Fault, "");
  EXPECT_EQ(kept.Old, kOld);
  EXPECT_EQ(kept.LoggedIn, 1);
  EXPECT_EQ(kept.New, kNew);
}

TEST(DayFileProgram, TheFullSaveIsTheUsersAloneAndADeadRunsLeftoversGo) {
  TempDir home, runtime;
  const std::string day = MakeDayFile(home.path());
  ASSERT_FALSE(day.empty());
  // A run killed in the middle of its save left its temporary file; one of
  // a run that still runs (this test) stays.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = home.file("QuvWin.@#@.~" + std::to_string(gone) + "-0");
  const std::string alive = home.file("QuvWin.@#@.~" + std::to_string(::getpid()) + "-0");
  quvtest::WriteWholeFile(dead, "half a save\r\n");
  quvtest::WriteWholeFile(alive, "another run's save\r\n");
  ::chmod(day.c_str(), 0644);
  {
    // Without write-through the exit saves the buffer whole.
    Program p(home.path(), runtime, false);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(WaitFor([&] { return p.Lines() > 0; }, 15000));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dead)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(alive)));
    EXPECT_EQ(p.Terminate(), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(day.c_str(), &st), 0);
  // The saved file keeps the mode the user gave it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::unlink(day.c_str());
  {
    Program p(home.path(), runtime, false);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(WaitFor([&] { return p.Lines() > 0; }, 15000));
    EXPECT_EQ(p.Terminate(), 0);
  }
  ASSERT_EQ(::stat(day.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(quvtest::ReadWholeFile(day).find("Logged in at : "), std::string::npos);
  ::unlink(alive.c_str());
}

namespace {

// A program connected at start to a host that sends lines on request.
struct HostedRun {
  TempDir Home, Runtime;
  Host Peer;
  std::unique_ptr<Program> P;
  std::string Day;
  explicit HostedRun(const std::string& home = {}) : HomePath(home.empty() ? Home.path() : home) {
    EXPECT_EQ(WriteSettingsFile(HomePath + "QuvWin32.qse", quvtest::LoopbackHostSettings(Peer.Port)), 0u);
    Peer.Serve({});
    P = std::make_unique<Program>(HomePath, Runtime);
    EXPECT_TRUE(P->Start());
    EXPECT_TRUE(WaitFor([&] { return Peer.Connected.load(); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return DayFiles(HomePath).size() == 1; }, 15000));
    if (DayFiles(HomePath).size() == 1) Day = HomePath + DayFiles(HomePath)[0].toStdString();
  }
  // Sends the lines and waits until the buffer has them.
  bool Show(int from, int to) {
    const long before = P->Lines();
    Peer.Send(NewLines(from, to));
    return WaitFor([&] { return P->Lines() >= before + (to - from + 1); }, 60000);
  }
  std::string HomePath;
};

}  // namespace

TEST(DayFileProgram, ADayFileReplacedUnderTheProgramGetsTheWholeBufferAgain) {
  HostedRun run;
  ASSERT_FALSE(run.Day.empty());
  ASSERT_TRUE(run.Show(1, 3000));
  ASSERT_TRUE(WaitFor([&] { return quvtest::ReadWholeFile(run.Day).find(NewLine(2900)) != std::string::npos; }, 15000));
  // An editor's save: a new file renamed over the name.
  const std::string edited = run.Day + ".edit";
  quvtest::WriteWholeFile(edited, "EDITED BY HAND\r\n");
  ASSERT_EQ(::rename(edited.c_str(), run.Day.c_str()), 0);
  ASSERT_TRUE(run.Show(3001, 6000));
  // Within a second or two the day file holds every line again.
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string text = quvtest::ReadWholeFile(run.Day);
        return text.find(NewLine(1) + "\r\n") != std::string::npos && text.find(NewLine(5900)) != std::string::npos;
      },
      15000));
  const std::string buffer = run.P->Ctl({"screen", "--buffer"}).Out;
  const size_t told = buffer.find("was replaced by another program");
  ASSERT_NE(told, std::string::npos);
  EXPECT_EQ(buffer.find("was replaced by another program", told + 1), std::string::npos);
  EXPECT_EQ(run.P->Terminate(), 0);
  std::string text = quvtest::ReadWholeFile(run.Day);
  // The notices aside, every line in order.
  int notices = 0;
  for (size_t at; (at = text.find("[*** ")) != std::string::npos; ++notices)
    text.erase(at, text.find('\n', at) + 1 - at);
  EXPECT_EQ(notices, 2);
  const Reading kept = Read(text, 0);
  EXPECT_EQ(kept.Fault, "");
  EXPECT_EQ(kept.New, 6000);
  // What the editor wrote is kept beside it.
  const QStringList others =
      QDir(QString::fromStdString(run.HomePath)).entryList({QStringLiteral("QuvWin*-other-*.sbf")}, QDir::Files);
  ASSERT_EQ(others.size(), 1);
  EXPECT_EQ(quvtest::ReadWholeFile(run.HomePath + others[0].toStdString()), "EDITED BY HAND\r\n");
}

TEST(DayFileProgram, ADayFileCutShortUnderTheProgramIsWrittenAgainWithoutHoles) {
  HostedRun run;
  ASSERT_FALSE(run.Day.empty());
  ASSERT_TRUE(run.Show(1, 3000));
  ASSERT_TRUE(WaitFor([&] { return quvtest::ReadWholeFile(run.Day).find(NewLine(2900)) != std::string::npos; }, 15000));
  ASSERT_EQ(::truncate(run.Day.c_str(), 0), 0);
  ASSERT_TRUE(run.Show(3001, 6000));
  EXPECT_TRUE(WaitFor([&] { return quvtest::ReadWholeFile(run.Day).find(NewLine(5900)) != std::string::npos; }, 15000));
  const std::string buffer = run.P->Ctl({"screen", "--buffer"}).Out;
  EXPECT_NE(buffer.find("was changed by another program"), std::string::npos);
  EXPECT_EQ(run.P->Terminate(), 0);
  const std::string text = quvtest::ReadWholeFile(run.Day);
  // No NULs, no hole: the lines after the cut follow in order.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_LT(text.size(), 1000000u);
  for (int i : {3001, 4500, 6000}) EXPECT_NE(text.find(NewLine(i) + "\r\n"), std::string::npos) << i;
  EXPECT_LT(text.find(NewLine(3001)), text.find(NewLine(6000)));
}

TEST(DayFileProgram, WritesGoOnWhileTheFullDisksBoxIsOpen) {
  TempDir mountPoint;
  // A small file system of its own that the test can fill.
  QProcess mount;
  mount.start(QStringLiteral("mount"),
              {"-t", "tmpfs", "-o", "size=4m", "tmpfs", QString::fromStdString(mountPoint.path())});
  if (!mount.waitForFinished(10000) || mount.exitCode() != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string Path;
    ~Unmount() { QProcess::execute(QStringLiteral("umount"), {"-l", QString::fromStdString(Path)}); }
  } unmount{mountPoint.path()};
  {
    HostedRun run(mountPoint.path());
    ASSERT_FALSE(run.Day.empty());
    ASSERT_TRUE(run.Show(1, 100));
    // The disk fills up.
    const std::string filler = mountPoint.file("filler");
    {
      std::FILE* f = std::fopen(filler.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
    ASSERT_TRUE(run.Show(101, 3000));
    // Told in a box.
    std::string status;
    ASSERT_TRUE(WaitFor(
        [&] {
          status = run.P->Ctl({"status"}, 20000).Out;
          return status.find("box: ") != std::string::npos;
        },
        20000));
    EXPECT_NE(status.find(run.Day.substr(run.Day.rfind('/') + 1)), std::string::npos) << status;
    // Space comes back while the box is open: the lines reach the file.
    ::unlink(filler.c_str());
    EXPECT_TRUE(WaitFor(
        [&] { return quvtest::ReadWholeFile(run.Day).find(NewLine(2900) + "\r\n") != std::string::npos; }, 15000));
    EXPECT_NE(run.P->Ctl({"status"}, 20000).Out.find("box: "), std::string::npos);
    EXPECT_EQ(run.P->Ctl({"box", "--ok"}).Code, 0);
    EXPECT_EQ(run.P->Terminate(), 0);
    const Reading kept = Read(quvtest::ReadWholeFile(run.Day), 0);
    EXPECT_EQ(kept.Fault, "");
    EXPECT_EQ(kept.New, 3000);
  }
}
