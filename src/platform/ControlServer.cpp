#include "platform/ControlServer.h"

#include <chrono>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QLocalServer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/Dde.h"
#include "net/SshTarget.h"
#include "session/Control.h"
#include "session/Session.h"

namespace quv {

namespace {

// A folder of ours that nobody else can write to (made with mode 0700);
// false when it is someone else's or others could have put a socket or a
// link of their own in it. quvctl trusts only such a folder.
bool PrivateFolder(const std::string& path, std::string* why) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (why) *why = path + ": not a folder";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    if (why) *why = path + ": belongs to another user";
    return false;
  }
  if ((st.st_mode & 022) != 0) {
    if (why) *why = path + ": others may write to it";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    if (why) *why = path + ": cannot be made private";
    return false;
  }
  return true;
}

// What a script may ask while the start runs: the state, and the answer to
// a box the start shows. Everything else waits for the start's end.
bool AnsweredDuringStart(const std::string& line) {
  const std::vector<std::string> fields = SplitRequest(line);
  return !fields.empty() && (fields[0] == "status" || fields[0] == "box" || fields[0] == "commands");
}

}  // namespace

// The local socket's listener; each accepted descriptor goes to the server.
class TControlServer::TListener : public QLocalServer {
 public:
  TListener(TControlServer& owner) : QLocalServer(&owner), Owner(owner) {}

 protected:
  void incomingConnection(quintptr descriptor) override { Owner.Accept(static_cast<int>(descriptor)); }

 private:
  TControlServer& Owner;
};

// One client connection.
struct TControlServer::TConnection {
  int Fd = -1;
  bool PeerGone = false;  // the peer closed or the connection broke
  std::unique_ptr<QSocketNotifier> ReadNotifier, WriteNotifier;
  std::string Out;     // answer bytes the system has not taken yet
  std::string Buffer;  // received bytes; its capacity is one request line
  ~TConnection() { Shut(); }
  void Shut() {
    if (ReadNotifier) ReadNotifier->setEnabled(false);
    if (WriteNotifier) WriteNotifier->setEnabled(false);
    // The notifiers may be inside their own signal: they go later.
    if (ReadNotifier) ReadNotifier.release()->deleteLater();
    if (WriteNotifier) WriteNotifier.release()->deleteLater();
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    WipeText(Buffer);
  }
  bool Connected() const { return Fd >= 0 && !PeerGone; }
  bool Busy = false;           // a request is being handled (it may pump events)
  bool Waiting = false;        // its answer waits for the activity to end
  bool WaitingForEnd = false;  // its answer waits for the program's end
  bool Answered = false;       // the running request was answered early (a modal window)
  bool Conversation = false;   // a DDE conversation runs on it
  bool Closing = false;
  bool StartHeld = false;  // its next request waits for the start to end
  std::unique_ptr<TLink> Link;
  // A wait for a condition (ftp-wait) with its deadline.
  std::function<bool()> Until;
  std::function<std::string()> UntilFailed;
  std::chrono::steady_clock::time_point Deadline;
  std::string UntilTimeout;
};

// The DDE client link back over the conversation's own connection.
class TControlServer::TLink : public IDdeLink {
 public:
  TLink(TControlServer& server, TConnection& c) : Server(server), C(c) {}
  bool SetLink(const std::string&, const std::string&) override { return Alive(); }
  bool OpenLink() override { return Alive(); }
  void CloseLink() override {}
  bool ExecuteMacro(const std::string& text) override {
    if (!Alive()) return false;
    Server.Answer(&C, 'L', text);
    return true;
  }

 private:
  bool Alive() const { return C.Connected() && !C.Closing; }
  TControlServer& Server;
  TConnection& C;
};

TControlServer::TControlServer(TSession& session, QObject* parent) : QObject(parent), S(session) {
  Poll.setInterval(50);
  connect(&Poll, &QTimer::timeout, this, &TControlServer::CheckWaiting);
}

TControlServer::~TControlServer() {
  Poll.stop();
  if (Server) Server->close();
  if (!InfoFile.empty()) ::unlink(InfoFile.c_str());
  if (!SockPath.empty()) ::unlink(SockPath.c_str());
  for (auto& c : Connections) {
    if (c->Conversation && c->Link) S.DdeServerClose(*c->Link);
    if (!c->Connected()) continue;
    // Requests still waiting are told how the program ended.
    if (c->WaitingForEnd) {
      Finish(c.get(), S.Closed() ? 0 : 1);
    } else if (c->Waiting) {
      Answer(c.get(), 'E', "the program ended before the activity");
      Finish(c.get(), 1);
    }
    // What is left goes out within a second.
    for (int i = 0; i < 10 && c->Connected() && !c->Out.empty(); ++i) {
      struct pollfd p {
        c->Fd, POLLOUT, 0
      };
      if (::poll(&p, 1, 100) > 0) Flush(c.get());
    }
    c->Shut();
  }
  Connections.clear();
}

std::string TControlServer::RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/quvwin32";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  return base + "/quvwin32-" + std::to_string(::getuid());
}

bool TControlServer::Start(std::string* why) {
  const std::string folder = RuntimeFolder();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!(runtime && *runtime)) {
    // The temporary folder is shared: the folder must be ours alone.
    if (!PrivateFolder(folder, why)) return false;
  } else {
    ::mkdir(runtime, 0700);
    if (!PrivateFolder(folder, why)) return false;
  }
  const std::string pid = std::to_string(::getpid());
  SockPath = folder + "/" + pid + ".sock";
  InfoFile = folder + "/" + pid + ".info";
  ::unlink(SockPath.c_str());  // left by an earlier process of the same pid
  // The description first: a client that finds the socket finds what it
  // serves.
  WriteInfo();
  Server = new TListener(*this);
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  Server->setMaxPendingConnections(16);
  if (!Server->listen(QString::fromLocal8Bit(SockPath.c_str()))) {
    if (why) *why = SockPath + ": " + Server->errorString().toStdString();
    ::unlink(InfoFile.c_str());
    SockPath.clear();
    InfoFile.clear();
    return false;
  }
  ::chmod(SockPath.c_str(), 0600);
  Poll.start();
  return true;
}

void TControlServer::WriteInfo() {
  if (InfoFile.empty()) return;
  const std::string text = "pid=" + std::to_string(::getpid()) + "\nprogramdir=" + S.ProgramDir() +
                           "\nsettings=" + S.CurrentSettingsFile() + "\n";
  if (text == InfoWritten) return;
  // Written beside and renamed over, so a reader never sees half of it.
  const std::string temp = InfoFile + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return;
  ::fchmod(::fileno(f), 0600);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) == 0 && ok && std::rename(temp.c_str(), InfoFile.c_str()) == 0) InfoWritten = text;
}

void TControlServer::Accept(int fd) {
  // The modes keep others out; the peer's uid is checked all the same.
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !PeerAllowed(cred.uid, ::getuid())) {
    if (fd >= 0) ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto c = std::make_shared<TConnection>();
  c->Fd = fd;
  c->Link = std::make_unique<TLink>(*this, *c);
  // One request line at most is held; what a client sends beyond it waits
  // in the system. Never reallocated, so no copy of a request is left
  // behind in freed memory.
  c->Buffer.reserve(kMaxRequestLine);
  std::weak_ptr<TConnection> weak = c;
  c->ReadNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  c->WriteNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  c->WriteNotifier->setEnabled(false);
  connect(c->ReadNotifier.get(), &QSocketNotifier::activated, this, [this, weak] {
    if (auto c = weak.lock()) ReadFrom(c.get());
  });
  connect(c->WriteNotifier.get(), &QSocketNotifier::activated, this, [this, weak] {
    if (auto c = weak.lock()) Flush(c.get());
  });
  Connections.push_back(std::move(c));
}

void TControlServer::FollowReads(TConnection* c) {
  if (!c->ReadNotifier) return;
  c->ReadNotifier->setEnabled(c->Connected() && !c->Busy && !c->Waiting && !c->WaitingForEnd && !c->Closing &&
                              !c->StartHeld);
}

void TControlServer::Flush(TConnection* c) {
  while (c->Connected() && !c->Out.empty()) {
    const ssize_t n = ::send(c->Fd, c->Out.data(), c->Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c->Out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The peer is gone: the connection goes once no request runs on it.
    c->PeerGone = true;
    c->Out.clear();
    std::weak_ptr<TConnection> weak;
    for (const auto& p : Connections)
      if (p.get() == c) weak = p;
    QTimer::singleShot(0, this, [this, weak] {
      if (auto c = weak.lock()) Drop(c.get());
    });
  }
  if (c->WriteNotifier) c->WriteNotifier->setEnabled(c->Connected() && !c->Out.empty());
}

bool TControlServer::Listed(const TConnection* c) const {
  return std::any_of(Connections.begin(), Connections.end(), [c](const auto& p) { return p.get() == c; });
}

void TControlServer::ReadFrom(TConnection* c) {
  if (!c->Connected() || c->Closing) return;
  // While a request runs or waits, what follows stays in the system and
  // the sender waits.
  if (c->Busy || c->Waiting || c->WaitingForEnd || c->StartHeld) {
    FollowReads(c);
    return;
  }
  ProcessLines(c);
}

void TControlServer::ProcessLines(TConnection* c) {
  // One request at a time per connection, in order: a request that runs a
  // nested event loop (a dialog, a pause) keeps the later ones waiting.
  while (!c->Busy && !c->Waiting && !c->WaitingForEnd && !c->Closing && !c->StartHeld) {
    // At most one request line is held, read straight into the buffer.
    if (c->Connected() && c->Buffer.find('\n') == std::string::npos && c->Buffer.size() < kMaxRequestLine) {
      const size_t had = c->Buffer.size();
      c->Buffer.resize(kMaxRequestLine);
      ssize_t n = -1;
      do {
        n = ::recv(c->Fd, c->Buffer.data() + had, kMaxRequestLine - had, MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
      c->Buffer.resize(had + got);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The peer closed (or the connection broke).
        c->PeerGone = true;
        Drop(c);
        return;
      }
    }
    const size_t lf = c->Buffer.find('\n');
    if (lf == std::string::npos) {
      if (c->Buffer.size() >= kMaxRequestLine) {
        WipeText(c->Buffer);
        c->Buffer.reserve(kMaxRequestLine);
        Answer(c, 'E', "request longer than " + std::to_string(kMaxRequestLine) + " bytes");
        Finish(c, 2);
        c->Closing = true;
        Drop(c);
        return;
      }
      FollowReads(c);
      return;
    }
    std::string line(c->Buffer.data(), lf);
    // The bytes left behind by the erase are wiped.
    const size_t had = c->Buffer.size();
    c->Buffer.erase(0, lf + 1);
    const size_t kept = c->Buffer.size();
    c->Buffer.resize(had, '\0');
    c->Buffer.resize(kept);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!S.Started() && !AnsweredDuringStart(line)) {
      // The start (the day's lines loading, a box of the start) is still on
      // its way: the request runs once it has ended, in order.
      c->Buffer.insert(0, line + "\n");
      WipeText(line);
      c->StartHeld = true;
      break;
    }
    // Held while the request runs: a nested event loop may drop the
    // connection meanwhile, and its socket may still be delivering to us.
    const auto keep = std::find_if(Connections.begin(), Connections.end(), [c](const auto& p) { return p.get() == c; });
    if (keep == Connections.end()) return;
    const std::shared_ptr<TConnection> hold = *keep;
    c->Busy = true;
    c->Answered = false;
    Handle(c, line);
    WipeText(line);
    c->Busy = false;
    if (c->Closing || !Listed(c)) {
      Release(c);
      return;
    }
  }
  FollowReads(c);
}

void TControlServer::Handle(TConnection* c, const std::string& line) {
  std::vector<std::string> fields = SplitRequest(line);
  // The request's fields may hold a password: wiped when it is done.
  struct TWipe {
    std::vector<std::string>& Fields;
    ~TWipe() {
      for (std::string& f : Fields) WipeText(f);
    }
  } wipe{fields};
  const std::string verb = fields.empty() ? std::string() : fields[0];
  if (verb == "dde-open") {
    if (c->Conversation) {
      Finish(c, 0);
    } else if (!S.DdeServerOpen(*c->Link)) {
      Answer(c, 'E', "another program holds the DDE conversation");
      Finish(c, 1);
    } else {
      c->Conversation = true;
      Finish(c, 0);
    }
    return;
  }
  if (verb == "execute") {
    if (!c->Conversation) {
      Answer(c, 'E', "execute needs a DDE conversation (dde-open)");
      Finish(c, 2);
      return;
    }
    S.DdeExecute(std::vector<std::string>(fields.begin() + 1, fields.end()));
    Finish(c, 0);
    return;
  }
  TControlAnswer a;
  // A command that opens a modal window is answered once the window shows.
  auto previous = std::move(S.OnModalWindow);
  S.OnModalWindow = [this, c] {
    // What the command printed before its window opened goes first.
    for (const auto& [tag, text] : S.CommandReplies) Answer(c, tag, text);
    S.CommandReplies.clear();
    Finish(c, 0);
    c->Answered = true;
  };
  try {
    a = HandleControlRequest(S, fields);
  } catch (const std::exception& e) {
    a = TControlAnswer{};
    a.Err(e.what());
    a.Code = 1;
  }
  S.OnModalWindow = std::move(previous);
  if (c->Answered) return;
  for (const auto& [tag, text] : a.Lines) Answer(c, tag, text);
  if (a.WaitForEnd && !S.Closed()) {
    c->WaitingForEnd = true;
    return;
  }
  if (a.WaitUntil) {
    if (a.WaitUntil()) {
      Finish(c, 0);
      return;
    }
    if (a.WaitFailed) {
      if (const std::string why = a.WaitFailed(); !why.empty()) {
        Answer(c, 'E', why);
        Finish(c, 1);
        return;
      }
    }
    c->Until = std::move(a.WaitUntil);
    c->UntilFailed = std::move(a.WaitFailed);
    c->UntilTimeout = a.WaitTimeout;
    c->Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(a.WaitSeconds * 1000));
    c->Waiting = true;
    return;
  }
  if (a.WaitForActivity) {
    if (S.ActivityRunning()) {
      c->Waiting = true;
      return;
    }
    FinishWait(c);
    return;
  }
  Finish(c, a.Code);
}

void TControlServer::FinishWait(TConnection* c) {
  // A wait that ended by failure says so.
  const std::vector<std::string> failure = ActivityFailure(S);
  for (const std::string& text : failure) Answer(c, 'E', text);
  Finish(c, failure.empty() ? 0 : 1);
}

void TControlServer::Answer(TConnection* c, char tag, const std::string& text) {
  if (!c->Connected()) return;
  c->Out += tag;
  c->Out += '\t';
  c->Out += EscapeField(text);
  c->Out += '\n';
  Flush(c);
}

void TControlServer::Finish(TConnection* c, int code) { Answer(c, 'X', std::to_string(code)); }

void TControlServer::Drop(TConnection* c) {
  if (!Listed(c)) return;
  c->Closing = true;
  // Its conversation ends with it, and the client link opened on it.
  if (c->Conversation) {
    c->Conversation = false;
    S.DdeServerClose(*c->Link);
  }
  // A request still running on it (in a nested event loop) is inside the
  // socket's own signal: the socket goes only once that request returned.
  if (!c->Busy) Release(c);
}

void TControlServer::Release(TConnection* c) {
  auto it = std::find_if(Connections.begin(), Connections.end(), [c](const auto& p) { return p.get() == c; });
  if (it == Connections.end()) return;
  const std::shared_ptr<TConnection> hold = *it;
  Connections.erase(it);
  // An answer still on its way (a refused request) gets a moment.
  for (int i = 0; i < 10 && c->Connected() && !c->Out.empty(); ++i) {
    struct pollfd p {
      c->Fd, POLLOUT, 0
    };
    if (::poll(&p, 1, 100) > 0) Flush(c);
  }
  c->Shut();
}

void TControlServer::CheckWaiting() {
  WriteInfo();
  if (S.Started()) {
    const std::vector<std::shared_ptr<TConnection>> held = Connections;
    for (const auto& c : held) {
      if (!c->StartHeld || !Listed(c.get())) continue;
      c->StartHeld = false;
      ProcessLines(c.get());
    }
  }
  const bool activity = S.ActivityRunning();
  // Copied: answering may drop connections.
  const std::vector<std::shared_ptr<TConnection>> all = Connections;
  for (const auto& c : all) {
    if (c->WaitingForEnd && S.Closed()) {
      c->WaitingForEnd = false;
      Finish(c.get(), 0);
      continue;
    }
    if (c->Waiting && c->Until) {
      const bool done = c->Until();
      const std::string failed = !done && c->UntilFailed ? c->UntilFailed() : std::string();
      if (!done && failed.empty() && std::chrono::steady_clock::now() < c->Deadline) continue;
      c->Until = nullptr;
      c->UntilFailed = nullptr;
      c->Waiting = false;
      if (!done) Answer(c.get(), 'E', failed.empty() ? c->UntilTimeout : failed);
      Finish(c.get(), done ? 0 : 1);
    } else {
      if (!c->Waiting || activity) continue;
      c->Waiting = false;
      FinishWait(c.get());
    }
    std::weak_ptr<TConnection> weak = c;
    QTimer::singleShot(0, this, [this, weak] {
      if (auto c = weak.lock(); c && Listed(c.get())) ProcessLines(c.get());
    });
  }
}

}  // namespace quv
