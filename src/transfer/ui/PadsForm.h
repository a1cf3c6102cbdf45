// The window "PADS communication": a view of the session's PADS transfer.
// Its status list, state caption, fields and busy state follow TPads; the
// command line, the buttons and Browse hand their commands to it.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quv {

class TPads;

class TPadsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPadsForm(TPads& pads, QWidget* parent = nullptr);

  // Follows what the transfer holds.
  void Refresh();
  // The file chooser of Browse; empty: a file dialog "Open File".
  std::function<std::optional<std::string>()> ChooseLocalFile;

  QListWidget* PadsStatus = nullptr;
  QGroupBox* StatusBox = nullptr;
  QLineEdit* CommandEdt = nullptr;
  QLineEdit* DeviceIDEdt = nullptr;
  QLineEdit* FileIDEdt = nullptr;
  QLineEdit* LocalFileEdt = nullptr;
  QPushButton* DeallocateBtn = nullptr;
  QPushButton* BrowseClk = nullptr;
  QPushButton* ReadBtn = nullptr;
  QPushButton* WriteBtn = nullptr;

  void CommandEdtKeyPress();
  void DeallocateBtnClick();
  void ReadBtnClick();
  void WriteBtnClick();
  void BrowseClkClick();
  // Esc or the close box: FormClose.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void TakeFields();
  TPads& Pads;
  bool Closing = false;
};

}  // namespace quv
