// The configuration dialog under the offscreen platform, driven by clicks
// with a stand-in window behind it: what OK, Apply and Cancel take back and
// in which order the window is asked to act.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <cstdlib>

#include "SetupHostFake.h"
#include "screen/ui/ColorControl.h"
#include "settings/ui/SetupDlg.h"

using namespace quv;
using namespace quvtest;

namespace {

// Keeps one host and one dialog for the whole test. The dialog is created on the first Open and
// reused afterwards, so state kept between openings, such as the current page, can be checked.
struct SetupDlgFixture : ::testing::Test {
  // Host holds the record Rec that the dialog edits and logs each request as a string in Calls. It
  // also keeps the prompts shown and the answers queued for them.
  FakeSetupHost Host;
  std::unique_ptr<TSetupDlg> Dlg;

  // Prepare loads the dialog from Host before it is shown. The event pass lets showing and layout
  // finish, so visibility and geometry read correctly.
  void Open() {
    if (!Dlg) Dlg = std::make_unique<TSetupDlg>(Host);
    Dlg->Prepare();
    Dlg->show();
    QCoreApplication::processEvents();
  }
  void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  // Clicks 6 pixels from the left edge at mid-height, where the check box indicator is, so the
  // toggle does not depend on the width the widget gets from the layout.
  void Tick(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
  void Ok() { Click(Dlg->SetupOKBtn); }
  void Apply() { Click(Dlg->SetupApplyBtn); }
  void Cancel() { Click(Dlg->SetupCancelBtn); }
  // Selecting all first makes the typed text replace the old text. An empty string sends no keys,
  // so that case clears the edit explicitly.
  static void Retype(QLineEdit* e, const QString& text) {
    e->selectAll();
    QTest::keyClicks(e, text);
    if (text.isEmpty()) e->clear();
  }
};

}  // namespace

TEST_F(SetupDlgFixture, OpensOnTheConnectivityPageAndKeepsThePageAfterwards) {
  // The variable sets the device shown for COM2, while COM1 keeps its default device.
  setenv("QUVWIN32_COM2", "/dev/ttyUSB7", 1);
  Open();
  EXPECT_EQ(Dlg->windowTitle(), "QuvWin Configuration Parameters");
  QStringList tabs;
  for (int i = 0; i < Dlg->TabSet->count(); ++i) tabs << Dlg->TabSet->tabText(i);
  EXPECT_EQ(tabs, (QStringList{" Display ", " Files ", " Connectivity ", " Trace Parameters ", " Transfer Parameters",
                               " Advanced"}));
  // Index 2 is the Connectivity page, which the first opening shows.
  EXPECT_EQ(Dlg->Notebook->currentIndex(), 2);
  // Where each COM name leads.
  EXPECT_EQ(Dlg->ComPortBox->itemText(0), "COM1  (/dev/ttyS0)");
  EXPECT_EQ(Dlg->ComPortBox->itemText(1), "COM2  (/dev/ttyUSB7)");
  EXPECT_EQ(Dlg->FtpPasswordEdt->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Dlg->FtpRemotePathEdt->isEnabled());
  EXPECT_FALSE(Dlg->FileEdits[btVmi]->isVisible());
  EXPECT_FALSE(Dlg->AttrButtons[8]->isVisible());  // SND/RCV

  // Clicking tab 4 switches the page. Because the same dialog object is reopened after Cancel, it
  // still shows page 4.
  QTest::mouseClick(Dlg->TabSet, Qt::LeftButton, {}, Dlg->TabSet->tabRect(4).center());
  EXPECT_EQ(Dlg->Notebook->currentIndex(), 4);
  Cancel();
  Open();
  EXPECT_EQ(Dlg->Notebook->currentIndex(), 4);
  // Removes the variable so it does not change the COM2 entry for later tests in the same process.
  unsetenv("QUVWIN32_COM2");
}

TEST_F(SetupDlgFixture, ButtonsInTheirOrder) {
  Open();
  const QPushButton* order[] = {Dlg->SetupOKBtn, Dlg->SetupApplyBtn, Dlg->SetupCancelBtn, Dlg->SetupHelpBtn};
  EXPECT_EQ(order[0]->text(), "OK");
  EXPECT_EQ(order[1]->text(), "Apply");
  EXPECT_EQ(order[2]->text(), "Cancel");
  // Each button must sit to the right of the one before it.
  for (int i = 0; i + 1 < 4; ++i) EXPECT_LT(order[i]->x(), order[i + 1]->x());
}

TEST_F(SetupDlgFixture, CancelAfterChangingAColourChangesNothing) {
  Open();
  // The colour chooser is replaced through the dialog's hook. The title check shows that
  // ColorButtons[0] edits the foreground.
  Dlg->Dialogs.PickColor = [](TColor, const QString& title) -> std::optional<TColor> {
    EXPECT_EQ(title, "Foreground");
    return clRed;
  };
  const TSettingsBytes before = EncodeSettings(Host.Rec);
  // The pick lands only in WorkingCopy; Host.Rec keeps clBlack until OK or Apply.
  Click(Dlg->ColorButtons[0]);
  EXPECT_EQ(Dlg->WorkingCopy.ForegroundColor, clRed);
  EXPECT_EQ(Host.Rec.ForegroundColor, clBlack);
  Cancel();
  EXPECT_FALSE(Dlg->isVisible());
  EXPECT_EQ(EncodeSettings(Host.Rec), before);
  // Cancel still asks the host to apply screen properties, but it makes no other call and leaves
  // the record byte-identical.
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"ApplyScreenProperties"}));
  // The next opening starts from the settings again.
  Open();
  // Prepare reloads WorkingCopy from Host.Rec, so the discarded red is gone.
  EXPECT_EQ(Dlg->WorkingCopy.ForegroundColor, clBlack);
}

TEST_F(SetupDlgFixture, OkAppliesTheColourAndActsInOrder) {
  Open();
  Dlg->Dialogs.PickColor = [](TColor, const QString&) -> std::optional<TColor> { return 0x123456; };
  Click(Dlg->ColorButtons[4]);  // Mark Background
  Ok();
  EXPECT_FALSE(Dlg->isVisible());
  EXPECT_EQ(Host.Rec.MarkBackgroundColor, 0x123456u);
  // OK acts in this order: the screen width first (80 for the default narrow screen), then the
  // display settings, then the screen properties. It makes no serial or file-name call because
  // nothing else changed.
  EXPECT_EQ(Host.Calls,
            (std::vector<std::string>{"SetScreenWidth 80", "ApplyDisplaySettings", "ApplyScreenProperties"}));
  // An untouched OK keeps every other byte.
  TSettingsRec expected = DefaultSettings();
  expected.MarkBackgroundColor = 0x123456;
  EXPECT_EQ(EncodeSettings(Host.Rec), EncodeSettings(expected));
}

TEST_F(SetupDlgFixture, UntouchedOkKeepsUnusualValuesByteForByte) {
  // Values a settings file may hold that the dialog does not offer.
  TSettingsRec& s = Host.Rec;
  s.ComPort = 6;    // COM7
  s.PortIndex = 9;  // from the wider port table
  s.DataBits = 2;   // 6 bits
  s.StopBits = 1;   // 1.5 bits
  s.BaudRate = 20;  // out of range
  s.Emulation = 7;
  s.KestalType = 9;
  s.WaitChar = ' ';  // shown as a blank, which reads back trimmed as empty
  s.Wrap = 2;        // a boolean byte other than 1
  s.LineDelay = 8;
  // Bytes that are no valid UTF-8 (a file written on Windows), also in a
  // name of the full 80 bytes.
  s.HostName.assign("b\xE4r");
  s.FtpPassword.assign("p\xFC\xDF");
  s.LogFileName.assign(std::string(79, 'l') + "\xE9");
  // The image is taken before opening, so any byte the dialog rewrites fails the comparison.
  const TSettingsBytes before = EncodeSettings(s);
  Open();
  Ok();
  EXPECT_EQ(EncodeSettings(Host.Rec), before);
  // No serial field changed, so no reconfigure is requested.
  EXPECT_FALSE(Host.Called("ReconfigureSerial"));
}

TEST_F(SetupDlgFixture, EverySettingOfThePagesIsTakenByOk) {
  Open();
  // Every control on every page is changed and then OK is clicked. Tick toggles each check box, so
  // the expected booleans are the negated defaults.
  TSetupDlg& d = *Dlg;
  // Display.
  d.EmulationBox->Button(2)->setChecked(true);
  for (QCheckBox* c : {d.WrapBtn, d.LocalEchoBtn, d.NewLineBtn, d.LazyScrollSelect, d.FollowCursorChk, d.ETXACKbox})
    Tick(c);
  // Size button 1 stores WideScreen 1, which makes OK request a width of 132.
  d.ScreenSizeBox->Button(1)->setChecked(true);
  d.BackSpaceSendsBox->Button(0)->setChecked(true);
  // Files.
  const char* names[btCount] = {"/tmp/a.log", "/tmp/m",     "/tmp/s.log", "/tmp/sr.txt", "/tmp/vardo/",
                                "/tmp/x.vmi", "/tmp/x.bid", "/tmp/c.fil", "/tmp/e.qma"};
  // FileEdits is indexed by the bt constants, and these names go to nine different record fields.
  for (int i = 0; i < btCount; ++i) d.FileEdits[static_cast<size_t>(i)]->setText(names[i]);
  // Connectivity.
  Retype(d.HostNameEdt, "switch7");
  d.PortEdt->setCurrentIndex(6);
  Retype(d.FtpHostNameEdt, "ftp.local");
  Retype(d.FtpUserNameEdt, "engineer");
  Retype(d.FtpPasswordEdt, "s3cret");
  Retype(d.FtpAccountEdt, "acct");
  d.ComPortBox->setCurrentIndex(3);
  // The stored value is not always the button index. Parity button 2 stores 2, but stop-bits
  // button 1 stores 2 and data-bits button 0 stores 3, as checked after OK.
  d.ParityBox->Button(2)->setChecked(true);
  d.StopBitsBox->Button(1)->setChecked(true);
  d.DataBitsBox->Button(0)->setChecked(true);
  d.FlowControlBox->Button(3)->setChecked(true);
  d.BaudRateBox->setCurrentIndex(12);
  // Trace Parameters.
  for (QCheckBox* c : {d.DisplayMsgHeaderChk, d.DisplayMsgBufferChk, d.DisplayUserBufferChk, d.ConvertSetElementsChk,
                       d.BackgroundLoggingChk, d.ColTurnsTraceChk, d.ColTurnsMiniTraceChk})
    Tick(c);
  d.KestalTypeBox->setCurrentIndex(2);
  // Transfer Parameters.
  d.CharDelayBox->Button(1)->setChecked(true);
  d.LineDelayBox->Button(3)->setChecked(true);
  d.EndOfLineBox->Button(4)->setChecked(true);
  // The wait character is typed in angle-bracket form, and "<0A>" is stored as the byte 10.
  Retype(d.WaitCharEdt, "<0A>");
  d.WaitAfterLineSpin->setValue(42);
  d.MaxEchoDelaySpin->setValue(50);
  for (QCheckBox* c : {d.EOFCtrlZChk, d.CtrlZEndChk, d.SuppressCtrlCharChk, d.SoftkeyEchoChk, d.ImprovedProtocolChk})
    Tick(c);
  d.SoftKeyDelaySpin->setValue(7);
  d.PadsRetriesSpin->setValue(5);
  d.PadsDelaySpin->setValue(10);
  // Advanced.
  for (QCheckBox* c : {d.EscFlushChk, d.UseTreeviewChk, d.ClrDoesScrollChk}) Tick(c);
  d.TelnetPortSpin->setValue(2323);

  Ok();
  const TSettingsRec& s = Host.Rec;
  const TSettingsRec def = DefaultSettings();
  EXPECT_EQ(s.Emulation, 2);
  EXPECT_EQ(s.Wrap, !def.Wrap);
  EXPECT_EQ(s.LocalEcho, !def.LocalEcho);
  EXPECT_EQ(s.NewLine, !def.NewLine);
  EXPECT_EQ(s.LazyScroll, !def.LazyScroll);
  EXPECT_EQ(s.FollowCursor, !def.FollowCursor);
  EXPECT_EQ(s.ETXSendAck, !def.ETXSendAck);
  EXPECT_EQ(s.WideScreen, 1);
  EXPECT_EQ(s.BackSpaceSends, 0);
  EXPECT_EQ(s.LogFileName.str(), "/tmp/a.log");
  EXPECT_EQ(s.TraceFileName.str(), "/tmp/m");
  EXPECT_EQ(s.SimulateFileName.str(), "/tmp/s.log");
  EXPECT_EQ(s.SendReceiveFileName.str(), "/tmp/sr.txt");
  EXPECT_EQ(s.VardoDirectory.str(), "/tmp/vardo/");
  EXPECT_EQ(s.VmiFileName.str(), "/tmp/x.vmi");
  EXPECT_EQ(s.BidFileName.str(), "/tmp/x.bid");
  EXPECT_EQ(s.CommandFileName.str(), "/tmp/c.fil");
  EXPECT_EQ(s.EBCDICMapFileName.str(), "/tmp/e.qma");
  EXPECT_EQ(s.HostName.str(), "switch7");
  EXPECT_EQ(s.PortIndex, 6);
  EXPECT_EQ(s.FtpHostName.str(), "ftp.local");
  EXPECT_EQ(s.FtpUserName.str(), "engineer");
  EXPECT_EQ(s.FtpPassword.str(), "s3cret");
  EXPECT_EQ(s.FtpAccount.str(), "acct");
  EXPECT_EQ(s.ComPort, 3);
  EXPECT_EQ(s.Parity, 2);
  EXPECT_EQ(s.StopBits, 2);
  EXPECT_EQ(s.DataBits, 3);
  EXPECT_EQ(s.FlowControl, 3);
  EXPECT_EQ(s.BaudRate, 12);
  EXPECT_EQ(s.DisplayMsgHeader, !def.DisplayMsgHeader);
  EXPECT_EQ(s.DisplayMsgBuffer, !def.DisplayMsgBuffer);
  EXPECT_EQ(s.DisplayUserBuffer, !def.DisplayUserBuffer);
  EXPECT_EQ(s.ConvertSetElements, !def.ConvertSetElements);
  EXPECT_EQ(s.BackgroundLogging, !def.BackgroundLogging);
  EXPECT_EQ(s.ColTurnsTrace, !def.ColTurnsTrace);
  EXPECT_EQ(s.ColTurnsMiniTrace, !def.ColTurnsMiniTrace);
  EXPECT_EQ(s.KestalType, 2);
  EXPECT_EQ(s.CharDelay, 1);
  EXPECT_EQ(s.LineDelay, 3);
  EXPECT_EQ(s.EndOfLine, 4);
  EXPECT_EQ(s.WaitChar, 10);
  EXPECT_EQ(s.WaitAfterLine, 42);
  EXPECT_EQ(s.MaxEchoDelay, 50);
  EXPECT_EQ(s.EOFCtrlZ, !def.EOFCtrlZ);
  EXPECT_EQ(s.CtrlZEnd, !def.CtrlZEnd);
  EXPECT_EQ(s.SuppressCtrlChar, !def.SuppressCtrlChar);
  EXPECT_EQ(s.SoftKeyDelay, 7);
  EXPECT_EQ(s.SoftkeyEcho, !def.SoftkeyEcho);
  EXPECT_EQ(s.ImprovedProtocol, !def.ImprovedProtocol);
  EXPECT_EQ(s.PadsRetries, 5);
  EXPECT_EQ(s.PadsDelay, 10);
  EXPECT_EQ(s.EscFlush, !def.EscFlush);
  EXPECT_EQ(s.UseTreeview, !def.UseTreeview);
  EXPECT_EQ(s.ClrDoesScroll, !def.ClrDoesScroll);
  EXPECT_EQ(s.TelnetPort, 2323);

  // OK makes five file-name calls for the nine changed names. They come after the display calls
  // and before the serial reconfigure, and ApplyScreenProperties closes the sequence.
  EXPECT_EQ(Host.Calls,
            (std::vector<std::string>{"SetScreenWidth 132", "ApplyDisplaySettings", "LogFileNameChanged",
                                      "ModeFileNameChanged", "VardoDirectoryChanged", "CommandFileNameChanged",
                                      "EbcdicMapFileNameChanged", "ReconfigureSerial", "ApplyScreenProperties"}));
}

// Apply stores the Connectivity settings and keeps the dialog open, but it does not take the Trace
// or Transfer pages: DisplayMsgHeader stays 0 and PadsRetries keeps its default 3.
TEST_F(SetupDlgFixture, TraceAndTransferPagesAreNotTakenByApplyOrCancel) {
  Open();
  Tick(Dlg->DisplayMsgHeaderChk);
  Dlg->PadsRetriesSpin->setValue(5);
  Retype(Dlg->HostNameEdt, "other");
  Apply();
  EXPECT_TRUE(Dlg->isVisible());
  EXPECT_EQ(Host.Rec.HostName.str(), "other");  // Apply takes the connection settings
  EXPECT_EQ(Host.Rec.DisplayMsgHeader, 0);
  EXPECT_EQ(Host.Rec.PadsRetries, 3);
  Cancel();
  EXPECT_EQ(Host.Rec.HostName.str(), "other");  // what Apply took stays
  EXPECT_EQ(Host.Rec.DisplayMsgHeader, 0);
}

// With the port closed, a new COM index is stored in both Rec and WorkingCopy, with no prompt and
// no host call.
TEST_F(SetupDlgFixture, ComPortChangedWhileClosedIsStoredWithoutAQuestion) {
  Open();
  Dlg->ComPortBox->setCurrentIndex(2);
  Apply();
  EXPECT_EQ(Host.Rec.ComPort, 2);
  EXPECT_EQ(Dlg->WorkingCopy.ComPort, 2);
  EXPECT_TRUE(Host.Prompt.Shown.empty());
  EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(SetupDlgFixture, ComPortChangedWhileOpenAsksFirst) {
  // An open serial port makes a COM change ask before it acts.
  Host.SerialOpen = true;
  Open();
  // Cancel: the open port stays the stored one.
  Host.Prompt.Answers = {mr::Cancel};
  Dlg->ComPortBox->setCurrentIndex(1);
  Dlg->BaudRateBox->setCurrentIndex(8);
  Apply();
  // One prompt is shown for this Apply. Besides Rec, the answer also puts WorkingCopy and the
  // combo box back to index 0.
  ASSERT_EQ(Host.Prompt.Shown.size(), 1u);
  EXPECT_EQ(Host.Prompt.Shown[0].Text, "Port changed. Do you wish to disconnect and re-connect?");
  EXPECT_EQ(Host.Prompt.Shown[0].Type, TMsgDlgType::Confirmation);
  EXPECT_EQ(Host.Prompt.Shown[0].Buttons, mb::Ok | mb::Cancel);
  EXPECT_EQ(Host.Rec.ComPort, 0);
  EXPECT_EQ(Dlg->WorkingCopy.ComPort, 0);
  EXPECT_EQ(Dlg->ComPortBox->currentIndex(), 0);
  // The new speed is for the open port.
  EXPECT_EQ(Host.Rec.BaudRate, 8);
  // The speed change goes through as one ReconfigureSerial, not as a reconnect.
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"ReconfigureSerial"}));

  // OK: close, store, open again.
  Host.Calls.clear();
  Host.Prompt.Answers = {mr::Ok};
  Dlg->ComPortBox->setCurrentIndex(1);
  Apply();
  EXPECT_EQ(Host.Rec.ComPort, 1);
  // The reconnect is one call that names the port, COM2 for index 1.
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"ReconnectSerial COM2"}));
}

// Only a host or port change prompts, and only while connected; the FTP user name is stored
// without a question.
TEST_F(SetupDlgFixture, NetworkQuestionOnlyForHostOrPortWhileConnected) {
  Host.NetConnected = true;
  Open();
  Retype(Dlg->FtpUserNameEdt, "someone");
  Apply();
  EXPECT_TRUE(Host.Prompt.Shown.empty());
  EXPECT_EQ(Host.Rec.FtpUserName.str(), "someone");

  Host.Prompt.Answers = {mr::Ok};
  Retype(Dlg->HostNameEdt, "10.0.0.9");
  Apply();
  ASSERT_EQ(Host.Prompt.Shown.size(), 1u);
  EXPECT_EQ(Host.Prompt.Shown[0].Text, "Port changed. Do you wish to disconnect and re-connect?");
  // The reconnect carries the new host name.
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"ReconnectNetwork 10.0.0.9"}));

  // Once disconnected, the port index is stored without a second prompt, so the count stays at 1.
  Host.NetConnected = false;
  Dlg->PortEdt->setCurrentIndex(0);
  Apply();
  EXPECT_EQ(Host.Prompt.Shown.size(), 1u);
  EXPECT_EQ(Host.Rec.PortIndex, 0);
}

// The file-name calls fire only when an edited name differs from the stored one, so an OK with the
// names as loaded makes neither call.
TEST_F(SetupDlgFixture, OnlyChangedFileNamesAct) {
  Host.Rec.LogFileName.assign("/tmp/old.log");
  Host.Rec.EBCDICMapFileName.assign("/tmp/cp.qma");
  Open();
  Ok();
  EXPECT_FALSE(Host.Called("LogFileNameChanged"));
  EXPECT_FALSE(Host.Called("EbcdicMapFileNameChanged"));
  Host.Calls.clear();
  Open();
  Retype(Dlg->FileEdits[btLog], "/tmp/new.log");
  Ok();
  EXPECT_EQ(Host.Rec.LogFileName.str(), "/tmp/new.log");
  EXPECT_TRUE(Host.Called("LogFileNameChanged"));
  EXPECT_FALSE(Host.Called("EbcdicMapFileNameChanged"));
}

// The time-stamp option lives in host state outside the settings record. Cancel discards it, OK
// sends it, and the next opening reads it back from the host.
TEST_F(SetupDlgFixture, TimeStampEachLineIsTheLogsOptionOfTheFilesPage) {
  Open();
  ASSERT_NE(Dlg->LogTimeStampChk, nullptr);
  EXPECT_EQ(Dlg->LogTimeStampChk->text(), QStringLiteral("Time stamp each line"));
  EXPECT_FALSE(Dlg->LogTimeStampChk->isChecked());
  // Cancel keeps the option.
  Dlg->LogTimeStampChk->setChecked(true);
  Cancel();
  EXPECT_FALSE(Host.TimeStamps);
  // OK takes it; the next opening shows it.
  Open();
  EXPECT_FALSE(Dlg->LogTimeStampChk->isChecked());
  Dlg->LogTimeStampChk->setChecked(true);
  Ok();
  EXPECT_TRUE(Host.TimeStamps);
  Open();
  EXPECT_TRUE(Dlg->LogTimeStampChk->isChecked());
  Host.Calls.clear();
  Ok();
  // A second OK with the option unchanged must not send it again.
  EXPECT_FALSE(Host.Called("SetLogTimeStamps"));
  // The settings record does not carry it.
  EXPECT_EQ(EncodeSettings(Host.Rec), EncodeSettings(DefaultSettings()));
}

// Keep-alive is also host state, from 0 to 3600 seconds, starting at 60. The value 0 is shown as
// "Off", and OK still sets the host to it.
TEST_F(SetupDlgFixture, KeepAliveIsTheProgramsOptionOfTheNetworkGroup) {
  Open();
  ASSERT_NE(Dlg->KeepAliveSpin, nullptr);
  EXPECT_EQ(Dlg->KeepAliveSpin->value(), 60);
  EXPECT_EQ(Dlg->KeepAliveSpin->maximum(), 3600);
  Dlg->KeepAliveSpin->setValue(15);
  Cancel();
  // Cancel leaves the host at 60 despite the 15 entered.
  EXPECT_EQ(Host.KeepAlive, 60);
  Open();
  Dlg->KeepAliveSpin->setValue(0);  // off
  EXPECT_EQ(Dlg->KeepAliveSpin->text(), QStringLiteral("Off"));
  Ok();
  EXPECT_EQ(Host.KeepAlive, 0);
  Open();
  EXPECT_EQ(Dlg->KeepAliveSpin->value(), 0);
  Host.Calls.clear();
  Ok();
  // As with the time stamps, an unchanged value is not sent again.
  EXPECT_FALSE(Host.Called("SetKeepAliveSeconds 0"));
  // The settings record does not carry it.
  EXPECT_EQ(EncodeSettings(Host.Rec), EncodeSettings(DefaultSettings()));
}

// The limit is 80 bytes of the name's UTF-8 form, not 80 characters. é takes two bytes, so 79 + 2
// = 81 is refused and 78 + 2 = 80 is accepted.
TEST_F(SetupDlgFixture, FileNameLongerThanItsFieldIsRefusedNotCut) {
  Host.Rec.LogFileName.assign("/tmp/old.log");
  Open();
  const TSettingsBytes before = EncodeSettings(Host.Rec);
  struct Case {
    QString Name;
    bool Accepted;
  };
  const Case cases[] = {
      {QString(81, QLatin1Char('a')), false},
      {QString(79, QLatin1Char('b')) + QChar(0x00E9), false},  // 81 bytes in UTF-8
      {QString(78, QLatin1Char('c')) + QChar(0x00E9), true},   // 80 bytes
      {QString(80, QLatin1Char('d')), true},
  };
  for (const Case& c : cases) {
    Host.Prompt.Shown.clear();
    Host.Calls.clear();
    Open();
    // Starts from page 0 so the switch to the Files page on refusal can be seen.
    Dlg->TabSet->setCurrentIndex(0);
    Dlg->FileEdits[btCommand]->setText(c.Name);
    Ok();
    if (c.Accepted) {
      EXPECT_FALSE(Dlg->isVisible());
      // The stored bytes are the UTF-8 form of the accepted name.
      EXPECT_EQ(Host.Rec.CommandFileName.str(), c.Name.toStdString());
      EXPECT_TRUE(Host.Prompt.Shown.empty());
      continue;
    }
    // A refused name keeps the dialog open, leaves Rec as it was, makes no host call and shows one
    // error naming the field.
    EXPECT_TRUE(Dlg->isVisible());
    EXPECT_EQ(EncodeSettings(Host.Rec), before);
    EXPECT_TRUE(Host.Calls.empty());
    EXPECT_EQ(Dlg->Notebook->currentIndex(), 1);  // the Files page, to correct it
    ASSERT_EQ(Host.Prompt.Shown.size(), 1u);
    EXPECT_NE(Host.Prompt.Shown[0].Text.find("Command File Name is too long"), std::string::npos);
    EXPECT_EQ(Host.Prompt.Shown[0].Type, TMsgDlgType::Error);
    // Closes the dialog so the next case starts from a fresh Open.
    Cancel();
  }
}

// Browse fills whichever file edit was clicked last. It starts the chooser at that edit's text,
// with the filter for its kind of file.
TEST_F(SetupDlgFixture, BrowseServesTheLastClickedFileEditWithItsFilter) {
  Open();
  Dlg->TabSet->setCurrentIndex(1);
  QString seenStart, seenFilter;
  Dlg->Dialogs.PickFile = [&](const QString& start, const QString& filter) -> std::optional<QString> {
    seenStart = start;
    seenFilter = filter;
    return QStringLiteral("/data/commands.fil");
  };
  // At start Browse serves the log file name.
  Click(Dlg->BrowseBtn);
  // Before any edit is clicked, the target is the log file edit.
  EXPECT_EQ(Dlg->FileEdits[btLog]->text(), "/data/commands.fil");
  EXPECT_TRUE(seenFilter.startsWith("Log/TRC Files(*.LOG,*.TRC) (*.LOG *.log *.TRC *.trc)"));

  Dlg->FileEdits[btCommand]->setText("/old/cmd.fil");
  // Clicking an edit makes it the target.
  QTest::mouseClick(Dlg->FileEdits[btCommand], Qt::LeftButton);
  EXPECT_EQ(Dlg->BrowseTarget, btCommand);
  Click(Dlg->BrowseBtn);
  EXPECT_EQ(seenStart, "/old/cmd.fil");
  EXPECT_EQ(seenFilter, "Command Files  (*.FIL) (*.FIL *.fil);;All File Types (*.*) (*)");
  EXPECT_EQ(Dlg->FileEdits[btCommand]->text(), "/data/commands.fil");

  // The directory edit becomes the target, and a cancelled choice must leave its default text in
  // place.
  QTest::mouseClick(Dlg->FileEdits[btDirectory], Qt::LeftButton);
  Dlg->Dialogs.PickFile = [&](const QString&, const QString& filter) -> std::optional<QString> {
    seenFilter = filter;
    return std::nullopt;  // cancelled
  };
  Click(Dlg->BrowseBtn);
  EXPECT_TRUE(seenFilter.isEmpty());  // a folder is chosen
  EXPECT_EQ(Dlg->FileEdits[btDirectory]->text(), "C:\\VARDO\\");
}

TEST_F(SetupDlgFixture, AttributeButtonsRunTheChooserOnTheWorkingCopy) {
  Host.Rec.MbidAttr.Style = fsBold | fsStrikeOut;
  Open();
  Dlg->TabSet->setCurrentIndex(3);
  QString title;
  // The chooser is preloaded from the working copy's entry, here blue on white. Left-clicking grid
  // cell 9 sets the foreground, as the red checked below shows, and ticking Italic adds to the
  // existing bold and strike-out bits.
  Dlg->Dialogs.RunAttributeChooser = [&](TColorControl& chooser) {
    title = chooser.windowTitle();
    EXPECT_EQ(chooser.ForegroundColor, clBlue);
    EXPECT_EQ(chooser.BackgroundColor, clWhite);
    chooser.show();
    QTest::mouseClick(chooser.ColorGrid, Qt::LeftButton, {}, chooser.ColorGrid->CellRect(9).center());
    QTest::mouseClick(chooser.ItalicCheckBox, Qt::LeftButton, {}, QPoint(6, chooser.ItalicCheckBox->height() / 2));
    QTest::mouseClick(chooser.OkBtn, Qt::LeftButton);
    return chooser.result();
  };
  Click(Dlg->AttrButtons[2]);  // MBID Attr
  EXPECT_EQ(title, "MBID Attributes");
  EXPECT_EQ(Dlg->WorkingCopy.MbidAttr.Foreground, clRed);
  EXPECT_EQ(Dlg->WorkingCopy.MbidAttr.Style, fsBold | fsItalic | fsStrikeOut);
  // Rec keeps blue until OK.
  EXPECT_EQ(Host.Rec.MbidAttr.Foreground, clBlue);

  // Cancel in the chooser leaves the entry.
  Dlg->Dialogs.RunAttributeChooser = [&](TColorControl& chooser) {
    title = chooser.windowTitle();
    chooser.show();
    QTest::mouseClick(chooser.ColorGrid, Qt::RightButton, {}, chooser.ColorGrid->CellRect(4).center());
    QTest::mouseClick(chooser.CancelBtn, Qt::LeftButton);
    return chooser.result();
  };
  // A right-click on a cell followed by Cancel in the chooser must leave the entry's background as
  // it was.
  const TAttrEntry ie = Dlg->WorkingCopy.IEAttr;
  Click(Dlg->AttrButtons[6]);
  EXPECT_EQ(title, "IE Attributes");
  EXPECT_EQ(Dlg->WorkingCopy.IEAttr.Background, ie.Background);

  Ok();
  // OK copies the edited entry into Rec with all three style bits.
  EXPECT_EQ(Host.Rec.MbidAttr.Foreground, clRed);
  EXPECT_EQ(Host.Rec.MbidAttr.Style, fsBold | fsItalic | fsStrikeOut);
}

TEST_F(SetupDlgFixture, FontButtonTakesNameSizeAndStyle) {
  Open();
  Dlg->TabSet->setCurrentIndex(0);
  // The hook gets a QFont preloaded from WorkingCopy. A family longer than 40 characters is cut to
  // the field's 40, while file names that are too long are refused. Bold and strike-out become the
  // style bits.
  Dlg->Dialogs.PickFont = [](QFont& f) {
    EXPECT_EQ(f.family(), "Courier New");
    EXPECT_EQ(f.pointSize(), 8);
    f.setFamily(QString(50, QLatin1Char('F')));  // longer than the field's 40
    f.setPointSize(11);
    f.setBold(true);
    f.setStrikeOut(true);
    return true;
  };
  Click(Dlg->FontBtn);
  EXPECT_EQ(Dlg->WorkingCopy.FontName.str(), std::string(40, 'F'));
  EXPECT_EQ(Dlg->WorkingCopy.FontSize, 11);
  EXPECT_EQ(Dlg->WorkingCopy.FontStyle, fsBold | fsStrikeOut);
  // The label shows the new size before OK, while Rec keeps 8 until OK.
  EXPECT_TRUE(Dlg->FontLabel->text().contains("11 pt"));
  EXPECT_EQ(Host.Rec.FontSize, 8);
  Ok();
  EXPECT_EQ(Host.Rec.FontSize, 11);
}
