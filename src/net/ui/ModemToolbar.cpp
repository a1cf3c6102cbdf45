/*
 * Builds a single row of modem controls and keeps the three modem string edits and the dial number
 * in step with a settings record. Each edit (through StoreField) and the combo's text write into
 * the settings as they change. This is skipped while Loading is set, which LoadFromSettings,
 * ClearDialList and FillDialList raise around their own changes. The combo reads the dial list
 * file each time it is about to drop down, and picking an entry puts that entry's number into its
 * text. The buttons call the dial, hang-up and init senders once Attach has supplied all three
 * pointers.
 */
#include "net/ui/ModemToolbar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <vector>

#include "base/ErrorReport.h"
#include "base/FileIo.h"
#include "engine/EventEngine.h"
#include "net/ModemDial.h"
#include "platform/ProgramDir.h"
#include "settings/SettingsRec.h"
#include "settings/ui/FieldText.h"

namespace quv {

namespace {

// Turns whatever is typed or pasted into upper case.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Upper-cases the text in place and accepts anything, so pasted text is converted instead of
  // rejected; length is limited only by setMaxLength.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

// Adds the widget to the parent's layout, so the parent must already have one; the constructor
// creates its QHBoxLayout before its first call.
QToolButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  parent->layout()->addWidget(b);
  return b;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, int maxLength, int width, const QString& hint) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  // The validator is parented to the edit and is destroyed with it.
  e->setValidator(new TUpperCaseValidator(e));
  e->setToolTip(hint);
  e->setMinimumWidth(width);
  parent->layout()->addWidget(e);
  return e;
}

}  // namespace

void TDialListBox::showPopup() {
  // When the fill fails, for example on an unreadable file, the list stays closed.
  if (BeforeDropDown && !BeforeDropDown()) return;
  QComboBox::showPopup();
}

TModemToolbar::TModemToolbar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ModemToolbar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(2);
  DBSDial = MakeButton(this, QStringLiteral("DBSDial"), QStringLiteral("Dial"), QStringLiteral("Start Dialling"));
  DBSHangUp = MakeButton(this, QStringLiteral("DBSHangUp"), QStringLiteral("Hang Up"), QStringLiteral("Hang Up"));
  DBSInitModem =
      MakeButton(this, QStringLiteral("DBSInitModem"), QStringLiteral("I"), QStringLiteral("Send Init Modem String"));

  DialListBox = new TDialListBox(this);
  DialListBox->setObjectName(QStringLiteral("DialListBox"));
  DialListBox->setEditable(true);
  // Typed numbers are not added to the list; the list comes only from the dial list file.
  DialListBox->setInsertPolicy(QComboBox::NoInsert);
  DialListBox->setMaxVisibleItems(10);
  DialListBox->lineEdit()->setMaxLength(32);
  DialListBox->lineEdit()->setPlaceholderText(QStringLiteral("Select a telephone number"));
  DialListBox->setToolTip(QStringLiteral("Select a telephone number"));
  DialListBox->setMinimumWidth(160);
  layout->addWidget(DialListBox);

  DialStringEdt = MakeEdit(this, QStringLiteral("DialStringEdt"), 32, 90, QStringLiteral("Dial String"));
  HangUpStringEdt = MakeEdit(this, QStringLiteral("HangUpStringEdt"), 32, 160, QStringLiteral("Hang Up String"));
  InitModemStringEdt =
      MakeEdit(this, QStringLiteral("InitModemStringEdt"), 80, 160, QStringLiteral("Init Modem String"));
  layout->addStretch();

  connect(DBSDial, &QToolButton::clicked, this, &TModemToolbar::DBSDialClick);
  connect(DBSHangUp, &QToolButton::clicked, this, &TModemToolbar::DBSHangUpClick);
  connect(DBSInitModem, &QToolButton::clicked, this, &TModemToolbar::DBSInitModemClick);
  for (QLineEdit* e : {DialStringEdt, HangUpStringEdt, InitModemStringEdt})
    connect(e, &QLineEdit::textChanged, this, [this, e](const QString& t) { StoreField(e, t); });
  // The dial number is stored as typed, without upper-casing.
  connect(DialListBox, &QComboBox::editTextChanged, this, [this](const QString& t) {
    if (Settings && !Loading) quv::StoreField(Settings->DialNumber, t);
  });
  connect(DialListBox, qOverload<int>(&QComboBox::activated), this, &TModemToolbar::DialListSelected);
  // The text from before the fill is kept, so a remark line picked from the list can put it back.
  DialListBox->BeforeDropDown = [this] {
    NumberBeforeDropDown = DialListBox->currentText();
    return FillDialList();
  };
}

void TModemToolbar::Attach(TSettingsRec* settings, TEventEngine* engine, TErrorReporter* reporter) {
  // Any pointer may be null: the clicks then do nothing, and the edits store nothing.
  Settings = settings;
  Engine = engine;
  Reporter = reporter;
}

void TModemToolbar::StoreField(QLineEdit* edit, const QString& text) {
  // Each edit writes only its own field, and Loading keeps programmatic fills from writing back.
  if (!Settings || Loading) return;
  if (edit == DialStringEdt) quv::StoreField(Settings->DialString, text);
  if (edit == HangUpStringEdt) quv::StoreField(Settings->HangUpString, text);
  if (edit == InitModemStringEdt) quv::StoreField(Settings->InitModemString, text);
}

void TModemToolbar::LoadFromSettings() {
  if (!Settings) return;
  // What the edits show is what is sent: a string read in lower case from a
  // settings file is shown and stored in upper case, as if typed. A string
  // already in upper case keeps its bytes.
  const std::pair<QLineEdit*, QString> fills[] = {
      {DialStringEdt, FieldQString(Settings->DialString)},
      {HangUpStringEdt, FieldQString(Settings->HangUpString)},
      {InitModemStringEdt, FieldQString(Settings->InitModemString)},
  };
  Loading = true;
  for (const auto& [edit, text] : fills) edit->setText(text.toUpper());
  // The dial number is shown as stored, not upper-cased.
  DialListBox->setEditText(FieldQString(Settings->DialNumber));
  Loading = false;
  // For example, a stored atz shows as ATZ and, because it changed, is written back as ATZ after
  // Loading drops. A stored ATZ is not written again.
  for (const auto& [edit, text] : fills)
    if (text.toUpper() != text) StoreField(edit, edit->text());
}

void TModemToolbar::ClearDialList() {
  // clear() also empties an editable combo's text, so the text is saved and put back under
  // Loading, which leaves DialNumber unchanged.
  const QString text = DialListBox->currentText();
  Loading = true;
  DialListBox->clear();
  DialListBox->setEditText(text);
  Loading = false;
}

bool TModemToolbar::FillDialList() {
  // The file is written by hand: its name may differ in case from the one
  // asked for.
  const std::string path = DialListFile.empty() ? DialListPath(ProgramDir()) : FindFileAnyCase(DialListFile);
  // A nonzero code from ReadDialList is an error and is reported with the path.
  std::vector<std::string> lines;
  const uint32_t code = ReadDialList(path, lines);
  // The old list is removed before the error check, so a failed read leaves the list empty.
  ClearDialList();
  if (code != 0) {
    if (Reporter) Reporter->ReportError(rk::FileAccess, code, path);
    return false;
  }
  QStringList items;
  for (const auto& line : lines) items << FieldQString(line);
  // The sort is case-insensitive and stable, so entries that differ only in case keep their file
  // order.
  std::stable_sort(items.begin(), items.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  const QString text = DialListBox->currentText();
  Loading = true;
  DialListBox->addItems(items);
  // Adding items to an empty combo selects the first one and replaces the text. Deselecting and
  // restoring the text keeps the number as typed.
  DialListBox->setCurrentIndex(-1);
  DialListBox->setEditText(text);
  Loading = false;
  return true;
}

void TModemToolbar::DialListSelected(int index) {
  if (index < 0) return;
  // Loading is not set here, so the text set below also goes into DialNumber through
  // editTextChanged.
  const auto number = DialListNumber(FieldBytes(DialListBox->itemText(index)));
  // A line without "=" is only a remark: the number stays as it was.
  DialListBox->setEditText(number ? FieldQString(*number) : NumberBeforeDropDown);
}

void TModemToolbar::DBSDialClick() {
  // Does nothing until Attach has supplied all three pointers.
  if (Settings && Engine && Reporter) ModemDial(*Engine, *Settings, *Reporter);
}

void TModemToolbar::DBSHangUpClick() {
  if (Settings && Engine && Reporter) ModemHangUp(*Engine, *Settings, *Reporter);
}

void TModemToolbar::DBSInitModemClick() {
  if (Settings && Engine && Reporter) ModemInit(*Engine, *Settings, *Reporter);
}

}  // namespace quv
