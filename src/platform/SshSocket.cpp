/*
 * Runs each SSH connection on its own worker thread with libssh; the event-loop side reaches it
 * only through the shared TSshWorker, guarded by its mutex. ConnectSsh builds the worker and
 * starts Run, which connects TCP, checks the host key against known_hosts, authenticates and opens
 * a shell, then loops moving typed bytes out and received bytes into In. The worker reports back
 * by queuing calls to the socket's Worker methods tagged with its Id, and Live drops those whose
 * Id is no longer Current. Host-key and secret questions block the worker on Cv until an answer or
 * Close arrives. Close moves the worker to Retired; ReapRetired joins finished threads.
 */
#include "platform/SshSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>
// ssh_send_keepalive (a global request that wants a reply) is declared
// with the server's functions; it serves a client session as well.
#include <libssh/server.h>

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/Sockets.h"

namespace quv {

namespace {

// What the worker holds of received data the program has not taken yet;
// beyond it the worker stops reading and the host waits in SSH's window.
constexpr size_t kInLimit = 4 << 20;
// The wait for one address's TCP connect.
constexpr int kConnectTimeoutMs = 20000;
// libssh's own time-out for its blocking calls.
constexpr long kSshTimeoutSeconds = 20;
// A password or passphrase is asked at most this often per connection.
constexpr int kSecretTries = 3;
constexpr const char* kLastTryFailed = "The last try failed: ";

// The name of the real uid's account from the password database, empty when there is no entry;
// used when the target gives no user.
std::string LoginName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) return found->pw_name;
  return {};
}

// Only regular files count, so a directory with a key's name is skipped.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The 1-based line of a known_hosts file that the test accepts (0: none).
template <class F>
int FirstLineWhere(const std::string& file, F accepts) {
  // A missing or unreadable file reads as empty and gives 0.
  std::ifstream in(file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (accepts(line)) return n;
  }
  return 0;
}

// The line that holds the text.
int LineOf(const std::string& file, const std::string& text) {
  return FirstLineWhere(file, [&](std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return !text.empty() && line == text;
  });
}

// The first plain (not hashed) entry for the host pattern ("host" or
// "[host]:port").
int LineOfHost(const std::string& file, const std::string& pattern) {
  return FirstLineWhere(file, [&](const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    // Comment and blank lines are skipped; a leading marker word starting with '@' is stepped over
    // to reach the host list.
    if (start == std::string::npos || line[start] == '#') return false;
    if (line[start] == '@')
      start = line.find(' ', start) == std::string::npos ? line.size() : line.find(' ', start) + 1;
    // The host list runs to the next space; "a,[b]:2222 ssh-ed25519 ..." gives "a,[b]:2222", which
    // matches the pattern "[b]:2222".
    const std::string hosts = line.substr(start, line.find(' ', start) - start);
    // Walks the comma-separated names; p may equal the size, so an empty last name after a
    // trailing comma is compared too.
    for (size_t p = 0; p <= hosts.size();) {
      const size_t comma = hosts.find(',', p);
      if (hosts.substr(p, comma == std::string::npos ? std::string::npos : comma - p) == pattern) return true;
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
    return false;
  });
}

// The first line of known_hosts that marks the key as revoked (0: none).
// A revoked key is refused for every host the line names or not: it is
// known to be in the wrong hands.
int RevokedLine(const std::string& file, ssh_key key) {
  return FirstLineWhere(file, [&](const std::string& line) {
    size_t p = line.find_first_not_of(" \t");
    // Only lines whose first word is exactly "@revoked", followed by a space or tab, are
    // considered.
    if (p == std::string::npos || line.compare(p, 9, "@revoked ") != 0 && line.compare(p, 9, "@revoked\t") != 0)
      return false;
    // "@revoked hosts keytype base64 [comment]"
    std::vector<std::string> words;
    // Four words are collected: marker, hosts, key type and base64 key; a comment after them is
    // not read.
    while (words.size() < 4) {
      p = line.find_first_not_of(" \t", p);
      if (p == std::string::npos) break;
      const size_t end = std::min(line.find_first_of(" \t\r", p), line.size());
      words.push_back(line.substr(p, end - p));
      p = end;
    }
    if (words.size() < 4) return false;
    ssh_key listed = nullptr;
    // A listed key that does not parse is skipped instead of ending the search.
    if (ssh_pki_import_pubkey_base64(words[3].c_str(), ssh_key_type_from_name(words[2].c_str()), &listed) != SSH_OK)
      return false;
    // Only the public parts are compared; the host names on the line play no part.
    const bool same = ssh_key_cmp(listed, key, SSH_KEY_CMP_PUBLIC) == 0;
    ssh_key_free(listed);
    return same;
  });
}

// A file whose last line has no line end gets one, so that a line added
// after it stays a line of its own. False when it could not be added.
bool EndLastLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // A missing file needs no line end and counts as success; any other open failure returns false
  // with errno set.
  if (fd < 0) return errno == ENOENT;
  bool ok = true;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  char last = '\n';
  // The last byte is read and "\n" appended only when it differs; an empty file is left as it is.
  if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') ok = ::write(fd, "\n", 1) == 1;
  ::close(fd);
  return ok;
}

// Milliseconds since the socket last received data (-1: unknown).
long long SilentMs(int fd) {
  struct tcp_info info {};
  socklen_t len = sizeof info;
  // TCP_INFO's tcpi_last_data_recv is the time in milliseconds since data last arrived.
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
  return info.tcpi_last_data_recv;
}

}  // namespace

// One connection's worker and what it shares with the event loop.
struct TSshWorker {
  TSshSocket* Owner = nullptr;
  uint64_t Id = 0;  // events of an earlier connection are told apart by it
  TSshTarget Target;
  std::string Dir, Term;
  TSshConnectAnswers Answers;
  int KeepAlive = 0;  // seconds between keep-alives (0: none)

  // M guards the shared state below: Abort, Open, Fd, the requests from the event loop and the In
  // buffer. Cv wakes a worker waiting for a host-key or secret answer, or for Abort.
  std::mutex M;
  std::condition_variable Cv;
  bool Abort = false;
  bool Open = false;  // the data loop runs
  int Fd = -1;        // the TCP socket while libssh may use it
  // A pipe the event loop writes to so that the worker's poll returns at once; both ends are
  // non-blocking.
  int WakeR = -1, WakeW = -1;
  // Event loop → worker.
  std::string Out;
  bool BreakWanted = false;
  bool WindowWanted = false;
  int Cols = 80, Rows = 24;
  std::optional<THostKeyAnswer> KeyAnswer;
  bool SecretAnswered = false;
  std::optional<TSecret> Secret;
  // Worker → event loop.
  std::string In;
  // In from InHead on is what the event loop has not read yet; consumed bytes are dropped in bulk,
  // not on each Receive.
  size_t InHead = 0;
  // True while a WorkerData call is queued, so a burst of Appends queues only one.
  bool DataPosted = false;
  std::atomic<bool> Finished{false};
  std::thread Thread;

  ~TSshWorker() {
    if (WakeR >= 0) ::close(WakeR);
    if (WakeW >= 0) ::close(WakeW);
  }

  void Wake() {
    if (WakeW < 0) return;
    const char b = 1;
    // A full pipe means a wake-up is already pending, so the result is ignored.
    [[maybe_unused]] ssize_t n = ::write(WakeW, &b, 1);
  }
  void DrainWake() {
    // Empties the pipe so that the next poll blocks again until a new wake-up.
    char buf[64];
    while (::read(WakeR, buf, sizeof buf) > 0) {
    }
  }
  bool Aborted() {
    std::lock_guard<std::mutex> lock(M);
    return Abort;
  }
  template <class F>
  void Post(F f) {
    // f runs on the event loop's thread once the queued event is reached.
    QMetaObject::invokeMethod(Owner, std::move(f), Qt::QueuedConnection);
  }
  void PostError(const std::string& text) {
    // After an abort no error is posted, so a closed connection ends without a message.
    if (Aborted()) return;
    TSshSocket* owner = Owner;
    QString q = QString::fromLocal8Bit(text.c_str());
    // The id travels with the call, so WorkerError can ignore it once this worker is no longer
    // current.
    Post([owner, id = Id, q] { owner->WorkerError(id, q); });
  }

  void Run();
  bool ConnectTcp();
  bool CheckHostKey(ssh_session s);
  bool Authenticate(ssh_session s);
  std::optional<TSecret> AskSecret(const TSecretQuestion& q);
  void DataLoop(ssh_session s, ssh_channel ch);
  void Append(const char* data, size_t n);
};

bool TSshWorker::ConnectTcp() {
  struct addrinfo hints {};
  // AF_UNSPEC lets every address family the resolver returns be tried, in its order.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  const std::string port = std::to_string(Target.Port);
  const int rc = ::getaddrinfo(Target.Host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    PostError("Host not found: " + Target.Host + " (" + gai_strerror(rc) + ")");
    return false;
  }
  std::string lastError = "no address";
  for (struct addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // Non-blocking, so the connect can be waited for together with the wake pipe that Close writes
    // to.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        struct pollfd p[2] = {{fd, POLLOUT, 0}, {WakeR, POLLIN, 0}};
        // Waits up to kConnectTimeoutMs for this address or until woken; n of 0 is a time-out.
        const int n = ::poll(p, 2, kConnectTimeoutMs);
        if (Aborted()) {
          ::close(fd);
          ::freeaddrinfo(list);
          return false;
        }
        if (n == 0) {
          err = ETIMEDOUT;
        } else {
          socklen_t len = sizeof err;
          // After the wait SO_ERROR holds the connect's outcome, 0 meaning connected.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err == 0) {
      // libssh works on a blocking socket.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // Fd is set under M and only while not aborted, so either Close finds the socket to shut
      // down or the worker sees Abort.
      std::lock_guard<std::mutex> lock(M);
      if (Abort) {
        ::close(fd);
        ::freeaddrinfo(list);
        return false;
      }
      Fd = fd;
      // TCP keep-alive comes on top of the SSH keep-alives sent in DataLoop.
      SetTcpKeepAlive(fd, KeepAlive);
      ::freeaddrinfo(list);
      return true;
    }
    // Each failure overwrites lastError, so the message names the last address's error.
    lastError = std::strerror(err);
    ::close(fd);
  }
  ::freeaddrinfo(list);
  PostError("Cannot connect to " + SshTargetText(Target) + ": " + lastError);
  return false;
}

bool TSshWorker::CheckHostKey(ssh_session s) {
  const std::string knownHosts = Dir + "/known_hosts";
  {
    // A revoked key is refused before anything else, also when another
    // line of the file lists it as the host's.
    ssh_key key = nullptr;
    // The key is fetched here only for the revocation check; the unknown-host path fetches it
    // again.
    if (ssh_get_server_publickey(s, &key) != SSH_OK) {
      PostError("No host key: " + std::string(ssh_get_error(s)));
      return false;
    }
    const int line = RevokedLine(knownHosts, key);
    const std::string type = ssh_key_type_to_char(ssh_key_type(key));
    ssh_key_free(key);
    if (line > 0) {
      PostError("REVOKED HOST KEY DETECTED: the " + type + " host key of " + SshTargetText(Target) +
                " is marked as revoked in " + knownHosts + " line " + std::to_string(line) +
                ". Someone may be using a stolen key to pose as the host; the connection was refused.");
      return false;
    }
  }
  // libssh's verdict comes after the revocation check, so a revoked key that is also listed as
  // known is still refused.
  const enum ssh_known_hosts_e state = ssh_session_is_known_server(s);
  if (state == SSH_KNOWN_HOSTS_OK) return true;
  if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER) {
    // Never a question: the user must look into it.
    std::string where = knownHosts;
    struct ssh_knownhosts_entry* entry = nullptr;
    ssh_session_get_known_hosts_entry(s, &entry);
    int line = 0;
    if (entry != nullptr) {
      // The entry libssh matched is looked up by its exact text to name its line; otherwise the
      // host pattern is searched, "[example.org]:2222" for port 2222 and the bare host for 22.
      line = LineOf(knownHosts, entry->unparsed ? entry->unparsed : "");
      ssh_knownhosts_entry_free(entry);
    }
    if (line == 0)
      line = LineOfHost(knownHosts,
                        Target.Port == 22 ? Target.Host : "[" + Target.Host + "]:" + std::to_string(Target.Port));
    if (line > 0) where += " line " + std::to_string(line);
    PostError("The host key of " + SshTargetText(Target) +
              (state == SSH_KNOWN_HOSTS_CHANGED ? " has changed" : " is of another type than the one known") +
              ". The known key is in " + where +
              ". Someone may be intercepting the connection; it was refused. Remove that line only if you know "
              "the host's key was changed.");
    return false;
  }
  // A verdict the file could not give ends the attempt; unknown and not-found fall through to the
  // question below.
  if (state == SSH_KNOWN_HOSTS_ERROR) {
    PostError("Cannot check the host key: " + std::string(ssh_get_error(s)));
    return false;
  }
  // Unknown host (or no known_hosts file yet).
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) {
    PostError("No host key: " + std::string(ssh_get_error(s)));
    return false;
  }
  unsigned char* hash = nullptr;
  size_t hashLen = 0;
  THostKeyQuestion q;
  q.Host = SshTargetText(Target);
  q.KeyType = ssh_key_type_to_char(ssh_key_type(key));
  // The SHA256 fingerprint in libssh's text form; if hashing fails it stays empty and the question
  // is still asked.
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == 0) {
    char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
    if (fp) q.Fingerprint = fp;
    ssh_string_free_char(fp);
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  THostKeyAnswer answer = THostKeyAnswer::Cancel;
  // With AcceptNewHostKey the key is taken and saved without a question.
  if (Answers.AcceptNewHostKey) {
    answer = THostKeyAnswer::AcceptAndSave;
  } else {
    {
      std::lock_guard<std::mutex> lock(M);
      // Cleared before the post, so only an answer given to this question ends the wait.
      KeyAnswer.reset();
    }
    TSshSocket* owner = Owner;
    Post([owner, id = Id, q] { owner->WorkerHostKey(id, q); });
    std::unique_lock<std::mutex> lock(M);
    // Blocks until AnswerHostKey sets KeyAnswer or Close sets Abort, each followed by a notify.
    Cv.wait(lock, [this] { return Abort || KeyAnswer.has_value(); });
    if (Abort) return false;
    answer = *KeyAnswer;
  }
  if (answer == THostKeyAnswer::Cancel) {
    PostError("The host key of " + q.Host + " was not accepted; the connection was not made.");
    return false;
  }
  // An answer that accepts without saving goes on without touching the file.
  if (answer == THostKeyAnswer::AcceptAndSave) {
    ::mkdir(Dir.c_str(), 0700);
    if (!EndLastLine(knownHosts)) {
      PostError("Cannot save the host key in " + knownHosts + ": " + std::strerror(errno));
      return false;
    }
    if (ssh_session_update_known_hosts(s) != SSH_OK) {
      PostError("Cannot save the host key in " + knownHosts + ": " + ssh_get_error(s));
      return false;
    }
  }
  return true;
}

std::optional<TSecret> TSshWorker::AskSecret(const TSecretQuestion& q) {
  {
    std::lock_guard<std::mutex> lock(M);
    // Both are reset so that an answer left from an earlier question is not taken.
    SecretAnswered = false;
    Secret.reset();
  }
  TSshSocket* owner = Owner;
  Post([owner, id = Id, q] { owner->WorkerSecret(id, q); });
  std::unique_lock<std::mutex> lock(M);
  // SecretAnswered with an empty Secret is a cancel; Abort also gives nullopt, which callers tell
  // apart with Aborted().
  Cv.wait(lock, [this] { return Abort || SecretAnswered; });
  if (Abort) return std::nullopt;
  std::optional<TSecret> answer = std::move(Secret);
  Secret.reset();
  return answer;
}

bool TSshWorker::Authenticate(ssh_session s) {
  const std::string who = Target.User + "@" + SshTargetText(Target);
  // A login without credentials is tried first; anything but success or error goes on to the
  // offered methods.
  int rc = ssh_userauth_none(s, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) {
    PostError(std::string("Login failed: ") + ssh_get_error(s));
    return false;
  }
  const int methods = ssh_userauth_list(s, nullptr);
  std::vector<std::string> tried;
  // The list joined with commas, as in "publickey (id_rsa), password", or "none the host offers"
  // when nothing was tried.
  auto triedText = [&] {
    std::string t;
    for (const auto& m : tried) t += (t.empty() ? "" : ", ") + m;
    return t.empty() ? std::string("none the host offers") : t;
  };
  bool cancelled = false;

  if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
    // The agent.
    const char* agent = std::getenv("SSH_AUTH_SOCK");
    // The agent is tried only when SSH_AUTH_SOCK is set and not empty.
    if (agent && *agent) {
      tried.push_back("publickey (agent)");
      rc = ssh_userauth_agent(s, nullptr);
      if (rc == SSH_AUTH_SUCCESS) return true;
      if (Aborted()) return false;
    }
    // The default key files.
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
      const std::string path = Dir + "/" + name;
      if (!FileExists(path)) continue;
      tried.push_back(std::string("publickey (") + name + ")");
      // Would the host take it? (Asked with the public half, so no
      // passphrase is asked for a key the host refuses.)
      ssh_key pub = nullptr;
      // Without a .pub file beside the key the probe is skipped, and the private key is loaded and
      // tried directly.
      if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub) == SSH_OK) {
        rc = ssh_userauth_try_publickey(s, nullptr, pub);
        ssh_key_free(pub);
        if (rc != SSH_AUTH_SUCCESS) continue;
      }
      ssh_key priv = nullptr;
      // Loading without a passphrase fails for an encrypted key; then up to kSecretTries
      // passphrases are asked, each prompt after the first beginning with the failure note.
      if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &priv) != SSH_OK) {
        // Encrypted: its passphrase.
        for (int i = 0; i < kSecretTries && priv == nullptr; ++i) {
          TSecretQuestion q;
          q.Passphrase = true;
          q.Caption = "Key Passphrase";
          q.Prompt = (i > 0 ? std::string(kLastTryFailed) + "wrong passphrase.\n" : std::string()) + "Passphrase for " +
                     path + ":";
          std::optional<TSecret> pass = AskSecret(q);
          // A cancel stops the questions for this key and the next key file is tried; an abort
          // ends the login.
          if (!pass) {
            if (Aborted()) return false;
            break;
          }
          if (ssh_pki_import_privkey_file(path.c_str(), pass->c_str(), nullptr, nullptr, &priv) != SSH_OK)
            priv = nullptr;
        }
      }
      // A key that could not be loaded is passed over.
      if (priv == nullptr) continue;
      rc = ssh_userauth_publickey(s, nullptr, priv);
      ssh_key_free(priv);
      if (rc == SSH_AUTH_SUCCESS) return true;
    }
  }

  // Keyboard-interactive, else password: a script's password once, or the
  // user's, asked at most kSecretTries times.
  const bool interactive = (methods & SSH_AUTH_METHOD_INTERACTIVE) != 0;
  const bool password = (methods & SSH_AUTH_METHOD_PASSWORD) != 0;
  if (interactive || password) {
    tried.push_back(interactive ? "keyboard-interactive" : "password");
    const bool scripted = Answers.Password.has_value();
    // A scripted password gets a single try, as it would be the same each time; the user gets
    // kSecretTries.
    const int tries = scripted ? 1 : kSecretTries;
    for (int i = 0; i < tries && !cancelled; ++i) {
      auto takePassword = [&](const std::string& prompt) -> std::optional<TSecret> {
        if (scripted) {
          // Moved out, so a scripted password is sent at most once.
          std::optional<TSecret> p = std::move(Answers.Password);
          Answers.Password.reset();
          return p;
        }
        TSecretQuestion q;
        q.Caption = "Password";
        // The host's own prompt follows the user@host text; from the second try the failure note
        // comes first.
        q.Prompt = (i > 0 ? std::string(kLastTryFailed) + "wrong password.\n" : std::string()) +
                   (prompt.empty() ? who + "'s password:" : who + ": " + prompt);
        return AskSecret(q);
      };
      if (interactive) {
        rc = ssh_userauth_kbdint(s, nullptr, nullptr);
        bool asked = false;
        while (rc == SSH_AUTH_INFO) {
          const int n = ssh_userauth_kbdint_getnprompts(s);
          for (int k = 0; k < n; ++k) {
            char echo = 0;
            const char* prompt = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(k), &echo);
            // Only the first hidden prompt of this try gets the password; echoed prompts and any
            // later ones get empty answers.
            if (echo || asked) {
              // Nothing we can answer for the user.
              ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(k), "");
              continue;
            }
            std::optional<TSecret> p = takePassword(prompt ? prompt : "");
            if (!p) {
              cancelled = true;
              break;
            }
            asked = true;
            ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(k), p->c_str());
          }
          if (cancelled) break;
          // The answers go back; while the host sends more prompts, SSH_AUTH_INFO keeps the loop
          // going.
          rc = ssh_userauth_kbdint(s, nullptr, nullptr);
        }
      } else {
        std::optional<TSecret> p = takePassword("");
        if (!p) {
          cancelled = true;
          break;
        }
        rc = ssh_userauth_password(s, nullptr, p->c_str());
      }
      if (rc == SSH_AUTH_SUCCESS) return true;
      // SSH_AUTH_ERROR or an abort ends the tries; a denial goes on to the next try.
      if (rc == SSH_AUTH_ERROR || Aborted()) break;
    }
  }
  // No message once the connection was closed.
  if (Aborted()) return false;
  if (cancelled)
    PostError("Login to " + who + " cancelled (tried: " + triedText() + ").");
  else
    PostError("Login to " + who + " failed (tried: " + triedText() + ").");
  return false;
}

void TSshWorker::Append(const char* data, size_t n) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(M);
    // Once the reader has taken everything the buffer starts over, so In does not grow without
    // end.
    if (InHead > 0 && InHead == In.size()) {
      In.clear();
      InHead = 0;
    }
    In.append(data, n);
    // Only the first Append since the last WorkerData queues a call.
    if (!DataPosted) post = DataPosted = true;
  }
  if (post) {
    TSshSocket* owner = Owner;
    Post([owner, id = Id] { owner->WorkerData(id); });
  }
}

void TSshWorker::DataLoop(ssh_session s, ssh_channel ch) {
  std::vector<char> buf(64 * 1024);
  using TClock = std::chrono::steady_clock;
  TClock::time_point lastKeepAlive = TClock::now();
  const int fd = ssh_get_fd(s);
  for (;;) {
    std::string out;
    bool brk = false, win = false, room = false;
    int cols = 80, rows = 24;
    {
      std::lock_guard<std::mutex> lock(M);
      if (Abort) return;
      out.swap(Out);
      brk = BreakWanted;
      win = WindowWanted;
      BreakWanted = WindowWanted = false;
      cols = Cols;
      rows = Rows;
      // room records whether In is below kInLimit; while it is not, nothing is read and the host
      // is held back by the SSH window until Receive drains In.
      room = In.size() - InHead < kInLimit;
    }
    // A size change goes before what was typed after it.
    if (win) ssh_channel_change_pty_size(ch, cols, rows);
    size_t done = 0;
    while (done < out.size()) {
      // A write may take only part of the data, so it loops until all of out is sent.
      const int n = ssh_channel_write(ch, out.data() + done, static_cast<uint32_t>(out.size() - done));
      if (n == SSH_ERROR) {
        PostError(std::string("SSH session broken: ") + ssh_get_error(s));
        return;
      }
      done += static_cast<size_t>(n);
    }
    // The break request asks for 250 ms.
    if (brk) ssh_channel_request_send_break(ch, 250);
    bool progressed = !out.empty();
    if (room) {
      // Stream 0 is the channel's standard output and 1 its standard error; both go into In.
      for (int stream = 0; stream < 2; ++stream) {
        const int n = ssh_channel_read_nonblocking(ch, buf.data(), static_cast<uint32_t>(buf.size()), stream);
        if (n == SSH_ERROR) {
          // An error on a channel that is closed or at EOF is not a broken session; the end check
          // below handles it.
          if (ssh_channel_is_closed(ch) || ssh_channel_is_eof(ch)) break;
          PostError(std::string("SSH session broken: ") + ssh_get_error(s));
          return;
        }
        if (n > 0) {
          Append(buf.data(), static_cast<size_t>(n));
          progressed = true;
        }
      }
      // The session ends only in a pass that moved nothing, so bytes read together with the EOF
      // are appended first.
      if (!progressed && (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch))) {
        if (Aborted()) return;
        TSshSocket* owner = Owner;
        Post([owner, id = Id] { owner->WorkerClosed(id); });
        return;
      }
    }
    if (progressed) continue;
    if (KeepAlive > 0 && TClock::now() - lastKeepAlive >= std::chrono::seconds(KeepAlive)) {
      const long long silent = SilentMs(fd);
      // With KeepAlive 30 the session counts as closed after 90000 ms without received data.
      if (silent >= static_cast<long long>(KeepAlive) * kKeepAliveMissed * 1000) {
        // Asked every interval and silent for kKeepAliveMissed of them:
        // the host or the way to it is gone.
        if (Aborted()) return;
        TSshSocket* owner = Owner;
        Post([owner, id = Id] { owner->WorkerClosed(id); });
        return;
      }
      // A probe goes out once a whole interval has been silent or silence is unknown; with
      // KeepAlive 30, silence of 45000 ms sends one and 10000 ms only restarts the timer.
      if (silent < 0 || silent >= static_cast<long long>(KeepAlive) * 1000) {
        // A request the host must answer. Sent without waiting for the
        // answer: the first call ends an answered earlier request, the
        // second sends the next one (while one waits, neither sends).
        ssh_set_blocking(s, 0);
        ssh_send_keepalive(s);
        ssh_send_keepalive(s);
        ssh_set_blocking(s, 1);
        lastKeepAlive = TClock::now();
        // Packets it took from the socket may hold channel data.
        continue;
      }
      lastKeepAlive = TClock::now();
    }
    // Without room the socket is not watched for input; the 1-second time-out also drives the
    // keep-alive checks.
    struct pollfd p[2] = {{WakeR, POLLIN, 0}, {ssh_get_fd(s), static_cast<short>(room ? POLLIN : 0), 0}};
    ::poll(p, 2, 1000);
    if (p[0].revents) DrainWake();
  }
}

void TSshWorker::Run() {
  if (!ConnectTcp()) return;
  ssh_session s = ssh_new();
  ssh_channel ch = nullptr;
  // Takes Fd under M, so Close no longer shuts it down, then frees channel and session and closes
  // the TCP socket.
  auto finish = [&] {
    int tcp = -1;
    {
      // The socket goes with the session: no shutdown of it from now on.
      std::lock_guard<std::mutex> lock(M);
      tcp = Fd;
      Fd = -1;
    }
    if (ch) {
      if (ssh_channel_is_open(ch)) ssh_channel_close(ch);
      ssh_channel_free(ch);
    }
    if (s) {
      ssh_disconnect(s);
      ssh_free(s);
    }
    // libssh leaves a socket it was handed open: the connection (and the
    // host's login slot) ends only here.
    if (tcp >= 0) ::close(tcp);
  };
  if (s == nullptr) {
    finish();
    PostError("Cannot start an SSH session");
    return;
  }
  const long timeout = kSshTimeoutSeconds;
  const int noConfig = 0;
  const std::string knownHosts = Dir + "/known_hosts";
  // The socket from ConnectTcp is handed to libssh through SSH_OPTIONS_FD.
  socket_t fd = Fd;
  ssh_options_set(s, SSH_OPTIONS_HOST, Target.Host.c_str());
  const unsigned int port = Target.Port;
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, Target.User.c_str());
  // The user's SSH folder is where HOME says, not where the account's
  // entry says (libssh's own default).
  ssh_options_set(s, SSH_OPTIONS_SSH_DIR, Dir.c_str());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
  // No ssh config files are read, so only the options set here apply.
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(s, SSH_OPTIONS_FD, &fd);
  if (ssh_connect(s) != SSH_OK) {
    PostError("SSH connection to " + SshTargetText(Target) + " failed: " + ssh_get_error(s));
    finish();
    return;
  }
  // The host key is checked before login, so no credential is sent to an unchecked host.
  if (!CheckHostKey(s) || !Authenticate(s)) {
    finish();
    return;
  }
  ch = ssh_channel_new(s);
  // A session channel, a pty of type Term at the current size and a shell, in that order; any
  // failure gives one message.
  if (ch == nullptr || ssh_channel_open_session(ch) != SSH_OK ||
      ssh_channel_request_pty_size(ch, Term.c_str(), Cols, Rows) != SSH_OK || ssh_channel_request_shell(ch) != SSH_OK) {
    PostError(std::string("The host gave no terminal session: ") + ssh_get_error(s));
    finish();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(M);
    // From here Send accepts data, and Close wakes the worker instead of shutting the socket down.
    Open = true;
    if (Abort) {
      finish();
      return;
    }
  }
  TSshSocket* owner = Owner;
  // SessionConnected comes only once the shell runs.
  Post([owner, id = Id] { owner->WorkerConnected(id); });
  DataLoop(s, ch);
  finish();
}

// ------------------------------------------------------------ the socket

TSshSocket::TSshSocket(QObject* parent) : QObject(parent) { ssh_init(); }

TSshSocket::~TSshSocket() {
  // Close retires the current worker, ReapRetired(true) then joins every thread, and only after
  // that is libssh finalized.
  Close();
  ReapRetired(true);
  ssh_finalize();
}

void TSshSocket::ConnectSsh(const TSshTarget& target, const std::string& sshDir, const std::string& terminalType,
                            int cols, int rows, TSshConnectAnswers answers) {
  Close();
  // Earlier workers that have finished are joined here; running ones stay in Retired.
  ReapRetired(false);
  auto w = std::make_shared<TSshWorker>();
  w->Owner = this;
  // Ids start at 1 and only grow, so 0 never names a worker.
  w->Id = ++LastId;
  w->Target = target;
  if (w->Target.User.empty()) w->Target.User = LoginName();
  w->Dir = sshDir;
  w->Term = terminalType;
  w->Cols = cols;
  w->Rows = rows;
  w->Answers = std::move(answers);
  // The worker uses its own copy of the keep-alive interval in force now.
  w->KeepAlive = KeepAliveSeconds;
  int pipeFds[2];
  // Without a wake pipe the error is queued and Current stays empty.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    const QString text = QString::fromLocal8Bit(std::strerror(errno));
    QMetaObject::invokeMethod(
        this, [this, text] { emit ErrorOccurred(text); }, Qt::QueuedConnection);
    return;
  }
  w->WakeR = pipeFds[0];
  w->WakeW = pipeFds[1];
  // Current is set before the thread starts, so the worker's first posts already find it live.
  Current = w;
  TSshWorker* raw = w.get();
  // The thread holds a raw pointer; the shared_ptr in Current or Retired keeps the worker alive
  // until the thread is joined.
  w->Thread = std::thread([raw] {
    try {
      raw->Run();
    } catch (const std::exception& e) {
      raw->PostError(e.what());
    }
    // Set last, so ReapRetired can join this thread without blocking.
    raw->Finished = true;
  });
}

void TSshSocket::Close() {
  // Pending data checks and close notices are forgotten; calls already queued find DataCheckQueued
  // false or an Id no longer live.
  DataCheckQueued = false;
  ClosedPending = false;
  if (!Current) return;
  std::shared_ptr<TSshWorker> w = std::move(Current);
  Current.reset();
  {
    std::lock_guard<std::mutex> lock(w->M);
    w->Abort = true;
    // Before the shell runs libssh may wait in a blocking call: the
    // socket's shutdown ends it. In the data loop the wake-up is enough for
    // an orderly end.
    if (!w->Open && w->Fd >= 0) ::shutdown(w->Fd, SHUT_RDWR);
    // A secret that was answered but not yet taken is dropped.
    if (w->Secret) w->Secret.reset();
  }
  w->Cv.notify_all();
  w->Wake();
  // The worker stays in Retired until its thread ends and is reaped.
  Retired.push_back(std::move(w));
}

void TSshSocket::ReapRetired(bool all) {
  for (auto it = Retired.begin(); it != Retired.end();) {
    TSshWorker& w = **it;
    // When everything is reaped, a worker still running is aborted and its socket shut down, so
    // its blocking libssh calls return and the join can finish.
    if (all && !w.Finished) {
      std::lock_guard<std::mutex> lock(w.M);
      w.Abort = true;
      if (w.Fd >= 0) ::shutdown(w.Fd, SHUT_RDWR);
    }
    if (all || w.Finished) {
      w.Cv.notify_all();
      w.Wake();
      if (w.Thread.joinable()) w.Thread.join();
      it = Retired.erase(it);
    } else {
      ++it;
    }
  }
}

bool TSshSocket::Send(const uint8_t* data, size_t size) {
  if (!Current) return false;
  {
    std::lock_guard<std::mutex> lock(Current->M);
    // Before the shell is open Send returns false.
    if (!Current->Open) return false;
    Current->Out.append(reinterpret_cast<const char*>(data), size);
  }
  Current->Wake();
  return true;
}

long long TSshSocket::Receive(uint8_t* buffer, size_t maxSize) {
  if (!Current) return -1;
  TSshWorker& w = *Current;
  bool wake = false;
  size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(w.M);
    const size_t waiting = w.In.size() - w.InHead;
    // wasFull: the worker had stopped reading because In held kInLimit or more.
    const bool wasFull = waiting >= kInLimit;
    n = std::min(waiting, maxSize);
    if (n > 0) std::memcpy(buffer, w.In.data() + w.InHead, n);
    w.InHead += n;
    if (w.InHead == w.In.size()) {
      w.In.clear();
      w.InHead = 0;
    } else if (w.InHead > (1u << 20) && w.InHead * 2 > w.In.size()) {
      w.In.erase(0, w.InHead);
      w.InHead = 0;
    }
    // The worker is woken only when this read brought In from full to below the limit, so it
    // resumes reading.
    wake = wasFull && w.In.size() - w.InHead < kInLimit;
  }
  if (wake) w.Wake();
  // A short read means In is empty, so a held-back close can now be delivered.
  if (n < maxSize) PostClosedWhenEmpty();
  return static_cast<long long>(n);
}

void TSshSocket::WindowChange(int cols, int rows) {
  if (!Current) return;
  {
    std::lock_guard<std::mutex> lock(Current->M);
    Current->Cols = cols;
    Current->Rows = rows;
    Current->WindowWanted = true;
  }
  Current->Wake();
}

void TSshSocket::SendBreak() {
  if (!Current) return;
  {
    std::lock_guard<std::mutex> lock(Current->M);
    Current->BreakWanted = true;
  }
  Current->Wake();
}

void TSshSocket::AnswerHostKey(THostKeyAnswer answer) {
  if (!Current) return;
  {
    std::lock_guard<std::mutex> lock(Current->M);
    // An answer given with no question waiting is cleared when the next question is asked.
    Current->KeyAnswer = answer;
  }
  Current->Cv.notify_all();
}

void TSshSocket::AnswerSecret(std::optional<TSecret> secret) {
  if (!Current) return;
  {
    std::lock_guard<std::mutex> lock(Current->M);
    Current->Secret = std::move(secret);
    Current->SecretAnswered = true;
  }
  Current->Cv.notify_all();
}

// Only the current worker's events pass; those of a closed connection give null.
TSshWorker* TSshSocket::Live(uint64_t id) const { return Current && Current->Id == id ? Current.get() : nullptr; }

void TSshSocket::WorkerData(uint64_t id) {
  TSshWorker* w = Live(id);
  if (w == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(w->M);
    // Cleared before the handler runs, so Appends made meanwhile queue a new call.
    w->DataPosted = false;
  }
  SignalData();
  // Bytes the handler left (or that came meanwhile without a post).
  if (Live(id) == w) {
    std::lock_guard<std::mutex> lock(w->M);
    // Bytes left with no WorkerData queued get one more check on the next turn.
    if (w->In.size() > w->InHead && !w->DataPosted) PostDataCheck();
  }
}

void TSshSocket::SignalData() {
  try {
    emit DataAvailable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "network data handler failed: %s\n", e.what());
  }
}

void TSshSocket::PostDataCheck() {
  if (DataCheckQueued) return;
  DataCheckQueued = true;
  const uint64_t id = Current ? Current->Id : 0;
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        TSshWorker* w = Live(id);
        // DataCheckQueued false here means Close ran in between.
        if (!DataCheckQueued || w == nullptr) return;
        DataCheckQueued = false;
        const auto waiting = [w] {
          std::lock_guard<std::mutex> lock(w->M);
          return w->In.size() > w->InHead && !w->DataPosted;
        };
        // What the handler leaves the engine fetches on its ticks.
        if (waiting()) SignalData();
      },
      Qt::QueuedConnection);
}

void TSshSocket::WorkerConnected(uint64_t id) {
  if (Live(id)) emit SessionConnected();
}

void TSshSocket::WorkerClosed(uint64_t id) {
  TSshWorker* w = Live(id);
  if (w == nullptr) return;
  {
    // The end comes after the last bytes the host sent have been taken.
    std::lock_guard<std::mutex> lock(w->M);
    // While bytes remain the close waits; PostClosedWhenEmpty brings it back once Receive has
    // drained In.
    if (w->In.size() > w->InHead) {
      ClosedPending = true;
      return;
    }
  }
  emit SessionClosed();
}

void TSshSocket::PostClosedWhenEmpty() {
  if (!ClosedPending || !Current) return;
  // Cleared before queuing, so it is queued once; the queued WorkerClosed checks again and may set
  // it anew.
  ClosedPending = false;
  const uint64_t id = Current->Id;
  QMetaObject::invokeMethod(
      this, [this, id] { WorkerClosed(id); }, Qt::QueuedConnection);
}

void TSshSocket::WorkerError(uint64_t id, const QString& text) {
  if (Live(id)) emit ErrorOccurred(text);
}

void TSshSocket::WorkerHostKey(uint64_t id, const THostKeyQuestion& q) {
  if (!Live(id)) return;
  emit HostKeyQuestion(QString::fromStdString(q.Host), QString::fromStdString(q.KeyType),
                       QString::fromStdString(q.Fingerprint));
}

void TSshSocket::WorkerSecret(uint64_t id, const TSecretQuestion& q) {
  if (!Live(id)) return;
  // The prompt is decoded from the local 8-bit encoding, the caption as UTF-8.
  emit SecretQuestion(q.Passphrase, QString::fromStdString(q.Caption), QString::fromLocal8Bit(q.Prompt.c_str()));
}

}  // namespace quv
