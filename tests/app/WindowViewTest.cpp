// The main window as a view of the session, under the offscreen platform,
// with a loopback host: scroll-back browsing with the keyboard, 132 columns
// and new colours from the configuration, the line count of the status bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"
#include "screen/Selection.h"
#include "screen/ui/BookmarkForm.h"
#include "screen/ui/Browse.h"
#include "screen/ui/FindDialog.h"
#include "screen/ui/QuvClock.h"
#include "screen/ui/TabStops.h"
#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/ProgramHome.h"
#include "support/TempDir.h"

#include <unistd.h>

using namespace quv;
using quvtest::AnsweringPrompt;
using quvtest::TempDir;

namespace {

template <class F>
bool Spin(F cond, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

// A window started with a network session to the test's host.
struct Hosted {
  TempDir Dir;
  QTcpServer Server;
  AnsweringPrompt Prompt;
  std::unique_ptr<TQUVForm> Form;
  QTcpSocket* Host = nullptr;

  explicit Hosted(uint8_t emulation = 1) {
    Server.listen(QHostAddress::LocalHost);
    const TSettingsRec s = quvtest::LoopbackHostSettings(Server.serverPort(), emulation);
    qputenv("QUVWIN32_HOME", QByteArray::fromStdString(Dir.path()));
    EXPECT_EQ(WriteSettingsFile(Dir.file("QuvWin32.qse"), s), 0u);
    Form = std::make_unique<TQUVForm>(QStringList{}, &Prompt);
    Form->show();
    if (Spin([&] { return Server.hasPendingConnections(); })) Host = Server.nextPendingConnection();
    Spin([&] { return Form->NetworkIsConnected(); });
  }
  ~Hosted() {
    Form.reset();
    qunsetenv("QUVWIN32_HOME");
  }
  bool Ok() const { return Host && Form->NetworkIsConnected(); }
  void Send(const QByteArray& data) {
    Host->write(data);
    Host->flush();
  }
  TBrowseModel& Model() { return Form->SessionRef().Screen; }
  // The buffer line that holds text, or -1.
  int32_t LineOf(const std::string& text) {
    for (int32_t i = Model().Count() - 1; i >= 0; --i)
      if (Model().GetLineText(i).find(text) != std::string::npos) return i;
    return -1;
  }
};

}  // namespace

TEST(WindowView, ScrollBufferKeysBrowseAndEscShowsTheHeldBytesInOrder) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  QByteArray lines;
  for (int i = 0; i < 80; ++i) lines += "line " + QByteArray::number(i) + "\r\n";
  h.Send(lines);
  ASSERT_TRUE(Spin([&] { return h.LineOf("line 79") >= 0; }));
  TBrowse* screen = h.Form->Screen();

  h.Form->Action("ScrollBufferOpt")->trigger();
  ASSERT_TRUE(screen->InScrollBack());
  EXPECT_TRUE(h.Form->Action("ScrollBufferOpt")->isChecked());
  EXPECT_TRUE(screen->verticalScrollBar()->isVisible());
  EXPECT_TRUE(screen->horizontalScrollBar()->isVisible());
  // The browse cursor counts lines from 1: it is on the last line.
  const int32_t last = h.Model().Count();
  EXPECT_EQ(screen->CursorYPosition(), last);
  EXPECT_EQ(screen->CursorXPosition(), 1);

  // What the host sends now is held.
  h.Send("held 1\r\nheld 2\r\n");
  QTest::qWait(300);
  EXPECT_LT(h.LineOf("held 1"), 0);

  struct Step {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
  };
  const int32_t page = screen->ScreenYSize();
  QTest::keyClick(screen, Qt::Key_PageUp);
  EXPECT_EQ(screen->CursorYPosition(), last - page);
  QTest::keyClick(screen, Qt::Key_Up);
  EXPECT_EQ(screen->CursorYPosition(), last - page - 1);
  EXPECT_LE(screen->TopLine(), screen->CursorYPosition() - 1);
  QTest::keyClick(screen, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(screen->CursorYPosition(), 1);
  EXPECT_EQ(screen->TopLine(), 0);
  QTest::keyClick(screen, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(screen->CursorYPosition(), last);
  QTest::keyClick(screen, Qt::Key_PageUp);
  // Still held, and nothing went to the host.
  EXPECT_LT(h.LineOf("held 1"), 0);

  QTest::keyClick(screen, Qt::Key_Escape);
  EXPECT_FALSE(screen->InScrollBack());
  EXPECT_FALSE(h.Form->Action("ScrollBufferOpt")->isChecked());
  ASSERT_TRUE(Spin([&] { return h.LineOf("held 2") >= 0; }));
  EXPECT_EQ(h.LineOf("held 1") + 1, h.LineOf("held 2"));
  EXPECT_EQ(screen->TopLine(), screen->MaxTopLine());
  EXPECT_FALSE(screen->horizontalScrollBar()->isVisible());  // the settings have no scroll bars
}

TEST(WindowView, ShiftPageUpScrollsTheViewAndSendsNothing) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  QByteArray lines;
  for (int i = 0; i < 80; ++i) lines += "row " + QByteArray::number(i) + "\r\n";
  h.Send(lines);
  ASSERT_TRUE(Spin([&] { return h.LineOf("row 79") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  // The view follows the buffer on its own time (a busy machine).
  ASSERT_TRUE(Spin([&] { return screen->TopLine() == screen->MaxTopLine(); }));
  const int32_t bottom = screen->TopLine();
  QTest::keyClick(screen, Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_LT(screen->TopLine(), bottom);
  QTest::keyClick(screen, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(screen->TopLine(), bottom);
  QTest::qWait(200);
  EXPECT_TRUE(h.Host->readAll().isEmpty());
}

TEST(WindowView, OkWith132ColumnsGivesA132ColumnTerminal) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  QTimer::singleShot(0, [&] {
    QWidget* dlg = h.Form->findChild<QWidget*>(QStringLiteral("TSetupDlg"));
    ASSERT_NE(dlg, nullptr);
    auto buttons = dlg->findChild<QWidget*>(QStringLiteral("ScreenSizeBox"))->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();  // 132 columns
    dlg->findChild<QPushButton*>(QStringLiteral("SetupOKBtn"))->click();
  });
  h.Form->Action("ConfigureSel")->trigger();
  ASSERT_EQ(h.Form->Settings().WideScreen, 1);
  EXPECT_EQ(h.Form->SessionRef().Terminal.State.RightCol, 132);
  QByteArray wide;
  for (int i = 0; i < 132; ++i) wide += static_cast<char>('0' + i % 10);
  h.Send("\r\n" + wide + "|");
  ASSERT_TRUE(Spin([&] { return h.LineOf("|") >= 0; }));
  // The 132 characters stand on one line; only the marker wrapped.
  EXPECT_EQ(h.LineOf(wide.toStdString()) + 1, h.LineOf("|"));
}

namespace {

// Pixels of text in black and in red (anti-aliased edges count too).
int DarkPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      n += p.red() < 110 && p.green() < 110 && p.blue() < 110;
    }
  return n;
}
int RedPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      n += p.red() > 150 && p.green() < 140 && p.blue() < 140 && p.red() - p.green() > 60;
    }
  return n;
}

}  // namespace

TEST(WindowView, NewColoursAndFontRepaintTheTextAlreadyShown) {
  Hosted h(0);
  ASSERT_TRUE(h.Ok());
  // A row of text, then the cursor rows away from it.
  h.Send("\x1b[5;1H" + QByteArray(60, 'M') + "\x1b[20;1H");
  ASSERT_TRUE(Spin([&] { return h.LineOf(std::string(60, 'M')) >= 0; }));
  TBrowse* screen = h.Form->Screen();
  // The first byte from the host ends the start-up panel at the next tick.
  ASSERT_TRUE(Spin([&] { return !h.Form->StartupPanelVisible(); }));
  QTest::qWait(50);
  const QImage before = screen->viewport()->grab().toImage();
  const int blackBefore = DarkPixels(before);
  ASSERT_GT(blackBefore, 300);
  EXPECT_EQ(RedPixels(before), 0);

  // What OK of the configuration dialog does with new colours and a
  // smaller font.
  TSettingsRec& st = h.Form->MutableSettings();
  const int oldSize = st.FontSize;
  st.ForegroundColor = 0x0000FF;  // red
  st.FontSize = static_cast<int16_t>(oldSize - 2);
  h.Form->SessionRef().ApplyDisplaySettings();
  QTest::qWait(50);
  const QImage after = screen->viewport()->grab().toImage();
  EXPECT_GT(RedPixels(after), blackBefore / 4);
  // Only the caret is still black.
  EXPECT_LT(DarkPixels(after), blackBefore / 4);
  // The text keeps single width in the smaller font.
  const int32_t line = h.LineOf(std::string(60, 'M'));
  const TTextAttributeRec& attr = h.Model().GetAttribute(h.Model().GetAttributeAt(line, 1));
  EXPECT_EQ(attr.Size, oldSize - 2);
  EXPECT_EQ(attr.ForeColor, 0x0000FFu);
}

TEST(WindowView, TheLineCountFollowsScrolledLines) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  const int64_t start = h.Form->StatusBar()->State().LinesInBuffer;
  EXPECT_EQ(start, h.Model().Count());
  QByteArray lines;
  for (int i = 0; i < 50; ++i) lines += "n\r\n";
  h.Send(lines);
  ASSERT_TRUE(Spin([&] { return h.Form->StatusBar()->State().LinesInBuffer >= start + 50; }));
  EXPECT_EQ(h.Form->StatusBar()->State().LinesInBuffer, h.Model().Count());
}

TEST(WindowView, AFailingScreenStoreIsReportedAndAnOrderlyEndStillFinishes) {
  std::string dayFile;
  {
    Hosted first;
    ASSERT_TRUE(first.Ok());
    dayFile = first.Form->ScreenFileName();
  }
  ASSERT_FALSE(dayFile.empty());
  // The same day file is found again by a window in the same folder: fill
  // it with more lines than the screen has, so that the screen rows of the
  // next start are read from it.
  TempDir dir;
  const std::string name = dayFile.substr(dayFile.find_last_of('/') + 1);
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "OLD LINE " + std::to_string(i) + "\r\n";
  quvtest::WriteWholeFile(dir.file(name), lines);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  ASSERT_EQ(WriteSettingsFile(dir.file("QuvWin32.qse"), quvtest::LoopbackHostSettings(server.serverPort())), 0u);
  qputenv("QUVWIN32_HOME", QByteArray::fromStdString(dir.path()));
  AnsweringPrompt prompt;
  auto form = std::make_unique<TQUVForm>(QStringList{}, &prompt);
  form->show();
  ASSERT_EQ(form->ScreenFileName(), dir.file(name));
  ASSERT_TRUE(Spin([&] { return server.hasPendingConnections(); }));
  QTcpSocket* host = server.nextPendingConnection();
  ASSERT_TRUE(Spin([&] { return form->NetworkIsConnected(); }));
  ASSERT_TRUE(prompt.Texts.empty());

  // The file under the buffer loses its lines; the host writes on the top
  // rows, which are read from it.
  ASSERT_EQ(::truncate(dir.file(name).c_str(), 0), 0);
  host->write("\x1b[1;1HX\x1b[2;1HY|");
  host->flush();
  ASSERT_TRUE(Spin([&] { return !prompt.Texts.empty(); }, 5000));
  EXPECT_NE(prompt.Texts[0].find("Unable to read screen file"), std::string::npos) << prompt.Texts[0];
  // The program goes on: the host's next line arrives.
  host->write("\r\nSTILL HERE\r\n");
  host->flush();
  ASSERT_TRUE(Spin([&] {
    TBrowseModel& m = form->SessionRef().Screen;
    for (int32_t i = m.Count() - 30; i < m.Count(); ++i) {
      try {
        if (m.GetLineText(i).find("STILL HERE") != std::string::npos) return true;
      } catch (const std::exception&) {
        // a line of the lost file
      }
    }
    return false;
  })) <<
      [&] {
        std::string all;
        for (const std::string& t : prompt.Texts) all += "[box " + t + "]\n";
        TBrowseModel& m = form->SessionRef().Screen;
        for (int32_t i = m.Count() - 26; i < m.Count(); ++i) {
          try {
            all += m.GetLineText(i).substr(0, 30) + "\n";
          } catch (const std::exception& e) {
            all += std::string("<") + e.what() + ">\n";
          }
        }
        return all;
      }();
  // SIGTERM's road: the window closes without a question and saves.
  const size_t boxes = prompt.Texts.size();
  form->OrderlyExit();
  ASSERT_TRUE(Spin([&] { return !form->isVisible(); }, 5000));
  EXPECT_TRUE(form->SessionRef().Closed());
  for (size_t i = boxes; i < prompt.Texts.size(); ++i) EXPECT_NE(prompt.Texts[i], "Do you really want to quit?");
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("QuvWin32.qse"))));
  form.reset();
  qunsetenv("QUVWIN32_HOME");
}

// ------------------------------------------------------------ marking

namespace {

// The centre of a cell (0-based line, 1-based column) in the viewport.
QPoint CellPoint(TBrowse* screen, int32_t line, int col) {
  return QPoint(screen->Model().LeftStatusBarSize + (col - 1 - screen->LeftCol()) * screen->XCharSize() +
                    screen->XCharSize() / 2,
                (line - screen->TopLine()) * screen->YCharSize() + screen->YCharSize() / 2);
}

// A mouse event as the window system delivers it to the screen.
void Mouse(TBrowse* screen, QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, at, screen->viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, mods);
  QApplication::sendEvent(screen->viewport(), &e);
}

void Drag(TBrowse* screen, int32_t fromLine, int fromCol, int32_t toLine, int toCol) {
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, fromLine, fromCol));
  Mouse(screen, QEvent::MouseMove, CellPoint(screen, toLine, toCol));
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, toLine, toCol));
}

std::string Copied(Hosted& h) {
  QGuiApplication::clipboard()->clear();
  if (!h.Form->SessionRef().Commands.Run("copy")) return "(nothing copied)";
  return QGuiApplication::clipboard()->text().toStdString();
}

}  // namespace

TEST(WindowView, MouseDragsSelectInReadingOrderAndAClickSelectsNothing) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  h.Send("first line here\r\nsecond line\r\nthird\r\n");
  ASSERT_TRUE(Spin([&] { return h.LineOf("third") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  const int32_t a = h.LineOf("first line here");
  struct Case {
    const char* Name;
    int FromLine, FromCol, ToLine, ToCol;
    std::string Expected;
  };
  const Case cases[] = {
      // A drag that ends in column 1 keeps its last line (it is no click).
      {"down to column 1", 0, 7, 1, 1, "line here\r\ns\r\n"},
      {"upwards", 2, 3, 0, 7, "line here\r\nsecond line\r\nthi\r\n"},
      {"left of the anchor on one line", 1, 6, 1, 2, "econd\r\n"},
      {"one line, right", 0, 1, 0, 5, "first\r\n"},
  };
  for (const Case& c : cases) {
    Drag(screen, a + c.FromLine, c.FromCol, a + c.ToLine, c.ToCol);
    EXPECT_EQ(Copied(h), c.Expected) << c.Name;
  }
  // A click leaves no selection, and Copy has nothing to copy.
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, a, 3));
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, a, 3));
  EXPECT_FALSE(HasSelection(h.Model()));
  EXPECT_EQ(Copied(h), "(nothing copied)");
  // Shift-click: whole lines from the selection's first line.
  Drag(screen, a, 4, a, 6);
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, a + 2, 2), Qt::LeftButton, Qt::ShiftModifier);
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, a + 2, 2), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Copied(h), "first line here\r\nsecond line\r\nthird\r\n");
  // A double click selects its cell.
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, a + 1, 3));
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, a + 1, 3));
  Mouse(screen, QEvent::MouseButtonDblClick, CellPoint(screen, a + 1, 3));
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, a + 1, 3));
  EXPECT_EQ(Copied(h), "c\r\n");
}

TEST(WindowView, DraggingAboveTheViewScrollsFasterAndFasterToTheTop) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  QByteArray lines;
  for (int i = 0; i < 400; ++i) lines += "scroll " + QByteArray::number(i) + "\r\n";
  h.Send(lines);
  ASSERT_TRUE(Spin([&] { return h.LineOf("scroll 399") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  // The view has taken its last scroll (they reach it once per pass of the
  // event loop) before a cell is pointed at.
  int32_t settled = -1;
  ASSERT_TRUE(Spin([&] {
    const int32_t top = screen->TopLine();
    const bool same = top == settled;
    settled = top;
    QTest::qWait(100);
    return same;
  }));
  ASSERT_GT(screen->TopLine(), 300);
  const int32_t anchor = h.LineOf("scroll 399");
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, anchor, 3));
  Mouse(screen, QEvent::MouseMove, QPoint(CellPoint(screen, anchor, 3).x(), -4));
  EXPECT_TRUE(screen->AutoScrolling());
  int most = 1;
  ASSERT_TRUE(Spin([&] {
    most = std::max(most, screen->AutoScrollLines());
    return screen->TopLine() == 0;
  }));
  // After five ticks the step doubled, and again after five more.
  EXPECT_GE(most, 4);
  Mouse(screen, QEvent::MouseButtonRelease, QPoint(CellPoint(screen, anchor, 3).x(), -4));
  EXPECT_FALSE(screen->AutoScrolling());
  const TMarkAttributes* m = h.Model().GetMark(mark::Selection);
  ASSERT_TRUE(HasSelection(h.Model()));
  EXPECT_EQ(m->FirstLine, anchor);
  EXPECT_EQ(m->LastLine, 0);
  const std::string copied = Copied(h);
  // From line 0 (the upper end, from its column 3) to the anchor's cell.
  EXPECT_EQ(copied.substr(copied.size() - 5), "scr\r\n");
}

TEST(WindowView, ShiftAndTheCursorKeysMarkInScrollBack) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  h.Send("alpha one\r\nbeta two\r\ngamma three\r\n");
  ASSERT_TRUE(Spin([&] { return h.LineOf("gamma three") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  h.Form->Action("ScrollBufferOpt")->trigger();
  ASSERT_TRUE(screen->InScrollBack());
  const int32_t g = h.LineOf("gamma three");
  // The browse cursor to column 3 of the "gamma" line.
  while (screen->CursorYPosition() - 1 > g) QTest::keyClick(screen, Qt::Key_Up);
  QTest::keyClick(screen, Qt::Key_Right);
  QTest::keyClick(screen, Qt::Key_Right);
  QTest::keyPress(screen, Qt::Key_Shift, Qt::ShiftModifier);
  QTest::keyClick(screen, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(screen, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(screen, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyRelease(screen, Qt::Key_Shift);
  EXPECT_EQ(Copied(h), "ha one\r\nbeta two\r\ngam\r\n");
  QTest::keyClick(screen, Qt::Key_Escape);
}

TEST(WindowView, TheMiddleButtonCopiesAMarkingElsePastesTheClipboard) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  h.Send("middle text\r\n");
  ASSERT_TRUE(Spin([&] { return h.LineOf("middle text") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  const int32_t l = h.LineOf("middle text");
  Drag(screen, l, 1, l, 6);
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, l, 2), Qt::MiddleButton);
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, l, 2), Qt::MiddleButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "middle\r\n");
  EXPECT_FALSE(HasSelection(h.Model()));
  h.Host->readAll();
  // No marking now: the clipboard goes to the host, and is used up.
  Mouse(screen, QEvent::MouseButtonPress, CellPoint(screen, l, 2), Qt::MiddleButton);
  Mouse(screen, QEvent::MouseButtonRelease, CellPoint(screen, l, 2), Qt::MiddleButton);
  QByteArray got;
  ASSERT_TRUE(Spin([&] {
    got += h.Host->readAll();
    return got.contains("middle");
  })) << got.toStdString();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST(WindowView, TheFindWindowSearchesAndBringsTheHitToTheMiddle) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  QByteArray lines = "needle in the hay\r\n";
  for (int i = 0; i < 300; ++i) lines += "hay " + QByteArray::number(i) + "\r\n";
  h.Send(lines);
  ASSERT_TRUE(Spin([&] { return h.LineOf("hay 299") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  const int32_t n = h.LineOf("needle");
  ASSERT_GT(screen->TopLine(), n);
  ASSERT_TRUE(h.Form->Action("FindBtn")->isEnabled());
  h.Form->Action("FindBtn")->trigger();
  TQuvFindDlg* find = h.Form->FindDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->isVisible());
  EXPECT_EQ(find->windowTitle(), QStringLiteral("Find Dialog"));
  EXPECT_TRUE(find->StartSearchBtn->isChecked());
  find->FindEdt->setText(QStringLiteral("  NEEDLE "));
  QTest::mouseClick(find->FindBtn, Qt::LeftButton);
  EXPECT_EQ(find->windowTitle(), QStringLiteral("Find Dialog - Searching"));
  ASSERT_TRUE(Spin([&] { return find->windowTitle() == QStringLiteral("Find Dialog - Found"); }));
  EXPECT_EQ(h.Form->SessionRef().Finder.SearchLine, n);
  EXPECT_EQ(screen->TopLine(), std::max(0, n - screen->ScreenYSize() / 2));
  // Case sensitive: the upper-case text is not there.
  find->CaseSenseBtn->setChecked(true);
  QTest::mouseClick(find->FindBtn, Qt::LeftButton);
  ASSERT_TRUE(Spin([&] { return find->windowTitle() == QStringLiteral("Find Dialog - Not Found"); }));
  // The menu's Find Next takes the window's text and options.
  find->CaseSenseBtn->setChecked(false);
  find->FindEdt->setText(QStringLiteral("hay 29"));
  QTest::mouseClick(find->NextBtn, Qt::LeftButton);
  ASSERT_TRUE(Spin([&] { return find->windowTitle() == QStringLiteral("Find Dialog - Found"); }));
  EXPECT_EQ(h.Model().GetLineText(h.Form->SessionRef().Finder.SearchLine), "hay 29");
  const int32_t first = h.Form->SessionRef().Finder.SearchLine;
  h.Form->Action("FindForwardBtn")->trigger();
  EXPECT_GT(h.Form->SessionRef().Finder.SearchLine, first);
  QTest::mouseClick(find->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(find->isVisible());
}

// ------------------------------------------------------------ memo viewer

TEST(WindowView, TheListViewerReturnsTheLineOfEnterOrADoubleClickAndNothingOnEscOrClose) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  const std::string file = h.Dir.file("modes.txt");
  quvtest::WriteWholeFile(file, "MODE_A\nMODE_B\nMODE_C\n");
  TSession& s = h.Form->SessionRef();
  TSession::TMemoRequest list;
  list.Caption = "Modes";
  list.FileName = file;
  list.ListMode = true;
  // What the user does once the modal list shows.
  auto whenShown = [&](std::function<void(TQuvMemoForm*)> act) {
    QTimer::singleShot(0, h.Form.get(), [&, act] {
      Spin([&] { return h.Form->MemoForm() && h.Form->MemoForm()->isVisible(); }, 5000);
      act(h.Form->MemoForm());
    });
  };
  whenShown([](TQuvMemoForm* f) {
    QTest::keyClick(f->Memo(), Qt::Key_Down);
    QTest::keyClick(f->Memo(), Qt::Key_Down);
    QTest::keyClick(f->Memo(), Qt::Key_Return);
  });
  std::optional<std::string> chosen = s.OpenMemo(list);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "MODE_C");
  EXPECT_FALSE(h.Form->MemoForm()->isVisible());
  EXPECT_EQ(s.Memo.Count(), 0);  // cleared, its file closed

  whenShown([](TQuvMemoForm* f) {
    TBrowse* m = f->Memo();
    const QPoint at(m->Model().LeftStatusBarSize + 3, m->YCharSize() + m->YCharSize() / 2);
    QTest::mouseDClick(m->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  });
  chosen = s.OpenMemo(list);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "MODE_B");

  whenShown([](TQuvMemoForm* f) { QTest::keyClick(f->Memo(), Qt::Key_Escape); });
  EXPECT_FALSE(s.OpenMemo(list).has_value());
  // The title bar's close is Cancel too, not an empty choice.
  whenShown([](TQuvMemoForm* f) { f->close(); });
  EXPECT_FALSE(s.OpenMemo(list).has_value());
  EXPECT_FALSE(s.MemoOpen());

  // View mode: modeless, Enter does nothing, Esc closes.
  TSession::TMemoRequest view = list;
  view.ListMode = false;
  ASSERT_TRUE(s.OpenMemo(view).has_value());
  TQuvMemoForm* f = h.Form->MemoForm();
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Modes"));
  QTest::keyClick(f->Memo(), Qt::Key_Return);
  EXPECT_TRUE(f->isVisible());
  QTest::keyClick(f->Memo(), Qt::Key_Escape);
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(s.MemoOpen());
}

// The first use of the viewer after start, as every later one: the first
// line at the top and the scroll bar at the top, also once the window has
// been shown, laid out and resized; list and view mode alike, modeless and
// modal (as a mode listing shows).
TEST(WindowView, EveryOpeningOfTheViewerStartsAtTheFirstLine) {
  const struct { bool List, Wait; } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    const bool list = c.List, wait = c.Wait;
    quvtest::ProgramHome home;
    AnsweringPrompt prompt;
    TQUVForm form({}, &prompt);
    form.show();
    std::string text;
    for (int i = 0; i < 300; ++i) text += "viewer line " + std::to_string(i) + "\r\n";
    const std::string file = home.Dir.file("long.txt");
    quvtest::WriteWholeFile(file, text);
    TSession& s = form.SessionRef();
    TSession::TMemoRequest r;
    r.Caption = "Long";
    r.FileName = file;
    r.ListMode = list;
    r.Wait = wait;
    struct TSeen {
      int32_t Top = -1, CursorLine = -1;
      int Bar = -1, BarMax = -1;
    };
    std::vector<TSeen> seen;
    auto look = [&] {
      TQuvMemoForm* f = form.MemoForm();
      // The window shown and laid out: the queued moves have run.
      Spin([&] { return f && f->isVisible(); }, 5000);
      QTest::qWait(50);
      f->resize(f->width() + 40, f->height() + 30);
      QTest::qWait(50);
      seen.push_back({f->Memo()->TopLine(), f->Memo()->CursorYPosition(), f->Memo()->verticalScrollBar()->value(),
                      f->Memo()->verticalScrollBar()->maximum()});
    };
    for (int use = 0; use < 2; ++use) {
      if (list || wait) {
        QTimer::singleShot(0, &form, [&] {
          look();
          QTest::keyClick(form.MemoForm()->Memo(), Qt::Key_Escape);
        });
        EXPECT_EQ(s.OpenMemo(r).has_value(), wait);
      } else {
        ASSERT_TRUE(s.OpenMemo(r).has_value());
        look();
        s.MemoLeave();
      }
    }
    ASSERT_EQ(seen.size(), 2u) << list;
    for (size_t use = 0; use < seen.size(); ++use) {
      EXPECT_EQ(seen[use].Top, 0) << "list " << list << " wait " << wait << " use " << use;
      EXPECT_EQ(seen[use].CursorLine, 1) << "list " << list << " wait " << wait << " use " << use;
      EXPECT_EQ(seen[use].Bar, 0) << "list " << list << " wait " << wait << " use " << use;
      EXPECT_GT(seen[use].BarMax, 0) << "list " << list << " wait " << wait << " use " << use;
    }
  }
}

// ------------------------------------------------------------ bookmarks, tabs

namespace {

// The colour in the middle of a cell's left edge (0-based line, 1-based col).
QColor CellColor(TBrowse* screen, int32_t line, int col) {
  const QImage img = screen->viewport()->grab().toImage();
  // The cell's top pixel row: above the letters, so the background shows.
  const QPoint p(screen->Model().LeftStatusBarSize + (col - 1 - screen->LeftCol()) * screen->XCharSize() + 1,
                 (line - screen->TopLine()) * screen->YCharSize());
  return img.pixelColor(p);
}

}  // namespace

TEST(WindowView, BookmarksPaintTheirLinesAndTheirWindowJumpsAndDeletes) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  QByteArray lines;
  for (int i = 0; i < 120; ++i) lines += "mark " + QByteArray::number(i) + "\r\n";
  h.Send(lines);
  ASSERT_TRUE(Spin([&] { return h.LineOf("mark 119") >= 0; }));
  TBrowse* screen = h.Form->Screen();
  TSession& s = h.Form->SessionRef();
  // The start-up panel covers the screen until the first bytes end it.
  ASSERT_TRUE(Spin([&] { return !h.Form->StartupPanelVisible(); }));
  s.Settings.BookmarkForegroundColor = 0xFFFFFF;
  s.Settings.BookmarkBackgroundColor = 0x00FF00;  // green
  const int32_t a = h.LineOf("mark 110");
  const QColor plain = CellColor(screen, a, 1);
  // Two overlapping bookmarks: lines a..a+3, then a+1..a+2 on top.
  Drag(screen, a + 3, 2, a, 1);
  ASSERT_TRUE(s.Commands.Run("bookmark-add", {"wide"}));
  Drag(screen, a + 1, 1, a + 2, 3);
  ASSERT_TRUE(s.Commands.Run("bookmark-add", {"narrow"}));
  EXPECT_EQ(CellColor(screen, a, 1), QColor(0, 255, 0));
  EXPECT_EQ(CellColor(screen, a + 1, 1), QColor(0, 255, 0));
  // The window lists them; Delete on the later row leaves the earlier one
  // painted over all its lines.
  ASSERT_TRUE(s.Commands.Run("bookmark-window", {"on"}));
  TBookMarkForm* w = screen->BookmarkWindow();
  ASSERT_TRUE(w->isVisible());
  ASSERT_EQ(w->Grid()->rowCount(), 3);
  EXPECT_EQ(w->Grid()->item(1, 1)->text(), QStringLiteral("wide"));
  EXPECT_EQ(w->Grid()->item(2, 1)->text(), QStringLiteral("narrow"));
  w->Grid()->setCurrentCell(2, 0);
  QTest::keyClick(w->Grid(), Qt::Key_Delete);
  ASSERT_EQ(w->Grid()->rowCount(), 2);
  for (int32_t l = a; l <= a + 3; ++l) EXPECT_EQ(CellColor(screen, l, 1), QColor(0, 255, 0)) << l - a;
  EXPECT_EQ(CellColor(screen, a + 4, 1), plain);
  // A double click on the bookmark's row brings its line to the middle.
  const int32_t other = h.LineOf("mark 30");
  ASSERT_GE(other, 0);
  screen->ScrollTo(0, other, false);
  Drag(screen, other, 1, other, 4);
  ASSERT_TRUE(s.Commands.Run("bookmark-add", {"early"}));
  screen->ScrollTo(0, screen->MaxTopLine(), false);
  ASSERT_EQ(w->Grid()->rowCount(), 3);
  emit w->Grid()->cellDoubleClicked(2, 0);
  const int32_t centred = std::max(0, other - static_cast<int>(std::nearbyint(screen->ScreenYSize() / 2.0)));
  EXPECT_EQ(screen->TopLine(), centred);
  // The header is no row: nothing moves.
  const int32_t top = screen->TopLine();
  emit w->Grid()->cellDoubleClicked(-1, 0);
  EXPECT_EQ(screen->TopLine(), top);
}

// The bookmark window can be read: every column as wide as its widest cell
// (the ten digits of "Line #" whole), rows as high as the font, a line's
// text on one row however long.
TEST(WindowView, TheBookmarkWindowShowsEveryCellWhole) {
  quvtest::ProgramHome home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  TSession& s = form.SessionRef();
  const std::string longLine = "LONG " + std::string(115, 'x') + " END";
  for (int i = 0; i < 30; ++i)
    s.Screen.StoreLine(i == 20 ? longLine : "line " + std::to_string(i), -1, 0, lf::InMemory);
  const int32_t at = s.Screen.Count() - 10;  // the long line
  ASSERT_EQ(s.Screen.GetLineText(at), longLine);
  ASSERT_TRUE(s.Commands.Run("select", {std::to_string(at) + ":1", std::to_string(at + 1) + ":5"}));
  ASSERT_TRUE(s.Commands.Run("bookmark-add", {"A rather long bookmark name"}));
  ASSERT_TRUE(s.Commands.Run("bookmark-window", {"on"}));
  TBookMarkForm* w = form.Screen()->BookmarkWindow();
  ASSERT_TRUE(w->isVisible());
  QTableWidget* grid = w->Grid();
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("%1").arg(at, 10, 10, QLatin1Char('0')));
  EXPECT_EQ(grid->item(1, 2)->text().toStdString(), longLine);
  EXPECT_FALSE(grid->wordWrap());
  const QFontMetrics fm(grid->font());
  // A cell draws its text inside the style's margin on either side and the
  // grid line.
  const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
  for (int c = 0; c < 3; ++c) {
    int widest = 0;
    for (int r = 0; r < grid->rowCount(); ++r)
      widest = std::max(widest, fm.horizontalAdvance(grid->item(r, c)->text()));
    EXPECT_GE(grid->columnWidth(c), widest + margins) << c;
  }
  for (int r = 0; r < grid->rowCount(); ++r) EXPECT_GE(grid->rowHeight(r), fm.height()) << r;
}

TEST(WindowView, TheTabStopsDialogShowsEveryStopAndOnlyOkChangesThem) {
  Hosted h;
  ASSERT_TRUE(h.Ok());
  TSession& s = h.Form->SessionRef();
  s.Settings.TabStops.fill(0);
  s.Settings.TabStops[131] = 1;  // column 132
  const auto before = s.Settings.TabStops;
  auto inDialog = [&](std::function<void(TQuvTabStops*)> act) {
    QTimer::singleShot(0, h.Form.get(), [&, act] {
      Spin([&] { return h.Form->TabStopsDialog() && h.Form->TabStopsDialog()->isVisible(); }, 5000);
      act(h.Form->TabStopsDialog());
    });
    ASSERT_TRUE(s.Commands.Run("tabs"));
  };
  int tickX = -1, rightEnd = -1;
  inDialog([&](TQuvTabStops* d) {
    // The tick of column 132 at the right end of the scale.
    TTabSlider* bar = d->SlideBar;
    const QImage img = bar->grab().toImage();
    tickX = bar->TickX(132);
    rightEnd = bar->width();
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
      if (img.pixelColor(tickX, y).lightness() < 100) ++dark;
    EXPECT_GE(dark, 10);
    // Set Tab at position 0 changes nothing; Set at 17, then Cancel.
    bar->setValue(0);
    QTest::mouseClick(d->SetBtn, Qt::LeftButton);
    EXPECT_FALSE(bar->Mark(0));
    bar->setValue(17);
    EXPECT_EQ(d->PositionLbl->text(), QStringLiteral("00017"));
    QTest::mouseClick(d->SetBtn, Qt::LeftButton);
    EXPECT_TRUE(bar->Mark(17));
    QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
  });
  EXPECT_GT(tickX, rightEnd * 9 / 10);
  EXPECT_EQ(s.Settings.TabStops, before);
  inDialog([&](TQuvTabStops* d) {
    EXPECT_FALSE(d->SlideBar->Mark(17));  // Cancel kept nothing
    d->SlideBar->setValue(17);
    QTest::mouseClick(d->SetBtn, Qt::LeftButton);
    d->SlideBar->setValue(132);
    QTest::mouseClick(d->ResetBtn, Qt::LeftButton);
    QTest::mouseClick(d->OkBtn, Qt::LeftButton);
  });
  EXPECT_EQ(s.Settings.TabStops[16], 1);
  EXPECT_EQ(s.Settings.TabStops[131], 0);
}

// Takes the URLs the desktop would open.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened << url; }
};

// Help in the tab stops dialog opens the user guide, as the other dialogs'
// Help does; the dialog stays open and its stops unchanged.
TEST(WindowView, TheTabStopsDialogsHelpOpensTheUserGuide) {
  quvtest::ProgramHome home;
  const std::string guide = home.Dir.file("docs/user-guide.html");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.Dir.file("docs"))));
  quvtest::WriteWholeFile(guide, "<html><body>guide</body></html>");
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  TSession& s = form.SessionRef();
  const auto before = s.Settings.TabStops;
  bool stillOpen = false;
  QTimer::singleShot(0, &form, [&] {
    Spin([&] { return form.TabStopsDialog() && form.TabStopsDialog()->isVisible(); }, 5000);
    TQuvTabStops* d = form.TabStopsDialog();
    ASSERT_NE(d->HelpBtn, nullptr);
    EXPECT_EQ(d->HelpBtn->text(), QStringLiteral("Help"));
    d->SlideBar->setValue(5);
    QTest::mouseClick(d->SetBtn, Qt::LeftButton);
    QTest::mouseClick(d->HelpBtn, Qt::LeftButton);
    stillOpen = d->isVisible();
    QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(s.Commands.Run("tabs"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(catcher.Opened.size(), 1);
  EXPECT_EQ(catcher.Opened[0].toLocalFile().toStdString(), guide);
  EXPECT_EQ(s.Settings.TabStops, before);
  EXPECT_TRUE(prompt.Texts.empty());
}

#include "WindowViewTest.moc"
