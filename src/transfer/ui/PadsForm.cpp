/*
 * Builds and drives the "PADS communication" dialog as a view over a TPads object. The constructor
 * lays out the status list, the command line, the Tessa id fields, the local file field and the
 * buttons, wires each one to a handler, and then calls Refresh. Refresh copies the state caption
 * and the status lines of TPads into the window, and enables the inputs only while TPads is idle.
 * Each button handler first copies the trimmed fields into TPads, then writes the equivalent
 * command into the command line, and only then calls the matching TPads handler. A close by the
 * close box or by Esc tells TPads through WindowClosed.
 */
#include "transfer/ui/PadsForm.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "transfer/Pads.h"

namespace quv {

namespace {
// Makes an id field that turns typed text into upper case after each edit. textEdited is emitted
// only for user edits, so the setText inside the handler does not trigger it again. The cursor
// position is saved and restored because setText moves the cursor to the end.
QLineEdit* UpperEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  // The ids are typed in upper case (a trailing H marks hexadecimal).
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
    const QString u = t.toUpper();
    if (u != t) {
      const int pos = e->cursorPosition();
      e->setText(u);
      e->setCursorPosition(pos);
    }
  });
  return e;
}
// Q and S convert in both directions through the local 8-bit encoding, so a name passes into TPads
// and back out unchanged.
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }
}  // namespace

TPadsForm::TPadsForm(TPads& pads, QWidget* parent) : QDialog(parent), Pads(pads) {
  setObjectName(QStringLiteral("PadsForm"));
  setWindowTitle(QStringLiteral("PADS communication"));
  auto* top = new QVBoxLayout(this);

  StatusBox = new QGroupBox(QStringLiteral("Status : "), this);
  auto* sl = new QVBoxLayout(StatusBox);
  PadsStatus = new QListWidget(StatusBox);
  PadsStatus->setObjectName(QStringLiteral("PadsStatus"));
  QFont fixed(QStringLiteral("Courier New"));
  // With the TypeWriter hint, Qt falls back to a fixed-width font when Courier New is missing, so
  // the status columns still line up.
  fixed.setStyleHint(QFont::TypeWriter);
  PadsStatus->setFont(fixed);
  PadsStatus->setMinimumSize(560, 220);
  sl->addWidget(PadsStatus);
  top->addWidget(StatusBox);

  // The command line keeps the case of local file names; the command word
  // and the ids are read in any case.
  CommandEdt = new QLineEdit(this);
  CommandEdt->setObjectName(QStringLiteral("CommandEdt"));
  top->addWidget(CommandEdt);

  auto* row = new QHBoxLayout;
  auto* tessa = new QGroupBox(QStringLiteral("Tessa "), this);
  auto* tl = new QGridLayout(tessa);
  DeviceIDEdt = UpperEdit(tessa, "DeviceIDEdt");
  FileIDEdt = UpperEdit(tessa, "FileIDEdt");
  DeallocateBtn = new QPushButton(QStringLiteral("Deallocate"), tessa);
  DeallocateBtn->setObjectName(QStringLiteral("DeallocateBtn"));
  tl->addWidget(new QLabel(QStringLiteral("Device ID"), tessa), 0, 0);
  tl->addWidget(DeviceIDEdt, 0, 1);
  tl->addWidget(new QLabel(QStringLiteral("File ID"), tessa), 1, 0);
  tl->addWidget(FileIDEdt, 1, 1);
  tl->addWidget(DeallocateBtn, 2, 1);
  row->addWidget(tessa);

  auto* local = new QGroupBox(QStringLiteral("Local File Name"), this);
  auto* ll = new QVBoxLayout(local);
  LocalFileEdt = new QLineEdit(local);
  LocalFileEdt->setObjectName(QStringLiteral("LocalFileEdt"));
  BrowseClk = new QPushButton(QStringLiteral("Browse"), local);
  BrowseClk->setObjectName(QStringLiteral("BrowseClk"));
  ll->addWidget(LocalFileEdt);
  ll->addWidget(BrowseClk);
  row->addWidget(local);
  top->addLayout(row);

  auto* buttons = new QHBoxLayout;
  ReadBtn = new QPushButton(QStringLiteral("Read"), this);
  ReadBtn->setObjectName(QStringLiteral("ReadBtn"));
  WriteBtn = new QPushButton(QStringLiteral("Write"), this);
  WriteBtn->setObjectName(QStringLiteral("WriteBtn"));
  buttons->addWidget(ReadBtn);
  buttons->addWidget(WriteBtn);
  top->addLayout(buttons);

  // With autoDefault off on every button, the dialog has no default button, so Return in the
  // command line only runs the command and never clicks Read or another button.
  ReadBtn->setAutoDefault(false);
  WriteBtn->setAutoDefault(false);
  DeallocateBtn->setAutoDefault(false);
  BrowseClk->setAutoDefault(false);
  connect(CommandEdt, &QLineEdit::returnPressed, this, [this] { CommandEdtKeyPress(); });
  connect(DeallocateBtn, &QPushButton::clicked, this, [this] { DeallocateBtnClick(); });
  connect(ReadBtn, &QPushButton::clicked, this, [this] { ReadBtnClick(); });
  connect(WriteBtn, &QPushButton::clicked, this, [this] { WriteBtnClick(); });
  connect(BrowseClk, &QPushButton::clicked, this, [this] { BrowseClkClick(); });
  Refresh();
}

void TPadsForm::Refresh() {
  StatusBox->setTitle(QStringLiteral("Status : ") + Q(Pads.StateText()));
  // The list follows the transfer's lines: the last one may be replaced
  // (sub-block progress), lines may be dropped from the front.
  const auto& lines = Pads.Status;
  // The list is matched to TPads.Status with as few changes as possible. Surplus items are removed
  // from the front, because TPads drops old lines there. If the counts then match but the first
  // lines differ, the list is rebuilt. For example, with A,B,C,D shown and B,C,D held, A is
  // dropped and the rest match. With A,B,C,D shown and C,D,E held, dropping A leaves B,C,D; B
  // differs from C, so the list is cleared and refilled.
  const int n = static_cast<int>(lines.size());
  while (PadsStatus->count() > n) delete PadsStatus->takeItem(0);
  if (PadsStatus->count() == n && n > 0 && PadsStatus->item(0)->text() != Q(lines.front())) PadsStatus->clear();
  // Lines that already match are left alone, a changed line (such as a replaced progress line) is
  // rewritten in place, and new lines are appended.
  for (int i = 0; i < n; ++i) {
    const QString text = Q(lines[static_cast<size_t>(i)]);
    if (i < PadsStatus->count()) {
      if (PadsStatus->item(i)->text() != text) PadsStatus->item(i)->setText(text);
    } else {
      PadsStatus->addItem(text);
    }
  }
  PadsStatus->scrollToBottom();
  const bool idle = Pads.Idle();
  // All eight inputs follow Idle together, so no command can be typed or clicked while a transfer
  // runs.
  for (QWidget* w : std::initializer_list<QWidget*>{CommandEdt, DeviceIDEdt, FileIDEdt, LocalFileEdt, DeallocateBtn,
                                                    BrowseClk, ReadBtn, WriteBtn})
    w->setEnabled(idle);
  // While busy, the fields show the ids and local name that TPads holds, for example those taken
  // from a typed command. An empty value leaves the field's text as it is.
  if (Pads.Busy()) {
    if (!Pads.DeviceId.empty()) DeviceIDEdt->setText(Q(Pads.DeviceId));
    if (!Pads.FileId.empty()) FileIDEdt->setText(Q(Pads.FileId));
    if (!Pads.LocalName.empty()) LocalFileEdt->setText(Q(Pads.LocalName));
  }
  // Focus returns to the command line only while the window is shown.
  if (idle && !CommandEdt->hasFocus() && isVisible()) CommandEdt->setFocus();
}

void TPadsForm::TakeFields() {
  Pads.DeviceId = S(DeviceIDEdt->text().trimmed());
  Pads.FileId = S(FileIDEdt->text().trimmed());
  Pads.LocalName = S(LocalFileEdt->text().trimmed());
}

// Ignored unless TPads is idle. The line is cleared only when Command returns true, so text that
// was refused stays for editing.
void TPadsForm::CommandEdtKeyPress() {
  if (!Pads.Idle()) return;
  const QString text = CommandEdt->text();
  if (Pads.Command(S(text))) CommandEdt->clear();
}

void TPadsForm::DeallocateBtnClick() {
  TakeFields();
  // The equivalent command is written out, for example device 12H and file 3 give "DEA 12H,3".
  CommandEdt->setText(Q("DEA " + Pads.DeviceId + "," + Pads.FileId));
  Pads.DeallocateBtnClick();
}

void TPadsForm::ReadBtnClick() {
  TakeFields();
  CommandEdt->setText(Q("REA " + Pads.DeviceId + "," + Pads.FileId + " " + Pads.LocalName));
  Pads.ReadBtnClick();
}

void TPadsForm::WriteBtnClick() {
  TakeFields();
  // For a write the local name comes first, for example "WRI A.TXT 12H,3".
  CommandEdt->setText(Q("WRI " + Pads.LocalName + " " + Pads.DeviceId + "," + Pads.FileId));
  Pads.WriteBtnClick();
}

void TPadsForm::BrowseClkClick() {
  std::optional<std::string> name;
  // When ChooseLocalFile is set it replaces the file dialog. An empty result, or a cancelled
  // dialog, leaves the field unchanged.
  if (ChooseLocalFile) {
    name = ChooseLocalFile();
  } else {
    const QString f = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open File"), LocalFileEdt->text(),
        QStringLiteral("GLS/HOT/PLS/DUF Files (*.GLS *.HOT *.PLS *.DUF *.gls *.hot *.pls *.duf);;"
                       "TXT Files    (*.TXT *.txt);;All File Types(*)"));
    if (!f.isEmpty()) name = S(f);
  }
  if (name) LocalFileEdt->setText(Q(*name));
}

void TPadsForm::closeEvent(QCloseEvent* e) {
  // The Closing flag makes a nested close event or reject, arriving while WindowClosed runs, skip
  // the notice, so TPads is told once per close.
  if (!Closing) {
    Closing = true;
    Pads.WindowClosed();
    Closing = false;
  }
  QDialog::closeEvent(e);
}

void TPadsForm::reject() {
  // Esc or the close box: FormClose.
  if (!Closing) {
    Closing = true;
    Pads.WindowClosed();
    Closing = false;
  }
  QDialog::reject();
}

}  // namespace quv
