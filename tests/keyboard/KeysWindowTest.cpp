// The keys in the real main window: the Setup menu opens the keymap window
// and the definition dialogs, and the soft key bars follow and send.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/QuvForm.h"
#include "keyboard/ui/QuvFKeyDlg.h"
#include "keyboard/ui/QuvKMapForm.h"
#include "keyboard/ui/QuvSoftK.h"
#include "support/LoopbackHost.h"
#include "support/ProgramHome.h"
#include "support/TempDir.h"

using namespace quv;

namespace {

using HomeDir = quvtest::ProgramHome;

// Runs f on the modal dialog that the action opens.
template <class D, class F>
bool WithDialog(QAction* action, F f) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      seen = true;
      f(*d);
    } else if (QWidget* w = QApplication::activeModalWidget()) {
      w->close();
    }
  });
  action->trigger();
  return seen;
}

}  // namespace

TEST(KeysWindow, SetupMenuReachesTheDialogsAndTheBarsSend) {
  HomeDir home;
  quvtest::AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  QAction* f1f12 = form.Action(QStringLiteral("NormalSoftSel"));
  ASSERT_TRUE(f1f12);
  EXPECT_TRUE(WithDialog<TQuvFKeyDlg>(f1f12, [](TQuvFKeyDlg& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Define Function Keys F1 to F12"));
    d.Edits[2]->setText(QStringLiteral("ls<CR>"));
    d.OKBtn->click();
  }));
  EXPECT_EQ(form.Settings().SoftKeyStrings[2].str(), "ls<CR>");
  auto* bar = qobject_cast<TQuvSoftK*>(form.Bar(QStringLiteral("QuvSoftKey")));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->HintOf(3), QStringLiteral("ls<CR>"));

  // A click on key 3 of the bar starts its string.
  bar->setVisible(true);
  QApplication::processEvents();
  const auto [l, r] = bar->KeySpan(3);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint((l + r) / 2, bar->height() / 2));
  EXPECT_EQ(form.Engine().StringIndex, 3);
  EXPECT_EQ(form.Engine().StringText, "ls<CR>");

  QAction* answerback = form.Action(QStringLiteral("AnswerBackSel"));
  ASSERT_TRUE(answerback);
  EXPECT_TRUE(WithDialog<TQuvFKeyDlg>(answerback, [](TQuvFKeyDlg& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Define Answer back string"));
    EXPECT_EQ(d.Edits[0]->text(), QStringLiteral("<2>AIVT@@   <13><4>"));
    d.Edits[0]->setText(QStringLiteral("<2>ME<13>"));
    d.OKBtn->click();
  }));
  EXPECT_EQ(form.Settings().AnswerBack.str(), "<2>ME<13>");

  QAction* keymaps = form.Action(QStringLiteral("keymapsSel"));
  ASSERT_TRUE(keymaps);
  form.SessionRef().KeyMapList = {ParseLine("a[61]#(62)#b")};
  // The window works on a copy of the active map.
  EXPECT_TRUE(WithDialog<TQuvKMapForm>(keymaps, [](TQuvKMapForm& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("QuvWin32 Keyboard Mapping"));
    EXPECT_EQ(d.Lines(), std::vector<std::string>{"a[61]#(62)#b"});
    d.QuvKMapList->setCurrentRow(0);
    d.DeleteBtn->click();
    d.CancelBtn->click();
  }));
  // Cancel: the active map is as it was.
  EXPECT_EQ(form.SessionRef().KeyMapList.size(), 1u);
  form.close();
}
