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
  explicit FtpPeer(const char* mode) {
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    Process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(QUV_SOURCE_DIR "/tests/ftplib/ftp_peer.py"), QString::fromLatin1(mode),
                   QString::fromStdString(Root.path())});
    if (!Process.waitForStarted(10000)) return;
    while (Port == 0 && Process.waitForReadyRead(15000)) {
      const QByteArray line = Process.readLine();
      if (line.startsWith("PORT ")) Port = line.mid(5).trimmed().toUShort();
    }
  }
  ~FtpPeer() {
    Process.closeWriteChannel();
    if (!Process.waitForFinished(5000)) Process.kill();
    Process.waitForFinished(2000);
  }
  QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }
  TempDir Root;
  QProcess Process;
  quint16 Port = 0;
};

}  // namespace quvtest
