/*
 * Builds the modeless, always-on-top find window from a set of texts and turns each button press
 * into a posted search request. The owning window calls Open to fill in the text and options and
 * place the window beside itself. It answers through ShowStatus, which appends a status word to
 * the caption. Request records the options at click time and shows "Searching" at once. It then
 * hands them to OnRequest on the next pass of the event loop. Cancel and Esc go through reject,
 * which calls OnCancel before the window hides.
 */
#include "screen/ui/FindDialog.h"

#include <QCheckBox>

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace quv {

TFindDialogTexts ScreenFindTexts() {
  return {QStringLiteral("TQuvFindDlg"), QStringLiteral("Find Dialog"), QStringLiteral("Find Next"),
          QStringLiteral("Seach from start text")};
}

TFindDialogTexts MemoFindTexts() {
  return {QStringLiteral("TMemoFindDlg"), QStringLiteral("Find Mode Dialog"), QStringLiteral("FindNext"),
          QStringLiteral("Search from start of text")};
}

TQuvFindDlg::TQuvFindDlg(const TFindDialogTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), Texts(texts) {
  setObjectName(texts.ObjectName);
  setWindowTitle(texts.Caption);
  setModal(false);
  FindEdt = new QLineEdit(this);
  FindEdt->setObjectName(QStringLiteral("FindEdt"));
  CaseSenseBtn = new QCheckBox(QStringLiteral("Case sensitive"), this);
  CaseSenseBtn->setObjectName(QStringLiteral("CaseSenseBtn"));
  StartSearchBtn = new QCheckBox(texts.StartCheck, this);
  StartSearchBtn->setObjectName(QStringLiteral("StartSearchBtn"));
  NextBtn = new QPushButton(texts.NextButton, this);
  NextBtn->setObjectName(QStringLiteral("FindNextBtn"));
  PreviousBtn = new QPushButton(QStringLiteral("Find Previous"), this);
  PreviousBtn->setObjectName(QStringLiteral("FindPreviousBtn"));
  FindBtn = new QPushButton(QStringLiteral("Find"), this);
  FindBtn->setObjectName(QStringLiteral("FindBtn"));
  // Only Find is a default button, so Enter in the edit box starts a new search (FindFirst) rather
  // than Find Next or Find Previous.
  FindBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  NextBtn->setAutoDefault(false);
  PreviousBtn->setAutoDefault(false);
  CancelBtn->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(FindEdt);
  left->addWidget(CaseSenseBtn);
  left->addWidget(StartSearchBtn);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(FindBtn);
  right->addWidget(NextBtn);
  right->addWidget(PreviousBtn);
  right->addWidget(CancelBtn);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right);

  connect(FindBtn, &QPushButton::clicked, this, [this] { Request(FindFirst); });
  connect(NextBtn, &QPushButton::clicked, this, [this] { Request(FindNext); });
  connect(PreviousBtn, &QPushButton::clicked, this, [this] { Request(FindPrevious); });
  connect(CancelBtn, &QPushButton::clicked, this, &TQuvFindDlg::reject);
}

void TQuvFindDlg::Open(const QString& text, bool caseSensitive, bool searchFromStart, QWidget* owner) {
  FindEdt->setText(text);
  FindEdt->selectAll();
  CaseSenseBtn->setChecked(caseSensitive);
  StartSearchBtn->setChecked(searchFromStart);
  setWindowTitle(Texts.Caption);
  // The size must be final before it is read from frameGeometry below, or the placement would use
  // the old size.
  adjustSize();
  if (owner) {
    const QRect o = owner->frameGeometry();
    QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 16384-pixel square stands in, so the clamps below still have bounds.
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
    const QSize size = frameGeometry().size();
    int x = o.left(), y = o.bottom() + 1;
    // The window goes below the owner. If its bottom would pass the available area, its bottom
    // edge is put at the owner's top instead.
    if (y + size.height() > avail.bottom()) y = o.top() - size.height();
    if (x + size.width() > avail.right()) x = o.right() - size.width();
    // The std::max keeps the upper bound at least the lower one when the window is wider or taller
    // than the screen, as std::clamp requires. In that case the window is pinned to the left or
    // top edge.
    x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() - size.width()));
    y = std::clamp(y, avail.top(), std::max(avail.top(), avail.bottom() - size.height()));
    move(x, y);
  }
  show();
  raise();
  activateWindow();
  FindEdt->setFocus();
}

void TQuvFindDlg::ShowStatus(int status) {
  static const char* const kSuffix[] = {" - Found", " - Searching", " - Not Found"};
  // Values outside 0..2 leave the caption unchanged.
  if (status < 0 || status > 2) return;
  setWindowTitle(Texts.Caption + QLatin1String(kSuffix[status]));
}

void TQuvFindDlg::Request(TRequest request) {
  const QString text = FindEdt->text().trimmed();
  const bool caseSensitive = CaseSenseBtn->isChecked();
  // The checkbox means "from start", so its opposite is passed as fromCursor.
  const bool fromCursor = !StartSearchBtn->isChecked();
  // The caption reads "Searching" even when no OnRequest is set.
  ShowStatus(1);
  // Posted: the search runs after the click has returned.
  QTimer::singleShot(0, this, [this, request, text, caseSensitive, fromCursor] {
    if (OnRequest) OnRequest(request, text, caseSensitive, fromCursor);
  });
}

void TQuvFindDlg::reject() {
  // OnCancel runs while the window is still shown. This is also the path of the Esc key, which
  // QDialog routes to reject.
  if (OnCancel) OnCancel();
  QDialog::reject();
}

}  // namespace quv
