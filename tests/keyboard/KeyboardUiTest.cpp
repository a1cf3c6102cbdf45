// The soft key bar, the soft key definition dialog and the add dialog of the
// keyboard map under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "keyboard/KeyMap.h"
#include "keyboard/ui/QuvFKeyDlg.h"
#include "keyboard/ui/QuvKMapForm.h"
#include "keyboard/ui/QuvSoftK.h"

using namespace quv;

namespace {

// The key a click at x selects (0: none).
int ClickAt(TQuvSoftK& bar, int x, int y = 10) {
  int got = 0;
  bar.OnMouseClk = [&](int i) { got = i; };
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  return got;
}

}  // namespace

TEST(SoftKeyBar, ClicksAtTheKeyEdgesSelectTheRightKey) {
  TQuvSoftK bar;
  bar.resize(400, 20);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  ASSERT_EQ(bar.width(), 400);
  // Caption 45, space 1: keys from x 47, 28 pixels wide, one pixel apart;
  // the last key ends two pixels before the right end (gap and frame).
  EXPECT_EQ(bar.KeySpan(1), std::make_pair(47, 74));
  EXPECT_EQ(bar.KeySpan(3), std::make_pair(105, 132));
  EXPECT_EQ(bar.KeySpan(12), std::make_pair(366, 397));
  struct TCase {
    int X;
    int Key;
  };
  const TCase cases[] = {
      {0, 0},   {10, 0},  {46, 0},  {47, 1},  {74, 1},   {75, 0},   {76, 2},  {104, 0}, {105, 3},
      {132, 3}, {133, 0}, {134, 4}, {365, 0}, {366, 12}, {397, 12}, {398, 0}, {399, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(ClickAt(bar, c.X), c.Key) << "x " << c.X;
  // Every key's own edges, and the gaps between them.
  for (int i = 1; i <= 12; ++i) {
    const auto [l, r] = bar.KeySpan(i);
    EXPECT_EQ(ClickAt(bar, l), i);
    EXPECT_EQ(ClickAt(bar, r), i);
    EXPECT_EQ(ClickAt(bar, r + 1), 0);
  }
  // Only the left button clicks.
  int got = 0;
  bar.OnMouseClk = [&](int i) { got = i; };
  QTest::mouseClick(&bar, Qt::RightButton, Qt::NoModifier, QPoint(110, 10));
  EXPECT_EQ(got, 0);
}

TEST(SoftKeyBar, NarrowBarKeepsItsCaptionWidthAndTinyKeysStillClick) {
  TQuvSoftK bar;
  bar.SetSoftKeyLabel(QStringLiteral("F-Keys"));
  bar.resize(10, 20);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  EXPECT_GE(bar.width(), bar.LabelWidth());
  // Keys two pixels wide are not drawn with a frame but can be clicked.
  bar.SetBevelWidth(1);
  bar.resize(45 + 2 + 12 * 3 + 2, 20);
  QApplication::processEvents();
  const auto [l, r] = bar.KeySpan(5);
  ASSERT_GE(r, l);
  EXPECT_EQ(ClickAt(bar, l), 5);
  // A long text shows what fits; the hint has it all.
  bar.SetHint(2, QStringLiteral("a very long soft key string <CR>"));
  EXPECT_EQ(bar.HintOf(2), QStringLiteral("a very long soft key string <CR>"));
  QImage shot = bar.grab().toImage();
  EXPECT_FALSE(shot.isNull());
}

TEST(SoftKeyDialog, AnswerbackHidesTheOtherFieldsOnlyWhileItIsOpen) {
  TQuvFKeyDlg dlg;
  std::vector<std::string> one = {"<2>AIVT@@   <13><4>"};
  bool seenHidden = false;
  QTimer::singleShot(0, &dlg, [&] {
    seenHidden = dlg.Edits[0]->isVisible() && !dlg.Edits[1]->isVisible() && !dlg.Labels[0]->isVisible();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Define Answer back string"));
    dlg.Edits[0]->setText(QStringLiteral("changed"));
    dlg.CancelBtn->click();
  });
  EXPECT_FALSE(dlg.Execute(QStringLiteral("Define Answer back string"), one));
  EXPECT_TRUE(seenHidden);
  EXPECT_EQ(one[0], "<2>AIVT@@   <13><4>");
  // The next row has all twelve fields and labels again.
  std::vector<std::string> row(12);
  row[4] = "ab<P:20>cd";
  bool allShown = false;
  QTimer::singleShot(0, &dlg, [&] {
    allShown = true;
    for (int i = 0; i < 12; ++i)
      allShown =
          allShown && dlg.Edits[static_cast<size_t>(i)]->isVisible() && dlg.Labels[static_cast<size_t>(i)]->isVisible();
    EXPECT_EQ(dlg.Edits[4]->text(), QStringLiteral("ab<P:20>cd"));
    EXPECT_EQ(dlg.Edits[0]->objectName(), QStringLiteral("F1edt"));
    EXPECT_EQ(dlg.Edits[11]->objectName(), QStringLiteral("F12Edt"));
    dlg.Edits[11]->setText(QString(300, QChar('x')));
    dlg.Edits[0]->setText(QStringLiteral("ls -l<CR>"));
    dlg.OKBtn->click();
  });
  EXPECT_TRUE(dlg.Execute(QStringLiteral("Define Function Keys F1 to F12"), row));
  EXPECT_TRUE(allShown);
  EXPECT_EQ(row[0], "ls -l<CR>");
  EXPECT_EQ(row[4], "ab<P:20>cd");
  EXPECT_EQ(row[11], std::string(255, 'x'));
}

// The add dialog writes the key as the keyboard path will see it, so the
// mapping it makes matches that key.
TEST(KeyMapAddDialog, CapturesTheKeyAndTheResult) {
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    const char* Typed;
    std::string Line;
  };
  const TCase cases[] = {
      {Qt::Key_F5, Qt::NoModifier, "<27>x", "vk_VirtualKey VK_F5[74]#(1B)(78)#<27>x"},
      {Qt::Key_F1, Qt::ShiftModifier, "<<", "vk_Shift vk_VirtualKey VK_F1[70]#(3C)#<<"},
      {Qt::Key_BracketLeft, Qt::NoModifier, "{", "[[5B]#(7B)#{"},
      {Qt::Key_1, Qt::NoModifier, "one", "1[31]#(6F)(6E)(65)#one"},
      {Qt::Key_NumberSign, Qt::NoModifier, "#", "#[23]#(23)##"},
      {Qt::Key_A, Qt::ControlModifier, "<1>", "vk_Ctrl VK_A[41]#(01)#<1>"},
      {Qt::Key_H, Qt::ControlModifier, "<2>", "vk_Ctrl VK_H[48]#(02)#<2>"},
      {Qt::Key_5, Qt::KeypadModifier, "5", "vk_Numpad e[65]#(35)#5"},
      {Qt::Key_Return, Qt::NoModifier, "<13><10>", "vk_Enter [0D]#(0D)(0A)#<13><10>"},
      {Qt::Key_PageUp, Qt::NoModifier, "<27>[5~", "vk_VirtualKey VK_PRIOR[21]#(1B)(5B)(35)(7E)#<27>[5~"},
  };
  TQuvAddKMapForm dlg;
  dlg.NumLockState = [] { return true; };
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("QuvWin32 Add Keymapping"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    dlg.Clear();
    EXPECT_FALSE(dlg.HasKey());
    QTest::keyClick(dlg.InputBox, c.Key, c.Mods);
    ASSERT_TRUE(dlg.HasKey());
    QTest::keyClicks(dlg.ResultBox, QString::fromLatin1(c.Typed));
    EXPECT_EQ(dlg.Line(), c.Line);
    EXPECT_EQ(dlg.ResultBox->item(0)->text(), QString::fromLatin1(c.Typed));
    // The line reads back to the key's code.
    EXPECT_EQ(KeyPart(ParseLine(dlg.Line()), TLineForm::List), KeyPart(ParseLine(c.Line), TLineForm::List));
  }
  // Erase Result empties both result lines, the key stays.
  dlg.EraseBtn->click();
  EXPECT_TRUE(dlg.ResultBox->item(0)->text().isEmpty());
  EXPECT_TRUE(dlg.ResultBox->item(1)->text().isEmpty());
  EXPECT_TRUE(dlg.HasKey());
  // Control characters typed into the result are not taken.
  QTest::keyClick(dlg.ResultBox, Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(dlg.ResultBox->item(1)->text().isEmpty());
}

TEST(KeyMapWindow, ListDeleteAndLoadWorkOnTheWorkingCopy) {
  TQuvKMapForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("QuvWin32 Keyboard Mapping"));
  form.SetLines({"a[61]#(41)#A", "b[62]#(42)#B", "c[63]#(43)#C"});
  form.QuvKMapList->setCurrentRow(1);
  form.DeleteBtn->click();
  EXPECT_EQ(form.Lines(), (std::vector<std::string>{"a[61]#(41)#A", "c[63]#(43)#C"}));
  form.OnLoad = [] { return std::optional<std::vector<std::string>>({"vk_VirtualKey p[70]#(1B)(78)#<027>x"}); };
  form.LoadBtn->click();
  EXPECT_EQ(form.Lines(), (std::vector<std::string>{"vk_VirtualKey p[70]#(1B)(78)#<027>x"}));
  std::vector<std::string> given;
  form.OnOk = [&](const std::vector<std::string>& lines) { given = lines; };
  QTimer::singleShot(0, &form, [&] { form.OkBtn->click(); });
  EXPECT_EQ(form.Execute({"z[7A]#(5A)#Z"}), QDialog::Accepted);
  EXPECT_EQ(given, (std::vector<std::string>{"z[7A]#(5A)#Z"}));
}
