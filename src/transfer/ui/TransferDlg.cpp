/*
 * One dialog class serves every transfer kind. The receive kinds (ASCII or binary) show the file
 * name and two ASCII options, while Send and Simulate show the pacing fields. Edit runs the dialog
 * modally: Load copies a TTransferDialog into the widgets, and after OK, Store copies back the
 * name plus only the fields that the kind owns, the pacing for Send and the options for
 * ReceiveAscii. Browse asks for a file name to save to for a receive, and for an existing file
 * otherwise.
 */
#include "transfer/ui/TransferDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/ui/SetupRules.h"

namespace quv {

namespace {
QString Local(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
std::string Bytes(const QString& s) { return s.toLocal8Bit().toStdString(); }

// The filter is written as description|pattern pairs. It goes through QtFileFilter before the open
// dialog uses it.
constexpr const char* kSendFilter =
    "All File Types(*.*)|*.*|TXT Files     (*.TXT)|*.TXT|MAC Files     (*.MAC)|*.MAC|Log/TRC Files "
    "(*.LOG,*.TRC)|*.LOG;*.TRC";
}  // namespace

TTransferDlg::TTransferDlg(TTransferDialogKind kind, QWidget* parent) : QDialog(parent), Kind(kind) {
  const bool receive = kind == TTransferDialogKind::ReceiveAscii || kind == TTransferDialogKind::ReceiveBinary;
  setObjectName(receive ? QStringLiteral("TReceiveDlg") : QStringLiteral("TSendDlg"));
  setWindowTitle(receive ? QStringLiteral("Receive File Parameters") : QStringLiteral("Send File Selection"));
  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  FileNameEdt = new QLineEdit(this);
  FileNameEdt->setObjectName(QStringLiteral("FileNameEdt"));
  FileNameEdt->setMaxLength(static_cast<int>(kFileNameCapacity));
  FileNameEdt->setMinimumWidth(320);
  auto* browse = new QPushButton(QStringLiteral("Browse"), this);
  browse->setObjectName(QStringLiteral("BrowseBtn"));
  connect(browse, &QPushButton::clicked, this, &TTransferDlg::Browse);
  nameRow->addWidget(FileNameEdt);
  nameRow->addWidget(browse);
  layout->addLayout(nameRow);

  auto* form = new QFormLayout;
  if (receive) {
    CtrlZEndChk = new QCheckBox(QStringLiteral("Ctrl-Z Ends Transfer"), this);
    CtrlZEndChk->setObjectName(QStringLiteral("CtrlZEndChk"));
    SuppressCtrlCharChk = new QCheckBox(QStringLiteral("Suppress Control Characters"), this);
    SuppressCtrlCharChk->setObjectName(QStringLiteral("SuppressCtrlCharChk"));
    const bool ascii = kind == TTransferDialogKind::ReceiveAscii;
    // For a binary receive the options are shown but disabled, and Store does not read them for
    // that kind.
    CtrlZEndChk->setEnabled(ascii);
    SuppressCtrlCharChk->setEnabled(ascii);
    form->addRow(CtrlZEndChk);
    form->addRow(SuppressCtrlCharChk);
  } else {
    // The order of the items is the index that is stored. For example, End Of Line index 3 is
    // CR-LF, matching the EndOfLine codes of SendLineEnd, where index 2 "No Change" falls to "as
    // it is".
    auto combo = [this](const char* name, std::initializer_list<const char*> items) {
      auto* c = new QComboBox(this);
      c->setObjectName(QString::fromLatin1(name));
      for (const char* i : items) c->addItem(QString::fromLatin1(i));
      return c;
    };
    CharDelayBox = combo("CharDelayBox", {"No Wait", "Paced By Echo"});
    LineDelayBox =
        combo("LineDelayBox", {"No Wait", "Wait For A Character", "Wait For x/10 Seconds", "Wait For A Keystroke"});
    EndOfLineBox = combo("EndOfLineBox", {"CR", "LF", "No Change", "CR-LF", "LF-CR"});
    WaitCharEdt = new QLineEdit(this);
    WaitCharEdt->setObjectName(QStringLiteral("WaitCharEdt"));
    // The wait character is edited in the text form that WaitCharText makes, and it is read back
    // with ParseWaitCharText.
    WaitCharEdt->setMaxLength(4);
    WaitAfterLineEdt = new QSpinBox(this);
    WaitAfterLineEdt->setObjectName(QStringLiteral("WaitAfterLineEdt"));
    // The 0 to 100 range is the same one Load clamps to.
    WaitAfterLineEdt->setRange(0, 100);
    EOFCtrlZChk = new QCheckBox(QStringLiteral("Ctrl-Z at EOF"), this);
    EOFCtrlZChk->setObjectName(QStringLiteral("EOFCtrlZChk"));
    form->addRow(QStringLiteral("Character Delay"), CharDelayBox);
    form->addRow(QStringLiteral("Line Delay"), LineDelayBox);
    form->addRow(QStringLiteral("End Of Line"), EndOfLineBox);
    form->addRow(QStringLiteral("Char To Wait For"), WaitCharEdt);
    form->addRow(QStringLiteral("Wait After Line"), WaitAfterLineEdt);
    form->addRow(EOFCtrlZChk);
    if (kind == TTransferDialogKind::Simulate) {
      // Only the file name is usable; the pacing fields and their labels
      // are shown disabled.
      for (int i = 0; i < form->rowCount(); ++i) {
        // SpanningRole catches the Ctrl-Z at EOF checkbox, which was added without a label.
        for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
          if (QLayoutItem* item = form->itemAt(i, role))
            if (QWidget* w = item->widget()) w->setEnabled(false);
      }
    }
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// CharDelayBox exists only for Send and Simulate, and CtrlZEndChk only for the receive kinds.
// Clamping keeps out-of-range settings inside the combos, for example a LineDelay of 7 shows as
// index 3.
void TTransferDlg::Load(const TTransferDialog& d) {
  FileNameEdt->setText(Local(d.FileName));
  if (CharDelayBox) {
    CharDelayBox->setCurrentIndex(std::clamp(d.CharDelay, 0, 1));
    LineDelayBox->setCurrentIndex(std::clamp(d.LineDelay, 0, 3));
    EndOfLineBox->setCurrentIndex(std::clamp(d.EndOfLine, 0, 4));
    WaitCharEdt->setText(Local(WaitCharText(d.WaitChar)));
    WaitAfterLineEdt->setValue(std::clamp(d.WaitAfterLine, 0, 100));
    EOFCtrlZChk->setChecked(d.EOFCtrlZ);
  }
  if (CtrlZEndChk) {
    CtrlZEndChk->setChecked(d.CtrlZEnd);
    SuppressCtrlCharChk->setChecked(d.SuppressCtrlChar);
  }
}

// Simulate has pacing widgets but never stores them, so its record keeps the pacing values it was
// loaded with. A binary receive likewise keeps its ASCII options. The name is stored trimmed.
void TTransferDlg::Store(TTransferDialog& d) const {
  d.FileName = Bytes(FileNameEdt->text().trimmed());
  if (CharDelayBox && Kind == TTransferDialogKind::Send) {
    d.CharDelay = CharDelayBox->currentIndex();
    d.LineDelay = LineDelayBox->currentIndex();
    d.EndOfLine = EndOfLineBox->currentIndex();
    d.WaitChar = ParseWaitCharText(Bytes(WaitCharEdt->text()));
    d.WaitAfterLine = WaitAfterLineEdt->value();
    d.EOFCtrlZ = EOFCtrlZChk->isChecked();
  }
  if (CtrlZEndChk && Kind == TTransferDialogKind::ReceiveAscii) {
    d.CtrlZEnd = CtrlZEndChk->isChecked();
    d.SuppressCtrlChar = SuppressCtrlCharChk->isChecked();
  }
}

void TTransferDlg::Browse() {
  const bool receive = Kind == TTransferDialogKind::ReceiveAscii || Kind == TTransferDialogKind::ReceiveBinary;
  // The filter is used only by the open dialog. The save dialog for a receive has none.
  const QString filter = Local(QtFileFilter(kSendFilter));
  const QString name =
      receive ? QFileDialog::getSaveFileName(this, QStringLiteral("Save To File"), FileNameEdt->text())
              : QFileDialog::getOpenFileName(this, QStringLiteral("Find Send File"), FileNameEdt->text(), filter);
  if (!name.isEmpty()) FileNameEdt->setText(name);
}

// The dialog kind comes from d.Kind. On Cancel the function returns false and leaves d untouched.
bool TTransferDlg::Edit(QWidget* parent, TTransferDialog& d) {
  TTransferDlg dlg(d.Kind, parent);
  dlg.Load(d);
  if (dlg.exec() != QDialog::Accepted) return false;
  dlg.Store(d);
  return true;
}

}  // namespace quv
