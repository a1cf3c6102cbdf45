// The keyboard mapping window (the mapping lines of the working copy: add by
// pressing a key, edit, delete, load; OK makes them the active map) and the
// dialog that captures a key and its result.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keyboard/KeyMap.h"

class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quv {

class TQuvAddKMapForm : public QDialog {
  Q_OBJECT

 public:
  explicit TQuvAddKMapForm(QWidget* parent = nullptr);

  // Num Lock as the keyboard path knows it (keypad operators count as
  // keypad keys only while it is on).
  std::function<bool()> NumLockState;
  std::function<void()> OnHelp;

  // Empties the input and both result lines.
  void Clear();
  // The mapping line: input + "#" + codes line + "#" + text line; empty
  // while no key has been pressed.
  std::string Line() const;
  bool HasKey() const { return Captured.has_value(); }

  QGroupBox* InputPanel = nullptr;
  QListWidget* InputBox = nullptr;
  QGroupBox* resultPanel = nullptr;
  QListWidget* ResultBox = nullptr;  // line 0 the text, line 1 the codes
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* EraseBtn = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void InputKey(class QKeyEvent* e);
  void ResultKey(class QKeyEvent* e);
  void ShowResult();

  std::optional<TKeyMapEntry> Captured;
  std::string InputText;
  TResultEntry Result;
};

class TQuvKMapForm : public QDialog {
  Q_OBJECT

 public:
  explicit TQuvKMapForm(QWidget* parent = nullptr);

  // OK: the lines of the list (the session asks whether to save them and
  // makes them the active map).
  std::function<void(const std::vector<std::string>&)> OnOk;
  // Load: a file chosen and loaded; its lines, or nothing.
  std::function<std::optional<std::vector<std::string>>()> OnLoad;
  std::function<void()> OnHelp;

  // Fills the list and shows the window modally.
  int Execute(const std::vector<std::string>& lines);
  void SetLines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;

  QListWidget* QuvKMapList = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* DeleteBtn = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* LoadBtn = nullptr;
  TQuvAddKMapForm* AddForm = nullptr;

 private:
  void AddItem(const std::string& line);
  void ItemEdited(QListWidgetItem* item);
  bool Filling = false;
};

}  // namespace quv
