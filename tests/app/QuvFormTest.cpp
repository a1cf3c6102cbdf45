/*
 * Tests the main window, TQUVForm, inside the test process. Each test sets up a HomeDir so that
 * settings and recent files land in a temporary folder. It also creates a prompt object
 * (AnsweringPrompt, or a local IMessagePrompt) that answers message boxes without a user. The test
 * then drives the form through its actions, toolbar buttons, keys sent to the session, or
 * SwitchSettings, and checks the resulting settings, widgets and files. Modal boxes are handled by
 * QTimer::singleShot callbacks queued before the call that opens them. That call returns only
 * after the box closes, so the callback runs inside the box's own event loop.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "screen/ui/QuvClock.h"

#include "screen/ui/Browse.h"

#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"
#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/ProgramHome.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::AnsweringPrompt;
using quvtest::TempDir;

namespace {
using HomeDir = quvtest::ProgramHome;

// Writes the defaults with only ComPort changed, so a later check on ComPort shows which file the
// form loaded. A fatal ASSERT here returns from this helper only, not from the calling test.
void WriteSettings(const std::string& path, uint8_t comPort) {
  TSettingsRec rec = DefaultSettings();
  rec.ComPort = comPort;
  ASSERT_EQ(WriteSettingsFile(path, rec), 0u);
}
}  // namespace

TEST(QuvForm, StartsWithDefaultsAndSavesThemAtClose) {
  HomeDir home;
  AnsweringPrompt prompt;
  {
    // With no arguments the form uses the default file in the program folder. The empty brackets
    // in the title are what this test expects when that file does not exist yet.
    TQUVForm form({}, &prompt);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("QUV for Windows : []"));
    EXPECT_EQ(form.ProgramDirectory(), home.Dir.path());
    form.show();
    // Closing is what writes the settings file. The enclosing scope also destroys the form before
    // the file is read back.
    form.close();
  }
  TSettingsRec saved = DefaultSettings();
  // ComPort is set to 9 before the read, so a read that left the record untouched fails the
  // comparison below.
  saved.ComPort = 9;
  ASSERT_TRUE(ReadSettingsFile(home.Dir.file("QuvWin32.qse"), saved).ok());
  TSettingsRec expected = DefaultSettings();
  // Only the geometry comes from the window.
  expected.WindowLeft = saved.WindowLeft;
  expected.WindowTop = saved.WindowTop;
  expected.WindowWidth = saved.WindowWidth;
  expected.WindowHeight = saved.WindowHeight;
  // Comparing the encoded records checks every field at once, not just the ones named here.
  EXPECT_EQ(EncodeSettings(saved), EncodeSettings(expected));
}

TEST(QuvForm, TheWindowCarriesTheProgramsIcon) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  const QIcon icon = form.windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {16, 32, 48, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // Drawn: the screen's glass is dark green, the case grey; not blank.
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // The centre pixel must be opaque and the corner fully transparent. A blank or square-filled
    // image fails one of the two checks.
    const QColor middle = image.pixelColor(size / 2, size / 2);
    EXPECT_EQ(middle.alpha(), 255) << size;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << size;
  }
}

TEST(QuvForm, DefaultFileIsReadAtTheNextStart) {
  HomeDir home;
  WriteSettings(home.Dir.file("QuvWin32.qse"), 2);
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  EXPECT_EQ(form.Settings().ComPort, 2);
  // Once a file was read at start, the title carries its full path.
  EXPECT_EQ(form.windowTitle().toStdString(), "QUV for Windows : [" + home.Dir.file("QuvWin32.qse") + "]");
}

TEST(QuvForm, CommandLinePairAndSwitchSettings) {
  // "A,B", "A B" and two separate arguments all name the same pair.
  const QStringList forms[] = {{"A,B"}, {"A B"}, {"A", "B"}};
  for (const auto& args : forms) {
    HomeDir home;
    QStringList withDir;
    for (const auto& a : args) {
      // Splits each argument at a blank or comma and puts the temporary folder before every name.
      // It then joins them again with the same separator, so "A,B" becomes "<dir>A,<dir>B".
      QStringList names = a.split(QRegularExpression("[ ,]"));
      QStringList full;
      for (const auto& n : names) full << QString::fromStdString(home.Dir.path()) + n;
      withDir << full.join(a.contains(',') ? "," : " ");
    }
    WriteSettings(home.Dir.file("A.qse"), 1);
    WriteSettings(home.Dir.file("B.qse"), 3);
    AnsweringPrompt prompt;
    TQUVForm form(withDir, &prompt);
    // The first file of the pair is loaded at start: A, written with ComPort 1.
    EXPECT_EQ(form.Settings().ComPort, 1) << withDir.join("|").toStdString();
    EXPECT_EQ(form.CurrentSettingsFile(), home.Dir.file("A.qse"));
    // SwitchSettings alternates between the two files of the pair: A, then B (ComPort 3), then A
    // again.
    form.SwitchSettings();
    EXPECT_EQ(form.Settings().ComPort, 3);
    EXPECT_EQ(form.CurrentSettingsFile(), home.Dir.file("B.qse"));
    form.SwitchSettings();
    EXPECT_EQ(form.Settings().ComPort, 1);
    // The recent list has both, most recent first.
    EXPECT_EQ(ReadRecentFiles(home.Dir.path()),
              (std::vector<std::string>{home.Dir.file("A.qse"), home.Dir.file("B.qse")}));
  }
}

TEST(QuvForm, OneArgumentNamingAFileIsThatFileBlanksAndCommasIncluded) {
  // As a file manager starts the program for a file (Exec=QuvWin32 %f).
  for (const std::string name : {"My Switch.qse", "a,b.qse", "My Switch"}) {
    HomeDir home;
    WriteSettings(home.Dir.file("My Switch.qse"), 2);
    WriteSettings(home.Dir.file("a,b.qse"), 4);
    AnsweringPrompt prompt;
    TQUVForm form({QString::fromStdString(home.Dir.file(name))}, &prompt);
    const std::string opened = home.Dir.file(name.find('.') == std::string::npos ? name + ".qse" : name);
    EXPECT_EQ(form.CurrentSettingsFile(), opened) << name;
    EXPECT_EQ(form.Settings().ComPort, name == "a,b.qse" ? 4 : 2) << name;
  }
}

TEST(QuvForm, MissingFirstFileKeepsDefaultsAndStillSwitches) {
  HomeDir home;
  // Records the text of every box and always answers Ok, so the test can count the error reports.
  struct Counting : IMessagePrompt {
    std::vector<std::string> Texts;
    int ShowMessage(const TMessageBox& b) override {
      Texts.push_back(b.Text);
      return mr::Ok;
    }
  } prompt;
  WriteSettings(home.Dir.file("B.qse"), 3);
  // These names have no extension; the expected message below shows ".qse" appended to A.
  std::string a = home.Dir.file("A");
  std::string b = home.Dir.file("B");
  TQUVForm form({QString::fromStdString(a + "," + b)}, &prompt);
  // Only A is missing, so exactly one box appears during construction.
  ASSERT_EQ(prompt.Texts.size(), 1u);
  EXPECT_NE(prompt.Texts[0].find("File access error. File = " + a + ".qse\rError = The system cannot find"),
            std::string::npos);
  // The defaults stay in force after the failed read, and their ComPort is 0.
  EXPECT_EQ(form.Settings().ComPort, 0);
  form.SwitchSettings();
  EXPECT_EQ(form.Settings().ComPort, 3);
  form.SwitchSettings();  // back to the missing one: reported again, settings stay
  EXPECT_EQ(form.Settings().ComPort, 3);
  EXPECT_EQ(prompt.Texts.size(), 2u);
}

namespace {
// Answers No to any box that offers No, and Ok otherwise, counting every box shown.
struct NoPrompt : IMessagePrompt {
  int Asked = 0;
  int ShowMessage(const TMessageBox& b) override {
    ++Asked;
    return (b.Buttons & mb::No) ? mr::No : mr::Ok;
  }
};
}  // namespace

TEST(QuvForm, AnsweringNoToTheQuitQuestionKeepsEverything) {
  HomeDir home;
  NoPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  // Refusing the quit question makes close() return false. The window stays up and no settings
  // file is written.
  EXPECT_FALSE(form.close());
  EXPECT_EQ(prompt.Asked, 1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(home.Dir.file("QuvWin32.qse"))));
}

TEST(QuvForm, ABarShownFromTheMenuGrowsTheWindowByItsHeight) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  // The modem toolbar starts hidden with default settings. Its menu action toggles it and mirrors
  // the state in ModemToolBarVisible.
  QWidget* modem = form.Bar("ModemToolbar");
  ASSERT_FALSE(modem->isVisible());
  const int before = form.height();
  form.Action("ModemToolbarSel")->trigger();
  EXPECT_TRUE(modem->isVisible());
  EXPECT_TRUE(form.Action("ModemToolbarSel")->isChecked());
  EXPECT_EQ(form.Settings().ModemToolBarVisible, 1);
  // The window grows by exactly the bar's height when shown and returns to its old height when
  // hidden.
  EXPECT_EQ(form.height(), before + modem->height());
  form.Action("ModemToolbarSel")->trigger();
  EXPECT_FALSE(modem->isVisible());
  EXPECT_EQ(form.height(), before);
  EXPECT_EQ(form.Settings().ModemToolBarVisible, 0);
}

TEST(QuvForm, StartupPanelEndsAfterTenSecondsOrAtTheFirstKey) {
  HomeDir home;
  AnsweringPrompt prompt;
  {
    TQUVForm form({}, &prompt);
    form.show();
    EXPECT_TRUE(form.StartupPanelVisible());
    // The panel is black over the screen (a corner away from its labels).
    QTest::qWait(20);
    const QImage panel = form.Screen()->viewport()->grab().toImage();
    ASSERT_FALSE(panel.isNull());
    EXPECT_EQ(panel.pixelColor(3, 3), QColor(Qt::black));
    // After 99 ticks the panel is still up; the 100th tick hides it.
    for (int i = 0; i < 99; ++i) form.QuvTimerTimer();
    EXPECT_TRUE(form.StartupPanelVisible());
    form.QuvTimerTimer();
    EXPECT_FALSE(form.StartupPanelVisible());
  }
  TQUVForm form({}, &prompt);
  form.show();
  // The key arrives after one tick and sets the countdown to 1, so the very next tick ends the
  // panel.
  form.QuvTimerTimer();
  QTest::keyClick(form.Screen(), Qt::Key_A);
  EXPECT_EQ(form.StartupCountdownValue(), 1);
  form.QuvTimerTimer();
  EXPECT_FALSE(form.StartupPanelVisible());
}

TEST(QuvForm, CommandsOfPartsNotYetBuiltArePresentButDisabled) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  // These commands must exist and be usable.
  for (const char* name : {"OpenSel", "SaveSel", "SaveAsSel", "ExitSel", "SendBreakClk", "ResetTerminalSel",
                           "SwitchSettingsClk", "ScrollBufferOpt", "HelpSel", "AboutSel", "SerialPortSel",
                           "NetworkPortSel", "ListenPort1", "ToolbarOpt", "StatusBarSel"}) {
    ASSERT_NE(form.Action(name), nullptr) << name;
    EXPECT_TRUE(form.Action(name)->isEnabled()) << name;
  }
  // These ids must exist as actions but stay disabled.
  for (const char* name : {"ExecuteScriptSel", "EmptySelect", "SendVtransSel", "ConfigureToolbar1", "DisConSerialSel",
                           "DisconNetworkSel"}) {
    ASSERT_NE(form.Action(name), nullptr) << name;
    EXPECT_FALSE(form.Action(name)->isEnabled()) << name;
  }
}

TEST(QuvForm, TheLogButtonStaysDownWhileTheLogIsOpen) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  auto* button = form.findChild<QToolButton*>(QStringLiteral("LogonSelect"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isCheckable());
  EXPECT_FALSE(button->isChecked());
  TSession& s = form.SessionRef();
  // Gives the log a file in the temporary folder, so clicking the button opens it at once.
  s.Settings.LogFileName.assign(home.Dir.file("button.log"));
  button->click();
  EXPECT_TRUE(s.Log.LogOpen());
  EXPECT_TRUE(button->isChecked());
  EXPECT_TRUE(form.Action(QStringLiteral("LogfileSel"))->isChecked());
  button->click();
  EXPECT_FALSE(s.Log.LogOpen());
  EXPECT_FALSE(button->isChecked());
  // Opening and closing the log raised no message box.
  EXPECT_TRUE(prompt.Texts.empty());
}

// The toolbar's transmit and receive buttons open their pop-ups below
// their bottom right corner; the items are usable as their commands are.
TEST(QuvForm, TheTransmitAndReceiveButtonsOpenTheirPopUps) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  struct Case {
    const char* Button;
    const char* Menu;
    QStringList Items;
    QList<bool> Enabled;
  };
  // VTRANS is the only disabled item; the pop-up lists items in this order.
  const Case cases[] = {
      {"TransmitSelect",
       "SendPopUp",
       {"&ASCII", "&SIMULATE", "PLAY&BACK", "&VTRANS", "&FTP"},
       {true, true, true, false, true}},
      {"ReceiveSelect", "ReceivePopUp", {"&ASCII", "&BINARY", "&FTP"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Button);
    auto* button = form.findChild<QToolButton*>(QString::fromLatin1(c.Button));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    // The check right after the click finds the menu already open. This means the button shows its
    // pop-up without blocking.
    button->click();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QString::fromLatin1(c.Menu));
    QStringList items;
    QList<bool> enabled;
    for (QAction* a : menu->actions()) {
      items << a->text();
      enabled << a->isEnabled();
    }
    EXPECT_EQ(items, c.Items);
    EXPECT_EQ(enabled, c.Enabled);
    // Below the corner; moved left only as far as the screen's edge needs.
    const QPoint corner = button->mapToGlobal(button->rect().bottomRight());
    const QRect at = menu->geometry();
    EXPECT_EQ(at.top(), corner.y());
    // A menu that does not start at the corner must have been pushed left just far enough to end
    // at the screen's right edge.
    if (at.left() != corner.x()) {
      EXPECT_EQ(at.right(), menu->screen()->geometry().right());
    }
    menu->close();
  }
  // While a transfer runs neither button can be used.
  TSession& s = form.SessionRef();
  // A running receive disables both buttons. CommandsChanged must be called after commands run
  // through the session, so the form refreshes its enabled states.
  ASSERT_TRUE(s.Commands.Run("receive", {home.Dir.file("rx.txt")}));
  form.CommandsChanged();
  EXPECT_FALSE(form.findChild<QToolButton*>(QStringLiteral("TransmitSelect"))->isEnabled());
  EXPECT_FALSE(form.findChild<QToolButton*>(QStringLiteral("ReceiveSelect"))->isEnabled());
  // Cancelling the transfer plus another refresh re-enables the buttons.
  ASSERT_TRUE(s.Commands.Run("cancel"));
  form.CommandsChanged();
  EXPECT_TRUE(form.findChild<QToolButton*>(QStringLiteral("ReceiveSelect"))->isEnabled());
}

// Every item of a menu, a pop-up or a toolbar finds its command: an id the
// table lacks is a fault here, never an item left out without a word. The
// screen's right button offers the Edit menu's items, Add Bookmark too.
TEST(QuvForm, EveryMenuPopUpAndToolbarItemFindsItsCommand) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  // An empty list means every menu, pop-up and toolbar id was resolved to a command.
  EXPECT_EQ(form.UnknownCommands(), QStringList());

  TBrowse* screen = form.Screen();
  QTest::mouseClick(screen->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  auto* popUp = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popUp, nullptr);
  EXPECT_EQ(popUp, form.ScreenPopUp());
  QStringList items;
  // Separators are recorded as "-" so the expected list also fixes where they sit.
  for (QAction* a : popUp->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  EXPECT_EQ(items, (QStringList{"CopySel", "PasteSendSel", "PasteReceiveSel", "PastetoDiskSel", "CancelPasteSelClk",
                                "-", "SelectAllSel", "ClearSel", "AddBookmarkSel", "-", "FindBtn", "FindForwardBtn",
                                "FindBackwardBtn"}));
  popUp->close();

  // The viewer's menus and pop-up likewise.
  const std::string file = home.Dir.file("view.txt");
  quvtest::WriteWholeFile(file, "one\r\ntwo\r\n");
  TSession& s = form.SessionRef();
  TSession::TMemoRequest r;
  r.FileName = file;
  // Opening a memo through the session creates the viewer form, which is then checked the same
  // way.
  ASSERT_TRUE(s.OpenMemo(r).has_value());
  ASSERT_NE(form.MemoForm(), nullptr);
  EXPECT_EQ(form.MemoForm()->UnknownCommands(), QStringList());
  EXPECT_EQ(form.MemoForm()->PopUp()->actions().size(), 8);
  // Leaves the viewer before the form is destroyed.
  s.MemoLeave();
}

TEST(QuvForm, TheHistoryWindowIsAnEditLineWithTheTypedLines) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  TSession& s = form.SessionRef();
  // Each line ending in a carriage return becomes one entry in the typed-line history.
  for (char c : std::string("DIS-ONE\r")) {
    TKeyEvent k;
    k.Code = static_cast<uint8_t>(c);
    s.Key(k);
  }
  QStringList items;
  QString preset, selectedAtShow;
  // Queued before the Up key, because that key opens the history box modally and s.Key returns
  // only when the box closes.
  QTimer::singleShot(200, [&] {
    auto* box = form.findChild<QDialog*>(QStringLiteral("TRepeatEditBoxForm"));
    ASSERT_NE(box, nullptr);
    auto* combo = box->findChild<QComboBox*>(QStringLiteral("RepeatEditBox"));
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    preset = combo->currentText();
    selectedAtShow = combo->lineEdit()->selectedText();
    combo->setEditText(QStringLiteral("DIS-TWO"));
    // Return sends the edited text, so the paste queue receives "DIS-TWO" plus a carriage return
    // rather than the preset line.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  });
  TKeyEvent up;
  up.IsVirtual = true;
  up.Code = vk::Up;
  s.Key(up);
  EXPECT_EQ(items, QStringList{QStringLiteral("DIS-ONE")});
  EXPECT_EQ(preset, QStringLiteral("DIS-ONE"));
  EXPECT_EQ(selectedAtShow, QStringLiteral("DIS-ONE"));
  EXPECT_EQ(s.Engine.PasteQueue, "DIS-TWO\r");
}

// The history list wraps at both ends, and each step selects the whole
// text, so that typing replaces it.
TEST(QuvForm, TheHistoryListWrapsAndEachStepSelectsTheText) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  TSession& s = form.SessionRef();
  for (char c : std::string("ONE\rTWO\rTHREE\r")) {
    TKeyEvent k;
    k.Code = static_cast<uint8_t>(c);
    s.Key(k);
  }
  QStringList seen, selected;
  QTimer::singleShot(200, [&] {
    auto* box = form.findChild<QDialog*>(QStringLiteral("TRepeatEditBoxForm"));
    ASSERT_NE(box, nullptr);
    auto* combo = box->findChild<QComboBox*>(QStringLiteral("RepeatEditBox"));
    ASSERT_NE(combo, nullptr);
    // Starts on the first entry, ONE. Up then wraps to THREE, Down wraps to ONE, and Down again
    // gives TWO.
    combo->setCurrentIndex(0);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) {
      QTest::keyClick(combo->lineEdit(), key);
      QTest::qWait(20);
      seen << combo->currentText();
      selected << combo->lineEdit()->selectedText();
    }
    // Escape closes the box without sending, which leaves the paste queue empty.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
  });
  TKeyEvent up;
  up.IsVirtual = true;
  up.Code = vk::Up;
  s.Key(up);
  ASSERT_EQ(seen.size(), 3);
  // Up on the first line shows the last; Down on the last the first.
  EXPECT_EQ(seen[0], QStringLiteral("THREE")) << seen.join(",").toStdString();
  EXPECT_EQ(seen[1], QStringLiteral("ONE")) << seen.join(",").toStdString();
  EXPECT_EQ(seen[2], QStringLiteral("TWO")) << seen.join(",").toStdString();
  EXPECT_EQ(selected, seen);
  EXPECT_TRUE(s.Engine.PasteQueue.empty());
}

TEST(QuvForm, ScrollBarCommandsStoreTheirSettingAndResizeTheWindow) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  ASSERT_EQ(form.Settings().ScrollBars, 0);
  const QSize before = form.size();
  // ScrollBars behaves as two flags: horizontal 1, vertical 2, both 3. Toggling horizontal,
  // vertical, then horizontal gives 1, 3, then 2.
  form.Action("HorizontalScrollbarSel")->trigger();
  EXPECT_EQ(form.Settings().ScrollBars, 1);
  EXPECT_EQ(form.Screen()->ScrollBars(), TScrollStyle::ssHorizontal);
  // Each bar shown adds 18 pixels to the window in its direction.
  EXPECT_EQ(form.height(), before.height() + 18);
  form.Action("VerticalScrollbarSel")->trigger();
  EXPECT_EQ(form.Settings().ScrollBars, 3);
  EXPECT_EQ(form.width(), before.width() + 18);
  form.Action("HorizontalScrollbarSel")->trigger();
  EXPECT_EQ(form.Settings().ScrollBars, 2);
  EXPECT_TRUE(form.Action("VerticalScrollbarSel")->isChecked());
  EXPECT_FALSE(form.Action("HorizontalScrollbarSel")->isChecked());
}

TEST(QuvForm, ConfigureOpensTheDialogAndOkReconfiguresTheWindow) {
  HomeDir home;
  AnsweringPrompt prompt;
  TQUVForm form({}, &prompt);
  form.show();
  ASSERT_TRUE(form.Action("ConfigureSel")->isEnabled());
  bool shown = false;
  // The dialog is modal: act on it once it is up.
  QTimer::singleShot(0, [&] {
    QWidget* dlg = form.findChild<QWidget*>(QStringLiteral("TSetupDlg"));
    ASSERT_NE(dlg, nullptr);
    shown = dlg->isVisible();
    auto* box = dlg->findChild<QWidget*>(QStringLiteral("ScreenSizeBox"));
    ASSERT_NE(box, nullptr);
    auto buttons = box->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();  // 132 columns
    dlg->findChild<QPushButton*>(QStringLiteral("SetupOKBtn"))->click();
  });
  form.Action("ConfigureSel")->trigger();
  EXPECT_TRUE(shown);
  // OK applies the new screen size to the settings and to the status bar's screen-size indicator.
  EXPECT_EQ(form.Settings().WideScreen, 1);
  EXPECT_TRUE(form.StatusBar()->State().ScreenSize);
}
