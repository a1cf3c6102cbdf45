// quvctl as its users run it: a child process with a private runtime folder
// and program directory. Its command line and exit codes, the choice of the
// instance from the .info files, and its side of the protocol against a tiny
// scripted server on a socket in the runtime folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace {

struct Result {
  int Exit = -1;  // 128 + the signal when a signal ended it
  std::string Out, Err;
};

using TEnv = std::map<std::string, std::optional<std::string>>;

// Runs quvctl with `args` and the environment changed by `env` (a value of
// nothing removes the variable). `onOut` sees the standard output read so far.
Result RunQuvctl(const std::vector<std::string>& args, const TEnv& env,
                 const std::function<void(pid_t, const std::string&)>& onOut = {}) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) envText.push_back(name + "=" + *value);
  const std::string program = QUV_BIN_DIR "/quvctl";
  std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(null);
  close(out[1]);
  close(err[1]);
  Result r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* text[2] = {&r.Out, &r.Err};
  for (int openPipes = 2; openPipes > 0;) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
        continue;
      }
      text[i]->append(buf, static_cast<size_t>(n));
      if (i == 0 && onOut) onOut(pid, r.Out);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A pid no process has: a child that was started and reaped.
long DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Answers one connection with a script: each step reads one request line and
// sends its reply; a step with Close ends the connection after its reply.
// After the script it reads until the client closes. Keeps what it received.
class FakeServer {
 public:
  struct Step {
    std::string Reply;
    bool Close = false;
  };

  FakeServer(const std::string& socketPath, std::vector<Step> steps) : Steps(std::move(steps)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    unlink(socketPath.c_str());
    Listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = bind(Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(Listen, 4) == 0 &&
                    pipe2(Stop, O_CLOEXEC) == 0;
    EXPECT_TRUE(ok) << socketPath << ": " << std::strerror(errno);
    if (ok) Thread = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    Finish();
    close(Listen);
    if (Stop[0] >= 0) close(Stop[0]), close(Stop[1]);
  }
  // The request lines received; call after the client ended.
  std::vector<std::string> Received() {
    Finish();
    return Lines;
  }

 private:
  std::vector<Step> Steps;
  int Listen = -1, Stop[2] = {-1, -1};
  std::thread Thread;
  std::vector<std::string> Lines;

  // The client has ended: what it sent is read to its end, then the server
  // stops (also when the client never connected).
  void Finish() {
    if (!Thread.joinable()) return;
    const char byte = 1;
    EXPECT_EQ(write(Stop[1], &byte, 1), 1);
    Thread.join();
  }
  // Waits for fd; false when it has nothing and the server is to stop.
  bool Wait(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {Stop[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return fds[0].revents != 0;
  }
  // The next line; false at the end of the connection.
  bool ReadLine(int fd, std::string& pending, std::string& line) {
    for (;;) {
      const size_t lf = pending.find('\n');
      if (lf != std::string::npos) {
        line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        return true;
      }
      char buf[65536];
      if (!Wait(fd)) return false;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  void Serve() {
    if (!Wait(Listen)) return;
    const int fd = accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string pending, line;
    bool open = true;
    for (const Step& step : Steps) {
      if (!ReadLine(fd, pending, line)) {
        open = false;
        break;
      }
      Lines.push_back(line);
      if (send(fd, step.Reply.data(), step.Reply.size(), MSG_NOSIGNAL) < 0) open = false;
      if (step.Close) open = false;
      if (!open) break;
    }
    while (open && ReadLine(fd, pending, line)) Lines.push_back(line);
    close(fd);
  }
};

class Quvctl : public ::testing::Test {
 protected:
  quvtest::TempDir Dir;
  const std::string Runtime = Dir.file("xdg");
  const std::string Folder = Runtime + "/quvwin32";
  const std::string Home = Dir.file("home");  // QUVWIN32_HOME
  TEnv Env;

  void SetUp() override {
    ASSERT_EQ(mkdir(Runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    Env = {{"XDG_RUNTIME_DIR", Runtime}, {"QUVWIN32_HOME", Home}, {"TMPDIR", std::nullopt}};
  }

  std::string Sock(long pid) const { return Folder + "/" + std::to_string(pid) + ".sock"; }
  // An instance's .info file and, unless a server binds it, a plain file as
  // its socket (which refuses connections).
  void Info(long pid, const std::string& programDir, bool socketFile = true, const std::string& folder = "") {
    const std::string base = (folder.empty() ? Folder : folder) + "/" + std::to_string(pid);
    quvtest::WriteWholeFile(base + ".info", "pid=" + std::to_string(pid) + "\nprogramdir=" + programDir +
                                                "\nsettings=" + programDir + "QuvWin32.qse\n");
    if (socketFile) quvtest::WriteWholeFile(base + ".sock", "");
  }
  Result Run(const std::vector<std::string>& args, const std::function<void(pid_t, const std::string&)>& onOut = {}) {
    return RunQuvctl(args, Env, onOut);
  }
  // The test process as the instance of Home, answered by a scripted server.
  std::unique_ptr<FakeServer> Serve(std::vector<FakeServer::Step> steps) {
    Info(getpid(), Home + "/", false);
    return std::make_unique<FakeServer>(Sock(getpid()), std::move(steps));
  }
};

TEST_F(Quvctl, HelpAndVersionExitZero) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(help.Out.rfind("usage: quvctl [--pid N] VERB", 0), 0u) << help.Out;
  for (const char* verb : {"list", "commands", "run", "type", "key", "screen", "status", "dde", "link"})
    EXPECT_NE(help.Out.find(std::string("  ") + verb + " "), std::string::npos) << verb;
  EXPECT_EQ(help.Err, "");
  const Result version = Run({"--version"});
  EXPECT_EQ(version.Exit, 0);
  EXPECT_EQ(version.Out, "quvctl 0.46\n");
}

TEST_F(Quvctl, BadUsageExitsTwoBeforeLookingForAnInstance) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus", "status"},
      {"--pid"},
      {"--pid", "x", "status"},
      {"--pid", "0", "status"},
      {"run"},
      {"run", "--wait"},
      {"run", "--maybe", "connect-serial"},
      {"run", "--yes", "--no", "exit"},
      {"type"},
      {"type", "--enter"},
      {"type", "a", "b"},
      {"key"},
      {"dde"},
      {"screen", "x"},
      {"screen", "--all"},
      {"status", "x"},
      {"commands", "--buffer"},
      {"list", "x"},
      {"link", "--lines", "x"},
      {"link", "--lines"},
      {"link", "--lines", "0"},
      {"link", "--seconds", "-1"},
      {"link", "--seconds", "soon"},
      {"link", "extra"},
      {"type", std::string(70000, 'a')},
      {"type", std::string(65529, 'a')},   // one byte over with "type\t0\t" and the LF
      {"type", std::string(21843, '\t')},  // short, but too long once escaped
      {"dde", std::string(70000, 'a')},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += "[" + a.substr(0, 20) + "]";
    const Result r = Run(args);
    EXPECT_EQ(r.Exit, 2) << shown << " " << r.Err;
    EXPECT_EQ(r.Err.rfind("quvctl: ", 0), 0u) << shown << " " << r.Err;
    EXPECT_EQ(r.Out, "") << shown;
  }
}

TEST_F(Quvctl, ListShowsLiveInstancesWithTheirSocketByPid) {
  // The runtime folder of XDG_RUNTIME_DIR, else of TMPDIR.
  const std::string tmp = Dir.file("tmp"), tmpFolder = tmp + "/quvwin32-" + std::to_string(getuid());
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(tmpFolder.c_str(), 0700), 0);
  struct Case {
    TEnv Env;
    std::string Folder;
  };
  for (const Case& c : {Case{{{"XDG_RUNTIME_DIR", Runtime}, {"TMPDIR", tmp}}, Folder},
                        Case{{{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", tmp}}, tmpFolder}}) {
    Info(DeadPid(), "/dead/", true, c.Folder);
    Info(getpid(), "/me/", true, c.Folder);
    Info(getppid(), "/parent/", true, c.Folder);
    Info(1, "/no-socket/", false, c.Folder);
    quvtest::WriteWholeFile(c.Folder + "/notes.txt", "pid=1\n");
    Env = c.Env;
    const Result r = Run({"list"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    const long low = std::min<long>(getpid(), getppid()), high = std::max<long>(getpid(), getppid());
    const auto row = [](long pid) {
      const std::string dir = pid == getpid() ? "/me/" : "/parent/";
      return std::to_string(pid) + "\t" + dir + "\t" + dir + "QuvWin32.qse\n";
    };
    EXPECT_EQ(r.Out, row(low) + row(high)) << c.Folder;
    EXPECT_EQ(r.Err, "");
  }
  // An empty or missing runtime folder lists nothing.
  Env = {{"XDG_RUNTIME_DIR", Dir.file("none")}};
  const Result none = Run({"list"});
  EXPECT_EQ(none.Exit, 0);
  EXPECT_EQ(none.Out, "");
}

TEST_F(Quvctl, TalksToTheInstanceOfTheProgramDirectoryOrPid) {
  char bin[PATH_MAX];
  ASSERT_NE(realpath(QUV_BIN_DIR, bin), nullptr);
  const bool binWritable = access(bin, W_OK) == 0;
  struct Case {
    const char* What;
    std::optional<std::string> HomeEnv;  // QUVWIN32_HOME
    std::string ServedDir, DecoyDir;     // program directories of the served and the other instance
    std::vector<std::string> Prefix;
  };
  const std::string pid = std::to_string(getpid());
  const std::vector<Case> cases = {
      {"plain", Home, Home + "/", "/elsewhere/", {}},
      {"uncleaned home", Home + "//sub/./../", Home + "/", "/elsewhere/", {}},
      {"info without slash", Home, Home, Home + "/x/", {}},
      {"beside quvctl", std::nullopt, std::string(bin) + "/", Home + "/", {}},
      {"by pid", Home, "/elsewhere/", Home + "/", {"--pid", pid}},
  };
  for (const Case& c : cases) {
    if (!c.HomeEnv && !binWritable) continue;  // the user's data folder would be meant
    Env["QUVWIN32_HOME"] = c.HomeEnv;
    Info(getppid(), c.DecoyDir);  // refuses connections
    Info(getpid(), c.ServedDir, false);
    FakeServer server(Sock(getpid()), {{"O\tconnection: none\nX\t0\n"}});
    std::vector<std::string> args = c.Prefix;
    args.push_back("status");
    const Result r = Run(args);
    EXPECT_EQ(r.Exit, 0) << c.What << ": " << r.Err;
    EXPECT_EQ(r.Out, "connection: none\n") << c.What;
    EXPECT_EQ(server.Received(), std::vector<std::string>{"status"}) << c.What;
  }
}

TEST_F(Quvctl, NoInstanceExitsThreeAndSeveralExitTwo) {
  struct Case {
    const char* What;
    std::vector<std::pair<long, std::string>> Instances;  // pid, program directory
    bool Sockets;                                         // each has a (refusing) socket file
    std::vector<std::string> Args;
    int Exit;
  };
  const long me = getpid(), parent = getppid();
  const std::vector<Case> cases = {
      {"empty folder", {}, true, {"status"}, 3},
      {"other program directory", {{me, "/elsewhere/"}}, true, {"status"}, 3},
      {"dead process", {{DeadPid(), Home + "/"}}, true, {"commands"}, 3},
      {"no socket", {{me, Home + "/"}}, false, {"status"}, 3},
      {"socket refuses", {{me, Home + "/"}}, true, {"screen"}, 3},
      {"pid not running", {{me, Home + "/"}}, true, {"--pid", std::to_string(DeadPid()), "status"}, 3},
      {"two instances", {{me, Home + "/"}, {parent, Home}}, true, {"status"}, 2},
  };
  for (const Case& c : cases) {
    quvtest::TempDir runtime;
    Env["XDG_RUNTIME_DIR"] = runtime.path();
    const std::string folder = runtime.file("quvwin32");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const auto& [pid, dir] : c.Instances) Info(pid, dir, c.Sockets, folder);
    const Result r = Run(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << c.What << ": " << r.Err;
    EXPECT_EQ(r.Err.rfind("quvctl: ", 0), 0u) << c.What << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << c.What;
    if (c.Exit == 2) {
      EXPECT_NE(r.Err.find(" " + std::to_string(me)), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find(" " + std::to_string(parent)), std::string::npos) << r.Err;
    }
  }
  Env["XDG_RUNTIME_DIR"] = Dir.file("missing");
  EXPECT_EQ(Run({"status"}).Exit, 3);
}

TEST_F(Quvctl, SendsEachVerbAsOneEscapedRequest) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"status"}, "status"},
      {{"commands"}, "commands"},
      {{"run", "connect-serial"}, "run\tdefault\t0\tconnect-serial"},
      {{"run", "--yes", "--wait", "open-settings", "/a b/x.qse"}, "run\tyes\t1\topen-settings\t/a b/x.qse"},
      {{"run", "--no", "scroll-back", "--wait"}, "run\tno\t0\tscroll-back\t--wait"},
      {{"type", "a\tb%c"}, "type\t0\ta%09b%25c"},
      {{"type", "--enter", "x\ny\r\x7f\x01\xC3\xA9~"}, "type\t1\tx%0Ay%0D%7F%01\xC3\xA9~"},
      {{"type", "--", "--enter"}, "type\t0\t--enter"},
      {{"type", "--enter", ""}, "type\t1\t"},
      {{"key", "F1", "Ctrl+Shift+A", "%", "Bogus"}, "key\tF1\tCtrl+Shift+A\t%25\tBogus"},
      {{"screen"}, "screen\t0\t0"},
      {{"screen", "--cursor", "--buffer"}, "screen\t1\t1"},
      {{"screen", "--cursor"}, "screen\t0\t1"},
      {{"screen", "--attributes", "--buffer"}, "screen\t1\t0\t1"},
      {{"type", std::string(65528, 'a')}, "type\t0\t" + std::string(65528, 'a')},  // 65536 with its LF
  };
  for (const auto& [args, request] : cases) {
    auto server = Serve({{"X\t0\n"}});
    const Result r = Run(args);
    EXPECT_EQ(r.Exit, 0) << request.substr(0, 40) << ": " << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(server->Received(), std::vector<std::string>{request});
  }
}

TEST_F(Quvctl, PrintsTheAnswerAndExitsWithItsCode) {
  struct Case {
    std::string Reply;
    bool Close;
    int Exit;
    std::string Out, Err;  // Err: what standard error starts with
  };
  const std::vector<Case> cases = {
      {"O\tconnection: none\nX\t0\n", false, 0, "connection: none\n", ""},
      {"O\ta%0Db%25%09c\xC3\xA9%0d%zz%\nO\nO\t\nX\t0\n", false, 0, "a\\x0db%\tc\xC3\xA9\\x0d%zz%\n\n\n", ""},
      {"O\tconnect-serial\tenabled\t-\nX\t0\n", false, 0, "connect-serial\tenabled\t-\n", ""},
      {"E\tNo port opened.\nX\t1\n", false, 1, "", "No port opened.\n"},
      {"E\tunknown command id%3A bogus\nX\t2\n", false, 2, "", "unknown command id: bogus\n"},
      {"L\tnot a link\nQ\tfuture kind\nX\t0\n", false, 0, "", ""},
      {"O\tpartial\n", true, 1, "partial\n", "quvctl: "},
      {"O\thalf a li", true, 1, "", "quvctl: "},
      {"", true, 1, "", "quvctl: "},
      {"X\tlater\n", false, 1, "", "quvctl: "},
  };
  for (const Case& c : cases) {
    auto server = Serve({{c.Reply, c.Close}});
    const Result r = Run({"status"});
    EXPECT_EQ(r.Exit, c.Exit) << c.Reply;
    EXPECT_EQ(r.Out, c.Out) << c.Reply;
    // A message of quvctl's own is only looked at for its start.
    EXPECT_EQ(c.Err == "quvctl: " ? r.Err.substr(0, c.Err.size()) : r.Err, c.Err) << c.Reply;
    EXPECT_EQ(server->Received(), std::vector<std::string>{"status"});
  }
}

// What the lines carry comes from peers (FTP names, the host's screen, box
// texts): no control character reaches the terminal unless --raw is given.
TEST_F(Quvctl, PrintsControlCharactersEscapedUnlessRaw) {
  struct Case {
    std::string Wire;     // the field as the program sends it
    std::string Printed;  // as quvctl prints it
  };
  const std::vector<Case> cases = {
      {"esc %1B]0;PWNED%07 %1B[31m red.txt", "esc \\x1b]0;PWNED\\x07 \\x1b[31m red.txt"},
      {"nul%00 cr%0D lf%0A bs%08 del%7F us%1F", "nul\\x00 cr\\x0d lf\\x0a bs\\x08 del\\x7f us\\x1f"},
      {"a%09b", "a\tb"},
      // A backslash is doubled only where it could be read as an escape.
      {"C:\\QUV\\LOAD.GLS end\\", "C:\\QUV\\LOAD.GLS end\\"},
      {"\\x41 \\\\ \\%1B x\\", "\\\\x41 \\\\\\ \\\\\\x1b x\\"},
      // Latin-1 text of the screen stays; its C1 controls do not.
      {"caf\xE9 \xA0\xFF \x9B"
       "2J \x85 \x80",
       "caf\xE9 \xA0\xFF \\x9b2J \\x85 \\x80"},
      // UTF-8 stays, also with bytes 128-159 inside a character; the
      // characters U+0080-U+009F do not.
      {"\xC3\xA9 \xE2\x82\xAC \xC3\x9F \xC2\xA0", "\xC3\xA9 \xE2\x82\xAC \xC3\x9F \xC2\xA0"},
      {"\xC2\x9B"
       "2J \xC2\x85",
       "\\xc2\\x9b2J \\xc2\\x85"},
      // Not UTF-8: an overlong form, a surrogate, a cut character.
      {"\xC0\x9B \xED\xA0\x80 \xE2\x82", "\xC0\\x9b \xED\xA0\\x80 \xE2\\x82"},
  };
  for (const Case& c : cases) {
    const std::string reply = "O\t" + c.Wire + "\nE\t" + c.Wire + "\nX\t1\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status"}, {"--raw", "status"}, {"run", "--raw", "ftp-remote"}}) {
      const bool raw = args.size() > 1;
      auto server = Serve({{reply}});
      const Result r = Run(args);
      std::string bytes;  // the field unescaped
      for (size_t i = 0; i < c.Wire.size(); ++i) {
        if (c.Wire[i] == '%') {
          bytes += static_cast<char>(std::stoi(c.Wire.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          bytes += c.Wire[i];
        }
      }
      const std::string want = (raw ? bytes : c.Printed) + "\n";
      EXPECT_EQ(r.Exit, 1) << c.Wire;
      EXPECT_EQ(r.Out, want) << c.Wire << (raw ? " raw" : "");
      EXPECT_EQ(r.Err, want) << c.Wire << (raw ? " raw" : "");
      if (!raw) {
        for (const char ch : r.Out + r.Err) {
          const auto b = static_cast<unsigned char>(ch);
          EXPECT_TRUE(b == '\t' || b == '\n' || (b >= 32 && b != 127)) << c.Wire << ": byte " << int(b);
        }
      }
    }
  }
  // The link's lines are the host's too.
  auto server = Serve({{"X\t0\n"}, {"X\t0\nL\tred %1B[31mALARM%07\n"}});
  const Result link = Run({"link", "--lines", "1"});
  EXPECT_EQ(link.Out, "red \\x1b[31mALARM\\x07\n");
}

// A name printed by ftp-remote is taken back by ftp-queue-receive and ftp-cd
// as the bytes it stands for; with --raw as it is.
TEST_F(Quvctl, RemoteNamesAreTakenAsPrinted) {
  const std::vector<std::string> names = {"esc %1B]0;PWNED%07 red.txt",
                                          "nul%00 cr%0D.txt",
                                          "C:\\dir\\x41\\",
                                          "\\\\%1B\\x\\%7F",
                                          "plain \\ name",
                                          "caf\xE9 \x9B"};
  for (const std::string& wire : names) {
    auto server = Serve({{"O\t" + wire + "\nX\t0\n"}});
    const Result remote = Run({"run", "ftp-remote"});
    ASSERT_EQ(remote.Exit, 0) << wire;
    ASSERT_FALSE(remote.Out.empty());
    const std::string printed = remote.Out.substr(0, remote.Out.size() - 1);
    for (const char* id : {"ftp-queue-receive", "ftp-cd"}) {
      auto again = Serve({{"X\t0\n"}});
      EXPECT_EQ(Run({"run", id, printed}).Exit, 0);
      EXPECT_EQ(again->Received(), std::vector<std::string>{std::string("run\tdefault\t0\t") + id + "\t" + wire})
          << printed;
    }
  }
  // --raw takes the name as it is; other commands take their arguments so.
  const std::vector<std::pair<std::vector<std::string>, std::string>> asIs = {
      {{"--raw", "run", "ftp-cd", "a\\x1b"}, "run\tdefault\t0\tftp-cd\ta\\x1b"},
      {{"run", "--raw", "ftp-queue-receive", "a\\x1b"}, "run\tdefault\t0\tftp-queue-receive\ta\\x1b"},
      {{"run", "ftp-local", "a\\x1b"}, "run\tdefault\t0\tftp-local\ta\\x1b"},
  };
  for (const auto& [args, request] : asIs) {
    auto server = Serve({{"X\t0\n"}});
    EXPECT_EQ(Run(args).Exit, 0) << request;
    EXPECT_EQ(server->Received(), std::vector<std::string>{request});
  }
}

TEST_F(Quvctl, DdeOpensAConversationAndSendsOneExecute) {
  {
    auto server = Serve({{"X\t0\n"}, {"O\tdone\nE\tUnable to execute a macro \nX\t1\n"}});
    const Result r = Run({"dde", "000hello", "003a\tb"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "done\n");
    EXPECT_EQ(r.Err, "Unable to execute a macro \n");
    EXPECT_EQ(server->Received(), (std::vector<std::string>{"dde-open", "execute\t000hello\t003a%09b"}));
  }
  // A conversation that cannot be opened sends no execute.
  auto server = Serve({{"E\tbusy\nX\t1\n"}});
  const Result r = Run({"dde", "000x"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "busy\n");
  EXPECT_EQ(server->Received(), std::vector<std::string>{"dde-open"});
}

TEST_F(Quvctl, LinkPrintsLinkLinesUntilItsEnd) {
  const std::string hello = "L\t001001Serial\nL\t000Version : 0.46\n";
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    std::string Reply;
    bool Close;
    int Exit;
    std::string Out, Err;
  };
  const std::vector<Case> cases = {
      {"two lines",
       {"--lines", "2"},
       "L\tfirst\nE\tnote\nX\t0\nL\tsec%09ond\nL\tthird\n",
       false,
       0,
       "first\nsec\tond\n",
       "note\n"},
      {"server closes", {}, hello + "X\t0\nL\tABC%25\n", true, 0, "001001Serial\n000Version : 0.46\nABC%\n", ""},
      {"seconds pass", {"--seconds", "0.2"}, hello + "X\t0\n", false, 0, "001001Serial\n000Version : 0.46\n", ""},
      {"refused",
       {"--lines", "5"},
       "E\tUnable to set the link\nX\t1\nL\tlate\n",
       false,
       1,
       "",
       "Unable to set the link\n"},
      {"closed before the answer", {}, "L\tonly\n", true, 1, "only\n", "quvctl: "},
  };
  for (const Case& c : cases) {
    auto server = Serve({{"X\t0\n"}, {c.Reply, c.Close}});
    std::vector<std::string> args{"link"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.Exit, c.Exit) << c.What << ": " << r.Err;
    EXPECT_EQ(r.Out, c.Out) << c.What;
    EXPECT_EQ(c.Err == "quvctl: " ? r.Err.substr(0, c.Err.size()) : r.Err, c.Err) << c.What;
    EXPECT_EQ(server->Received(), (std::vector<std::string>{"dde-open", "execute\t002QUVCTL LINK"})) << c.What;
  }
}

TEST_F(Quvctl, LinkEndsInOrderOnSigintAndSigterm) {
  for (const int sig : {SIGINT, SIGTERM}) {
    auto server = Serve({{"X\t0\n"}, {"L\t001002Network\nX\t0\n"}});
    bool signalled = false;
    const Result r = Run({"link"}, [&](pid_t child, const std::string& out) {
      if (!signalled && out.find("001002Network\n") != std::string::npos) {
        signalled = true;
        kill(child, sig);
      }
    });
    EXPECT_TRUE(signalled);
    EXPECT_EQ(r.Exit, 0) << sig << ": " << r.Err;
    EXPECT_EQ(r.Out, "001002Network\n");
    // The server saw the connection close.
    EXPECT_EQ(server->Received(), (std::vector<std::string>{"dde-open", "execute\t002QUVCTL LINK"}));
  }
}

}  // namespace

// quvctl sends nothing through a runtime folder that someone else could
// have filled: one others may write to, or one of another user.
TEST_F(Quvctl, TrustsOnlyAFolderOfTheUserThatNobodyElseWrites) {
  ASSERT_EQ(chmod(Folder.c_str(), 0777), 0);
  {
    auto server = Serve({{"X\t0\n"}});
    const Result r = Run({"type", "--enter", "PASSWORD"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("written by others"), std::string::npos) << r.Err;
    EXPECT_TRUE(server->Received().empty());
    EXPECT_EQ(Run({"list"}).Exit, 1);
  }
  ASSERT_EQ(chmod(Folder.c_str(), 0755), 0);  // readable by others is no danger
  {
    auto server = Serve({{"X\t0\n"}});
    EXPECT_EQ(Run({"status"}).Exit, 0);
    EXPECT_EQ(server->Received(), std::vector<std::string>{"status"});
  }
  if (getuid() != 0) return;  // another owner needs root
  ASSERT_EQ(chown(Folder.c_str(), 65534, 65534), 0);
  auto server = Serve({{"X\t0\n"}});
  const Result r = Run({"type", "--enter", "PASSWORD"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("belongs to another user"), std::string::npos) << r.Err;
  EXPECT_TRUE(server->Received().empty());
}

// A socket in the user's own folder that another user serves gets nothing:
// quvctl asks the system who listens before it sends.
TEST_F(Quvctl, SendsNothingToAServerOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  int got[2];
  ASSERT_EQ(pipe2(got, O_CLOEXEC), 0);
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Bound in the user's folder, then listening as "nobody": the listener's
    // credentials are those of listen().
    const std::string path = Sock(getpid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    if (setgid(65534) != 0 || setuid(65534) != 0 || listen(fd, 1) != 0) _exit(4);
    const char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(5);
    const int conn = accept(fd, nullptr, nullptr);
    char buf[4096];
    ssize_t n = 0, total = 0;
    while (conn >= 0 && (n = read(conn, buf, sizeof buf)) > 0) total += n;
    const char report = total > 0 ? 1 : 0;
    _exit(write(got[1], &report, 1) == 1 ? 0 : 6);
  }
  close(got[1]);
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's server did not start";
  Info(child, Home + "/", false);
  const Result r = Run({"--pid", std::to_string(child), "type", "--enter", "PASSWORD"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("another user"), std::string::npos) << r.Err;
  char report = 1;
  EXPECT_EQ(read(got[0], &report, 1), 1);
  EXPECT_EQ(report, 0) << "the other user's server received the request";
  int status = 0;
  waitpid(child, &status, 0);
  close(got[0]);
  close(ready[0]);
}
