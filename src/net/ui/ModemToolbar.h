// The modem toolbar: Dial, Hang Up and Init Modem buttons, the dial list
// combo box and the edits of the three modem strings. Every edit stores its
// text into the settings at once; the buttons send the strings through the
// event engine's string sender (net/ModemDial).
//
// The main window embeds it in place of its ModemToolbar panel:
//   ModemToolbar = new TModemToolbar(central);
//   ModemToolbar->Attach(&SettingsRec, EngineCore.get(), &ErrorReporter);
//   ModemToolbar->LoadFromSettings();   // at start and in OpenQuvSetFile
//   ModemToolbar->ClearDialList();      // when the Window menu hides the bar
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;
class QToolButton;

namespace quv {

struct TSettingsRec;
class TEventEngine;
class TErrorReporter;

// The dial list combo box: fills itself just before it drops down.
class TDialListBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TDialListBox(QWidget* parent = nullptr) : QComboBox(parent) {}
  std::function<bool()> BeforeDropDown;  // false: do not drop down
  void showPopup() override;
};

class TModemToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit TModemToolbar(QWidget* parent = nullptr);

  // What the bar works on; all three live as long as the window.
  void Attach(TSettingsRec* settings, TEventEngine* engine, TErrorReporter* reporter);
  // The dial list file; empty (the default): "QUVWIN.TEL" in the program
  // directory. Looked up at each drop-down, in any case of its name.
  void SetDialListPath(const std::string& path) { DialListFile = path; }

  // The three edits and the combo text from the settings.
  void LoadFromSettings();
  // Empties the combo's list (the bar was hidden); its text stays.
  void ClearDialList();
  // Reads the dial list file into the combo's list (sorted); a file that
  // cannot be read is reported with its name. False in that case.
  bool FillDialList();

  void DBSDialClick();
  void DBSHangUpClick();
  void DBSInitModemClick();

  QToolButton* DBSDial = nullptr;
  QToolButton* DBSHangUp = nullptr;
  QToolButton* DBSInitModem = nullptr;
  TDialListBox* DialListBox = nullptr;
  QLineEdit* DialStringEdt = nullptr;
  QLineEdit* HangUpStringEdt = nullptr;
  QLineEdit* InitModemStringEdt = nullptr;

 private:
  void DialListSelected(int index);
  void StoreField(QLineEdit* edit, const QString& text);

  TSettingsRec* Settings = nullptr;
  TEventEngine* Engine = nullptr;
  TErrorReporter* Reporter = nullptr;
  std::string DialListFile;
  QString NumberBeforeDropDown;
  bool Loading = false;
};

}  // namespace quv
