#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "QuvVersion.h"
#include "app/QuvForm.h"
#include "platform/ControlServer.h"
#include "platform/SignalWatcher.h"

namespace {

constexpr const char* kUsage =
    "usage: QuvWin32 [SETTINGS[,SETTINGS2]]\n"
    "  SETTINGS   a settings-set file (\".qse\" is added to a name without extension);\n"
    "             a second name after a comma or a blank is the one Switch Settings\n"
    "             (Ctrl+Alt+S) flips to.\n"
    "  --open-dialog  opens File > Open's dialog once the program has started\n"
    "             (the desktop's \"Open a settings file\")\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "The program directory is QUVWIN32_HOME, else the program's own folder when it\n"
    "is writable, else ~/.local/share/QUV For Windows.\n";

}  // namespace

int main(int argc, char** argv) {
  // Options are answered before any window exists.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("QuvWin32 " QUV_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QUV For Windows"));
  // Task bars match the windows to quvwin32.desktop and its icon.
  QApplication::setDesktopFileName(QStringLiteral("quvwin32"));
  QApplication::setWindowIcon(quv::QuvWin32Icon());
  // Watch for SIGTERM and SIGHUP from the very start: a signal that comes
  // while the program is still starting (or a box of the start is open)
  // ends it in order once the start has returned.
  quv::TSignalWatcher signalWatcher;
  QStringList args = QApplication::arguments();
  args.removeFirst();
  const bool openDialog = args.removeAll(QStringLiteral("--open-dialog")) > 0;
  quv::TQUVForm form(args, nullptr, nullptr, false);
  QObject::connect(&signalWatcher, &quv::TSignalWatcher::TerminationRequested, &form,
                   [&form](int) { form.OrderlyExit(); });
  // Other programs and quvctl drive the program through its control socket.
  quv::TControlServer control(form.SessionRef());
  std::string why;
  if (!control.Start(&why)) std::fprintf(stderr, "QuvWin32: no control socket: %s\n", why.c_str());
  form.show();
  QTimer::singleShot(0, &form, [&form, args, openDialog] {
    form.Start(args);
    // File > Open, as the user would choose it, once the start is done.
    if (openDialog) form.SessionRef().Commands.Run("open-settings");
  });
  return QApplication::exec();
}
