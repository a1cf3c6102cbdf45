#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quv {

namespace {
std::string WithSlash(const QString& dir) {
  QString d = QDir::cleanPath(dir);
  if (!d.endsWith(QChar('/'))) d += QChar('/');
  return d.toStdString();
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
  if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable()) return WithSlash(exeDir);
  QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.quvwin32");
  QDir().mkpath(data);
  return WithSlash(data);
}

}  // namespace quv
