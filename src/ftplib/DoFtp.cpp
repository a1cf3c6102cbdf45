// The library's one export. The caller owns the four buffers; at most 99
// bytes of each are read, so a buffer without its zero ends there.
#include <QApplication>
#include <QFile>
#include <cstring>
#include <memory>

#include "ftplib/FtpForm.h"

namespace {
QString Field(const char* p) {
  if (!p) return {};
  return QString::fromLocal8Bit(p, static_cast<qsizetype>(::strnlen(p, 99)));
}
// User name, password and account go to the server as the caller's bytes.
QByteArray FieldBytes(const char* p) {
  if (!p) return {};
  return QByteArray(p, static_cast<qsizetype>(::strnlen(p, 99)));
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void DOFTP(char* UserName, char* Password, char* Account,
                                                             char* HostName) {
  // A caller without a Qt application (a plain C program) gets one for the
  // time of the dialog.
  std::unique_ptr<QApplication> own;
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "QuvFTP";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
  }
  QWidget* parent = QApplication::activeWindow();
  quvftp::TFTPForm form(parent);
  form.SetFieldBytes(FieldBytes(UserName), FieldBytes(Password), FieldBytes(Account), Field(HostName));
  form.exec();
}
