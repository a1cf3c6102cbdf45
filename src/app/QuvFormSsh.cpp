// The SSH questions in the window: the unknown host key and the password
// or passphrase dialog. The typed secret is taken out of the dialog and the
// dialog's memory cleared before it goes.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QuvForm.h"

namespace quv {

THostKeyAnswer TQUVForm::AskHostKey(const THostKeyQuestion& q) {
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("Unknown Host Key"));
  box.setIcon(QMessageBox::Warning);
  box.setText(QStringLiteral("The host %1 is not known yet.\n\nIts %2 key has the fingerprint\n%3\n\n"
                             "Accept it only if this is the host's key.")
                  .arg(QString::fromStdString(q.Host), QString::fromStdString(q.KeyType),
                       QString::fromStdString(q.Fingerprint)));
  QPushButton* save = box.addButton(QStringLiteral("Accept and save"), QMessageBox::AcceptRole);
  QPushButton* once = box.addButton(QStringLiteral("Accept once"), QMessageBox::YesRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Cancel is both the default button and the escape button, so Enter or Esc leaves the key
  // unaccepted.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  // Any close other than the two accept buttons, including the title bar's close, counts as
  // Cancel.
  if (box.clickedButton() == save) return THostKeyAnswer::AcceptAndSave;
  if (box.clickedButton() == once) return THostKeyAnswer::AcceptOnce;
  return THostKeyAnswer::Cancel;
}

std::optional<TSecret> TQUVForm::AskSecret(const TSecretQuestion& q) {
  QDialog dialog(this);
  dialog.setWindowTitle(QString::fromStdString(q.Caption));
  auto* layout = new QVBoxLayout(&dialog);
  // The prompt is decoded with the local 8-bit encoding, while the caption is decoded from UTF-8.
  auto* label = new QLabel(QString::fromLocal8Bit(q.Prompt.c_str()), &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* edit = new QLineEdit(&dialog);
  edit->setEchoMode(QLineEdit::Password);
  // No undo history, nothing for the clipboard.
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  std::optional<TSecret> result;
  // A secret is returned only when the dialog is accepted. An accepted empty field gives an empty
  // secret, not nullopt.
  if (dialog.exec() == QDialog::Accepted) {
    QString text = edit->text();
    // The UTF-8 bytes are copied into the TSecret. After that, the byte array and the QString copy
    // are overwritten with zeros.
    QByteArray bytes = text.toUtf8();
    result.emplace(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    bytes.fill('\0');
    text.fill(QChar(0));
  }
  // The field is emptied whether the dialog was accepted or cancelled.
  edit->clear();
  return result;
}

}  // namespace quv
