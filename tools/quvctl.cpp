// quvctl: drives a running QuvWin32 through its control socket.
//
//   quvctl [--pid N] VERB [OPTIONS] [ARGS...]
//
// Every running QuvWin32 leaves "<pid>.info" and "<pid>.sock" in its runtime
// folder ($XDG_RUNTIME_DIR/quvwin32, else ${TMPDIR:-/tmp}/quvwin32-<uid>).
// quvctl reads the .info files, keeps the instances whose process is alive
// and whose socket exists, and talks to the one whose program directory is
// the one QuvWin32 would use here (QUVWIN32_HOME, else quvctl's own folder
// when it is writable and not a system program folder such as /usr/bin, else
// the user's data folder), or to the one named by
// --pid.
//
// A request is one line of TAB-separated fields; the answer is O (standard
// output) and E (standard error) lines ended by an X line with the exit code.
// Exit codes: 0 done, 1 refused or failed, 2 bad usage or more than one
// matching instance, 3 no running instance.
//
// What the lines carry comes from peers too (FTP servers, the host): unless
// --raw is given, control characters are printed escaped (see Printable).
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuvVersion.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kNoInstance = 3;

// The longest request line the program takes, its LF included.
constexpr size_t kMaxRequest = 65536;

// The service and topic the client link is opened to; only a name here.
constexpr const char* kLinkLine = "002QUVCTL LINK";

constexpr const char* kUsage =
    "usage: quvctl [--pid N] VERB [OPTIONS] [ARGS...]\n"
    "  list                                   running instances: PID, program directory, settings file\n"
    "  commands                               the window's commands: ID, enabled|disabled, on|off|-\n"
    "  run [--yes|--no] [--wait] ID [ARG...]  runs a window command; --yes/--no answer its questions,\n"
    "                                         --wait answers when the activity it started has ended\n"
    "                                         (connect-network: when the session is up, or exit 1 with\n"
    "                                         the reason when the connect failed);\n"
    "                                         --password-stdin among its arguments is followed by one\n"
    "                                         line read from standard input (ftp-open, connect-network);\n"
    "                                         connect-network --accept-new-host-key accepts and saves an\n"
    "                                         unknown SSH host key (never a changed or revoked one)\n"
    "  type [--enter] TEXT                    types TEXT (and Enter)\n"
    "  key NAME...                            presses keys: F1..F12, Up, Home, PageDown, Esc, Enter,\n"
    "                                         KP0..KP9, KPEnter, a printable character, ...,\n"
    "                                         with Shift+, Ctrl+, Alt+ in front\n"
    "  screen [--buffer] [--cursor] [--attributes] [--memo]\n"
    "                                         the screen rows or every buffer line (and the cursor);\n"
    "                                         --memo: the memo viewer's lines;\n"
    "                                         --attributes: after each line a tab and its attribute runs\n"
    "  status                                 connection and activity state; \"box: TEXT\" while a box\n"
    "                                         waits for an answer\n"
    "  box [--yes|--no|--ok|--cancel]         answers the open box as if that button were pressed;\n"
    "                                         without an option as closing it would (Cancel, No, OK)\n"
    "  dde LINE...                            one execute request in a conversation of its own\n"
    "  link [--lines N] [--seconds S]         opens a client link and prints every line it sends\n"
    "                                         until N lines or S seconds\n"
    "  pads [--timeout S] [--yes|--no] COMMAND-LINE\n"
    "                                         waits up to S seconds (30) until the PADS window waits\n"
    "                                         for input, runs the line there (REA, WRI, DEA, EXIT),\n"
    "                                         prints its status lines; its questions are answered\n"
    "                                         --yes, else No\n"
    "  --pid N    the instance with process id N\n"
    "  --raw      prints what the program answers as it is; without it every control character\n"
    "             (but TAB) is printed as \\xHH and a backslash before a backslash, an x or\n"
    "             such an escape as \\\\ (before the verb, or among the verb's options)\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "The instance is the one whose program directory is QUVWIN32_HOME, else quvctl's own\n"
    "folder when it is writable, else ~/.local/share/QUV For Windows.\n"
    "Exit codes: 0 done, 1 refused or failed, 2 bad usage or more than one matching\n"
    "instance, 3 no running instance.\n";

void Message(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "quvctl: %s\n", text.c_str());
}

int Usage(const std::string& why) {
  Message(why);
  std::fputs("usage: quvctl [--pid N] VERB [OPTIONS] [ARGS...]   (quvctl --help tells more)\n", stderr);
  return kBadUsage;
}

// ---- Fields ---------------------------------------------------------------

std::string Escape(std::string_view field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(field.size());
  for (const char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || c < 32 || c == 127) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" stands for any byte; a '%' without two hexadecimal digits stays.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string RequestLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += Escape(fields[i]);
  }
  line += '\n';
  return line;
}

// ---- Numbers --------------------------------------------------------------

std::optional<long> ParseCount(const std::string& text, long max) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

// Seconds: digits with an optional fraction, more than zero.
std::optional<double> ParseSeconds(const std::string& text) {
  size_t digits = 0, dots = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++dots;
    else
      return std::nullopt;
  }
  if (digits == 0 || dots > 1 || text.size() > 20) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!(value > 0) || value > 1e9) return std::nullopt;
  return value;
}

// ---- Instances ------------------------------------------------------------

struct TInstance {
  long Pid = 0;
  std::string ProgramDir, Settings, Socket;
};

std::string RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return std::string(xdg) + "/quvwin32";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  return base + "/quvwin32-" + std::to_string(getuid());
}

// The runtime folder is trusted only when it is the user's and nobody else
// can write to it: another user could otherwise put a socket of their own
// there and read what quvctl sends. An error text, or "".
std::string UntrustedFolder(const std::string& folder) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return "";  // no folder: no instance either
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (st.st_uid != getuid()) return folder + " belongs to another user";
  if ((st.st_mode & 022) != 0) return folder + " may be written by others";
  return "";
}

bool ProcessAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::optional<TInstance> ReadInfo(const std::string& folder, const std::string& stem) {
  std::ifstream in(folder + "/" + stem + ".info", std::ios::binary);
  if (!in) return std::nullopt;
  TInstance inst;
  std::string line, pidText = stem;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "pid")
      pidText = value;
    else if (key == "programdir")
      inst.ProgramDir = value;
    else if (key == "settings")
      inst.Settings = value;
  }
  const std::optional<long> pid = ParseCount(pidText, INT_MAX);
  if (!pid) return std::nullopt;
  inst.Pid = *pid;
  inst.Socket = folder + "/" + stem + ".sock";
  return inst;
}

// The instances whose process is alive and whose socket is there, by pid.
std::vector<TInstance> LiveInstances() {
  const std::string folder = RuntimeDir();
  std::vector<TInstance> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  // Found by their sockets, which stay where they are: the description
  // beside each is renamed over when it changes, and a directory listing
  // taken meanwhile may show neither its old nor its new entry.
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    constexpr std::string_view kExt = ".sock";
    if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) continue;
    const std::optional<TInstance> inst = ReadInfo(folder, std::string(name.substr(0, name.size() - kExt.size())));
    if (inst && ProcessAlive(inst->Pid) && Exists(inst->Socket)) found.push_back(*inst);
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const TInstance& a, const TInstance& b) { return a.Pid < b.Pid; });
  return found;
}

// Removes ".", empty names and "name/.." from an absolute path.
std::string CleanPath(const std::string& path) {
  std::vector<std::string> names;
  std::stringstream in(path);
  std::string name;
  while (std::getline(in, name, '/')) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string out;
  for (const std::string& n : names) out += "/" + n;
  return out.empty() ? "/" : out;
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// The program directory QuvWin32 started here would use, with a trailing "/".
std::string DefaultProgramDir() {
  const char* env = std::getenv("QUVWIN32_HOME");
  if (env && *env) {
    std::string dir = env;
    if (dir.front() != '/') {
      std::error_code ec;
      dir = std::filesystem::current_path(ec).string() + "/" + dir;
    }
    return WithSlash(CleanPath(dir));
  }
  // QuvWin32 sits beside quvctl.
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
      // As QuvWin32: never a system program folder, also not for root.
      static const char* const kSystemFolders[] = {"/usr/bin", "/bin",           "/usr/sbin",
                                                   "/sbin",    "/usr/local/bin", "/usr/local/sbin"};
      const bool system = std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                                      [&](const char* f) { return CleanPath(folder) == f; });
      if (!system && access(folder.c_str(), W_OK) == 0) return WithSlash(folder);
    }
  }
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const std::string data = dataHome && *dataHome == '/' ? dataHome : HomeDir() + "/.local/share";
  return WithSlash(CleanPath(data + "/QUV For Windows"));
}

// Picks the instance to talk to; an exit code when there is none to pick.
std::optional<int> SelectInstance(std::optional<long> pid, TInstance& chosen) {
  if (const std::string why = UntrustedFolder(RuntimeDir()); !why.empty()) {
    Message("not talking through an untrusted folder: " + why);
    return kFailed;
  }
  std::vector<TInstance> hits;
  std::string wanted;
  if (pid) {
    for (const TInstance& inst : LiveInstances())
      if (inst.Pid == *pid) hits.push_back(inst);
    wanted = "with process id " + std::to_string(*pid);
  } else {
    const std::string dir = DefaultProgramDir();
    for (const TInstance& inst : LiveInstances())
      if (WithSlash(inst.ProgramDir) == dir) hits.push_back(inst);
    wanted = "for the program directory " + dir;
  }
  if (hits.empty()) {
    Message("no running QuvWin32 " + wanted);
    return kNoInstance;
  }
  if (hits.size() > 1) {
    std::string pids;
    for (const TInstance& inst : hits) pids += " " + std::to_string(inst.Pid);
    Message("more than one running QuvWin32 " + wanted + "; choose one with --pid:" + pids);
    return kBadUsage;
  }
  chosen = hits.front();
  return std::nullopt;
}

// ---- The connection -------------------------------------------------------

// Raised by SIGINT and SIGTERM while a link is printed.
int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(StopPipe[1], &byte, 1);
  errno = saved;
}

bool CatchStopSignals() {
  if (pipe(StopPipe) != 0) return false;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return true;
}

using TClock = std::chrono::steady_clock;

class TConnection {
 public:
  enum class ERead { Line, Closed, Broken, Timeout, Stopped };

  ~TConnection() {
    if (Fd >= 0) close(Fd);
  }

  // An exit code when the socket cannot be reached.
  std::optional<int> Open(const TInstance& inst) {
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (inst.Socket.size() >= sizeof addr.sun_path) {
      Message("the socket path is too long: " + inst.Socket);
      return kFailed;
    }
    std::memcpy(addr.sun_path, inst.Socket.data(), inst.Socket.size());
    Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) {
      Message(std::string("cannot make a socket: ") + std::strerror(errno));
      return kFailed;
    }
    int rc;
    do rc = connect(Fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      Message("no running QuvWin32 with process id " + std::to_string(inst.Pid) + ": cannot connect to " + inst.Socket +
              ": " + std::strerror(errno));
      return kNoInstance;
    }
    // Nothing is sent to a server that another user runs.
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      Message(std::string("cannot tell who runs ") + inst.Socket + ": " + std::strerror(errno));
      return kFailed;
    }
    if (cred.uid != getuid()) {
      Message(inst.Socket + " is served by another user (uid " + std::to_string(cred.uid) + "); nothing was sent");
      return kFailed;
    }
    return std::nullopt;
  }

  bool Send(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = send(Fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Message(std::string("the connection broke: ") + std::strerror(errno));
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // The next line without its LF. Waits until the deadline when one is given,
  // and ends early when stopFd becomes readable.
  ERead ReadLine(std::string& line, std::optional<TClock::time_point> deadline = std::nullopt, int stopFd = -1) {
    for (;;) {
      const size_t lf = Buffer.find('\n', Scanned);
      if (lf != std::string::npos) {
        line.assign(Buffer, 0, lf);
        Buffer.erase(0, lf + 1);
        Scanned = 0;
        return ERead::Line;
      }
      Scanned = Buffer.size();
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TClock::now()).count();
        if (left <= 0) return ERead::Timeout;
        timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
      }
      pollfd fds[2] = {{Fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      const int ready = poll(fds, stopFd >= 0 ? 2 : 1, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        Message(std::string("cannot wait for the answer: ") + std::strerror(errno));
        return ERead::Broken;
      }
      if (stopFd >= 0 && (fds[1].revents & POLLIN)) return ERead::Stopped;
      if (ready == 0) continue;  // the deadline is looked at above
      char chunk[16384];
      const ssize_t n = read(Fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        Message(std::string("the connection broke: ") + std::strerror(errno));
        return ERead::Broken;
      }
      if (n == 0) return ERead::Closed;
      Buffer.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int Fd = -1;
  std::string Buffer;
  size_t Scanned = 0;  // bytes of Buffer known to hold no LF
};

struct TAnswerLine {
  char Kind = 0;  // 'O', 'E', 'R', 'X', 'L'; 0 for a line of another kind
  std::string Text;
};

TAnswerLine SplitAnswerLine(const std::string& line) {
  TAnswerLine a;
  const size_t tab = line.find('\t');
  const std::string kind = line.substr(0, tab);
  if (kind.size() == 1 && std::strchr("OERXL", kind[0])) a.Kind = kind[0];
  if (tab != std::string::npos) a.Text = Unescape(std::string_view(line).substr(tab + 1));
  return a;
}

// ---- Printing ---------------------------------------------------------------

// O, E and L lines carry what peers sent: FTP names and replies, the host's
// screen, box texts quoting them, PADS status. A control character in them
// would act on the terminal that shows them (retitle, recolour, overwrite),
// so they are printed with every control character as \xHH (two lower-case
// hexadecimal digits): the bytes 0-31 but TAB (which separates fields, as in
// "commands", and only moves the cursor), 127, the C1 controls 128-159 as
// single bytes and as the UTF-8 characters U+0080-U+009F. Other bytes 128-255
// (Latin-1 text of the screen, UTF-8 characters) are printed as they are. A
// backslash is doubled where it comes before a backslash, an "x" or an
// escape, the places where it would be read as the start of one; elsewhere it
// stands for itself, so plain text prints unchanged. --raw prints the bytes
// as they are.
bool RawOutput = false;

// The length of the UTF-8 character (2 to 4 bytes, no overlong form, no
// surrogate) that starts at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned lead = at(i);
  size_t n = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  bool afterBackslash = false;  // the last piece written was a lone backslash
  const auto put = [&](std::string_view piece) {
    if (afterBackslash && (piece.front() == '\\' || piece.front() == 'x')) out += '\\';
    afterBackslash = piece == "\\";
    out += piece;
  };
  const auto escape = [&](unsigned char c) {
    const char piece[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    put(std::string_view(piece, sizeof piece));
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 32 && c != '\t') || c == 127) {
      escape(c);
      ++i;
    } else if (c < 128) {
      put(text.substr(i, 1));
      ++i;
    } else if (const size_t n = Utf8Length(text, i); n == 0) {
      if (c < 160)
        escape(c);
      else
        put(text.substr(i, 1));
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 160) {
      escape(c);
      escape(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      put(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The bytes a printed text stands for: "\\" is a backslash, "\x" and two
// hexadecimal digits that byte, any other backslash itself.
std::string FromPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '\\') {
        out += '\\';
        ++i;
        continue;
      }
      if (text[i + 1] == 'x' && i + 3 < text.size()) {
        const int hi = HexDigit(text[i + 2]), lo = HexDigit(text[i + 3]);
        if (hi >= 0 && lo >= 0) {
          out += static_cast<char>(hi * 16 + lo);
          i += 3;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

void PrintOut(const std::string& text) {
  const std::string shown = RawOutput ? text : Printable(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintErr(const std::string& text) {
  std::fflush(stdout);
  const std::string shown = RawOutput ? text : Printable(text);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fputc('\n', stderr);
}

// The code of an X line, or nothing when it is not one.
std::optional<int> ExitCode(const std::string& text) {
  const std::optional<long> code = text == "0" ? std::optional<long>(0) : ParseCount(text, 255);
  if (!code) return std::nullopt;
  return static_cast<int>(*code);
}

int Unreadable(const std::string& line) {
  Message("an answer line that cannot be read: " + Escape(line));
  return kFailed;
}

int ClosedEarly() {
  Message("the connection closed before the answer was complete");
  return kFailed;
}

// Prints one answer's O and E lines; its X code.
int ReadAnswer(TConnection& conn) {
  std::string line;
  for (;;) {
    switch (conn.ReadLine(line)) {
      case TConnection::ERead::Line:
        break;
      case TConnection::ERead::Closed:
        return ClosedEarly();
      default:
        return kFailed;
    }
    const TAnswerLine a = SplitAnswerLine(line);
    if (a.Kind == 'O') PrintOut(a.Text);
    if (a.Kind == 'E') PrintErr(a.Text);
    if (a.Kind == 'R') std::fwrite(a.Text.data(), 1, a.Text.size(), stdout);
    if (a.Kind == 'X') {
      const std::optional<int> code = ExitCode(a.Text);
      return code ? *code : Unreadable(line);
    }
  }
}

// Prints every L line of the client link until `lines` were printed,
// `seconds` passed, a stop signal came or the server closed.
int FollowLink(TConnection& conn, std::optional<long> lines, std::optional<double> seconds) {
  std::optional<TClock::time_point> deadline;
  if (seconds)
    deadline = TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(*seconds));
  bool answered = false;
  long printed = 0;
  std::string line;
  for (;;) {
    switch (conn.ReadLine(line, deadline, StopPipe[0])) {
      case TConnection::ERead::Line:
        break;
      case TConnection::ERead::Closed:
        return answered ? kDone : ClosedEarly();
      case TConnection::ERead::Broken:
        return kFailed;
      case TConnection::ERead::Timeout:
      case TConnection::ERead::Stopped:
        return kDone;
    }
    const TAnswerLine a = SplitAnswerLine(line);
    if (a.Kind == 'L' || a.Kind == 'O') {
      PrintOut(a.Text);
      if (std::fflush(stdout) != 0) return kFailed;
      if (a.Kind == 'L' && lines && ++printed >= *lines) return kDone;
    } else if (a.Kind == 'E') {
      PrintErr(a.Text);
    } else if (a.Kind == 'X' && !answered) {
      const std::optional<int> code = ExitCode(a.Text);
      if (!code) return Unreadable(line);
      if (*code != kDone) return *code;
      answered = true;
    }
  }
}

// ---- The command line -----------------------------------------------------

struct TPlan {
  enum class EKind { List, Request, Dde, Link, Pads } Kind = EKind::Request;
  std::vector<std::string> Fields;  // the request, or the execute lines
  std::optional<long> Lines;
  std::optional<double> Seconds;
  bool Help = false;
};

struct TOptionSpec {
  const char* Name;
  bool TakesValue;
};

// Reads the options in front of the first argument ("--" ends them; "--help"
// and "--raw" are always known). An error text, or "".
std::string ParseOptions(const std::vector<std::string>& args, std::initializer_list<TOptionSpec> allowed,
                         std::map<std::string, std::string>& options, std::vector<std::string>& rest) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() <= 2 || arg.compare(0, 2, "--") != 0) break;
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (name == "--help" || name == "--raw") {
      if (name == "--raw" && eq != std::string::npos) return "--raw takes no value";
      options[name];
      continue;
    }
    const auto known =
        std::find_if(allowed.begin(), allowed.end(), [&](const TOptionSpec& s) { return name == s.Name; });
    if (known == allowed.end()) return "unknown option " + arg;
    if (!known->TakesValue) {
      if (eq != std::string::npos) return name + " takes no value";
      options[name];
    } else if (eq != std::string::npos) {
      options[name] = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      options[name] = args[++i];
    } else {
      return name + " needs a value";
    }
  }
  rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return "";
}

// Builds the plan of a verb; an error text for bad usage, or "".
std::string PlanVerb(const std::string& verb, const std::vector<std::string>& args, TPlan& plan) {
  std::map<std::string, std::string> opt;
  std::vector<std::string> rest;
  const auto parse = [&](std::initializer_list<TOptionSpec> allowed) { return ParseOptions(args, allowed, opt, rest); };
  const auto noArguments = [&]() -> std::string {
    return rest.empty() ? "" : "unexpected argument " + rest.front() + " for " + verb;
  };
  std::string error;
  if (verb == "box") {
    if (!(error = parse({{"--yes", false}, {"--no", false}, {"--ok", false}, {"--cancel", false}})).empty() ||
        !(error = noArguments()).empty())
      return error;
    const char* how = "close";
    int given = 0;
    for (const char* name : {"yes", "no", "ok", "cancel"}) {
      if (opt.count(std::string("--") + name)) {
        how = name;
        ++given;
      }
    }
    if (given > 1) return "box takes one of --yes, --no, --ok, --cancel";
    plan.Fields = {"box", how};
  } else if (verb == "list" || verb == "commands" || verb == "status") {
    if (!(error = parse({})).empty() || !(error = noArguments()).empty()) return error;
    plan.Kind = verb == "list" ? TPlan::EKind::List : TPlan::EKind::Request;
    plan.Fields = {verb};
  } else if (verb == "run") {
    if (!(error = parse({{"--yes", false}, {"--no", false}, {"--wait", false}})).empty()) return error;
    if (opt.count("--yes") && opt.count("--no")) return "run takes --yes or --no, not both";
    if (rest.empty() && !opt.count("--help")) return "run needs a command id";
    plan.Fields = {"run",
                   opt.count("--yes")  ? "yes"
                   : opt.count("--no") ? "no"
                                       : "default",
                   opt.count("--wait") ? "1" : "0"};
    plan.Fields.insert(plan.Fields.end(), rest.begin(), rest.end());
    // A password is read as one line of standard input, never taken from
    // the command line, where other users could see it.
    for (size_t k = 4; k < plan.Fields.size(); ++k) {
      if (plan.Fields[k] != "--password-stdin") continue;
      std::string line;
      if (!std::getline(std::cin, line)) line.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      plan.Fields.insert(plan.Fields.begin() + static_cast<std::ptrdiff_t>(k) + 1, line);
      ++k;
    }
  } else if (verb == "type") {
    if (!(error = parse({{"--enter", false}})).empty()) return error;
    if (rest.size() > 1) return "type takes one TEXT (quote it)";
    if (rest.empty() && !opt.count("--help")) return "type needs a TEXT";
    plan.Fields = {"type", opt.count("--enter") ? "1" : "0", rest.empty() ? "" : rest.front()};
  } else if (verb == "key") {
    if (args.empty()) return "key needs at least one key name";
    plan.Fields = {"key"};
    plan.Fields.insert(plan.Fields.end(), args.begin(), args.end());
  } else if (verb == "screen") {
    if (!(error = parse({{"--buffer", false}, {"--cursor", false}, {"--attributes", false}, {"--memo", false}}))
             .empty() ||
        !(error = noArguments()).empty())
      return error;
    plan.Fields = {"screen", opt.count("--buffer") ? "1" : "0", opt.count("--cursor") ? "1" : "0"};
    if (opt.count("--attributes") || opt.count("--memo")) plan.Fields.push_back(opt.count("--attributes") ? "1" : "0");
    if (opt.count("--memo")) plan.Fields.push_back("1");
  } else if (verb == "dde") {
    if (args.empty()) return "dde needs at least one LINE";
    plan.Kind = TPlan::EKind::Dde;
    plan.Fields = {"execute"};
    plan.Fields.insert(plan.Fields.end(), args.begin(), args.end());
  } else if (verb == "link") {
    if (!(error = parse({{"--lines", true}, {"--seconds", true}})).empty() || !(error = noArguments()).empty())
      return error;
    plan.Kind = TPlan::EKind::Link;
    if (opt.count("--lines") && !(plan.Lines = ParseCount(opt["--lines"], LONG_MAX / 2)))
      return "--lines needs a whole number above 0, not \"" + opt["--lines"] + "\"";
    if (opt.count("--seconds") && !(plan.Seconds = ParseSeconds(opt["--seconds"])))
      return "--seconds needs a number above 0, not \"" + opt["--seconds"] + "\"";
    plan.Fields = {"execute", kLinkLine};
  } else if (verb == "pads") {
    if (!(error = parse({{"--timeout", true}, {"--yes", false}, {"--no", false}})).empty()) return error;
    if (opt.count("--yes") && opt.count("--no")) return "pads takes --yes or --no, not both";
    if (rest.empty() && !opt.count("--help")) return "pads needs a COMMAND-LINE";
    plan.Kind = TPlan::EKind::Pads;
    plan.Seconds = 30;
    if (opt.count("--timeout") && !(plan.Seconds = ParseSeconds(opt["--timeout"])))
      return "--timeout needs a number above 0, not \"" + opt["--timeout"] + "\"";
    std::string line;
    for (const std::string& word : rest) line += (line.empty() ? "" : " ") + word;
    plan.Fields = {"pads", opt.count("--yes") ? "yes" : opt.count("--no") ? "no" : "default", line};
  } else {
    return "unknown verb " + verb;
  }
  plan.Help = opt.count("--help") > 0;
  if (opt.count("--raw")) RawOutput = true;
  // Remote names are given as ftp-remote prints them.
  if (verb == "run" && !RawOutput && plan.Fields.size() > 4 &&
      (plan.Fields[3] == "ftp-cd" || plan.Fields[3] == "ftp-queue-receive"))
    for (size_t k = 4; k < plan.Fields.size(); ++k) plan.Fields[k] = FromPrintable(plan.Fields[k]);
  return "";
}

int ListInstances(std::optional<long> pid) {
  for (const TInstance& inst : LiveInstances()) {
    if (pid && inst.Pid != *pid) continue;
    PrintOut(std::to_string(inst.Pid) + "\t" + inst.ProgramDir + "\t" + inst.Settings);
  }
  return kDone;
}

// One request whose answer lines are kept, not printed; its exit code.
int Query(TConnection& conn, const std::vector<std::string>& fields, std::vector<TAnswerLine>& lines) {
  lines.clear();
  if (!conn.Send(RequestLine(fields))) return kFailed;
  std::string line;
  for (;;) {
    switch (conn.ReadLine(line)) {
      case TConnection::ERead::Line:
        break;
      case TConnection::ERead::Closed:
        return ClosedEarly();
      default:
        return kFailed;
    }
    TAnswerLine a = SplitAnswerLine(line);
    if (a.Kind == 'X') {
      const std::optional<int> code = ExitCode(a.Text);
      return code ? *code : Unreadable(line);
    }
    lines.push_back(std::move(a));
  }
}

// The PADS window's state: "idle", "busy", "open", "closed", and the count
// of command lines that ended.
std::string PadsState(const std::vector<TAnswerLine>& lines, unsigned long long& finished) {
  std::string state;
  for (const TAnswerLine& a : lines) {
    if (a.Kind != 'O') continue;
    if (a.Text.rfind("finished ", 0) == 0)
      finished = std::strtoull(a.Text.c_str() + 9, nullptr, 10);
    else if (state.empty())
      state = a.Text;
  }
  return state;
}

// quvctl pads: wait until the window waits for input, run the line, wait
// until it ended, print what it produced.
int RunPads(TConnection& conn, const TPlan& plan) {
  using namespace std::chrono;
  const auto deadline = TClock::now() + duration_cast<TClock::duration>(duration<double>(plan.Seconds.value_or(30)));
  std::vector<TAnswerLine> lines;
  unsigned long long finished = 0;
  for (;;) {
    if (const int code = Query(conn, {"pads-state"}, lines); code != kDone) return code;
    if (PadsState(lines, finished) == "idle") break;
    if (TClock::now() >= deadline) {
      Message("the PADS window did not wait for input in time");
      return kFailed;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  if (const int code = Query(conn, plan.Fields, lines); code != kDone) {
    for (const TAnswerLine& a : lines) PrintErr(a.Text);
    return code;
  }
  std::string from = "0";
  unsigned long long before = 0;
  for (const TAnswerLine& a : lines)
    if (a.Kind == 'O' && a.Text.rfind("started ", 0) == 0) {
      std::istringstream in(a.Text.substr(8));
      in >> from >> before;
    }
  for (;;) {
    if (const int code = Query(conn, {"pads-state"}, lines); code != kDone) return code;
    PadsState(lines, finished);
    if (finished > before) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  const int code = Query(conn, {"pads-result", from}, lines);
  for (const TAnswerLine& a : lines) {
    if (a.Kind == 'O') PrintOut(a.Text);
    if (a.Kind == 'E') PrintErr(a.Text);
  }
  return code;
}

int Execute(const TPlan& plan, std::optional<long> pid) {
  if (plan.Kind == TPlan::EKind::List) {
    if (const std::string why = UntrustedFolder(RuntimeDir()); !why.empty()) {
      Message("not reading an untrusted folder: " + why);
      return kFailed;
    }
    return ListInstances(pid);
  }
  TInstance inst;
  if (const std::optional<int> none = SelectInstance(pid, inst)) return *none;
  // A link is ended by SIGINT and SIGTERM in order from the moment it exists.
  if (plan.Kind == TPlan::EKind::Link && !CatchStopSignals()) {
    Message(std::string("cannot watch for signals: ") + std::strerror(errno));
    return kFailed;
  }
  TConnection conn;
  if (const std::optional<int> failed = conn.Open(inst)) return *failed;
  if (plan.Kind == TPlan::EKind::Dde || plan.Kind == TPlan::EKind::Link) {
    if (!conn.Send(RequestLine({"dde-open"}))) return kFailed;
    if (const int code = ReadAnswer(conn); code != kDone) return code;
  }
  if (plan.Kind == TPlan::EKind::Pads) return RunPads(conn, plan);
  if (!conn.Send(RequestLine(plan.Fields))) return kFailed;
  if (plan.Kind == TPlan::EKind::Link) return FollowLink(conn, plan.Lines, plan.Seconds);
  return ReadAnswer(conn);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<long> pid;
  size_t i = 0;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kDone;
    }
    if (arg == "--version") {
      std::puts("quvctl " QUV_VERSION);
      return kDone;
    }
    if (arg == "--raw") {
      RawOutput = true;
      continue;
    }
    if (arg == "--pid" || arg.compare(0, 6, "--pid=") == 0) {
      std::string value;
      if (arg.size() > 5) {
        value = arg.substr(6);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return Usage("--pid needs a process id");
      }
      if (!(pid = ParseCount(value, INT_MAX))) return Usage("--pid needs a process id, not \"" + value + "\"");
      continue;
    }
    return Usage("unknown option " + arg);
  }
  if (i == args.size()) return Usage("no verb");
  const std::string verb = args[i];
  TPlan plan;
  if (const std::string error = PlanVerb(verb, {args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()}, plan);
      !error.empty())
    return Usage(error);
  if (plan.Help) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  const size_t length = RequestLine(plan.Fields).size();
  if (length > kMaxRequest) {
    Message("the request is too long: " + std::to_string(length) + " bytes, at most " + std::to_string(kMaxRequest));
    return kBadUsage;
  }
  return Execute(plan, pid);
}
