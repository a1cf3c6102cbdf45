/*
 * Implements the pty-pair test helpers. The constructor starts socat in a child process, linking
 * two raw pty ends into a temporary directory, and waits for both links to appear; the destructor
 * terminates the child and reaps it. The free functions open a peer end in raw mode, run a program
 * with a chosen standard input and capture its output, write a whole buffer, and read with a
 * deadline.
 */
#include "SocatPair.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace quvtest {

namespace {
bool Exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

SocatPair::SocatPair() : A(Dir.file("a")), B(Dir.file("b")) {
  std::string left = "pty,raw,echo=0,link=" + A;
  std::string right = "pty,raw,echo=0,link=" + B;
  Pid = ::fork();
  if (Pid == 0) {
    // In the child, socat's output and diagnostics go to /dev/null. If exec fails, the child exits
    // with 127 through _exit, so no parent-side cleanup runs in it.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("socat", "socat", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls up to 500 times at 10 ms, about five seconds, for both links. Ok stays false if fork
  // failed or the links never appear.
  for (int i = 0; i < 500 && Pid > 0; ++i) {
    if (Exists(A) && Exists(B)) {
      Ok = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SocatPair::~SocatPair() {
  // Only a started child is signalled, and it is then waited for so that no zombie remains.
  if (Pid > 0) {
    ::kill(Pid, SIGTERM);
    int status = 0;
    ::waitpid(Pid, &status, 0);
  }
}

int OpenPeer(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Raw mode lets the peer pass bytes through unchanged, with no echo or line editing.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

RunResult RunProgram(const std::vector<std::string>& argv, int stdinFd) {
  RunResult r;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    // The given descriptor becomes the child's standard input, which lets stty inspect a line that
    // another descriptor holds.
    if (stdinFd >= 0) ::dup2(stdinFd, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[4096];
  ssize_t n;
  // Reads until end of file, retrying on EINTR. The parent closed its write end first, so end of
  // file comes once the child closes its output.
  while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) r.Out.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal reports -1 instead of an exit code.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult RunProgram(const std::vector<std::string>& argv) { return RunProgram(argv, -1); }

std::string SttyOf(int fd) { return RunProgram({"stty", "-a"}, fd).Out; }

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string ReadFor(int fd, size_t size, int timeoutMs) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // Timeouts and poll errors loop back to the deadline check. Reads never ask for more than the
    // remaining size, and a read of 0 stops early.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, size - got.size()));
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0) break;
  }
  return got;
}

}  // namespace quvtest
