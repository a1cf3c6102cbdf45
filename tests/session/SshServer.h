// A real sshd for the tests, on a free loopback port, with its own host key,
// configuration and authorized_keys in a temporary folder; it stops with
// the object. Password and keyboard-interactive logins use the test
// password "quv-test-pass" (a shadow shim loaded into this sshd only).
// Why says why it could not start (the test then skips).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTcpServer>

#include <string>

#include "LiveSession.h"
#include "support/TempDir.h"

namespace quvtest {

inline constexpr const char* kSshTestPassword = "quv-test-pass";

// Runs a program to its end (at most 20 s); true when it exited 0.
inline bool RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
                    const QProcessEnvironment* env = nullptr) {
  QProcess p;
  if (env) p.setProcessEnvironment(*env);
  p.start(program, args);
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(2000);
    return false;
  }
  if (out) *out = p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool MakeKey(const std::string& path, const std::string& passphrase = {}) {
  return RunTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", QString::fromStdString(passphrase), "-C", "quv-test", "-f",
                                QString::fromStdString(path)});
}

struct SshServer {
  TempDir Dir;
  QProcess Sshd;
  uint16_t Port = 0;
  std::string Why;
  std::string UserKey;  // a private key the server accepts (with .pub)
  std::string HostKey;  // the server's host key (with .pub)
  std::string Log;

  // extra: more lines for sshd_config.
  explicit SshServer(const std::string& extra = {}) {
    if (access("/usr/sbin/sshd", X_OK) != 0) {
      Why = "no /usr/sbin/sshd (openssh-server)";
      return;
    }
    // sshd wants its privilege separation folder.
    if (geteuid() == 0) ::mkdir("/run/sshd", 0755);
    HostKey = Dir.file("host_key");
    UserKey = Dir.file("user_key");
    if (!MakeKey(HostKey) || !MakeKey(UserKey)) {
      Why = "ssh-keygen failed";
      return;
    }
    WriteWholeFile(Dir.file("authorized_keys"), ReadWholeFile(UserKey + ".pub"));
    ::chmod(Dir.file("authorized_keys").c_str(), 0600);
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      Port = probe.serverPort();
    }
    // Root may log in here (the tests run as root in CI), in this
    // configuration only.
    const std::string config = "Port " + std::to_string(Port) + "\nListenAddress 127.0.0.1\nHostKey " + HostKey +
                               "\nPidFile none\nAuthorizedKeysFile " + Dir.file("authorized_keys") +
                               "\nPermitRootLogin yes\nStrictModes no\nUsePAM yes\nKbdInteractiveAuthentication yes\n"
                               "PasswordAuthentication no\nPubkeyAuthentication yes\nPrintMotd no\nPrintLastLog no\n"
                               "UseDNS no\nMaxAuthTries 20\nLogLevel VERBOSE\n"
                               // A plain interactive shell: no profile of the machine in the way.
                               "ForceCommand /bin/bash --noprofile --norc -i\n" +
                               extra;
    WriteWholeFile(Dir.file("sshd_config"), config);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QUV_SSHD_SHIM);
    Sshd.setProcessEnvironment(env);
    Sshd.setProcessChannelMode(QProcess::MergedChannels);
    Sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", QString::fromStdString(Dir.file("sshd_config"))});
    if (!Sshd.waitForStarted(5000)) {
      Why = "sshd did not start";
      return;
    }
    if (!Until(
            [&] {
              Log += Sshd.readAll().toStdString();
              return Log.find("Server listening") != std::string::npos || Sshd.state() == QProcess::NotRunning;
            },
            10000) ||
        Sshd.state() == QProcess::NotRunning) {
      Why = "sshd did not listen: " + Log;
      return;
    }
  }
  ~SshServer() {
    if (Sshd.state() != QProcess::NotRunning) {
      Sshd.terminate();
      if (!Sshd.waitForFinished(5000)) {
        Sshd.kill();
        Sshd.waitForFinished(2000);
      }
    }
  }
  bool Ok() const { return Why.empty(); }
  std::string HostName(const std::string& user = {}) const {
    return "ssh://" + (user.empty() ? std::string() : user + "@") + "127.0.0.1:" + std::to_string(Port);
  }
  // The known_hosts line of this server's key.
  std::string KnownHostsLine() const {
    std::string pub = ReadWholeFile(HostKey + ".pub");
    const size_t sp = pub.find(' ', pub.find(' ') + 1);
    return "[127.0.0.1]:" + std::to_string(Port) + " " + pub.substr(0, sp) + "\n";
  }
  // What sshd logged so far (waits while more comes, 50 ms at a time, at
  // most 2 s).
  std::string TakeLog() {
    for (int i = 0; i < 40 && Sshd.state() != QProcess::NotRunning && Sshd.waitForReadyRead(50); ++i)
      Log += Sshd.readAll().toStdString();
    Log += Sshd.readAll().toStdString();
    return Log;
  }
};

// HOME (and SSH_AUTH_SOCK) for the program under test, restored after.
struct ScopedHome {
  TempDir Dir;
  std::string OldHome, OldAgent;
  bool HadHome = false, HadAgent = false;
  ScopedHome() {
    const char* h = getenv("HOME");
    HadHome = h != nullptr;
    if (h) OldHome = h;
    const char* a = getenv("SSH_AUTH_SOCK");
    HadAgent = a != nullptr;
    if (a) OldAgent = a;
    setenv("HOME", Dir.path().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
    ::mkdir(SshDir().c_str(), 0700);
  }
  ~ScopedHome() {
    if (HadHome)
      setenv("HOME", OldHome.c_str(), 1);
    else
      unsetenv("HOME");
    if (HadAgent)
      setenv("SSH_AUTH_SOCK", OldAgent.c_str(), 1);
    else
      unsetenv("SSH_AUTH_SOCK");
  }
  std::string SshDir() const { return Dir.path() + ".ssh"; }
};

}  // namespace quvtest
