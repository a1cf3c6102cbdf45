// The send and receive dialogs under the offscreen platform: filled from a
// dialog record, the fields each kind may change, and what OK gives back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "transfer/ui/TransferDlg.h"

using namespace quv;

TEST(TransferDlg, SendFieldsRoundTripAndCharToWaitForIsReadBack) {
  TTransferDlg dlg(TTransferDialogKind::Send);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Send File Selection"));
  TTransferDialog d;
  d.FileName = "/tmp/macro.mac";
  d.CharDelay = 1;
  d.LineDelay = 2;
  d.EndOfLine = 3;
  d.WaitChar = 3;
  d.WaitAfterLine = 7;
  d.EOFCtrlZ = true;
  dlg.Load(d);
  EXPECT_EQ(dlg.FileNameEdt->text(), QStringLiteral("/tmp/macro.mac"));
  EXPECT_EQ(dlg.WaitCharEdt->text(), QStringLiteral("<03>"));
  EXPECT_EQ(dlg.LineDelayBox->currentText(), QStringLiteral("Wait For x/10 Seconds"));
  EXPECT_EQ(dlg.EndOfLineBox->currentText(), QStringLiteral("CR-LF"));
  // A plain character typed into the wait field comes back as that byte.
  dlg.WaitCharEdt->setText(QStringLiteral(">"));
  dlg.LineDelayBox->setCurrentIndex(3);
  dlg.WaitAfterLineEdt->setValue(250);  // at most 100
  dlg.EOFCtrlZChk->setChecked(false);
  TTransferDialog out;
  dlg.Store(out);
  EXPECT_EQ(out.FileName, "/tmp/macro.mac");
  EXPECT_EQ(out.WaitChar, '>');
  EXPECT_EQ(out.LineDelay, 3);
  // The spin box holds 250 at its upper limit, so Store gives 100.
  EXPECT_EQ(out.WaitAfterLine, 100);
  EXPECT_FALSE(out.EOFCtrlZ);
  // A field left alone keeps the value it was loaded with.
  EXPECT_EQ(out.CharDelay, 1);
}

// Only Send enables the pacing fields and only ReceiveAscii the receive options. A kind may also
// lack a widget entirely, which is why the pointers are checked before use.
TEST(TransferDlg, EachKindOffersOnlyItsFields) {
  struct Case {
    TTransferDialogKind Kind;
    const char* Title;
    bool Pacing, ReceiveOptions;
  };
  const Case cases[] = {
      {TTransferDialogKind::Send, "Send File Selection", true, false},
      {TTransferDialogKind::Simulate, "Send File Selection", false, false},
      {TTransferDialogKind::ReceiveAscii, "Receive File Parameters", false, true},
      {TTransferDialogKind::ReceiveBinary, "Receive File Parameters", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    TTransferDlg dlg(c.Kind);
    EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(c.Title));
    EXPECT_TRUE(dlg.FileNameEdt->isEnabled());
    if (dlg.CharDelayBox) {
      EXPECT_EQ(dlg.CharDelayBox->isEnabled(), c.Pacing);
      EXPECT_EQ(dlg.WaitCharEdt->isEnabled(), c.Pacing);
      EXPECT_EQ(dlg.EOFCtrlZChk->isEnabled(), c.Pacing);
    }
    if (dlg.CtrlZEndChk) {
      EXPECT_EQ(dlg.CtrlZEndChk->isEnabled(), c.ReceiveOptions);
      EXPECT_EQ(dlg.SuppressCtrlCharChk->isEnabled(), c.ReceiveOptions);
    }
    // The fields a kind does not offer keep their values.
    TTransferDialog d;
    // Each setting is loaded with one value and then changed in the dialog, so a disabled field
    // shows itself by keeping the loaded value after Store.
    d.Kind = c.Kind;
    d.FileName = "f.txt";
    d.CtrlZEnd = true;
    d.LineDelay = 1;
    dlg.Load(d);
    if (dlg.CtrlZEndChk) dlg.CtrlZEndChk->setChecked(false);
    if (dlg.LineDelayBox) dlg.LineDelayBox->setCurrentIndex(0);
    dlg.Store(d);
    // CtrlZEnd drops to false only where the receive options are offered, and LineDelay drops to 0
    // only where pacing is.
    EXPECT_EQ(d.CtrlZEnd, !c.ReceiveOptions);
    EXPECT_EQ(d.LineDelay, c.Pacing ? 0 : 1);
  }
}
