// Points the program directory (QUVWIN32_HOME) at a fresh folder for one
// test; with noPrinter, the print system's client points nowhere too.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "support/TempDir.h"

namespace quvtest {

struct ProgramHome {
  TempDir Dir;
  explicit ProgramHome(bool noPrinter = false) : NoPrinter(noPrinter) {
    qputenv("QUVWIN32_HOME", QByteArray::fromStdString(Dir.path()));
    if (NoPrinter) qputenv("CUPS_SERVER", QByteArray::fromStdString(Dir.path() + "no-cups.sock"));
  }
  ~ProgramHome() {
    qunsetenv("QUVWIN32_HOME");
    if (NoPrinter) qunsetenv("CUPS_SERVER");
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

 private:
  bool NoPrinter;
};

}  // namespace quvtest
