#include "base/ui/QtMessagePrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quv {

namespace {

struct TButtonMap {
  uint32_t Bit;
  const char* Text;
  QMessageBox::ButtonRole Role;
  int Result;
};

constexpr TButtonMap kButtons[] = {
    {mb::Yes, "&Yes", QMessageBox::YesRole, mr::Yes},
    {mb::No, "&No", QMessageBox::NoRole, mr::No},
    {mb::Ok, "OK", QMessageBox::AcceptRole, mr::Ok},
    {mb::Cancel, "Cancel", QMessageBox::RejectRole, mr::Cancel},
    {mb::Abort, "&Abort", QMessageBox::RejectRole, mr::Abort},
    {mb::Retry, "&Retry", QMessageBox::AcceptRole, mr::Retry},
    {mb::Ignore, "&Ignore", QMessageBox::AcceptRole, mr::Ignore},
    {mb::All, "&All", QMessageBox::AcceptRole, mr::All},
    {mb::NoToAll, "N&o to All", QMessageBox::NoRole, mr::NoToAll},
    {mb::YesToAll, "Yes to &All", QMessageBox::YesRole, mr::YesToAll},
};

QString Caption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning: return QStringLiteral("Warning");
    case TMsgDlgType::Error: return QStringLiteral("Error");
    case TMsgDlgType::Information: return QStringLiteral("Information");
    case TMsgDlgType::Confirmation: return QStringLiteral("Confirm");
  }
  return {};
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning: return QMessageBox::Warning;
    case TMsgDlgType::Error: return QMessageBox::Critical;
    case TMsgDlgType::Information: return QMessageBox::Information;
    case TMsgDlgType::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int TQtMessagePrompt::ShowMessage(const TMessageBox& box) {
  QMessageBox dialog(Parent);
  dialog.setIcon(IconOf(box.Type));
  dialog.setWindowTitle(Caption(box.Type));
  // Texts use "\r" as their line break.
  QString text = QString::fromLatin1(box.Text.data(), static_cast<qsizetype>(box.Text.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  dialog.setText(text.trimmed());
  QHash<QAbstractButton*, int> results;
  for (const auto& b : kButtons) {
    if (box.Buttons & b.Bit) results.insert(dialog.addButton(QString::fromLatin1(b.Text), b.Role), b.Result);
  }
  QAbstractButton* help = nullptr;
  if (box.Buttons & mb::Help) help = dialog.addButton(QStringLiteral("&Help"), QMessageBox::HelpRole);
  for (;;) {
    dialog.exec();
    QAbstractButton* clicked = dialog.clickedButton();
    if (clicked && clicked == help) {
      if (HelpHandler) HelpHandler(box.HelpContext);
      continue;
    }
    if (clicked && results.contains(clicked)) return results.value(clicked);
    return mr::Cancel;  // closed without a button
  }
}

}  // namespace quv
