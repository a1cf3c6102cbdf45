// The soft key definition dialog: twelve edit fields F1..F12 of up to 255
// characters, or only the first one for the answerback string.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quv {

class TQuvFKeyDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TQuvFKeyDlg(QWidget* parent = nullptr);

  // Shows the dialog modally with caption for twelve texts, or for one (the
  // answerback: the other fields and all labels hidden meanwhile). True
  // after OK, with texts holding the fields (each cut to 255 characters).
  bool Execute(const QString& caption, std::vector<std::string>& texts);

  std::function<void()> OnHelp;

  std::array<QLineEdit*, 12> Edits{};  // F1edt, F2Edt .. F12Edt
  std::array<QLabel*, 12> Labels{};    // Label1 .. Label12
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
};

}  // namespace quv
