// The shared progress window of long loops: a title, a bar and a Cancel
// button that stops the loop showing it.
#pragma once

#include <QDialog>
#include <QPointer>

#include "screen/BrowseModel.h"

class QProgressBar;

namespace quv {

class TProgressForm : public QDialog, public IProgress {
  Q_OBJECT
 public:
  explicit TProgressForm(QWidget* parent = nullptr);

  void Start(const std::string& title, int64_t max) override;
  void SetPosition(int64_t pos) override;
  bool Pump() override;
  void Finish() override;

  bool Cancelled() const { return CancelPressed; }
  // Esc and the close button cancel like the button.
  void reject() override { CancelPressed = true; }
  int BarValue() const;
  int BarMaximum() const;

 private:
  QPointer<QWidget> Home;  // the window it was made for
  QProgressBar* Bar;
  // The bar counts in int; large ranges are scaled down.
  int Shift = 0;
  bool CancelPressed = false;
};

}  // namespace quv
