// The windows of DM: the mode name dialog (modeless, on top; OK runs the
// display, Browse offers the mode name list) and the tree window of a
// listing with Use Treeview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"
#include "session/SessionModes.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"
#include "trace/TraceSetBuilder.h"

using namespace quv;

namespace {

// Builds a trace set whose BYTE mode is 8 bits and whose HEADER structure puts LEN at byte 0 and
// KIND at byte 1. It points a shown form's session at that set, with "byte" as the last mode name.
// QUVWIN32_HOME is set before the form is built.
struct TModeWindows {
  quvtest::TempDir Home;
  quvtest::TempDir Sets;
  quvtest::AnsweringPrompt Prompt;
  std::unique_ptr<TQUVForm> Form;
  TModeWindows() {
    qputenv("QUVWIN32_HOME", QByteArray::fromStdString(Home.path()));
    quvtest::TTraceSetBuilder b;
    const int32_t byte = b.Bin("BYTE", 8);
    b.Structure("HEADER", {{.Name = "LEN", .Mode = byte, .Byte = 0}, {.Name = "KIND", .Mode = byte, .Byte = 1}});
    b.Build().Write(Sets.file("set"), Sets.file("vardo/"));
    Form = std::make_unique<TQUVForm>(QStringList{}, &Prompt);
    TSession& s = Form->SessionRef();
    s.Settings.TraceFileName.assign(Sets.file("set"));
    s.Settings.VardoDirectory.assign(Sets.file("vardo/"));
    s.Settings.LastModeName.assign("byte");
    Form->show();
  }
  ~TModeWindows() {
    // The form is destroyed first, so it never outlives the temporary home it was given.
    Form.reset();
    qunsetenv("QUVWIN32_HOME");
  }
};

TEST(ModeWindows, TheDialogStaysOnTopAndItsOkShowsTheListing) {
  TModeWindows w;
  TSession& s = w.Form->SessionRef();
  ASSERT_TRUE(s.Commands.Run("display-mode"));
  QDialog* d = w.Form->ModeDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->isModal());
  EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* edit = d->findChild<QLineEdit*>(QStringLiteral("EditBox"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("BYTE"));
  edit->setText(QStringLiteral("header"));
  std::string caption;
  int32_t lines = 0;
  // The timer is armed before the click because the click only returns once the listing is left.
  // The callback records the caption and line count, then leaves the listing.
  QTimer::singleShot(100, [&] {
    caption = s.MemoCaption();
    lines = s.Memo.Count();
    s.MemoLeave();
  });
  d->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
  EXPECT_EQ(caption, "HEADER  Display Mode");
  // Three lines: the HEADER listing with its two fields, LEN and KIND.
  EXPECT_EQ(lines, 3);
  // The name typed as "header" is stored upper-cased.
  EXPECT_EQ(s.Settings.LastModeName.str(), "HEADER");
}

TEST(ModeWindows, BrowseFillsTheEditBoxWithTheChosenName) {
  TModeWindows w;
  TSession& s = w.Form->SessionRef();
  ASSERT_TRUE(s.Commands.Run("display-mode"));
  QDialog* d = w.Form->ModeDialog();
  ASSERT_NE(d, nullptr);
  std::string caption;
  QTimer::singleShot(100, [&] {
    caption = s.MemoCaption();
    // Index 1 of the mode list is HEADER, which the box then shows.
    s.MemoChoose(1);
  });
  d->findChild<QPushButton*>(QStringLiteral("BrowseModeBtn"))->click();
  EXPECT_EQ(caption, "List of available modes. Select and press 'RETURN'");
  EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("EditBox"))->text(), QStringLiteral("HEADER"));
  // After the choice, Browse must be enabled again and no busy cursor left behind.
  EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("BrowseModeBtn"))->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ModeWindows, TreeviewShowsEachLevelBelowAnEmptyNode) {
  TModeWindows w;
  TSession& s = w.Form->SessionRef();
  s.Settings.UseTreeview = 1;
  QStringList top, below;
  // The tree window exists only while the listing is open, so it is read from inside the run.
  // memo-close then ends the listing, which lets the run return.
  QTimer::singleShot(100, [&] {
    QDialog* tree = w.Form->ModeTreeWindow();
    ASSERT_NE(tree, nullptr);
    auto* view = tree->findChild<QTreeWidget*>(QStringLiteral("TreeView"));
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < view->topLevelItemCount(); ++i) top << view->topLevelItem(i)->text(0);
    if (view->topLevelItemCount() == 2)
      for (int i = 0; i < view->topLevelItem(1)->childCount(); ++i) below << view->topLevelItem(1)->child(i)->text(0);
    s.Commands.Run("memo-close");
  });
  ASSERT_TRUE(s.Commands.Run("display-mode", {"HEADER"}));
  EXPECT_EQ(top, (QStringList{QString(), QStringLiteral("HEADER")}));
  // Below HEADER, a blank node comes first, then one row per field: its byte offset, then its
  // width of 8.
  EXPECT_EQ(below, (QStringList{QString(), QStringLiteral("0000@0 000008 LEN     = BIN"),
                                QStringLiteral("0001@0 000008 KIND     = BIN")}));
  EXPECT_EQ(w.Form->ModeTreeWindow(), nullptr);
}

}  // namespace
