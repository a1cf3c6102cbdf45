// The transfer dialogs of the main window: "Send File Selection" (the send,
// and simulate with only the file name usable) and "Receive File
// Parameters". They edit a TTransferDialog in place.
#pragma once

#include <QDialog>

#include "session/View.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace quv {

class TTransferDlg : public QDialog {
  Q_OBJECT
 public:
  TTransferDlg(TTransferDialogKind kind, QWidget* parent = nullptr);
  void Load(const TTransferDialog& d);
  void Store(TTransferDialog& d) const;
  // Shows the dialog centred; false when cancelled.
  static bool Edit(QWidget* parent, TTransferDialog& d);

  QLineEdit* FileNameEdt = nullptr;
  QComboBox* CharDelayBox = nullptr;
  QComboBox* LineDelayBox = nullptr;
  QComboBox* EndOfLineBox = nullptr;
  QLineEdit* WaitCharEdt = nullptr;
  QSpinBox* WaitAfterLineEdt = nullptr;
  QCheckBox* EOFCtrlZChk = nullptr;
  QCheckBox* CtrlZEndChk = nullptr;
  QCheckBox* SuppressCtrlCharChk = nullptr;

 private:
  void Browse();
  TTransferDialogKind Kind;
};

}  // namespace quv
