/*
 * Builds a modal dialog of twelve labelled one-line fields with OK, Cancel and Help buttons, then
 * fills and reads those fields through Execute. The constructor creates the widgets once and keeps
 * them in Edits and Labels. Execute loads the caller's texts as Latin-1 bytes. When given exactly
 * one text, it hides every field but the first and all labels. After OK it writes the fields back
 * into the texts it was given, then shows every widget again for the next call. Help does nothing
 * unless OnHelp is set.
 */
#include "keyboard/ui/QuvFKeyDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quv {

TQuvFKeyDlg::TQuvFKeyDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TQuvFKeyDlg"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int i = 0; i < 12; ++i) {
    auto* label = new QLabel(QStringLiteral("F%1").arg(i + 1), this);
    label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    auto* edit = new QLineEdit(this);
    // The first field is named "F1edt" with a lowercase "e", while the others are "F2Edt" to
    // "F12Edt".
    edit->setObjectName(i == 0 ? QStringLiteral("F1edt") : QStringLiteral("F%1Edt").arg(i + 1));
    edit->setMaxLength(255);
    edit->setMinimumWidth(360);
    label->setBuddy(edit);
    grid->addWidget(label, i, 0);
    grid->addWidget(edit, i, 1);
    Labels[static_cast<size_t>(i)] = label;
    Edits[static_cast<size_t>(i)] = edit;
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
}

bool TQuvFKeyDlg::Execute(const QString& caption, std::vector<std::string>& texts) {
  // Exactly one text selects the single-field form. Zero or several texts use all twelve fields,
  // and fields past the end of texts start empty.
  const bool single = texts.size() == 1;
  setWindowTitle(caption);
  for (size_t i = 0; i < 12; ++i) {
    // Each byte becomes one Latin-1 character, so codes 128 to 255 show as themselves.
    Edits[i]->setText(i < texts.size() ? QString::fromLatin1(texts[i].data(), static_cast<int>(texts[i].size()))
                                       : QString());
    Edits[i]->setVisible(!single || i == 0);
    Labels[i]->setVisible(!single);
  }
  Edits[0]->setFocus();
  adjustSize();
  const bool ok = exec() == QDialog::Accepted;
  if (ok) {
    // Only entries that texts already holds are written back, at most twelve, so a one-text call
    // reads field 0 alone. Each field is cut to 255 characters and turned back into bytes as
    // Latin-1.
    for (size_t i = 0; i < texts.size() && i < 12; ++i) texts[i] = Edits[i]->text().left(255).toLatin1().toStdString();
  }
  // The fields hidden for the answerback are there again for the next row.
  for (size_t i = 0; i < 12; ++i) {
    Edits[i]->setVisible(true);
    Labels[i]->setVisible(true);
  }
  return ok;
}

}  // namespace quv
