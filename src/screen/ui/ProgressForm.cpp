#include "screen/ui/ProgressForm.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quv {

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent), Home(parent), Bar(new QProgressBar(this)) {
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
  // On top of the window the loop works for: the modal window that is open
  // (the viewer of a mode listing), else the active one (the viewer that
  // printed), else the window it was made for. A window of its own would
  // open beneath a viewer, and a modal viewer would keep Cancel from the
  // user.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner || owner == this) owner = QApplication::activeWindow();
  if (owner == this)
    owner = parentWidget();  // the next step of the same loop: it stays where it is
  else if (owner && (owner->windowFlags() & Qt::WindowType_Mask) == Qt::Tool)
    owner = nullptr;  // a tool window (find, bookmarks) prints nothing
  if (!owner) owner = Home;
  if (owner != parentWidget()) setParent(owner, windowFlags());
  show();
  raise();
}

void TProgressForm::SetPosition(int64_t pos) {
  Bar->setValue(static_cast<int>(std::clamp<int64_t>(pos >> Shift, 0, Bar->maximum())));
}

bool TProgressForm::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return CancelPressed;
}

void TProgressForm::Finish() {
  hide();
  // Back to the window it was made for: the one it sat on may go.
  if (parentWidget() != Home) setParent(Home, windowFlags());
}

int TProgressForm::BarValue() const { return Bar->value(); }
int TProgressForm::BarMaximum() const { return Bar->maximum(); }

}  // namespace quv
