/*
 * Picks the folder for the program's own files, always ending in one slash. QUVWIN32_HOME comes
 * first and is created if missing. Next comes the executable's folder, but only when it is
 * writable and not a system program folder. Failing both, the writable application data folder is
 * used, or ~/.quvwin32 when there is none, and it is created.
 */
#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace quv {

namespace {
std::string WithSlash(const QString& dir) {
  // cleanPath drops a trailing slash, so "/opt/quv/" becomes "/opt/quv" and then "/opt/quv/"
  // again; "/" stays "/".
  QString d = QDir::cleanPath(dir);
  if (!d.endsWith(QChar('/'))) d += QChar('/');
  return d.toStdString();
}
// The system's program folders. Root may write there, but the program's
// own files never go beside an installed program (/usr/bin/QuvWin32).
bool IsSystemProgramFolder(const QString& dir) {
  static const QStringList folders = {QStringLiteral("/usr/bin"),       QStringLiteral("/bin"),
                                      QStringLiteral("/usr/sbin"),      QStringLiteral("/sbin"),
                                      QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/sbin")};
  return folders.contains(QDir::cleanPath(dir));
}
}  // namespace

std::string ProgramDir() {
  const QByteArray home = qgetenv("QUVWIN32_HOME");
  if (!home.isEmpty()) {
    QString dir = QString::fromLocal8Bit(home);
    QDir().mkpath(dir);
    return WithSlash(QFileInfo(dir).absoluteFilePath());
  }
  const QString exeDir = QCoreApplication::applicationDirPath();
  // An executable in /usr/bin falls through here even when run as root.
  if (!exeDir.isEmpty() && !IsSystemProgramFolder(exeDir) && QFileInfo(exeDir).isWritable()) return WithSlash(exeDir);
  QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.quvwin32");
  QDir().mkpath(data);
  return WithSlash(data);
}

}  // namespace quv
