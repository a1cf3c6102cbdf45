/*
 * Builds the memo viewer: a TBrowse on the session's Memo lines, with a menu bar and a pop-up
 * menu. Their items either run a command from the session's table with "--memo" or call the
 * session's memo functions directly. ShowFor sets the viewer up for list or view mode and shows it
 * modal or modeless. Closing by Esc, Exit, the title bar or reject is handed to the session's
 * MemoLeave. Leave sets Leaving, which stops closeEvent and reject from calling the session again
 * until ShowFor clears it.
 */
#include "app/QuvMemoForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "screen/ui/Browse.h"
#include "screen/ui/FindDialog.h"
#include "session/Session.h"

namespace quv {

TQuvMemoForm::TQuvMemoForm(TSession& session, QWidget* parent) : QDialog(parent), S(session) {
  setObjectName(QStringLiteral("TQuvMemoForm"));
  // The form is built modeless; ShowFor makes it application-modal only for a single modal show.
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Bar = new QMenuBar(this);
  layout->setMenuBar(Bar);
  MemoView = new TBrowse(this, &S.Memo);
  MemoView->setObjectName(QStringLiteral("Memo"));
  layout->addWidget(MemoView);
  MemoView->SetScrollBars(TScrollStyle::ssBoth);
  MemoView->SetCols(80);
  MemoView->SetRows(20);
  // The selection white on blue.
  if (TMarkAttributes* m = S.Memo.GetMark(mark::Selection)) {
    m->ForeColor = 0xFFFFFF;
    m->BackColor = 0xFF0000;
  }
  // The sizes are recalculated before XCharSize and YCharSize are read for the window size below.
  MemoView->RecalcAllSizes();
  // A file is read from its first line: showing the window or changing its
  // size keeps the line at the top.
  MemoView->SetFollowsEnd(false);
  // The window is sized for 80 by 20 characters plus the menu bar and a margin of 24 each way.
  // With 8-pixel-wide characters, for example, the width is 640 + 24 = 664.
  resize(80 * MemoView->XCharSize() + 24, 20 * MemoView->YCharSize() + Bar->sizeHint().height() + 24);

  auto act = [this](QMenu* menu, const QString& caption, auto handler) {
    QAction* a = menu->addAction(caption);
    // The form is the connection's context, so a handler is dropped along with the form.
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  // An item that runs a command of the session's table on the viewer's
  // lines; an id the table lacks is noted, never skipped without a word.
  auto command = [this, &act](QMenu* menu, const QString& caption, const char* id) {
    if (!S.Commands.Find(id)) {
      // The menu's objectName is set before any of its items are added, so an entry reads, for
      // example, "File: print". The item is still added and runs the id.
      const QString item = menu->objectName() + QStringLiteral(": ") + QString::fromLatin1(id);
      UnknownCommandIds << item;
      qWarning("QuvWin32: no command for the item %s", qPrintable(item));
    }
    // Only the pointer is captured, which is why every id passed here is a string literal.
    act(menu, caption, [this, id] { Run(id); });
  };
  QMenu* file = Bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File"));
  command(file, QStringLiteral("&Print"), "print");
  // Exit does not close the window itself; the session's MemoLeave decides.
  act(file, QStringLiteral("&Exit"), [this] { S.MemoLeave(); });
  QMenu* edit = Bar->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("Edit"));
  command(edit, QStringLiteral("&Copy"), "copy");
  // Paste to Disk calls the session with an empty argument.
  act(edit, QStringLiteral("Paste to &Disk"), [this] { S.MemoPasteToDisk({}); });
  command(edit, QStringLiteral("Select All"), "select-all");
  command(edit, QStringLiteral("Unmark"), "unmark");
  act(edit, QStringLiteral("&Find"), [this] { OpenFind(); });
  command(edit, QStringLiteral("Find F&orward"), "find-next");
  command(edit, QStringLiteral("Find &Backward"), "find-previous");
  // The Help menu is added with no items.
  Bar->addMenu(QStringLiteral("&Help"));

  MemoPopUp = new QMenu(this);
  MemoPopUp->setObjectName(QStringLiteral("MemoPopUp"));
  command(MemoPopUp, QStringLiteral("Copy"), "copy");
  act(MemoPopUp, QStringLiteral("Paste to Disk"), [this] { S.MemoPasteToDisk({}); });
  command(MemoPopUp, QStringLiteral("Print"), "print");
  command(MemoPopUp, QStringLiteral("Select All"), "select-all");
  command(MemoPopUp, QStringLiteral("Unmark"), "unmark");
  act(MemoPopUp, QStringLiteral("Find"), [this] { OpenFind(); });
  command(MemoPopUp, QStringLiteral("Find Next"), "find-next");
  command(MemoPopUp, QStringLiteral("Find Previous"), "find-previous");
  MemoView->OnMouseRButtonDown = [this](QMouseEvent* e) { MemoPopUp->popup(e->globalPosition().toPoint()); };
  MemoView->OnMouseLDblClk = [this](int, int32_t line) {
    // A double click chooses a line only in list mode; in view mode it does nothing.
    if (S.MemoListMode()) S.MemoChoose(line);
  };
  MemoView->OnKeyDown = [this](QKeyEvent* e) { MemoKey(e); };
}

TQuvMemoForm::~TQuvMemoForm() = default;

// Each command from the menus and the pop-up gets "--memo".
void TQuvMemoForm::Run(const char* id) { S.Commands.Run(id, {"--memo"}); }

void TQuvMemoForm::ShowFor(bool modal) {
  setWindowTitle(QString::fromLocal8Bit(S.MemoCaption().c_str()));
  // Both modes hide the cursor. List mode also marks the cursor line and acts as a list box.
  MemoView->SetOptions(S.MemoListMode() ? (bo::MarkCursorLine | bo::ListBox | bo::SuppressCursor)
                                        : bo::SuppressCursor);
  // Scroll bars are automatic only in view mode.
  MemoView->AutoScrollBars = !S.MemoListMode();
  // The cursor and the scroll position are reset on every show, so a reused window starts at its
  // first line.
  MemoView->SetCursorXPosition(1);
  MemoView->SetCursorYPosition(1);
  MemoView->ScrollTo(0, 0, false);
  // Clearing Leaving sends closes to the session again for this showing.
  Leaving = false;
  MemoView->setFocus();
  if (modal) {
    setWindowModality(Qt::ApplicationModal);
    // exec() returns after Leave's done(). The modality is reset afterwards so that a later
    // modeless show is not modal.
    exec();
    setWindowModality(Qt::NonModal);
  } else {
    show();
    raise();
    activateWindow();
  }
}

void TQuvMemoForm::Leave() {
  // A second Leave while leaving does nothing.
  if (Leaving) return;
  Leaving = true;
  // The memo's find window is hidden together with the viewer.
  if (FindDlg) FindDlg->hide();
  // done() ends a modal exec() and hides a modeless window alike.
  done(QDialog::Rejected);
}

void TQuvMemoForm::MemoKey(QKeyEvent* e) {
  const int key = e->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && S.MemoListMode()) {
    // The 1-based cursor row is passed to MemoChoose as a 0-based line.
    S.MemoChoose(MemoView->CursorYPosition() - 1);
  } else if (key == Qt::Key_Escape) {
    S.MemoLeave();
  }
}

void TQuvMemoForm::OpenFind() {
  if (!FindDlg) {
    FindDlg = new TQuvFindDlg(MemoFindTexts(), this);
    FindDlg->OnRequest = [this](TQuvFindDlg::TRequest request, const QString& text, bool caseSensitive,
                                bool fromCursor) {
      S.MemoFindRequest(static_cast<TSession::TFindKind>(request), text.toLatin1().toStdString(), caseSensitive,
                        fromCursor);
    };
  }
  // The memo's find window starts afresh each time: from the start, any case.
  FindDlg->Open(QString::fromLatin1(S.MemoFindText().c_str()), false, true, this);
}

// The title bar's close is Cancel: an empty choice must not be taken as OK.
void TQuvMemoForm::closeEvent(QCloseEvent* event) {
  // The session is told only if Leave has not already run. The close itself is always accepted.
  if (!Leaving) S.MemoLeave();
  event->accept();
}

void TQuvMemoForm::reject() {
  if (!Leaving) {
    // The window stays open; it goes when the session's leave reaches Leave.
    S.MemoLeave();
    return;
  }
  // Once leaving, reject acts as a plain QDialog reject.
  QDialog::reject();
}

}  // namespace quv
