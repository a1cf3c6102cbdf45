/*
 * Session strings are local 8-bit bytes. Q decodes them with DecodeLocalBytes, and S encodes back
 * with the local 8-bit codec.
 */
#include "app/QuvForm.h"
#include "app/QuvMemoForm.h"

#include "app/FtpBinding.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "emulation/TerminalGlyphs.h"
#include "engine/ui/KeyTranslate.h"
#include "engine/ui/LockKeys.h"
#include "keyboard/ui/QuvFKeyDlg.h"
#include "keyboard/ui/QuvKMapForm.h"
#include "keyboard/ui/QuvSoftK.h"
#include "net/ui/ModemToolbar.h"
#include "platform/EngineHost.h"
#include "screen/ui/Browse.h"
#include "screen/ui/ProgressForm.h"
#include "screen/ui/QuvClock.h"
#include "settings/ui/SetupDlg.h"
#include "settings/ui/SetupHost.h"
#include "transfer/ui/PadsForm.h"
#include "transfer/ui/TransferDlg.h"

namespace quv {

namespace {
QString Q(const std::string& s) { return DecodeLocalBytes(s); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }
constexpr int kBarHeight = 30;

// A toolbar panel: a row of buttons on a fixed-height strip.
QWidget* MakeBarPanel(QWidget* parent, const QString& name) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(name);
  bar->setFixedHeight(kBarHeight);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(1);
  return bar;
}

// Uses only the low two bits: 0 none, 1 horizontal, 2 vertical, 3 both. For example, 6 masks to 2,
// vertical.
TScrollStyle ScrollStyleOf(uint8_t bars) {
  static constexpr TScrollStyle kStyles[] = {TScrollStyle::ssNone, TScrollStyle::ssHorizontal, TScrollStyle::ssVertical,
                                             TScrollStyle::ssBoth};
  return kStyles[bars & 3];
}
}  // namespace

// ------------------------------------------------------- configuration dialog

// What the configuration dialog asks of the program: the session's actions.
class TQUVForm::TSetupHost : public ISetupHost {
 public:
  // Every member forwards to the session. The dialog reaches the program only through this object.
  explicit TSetupHost(TSession& s) : S(s) {}
  TSettingsRec& Settings() override { return S.Settings; }
  TErrorReporter& Reporter() override { return S.Reporter; }
  bool SerialPortOpen() override { return S.SerialIsOpen(); }
  void ReconnectSerial() override { S.ReconnectSerial(); }
  void ReconfigureSerial() override { S.ReconfigureSerial(); }
  bool NetworkConnected() override { return S.NetworkConnected(); }
  void ReconnectNetwork() override { S.ReconnectNetwork(); }
  void SetScreenWidth(bool wide) override { S.SetScreenWidth(wide); }
  void ApplyDisplaySettings() override { S.ApplyDisplaySettings(); }
  // Trace files close here once that part exists.
  void LogFileNameChanged() override { S.LogOff(); }
  void ModeFileNameChanged() override {}
  void VardoDirectoryChanged() override { S.VardoDirectoryChanged(); }
  void CommandFileNameChanged() override { S.LoadCommandFile(); }
  bool LogTimeStamps() override { return S.LogTimeStamps(); }
  void SetLogTimeStamps(bool on) override { S.SetLogTimeStamps(on); }
  int KeepAliveSeconds() override { return S.KeepAliveSeconds(); }
  void SetKeepAliveSeconds(int seconds) override { S.SetKeepAliveSeconds(seconds); }
  void EbcdicMapFileNameChanged() override { S.EbcdicMapFileNameChanged(); }
  void ApplyScreenProperties() override { S.View().ApplyScreenProperties(); }

 private:
  // A reference, so the session must outlive this host. The destructor deletes SetupDlg before
  // Platform is reset.
  TSession& S;
};

// ------------------------------------------------------------ creation

QIcon QuvWin32Icon() {
  // Adds one resource image per listed size, so the icon has a picture for each of these sizes.
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/quvwin32-%1.png").arg(size), QSize(size, size));
  return icon;
}

TQUVForm::TQUVForm(const QStringList& args, IMessagePrompt* prompt, QWidget* parent, bool start,
                   const std::string& programDir)
    : QMainWindow(parent), GivenPrompt(prompt), Prompt(this) {
  setWindowIcon(QuvWin32Icon());
  // Created first: every later step takes the session from the platform.
  Platform = std::make_unique<TSessionPlatform>(*this, programDir, this);
  TSession& s = Platform->Session();
  // Before the menus: the FTP pop-ups are enabled once DOFTP is there.
  BindFtpLibrary(s);

  CreateComponents();
  // The toolbars need the actions that the menus create, so this order matters. A toolbar command
  // with no action would be reported as unknown.
  CreateMenus();
  CreateToolBars();
  WireMarking();
  ModemToolbar->Attach(&s.Settings, &s.Engine, &s.Reporter);
  ModemToolbar->SetDialListPath(s.ProgramDir() + "QUVWIN.TEL");
  // The host must exist before the dialog, which keeps a reference to it.
  SetupHost = std::make_unique<TSetupHost>(s);
  SetupDlg = new TSetupDlg(*SetupHost, this);
  SetupDlg->setObjectName(QStringLiteral("TSetupDlg"));

  // The lock keys as the keyboard has them now, where the platform tells.
  bool caps = false, num = false, scroll = false;
  // Only when ReadLockKeys can read them; otherwise the session keeps its own lock state.
  if (ReadLockKeys(caps, num, scroll)) s.SetLockKeys(caps, num, scroll);

  // With start false the session stays unstarted until Start is called. The timer runs either way.
  if (start) Start(args);
  QuvTimer->start();
}

void TQUVForm::Start(const QStringList& args) {
  std::vector<std::string> params;
  // Arguments are passed to the session as local 8-bit strings.
  for (const QString& a : args) params.push_back(S(a));
  Platform->Session().Start(params);
}

TQUVForm::~TQUVForm() {
  // Set first, so that eventFilter, CommandsChanged and RedrawKestalBar do nothing while child
  // widgets are torn down.
  Destroying = true;
  if (QuvTimer) QuvTimer->stop();
  // Widgets that use the session go before it does.
  QuvStartupPanel = nullptr;
  delete SetupDlg;
  SetupDlg = nullptr;
  delete ModemToolbar;
  ModemToolbar = nullptr;
  delete QuvScreen;
  QuvScreen = nullptr;
  // The viewer's widget shows the session's memo lines.
  delete MemoFormPtr;
  MemoFormPtr = nullptr;
  // Last: every widget that refers to the session is gone by now.
  Platform.reset();
}

// Looks up a bar by its object name; an unknown name gives null.
QWidget* TQUVForm::Bar(const QString& name) const {
  if (name == QLatin1String("QuvToolBar")) return QuvToolBar;
  if (name == QLatin1String("KESTALToolBar")) return KESTALToolBar;
  if (name == QLatin1String("ModemToolbar")) return ModemToolbar;
  if (name == QLatin1String("QuvSoftKey")) return QuvSoftKey;
  if (name == QLatin1String("QuvShiftSoftKey")) return QuvShiftSoftKey;
  if (name == QLatin1String("QuvCntrlSoftKey")) return QuvCntrlSoftKey;
  if (name == QLatin1String("QuvStatusBar")) return QuvStatusBar;
  return nullptr;
}

QWidget* TQUVForm::BarWidget(TBar bar) const {
  switch (bar) {
    case TBar::Tool:
      return QuvToolBar;
    case TBar::Kestal:
      return KESTALToolBar;
    case TBar::Modem:
      return ModemToolbar;
    case TBar::CntrlSoftKey:
      return QuvCntrlSoftKey;
    case TBar::ShiftSoftKey:
      return QuvShiftSoftKey;
    case TBar::SoftKey:
      return QuvSoftKey;
    case TBar::Status:
      return QuvStatusBar;
  }
  return nullptr;
}

// False once the panel pointer is cleared or the panel is hidden.
bool TQUVForm::StartupPanelVisible() const { return QuvStartupPanel && !QuvStartupPanel->isHidden(); }

void TQUVForm::CreateComponents() {
  TSession& s = Platform->Session();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QuvToolBar = MakeBarPanel(central, QStringLiteral("QuvToolBar"));
  KESTALToolBar = MakeBarPanel(central, QStringLiteral("KESTALToolBar"));
  ModemToolbar = new TModemToolbar(central);
  ModemToolbar->setObjectName(QStringLiteral("ModemToolbar"));
  ModemToolbar->setFixedHeight(kBarHeight);

  // Widgets are added to the layout in this order further down. The screen takes stretch 1, so it
  // gets all spare height.
  QuvScreen = new TBrowse(central, &s.Screen);
  QuvScreen->setObjectName(QStringLiteral("QuvScreen"));
  QuvScreen->setFocusPolicy(Qt::StrongFocus);
  // Both the screen and its viewport are filtered, because key events can go to either one.
  QuvScreen->installEventFilter(this);
  QuvScreen->viewport()->installEventFilter(this);
  QuvScreen->setMinimumSize(100, 60);
  QuvScreen->GlyphMap = TerminalGlyphMap();

  // The start-up panel covers the screen for at most ten seconds.
  QuvStartupPanel = new QWidget(QuvScreen->viewport());
  QuvStartupPanel->setObjectName(QStringLiteral("QuvStartupPanel"));
  // Black: a style sheet, because the screen's viewport paints its own
  // background under a palette of its children.
  QuvStartupPanel->setAttribute(Qt::WA_StyledBackground, true);
  QuvStartupPanel->setStyleSheet(QStringLiteral("#QuvStartupPanel { background-color: black; }"));
  auto* panelLayout = new QVBoxLayout(QuvStartupPanel);
  auto* mainLabel = new QLabel(QStringLiteral("Kestal Power Platform"), QuvStartupPanel);
  mainLabel->setObjectName(QStringLiteral("MainLabel"));
  QFont big = mainLabel->font();
  big.setPointSize(32);
  mainLabel->setFont(big);
  mainLabel->setStyleSheet(QStringLiteral("color: blue"));
  mainLabel->setAlignment(Qt::AlignCenter);
  auto* secondLabel = new QLabel(QStringLiteral("QUV for Windows - 32 Bit Version"), QuvStartupPanel);
  secondLabel->setStyleSheet(QStringLiteral("color: white"));
  secondLabel->setAlignment(Qt::AlignCenter);
  panelLayout->addStretch();
  panelLayout->addWidget(mainLabel);
  panelLayout->addWidget(secondLabel);
  panelLayout->addStretch();
  // The panel and both labels are filtered, so a click anywhere on the panel reaches eventFilter.
  QuvStartupPanel->installEventFilter(this);
  mainLabel->installEventFilter(this);
  secondLabel->installEventFilter(this);

  QuvCntrlSoftKey = new TQuvSoftK(central);
  QuvCntrlSoftKey->setObjectName(QStringLiteral("QuvCntrlSoftKey"));
  QuvCntrlSoftKey->SetSoftKeyLabel(QStringLiteral("Cntrl-F"));
  QuvShiftSoftKey = new TQuvSoftK(central);
  QuvShiftSoftKey->setObjectName(QStringLiteral("QuvShiftSoftKey"));
  QuvShiftSoftKey->SetSoftKeyLabel(QStringLiteral("Shift-F"));
  QuvSoftKey = new TQuvSoftK(central);
  QuvSoftKey->setObjectName(QStringLiteral("QuvSoftKey"));
  QuvSoftKey->SetSoftKeyLabel(QStringLiteral("F-Keys"));
  // Black 8-point sans-serif captions; the F-Keys bar has a hint of its own
  // until the pointer first rests on one of its keys.
  for (TQuvSoftK* bar : {QuvCntrlSoftKey, QuvShiftSoftKey, QuvSoftKey}) {
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    bar->setFont(f);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::ButtonText, Qt::black);
    bar->setPalette(pal);
  }
  QuvSoftKey->setToolTip(QStringLiteral("dit zullen we eens proberen"));
  // The session numbers all 36 soft keys in one range. Key i is i on the plain bar, 12+i on the
  // Shift bar and 24+i on the Cntrl bar, e.g. Shift bar key 3 is 15.
  QuvSoftKey->OnMouseClk = [&s](int i) { s.SoftKey(i); };
  QuvShiftSoftKey->OnMouseClk = [&s](int i) { s.SoftKey(12 + i); };
  QuvCntrlSoftKey->OnMouseClk = [&s](int i) { s.SoftKey(24 + i); };

  QuvStatusBar = new TQuvClock(central);
  QuvStatusBar->setObjectName(QStringLiteral("QuvStatusBar"));
  QuvStatusBar->SetClockWidth(90);
  // Reads LastStatus, so the clock shows the lock keys as the session last reported them in
  // ShowStatus.
  QuvStatusBar->LockState = [this](bool& num, bool& caps, bool& scroll) {
    num = LastStatus.NumLock;
    caps = LastStatus.CapsLock;
    scroll = LastStatus.ScrollLock;
  };

  layout->addWidget(QuvToolBar);
  layout->addWidget(KESTALToolBar);
  layout->addWidget(ModemToolbar);
  layout->addWidget(QuvScreen, 1);
  layout->addWidget(QuvCntrlSoftKey);
  layout->addWidget(QuvShiftSoftKey);
  layout->addWidget(QuvSoftKey);
  layout->addWidget(QuvStatusBar);
  setCentralWidget(central);

  QuvTimer = new QTimer(this);
  QuvTimer->setObjectName(QStringLiteral("QuvTimer"));
  // The tick that drives both the start-up countdown and Session().TimerTick.
  QuvTimer->setInterval(100);
  connect(QuvTimer, &QTimer::timeout, this, &TQUVForm::QuvTimerTimer);
}

void TQUVForm::CreateMenus() {
  // Every menu item is a command of the session's table, in table order.
  TCommandTable& table = Platform->Session().Commands;
  QHash<QString, QMenu*> menus;
  for (const TCommand& c : table.All()) {
    if (c.Menu.empty()) {
      // A command of a toolbar only: an action of the window itself.
      if (c.Name.empty()) continue;
      QAction* a = new QAction(QString::fromStdString(c.Caption), this);
      a->setObjectName(QString::fromStdString(c.Name));
      // A command without a menu but with a name becomes an action of the window. Toolbars can
      // then still reach it through CommandAction.
      a->setCheckable(c.Toggle);
      const std::string id = c.Id;
      // The id is captured by value. After each run, every action's state is read again.
      connect(a, &QAction::triggered, this, [this, id] {
        Platform->Session().Commands.Run(id);
        CommandsChanged();
      });
      addAction(a);
      Actions.insert(a->objectName(), a);
      continue;
    }
    const QString menuName = QString::fromStdString(c.Menu);
    QMenu* menu = menus.value(menuName, nullptr);
    if (!menu) {
      menu = menuBar()->addMenu(menuName);
      menus.insert(menuName, menu);
    } else if (c.SeparatorBefore) {
      menu->addSeparator();
    }
    QAction* a = menu->addAction(QString::fromStdString(c.Caption));
    a->setObjectName(QString::fromStdString(c.Name));
    a->setCheckable(c.Toggle);
    if (!c.Shortcut.empty()) a->setShortcut(QKeySequence(QString::fromStdString(c.Shortcut)));
    const std::string id = c.Id;
    connect(a, &QAction::triggered, this, [this, id] {
      Platform->Session().Commands.Run(id);
      CommandsChanged();
    });
    Actions.insert(a->objectName(), a);
    // Commands whose names start with "PFileName" are the recent-file slots. They stay hidden
    // until ShowRecentFiles fills them.
    if (c.Name.rfind("PFileName", 0) == 0) {
      a->setVisible(false);
      RecentActions.push_back(a);
    }
  }
  // The second FTP item of the menu is not shown.
  CommandsChanged();
}

void TQUVForm::CreateToolBars() {
  TCommandTable& table = Platform->Session().Commands;
  for (const TToolButton& b : table.ToolButtons()) {
    // Any bar name other than "KESTALToolBar" puts the button on the main toolbar.
    QWidget* bar = b.Bar == "KESTALToolBar" ? KESTALToolBar : QuvToolBar;
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromStdString(b.Name));
    if (bar == KESTALToolBar) KestalButtons.push_back(button);
    button->setText(QString::fromStdString(b.Caption));
    button->setToolTip(QString::fromStdString(b.Tip));
    button->setAutoRaise(true);
    // A button without a command id gets no action; an id that has no action is recorded by
    // CommandAction.
    QAction* action = b.CommandId.empty() ? nullptr : CommandAction(b.CommandId, b.Name.c_str());
    if (const TPopUpMenu* popUp = table.PopUpOf(b.Name)) {
      // The transmit and receive buttons open their pop-up at the button's
      // bottom right corner; a button is usable while one of its items is.
      auto* menu = new QMenu(this);
      menu->setObjectName(QString::fromStdString(popUp->Name));
      for (const std::string& id : popUp->CommandIds)
        if (QAction* a = CommandAction(id, popUp->Name.c_str())) menu->addAction(a);
      // The button is enabled while any item of its pop-up is, and this is checked again on every
      // item change. An empty pop-up leaves the button disabled.
      auto follow = [button, menu] {
        const QList<QAction*> items = menu->actions();
        button->setEnabled(std::any_of(items.begin(), items.end(), [](QAction* a) { return a->isEnabled(); }));
      };
      for (QAction* a : menu->actions()) connect(a, &QAction::changed, button, follow);
      follow();
      connect(button, &QToolButton::clicked, menu,
              [button, menu] { menu->popup(button->mapToGlobal(button->rect().bottomRight())); });
    } else if (action) {
      connect(button, &QToolButton::clicked, action, &QAction::trigger);
      button->setEnabled(action->isEnabled());
      // A toggle of the main toolbar (the log button) stays down while on.
      const bool held = action->isCheckable() && bar == QuvToolBar;
      button->setCheckable(held);
      if (held) button->setChecked(action->isChecked());
      connect(action, &QAction::changed, button, [button, action, held] {
        button->setEnabled(action->isEnabled());
        if (held) button->setChecked(action->isChecked());
      });
    } else {
      button->setEnabled(false);
    }
    bar->layout()->addWidget(button);
  }
  // The trailing stretch keeps the buttons packed to the left. The casts hold because MakeBarPanel
  // gives every panel a QHBoxLayout.
  static_cast<QHBoxLayout*>(QuvToolBar->layout())->addStretch();
  static_cast<QHBoxLayout*>(KESTALToolBar->layout())->addStretch();
}

// Returns null for an unknown id or for a command with no action. The miss is kept in
// UnknownCommandIds as "where: id", e.g. a pop-up's name and the id.
QAction* TQUVForm::CommandAction(const std::string& id, const char* where) {
  const TCommand* c = Platform->Session().Commands.Find(id);
  QAction* a = c ? Actions.value(QString::fromStdString(c->Name), nullptr) : nullptr;
  if (!a) {
    const QString item = QString::fromLatin1(where) + QStringLiteral(": ") + QString::fromStdString(id);
    UnknownCommandIds << item;
    qWarning("QuvWin32: no command for the item %s", qPrintable(item));
  }
  return a;
}

// ------------------------------------------------------------ IQuvView

int TQUVForm::ShowMessage(const TMessageBox& box) {
  // A prompt given to the constructor takes precedence over the window's own.
  if (GivenPrompt) return GivenPrompt->ShowMessage(box);
  return Prompt.ShowMessage(box);
}

void TQUVForm::AnswerMessage(int result) { TQtMessagePrompt::AnswerInnermostBox(result); }

void TQUVForm::CloseMessages() {
  // New boxes are refused first, so none can open while the open ones close. The progress dialog
  // is left open.
  TQtMessagePrompt::SetRefuseBoxes(true);
  TQtMessagePrompt::CloseOpenBoxes();
  // Any other modal dialog (configuration, about, file choosers) closes too.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog->isVisible() && dialog != ProgressDlg.data()) dialog->reject();
  }
}

void TQUVForm::Beep() { QApplication::beep(); }

void TQUVForm::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

void TQUVForm::SetApplicationTitle(const std::string& title) { QApplication::setApplicationDisplayName(Q(title)); }

void TQUVForm::ShowStatus(const TStatusView& status) {
  // Stored before the null check, so the clock's LockState always sees the latest report.
  LastStatus = status;
  if (!QuvStatusBar) return;
  QuvStatusBar->SetScreenSize(status.WideScreen);
  QuvStatusBar->SetConnected(status.Connected);
  QuvStatusBar->setToolTip(status.SshConnection.empty() ? QString() : Q("connection: " + status.SshConnection));
  QuvStatusBar->SetLinesInBuffer(status.LinesInBuffer);
  QuvStatusBar->SetTraceStatus(status.Trace);
  QuvStatusBar->SetLogStatus(status.Log);
  QuvStatusBar->SetMiniStatus(status.Mini);
  // The transfer gauge: the range first, so that the position is accepted.
  if (status.Gauge) {
    // The maximum is at least 1, and progress never exceeds it. For example, GaugeMax 0 and
    // progress 5 give 1 of 1.
    QuvStatusBar->SetGaugeMax(std::max<int64_t>(status.GaugeMax, 1));
    QuvStatusBar->SetGaugeProgress(std::min<int64_t>(status.GaugeProgress, std::max<int64_t>(status.GaugeMax, 1)));
  }
  QuvStatusBar->SetGauge(status.Gauge);
  QuvStatusBar->update();
}

void TQUVForm::CommandsChanged() {
  // Does nothing while the window is destroyed or before the platform exists. Commands without an
  // action are skipped.
  if (Destroying || !Platform) return;
  const TCommandTable& table = Platform->Session().Commands;
  for (const TCommand& c : table.All()) {
    QAction* a = Actions.value(QString::fromStdString(c.Name), nullptr);
    if (!a) continue;
    a->setEnabled(table.IsEnabled(c));
    if (c.Toggle) a->setChecked(table.IsChecked(c));
  }
  RedrawKestalBar();
}

void TQUVForm::RedrawKestalBar() {
  // A trace option that is on shows bold and underlined in black, one that
  // is off plain in blue; CW, CB and DM are always underlined in blue.
  if (Destroying || !Platform) return;
  const TCommandTable& table = Platform->Session().Commands;
  for (QToolButton* b : KestalButtons) {
    const TCommand* c = table.FindByName(b->objectName().toStdString());
    const QString caption = b->text();
    QString style = QStringLiteral("color: blue;");
    // A checked toggle wins over the CW, CB and DM styling.
    if (c && c->Toggle && table.IsChecked(*c))
      style = QStringLiteral("color: black; font-weight: bold; text-decoration: underline;");
    else if (caption == QLatin1String("CW") || caption == QLatin1String("CB") || caption == QLatin1String("DM"))
      style = QStringLiteral("color: blue; text-decoration: underline;");
    b->setStyleSheet(style);
  }
}

void TQUVForm::ShowRecentFiles(const std::vector<std::string>& names) {
  // Slots past the number of names are hidden, and names past the number of slots are not shown.
  for (size_t i = 0; i < RecentActions.size(); ++i) {
    QAction* item = RecentActions[i];
    if (i < names.size()) {
      // "n. " and the name; the menu shows no access key in the name.
      QString name = Q(names[i]);
      // Doubling '&' shows it literally instead of making a mnemonic. For example, "A&B" as the
      // first name becomes "1. A&&B".
      name.replace(QChar('&'), QStringLiteral("&&"));
      item->setText(QStringLiteral("%1. ").arg(i + 1) + name);
      item->setVisible(true);
    } else {
      item->setVisible(false);
    }
  }
  CommandsChanged();
}

void TQUVForm::SetSoftKeyTexts() {
  const TSettingsRec& st = Settings();
  // SoftKeyStrings holds 0 to 11 for plain keys, 12 to 23 for Shift and 24 to 35 for Cntrl. Key 1
  // reads 0, 12 and 24; key 12 reads 11, 23 and 35.
  for (int i = 1; i <= 12; ++i) {
    QuvSoftKey->SetHint(i, Q(st.SoftKeyStrings[static_cast<size_t>(i - 1)].str()));
    QuvShiftSoftKey->SetHint(i, Q(st.SoftKeyStrings[static_cast<size_t>(11 + i)].str()));
    QuvCntrlSoftKey->SetHint(i, Q(st.SoftKeyStrings[static_cast<size_t>(23 + i)].str()));
  }
}

void TQUVForm::ApplyBarVisibility() {
  const TSettingsRec& st = Settings();
  QuvToolBar->setVisible(st.ToolBarVisible);
  QuvStatusBar->setVisible(st.StatusBarVisible);
  KESTALToolBar->setVisible(st.KestalToolBarVisible);
  ModemToolbar->setVisible(st.ModemToolBarVisible);
  QuvSoftKey->setVisible(st.SoftKeyBarVisible);
  QuvShiftSoftKey->setVisible(st.ShiftSoftKeyBarVisible);
  QuvCntrlSoftKey->setVisible(st.CntrlSoftKeyBarVisible);
}

void TQUVForm::ApplyScreenProperties() {
  if (!QuvScreen) return;
  const TSettingsRec& st = Settings();
  QuvScreen->SetBookMarkVisible(st.BookmarkVisible != 0);
  // Font, colours, scroll bars and options of the screen.
  QFont font(Q(st.FontName.str()));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // The font size is clamped to 4 to 72 points, e.g. 0 becomes 4.
  font.setPointSize(std::clamp<int>(st.FontSize, 4, 72));
  font.setBold(st.FontStyle & fsBold);
  font.setItalic(st.FontStyle & fsItalic);
  font.setUnderline(st.FontStyle & fsUnderline);
  font.setStrikeOut(st.FontStyle & fsStrikeOut);
  // Even an unchanged font makes the screen measure again, because attribute fonts may have
  // changed.
  if (font != QuvScreen->BrowseFont())
    QuvScreen->SetBrowseFont(font);
  else
    QuvScreen->FontChanged();  // attributes may have new fonts: measure again
  const TColor bg = st.BackgroundColor;
  // Red is in the low byte. For example, 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
  QuvScreen->Color = QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF);
  // In scroll-back the scroll bars are left as they are. LeaveScrollBack applies the setting
  // again.
  if (!QuvScreen->InScrollBack()) QuvScreen->SetScrollBars(ScrollStyleOf(st.ScrollBars));
  TBrowserOptions options = bo::FixedPitchOnly;
  if (st.FollowCursor) options |= bo::AutoTracking;
  if (st.LazyScroll) options |= bo::LazyWrite;
  if (QuvScreen->InScrollBack()) options |= bo::MarkCursorLine | bo::ListBox;
  QuvScreen->SetOptions(options);
  QuvScreen->viewport()->update();
  ApplyBarVisibility();
  SetSoftKeyTexts();
  ModemToolbar->LoadFromSettings();
  CommandsChanged();
}

void TQUVForm::BarToggled(TBar bar, bool visible) {
  // The window grows or shrinks by the bar's height so that the screen
  // keeps its size.
  QWidget* w = BarWidget(bar);
  if (!w) return;
  // Measured before the bar is hidden. A bar not laid out yet (height 0) uses its size hint.
  const int barHeight = w->height() > 0 ? w->height() : w->sizeHint().height();
  w->setVisible(visible);
  if (bar == TBar::Modem && !visible) ModemToolbar->ClearDialList();
  // The new height never drops below the window's minimum height.
  resize(width(), std::max(minimumHeight(), height() + (visible ? barHeight : -barHeight)));
}

void TQUVForm::ScrollBarToggled(bool horizontal, bool on) {
  // The window changes by a fixed 18 pixels in the direction of the bar that was toggled.
  if (horizontal)
    resize(width(), height() + (on ? 18 : -18));
  else
    resize(width() + (on ? 18 : -18), height());
}

void TQUVForm::FitTerminal(int cols, int rows) {
  // Skipped until character sizes are known, which avoids a resize to nonsense.
  if (QuvScreen->XCharSize() <= 0 || QuvScreen->YCharSize() <= 0) return;
  const QSize view = QuvScreen->viewport()->size();
  // Sizes the viewport to cols by rows characters plus 2 pixels. For example, 80 columns of 8
  // pixels in a 600-pixel viewport make the window 42 pixels wider.
  resize(width() + QuvScreen->XCharSize() * cols + 2 - view.width(),
         height() + QuvScreen->YCharSize() * rows + 2 - view.height());
}

TWindowGeometry TQUVForm::WindowGeometry() {
  // The frame's position (where the window manager places it) and the
  // client size: what SetWindowGeometry gives back.
  const QRect frame = frameGeometry();
  return TWindowGeometry{frame.x(), frame.y(), width(), height()};
}

void TQUVForm::SetWindowGeometry(const TWindowGeometry& g) {
  // Values from a foreign or damaged file are kept sane.
  const int w = std::clamp(g.Width, 200, 10000);
  const int h = std::clamp(g.Height, 150, 10000);
  const int x = std::clamp(g.Left, -10000, 10000);
  const int y = std::clamp(g.Top, -10000, 10000);
  // move() places the frame, resize() sizes the client area: the window
  // comes back where it was, not shifted by its frame.
  resize(w, h);
  move(x, y);
}

void TQUVForm::CutStartupCountdown() {
  // Only shortens the countdown, so the panel ends at the next tick. A finished countdown (0)
  // stays 0.
  if (StartupCountdown > 1) StartupCountdown = 1;
}

void TQUVForm::EnterScrollBack() {
  QuvScreen->EnterScrollBack();
  CommandsChanged();
}

void TQUVForm::LeaveScrollBack() {
  QuvScreen->LeaveScrollBack(ScrollStyleOf(Settings().ScrollBars));
  CommandsChanged();
}

void TQUVForm::RequestClose() {
  // Closing inside a receive loop, or while the start is still running,
  // would pull the session out from under it: it waits until they returned.
  if (!Platform->Session().CanCloseNow()) {
    // Retries every 10 ms until the session can close; close() then goes through closeEvent.
    QTimer::singleShot(10, this, &TQUVForm::RequestClose);
    return;
  }
  close();
}

std::optional<std::string> TQUVForm::ChooseFile(TFileChoice kind, const std::string& title, const std::string& filter,
                                                const std::string& start) {
  QString name;
  SessionRef().RunModal([&] {
    // "Text (*.txt)|*.txt|All (*)|*": the descriptions, one per line.
    QString qtFilter = Q(filter);
    if (qtFilter.contains(QLatin1Char('|'))) {
      // Parts alternate description and pattern, and only the descriptions are kept. "Text
      // (*.txt)|*.txt|All (*)|*" becomes "Text (*.txt);;All (*)". A filter without '|' is used as
      // it is.
      const QStringList parts = qtFilter.split(QLatin1Char('|'));
      QStringList names;
      for (qsizetype i = 0; i < parts.size(); i += 2) names << parts[i];
      qtFilter = names.join(QStringLiteral(";;"));
    }
    // Saving asks its own overwrite question (or appends): not twice.
    name = kind == TFileChoice::Open ? QFileDialog::getOpenFileName(this, Q(title), Q(start), qtFilter)
                                     : QFileDialog::getSaveFileName(this, Q(title), Q(start), qtFilter, nullptr,
                                                                    QFileDialog::DontConfirmOverwrite);
  });
  // A cancelled chooser gives an empty name, which becomes nullopt.
  if (name.isEmpty()) return std::nullopt;
  return S(name);
}

std::optional<std::string> TQUVForm::ChooseHistoryLine(const std::vector<std::string>& lines,
                                                       const std::string& selected) {
  // The repeat edit box: a borderless edit line over the caret row, as wide
  // as the screen, with the typed lines to drop down.
  QDialog box(this, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  box.setObjectName(QStringLiteral("TRepeatEditBoxForm"));
  auto* layout = new QVBoxLayout(&box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* combo = new QComboBox(&box);
  combo->setObjectName(QStringLiteral("RepeatEditBox"));
  combo->setEditable(true);
  combo->setMaxVisibleItems(8);
  // NoInsert: an edited line is returned but never added to the list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  // Courier 10 points on aqua.
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::TypeWriter);
  courier.setPointSize(10);
  combo->setFont(courier);
  combo->setStyleSheet(QStringLiteral("QComboBox, QComboBox QLineEdit { background: aqua; }"));
  for (const std::string& l : lines) combo->addItem(QString::fromLocal8Bit(l.data(), static_cast<int>(l.size())));
  combo->setEditText(QString::fromLocal8Bit(selected.data(), static_cast<int>(selected.size())));
  layout->addWidget(combo);
  connect(combo->lineEdit(), &QLineEdit::returnPressed, &box, &QDialog::accept);
  // After every step through the list the whole text is selected; Enter in
  // the dropped-down list only takes its line.
  QLineEdit* edit = combo->lineEdit();
  // Deferred to the event loop, so the selection happens after the combo has put in its new text.
  connect(combo, &QComboBox::currentIndexChanged, edit, [edit] { QTimer::singleShot(0, edit, &QLineEdit::selectAll); });
  connect(combo, &QComboBox::activated, edit, [edit] { QTimer::singleShot(0, edit, &QLineEdit::selectAll); });
  // The list wraps: Up on the first line shows the last, Down on the last
  // the first.
  struct TWrap : QObject {
    QComboBox* Combo;
    // Parented to the combo, so it is deleted with it.
    explicit TWrap(QComboBox* c) : QObject(c), Combo(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // Only Up at the first line and Down at the last are taken. Every other key, and any key on
      // an empty list, goes on as normal.
      if (e->type() != QEvent::KeyPress || Combo->count() == 0) return false;
      const int key = static_cast<QKeyEvent*>(e)->key();
      const int last = Combo->count() - 1;
      if (key == Qt::Key_Up && Combo->currentIndex() <= 0) {
        Combo->setCurrentIndex(last);
      } else if (key == Qt::Key_Down && Combo->currentIndex() >= last) {
        Combo->setCurrentIndex(0);
      } else {
        return false;
      }
      Combo->lineEdit()->selectAll();
      return true;
    }
  };
  edit->installEventFilter(new TWrap(combo));
  edit->selectAll();
  const QRect caret = QuvScreen->CaretRect();
  const QPoint at = QuvScreen->mapToGlobal(QPoint(0, caret.top()));
  // The box's top is at the caret row in global coordinates, it spans the whole screen width, and
  // it is one combo high.
  box.setGeometry(at.x(), at.y(), QuvScreen->width(), combo->sizeHint().height());
  combo->setFocus();
  int result = QDialog::Rejected;
  SessionRef().RunModal([&] { result = box.exec(); });
  if (result != QDialog::Accepted) return std::nullopt;
  // The typed text, which need not be one of the listed lines.
  const QByteArray text = combo->currentText().toLocal8Bit();
  return std::string(text.constData(), static_cast<size_t>(text.size()));
}

// Modal windows: a request of the control socket that opened one is
// answered once it shows; the user works in it.
void TQUVForm::OpenConfiguration() {
  // Every modal window runs inside the session's RunModal.
  SessionRef().RunModal([this] { SetupDlg->Execute(); });
}

bool TQUVForm::EditTransfer(TTransferDialog& dialog) {
  bool ok = false;
  SessionRef().RunModal([&] { ok = TTransferDlg::Edit(this, dialog); });
  return ok;
}

bool TQUVForm::EditSoftKeys(const std::string& caption, std::vector<std::string>& texts) {
  // Created on first use and kept for later calls.
  if (!QuvFKeyDlg) {
    QuvFKeyDlg = new TQuvFKeyDlg(this);
    QuvFKeyDlg->OnHelp = [this] { OpenHelp(); };
  }
  bool ok = false;
  SessionRef().RunModal([&] { ok = QuvFKeyDlg->Execute(Q(caption), texts); });
  return ok;
}

void TQUVForm::OpenKeyMapWindow() {
  TSession& s = Platform->Session();
  // The form and its lambdas live only on this stack frame. They are valid only while RunModal
  // runs.
  TQuvKMapForm form(this);
  form.OnOk = [&s](const std::vector<std::string>& lines) { s.KeyMapWindowOk(lines); };
  form.OnLoad = [&s] { return s.KeyMapWindowLoad(); };
  form.OnHelp = [this] { OpenHelp(); };
  form.AddForm->NumLockState = [&s] { return s.Engine.NumLock; };
  form.AddForm->OnHelp = [this] { OpenHelp(); };
  s.RunModal([&] { form.Execute(s.KeyMapLines(TLineForm::List)); });
}

void TQUVForm::ShowAbout() {
  QDialog box(this);
  box.setObjectName(QStringLiteral("TAboutBox"));
  box.setWindowTitle(QStringLiteral("About QUV"));
  auto* layout = new QVBoxLayout(&box);
  for (const char* line :
       {"Product Name : QUV for Windows - 32 Bit Version", "Version : 0.46", "Last Modified : September 30, 1999."})
    layout->addWidget(new QLabel(QString::fromLatin1(line), &box));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  SessionRef().RunModal([&] { box.exec(); });
}

bool TQUVForm::OpenHelp() { return OpenUserGuide(); }

IProgress* TQUVForm::Progress() {
  // Created lazily. If the dialog was deleted, the pointer reads null and a new one is made.
  if (!ProgressDlg) {
    ProgressDlg = new TProgressForm(this);
    ProgressDlg->setObjectName(QStringLiteral("TProgressForm"));
  }
  return ProgressDlg;
}

void TQUVForm::ShowPadsWindow(bool show) {
  if (show) {
    // The pads window is created once and refreshed each time it is shown.
    if (!PadsFormPtr) PadsFormPtr = new TPadsForm(*SessionRef().Pads, this);
    PadsFormPtr->Refresh();
    PadsFormPtr->open();
    PadsFormPtr->CommandEdt->setFocus();
  } else if (PadsFormPtr) {
    PadsFormPtr->hide();
  }
}

void TQUVForm::PadsChanged() {
  if (PadsFormPtr) PadsFormPtr->Refresh();
}

void TQUVForm::SetBusy(bool busy) {
  // The guard keeps the override cursor stack balanced: one restore for each set.
  if (busy == Busy) return;
  Busy = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// The clipboard holds Unicode; the screen's bytes are Latin-1 both ways.
bool TQUVForm::ClipboardHasText() { return !QGuiApplication::clipboard()->text().isEmpty(); }

std::string TQUVForm::ClipboardText() {
  // toLatin1 gives "?" for every character outside Latin-1.
  return QGuiApplication::clipboard()->text().toLatin1().toStdString();
}

void TQUVForm::SetClipboardText(const std::string& latin1) {
  QGuiApplication::clipboard()->setText(QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size())));
}

void TQUVForm::ClearClipboard() { QGuiApplication::clipboard()->clear(); }

// ------------------------------------------------------------ timer, end

void TQUVForm::QuvTimerTimer() {
  // Counts down one tick at a time and hides the panel exactly when it reaches 0. A countdown
  // already at 0 stays there.
  if (StartupCountdown > 0) {
    --StartupCountdown;
    if (StartupCountdown == 0) EndStartupPanel();
  }
  Platform->Session().TimerTick();
}

void TQUVForm::EndStartupPanel() {
  StartupCountdown = 0;
  if (QuvStartupPanel) QuvStartupPanel->hide();
}

void TQUVForm::OrderlyExit() { Platform->Session().RequestEnd(); }

void TQUVForm::closeEvent(QCloseEvent* event) {
  TSession& s = Platform->Session();
  // A session that is already closed lets the window close without asking again.
  if (s.Closed()) {
    event->accept();
    return;
  }
  if (!s.CanCloseNow()) {
    // Asked from inside a receive loop or the start: close once it returned.
    event->ignore();
    QTimer::singleShot(10, this, &TQUVForm::RequestClose);
    return;
  }
  // The session may refuse, e.g. when the user cancels its closing question, and the window then
  // stays open.
  if (!s.Close(true)) {
    event->ignore();
    return;
  }
  QuvTimer->stop();
  event->accept();
}

// ------------------------------------------------------------ keys

bool TQUVForm::eventFilter(QObject* watched, QEvent* event) {
  // Widgets being destroyed with the window still send events.
  if (Destroying) return false;
  // Screen key events are consumed here and never reach the screen widget. A resize keeps the
  // start-up panel covering the viewport.
  if (watched == QuvScreen || (QuvScreen && watched == QuvScreen->viewport())) {
    if (event->type() == QEvent::KeyPress) {
      ScreenKeyPress(static_cast<QKeyEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::KeyRelease) {
      ScreenKeyRelease(static_cast<QKeyEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::Resize && QuvStartupPanel) QuvStartupPanel->setGeometry(QuvScreen->viewport()->rect());
  } else if (StartupPanelVisible() &&
             (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    // A click on the start-up panel ends it at the next tick.
    StartupCountdown = 1;
    // The click is consumed, so the labels and panel do nothing else with it.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TQUVForm::ScreenKeyPress(QKeyEvent* e) {
  TSession& s = Platform->Session();
  const int key = e->key();
  // Scroll-back mode: the screen's own keys move through the buffer; Esc
  // goes to the session, which leaves the mode.
  if (s.Engine.ScrollBackMode && key != Qt::Key_Escape) {
    // A cursor key forgets the last search: the next Find Next starts anew.
    if (QuvScreen->BrowseKey(key, e->modifiers())) s.Finder.Forget();
    return;
  }
  // Shift+Page Up/Down and Shift+Home/End scroll the view and send nothing.
  if (!s.Engine.ScrollBackMode && QuvScreen->ViewScrollKey(key, e->modifiers())) return;
  // One key press may give several records. KeyDown reports the modifier state before the records
  // are sent.
  TKeyTranslation t = TranslateKeyPress(*e, s.Engine.NumLock);
  s.KeyDown(t.ShiftDown, t.CtrlDown, t.NumLockSeen);
  for (const TKeyEvent& k : t.Records) s.Key(k);
}

void TQUVForm::ScreenKeyRelease(QKeyEvent* e) {
  TSession& s = Platform->Session();
  // The session only learns which lock key, if any, was released.
  s.KeyUp(LockKeyOf(*e));
}

}  // namespace quv
