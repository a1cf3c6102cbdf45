// The main window's side of marking, copy and find: the screen's mouse
// events, the middle button, the screen's pop-up menu, the find window and
// the clipboard's watch. What they do is the session's.
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"
#include "screen/Selection.h"
#include "screen/ui/BookmarkForm.h"
#include "screen/ui/Browse.h"
#include "screen/ui/FindDialog.h"
#include "screen/ui/TabStops.h"
#include "session/SessionModes.h"

namespace quv {

namespace {

// A selection larger than this is not offered as PRIMARY: it would be
// copied out of the buffer on every button-up.
constexpr int32_t kPrimaryLineLimit = 100000;

}  // namespace

// Each call builds a new MainPopUp and replaces the screen's callbacks, so this is meant to run
// once per form.
void TQUVForm::WireMarking() {
  QuvScreen->OnSelectionMade = [this] {
    // The selection is offered as PRIMARY before CommandsChanged runs, so the commands' state is
    // worked out after the offer.
    OfferSelection();
    CommandsChanged();
  };
  // A double click on a trace dump converts it (KESTAL only).
  QuvScreen->OnMouseLDblClk = [this](int col, int32_t line) { SessionRef().Modes->DoubleClick(col + 1, line); };
  // The mouse event is not used: the middle button always runs the session's "middle-button"
  // command, then refreshes the commands' state.
  QuvScreen->OnMouseMButtonDown = [this](QMouseEvent*) {
    SessionRef().Commands.Run("middle-button");
    CommandsChanged();
  };
  // The screen's pop-up menu: the Edit menu's items.
  MainPopUp = new QMenu(this);
  MainPopUp->setObjectName(QStringLiteral("MainPopUp"));
  // An empty id stands for a separator: the two "" entries split the list into paste, marking and
  // find groups.
  for (const char* id : {"copy", "paste-send", "paste-receive", "paste-to-disk", "cancel-paste", "", "select-all",
                         "unmark", "bookmark-add", "", "find", "find-next", "find-previous"}) {
    if (!*id) {
      MainPopUp->addSeparator();
      continue;
    }
    // CommandAction can return null, and an id with no action is then left out of the menu.
    if (QAction* a = CommandAction(id, "MainPopUp")) MainPopUp->addAction(a);
  }
  QuvScreen->OnMouseRButtonDown = [this](QMouseEvent* e) {
    // The commands' state is refreshed before the menu opens, so its items match the current
    // selection and clipboard.
    CommandsChanged();
    MainPopUp->popup(e->globalPosition().toPoint());
  };
  // Paste is enabled while the clipboard holds text, whoever put it there.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    // Clipboard changes can still arrive while the form is being destroyed; Destroying skips the
    // refresh then.
    if (!Destroying) CommandsChanged();
  });
}

void TQUVForm::OfferSelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Where the platform has no selection clipboard, nothing is offered.
  if (!clipboard->supportsSelection()) return;
  const TBrowseModel& model = SessionRef().Screen;
  if (!HasSelection(model)) return;
  const TMarkAttributes* m = model.GetMark(mark::Selection);
  // The subtraction is done in 64 bits and taken as an absolute value, so the order of FirstLine
  // and LastLine does not matter. For example, with FirstLine 10 and LastLine 100010 the
  // difference is 100000, which reaches the limit, so nothing is offered.
  if (std::abs(int64_t{m->LastLine} - m->FirstLine) >= kPrimaryLineLimit) return;
  const std::string text = SelectionText(model);
  // Each byte of the selection text becomes one Latin-1 character.
  clipboard->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Selection);
}

void TQUVForm::OpenFindWindow(bool memo) {
  TSession& s = SessionRef();
  if (memo) {
    // With no memo form, or when the session says the memo is not open, the request does nothing.
    if (MemoFormPtr && s.MemoOpen()) MemoFormPtr->OpenFind();
    return;
  }
  if (!FindDlg) {
    // The dialog is built on first use and kept; OnRequest is set only that once.
    FindDlg = new TQuvFindDlg(ScreenFindTexts(), this);
    FindDlg->OnRequest = [this](TQuvFindDlg::TRequest request, const QString& text, bool caseSensitive,
                                bool fromCursor) {
      if (Destroying) return;
      const QByteArray bytes = text.toLatin1();
      // The request value is cast directly, so TQuvFindDlg::TRequest and TSession::TFindKind must
      // keep the same values.
      SessionRef().FindRequest(static_cast<TSession::TFindKind>(request), bytes.toStdString(), caseSensitive,
                               fromCursor);
    };
  }
  // The dialog's third flag is the inverse of the session's start-at-cursor setting.
  FindDlg->Open(QString::fromLatin1(s.FindText().data(), static_cast<qsizetype>(s.FindText().size())),
                s.FindCaseSensitive(), !s.FindStartCursor(), this);
}

void TQUVForm::ShowFindStatus(int status, bool memo) {
  // A memo request with no memo form finds no dialog, and the status is dropped.
  TQuvFindDlg* dlg = memo ? (MemoFormPtr ? MemoFormPtr->FindDialog() : nullptr) : FindDlg;
  if (dlg) dlg->ShowStatus(status);
}

void TQUVForm::ShowFindHit(int32_t line, bool memo) {
  if (memo) {
    if (MemoFormPtr) MemoFormPtr->Memo()->ShowHit(line);
    return;
  }
  QuvScreen->ShowHit(line);
}

int32_t TQUVForm::BrowseCursorLine(bool memo) {
  // The viewers count cursor rows from 1 and callers get a 0-based line. A memo request with no
  // memo form gives 0.
  if (memo) return MemoFormPtr ? MemoFormPtr->Memo()->CursorYPosition() - 1 : 0;
  return QuvScreen->CursorYPosition() - 1;
}

// ------------------------------------------------------------ memo viewer

void TQUVForm::ShowMemo(bool modal) {
  // The memo form is created on first use and reused afterwards.
  if (!MemoFormPtr) MemoFormPtr = new TQuvMemoForm(SessionRef(), this);
  MemoFormPtr->ShowFor(modal);
}

void TQUVForm::CloseMemo() {
  if (MemoFormPtr) MemoFormPtr->Leave();
}

void TQUVForm::SetMemoCursor(int32_t line) {
  // The 0-based line is turned into the viewer's 1-based cursor row.
  if (MemoFormPtr) MemoFormPtr->Memo()->SetCursorYPosition(line + 1);
}

// ------------------------------------------------------------ bookmarks, tabs

void TQUVForm::BookmarksChanged(bool memo) {
  TBrowse* b = memo ? (MemoFormPtr ? MemoFormPtr->Memo() : nullptr) : QuvScreen;
  if (!b) return;
  // The bookmark window is refreshed only while it is shown, but the viewport is always repainted.
  if (b->BookMarkVisible()) b->BookmarkWindow()->Refresh();
  b->viewport()->update();
}

void TQUVForm::CentreLine(int32_t line, bool memo) {
  TBrowse* b = memo ? (MemoFormPtr ? MemoFormPtr->Memo() : nullptr) : QuvScreen;
  // The current left column is kept, so only the vertical position changes.
  if (b) b->CentreLine(b->LeftCol(), line);
}

void TQUVForm::ShowBookmarkWindow(bool show) { QuvScreen->SetBookMarkVisible(show); }

std::optional<std::string> TQUVForm::AskText(const std::string& caption) {
  bool ok = false;
  QString text;
  SessionRef().RunModal([&] {
    text = QInputDialog::getText(this, QString::fromLatin1(caption.c_str()), QString(), QLineEdit::Normal, QString(),
                                 &ok);
  });
  // Cancelling the dialog leaves ok false, which gives nullopt; an accepted empty text gives an
  // empty string.
  if (!ok) return std::nullopt;
  return text.toLatin1().toStdString();
}

bool TQUVForm::EditTabStops(std::array<uint8_t, 132>& stops) {
  // The tab stops dialog is built on first use and reused; its Help button runs the "help"
  // command.
  if (!TabStopsDlg) {
    TabStopsDlg = new TQuvTabStops(this);
    TabStopsDlg->OnHelp = [this] { SessionRef().Commands.Run("help"); };
  }
  return TabStopsDlg->Execute(stops);
}

void TQUVForm::CloseTabStops() {
  // The dialog is rejected only while it is visible, so a hidden one is left alone.
  if (TabStopsDlg && TabStopsDlg->isVisible()) TabStopsDlg->reject();
}

}  // namespace quv
