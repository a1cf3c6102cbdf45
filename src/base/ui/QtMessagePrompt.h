// Message boxes for the error reports, shown with QMessageBox.
#pragma once

#include "base/ErrorReport.h"

class QWidget;

namespace quv {

class TQtMessagePrompt : public IMessagePrompt {
 public:
  explicit TQtMessagePrompt(QWidget* parent = nullptr) : Parent(parent) {}
  int ShowMessage(const TMessageBox& box) override;
  // Called with the help context when the user presses Help.
  void SetHelpHandler(void (*handler)(int context)) { HelpHandler = handler; }

 private:
  QWidget* Parent;
  void (*HelpHandler)(int) = nullptr;
};

}  // namespace quv
