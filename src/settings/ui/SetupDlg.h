// The configuration dialog "QuvWin Configuration Parameters": six pages that
// edit the settings record. It works on WorkingCopy, filled from the
// window's settings when it opens. The colour, font and attribute buttons
// change only the working copy; every other control is read when OK or
// Apply is pressed. OK takes everything back and applies it; Apply takes
// the connection settings back and applies them, leaving the dialog open;
// Cancel discards what has not been applied.
//
// The main window creates one dialog for the whole run with itself as the
// ISetupHost (settings/ui/SetupHost.h) and runs it from ConfigureSel and
// DSBConfigure with Execute().
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <array>
#include <functional>
#include <optional>

#include "settings/SettingsRec.h"
#include "settings/ui/SetupHost.h"
#include "settings/ui/SetupRules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;

namespace quv {

class TColorControl;

// A group of radio buttons with one chosen item (-1: none).
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr, int columns = 1);
  int ItemIndex() const;
  void SetItemIndex(int index);  // outside the items: none chosen
  int Count() const;
  QRadioButton* Button(int index) const;

 private:
  QButtonGroup* Group = nullptr;
};

// The common dialogs the configuration dialog opens. Each defaults to the
// real dialog; tests replace them.
struct TSetupDialogs {
  // A colour, or nothing when cancelled.
  std::function<std::optional<TColor>(TColor initial, const QString& title)> PickColor;
  // Fixed-pitch fonts; false when cancelled.
  std::function<bool(QFont& font)> PickFont;
  // Runs the attribute chooser modally; its result code.
  std::function<int(TColorControl& chooser)> RunAttributeChooser;
  // A file (or, with an empty filter, a folder) name, or nothing.
  std::function<std::optional<QString>(const QString& start, const QString& qtFilter)> PickFile;
};

class TSetupDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TSetupDlg(ISetupHost& host, QWidget* parent = nullptr);

  // ConfigureSel: Prepare, then the dialog modally; the screen properties
  // are applied when it closes.
  int Execute();
  // The opening steps without showing: WorkingCopy from the settings, every
  // control from WorkingCopy.
  void Prepare();

  TSettingsRec WorkingCopy;
  int BrowseTarget = btLog;
  TSetupDialogs Dialogs;

  // Buttons.
  void SetupOKBtnClick();
  void SetupApplyBtnClick();
  void SetupCancelBtnClick();
  void BrowseBtnClick();
  void ColorBtnClick(int which);  // index into ColorButtons
  void FontBtnClick();
  void AttrBtnClick(int which);  // index into AttrButtons

  // The pages by caption, and the tab set below them.
  QStackedWidget* Notebook = nullptr;
  QTabBar* TabSet = nullptr;

  // Display.
  TRadioGroup* EmulationBox = nullptr;
  QCheckBox* WrapBtn = nullptr;
  QCheckBox* LocalEchoBtn = nullptr;
  QCheckBox* NewLineBtn = nullptr;
  QCheckBox* LazyScrollSelect = nullptr;
  QCheckBox* FollowCursorChk = nullptr;
  QCheckBox* ETXACKbox = nullptr;
  TRadioGroup* ScreenSizeBox = nullptr;
  TRadioGroup* BackSpaceSendsBox = nullptr;
  // Foreground, Background, Blink, Mark Foreground, Mark Background.
  std::array<QPushButton*, 5> ColorButtons{};
  QPushButton* FontBtn = nullptr;
  QLabel* FontLabel = nullptr;

  // Files, by BrowseTarget.
  std::array<QLineEdit*, btCount> FileEdits{};
  QPushButton* BrowseBtn = nullptr;
  QCheckBox* LogTimeStampChk = nullptr;

  // Connectivity.
  QLineEdit* HostNameEdt = nullptr;
  QSpinBox* KeepAliveSpin = nullptr;
  QComboBox* PortEdt = nullptr;
  QLineEdit* FtpHostNameEdt = nullptr;
  QLineEdit* FtpUserNameEdt = nullptr;
  QLineEdit* FtpPasswordEdt = nullptr;
  QLineEdit* FtpAccountEdt = nullptr;
  QLineEdit* FtpRemotePathEdt = nullptr;
  QLineEdit* FtpLocalPathEdt = nullptr;
  QComboBox* ComPortBox = nullptr;  // COM1..COM4, each with its device
  TRadioGroup* ParityBox = nullptr;
  TRadioGroup* StopBitsBox = nullptr;
  TRadioGroup* DataBitsBox = nullptr;
  TRadioGroup* FlowControlBox = nullptr;
  QComboBox* BaudRateBox = nullptr;

  // Trace Parameters.
  QCheckBox* DisplayMsgHeaderChk = nullptr;
  QCheckBox* DisplayMsgBufferChk = nullptr;
  QCheckBox* DisplayUserBufferChk = nullptr;
  QCheckBox* ConvertSetElementsChk = nullptr;
  QCheckBox* BackgroundLoggingChk = nullptr;
  QCheckBox* ColTurnsTraceChk = nullptr;
  QCheckBox* ColTurnsMiniTraceChk = nullptr;
  QComboBox* KestalTypeBox = nullptr;
  // MSG, VMI, MBID, Data, Indicator, DSS1 Msg, IE, Error, SND/RCV (hidden).
  std::array<QPushButton*, 9> AttrButtons{};

  // Transfer Parameters.
  TRadioGroup* CharDelayBox = nullptr;
  TRadioGroup* LineDelayBox = nullptr;
  TRadioGroup* EndOfLineBox = nullptr;
  QLineEdit* WaitCharEdt = nullptr;
  QSpinBox* WaitAfterLineSpin = nullptr;
  QSpinBox* MaxEchoDelaySpin = nullptr;
  QCheckBox* EOFCtrlZChk = nullptr;
  QCheckBox* CtrlZEndChk = nullptr;
  QCheckBox* SuppressCtrlCharChk = nullptr;
  QSpinBox* SoftKeyDelaySpin = nullptr;
  QCheckBox* SoftkeyEchoChk = nullptr;
  QCheckBox* ImprovedProtocolChk = nullptr;
  QSpinBox* PadsRetriesSpin = nullptr;
  QSpinBox* PadsDelaySpin = nullptr;

  // Advanced.
  QCheckBox* EscFlushChk = nullptr;
  QCheckBox* UseTreeviewChk = nullptr;
  QSpinBox* TelnetPortSpin = nullptr;
  QCheckBox* ClrDoesScrollChk = nullptr;

  QPushButton* SetupOKBtn = nullptr;
  QPushButton* SetupApplyBtn = nullptr;
  QPushButton* SetupCancelBtn = nullptr;
  QPushButton* SetupHelpBtn = nullptr;

  // The device each COM entry stands for (shown beside the port name).
  static QString ComPortCaption(unsigned comPort);

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildDisplayPage();
  QWidget* BuildFilesPage();
  QWidget* BuildConnectivityPage();
  QWidget* BuildTracePage();
  QWidget* BuildTransferPage();
  QWidget* BuildAdvancedPage();
  void FillControls();
  void ShowColorButtons();
  void ShowFontLabel();
  bool CheckFileNames();
  void TakeFileNames();
  void TakeTracePage(TSettingsRec& s);
  void TakeTransferPage(TSettingsRec& s);
  void TakeAdvancedPage(TSettingsRec& s);
  TColor& ColorField(TSettingsRec& s, int which);
  TAttrEntry& AttrField(TSettingsRec& s, int which);

  ISetupHost& Host;
  QString WaitCharShown;  // the Char To Wait For text as filled in
};

}  // namespace quv
