/*
 * Lets the user edit the host's settings record on six tabbed pages and writes the edits back on
 * OK or Apply. The constructor builds the pages and tab bar, installs the default picker callbacks
 * in Dialogs, and fills every control from WorkingCopy, a copy of Host.Settings() that Execute and
 * Prepare take again before each run. Colour, font and attribute buttons change WorkingCopy at
 * once; all other controls are read only when OK or Apply runs. OK checks file name lengths,
 * copies WorkingCopy over the host's record, lays the control values on top, runs Apply for the
 * connection settings, takes the remaining pages and accepts. done() then has the host apply
 * screen properties after any close.
 */
#include "settings/ui/SetupDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "net/NetworkConnection.h"
#include "net/SshTarget.h"
#include "screen/ui/ColorControl.h"
#include "serial/CommPorts.h"
#include "settings/ui/FieldText.h"

namespace quv {

namespace {

// TColor keeps red in the low byte, so clRed 0x0000FF gives QColor(255, 0, 0) and clBlue 0xFF0000
// gives QColor(0, 0, 255).
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The inverse of ToQColor; alpha is dropped. QColor(0, 128, 0) gives 0x008000, which is clGreen.
TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

// A boolean keeps its byte (a file may hold any non-zero value) unless the
// user changed it.
void SetBool(TBool8& field, bool value) {
  // Only the truth of the byte is compared: a field holding 0x05 stays 0x05 when value is true and
  // becomes 0 when it is false; a field holding 0 becomes 1 when value is true.
  if ((field != 0) != value) field = value ? 1 : 0;
}

// An index control with nothing chosen leaves the field as it was (a value
// from a settings file that the dialog does not offer).
void SetIndex(uint8_t& field, int index) {
  // -1 is what TRadioGroup::ItemIndex and QComboBox::currentIndex give when nothing is chosen, so
  // both kinds of control can be taken through this.
  if (index >= 0) field = static_cast<uint8_t>(index);
}

// Ties a button caption to a colour field, so ColorField reaches the field by button index alone.
struct TColorButtonDef {
  const char* Caption;
  TColor TSettingsRec::*Field;
};
// The array order is the button index used by ColorButtons, ColorBtnClick and ShowColorButtons.
// Object names come from the caption with its spaces removed, e.g. "Mark Foreground" gives
// "MarkForegroundBtn". The bookmark colours have no button and only pass through WorkingCopy.
const std::array<TColorButtonDef, 5> kColorButtons = {{
    {"Foreground", &TSettingsRec::ForegroundColor},
    {"Background", &TSettingsRec::BackgroundColor},
    {"Blink", &TSettingsRec::BlinkColor},
    {"Mark Foreground", &TSettingsRec::MarkForegroundColor},
    {"Mark Background", &TSettingsRec::MarkBackgroundColor},
}};

// Name becomes the button's object name, Caption its text and Title the chooser's window title;
// Field is the entry AttrBtnClick edits.
struct TAttrButtonDef {
  const char* Name;
  const char* Caption;
  const char* Title;
  TAttrEntry TSettingsRec::*Field;
};
// Button order is not file order; the array index is what AttrButtons, AttrBtnClick and AttrField
// share, and index 8 is the SND/RCV entry.
const std::array<TAttrButtonDef, 9> kAttrButtons = {{
    {"MsgAttrBtn", "MSG Attr", "Message Attributes", &TSettingsRec::MsgAttr},
    {"VmiAttrBtn", "VMI Attr", "VMI Attributes", &TSettingsRec::VmiAttr},
    {"MbidAttrBtn", "MBID Attr", "MBID Attributes", &TSettingsRec::MbidAttr},
    {"DataAttrBtn", "Data Attr", "Data Attributes", &TSettingsRec::DataAttr},
    {"IndicatorAttrBtn", "Indicator Attr", "Indicator Attributes", &TSettingsRec::IndicatorAttr},
    {"DSS1MsgAttrBtn", "DSS1 Msg Attr", "DSS1 Message Attributes", &TSettingsRec::DSS1MsgAttr},
    {"IEAttrBtn", "IE Attr", "IE Attributes", &TSettingsRec::IEAttr},
    {"ErrorAttrBtn", "Error Attr", "Error Attributes", &TSettingsRec::ErrorAttr},
    {"SndRcvAttrBtn", "SND/RCV Attr", "SND/RCV Attributes", &TSettingsRec::SndRcvAttr},
}};

// Changed is a host member called through the host after the field is stored with a different
// value; Visible false hides the label and the edit but keeps the row.
struct TFileEditDef {
  const char* Name;
  const char* Label;
  TString80 TSettingsRec::*Field;
  void (ISetupHost::*Changed)();  // null: stored in any case
  bool Visible;
};
// Sized btCount, so an array index is also a BrowseTarget and the argument to BrowseFilter. The
// VMI and BID edits are hidden but are still filled and taken; because they stay unchanged,
// EditedBytes keeps their stored bytes.
const std::array<TFileEditDef, btCount> kFileEdits = {{
    {"LogFileNameEdt", "Log File Name:", &TSettingsRec::LogFileName, &ISetupHost::LogFileNameChanged, true},
    {"TraceFileNameEdt", "Mode File Name:", &TSettingsRec::TraceFileName, &ISetupHost::ModeFileNameChanged, true},
    {"SimulateFileNameEdt", "Simulate File Name:", &TSettingsRec::SimulateFileName, nullptr, true},
    {"SendReceiveFileNameEdt", "Send/Receive File Name:", &TSettingsRec::SendReceiveFileName, nullptr, true},
    {"VardoDirectoryEdt", "Vardo Files Directory:", &TSettingsRec::VardoDirectory, &ISetupHost::VardoDirectoryChanged,
     true},
    {"VmiFileNameEdt", "VMI File Name:", &TSettingsRec::VmiFileName, nullptr, false},
    {"BidFileNameEdt", "BID File Name:", &TSettingsRec::BidFileName, nullptr, false},
    {"CommandFileNameEdt", "Command File Name:", &TSettingsRec::CommandFileName, &ISetupHost::CommandFileNameChanged,
     true},
    {"EBCDICMapFileNameEdt", "EBCDIC Map File Name:", &TSettingsRec::EBCDICMapFileName,
     &ISetupHost::EbcdicMapFileNameChanged, true},
}};

// The order must match the order in which the constructor adds pages to Notebook, because the tab
// index is passed straight to QStackedWidget::setCurrentIndex.
const char* const kPageCaptions[] = {
    " Display ", " Files ", " Connectivity ", " Trace Parameters ", " Transfer Parameters", " Advanced"};
// Indexes into kPageCaptions.
constexpr int kConnectivityPage = 2;
constexpr int kFilesPage = 1;

// The bytes an edit stands for: the field's own bytes while the edit shows
// them unchanged (a settings file may hold bytes that are no valid text in
// the local encoding), else the edit's text, cut to maxBytes.
template <size_t N>
std::string EditedBytes(const QLineEdit* edit, const TShortString<N>& field, size_t maxBytes = N) {
  // A byte that does not decode in the local encoding becomes a replacement character, so encoding
  // the shown text again would give other bytes. Equal text therefore returns the field's own
  // bytes.
  if (edit->text() == FieldQString(field)) return field.str();
  // Otherwise the edited text is used, cut on a character boundary so that at most maxBytes bytes
  // remain.
  return FieldBytesCut(edit->text(), maxBytes);
}

// Creates a check box with its caption and object name.
QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromLatin1(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// QSpinBox clamps setValue to this range, so a stored value outside lo..hi shows as the nearest
// bound and is written back as that bound.
QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(lo, hi);
  return s;
}

// A maxLength of 0 leaves the edit's default limit. The limit counts characters while fields count
// bytes, so the stored text is still cut by bytes.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

}  // namespace

// ------------------------------------------------------------ radio group

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent, int columns)
    : QGroupBox(caption, parent), Group(new QButtonGroup(this)) {
  // Items fill each column from top to bottom. With 5 items and 2 columns, rows = (5 + 1) / 2 = 3:
  // items 0-2 go to column 0 and items 3-4 go to column 1.
  auto* grid = new QGridLayout(this);
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    // The button id equals the item index, so checkedId reads back directly as the setting's
    // index.
    Group->addButton(b, i);
    grid->addWidget(b, i % rows, i / rows);
  }
}

// Gives -1 when no button is checked, which SetIndex treats as "keep the field".
int TRadioGroup::ItemIndex() const { return Group->checkedId(); }

// An index in range checks that button; the exclusive group unchecks the others.
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    Group->button(index)->setChecked(true);
    return;
  }
  // An exclusive group does not let its checked button be unchecked, so exclusivity is turned off
  // while all buttons are cleared and turned back on afterwards.
  Group->setExclusive(false);
  for (QAbstractButton* b : Group->buttons()) b->setChecked(false);
  Group->setExclusive(true);
}

// Number of buttons, which equals the number of items given to the constructor.
int TRadioGroup::Count() const { return static_cast<int>(Group->buttons().size()); }

// The button with id index; ids equal item positions.
QRadioButton* TRadioGroup::Button(int index) const { return static_cast<QRadioButton*>(Group->button(index)); }

// ----------------------------------------------------------------- dialog

TSetupDlg::TSetupDlg(ISetupHost& host, QWidget* parent) : QDialog(parent), Host(host) {
  // WorkingCopy must be set before FillControls, the constructor's last step, reads it.
  setObjectName(QStringLiteral("SetupDlg"));
  setWindowTitle(QStringLiteral("QuvWin Configuration Parameters"));
  WorkingCopy = host.Settings();

  auto* top = new QVBoxLayout(this);
  // Pages are added in kPageCaptions order; the tab bar is a separate widget, and the connection
  // below keeps the two in step.
  Notebook = new QStackedWidget(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  Notebook->addWidget(BuildDisplayPage());
  Notebook->addWidget(BuildFilesPage());
  Notebook->addWidget(BuildConnectivityPage());
  Notebook->addWidget(BuildTracePage());
  Notebook->addWidget(BuildTransferPage());
  Notebook->addWidget(BuildAdvancedPage());
  top->addWidget(Notebook, 1);

  TabSet = new QTabBar(this);
  TabSet->setObjectName(QStringLiteral("TabSet"));
  TabSet->setShape(QTabBar::RoundedSouth);
  // Turning off scroll buttons keeps all six tabs visible.
  TabSet->setUsesScrollButtons(false);  // every page's tab in sight
  TabSet->setExpanding(false);
  for (const char* caption : kPageCaptions) TabSet->addTab(QString::fromLatin1(caption));
  top->addWidget(TabSet);
  // The connection must exist before the next line, so that changing the tab from 0 to 2 also
  // moves Notebook; otherwise the stack would keep showing the Display page.
  connect(TabSet, &QTabBar::currentChanged, Notebook, &QStackedWidget::setCurrentIndex);
  // The first time the dialog shows the connection settings; after that it
  // keeps the page the user left it on.
  TabSet->setCurrentIndex(kConnectivityPage);

  // Buttons right-aligned after a stretch.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  SetupOKBtn = new QPushButton(QStringLiteral("OK"), this);
  SetupOKBtn->setObjectName(QStringLiteral("SetupOKBtn"));
  SetupOKBtn->setDefault(true);
  SetupApplyBtn = new QPushButton(QStringLiteral("Apply"), this);
  SetupApplyBtn->setObjectName(QStringLiteral("SetupApplyBtn"));
  SetupCancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  SetupCancelBtn->setObjectName(QStringLiteral("SetupCancelBtn"));
  SetupHelpBtn = new QPushButton(QStringLiteral("Help"), this);
  SetupHelpBtn->setObjectName(QStringLiteral("SetupHelpBtn"));
  // With autoDefault off, Enter in any control presses OK, the only default button.
  for (QPushButton* b : {SetupOKBtn, SetupApplyBtn, SetupCancelBtn, SetupHelpBtn}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  SetupOKBtn->setDefault(true);
  top->addLayout(buttons);
  connect(SetupOKBtn, &QPushButton::clicked, this, &TSetupDlg::SetupOKBtnClick);
  connect(SetupApplyBtn, &QPushButton::clicked, this, &TSetupDlg::SetupApplyBtnClick);
  connect(SetupCancelBtn, &QPushButton::clicked, this, &TSetupDlg::SetupCancelBtnClick);

  // The callbacks live in Dialogs, and every click handler returns early when its callback is
  // empty. A cancelled colour dialog gives an invalid QColor, which becomes nullopt, so the field
  // is kept.
  Dialogs.PickColor = [this](TColor initial, const QString& title) -> std::optional<TColor> {
    const QColor c = QColorDialog::getColor(ToQColor(initial), this, title);
    if (!c.isValid()) return std::nullopt;
    return FromQColor(c);
  };
  // The font is changed only when the dialog is accepted; only monospaced fonts are offered.
  Dialogs.PickFont = [this](QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, this, QStringLiteral("Font"), QFontDialog::MonospacedFonts);
    if (ok) font = chosen;
    return ok;
  };
  // Runs the chooser modally and returns its exec result, which AttrBtnClick ignores.
  Dialogs.RunAttributeChooser = [](TColorControl& chooser) { return chooser.exec(); };
  // An empty filter asks for a directory and the answer always ends in '/': "/data/logs" becomes
  // "/data/logs/". Otherwise a file is chosen, starting at the current name.
  Dialogs.PickFile = [this](const QString& start, const QString& filter) -> std::optional<QString> {
    if (filter.isEmpty()) {
      QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Browse"), start);
      if (dir.isEmpty()) return std::nullopt;
      if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
      return dir;
    }
    QFileDialog box(this, QStringLiteral("Browse"));
    box.setFileMode(QFileDialog::AnyFile);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    // Several filters are passed as one string separated by ";;" and are split into the dialog's
    // filter list.
    box.setNameFilters(filter.split(QStringLiteral(";;")));
    if (!start.isEmpty()) box.selectFile(start);
    // A rejected dialog, or one that returns no file, gives nullopt, and BrowseBtnClick then
    // leaves the edit alone.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
    return box.selectedFiles().constFirst();
  };

  // Runs last, because it needs every control built and WorkingCopy set.
  FillControls();
}

// The text is the name for comPort followed by the device ResolveComDevice gives for that name in
// parentheses; FillControls calls this again on each run because that device can change.
QString TSetupDlg::ComPortCaption(unsigned comPort) {
  const std::string name = async32::ComPortDeviceName(comPort, "");
  return FieldQString(name) + QStringLiteral("  (") + FieldQString(async32::ResolveComDevice(name)) +
         QStringLiteral(")");
}

// ------------------------------------------------------------------ pages

QWidget* TSetupDlg::BuildDisplayPage() {
  // Emulation fills column 0 of rows 0-1, options column 1, screen size and Backspace column 2;
  // colours and font span row 2, and row 3 takes the spare height.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("DisplayPage"));
  auto* grid = new QGridLayout(page);
  EmulationBox = new TRadioGroup(
      QStringLiteral("Emulation"),
      {QStringLiteral("KESTAL"), QStringLiteral("VT100"), QStringLiteral("VT220-8bit"), QStringLiteral("TN3270")},
      page);
  EmulationBox->setObjectName(QStringLiteral("EmulationBox"));
  grid->addWidget(EmulationBox, 0, 0, 2, 1);

  auto* options = new QGroupBox(QStringLiteral("Options"), page);
  auto* ol = new QVBoxLayout(options);
  WrapBtn = Check(options, "WrapBtn", "Wrap");
  LocalEchoBtn = Check(options, "LocalEchoBtn", "Local Echo");
  NewLineBtn = Check(options, "NewLineBtn", "New Line");
  LazyScrollSelect = Check(options, "LazyScrollSelect", "Lazy Scroll");
  FollowCursorChk = Check(options, "FollowCursorChk", "Follow Cursor");
  ETXACKbox = Check(options, "ETXACKbox", "ETX Send Ack");
  for (QCheckBox* c : {WrapBtn, LocalEchoBtn, NewLineBtn, LazyScrollSelect, FollowCursorChk, ETXACKbox})
    ol->addWidget(c);
  grid->addWidget(options, 0, 1, 2, 1);

  // The item index is the WideScreen byte: 0 for 80 columns, 1 for 132.
  ScreenSizeBox = new TRadioGroup(QStringLiteral("Screen Size"), {QStringLiteral("80"), QStringLiteral("132")}, page);
  ScreenSizeBox->setObjectName(QStringLiteral("ScreenSizeBox"));
  grid->addWidget(ScreenSizeBox, 0, 2);
  BackSpaceSendsBox =
      new TRadioGroup(QStringLiteral("Backspace Sends"), {QStringLiteral("Backspace"), QStringLiteral("Delete")}, page);
  BackSpaceSendsBox->setObjectName(QStringLiteral("BackSpaceSendsBox"));
  grid->addWidget(BackSpaceSendsBox, 1, 2);

  auto* colours = new QGroupBox(QStringLiteral("Colors and Font"), page);
  auto* cl = new QGridLayout(colours);
  // Three colour buttons per row: indexes 0-2 go in row 0 and 3-4 in row 1, columns 0-1; the font
  // button fills row 1, column 2.
  for (size_t i = 0; i < kColorButtons.size(); ++i) {
    auto* b = new QPushButton(QString::fromLatin1(kColorButtons[i].Caption), colours);
    b->setObjectName(QString::fromLatin1(kColorButtons[i].Caption).remove(QLatin1Char(' ')) + QStringLiteral("Btn"));
    b->setAutoDefault(false);
    ColorButtons[i] = b;
    cl->addWidget(b, static_cast<int>(i) / 3, static_cast<int>(i) % 3);
    // The lambda captures the array index, which ColorBtnClick uses for both the field and the
    // caption.
    connect(b, &QPushButton::clicked, this, [this, i] { ColorBtnClick(static_cast<int>(i)); });
  }
  FontBtn = new QPushButton(QStringLiteral("Font..."), colours);
  FontBtn->setObjectName(QStringLiteral("FontBtn"));
  FontBtn->setAutoDefault(false);
  cl->addWidget(FontBtn, 1, 2);
  FontLabel = new QLabel(colours);
  FontLabel->setObjectName(QStringLiteral("FontLabel"));
  cl->addWidget(FontLabel, 2, 0, 1, 3);
  connect(FontBtn, &QPushButton::clicked, this, &TSetupDlg::FontBtnClick);
  grid->addWidget(colours, 2, 0, 1, 3);
  grid->setRowStretch(3, 1);
  return page;
}

// FileEdits[i] is built from kFileEdits[i]; CheckFileNames, TakeFileNames and FillControls rely on
// this same index.
QWidget* TSetupDlg::BuildFilesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("FilesPage"));
  auto* form = new QGridLayout(page);
  int row = 0;
  for (size_t i = 0; i < kFileEdits.size(); ++i) {
    const TFileEditDef& d = kFileEdits[i];
    auto* label = new QLabel(QString::fromLatin1(d.Label), page);
    // No length limit here: a name too long for its field is refused at OK
    // with a message, never cut (a cut name names another file).
    QLineEdit* e = Edit(page, d.Name, 0);
    // The dialog's eventFilter watches each edit, so Browse acts on the edit that last got focus
    // or a click.
    e->installEventFilter(this);
    label->setBuddy(e);
    FileEdits[i] = e;
    form->addWidget(label, row, 0);
    form->addWidget(e, row, 1);
    label->setVisible(d.Visible);
    e->setVisible(d.Visible);
    ++row;
  }
  // A host option, read from and written to the host rather than the record.
  LogTimeStampChk = Check(page, "LogTimeStampChk", "Time stamp each line");
  LogTimeStampChk->setToolTip(QStringLiteral("The log file gets [HH:MM:SS.mmm] before each line"));
  form->addWidget(LogTimeStampChk, row++, 1);
  BrowseBtn = new QPushButton(QStringLiteral("Browse..."), page);
  BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
  BrowseBtn->setAutoDefault(false);
  form->addWidget(BrowseBtn, row, 1, Qt::AlignRight);
  form->setRowStretch(row + 1, 1);
  form->setColumnStretch(1, 1);
  connect(BrowseBtn, &QPushButton::clicked, this, &TSetupDlg::BrowseBtnClick);
  return page;
}

// The network group sits top left, FTP below it, and the COM port and line settings in column 1.
QWidget* TSetupDlg::BuildConnectivityPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("ConnectivityPage"));
  auto* grid = new QGridLayout(page);

  auto* net = new QGroupBox(QStringLiteral("Network"), page);
  auto* nf = new QFormLayout(net);
  // The limit of 80 characters matches HostName's capacity; text whose 80 characters take more
  // than 80 bytes is cut by EditedBytes on a character boundary.
  HostNameEdt = Edit(net, "HostNameEdt", 80);
  PortEdt = new QComboBox(net);
  PortEdt->setObjectName(QStringLiteral("PortEdt"));
  // The item index is the PortIndex byte.
  PortEdt->addItems({QStringLiteral("Echo"), QStringLiteral("Discard"), QStringLiteral("Daytime"),
                     QStringLiteral("Netstat"), QStringLiteral("Chargen"), QStringLiteral("Telnet"),
                     QStringLiteral("UserDefTelnet")});
  nf->addRow(QStringLiteral("Host Name:"), HostNameEdt);
  // An "ssh://" host: the port is in the host name, the list is not used.
  auto* sshHint = new QLabel(QStringLiteral("SSH: ssh://[user@]host[:port] (port 22 unless given)"), net);
  sshHint->setObjectName(QStringLiteral("SshHint"));
  nf->addRow(QString(), sshHint);
  nf->addRow(QStringLiteral("Port:"), PortEdt);
  // The program's own option, not a field of the settings record.
  KeepAliveSpin = Spin(net, "KeepAliveSpin", 0, 3600);
  KeepAliveSpin->setSuffix(QStringLiteral(" s"));
  KeepAliveSpin->setSpecialValueText(QStringLiteral("Off"));
  KeepAliveSpin->setToolTip(
      QStringLiteral("Seconds between keep-alives on network connections, so that a connection cut without a word "
                     "ends as \"Session Closed!\"; applies to the next connection"));
  nf->addRow(QStringLiteral("Keep-alive:"), KeepAliveSpin);
  grid->addWidget(net, 0, 0);
  // An ssh host name disables the port list and shows the hint. It is called once here with empty
  // text to set the first state; FillControls' setText then triggers it again through textChanged.
  const auto followHost = [this, sshHint](const QString& text) {
    const bool ssh = IsSshHostName(text.toLocal8Bit().toStdString());
    sshHint->setVisible(ssh);
    PortEdt->setEnabled(!ssh);
  };
  connect(HostNameEdt, &QLineEdit::textChanged, this, followHost);
  followHost(QString());

  auto* ftp = new QGroupBox(QStringLiteral("FTP Parameters"), page);
  auto* ff = new QFormLayout(ftp);
  FtpHostNameEdt = Edit(ftp, "FtpHostNameEdt", 80);
  FtpUserNameEdt = Edit(ftp, "FtpUserNameEdt", 80);
  FtpPasswordEdt = Edit(ftp, "FtpPasswordEdt", 80);
  FtpPasswordEdt->setEchoMode(QLineEdit::Password);
  FtpAccountEdt = Edit(ftp, "FtpAccountEdt", 80);
  // The remote and local path edits are disabled; Apply still takes them, and since they stay
  // unchanged their stored bytes are kept.
  FtpRemotePathEdt = Edit(ftp, "FtpRemotePathEdt", 255);
  FtpRemotePathEdt->setEnabled(false);
  FtpLocalPathEdt = Edit(ftp, "FtpLocalPathEdt", 255);
  FtpLocalPathEdt->setEnabled(false);
  ff->addRow(QStringLiteral("Host Name: "), FtpHostNameEdt);
  ff->addRow(QStringLiteral("User Name: "), FtpUserNameEdt);
  ff->addRow(QStringLiteral("Password: "), FtpPasswordEdt);
  ff->addRow(QStringLiteral("Account:"), FtpAccountEdt);
  ff->addRow(QStringLiteral("Remote Path: "), FtpRemotePathEdt);
  ff->addRow(QStringLiteral("Local Path: "), FtpLocalPathEdt);
  grid->addWidget(ftp, 1, 0, 2, 1);

  auto* com = new QGroupBox(QStringLiteral("Communication Port"), page);
  auto* cl = new QVBoxLayout(com);
  ComPortBox = new QComboBox(com);
  ComPortBox->setObjectName(QStringLiteral("ComPortBox"));
  // Four entries; the item index is the ComPort byte, and FillControls shows none for a byte of 4
  // or more.
  for (unsigned i = 0; i < 4; ++i) ComPortBox->addItem(ComPortCaption(i));
  cl->addWidget(ComPortBox);
  BaudRateBox = new QComboBox(com);
  BaudRateBox->setObjectName(QStringLiteral("BaudRateBox"));
  // The item index is the BaudRate byte, so the list must keep kBaudRates' order.
  for (uint32_t rate : kBaudRates) BaudRateBox->addItem(QString::number(rate));
  cl->addWidget(new QLabel(QStringLiteral("Baudrate"), com));
  cl->addWidget(BaudRateBox);
  grid->addWidget(com, 0, 1);

  ParityBox = new TRadioGroup(QStringLiteral("Parity"),
                              {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                               QStringLiteral("Mark"), QStringLiteral("Space")},
                              page);
  ParityBox->setObjectName(QStringLiteral("ParityBox"));
  // Item 0 stands for StopBits byte 0 and item 1 for byte 2; FillControls and Apply do the
  // conversion.
  StopBitsBox = new TRadioGroup(QStringLiteral("Stop Bits"), {QStringLiteral("1 bit"), QStringLiteral("2 bits")}, page);
  StopBitsBox->setObjectName(QStringLiteral("StopBitsBox"));
  // Item 0 ("7 bits") stands for DataBits byte 3 and item 1 ("8 bits") for byte 4.
  DataBitsBox =
      new TRadioGroup(QStringLiteral("Data Bits"), {QStringLiteral("7 bits"), QStringLiteral("8 bits")}, page);
  DataBitsBox->setObjectName(QStringLiteral("DataBitsBox"));
  FlowControlBox = new TRadioGroup(
      QStringLiteral("Flow Control"),
      {QStringLiteral("NONE"), QStringLiteral("RTS/CTS"), QStringLiteral("DTR"), QStringLiteral("XON/OFF")}, page);
  FlowControlBox->setObjectName(QStringLiteral("FlowControlBox"));
  auto* lines = new QGridLayout;
  lines->addWidget(ParityBox, 0, 0, 2, 1);
  lines->addWidget(StopBitsBox, 0, 1);
  lines->addWidget(DataBitsBox, 1, 1);
  lines->addWidget(FlowControlBox, 0, 2, 2, 1);
  grid->addLayout(lines, 1, 1);
  grid->setRowStretch(2, 1);
  return page;
}

// Trace check boxes and the Kestal type on the left, the attribute buttons on the right.
QWidget* TSetupDlg::BuildTracePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TracePage"));
  auto* grid = new QGridLayout(page);
  auto* checks = new QGroupBox(QStringLiteral("Trace"), page);
  auto* cl = new QVBoxLayout(checks);
  DisplayMsgHeaderChk = Check(checks, "DisplayMsgHeaderChk", "Display Msg Header");
  DisplayMsgBufferChk = Check(checks, "DisplayMsgBufferChk", "Display Msg Buffer");
  DisplayUserBufferChk = Check(checks, "DisplayUserBufferChk", "Display User Buffer");
  ConvertSetElementsChk = Check(checks, "ConvertSetElementsChk", "Convert Set Elements");
  BackgroundLoggingChk = Check(checks, "BackgroundLoggingChk", "Background Logging");
  ColTurnsTraceChk = Check(checks, "ColTurnsTraceChk", "'COL' turns trace on");
  ColTurnsMiniTraceChk = Check(checks, "ColTurnsMiniTraceChk", "':COL' turns MINI-trace on");
  for (QCheckBox* c : {DisplayMsgHeaderChk, DisplayMsgBufferChk, DisplayUserBufferChk, ConvertSetElementsChk,
                       BackgroundLoggingChk, ColTurnsTraceChk, ColTurnsMiniTraceChk})
    cl->addWidget(c);
  auto* kt = new QHBoxLayout;
  KestalTypeBox = new QComboBox(checks);
  KestalTypeBox->setObjectName(QStringLiteral("KestalTypeBox"));
  // Three items; the index is the KestalType byte, and FillControls shows none for a byte of 3 or
  // more.
  KestalTypeBox->addItems({QStringLiteral("TQ31"), QStringLiteral("TQ32"), QStringLiteral("TQ34")});
  kt->addWidget(new QLabel(QStringLiteral("Kestal Type"), checks));
  kt->addWidget(KestalTypeBox);
  cl->addLayout(kt);
  grid->addWidget(checks, 0, 0);

  auto* attrs = new QGroupBox(QStringLiteral("Attributes"), page);
  auto* al = new QVBoxLayout(attrs);
  // Button i edits kAttrButtons[i]; the lambda keeps that index.
  for (size_t i = 0; i < kAttrButtons.size(); ++i) {
    auto* b = new QPushButton(QString::fromLatin1(kAttrButtons[i].Caption), attrs);
    b->setObjectName(QString::fromLatin1(kAttrButtons[i].Name));
    b->setAutoDefault(false);
    AttrButtons[i] = b;
    al->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] { AttrBtnClick(static_cast<int>(i)); });
  }
  // Index 8 is the SndRcvAttr entry of kAttrButtons; its field still passes through WorkingCopy
  // unchanged.
  AttrButtons[8]->setVisible(false);  // SND/RCV lines keep their attribute
  al->addStretch();
  grid->addWidget(attrs, 0, 1);
  grid->setRowStretch(1, 1);
  return page;
}

// Send options on the left across three rows; Receive, SoftKey Delay and Pads stacked on the
// right.
QWidget* TSetupDlg::BuildTransferPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TransferPage"));
  auto* grid = new QGridLayout(page);

  auto* send = new QGroupBox(QStringLiteral("Send"), page);
  auto* sl = new QGridLayout(send);
  CharDelayBox = new TRadioGroup(QStringLiteral("Character Delay"),
                                 {QStringLiteral("No Wait"), QStringLiteral("Paced By Echo")}, send);
  CharDelayBox->setObjectName(QStringLiteral("CharDelayBox"));
  LineDelayBox = new TRadioGroup(QStringLiteral("Line Delay"),
                                 {QStringLiteral("No Wait"), QStringLiteral("Wait For A Character"),
                                  QStringLiteral("Wait For x/10 Seconds"), QStringLiteral("Wait For Keystroke")},
                                 send);
  LineDelayBox->setObjectName(QStringLiteral("LineDelayBox"));
  EndOfLineBox = new TRadioGroup(QStringLiteral("End Of Line"),
                                 {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("No Change"),
                                  QStringLiteral("CR-LF"), QStringLiteral("LF-CR")},
                                 send);
  EndOfLineBox->setObjectName(QStringLiteral("EndOfLineBox"));
  sl->addWidget(CharDelayBox, 0, 0);
  sl->addWidget(LineDelayBox, 1, 0);
  sl->addWidget(EndOfLineBox, 0, 1, 2, 1);
  auto* sf = new QFormLayout;
  WaitCharEdt = Edit(send, "WaitCharEdt", 4);
  // The ranges 0..100 and 0..50 fit the byte fields that TakeTransferPage casts these values into.
  WaitAfterLineSpin = Spin(send, "WaitAfterLineSpin", 0, 100);
  MaxEchoDelaySpin = Spin(send, "MaxEchoDelaySpin", 0, 50);
  EOFCtrlZChk = Check(send, "EOFCtrlZChk", "Send Ctrl-Z at EOF");
  sf->addRow(QStringLiteral("Char To Wait For"), WaitCharEdt);
  sf->addRow(QStringLiteral("Wait After Line"), WaitAfterLineSpin);
  sf->addRow(QStringLiteral("Max Echo Delay"), MaxEchoDelaySpin);
  sf->addRow(EOFCtrlZChk);
  sl->addLayout(sf, 2, 0, 1, 2);
  grid->addWidget(send, 0, 0, 3, 1);

  auto* recv = new QGroupBox(QStringLiteral("Receive"), page);
  auto* rl = new QVBoxLayout(recv);
  CtrlZEndChk = Check(recv, "CtrlZEndChk", "Ctrl-Z EOF");
  SuppressCtrlCharChk = Check(recv, "SuppressCtrlCharChk", "Suppress Ctrl-Char");
  rl->addWidget(CtrlZEndChk);
  rl->addWidget(SuppressCtrlCharChk);
  grid->addWidget(recv, 0, 1);

  auto* soft = new QGroupBox(QStringLiteral("SoftKey Delay"), page);
  auto* kl = new QVBoxLayout(soft);
  SoftKeyDelaySpin = Spin(soft, "SoftKeyDelaySpin", 0, 100);
  SoftkeyEchoChk = Check(soft, "SoftkeyEchoChk", "Wait for Echo");
  kl->addWidget(SoftKeyDelaySpin);
  kl->addWidget(SoftkeyEchoChk);
  grid->addWidget(soft, 1, 1);

  auto* pads = new QGroupBox(QStringLiteral("Pads"), page);
  auto* pl = new QFormLayout(pads);
  ImprovedProtocolChk = Check(pads, "ImprovedProtocolChk", "Use Improved Protocol");
  // The range starts at 1, so a stored PadsRetries of 0 shows as 1 and is written back as 1 on OK.
  PadsRetriesSpin = Spin(pads, "PadsRetriesSpin", 1, 5);
  PadsDelaySpin = Spin(pads, "PadsDelaySpin", 0, 10);
  pl->addRow(ImprovedProtocolChk);
  pl->addRow(QStringLiteral("Nbr of Retries"), PadsRetriesSpin);
  pl->addRow(QStringLiteral("Pads Delay"), PadsDelaySpin);
  grid->addWidget(pads, 2, 1);
  return page;
}

// A single form of advanced options.
QWidget* TSetupDlg::BuildAdvancedPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("AdvancedPage"));
  auto* form = new QFormLayout(page);
  EscFlushChk = Check(page, "EscFlushChk", "Esc Flushes Inbuffer");
  UseTreeviewChk = Check(page, "UseTreeviewChk", "Use Treeview");
  // A stored TelnetPort above 32767 or below 0 shows as the bound and is written back as the bound
  // on OK.
  TelnetPortSpin = Spin(page, "TelnetPortSpin", 0, 32767);
  ClrDoesScrollChk = Check(page, "ClrDoesScrollChk", "Clear Screen Performs Scroll");
  form->addRow(EscFlushChk);
  form->addRow(UseTreeviewChk);
  form->addRow(QStringLiteral("User Defined Telnet Port"), TelnetPortSpin);
  form->addRow(ClrDoesScrollChk);
  return page;
}

// ---------------------------------------------------------- open and fill

int TSetupDlg::Execute() {
  // Prepare reloads WorkingCopy before the modal run, so each opening starts from the host's
  // current settings.
  Prepare();
  return exec();
}

void TSetupDlg::Prepare() {
  // Drops colour, font and attribute changes left over from a run that was cancelled.
  WorkingCopy = Host.Settings();
  FillControls();
}

// Every control is set from WorkingCopy or from the host's own options. A stored value that no
// item stands for leaves the control with nothing chosen, so the OK and Apply steps keep that
// byte.
void TSetupDlg::FillControls() {
  const TSettingsRec& s = WorkingCopy;
  // An Emulation byte beyond the four items, e.g. 7, clears the group, and SetIndex later leaves
  // the 7 in place.
  EmulationBox->SetItemIndex(s.Emulation);
  WrapBtn->setChecked(s.Wrap);
  LocalEchoBtn->setChecked(s.LocalEcho);
  NewLineBtn->setChecked(s.NewLine);
  LazyScrollSelect->setChecked(s.LazyScroll);
  FollowCursorChk->setChecked(s.FollowCursor);
  ETXACKbox->setChecked(s.ETXSendAck);
  ScreenSizeBox->SetItemIndex(s.WideScreen);
  BackSpaceSendsBox->SetItemIndex(s.BackSpaceSends);
  ShowColorButtons();
  ShowFontLabel();

  LogTimeStampChk->setChecked(Host.LogTimeStamps());
  KeepAliveSpin->setValue(Host.KeepAliveSeconds());
  for (size_t i = 0; i < kFileEdits.size(); ++i) {
    FileEdits[i]->setText(FieldQString(s.*(kFileEdits[i].Field)));
    // Marks the freshly filled edits as unmodified; BrowseBtnClick later sets the flag for a
    // picked name.
    FileEdits[i]->setModified(false);
  }

  HostNameEdt->setText(FieldQString(s.HostName));
  // A PortIndex outside the list gives -1, and Apply then keeps the stored PortIndex.
  PortEdt->setCurrentIndex(s.PortIndex < PortEdt->count() ? s.PortIndex : -1);
  FtpHostNameEdt->setText(FieldQString(s.FtpHostName));
  FtpUserNameEdt->setText(FieldQString(s.FtpUserName));
  FtpPasswordEdt->setText(FieldQString(s.FtpPassword));
  FtpAccountEdt->setText(FieldQString(s.FtpAccount));
  FtpRemotePathEdt->setText(FieldQString(s.FtpRemotePath));
  FtpLocalPathEdt->setText(FieldQString(s.FtpLocalPath));
  // The device behind each COM name may change between uses (environment).
  for (unsigned i = 0; i < 4; ++i) ComPortBox->setItemText(static_cast<int>(i), ComPortCaption(i));
  // Same rule as the port list: a ComPort byte above 3 chooses nothing.
  ComPortBox->setCurrentIndex(s.ComPort < 4 ? s.ComPort : -1);
  ParityBox->SetItemIndex(s.Parity);
  // Byte 0 gives item 0 and byte 2 gives item 1; any other byte, e.g. 1, gives -1, so Apply leaves
  // it alone.
  StopBitsBox->SetItemIndex(s.StopBits == 0 ? 0 : s.StopBits == 2 ? 1 : -1);
  // Byte 3 gives "7 bits", byte 4 gives "8 bits", anything else gives none.
  DataBitsBox->SetItemIndex(s.DataBits == 3 ? 0 : s.DataBits == 4 ? 1 : -1);
  FlowControlBox->SetItemIndex(s.FlowControl);
  // A BaudRate of 15 or more chooses nothing and is kept.
  BaudRateBox->setCurrentIndex(s.BaudRate < BaudRateBox->count() ? s.BaudRate : -1);

  DisplayMsgHeaderChk->setChecked(s.DisplayMsgHeader);
  DisplayMsgBufferChk->setChecked(s.DisplayMsgBuffer);
  DisplayUserBufferChk->setChecked(s.DisplayUserBuffer);
  ConvertSetElementsChk->setChecked(s.ConvertSetElements);
  BackgroundLoggingChk->setChecked(s.BackgroundLogging);
  ColTurnsTraceChk->setChecked(s.ColTurnsTrace);
  ColTurnsMiniTraceChk->setChecked(s.ColTurnsMiniTrace);
  KestalTypeBox->setCurrentIndex(s.KestalType < 3 ? s.KestalType : -1);

  CharDelayBox->SetItemIndex(s.CharDelay);
  LineDelayBox->SetItemIndex(s.LineDelay);
  EndOfLineBox->SetItemIndex(s.EndOfLine);
  // The shown text is remembered so TakeTransferPage can tell whether the user edited it.
  WaitCharShown = FieldQString(WaitCharText(s.WaitChar));
  WaitCharEdt->setText(WaitCharShown);
  WaitAfterLineSpin->setValue(s.WaitAfterLine);
  MaxEchoDelaySpin->setValue(s.MaxEchoDelay);
  EOFCtrlZChk->setChecked(s.EOFCtrlZ);
  CtrlZEndChk->setChecked(s.CtrlZEnd);
  SuppressCtrlCharChk->setChecked(s.SuppressCtrlChar);
  // The int32 field is clamped by the spin box's 0..100 range.
  SoftKeyDelaySpin->setValue(s.SoftKeyDelay);
  SoftkeyEchoChk->setChecked(s.SoftkeyEcho);
  ImprovedProtocolChk->setChecked(s.ImprovedProtocol);
  PadsRetriesSpin->setValue(s.PadsRetries);
  PadsDelaySpin->setValue(s.PadsDelay);

  EscFlushChk->setChecked(s.EscFlush);
  UseTreeviewChk->setChecked(s.UseTreeview);
  TelnetPortSpin->setValue(s.TelnetPort);
  ClrDoesScrollChk->setChecked(s.ClrDoesScroll);
}

// which is not checked here; ColorBtnClick and ShowColorButtons keep it inside kColorButtons.
TColor& TSetupDlg::ColorField(TSettingsRec& s, int which) {
  return s.*(kColorButtons[static_cast<size_t>(which)].Field);
}

// Same as ColorField, over kAttrButtons; AttrBtnClick checks the range first.
TAttrEntry& TSetupDlg::AttrField(TSettingsRec& s, int which) {
  return s.*(kAttrButtons[static_cast<size_t>(which)].Field);
}

// Each button gets a 14x14 swatch of its colour; the frame drawn from 0,0 to 13,13 covers the
// outermost pixel ring.
void TSetupDlg::ShowColorButtons() {
  for (size_t i = 0; i < ColorButtons.size(); ++i) {
    QPixmap swatch(14, 14);
    swatch.fill(ToQColor(ColorField(WorkingCopy, static_cast<int>(i))));
    QPainter frame(&swatch);
    frame.setPen(Qt::darkGray);
    frame.drawRect(0, 0, 13, 13);
    ColorButtons[i]->setIcon(QIcon(swatch));
  }
}

// For FontStyle 3 (bold and italic) and size 10 the label reads "<name>, 10 pt, bold, italic".
void TSetupDlg::ShowFontLabel() {
  QString text = FieldQString(WorkingCopy.FontName) + QStringLiteral(", ") + QString::number(WorkingCopy.FontSize) +
                 QStringLiteral(" pt");
  if (WorkingCopy.FontStyle & fsBold) text += QStringLiteral(", bold");
  if (WorkingCopy.FontStyle & fsItalic) text += QStringLiteral(", italic");
  if (WorkingCopy.FontStyle & fsUnderline) text += QStringLiteral(", underline");
  if (WorkingCopy.FontStyle & fsStrikeOut) text += QStringLiteral(", strike-out");
  FontLabel->setText(text);
}

// ------------------------------------------------ working-copy buttons

void TSetupDlg::ColorBtnClick(int which) {
  // An index out of range or a missing colour callback does nothing.
  if (which < 0 || which >= static_cast<int>(ColorButtons.size()) || !Dialogs.PickColor) return;
  TColor& field = ColorField(WorkingCopy, which);
  if (auto chosen = Dialogs.PickColor(field, QString::fromLatin1(kColorButtons[static_cast<size_t>(which)].Caption)))
    field = *chosen;
  // The swatches are redrawn in any case; after a cancel they show the same colours.
  ShowColorButtons();
}

// The dialog starts from the record's font. A FontSize of 0 leaves Qt's default size; the
// TypeWriter hint steers the match toward a fixed-pitch face.
void TSetupDlg::FontBtnClick() {
  if (!Dialogs.PickFont) return;
  QFont font(FieldQString(WorkingCopy.FontName));
  if (WorkingCopy.FontSize > 0) font.setPointSize(WorkingCopy.FontSize);
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(WorkingCopy.FontStyle & fsBold);
  font.setItalic(WorkingCopy.FontStyle & fsItalic);
  font.setUnderline(WorkingCopy.FontStyle & fsUnderline);
  font.setStrikeOut(WorkingCopy.FontStyle & fsStrikeOut);
  if (!Dialogs.PickFont(font)) return;
  // At most 40 bytes are stored, cut on a character boundary, although the field has room for 41.
  StoreField(WorkingCopy.FontName, font.family(), 40);
  // QFont gives -1 for a font sized in pixels; the old FontSize is then kept.
  if (font.pointSize() > 0) WorkingCopy.FontSize = static_cast<uint16_t>(font.pointSize());
  // The style byte is rebuilt from the four flags alone, so any other bits the file held are
  // cleared.
  uint8_t style = 0;
  if (font.bold()) style |= fsBold;
  if (font.italic()) style |= fsItalic;
  if (font.underline()) style |= fsUnderline;
  if (font.strikeOut()) style |= fsStrikeOut;
  WorkingCopy.FontStyle = style;
  ShowFontLabel();
}

// The entry is edited in WorkingCopy and reaches the host only on OK.
void TSetupDlg::AttrBtnClick(int which) {
  if (which < 0 || which >= static_cast<int>(AttrButtons.size()) || !Dialogs.RunAttributeChooser) return;
  TAttrEntry& entry = AttrField(WorkingCopy, which);
  TColorControl chooser(this);
  chooser.setWindowTitle(QString::fromLatin1(kAttrButtons[static_cast<size_t>(which)].Title));
  chooser.SetForegroundColor(entry.Foreground);
  chooser.SetBackgroundColor(entry.Background);
  chooser.FontStyle = entry.Style;
  Dialogs.RunAttributeChooser(chooser);
  // Cancel leaves the chooser's values as they were set.
  entry.Foreground = chooser.ForegroundColor;
  entry.Background = chooser.BackgroundColor;
  entry.Style = chooser.FontStyle;
}

// Focus or a click on a file edit makes it the Browse target; the event is always passed on, so
// the edit still gets it.
bool TSetupDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
    for (size_t i = 0; i < FileEdits.size(); ++i)
      if (watched == FileEdits[i]) BrowseTarget = static_cast<int>(i);
  }
  return QDialog::eventFilter(watched, event);
}

void TSetupDlg::BrowseBtnClick() {
  // Returns when BrowseTarget is not an index into FileEdits or no picker is installed.
  if (BrowseTarget < 0 || BrowseTarget >= btCount || !Dialogs.PickFile) return;
  QLineEdit* edit = FileEdits[static_cast<size_t>(BrowseTarget)];
  // BrowseFilter gives the filter for this edit, and QtFileFilter turns it into the bytes of a Qt
  // filter string; an empty result makes PickFile ask for a directory.
  const QString filter = FieldQString(QtFileFilter(BrowseFilter(BrowseTarget)));
  if (auto name = Dialogs.PickFile(edit->text(), filter)) {
    // The picked name goes only into the edit; it is checked and stored at OK.
    edit->setText(*name);
    edit->setModified(true);
  }
}

// --------------------------------------------------------------- OK / Apply

bool TSetupDlg::CheckFileNames() {
  // Only changed names are measured, in bytes of the local encoding, against kFileNameCapacity.
  // The first name that is too long switches to the Files page, focuses its edit, reports an error
  // and stops OK.
  for (size_t i = 0; i < kFileEdits.size(); ++i) {
    if (FileEdits[i]->text() == FieldQString(WorkingCopy.*(kFileEdits[i].Field))) continue;  // unchanged
    const std::string name = FieldBytes(FileEdits[i]->text());
    if (name.size() <= kFileNameCapacity) continue;
    std::string label = kFileEdits[i].Label;
    // "Log File Name:" becomes "Log File Name" for the message.
    if (!label.empty() && label.back() == ':') label.pop_back();
    TabSet->setCurrentIndex(kFilesPage);
    FileEdits[i]->setFocus();
    Host.Reporter().ReportError(rk::Plain, 0, FileNameTooLongText(label, name));
    return false;
  }
  return true;
}

// Writes straight into the host's record, in kFileEdits order. Each Changed callback runs after
// its field is stored, so the host sees the new name.
void TSetupDlg::TakeFileNames() {
  TSettingsRec& s = Host.Settings();
  for (size_t i = 0; i < kFileEdits.size(); ++i) {
    const TFileEditDef& d = kFileEdits[i];
    TString80& field = s.*(d.Field);
    const std::string name = EditedBytes(FileEdits[i], field, kFileNameCapacity);
    // An unchanged name neither stores nor calls its Changed callback.
    if (name == field.str()) continue;
    field.assign(name);
    if (d.Changed) (Host.*(d.Changed))();
  }
}

// The order below matters: the host's record is set from WorkingCopy first, then overlaid step by
// step, and each host call sees the fields taken before it.
void TSetupDlg::SetupOKBtnClick() {
  // Nothing is taken while a file name does not fit its field.
  if (!CheckFileNames()) return;
  TSettingsRec& s = Host.Settings();

  // 1. The colours, font and attributes chosen here.
  s = WorkingCopy;

  // 2. Display options; the screen width at once.
  SetBool(s.Wrap, WrapBtn->isChecked());
  SetBool(s.LocalEcho, LocalEchoBtn->isChecked());
  SetBool(s.NewLine, NewLineBtn->isChecked());
  SetIndex(s.Emulation, EmulationBox->ItemIndex());
  SetBool(s.LazyScroll, LazyScrollSelect->isChecked());
  SetBool(s.FollowCursor, FollowCursorChk->isChecked());
  SetBool(s.ETXSendAck, ETXACKbox->isChecked());
  SetIndex(s.WideScreen, ScreenSizeBox->ItemIndex());
  // Only byte 1 means wide; a byte kept from a file, such as 5, with no item checked gives 80
  // columns.
  Host.SetScreenWidth(s.WideScreen == 1);

  // 3. Attributes, font and selection colours; Backspace Sends.
  SetIndex(s.BackSpaceSends, BackSpaceSendsBox->ItemIndex());
  // Runs after BackSpaceSends is stored, with colours, font and attributes already copied in.
  Host.ApplyDisplaySettings();

  // 4. File names, each compared with the setting before it is stored.
  TakeFileNames();
  // Host options are set only when they changed.
  if (LogTimeStampChk->isChecked() != Host.LogTimeStamps()) Host.SetLogTimeStamps(LogTimeStampChk->isChecked());
  if (KeepAliveSpin->value() != Host.KeepAliveSeconds()) Host.SetKeepAliveSeconds(KeepAliveSpin->value());

  // 5. Connections.
  SetupApplyBtnClick();

  // 6. The remaining pages.
  TakeTracePage(s);
  TakeTransferPage(s);
  TakeAdvancedPage(s);
  // Keeps WorkingCopy equal to the stored settings for any further use of the dialog.
  WorkingCopy = s;

  // 7.
  accept();
}

// Apply can run alone from its button or as part of OK; it writes only network, FTP, COM port and
// line settings.
void TSetupDlg::SetupApplyBtnClick() {
  TSettingsRec& s = Host.Settings();

  // Network and FTP.
  const std::string newHost = EditedBytes(HostNameEdt, s.HostName);
  // With no port chosen the stored PortIndex is kept.
  const uint8_t newPort = PortEdt->currentIndex() >= 0 ? static_cast<uint8_t>(PortEdt->currentIndex()) : s.PortIndex;
  const bool askNetwork = NetworkChangeNeedsQuestion(s, newHost, newPort, Host.NetworkConnected());
  const std::string ftpHost = EditedBytes(FtpHostNameEdt, s.FtpHostName);
  const std::string ftpUser = EditedBytes(FtpUserNameEdt, s.FtpUserName);
  const std::string ftpPassword = EditedBytes(FtpPasswordEdt, s.FtpPassword);
  const std::string ftpAccount = EditedBytes(FtpAccountEdt, s.FtpAccount);
  const std::string ftpRemote = EditedBytes(FtpRemotePathEdt, s.FtpRemotePath);
  const std::string ftpLocal = EditedBytes(FtpLocalPathEdt, s.FtpLocalPath);
  // Both records get the values; without WorkingCopy, a later OK that copies WorkingCopy over s
  // would undo what Apply stored.
  for (TSettingsRec* r : {&s, &WorkingCopy}) {
    r->HostName.assign(newHost);
    r->PortIndex = newPort;
    r->FtpHostName.assign(ftpHost);
    r->FtpUserName.assign(ftpUser);
    r->FtpPassword.assign(ftpPassword);
    r->FtpAccount.assign(ftpAccount);
    r->FtpRemotePath.assign(ftpRemote);
    r->FtpLocalPath.assign(ftpLocal);
  }
  // The new host and port are already stored when the user is asked; declining keeps them stored
  // but does not reconnect.
  if (askNetwork && Host.Reporter().Show(ConfirmBox(kPortChangedQuestion)) == mr::Ok) Host.ReconnectNetwork();

  // Serial port number.
  const int comIndex = ComPortBox->currentIndex();
  if (comIndex >= 0 && comIndex != s.ComPort) {
    const uint8_t newCom = static_cast<uint8_t>(comIndex);
    // A closed port is only renumbered; an open one is reconnected after the user confirms.
    if (!Host.SerialPortOpen()) {
      s.ComPort = WorkingCopy.ComPort = newCom;
    } else if (Host.Reporter().Show(ConfirmBox(kPortChangedQuestion)) == mr::Ok) {
      s.ComPort = WorkingCopy.ComPort = newCom;
      Host.ReconnectSerial();
    } else {
      // The port stays open, so it stays the stored one: the settings and
      // the open port never disagree.
      ComPortBox->setCurrentIndex(s.ComPort < 4 ? s.ComPort : -1);
    }
  }

  // Line settings; a change reconfigures an open port without closing it.
  TSettingsRec before = s;
  const int stop = StopBitsBox->ItemIndex();
  const int data = DataBitsBox->ItemIndex();
  for (TSettingsRec* r : {&s, &WorkingCopy}) {
    SetIndex(r->BaudRate, BaudRateBox->currentIndex());
    // Item 0 gives StopBits byte 0 and item 1 gives byte 2; with nothing checked the byte is kept.
    if (stop >= 0) r->StopBits = stop == 0 ? 0 : 2;
    // Item 0 gives DataBits 3, item 1 gives 4; with nothing checked the byte is kept.
    if (data >= 0) r->DataBits = data == 0 ? 3 : 4;
    SetIndex(r->Parity, ParityBox->ItemIndex());
    SetIndex(r->FlowControl, FlowControlBox->ItemIndex());
  }
  // Any change to one of these five fields reconfigures the port; ComPort was handled above.
  if (before.FlowControl != s.FlowControl || before.BaudRate != s.BaudRate || before.StopBits != s.StopBits ||
      before.DataBits != s.DataBits || before.Parity != s.Parity)
    Host.ReconfigureSerial();
}

// reject() ends the dialog through done(); WorkingCopy changes are dropped at the next Prepare.
void TSetupDlg::SetupCancelBtnClick() { reject(); }

// Check boxes go through SetBool so non-zero file bytes survive; KestalType is kept when no item
// is chosen.
void TSetupDlg::TakeTracePage(TSettingsRec& s) {
  SetBool(s.DisplayMsgHeader, DisplayMsgHeaderChk->isChecked());
  SetBool(s.DisplayMsgBuffer, DisplayMsgBufferChk->isChecked());
  SetBool(s.DisplayUserBuffer, DisplayUserBufferChk->isChecked());
  SetBool(s.ConvertSetElements, ConvertSetElementsChk->isChecked());
  SetBool(s.BackgroundLogging, BackgroundLoggingChk->isChecked());
  SetBool(s.ColTurnsTrace, ColTurnsTraceChk->isChecked());
  SetBool(s.ColTurnsMiniTrace, ColTurnsMiniTraceChk->isChecked());
  SetIndex(s.KestalType, KestalTypeBox->currentIndex());
}

// Radio groups keep their byte when nothing is checked.
void TSetupDlg::TakeTransferPage(TSettingsRec& s) {
  SetIndex(s.CharDelay, CharDelayBox->ItemIndex());
  SetIndex(s.LineDelay, LineDelayBox->ItemIndex());
  SetIndex(s.EndOfLine, EndOfLineBox->ItemIndex());
  // An untouched field keeps its character (a blank would read back trimmed
  // as an empty field).
  if (WaitCharEdt->text() != WaitCharShown) s.WaitChar = ParseWaitCharText(FieldBytes(WaitCharEdt->text()));
  // The spin ranges 0..100 and 0..50 keep these values inside a byte.
  s.WaitAfterLine = static_cast<uint8_t>(WaitAfterLineSpin->value());
  s.MaxEchoDelay = static_cast<uint8_t>(MaxEchoDelaySpin->value());
  SetBool(s.EOFCtrlZ, EOFCtrlZChk->isChecked());
  SetBool(s.CtrlZEnd, CtrlZEndChk->isChecked());
  SetBool(s.SuppressCtrlChar, SuppressCtrlCharChk->isChecked());
  // Stored as the spin value, 0..100.
  s.SoftKeyDelay = SoftKeyDelaySpin->value();
  SetBool(s.SoftkeyEcho, SoftkeyEchoChk->isChecked());
  SetBool(s.ImprovedProtocol, ImprovedProtocolChk->isChecked());
  // The spin range 1..5 means a stored 0 is written as 1.
  s.PadsRetries = static_cast<uint8_t>(PadsRetriesSpin->value());
  s.PadsDelay = static_cast<uint8_t>(PadsDelaySpin->value());
}

// TelnetPort is always written, as clamped by its 0..32767 spin box.
void TSetupDlg::TakeAdvancedPage(TSettingsRec& s) {
  SetBool(s.EscFlush, EscFlushChk->isChecked());
  SetBool(s.UseTreeview, UseTreeviewChk->isChecked());
  s.TelnetPort = TelnetPortSpin->value();
  SetBool(s.ClrDoesScroll, ClrDoesScrollChk->isChecked());
}

// Runs for accept and reject alike, so screen properties are applied after OK and after Cancel,
// once the base class has closed the dialog.
void TSetupDlg::done(int result) {
  QDialog::done(result);
  Host.ApplyScreenProperties();
}

}  // namespace quv
