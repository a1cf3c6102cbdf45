#include <QApplication>

#include "app/QuvForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QUV For Windows"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  quv::TQUVForm form(args);
  form.show();
  return QApplication::exec();
}
