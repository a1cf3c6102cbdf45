// The mode name dialog (TModeDialogBox) and the tree window of a mode
// listing (TQuvTree): what the DM, CW and CB buttons show. The session
// (TSessionModes) decides; these only show and hand back.
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/QuvForm.h"
#include "session/SessionModes.h"

namespace quv {

// "Enter Mode Name" with OK, Cancel, Help and Browse. Modeless and on top
// for DM (OK runs the display); modal for a conversion into a named mode.
class TModeDialogBox : public QDialog {
 public:
  // The dialog stays on top of its parent. Whether it is modal is set by whoever shows it.
  TModeDialogBox(TSession& s, QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), S(s) {
    setObjectName("ModeDialogBox");
    setWindowTitle(QString());
    auto* group = new QGroupBox("Enter Mode Name", this);
    EditBox = new QLineEdit(group);
    EditBox->setObjectName("EditBox");
    // A mode name is limited to 80 characters.
    EditBox->setMaxLength(80);
    auto* g = new QVBoxLayout(group);
    g->addWidget(EditBox);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    // As the default button, OK is pressed by Enter.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    HelpBtn = new QPushButton("Help", this);
    HelpBtn->setObjectName("HelpBtn");
    BrowseModeBtn = new QPushButton("Browse", this);
    BrowseModeBtn->setObjectName("BrowseModeBtn");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn, BrowseModeBtn}) buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addWidget(group);
    all->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { S.Commands.Run("help"); });
    connect(BrowseModeBtn, &QPushButton::clicked, this, [this] { BrowseModeBtnClick(); });
  }

  // Modeless: OK hands the text to the session's display.
  bool Marked = false;
  QLineEdit* EditBox = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr, *BrowseModeBtn = nullptr;

  // Marked decides whether OK and Cancel tell the session. The name is selected so that typing
  // replaces it.
  void ShowWith(const std::string& name, bool marked) {
    Marked = marked;
    EditBox->setText(QString::fromLatin1(name.c_str()));
    EditBox->selectAll();
    EditBox->setFocus();
  }

 private:
  void OKBtnClick() {
    // The name is upper-cased and sent as Latin-1 bytes.
    const std::string text = EditBox->text().toUpper().toLatin1().toStdString();
    // An empty or all-blank name, such as "   ", leaves the dialog open and tells the session
    // nothing.
    if (text.find_first_not_of(' ') == std::string::npos) return;
    // The dialog is closed before the session gets the name.
    accept();
    if (Marked) S.Modes->ModeDialogOk(text);
  }
  void CancelBtnClick() {
    EditBox->clear();
    // The session is told about a cancel only for the marked display dialog.
    if (Marked) S.Modes->ModeDialogCancel();
    reject();
  }
  void BrowseModeBtnClick() {
    // The button is disabled and the wait cursor shown while the session browses. Any exception is
    // swallowed, so the cursor and the button are always restored.
    BrowseModeBtn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<std::string> chosen;
    try {
      chosen = S.Modes->BrowseModeNames();
    } catch (...) {
    }
    QApplication::restoreOverrideCursor();
    BrowseModeBtn->setEnabled(true);
    // If no name was chosen, the text already typed is kept.
    if (chosen) EditBox->setText(QString::fromLatin1(chosen->c_str()));
  }

  TSession& S;
};

QDialog* TQUVForm::ModeDialog() const { return ModeDialogPtr; }

void TQUVForm::ShowModeDialog(const std::string& name) {
  // A single dialog is created and kept. Each call refills it, makes it modeless and brings it to
  // the front.
  if (!ModeDialogPtr) ModeDialogPtr = new TModeDialogBox(SessionRef(), this);
  ModeDialogPtr->ShowWith(name, true);
  ModeDialogPtr->setModal(false);
  ModeDialogPtr->show();
  ModeDialogPtr->raise();
  ModeDialogPtr->activateWindow();
}

std::optional<std::string> TQUVForm::AskModeName(const std::string& name) {
  // This dialog lives on the stack and is not marked, so its OK and Cancel never call the session;
  // the name is read after exec().
  TModeDialogBox dialog(SessionRef(), this);
  dialog.ShowWith(name, false);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.EditBox->text().toUpper().toLatin1().toStdString();
}

void TQUVForm::ShowModeTree(const std::string& caption, const std::vector<std::pair<int, std::string>>& nodes) {
  QDialog window(this);
  window.setObjectName("QuvTree");
  window.setWindowTitle(QString::fromLatin1(caption.c_str()));
  auto* tree = new QTreeWidget(&window);
  tree->setObjectName("TreeView");
  tree->setHeaderHidden(true);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(tree);
  window.resize(640, 480);
  // A node at depth d goes below the last node at depth d - 1.
  std::vector<QTreeWidgetItem*> last;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const auto& [depth, text] : nodes) {
    // A negative depth is treated as 0.
    const size_t d = static_cast<size_t>(std::max(0, depth));
    QTreeWidgetItem* item = nullptr;
    // A node whose depth has no parent goes to the top level. Depths 0, 1, 2, 1, 3 give: A at the
    // top, B under A, C under B, D under A, and then E at the top, because the list was cut back
    // to [A, D].
    if (d == 0 || d > last.size())
      item = new QTreeWidgetItem(tree);
    else
      item = new QTreeWidgetItem(last[d - 1]);
    item->setText(0, QString::fromLatin1(text.c_str()));
    if (last.size() <= d) last.resize(d + 1);
    last[d] = item;
    // Cutting the list back drops deeper entries from the earlier branch, so a later node cannot
    // attach to a stale item.
    last.resize(d + 1);
  }
  tree->expandAll();
  QApplication::restoreOverrideCursor();
  // ModeTreePtr points at this stack window only while exec() runs; CloseModeTree can end the
  // window during that time.
  ModeTreePtr = &window;
  window.exec();
  ModeTreePtr = nullptr;
  tree->clear();
}

void TQUVForm::CloseModeTree() {
  // When no tree window is open, there is nothing to close.
  if (ModeTreePtr) ModeTreePtr->done(QDialog::Rejected);
}

}  // namespace quv
