// The memo viewer window: a second screen widget on the session's Memo
// lines, with its menus, its pop-up menu and its find window. In list mode
// Enter or a double click chooses the cursor line and Esc cancels; in view
// mode it only shows. What the acts do is the session's.
#pragma once

#include <QDialog>
#include <QStringList>

class QMenu;
class QMenuBar;

namespace quv {

class TBrowse;
class TQuvFindDlg;
class TSession;

class TQuvMemoForm : public QDialog {
  Q_OBJECT
 public:
  TQuvMemoForm(TSession& session, QWidget* parent = nullptr);
  ~TQuvMemoForm() override;

  // Shows the session's memo in its mode: modal (returns once left) or not.
  void ShowFor(bool modal);
  // The session has left the viewer: the window goes (a modal one returns).
  void Leave();
  void OpenFind();
  TBrowse* Memo() const { return MemoView; }
  TQuvFindDlg* FindDialog() const { return FindDlg; }
  QMenu* PopUp() const { return MemoPopUp; }
  // Command ids of its menus and pop-up that the session's table lacks, as
  // "menu: id"; empty when every item found its command.
  const QStringList& UnknownCommands() const { return UnknownCommandIds; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void MemoKey(class QKeyEvent* e);
  void Run(const char* id);

  TSession& S;
  TBrowse* MemoView = nullptr;
  QMenuBar* Bar = nullptr;
  QMenu* MemoPopUp = nullptr;
  TQuvFindDlg* FindDlg = nullptr;
  QStringList UnknownCommandIds;
  bool Leaving = false;
};

}  // namespace quv
