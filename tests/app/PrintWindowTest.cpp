// The main window's printing under the offscreen platform: Cancel in the
// real progress window, while spooling or while the pages are drawn, leaves
// no PDF and keeps a file of that name as it was; the print dialog names
// the PDF after the log file, starts on All without a selection, and its
// page range, copies and order are what the PDF holds.
#include <gtest/gtest.h>

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>
#include <QTest>
#include <QSet>
#include <vector>

#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"
#include "screen/ui/ProgressForm.h"
#include "support/LoopbackHost.h"
#include "support/ProgramHome.h"
#include "support/TempDir.h"

#include <QDir>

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

// Unlike a plain trim, this also strips newlines and form feeds, so a line of only whitespace
// becomes empty. An all-blank string returns empty instead of reaching substr with npos.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\f\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\f\n") - a + 1);
}

// Each page of a PDF as its first text line and the number at its foot.
struct TPdfPage {
  // First is the page's first non-blank trimmed line and Number its last, which is the page number
  // when the footer is printed. On a page with only one line they are the same.
  std::string First, Number;
};
// Splits the output of pdftotext -layout at form feeds, and only text before a form feed counts,
// since pdftotext ends each page with one. Pages without a non-blank line are dropped, so indices
// match PDF page numbers only when every page has text.
std::vector<TPdfPage> PdfPages(const std::string& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  // On timeout the process is killed and whatever output was already read is still parsed. A
  // missing PDF gives empty output and so no pages.
  if (!p.waitForFinished(60000)) p.kill();
  const std::string text = p.readAllStandardOutput().toStdString();
  std::vector<TPdfPage> pages;
  size_t at = 0;
  for (size_t ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1) {
    std::vector<std::string> lines;
    const std::string page = text.substr(at, ff - at);
    size_t from = 0;
    // from runs up to page.size() inclusive, so a last line without a newline is still read. When
    // lf is set to page.size(), from becomes size+1 and the loop ends.
    for (size_t lf; from <= page.size(); from = lf + 1) {
      lf = page.find('\n', from);
      if (lf == std::string::npos) lf = page.size();
      const std::string line = Trimmed(page.substr(from, lf - from));
      if (!line.empty()) lines.push_back(line);
    }
    if (!lines.empty()) pages.push_back(TPdfPage{lines.front(), lines.back()});
  }
  return pages;
}

// Finds a dialog's child by object name. A missing one records a non-fatal failure naming it and
// still returns the pointer, which callers use at once.
template <class W>
W* Child(QWidget* dialog, const char* name) {
  W* w = dialog->findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Clicks the first button in the dialog's button box whose role is AcceptRole. ASSERT_NE in a void
// helper returns only from this function, not from the test.
void ClickPrint(QWidget* dialog) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  for (QAbstractButton* b : box->buttons())
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
      b->click();
      return;
    }
  // Reached only when no button in the box has AcceptRole.
  ADD_FAILURE() << "no Print button";
}

}  // namespace

TEST(PrintWindow, CancelWhileSpoolingOrDrawingLeavesNoPdf) {
  // Each run gets a fresh home and form. The first run presses Cancel at the first positive bar
  // value. The second waits until the value drops below the highest seen, which is the bar
  // starting over for the pages.
  for (const bool whileDrawing : {false, true}) {
    HomeDir home;
    AnsweringPrompt prompt;
    TQUVForm form({}, &prompt);
    Fill(form, 3000);
    const std::string pdf = home.Dir.file("cancelled.pdf");
    // Presses Cancel at the first step of the spool, or once the bar starts
    // again for the pages.
    int highest = 0;
    // pressed limits the click to once per run; highest is the largest bar value seen so far.
    bool pressed = false;
    QTimer watch;
    // Interval 0 fires on every pass of the event loop, which runs inside Run while the progress
    // window is up.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* progress = form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"));
      if (!progress || !progress->isVisible() || pressed) return;
      const int value = progress->BarValue();
      // Values of 0 or less are skipped, so nothing is pressed before the first step has been
      // shown.
      if (value <= 0) return;
      // Example for the drawing run: spool values 1..N only raise highest to N. When the pages
      // start and the bar shows 1 again, 1 < N and Cancel is pressed, with the title still
      // expected to be the spooling one.
      if (!whileDrawing || value < highest) {
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Spooling Print Area"));
        progress->findChild<QPushButton*>()->click();
        pressed = true;
      }
      highest = std::max(highest, value);
    });
    watch.start();
    // A cancelled print makes Run return false. Afterwards the engine must not stay suspended and
    // the progress window must be hidden.
    EXPECT_FALSE(form.SessionRef().Commands.Run("print", {"--pdf", pdf}));
    watch.stop();
    EXPECT_TRUE(pressed) << whileDrawing;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf))) << whileDrawing;
    EXPECT_FALSE(form.Engine().Suspended);
    EXPECT_FALSE(form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"))->isVisible());
    // The next print is not cancelled.
    EXPECT_TRUE(form.SessionRef().Commands.Run("print", {"--pdf", pdf}));
    // A second print to the same name succeeds, so the cancel left nothing behind that cancels
    // later prints.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  }
}

TEST(PrintWindow, TheDialogPrintsToAPdfNamedAfterTheLogFile) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  Fill(form, 10);
  // The dialog is expected to open printing to a PDF named after this log file, with .log replaced
  // by .pdf, and with All selected because the range setting is 0.
  form.MutableSettings().LogFileName.assign(home.Dir.file("today.log"));
  form.MutableSettings().PrintToFileSetting = 1;
  form.MutableSettings().PrintRangeSetting = 0;
  bool seen = false;
  // singleShot(0) runs once the modal dialog's own event loop is running, so activeModalWidget is
  // the print dialog. An assertion failure here only leaves the lambda; seen then stays false and
  // the check after Run fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
    EXPECT_EQ(dialog->printRange(), QAbstractPrintDialog::AllPages);
    EXPECT_EQ(dialog->printer()->outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(dialog->printer()->outputFileName().toStdString(), home.Dir.file("today.pdf"));
    // accept() takes the dialog's settings as they are, without clicking a button.
    dialog->accept();
  });
  EXPECT_TRUE(form.SessionRef().Commands.Run("print"));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(home.Dir.file("today.pdf"))));
  // Only the log file's name is used; the log file itself is not created.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(home.Dir.file("today.log"))));
  EXPECT_EQ(form.Settings().PrintToFileSetting, 1);
  EXPECT_EQ(form.Settings().PrintRangeSetting, 0);
}

TEST(PrintWindow, CancelOrAFailedPrintKeepsAFileOfThatName) {
  HomeDir home;
  AnsweringPrompt prompt;  // Yes: replace it
  TQUVForm form({}, &prompt);
  Fill(form, 3000);
  const std::string pdf = home.Dir.file("kept.pdf");
  // This exact text is the marker that every later check compares the file against.
  quvtest::WriteWholeFile(pdf, "the user's own file");
  // Cancel once the pages are being written: the file of that name is no
  // longer the user's, or one beside it was made for them.
  const QDir dir(QString::fromStdString(home.Dir.path()));
  bool pressed = false;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* progress = form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"));
    if (!progress || !progress->isVisible() || pressed) return;
    // Writing has begun once the file differs from the marker, or once any file named kept.pdf
    // plus at least one more character exists, hidden ones included. Only then is Cancel pressed.
    const bool writing = quvtest::ReadWholeFile(pdf) != "the user's own file" ||
                         !dir.entryList({QStringLiteral("kept.pdf?*")}, QDir::Files | QDir::Hidden).isEmpty();
    if (!writing) return;
    progress->findChild<QPushButton*>()->click();
    pressed = true;
  });
  watch.start();
  EXPECT_FALSE(form.SessionRef().Commands.Run("print", {"--pdf", pdf}));
  watch.stop();
  EXPECT_TRUE(pressed);
  ASSERT_FALSE(prompt.Texts.empty());
  // The replace question joins the path and the question with a carriage return.
  EXPECT_EQ(prompt.Texts.front(), pdf + " already exists.\rDo you want to replace it?");
  // After the cancel, the user's content is back under the name.
  EXPECT_EQ(quvtest::ReadWholeFile(pdf), "the user's own file");
  // A range without a page fails: the file is kept too.
  form.MutableSettings().LogFileName.assign(home.Dir.file("kept.log"));
  form.MutableSettings().PrintToFileSetting = 1;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    // 200 lines make four pages, so 3000 lines make about 60, far below page 900, and the range
    // holds no page.
    Child<QRadioButton>(dialog, "printRange")->click();
    Child<QSpinBox>(dialog, "to")->setValue(900);
    Child<QSpinBox>(dialog, "from")->setValue(900);
    // Qt's own question about the existing file: Yes.
    QTimer::singleShot(0, [] {
      // This is queued from inside the first lambda, so it runs after ClickPrint, when the
      // question box is the active modal widget.
      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->accept();
    });
    ClickPrint(dialog);
  });
  // Run fails, the marker content survives, and no file whose name starts with kept.pdf is left
  // beside it.
  EXPECT_FALSE(form.SessionRef().Commands.Run("print"));
  EXPECT_EQ(quvtest::ReadWholeFile(pdf), "the user's own file");
  const QStringList left = dir.entryList({QStringLiteral("kept.pdf?*")}, QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST(PrintWindow, TheFirstPrintWithoutASelectionStartsOnAllAndProposesTheLogsPdf) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  Fill(form, 10);
  form.MutableSettings().LogFileName.assign(home.Dir.file("today.log"));
  // The stored settings say Range and not to file. With no selection the dialog still starts on
  // All, and after the print both settings are saved as All and to file.
  form.MutableSettings().PrintToFileSetting = 0;
  form.MutableSettings().PrintRangeSetting = 1;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->printRange(), QAbstractPrintDialog::AllPages);
    // No printer here: the file is the only place to print to, and the
    // name proposed is the log file's with .pdf.
    EXPECT_EQ(Child<QLineEdit>(dialog, "filename")->text().toStdString(), home.Dir.file("today.pdf"));
    ClickPrint(dialog);
  });
  EXPECT_TRUE(form.SessionRef().Commands.Run("print"));
  EXPECT_TRUE(seen);
  const auto pages = PdfPages(home.Dir.file("today.pdf"));
  ASSERT_FALSE(pages.empty());
  // The last page's number equals the page count, so the whole buffer was printed.
  EXPECT_EQ(pages.back().Number, std::to_string(pages.size()));
  EXPECT_EQ(form.Settings().PrintRangeSetting, 0);
  EXPECT_EQ(form.Settings().PrintToFileSetting, 1);

  // Selection chosen without a selection: the user is told, nothing made.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    // Choosing Selection with nothing marked makes Run fail with exactly the prompt text below,
    // and no file is made at the given name.
    Child<QRadioButton>(dialog, "printSelection")->click();
    Child<QLineEdit>(dialog, "filename")->setText(QString::fromStdString(home.Dir.file("none.pdf")));
    ClickPrint(dialog);
  });
  // Cleared so the check sees only this print's prompts.
  prompt.Texts.clear();
  EXPECT_FALSE(form.SessionRef().Commands.Run("print"));
  EXPECT_EQ(prompt.Texts, std::vector<std::string>{"No Marked Lines"});
  EXPECT_FALSE(QFile::exists(QString::fromStdString(home.Dir.file("none.pdf"))));
}

TEST(PrintWindow, TheDialogsPageRangeCopiesAndOrderAreWhatIsPrinted) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  // Four pages.
  Fill(form, 200);
  const std::string all = home.Dir.file("all.pdf");
  // A plain print of everything is the reference: its pages give the first line each page number
  // should show.
  ASSERT_TRUE(form.SessionRef().Commands.Run("print", {"--pdf", all}));
  const auto every = PdfPages(all);
  ASSERT_GE(every.size(), 3u);
  struct Case {
    int From, To, Copies;
    bool Collate, Reverse;
    std::vector<int> Pages;
  };
  // Each case lists the page numbers in output order. Pages 2–3, two copies, collated and
  // reversed, gives 3,2,3,2; uncollated copies of 1–2 give 1,1,2,2. From 0 keeps the default range
  // and an empty list means every page, filled in below.
  const Case cases[] = {
      {2, 2, 1, true, false, {2}},
      {2, 3, 2, true, true, {3, 2, 3, 2}},
      {1, 2, 2, false, false, {1, 1, 2, 2}},
      {0, 0, 1, true, true, {}},  // every page, the last first
  };
  form.MutableSettings().PrintToFileSetting = 1;
  int n = 0;
  for (const Case& c : cases) {
    const std::string pdf = home.Dir.file("case" + std::to_string(++n) + ".pdf");
    SCOPED_TRACE(pdf);
    // The lambda captures c and pdf by reference and runs inside this iteration's Run, so both
    // still hold this case's values.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      Child<QLineEdit>(dialog, "filename")->setText(QString::fromStdString(pdf));
      if (c.From > 0) {
        Child<QRadioButton>(dialog, "printRange")->click();
        Child<QSpinBox>(dialog, "to")->setValue(c.To);
        Child<QSpinBox>(dialog, "from")->setValue(c.From);
      }
      Child<QSpinBox>(dialog, "copies")->setValue(c.Copies);
      Child<QCheckBox>(dialog, "collate")->setChecked(c.Collate);
      Child<QCheckBox>(dialog, "reverse")->setChecked(c.Reverse);
      ClickPrint(dialog);
    });
    ASSERT_TRUE(form.SessionRef().Commands.Run("print"));
    std::vector<int> expected = c.Pages;
    // Example: with four reference pages, the last case expects 4,3,2,1.
    if (expected.empty())
      for (int p = static_cast<int>(every.size()); p >= 1; --p) expected.push_back(p);
    const auto pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t k = 0; k < pages.size(); ++k) {
      // expected[k] is 1-based, so page p is compared with every[p-1]: the same footer number and
      // the same first line.
      const TPdfPage& original = every[static_cast<size_t>(expected[k] - 1)];
      EXPECT_EQ(pages[k].Number, std::to_string(expected[k])) << k;
      EXPECT_EQ(pages[k].First, original.First) << k;
    }
  }
}

// A print of the viewer's lines shows its progress window on top of the
// viewer, not beneath it with the main window.
TEST(PrintWindow, TheProgressOfAViewerPrintIsOnTopOfTheViewer) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  // The form is shown so the viewer opened below can become the active window.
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
  // Every tick while the progress window is visible records its parent widget and its native
  // window's transient parent, or null when it has no native window yet.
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
  // Each set holds exactly one entry, the viewer, across both the spool and the pages.
  EXPECT_EQ(owners, QSet<QWidget*>{viewer});
  EXPECT_EQ(transients, QSet<QWindow*>{viewer->windowHandle()});
  EXPECT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  // Afterwards it belongs to the main window again.
  auto* progress = form.findChild<TProgressForm*>(QStringLiteral("TProgressForm"));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->parentWidget(), &form);
  // Leaves the viewer before the form goes out of scope.
  s.MemoLeave();
}
