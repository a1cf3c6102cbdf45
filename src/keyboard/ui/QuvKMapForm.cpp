/*
 * Provides two dialogs for editing the key map as text lines. The add dialog captures one key
 * press in InputBox and turns it into the key part of a mapping line through TranslateKeyPress and
 * EntryOfKey. It collects the typed result characters in ResultBox through a TResultEntry, and
 * Line joins the parts with "#". The keymap window lists the lines as editable rows. It appends
 * the add dialog's line after acceptance, deletes the current row, replaces all rows with what
 * OnLoad returns, and hands the rows to OnOk before closing. Both boxes of the add dialog get
 * their key presses through an event filter, ahead of the list widgets' own handling.
 */
#include "keyboard/ui/QuvKMapForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/ui/KeyTranslate.h"

namespace quv {

namespace {

// L1 and B convert byte for byte as Latin-1, so codes 128 to 255 survive the round trip through
// the list widgets.
QString L1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
std::string B(const QString& s) { return s.toLatin1().toStdString(); }

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  // Not auto-default: a button that takes the focus does not become the one Enter triggers.
  b->setAutoDefault(false);
  return b;
}

// These keys only change modifiers. The input box shows their words instead of capturing them as
// the mapped key.
bool IsModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr;
}

}  // namespace

// ------------------------------------------------------------ add dialog

TQuvAddKMapForm::TQuvAddKMapForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TQuvAddKMapForm"));
  setWindowTitle(QStringLiteral("QuvWin32 Add Keymapping"));
  auto* layout = new QVBoxLayout(this);

  InputPanel = new QGroupBox(QStringLiteral("Input Key Sequence"), this);
  InputPanel->setObjectName(QStringLiteral("InputPanel"));
  auto* il = new QVBoxLayout(InputPanel);
  InputBox = new QListWidget(InputPanel);
  InputBox->setObjectName(QStringLiteral("InputBox"));
  // InputBox has a single row, row 0, for the key part, and its height is fixed to fit that row.
  InputBox->addItem(QString());
  InputBox->setFixedHeight(InputBox->sizeHintForRow(0) + 2 * InputBox->frameWidth() + 4);
  // The filter lets eventFilter take the box's key presses before the list widget uses them for
  // navigation or keyboard search.
  InputBox->installEventFilter(this);
  il->addWidget(InputBox);
  layout->addWidget(InputPanel);

  resultPanel = new QGroupBox(QStringLiteral("Result Key Sequence"), this);
  resultPanel->setObjectName(QStringLiteral("resultPanel"));
  auto* rl = new QVBoxLayout(resultPanel);
  ResultBox = new QListWidget(resultPanel);
  ResultBox->setObjectName(QStringLiteral("ResultBox"));
  ResultBox->addItem(QString());
  ResultBox->addItem(QString());
  // Two rows: row 0 for the text line and row 1 for the codes line, as ShowResult writes them.
  ResultBox->setFixedHeight(2 * ResultBox->sizeHintForRow(0) + 2 * ResultBox->frameWidth() + 4);
  ResultBox->installEventFilter(this);
  rl->addWidget(ResultBox);
  layout->addWidget(resultPanel);

  auto* buttons = new QHBoxLayout;
  OkBtn = Button(this, "OkBtn", "OK");
  CancelBtn = Button(this, "CancelBtn", "Cancel");
  HelpBtn = Button(this, "HelpBtn", "Help");
  EraseBtn = Button(this, "EraseBtn", "Erase Result");
  buttons->addWidget(EraseBtn);
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  connect(OkBtn, &QPushButton::clicked, this, [this] {
    // OK closes only after a key has been captured; until then the dialog stays open.
    if (HasKey()) accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(EraseBtn, &QPushButton::clicked, this, [this] {
    Result.Erase();
    ShowResult();
  });
  setMinimumWidth(420);
}

void TQuvAddKMapForm::Clear() {
  // Dropping the captured key makes HasKey false until the next non-modifier key press.
  Captured.reset();
  InputText.clear();
  InputBox->item(0)->setText(QString());
  Result.Erase();
  ShowResult();
}

void TQuvAddKMapForm::showEvent(QShowEvent* event) {
  // Clearing on every show means each Add starts with an empty input and an empty result, even
  // though the same dialog object is reused.
  Clear();
  InputBox->setFocus();
  QDialog::showEvent(event);
}

std::string TQuvAddKMapForm::Line() const {
  // With no captured key the line is empty, and the keymap window adds nothing.
  if (!Captured) return {};
  return InputText + "#" + Result.CodesLine() + "#" + Result.TextLine();
}

void TQuvAddKMapForm::ShowResult() {
  ResultBox->item(0)->setText(L1(Result.TextLine()));
  ResultBox->item(1)->setText(L1(Result.CodesLine()));
}

bool TQuvAddKMapForm::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses and shortcut overrides are intercepted; every other event, key releases
  // included, goes to QDialog.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* e = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
      // Every key belongs to the box that has the focus, not to shortcuts.
      if (watched == InputBox || watched == ResultBox) {
        e->accept();
        return true;
      }
    } else if (watched == InputBox) {
      // Returning true keeps the list widget from also acting on the key.
      InputKey(e);
      return true;
    } else if (watched == ResultBox) {
      ResultKey(e);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TQuvAddKMapForm::InputKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers();
  // Pressing a modifier alone drops any key captured earlier, so OK stays closed until a
  // non-modifier key follows.
  if (IsModifierKey(e->key())) {
    // While only modifiers are held the line shows their words.
    std::string words;
    // Words come in the order Shift, Ctrl, Alt, each followed by a blank. A modifier set of Shift
    // and Ctrl gives "vk_Shift vk_Ctrl ".
    if (mods & Qt::ShiftModifier) words += "vk_Shift ";
    if (mods & Qt::ControlModifier) words += "vk_Ctrl ";
    if (mods & Qt::AltModifier) words += "vk_Alt ";
    Captured.reset();
    InputText = words;
    InputBox->item(0)->setText(L1(InputText));
    return;
  }
  // The key as the keyboard path will see it, so that the mapping matches.
  const TKeyTranslation t = TranslateKeyPress(*e, NumLockState ? NumLockState() : false);
  if (t.Records.empty()) return;  // a key that never reaches the terminal
  // Only the first record of the translation becomes the captured entry.
  Captured = EntryOfKey(t.Records.front());
  // A letter with Ctrl or Alt by its key (Ctrl+H is not Backspace).
  if ((Captured->Ctrl || Captured->Alt) && !Captured->VirtualKey && !Captured->Numpad && e->key() >= Qt::Key_A &&
      e->key() <= Qt::Key_Z)
    Captured->KeyCode = static_cast<uint16_t>('A' + (e->key() - Qt::Key_A));
  // Virtual keys by name, characters from "!" on as themselves.
  InputText = KeyPart(*Captured, Captured->VirtualKey ? TLineForm::List : TLineForm::Entry);
  // Return and keypad Enter get the word "vk_Enter" in front of the key part. The prefix goes only
  // into the line; the captured entry is unchanged.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) InputText = "vk_Enter " + InputText;
  InputBox->item(0)->setText(L1(InputText));
}

void TQuvAddKMapForm::ResultKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers();
  // Control characters are written in the number notation ("<13>").
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) return;
  const QString text = e->text();
  for (QChar c : text) {
    // Characters above 255 have no single byte and are dropped. Each of the others goes through
    // TResultEntry::Type, which handles the "<n>" number notation.
    if (c.unicode() < 256) Result.Type(static_cast<uint8_t>(c.unicode()));
  }
  ShowResult();
}

// ------------------------------------------------------------ keymap window

TQuvKMapForm::TQuvKMapForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TQuvKMapForm"));
  setWindowTitle(QStringLiteral("QuvWin32 Keyboard Mapping"));
  auto* layout = new QHBoxLayout(this);
  QuvKMapList = new QListWidget(this);
  QuvKMapList->setObjectName(QStringLiteral("QuvKMapList"));
  QuvKMapList->setMinimumWidth(460);
  // Rows are edited in place by double click or the edit key, because AddItem gives every item the
  // editable flag.
  QuvKMapList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  layout->addWidget(QuvKMapList, 1);
  auto* buttons = new QVBoxLayout;
  AddBtn = Button(this, "AddBtn", "Add");
  DeleteBtn = Button(this, "DeleteBtn", "Delete");
  OkBtn = Button(this, "OkBtn", "OK");
  CancelBtn = Button(this, "CancelBtn", "Cancel");
  HelpBtn = Button(this, "HelpBtn", "Help");
  LoadBtn = Button(this, "LoadBtn", "Load");
  for (QPushButton* b : {AddBtn, DeleteBtn, LoadBtn, OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
  // One add dialog, owned by this window, is reused for every Add; its showEvent empties it each
  // time.
  AddForm = new TQuvAddKMapForm(this);

  connect(AddBtn, &QPushButton::clicked, this, [this] {
    // A rejected dialog or one without a key adds nothing. A new line goes to the end of the list
    // and becomes the current row.
    if (AddForm->exec() == QDialog::Accepted && AddForm->HasKey()) {
      AddItem(AddForm->Line());
      QuvKMapList->setCurrentRow(QuvKMapList->count() - 1);
    }
  });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] {
    const int row = QuvKMapList->currentRow();
    // takeItem hands the item to the caller, so it is deleted here. With no current row, -1,
    // nothing happens.
    if (row >= 0) delete QuvKMapList->takeItem(row);
  });
  connect(LoadBtn, &QPushButton::clicked, this, [this] {
    if (!OnLoad) return;
    // When OnLoad returns nothing, the rows stay as they are; otherwise its lines replace all
    // rows.
    if (auto lines = OnLoad()) SetLines(*lines);
  });
  connect(OkBtn, &QPushButton::clicked, this, [this] {
    // OnOk gets the rows as they are shown, edits included, before the dialog closes as Accepted;
    // Cancel hands nothing over.
    if (OnOk) OnOk(Lines());
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  // itemChanged also fires while AddItem builds an item, which is why ItemEdited checks Filling.
  connect(QuvKMapList, &QListWidget::itemChanged, this, &TQuvKMapForm::ItemEdited);
}

void TQuvKMapForm::AddItem(const std::string& line) {
  // While Filling is set, the itemChanged signals raised by setFlags and setData on the new item
  // are ignored.
  Filling = true;
  auto* item = new QListWidgetItem(L1(line), QuvKMapList);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // UserRole keeps a copy of the text, but Lines reads the displayed text, not this copy.
  item->setData(Qt::UserRole, item->text());
  Filling = false;
}

void TQuvKMapForm::ItemEdited(QListWidgetItem* item) {
  if (Filling) return;
  // Every line reads as a mapping: what is missing is empty.
  item->setData(Qt::UserRole, item->text());
}

void TQuvKMapForm::SetLines(const std::vector<std::string>& lines) {
  // clear deletes every existing item before the new lines go in.
  QuvKMapList->clear();
  for (const std::string& l : lines) AddItem(l);
}

std::vector<std::string> TQuvKMapForm::Lines() const {
  std::vector<std::string> out;
  // Rows are turned back into bytes as Latin-1 in list order, the order in which the first match
  // wins.
  for (int i = 0; i < QuvKMapList->count(); ++i) out.push_back(B(QuvKMapList->item(i)->text()));
  return out;
}

int TQuvKMapForm::Execute(const std::vector<std::string>& lines) {
  // The list is always refilled from lines, so edits from a cancelled run are lost.
  SetLines(lines);
  return exec();
}

}  // namespace quv
