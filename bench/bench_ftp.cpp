// bench_ftp [MiB]: a binary RETR and STOR of a file (256 MiB unless given)
// over loopback against the test FTP server (pyftpdlib), through the FTP
// library's client and through curl with the same file in the same run.
// Prints MB/s of each and the client's peak memory; asserts nothing.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftplib/FtpClient.h"

using quvftp::TFtpClient;

namespace {

long PeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Runs until the client's operation has ended; its success.
bool Await(TFtpClient& c, bool started) {
  if (!started) return false;
  bool ok = false;
  QEventLoop loop;
  auto conn = QObject::connect(&c, &TFtpClient::Done, [&](int, bool good, const QString& reply, const QByteArray&) {
    ok = good;
    if (!good) std::fprintf(stderr, "failed: %s\n", reply.toLocal8Bit().constData());
    loop.quit();
  });
  loop.exec();
  QObject::disconnect(conn);
  return ok;
}

double Curl(const QStringList& args) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(QStringLiteral("curl"), args);
  p.waitForFinished(-1);
  if (p.exitCode() != 0) std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
  return t.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const qint64 bytes = static_cast<qint64>(mib) << 20;
  const std::string dir = "/tmp/bench_ftp." + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  const std::string root = dir + "/root", local = dir + "/local";
  ::mkdir(root.c_str(), 0700);
  ::mkdir(local.c_str(), 0700);
  {
    FILE* f = std::fopen((root + "/big.bin").c_str(), "wb");
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (long i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  QProcess peer;
  peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUV_SOURCE_DIR "/tests/ftplib/ftp_peer.py"),
                                                  QStringLiteral("unix"), QString::fromStdString(root)});
  quint16 port = 0;
  while (port == 0 && peer.waitForReadyRead(15000)) {
    const QByteArray line = peer.readLine();
    if (line.startsWith("PORT ")) port = line.mid(5).trimmed().toUShort();
  }
  if (port == 0) {
    std::fprintf(stderr, "the FTP server did not start\n");
    return 1;
  }
  const long before = PeakKiB();
  TFtpClient c;
  bool ok = Await(c, c.Connect(QStringLiteral("127.0.0.1"), port));
  ok = ok && Await(c, c.Authenticate("user", "secret", {}));
  ok = ok && Await(c, c.Type(false));
  QElapsedTimer t;
  t.start();
  ok = ok && Await(c, c.GetFile("big.bin", QString::fromStdString(local + "/big.bin")));
  const double retr = t.elapsed() / 1000.0;
  t.restart();
  ok = ok && Await(c, c.PutFile(QString::fromStdString(local + "/big.bin"), "up.bin"));
  const double stor = t.elapsed() / 1000.0;
  c.Quit();
  const long after = PeakKiB();
  const QString url = QStringLiteral("ftp://user:secret@127.0.0.1:%1/").arg(port);
  const double curlRetr = Curl({"-s", "-o", QString::fromStdString(local + "/curl.bin"), url + "big.bin"});
  const double curlStor = Curl({"-s", "-T", QString::fromStdString(local + "/curl.bin"), url + "curl-up.bin"});
  auto rate = [&](double s) { return s > 0 ? bytes / 1e6 / s : 0.0; };
  std::printf("file: %ld MiB%s\n", mib, ok ? "" : " (the client failed)");
  std::printf("RETR  QuvFTP %8.1f MB/s   curl %8.1f MB/s   (%.0f%%)\n", rate(retr), rate(curlRetr),
              100.0 * rate(retr) / std::max(rate(curlRetr), 1e-9));
  std::printf("STOR  QuvFTP %8.1f MB/s   curl %8.1f MB/s   (%.0f%%)\n", rate(stor), rate(curlStor),
              100.0 * rate(stor) / std::max(rate(curlStor), 1e-9));
  std::printf("peak memory: %ld KiB before the transfers, %ld KiB after\n", before, after);
  peer.closeWriteChannel();
  peer.waitForFinished(5000);
  QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QString::fromStdString(dir)});
  return ok ? 0 : 1;
}
