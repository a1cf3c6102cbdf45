// The find windows of the screen and of the memo viewer: one modeless,
// stay-on-top tool window, parameterised by its texts. Its buttons post a
// request to the window that owns the buffer (Find, Find Next, Find
// Previous with the two options); that window answers with a status shown
// in the caption: "<caption> - Searching", "- Found", "- Not Found".
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quv {

struct TFindDialogTexts {
  QString ObjectName;  // "TQuvFindDlg"
  QString Caption;     // "Find Dialog"
  QString NextButton;  // "Find Next"
  QString StartCheck;  // "Seach from start text"
};

// The main window's texts and the memo viewer's.
TFindDialogTexts ScreenFindTexts();
TFindDialogTexts MemoFindTexts();

class TQuvFindDlg : public QDialog {
  Q_OBJECT
 public:
  enum TRequest { FindNext = 0, FindPrevious = 1, FindFirst = 2 };
  explicit TQuvFindDlg(const TFindDialogTexts& texts, QWidget* parent = nullptr);

  // Shows the window with a text and its options, just below the owner
  // (above it when it would not fit on the screen; likewise right of its
  // left edge or to the left of its right edge).
  void Open(const QString& text, bool caseSensitive, bool searchFromStart, QWidget* owner);
  // 0 found, 1 searching, 2 not found.
  void ShowStatus(int status);

  // A button was pressed: the request with the trimmed text, "Case
  // sensitive" and whether to start at the cursor (not "from start"). It
  // is called from the event loop, after the button's click has returned.
  std::function<void(TRequest request, const QString& text, bool caseSensitive, bool fromCursor)> OnRequest;
  // Cancel: the window closes.
  std::function<void()> OnCancel;

  QLineEdit* FindEdt = nullptr;
  QCheckBox* CaseSenseBtn = nullptr;
  QCheckBox* StartSearchBtn = nullptr;
  QPushButton* NextBtn = nullptr;
  QPushButton* PreviousBtn = nullptr;
  QPushButton* FindBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  void reject() override;

 private:
  void Request(TRequest request);
  TFindDialogTexts Texts;
};

}  // namespace quv
