// The main window's printing under the offscreen platform: Cancel in the
// real progress window, while spooling or while the pages are drawn, leaves
// no PDF; the print dialog names the PDF after the log file.
#include <gtest/gtest.h>

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"
#include "screen/ui/ProgressForm.h"
#include "support/LoopbackHost.h"
#include "support/ProgramHome.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::AnsweringPrompt;
using quvtest::TempDir;

namespace {

// No printer: the print system's client points nowhere.
struct HomeDir : quvtest::ProgramHome {
  HomeDir() : ProgramHome(true) {}
};

void Fill(TQUVForm& form, int lines) {
  for (int i = 0; i < lines; ++i) form.SessionRef().Screen.StoreLine("line " + std::to_string(i), -1, 0, lf::InMemory);
}

}  // namespace

TEST(PrintWindow, CancelWhileSpoolingOrDrawingLeavesNoPdf) {
  for (const bool whileDrawing : {false, true}) {
    HomeDir home;
    AnsweringPrompt prompt;
    TQUVForm form({}, &prompt);
    Fill(form, 3000);
    const std::string pdf = home.Dir.file("cancelled.pdf");
    // Presses Cancel at the first step of the spool, or once the bar starts
    // again for the pages.
    int highest = 0;
    bool pressed = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* progress = form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"));
      if (!progress || !progress->isVisible() || pressed) return;
      const int value = progress->BarValue();
      if (value <= 0) return;
      if (!whileDrawing || value < highest) {
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Spooling Print Area"));
        progress->findChild<QPushButton*>()->click();
        pressed = true;
      }
      highest = std::max(highest, value);
    });
    watch.start();
    EXPECT_FALSE(form.SessionRef().Commands.Run("print", {"--pdf", pdf}));
    watch.stop();
    EXPECT_TRUE(pressed) << whileDrawing;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf))) << whileDrawing;
    EXPECT_FALSE(form.Engine().Suspended);
    EXPECT_FALSE(form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"))->isVisible());
    // The next print is not cancelled.
    EXPECT_TRUE(form.SessionRef().Commands.Run("print", {"--pdf", pdf}));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  }
}

TEST(PrintWindow, TheDialogPrintsToAPdfNamedAfterTheLogFile) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  Fill(form, 10);
  form.MutableSettings().LogFileName.assign(home.Dir.file("today.log"));
  form.MutableSettings().PrintToFileSetting = 1;
  form.MutableSettings().PrintRangeSetting = 0;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
    EXPECT_EQ(dialog->printRange(), QAbstractPrintDialog::AllPages);
    EXPECT_EQ(dialog->printer()->outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(dialog->printer()->outputFileName().toStdString(), home.Dir.file("today.pdf"));
    dialog->accept();
  });
  EXPECT_TRUE(form.SessionRef().Commands.Run("print"));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(home.Dir.file("today.pdf"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(home.Dir.file("today.log"))));
  EXPECT_EQ(form.Settings().PrintToFileSetting, 1);
  EXPECT_EQ(form.Settings().PrintRangeSetting, 0);
}

// A print of the viewer's lines shows its progress window on top of the
// viewer, not beneath it with the main window.
TEST(PrintWindow, TheProgressOfAViewerPrintIsOnTopOfTheViewer) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "viewer line " + std::to_string(i) + "\r\n";
  const std::string file = home.Dir.file("view.txt");
  quvtest::WriteWholeFile(file, text);
  TSession& s = form.SessionRef();
  TSession::TMemoRequest r;
  r.FileName = file;
  ASSERT_TRUE(s.OpenMemo(r).has_value());
  TQuvMemoForm* viewer = form.MemoForm();
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
  // Every owner seen while it shows, the spool and the pages alike.
  QSet<QWidget*> owners;
  QSet<QWindow*> transients;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* progress = form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"));
    if (!progress || !progress->isVisible()) return;
    owners << progress->parentWidget();
    transients << (progress->windowHandle() ? progress->windowHandle()->transientParent() : nullptr);
  });
  watch.start();
  const std::string pdf = home.Dir.file("viewer.pdf");
  EXPECT_TRUE(s.Commands.Run("print", {"--memo", "--pdf", pdf}));
  watch.stop();
  EXPECT_EQ(owners, QSet<QWidget*>{viewer});
  EXPECT_EQ(transients, QSet<QWindow*>{viewer->windowHandle()});
  EXPECT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  // Afterwards it belongs to the main window again.
  auto* progress = form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->parentWidget(), &form);
  s.MemoLeave();
}
