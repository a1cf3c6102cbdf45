#include <QApplication>

#include "app/QuvForm.h"
#include "platform/SignalWatcher.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QUV For Windows"));
  // Watch for SIGTERM and SIGHUP from the very start: a signal that comes
  // while the window is still being built is handled once the loop runs.
  quv::TSignalWatcher signalWatcher;
  QStringList args = QApplication::arguments();
  args.removeFirst();
  quv::TQUVForm form(args);
  QObject::connect(&signalWatcher, &quv::TSignalWatcher::TerminationRequested, &form,
                   [&form](int) { form.OrderlyExit(); });
  form.show();
  return QApplication::exec();
}
