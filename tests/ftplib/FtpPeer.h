// The test FTP server (ftp_peer.py, pyftpdlib) on 127.0.0.1, in a mode of
// its own, serving a temporary root; it ends with the object.
#pragma once

#include <QProcess>
#include <QString>
#include <string>

#include "support/TempDir.h"

namespace quvtest {

class FtpPeer {
 public:
  // Each call to waitForReadyRead waits up to 15 s. If the process fails to start or never prints
  // a usable "PORT" line, Port stays 0, so tests must check Port before using Host().
  explicit FtpPeer(const char* mode) {
    // Separate channels keep the script's stderr out of readLine, so only stdout lines are scanned
    // for the port.
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    Process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUV_SOURCE_DIR "/tests/ftplib/ftp_peer.py"),
                                                       QString::fromLatin1(mode), QString::fromStdString(Root.path())});
    if (!Process.waitForStarted(10000)) return;
    while (Port == 0 && Process.waitForReadyRead(15000)) {
      const QByteArray line = Process.readLine();
      // For "PORT 2121\n", mid(5) gives "2121\n", and trimming gives 2121. toUShort returns 0 on
      // text that is not a number, so the loop keeps reading.
      if (line.startsWith("PORT ")) Port = line.mid(5).trimmed().toUShort();
    }
  }
  ~FtpPeer() {
    // The process gets 5 s to exit after its stdin is closed. After that it is killed, and the
    // second wait collects it.
    Process.closeWriteChannel();
    if (!Process.waitForFinished(5000)) Process.kill();
    Process.waitForFinished(2000);
  }
  // Uses the host:port form that the FtpHostName setting is filled with.
  QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }
  // Root is declared before Process, so it is destroyed after Process and the served folder
  // outlives the server.
  TempDir Root;
  QProcess Process;
  quint16 Port = 0;
};

}  // namespace quvtest

#include <pwd.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace quvtest {

// vsftpd on a loopback port, run as the test's own user: anonymous login,
// uploads allowed into "pub" of a temporary root.
class Vsftpd {
 public:
  // Port comes from a throwaway QTcpServer that binds a free loopback port. The server is closed
  // at the end of the inner block so the daemon can listen there. If binding fails, Port stays 0
  // and nothing is started.
  Vsftpd() {
    {
      QTcpServer probe;
      if (!probe.listen(QHostAddress::LocalHost)) return;
      Port = probe.serverPort();
    }
    ::chmod(Root.path().c_str(), 0755);
    // "pub" is chmod'ed to 0777 after mkdir because the umask can narrow mkdir's mode. Anonymous
    // uploads land here.
    const std::string pub = Root.file("pub");
    ::mkdir(pub.c_str(), 0777);
    ::chmod(pub.c_str(), 0777);
    // getpwuid can return null, and then the config names "root" as the FTP user.
    const passwd* pw = ::getpwuid(::getuid());
    WriteWholeFile(Conf.file("vsftpd.conf"),
                   "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(Port) +
                       "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nno_anon_password=YES\n"
                       "anon_root=" +
                       Root.path() +
                       "\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022\n"
                       "seccomp_sandbox=NO\nanon_world_readable_only=NO\npasv_address=127.0.0.1\nxferlog_enable="
                       "NO\nftp_username=" +
                       std::string(pw ? pw->pw_name : "root") + "\n");
    Process.start(QStringLiteral("/usr/sbin/vsftpd"), {QString::fromStdString(Conf.file("vsftpd.conf"))});
    if (!Process.waitForStarted(10000)) {
      Port = 0;
      return;
    }
    // Polls readiness up to 200 times, each a 100 ms connect plus a 20 ms sleep (about 24 s at
    // most). It stops early if the daemon exits, and Port ends at 0 on failure.
    for (int i = 0; i < 200; ++i) {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, Port);
      if (s.waitForConnected(100)) return;
      if (Process.state() == QProcess::NotRunning) break;
      QThread::msleep(20);
    }
    Port = 0;
  }
  ~Vsftpd() {
    // With background=NO the daemon is this process itself, so the signal reaches the server
    // directly.
    Process.terminate();
    if (!Process.waitForFinished(5000)) Process.kill();
    Process.waitForFinished(2000);
  }
  QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }
  // Conf keeps vsftpd.conf outside anon_root, so the config file is not among the served files.
  TempDir Root, Conf;
  QProcess Process;
  quint16 Port = 0;
};

}  // namespace quvtest
