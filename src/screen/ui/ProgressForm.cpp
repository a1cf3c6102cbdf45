#include "screen/ui/ProgressForm.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quv {

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent), Bar(new QProgressBar(this)) {
  auto* layout = new QVBoxLayout(this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  layout->addWidget(Bar);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  connect(cancel, &QPushButton::clicked, this, [this] { CancelPressed = true; });
  setMinimumWidth(320);
}

void TProgressForm::Start(const std::string& title, int64_t max) {
  setWindowTitle(QString::fromStdString(title));
  Shift = 0;
  while ((max >> Shift) > 0x7FFFFFFF) ++Shift;
  Bar->setRange(0, static_cast<int>(std::max<int64_t>(0, max) >> Shift));
  Bar->setValue(0);
  CancelPressed = false;
  show();
}

void TProgressForm::SetPosition(int64_t pos) {
  Bar->setValue(static_cast<int>(std::clamp<int64_t>(pos >> Shift, 0, Bar->maximum())));
}

bool TProgressForm::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return CancelPressed;
}

void TProgressForm::Finish() { hide(); }

int TProgressForm::BarValue() const { return Bar->value(); }
int TProgressForm::BarMaximum() const { return Bar->maximum(); }

}  // namespace quv
