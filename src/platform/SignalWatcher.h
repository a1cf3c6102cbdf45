// Turns SIGTERM and SIGHUP into a Qt signal on the main thread, so that the
// program can end in order (settings and screen buffer saved) when the
// session logs out or the process is told to stop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quv {

class TSignalWatcher : public QObject {
  Q_OBJECT

 public:
  explicit TSignalWatcher(QObject* parent = nullptr);
  ~TSignalWatcher() override;

 signals:
  void TerminationRequested(int signalNumber);

 private:
  void ReadSignal();
  QSocketNotifier* Notifier = nullptr;
};

}  // namespace quv
