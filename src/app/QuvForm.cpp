#include "app/QuvForm.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/FileIo.h"
#include "engine/ui/KeyTranslate.h"
#include "keyboard/ui/QuvSoftK.h"
#include "platform/ProgramDir.h"
#include "platform/SignalWatcher.h"
#include "screen/StringHelpers.h"
#include "screen/ui/QuvClock.h"
#include "settings/SettingsFile.h"

namespace quv {

namespace {
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }
const QString kSettingsFilter = QStringLiteral("QUV Settings (*.QSE *.qse)");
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
}  // namespace

TQUVForm::TQUVForm(const QStringList& args, IMessagePrompt* prompt, QWidget* parent)
    : QMainWindow(parent), Prompt(this) {
  // 1. Program directory and the shared references.
  ProgDir = ProgramDir();
  ErrorReporter.SetPrompt(prompt ? prompt : &Prompt);
  EngineHostObj = std::make_unique<TEngineHost>(this);
  // 2. Run-time defaults and the default settings.
  SettingsRec = DefaultSettings();
  EngineCore = std::make_unique<TEventEngine>(*EngineHostObj, SettingsRec, ErrorReporter);
  EngineHostObj->SetEngine(EngineCore.get());
  ErrorReporter.SetSuspendHook([this](bool on) { EngineCore->Suspended = on; });
  EngineHostObj->OnCutStartupCountdown = [this] {
    if (StartupCountdown > 1) StartupCountdown = 1;
  };
  EngineHostObj->OnRefreshStatusBar = [this] { RefreshStatusBar(); };

  CreateComponents();
  CreateMenus();
  CreateToolBars();
  Actions.value(QStringLiteral("DisConSerialSel"))->setEnabled(false);
  Actions.value(QStringLiteral("DisconNetworkSel"))->setEnabled(false);

  // 5.-7. Bars, geometry, caption and the screen properties.
  SetCaptionFor("");
  ApplyScreenProperties();
  ApplyWindowGeometry();

  // 8. The most recent settings file is the one Save writes to until
  // another one is opened.
  std::vector<std::string> recent = ReadRecentFiles(ProgDir);
  ApplyRecentFiles(recent);
  if (!recent.empty()) CurrentFile = recent.front();

  // 9. Command line.
  ParseCommandLine(args);
  if (!FirstSettingsFile.empty()) {
    OpenQuvSetFile(WithSettingsExtension(FirstSettingsFile));
  } else if (FileExists(ProgDir + kDefaultSettingsName)) {
    OpenQuvSetFile(ProgDir + kDefaultSettingsName);
  }
  EngineCore->UpdateLineParameters(false);

  RefreshStatusBar();
  Signals = new TSignalWatcher(this);
  connect(Signals, &TSignalWatcher::TerminationRequested, this, [this](int) { OrderlyExit(); });
  QuvTimer->start();
}

TQUVForm::~TQUVForm() {
  if (QuvTimer) QuvTimer->stop();
}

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

bool TQUVForm::StartupPanelVisible() const { return QuvStartupPanel && !QuvStartupPanel->isHidden(); }

void TQUVForm::CreateComponents() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QuvToolBar = MakeBarPanel(central, QStringLiteral("QuvToolBar"));
  KESTALToolBar = MakeBarPanel(central, QStringLiteral("KESTALToolBar"));
  ModemToolbar = MakeBarPanel(central, QStringLiteral("ModemToolbar"));

  QuvScreen = new QWidget(central);
  QuvScreen->setObjectName(QStringLiteral("QuvScreen"));
  QuvScreen->setFocusPolicy(Qt::StrongFocus);
  QuvScreen->setAutoFillBackground(true);
  QuvScreen->installEventFilter(this);
  QuvScreen->setMinimumSize(100, 60);

  // The start-up panel covers the screen for at most ten seconds.
  QuvStartupPanel = new QWidget(QuvScreen);
  QuvStartupPanel->setObjectName(QStringLiteral("QuvStartupPanel"));
  QuvStartupPanel->setAutoFillBackground(true);
  QPalette black = QuvStartupPanel->palette();
  black.setColor(QPalette::Window, Qt::black);
  QuvStartupPanel->setPalette(black);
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
  QuvSoftKey->setToolTip(QStringLiteral("dit zullen we eens proberen"));
  QuvSoftKey->OnMouseClk = [this](int i) { EngineCore->StartSoftKey(i); };
  QuvShiftSoftKey->OnMouseClk = [this](int i) { EngineCore->StartSoftKey(12 + i); };
  QuvCntrlSoftKey->OnMouseClk = [this](int i) { EngineCore->StartSoftKey(24 + i); };

  QuvStatusBar = new TQuvClock(central);
  QuvStatusBar->setObjectName(QStringLiteral("QuvStatusBar"));
  QuvStatusBar->SetClockWidth(90);
  QuvStatusBar->LockState = [this](bool& num, bool& caps, bool& scroll) {
    num = EngineCore->NumLock;
    caps = EngineCore->CapsLock;
    scroll = EngineCore->ScrollLock;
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
  QuvTimer->setInterval(100);
  connect(QuvTimer, &QTimer::timeout, this, &TQUVForm::QuvTimerTimer);
}

QAction* TQUVForm::AddCommand(QMenu* menu, const QString& name, const QString& caption, bool enabled) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  a->setEnabled(enabled);
  Actions.insert(name, a);
  return a;
}

void TQUVForm::CreateMenus() {
  // Commands whose work is not in the program yet are present and disabled.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  connect(AddCommand(file, QStringLiteral("OpenSel"), QStringLiteral("&Open")), &QAction::triggered, this,
          &TQUVForm::OpenSelClick);
  connect(AddCommand(file, QStringLiteral("SaveSel"), QStringLiteral("&Save")), &QAction::triggered, this,
          &TQUVForm::SaveSelClick);
  connect(AddCommand(file, QStringLiteral("SaveAsSel"), QStringLiteral("Save &As...")), &QAction::triggered, this,
          &TQUVForm::SaveAsSelClick);
  file->addSeparator();
  AddCommand(file, QStringLiteral("PrintSel"), QStringLiteral("&Print..."), false);
  AddCommand(file, QStringLiteral("PrintSetUpSel"), QStringLiteral("P&rint Setup..."), false);
  file->addSeparator();
  AddCommand(file, QStringLiteral("LogfileSel"), QStringLiteral("&Logfile"), false);
  AddCommand(file, QStringLiteral("ExecuteScriptSel"), QStringLiteral("Execute Script"), false);
  RecentSeparator = file->addSeparator();
  RecentSeparator->setVisible(false);
  for (size_t i = 0; i < PFileNameSel.size(); ++i) {
    QAction* item = AddCommand(file, QStringLiteral("PFileName%1Sel").arg(i + 1), QString());
    item->setVisible(false);
    connect(item, &QAction::triggered, this, [this, item] {
      // The caption is "n. " followed by the name.
      OpenQuvSetFile(S(item->text().mid(3)));
    });
    PFileNameSel[i] = item;
  }
  file->addSeparator();
  connect(AddCommand(file, QStringLiteral("ExitSel"), QStringLiteral("E&xit")), &QAction::triggered, this,
          &TQUVForm::ExitSelClick);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  AddCommand(edit, QStringLiteral("CopySel"), QStringLiteral("&Copy"), false);
  AddCommand(edit, QStringLiteral("PasteSendSel"), QStringLiteral("Paste &Send"), false);
  AddCommand(edit, QStringLiteral("PasteReceiveSel"), QStringLiteral("Paste &Receive"), false);
  AddCommand(edit, QStringLiteral("PastetoDiskSel"), QStringLiteral("Paste to &Disk"), false);
  AddCommand(edit, QStringLiteral("CancelPasteSelClk"), QStringLiteral("Cancel Paste"), false);
  edit->addSeparator();
  AddCommand(edit, QStringLiteral("SelectAllSel"), QStringLiteral("Select &All"), false);
  AddCommand(edit, QStringLiteral("ClearSel"), QStringLiteral("&Clear"), false);
  AddCommand(edit, QStringLiteral("EmptySelect"), QStringLiteral("Empty"), false);
  edit->addSeparator();
  AddCommand(edit, QStringLiteral("AddBookmarkSel"), QStringLiteral("Add &Bookmark"), false);
  AddCommand(edit, QStringLiteral("FindBtn"), QStringLiteral("&Find..."), false);
  AddCommand(edit, QStringLiteral("FindForwardBtn"), QStringLiteral("Find &Next"), false);
  AddCommand(edit, QStringLiteral("FindBackwardBtn"), QStringLiteral("Find &Previous"), false);

  QMenu* setup = menuBar()->addMenu(QStringLiteral("&Setup"));
  AddCommand(setup, QStringLiteral("ConfigureSel"), QStringLiteral("&Configure..."), false);
  setup->addSeparator();
  AddCommand(setup, QStringLiteral("SerialPortSel"), QStringLiteral("Connect &Serial Port"), false);
  AddCommand(setup, QStringLiteral("DisConSerialSel"), QStringLiteral("Disconnect Serial Port"), false);
  AddCommand(setup, QStringLiteral("NetworkPortSel"), QStringLiteral("Connect &Network"), false);
  AddCommand(setup, QStringLiteral("ListenPort1"), QStringLiteral("&Listen Port"), false);
  AddCommand(setup, QStringLiteral("DisconNetworkSel"), QStringLiteral("Disconnect Network"), false);
  setup->addSeparator();
  connect(AddCommand(setup, QStringLiteral("SendBreakClk"), QStringLiteral("Send &Break")), &QAction::triggered,
          this, [this] { EngineCore->SendBreak(); });
  connect(AddCommand(setup, QStringLiteral("ResetTerminalSel"), QStringLiteral("&Reset Terminal")),
          &QAction::triggered, this, &TQUVForm::ResetTerminal);
  setup->addSeparator();
  AddCommand(setup, QStringLiteral("NormalSoftSel"), QStringLiteral("F1-F12"), false);
  AddCommand(setup, QStringLiteral("ShiftSoftSel"), QStringLiteral("Shift F1-F12"), false);
  AddCommand(setup, QStringLiteral("CntrlSoftSel"), QStringLiteral("Cntrl F1-F12"), false);
  AddCommand(setup, QStringLiteral("AnswerBackSel"), QStringLiteral("AnswerBack"), false);
  AddCommand(setup, QStringLiteral("keymapsSel"), QStringLiteral("&Keymaps"), false);
  AddCommand(setup, QStringLiteral("TabsSel"), QStringLiteral("&Tabs"), false);
  setup->addSeparator();
  QAction* sw = AddCommand(setup, QStringLiteral("SwitchSettingsClk"), QStringLiteral("Switch Settings"));
  sw->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  connect(sw, &QAction::triggered, this, &TQUVForm::SwitchSettings);

  QMenu* transfer = menuBar()->addMenu(QStringLiteral("&Transfer"));
  AddCommand(transfer, QStringLiteral("ReceiveAsciiSel"), QStringLiteral("Receive &ASCII..."), false);
  AddCommand(transfer, QStringLiteral("ReceiveBinarySel"), QStringLiteral("Receive &Binary..."), false);
  AddCommand(transfer, QStringLiteral("SendAsciiSel"), QStringLiteral("&Send ASCII..."), false);
  AddCommand(transfer, QStringLiteral("SendVtransSel"), QStringLiteral("Send &Vtrans"), false);
  AddCommand(transfer, QStringLiteral("SimulateSel"), QStringLiteral("Si&mulate..."), false);
  AddCommand(transfer, QStringLiteral("PlaybackSel"), QStringLiteral("&Playback..."), false);
  AddCommand(transfer, QStringLiteral("FTP1"), QStringLiteral("FTP"), false);
  AddCommand(transfer, QStringLiteral("FTP2"), QStringLiteral("FTP"), false)->setVisible(false);
  transfer->addSeparator();
  AddCommand(transfer, QStringLiteral("CancelTransferSel"), QStringLiteral("&Cancel Transfer"), false);

  QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
  struct BarCommand {
    const char* Name;
    const char* Caption;
    QWidget* TQUVForm::*Widget;
    TBool8 TSettingsRec::*Setting;
  };
  const BarCommand bars[] = {
      {"ToolbarOpt", "&Toolbar", &TQUVForm::QuvToolBar, &TSettingsRec::ToolBarVisible},
      {"StatusBarSel", "&Status Bar", nullptr, &TSettingsRec::StatusBarVisible},
      {"KESTALToolBarSel", "&KESTAL Toolbar", &TQUVForm::KESTALToolBar, &TSettingsRec::KestalToolBarVisible},
      {"ModemToolbarSel", "&Modem Toolbar", &TQUVForm::ModemToolbar, &TSettingsRec::ModemToolBarVisible},
      {"SoftKeyToolBarSel", "S&oftkey Toolbar", nullptr, &TSettingsRec::SoftKeyBarVisible},
      {"ShiftSoftkeyToolbarSel", "S&hift Softkey Toolbar", nullptr, &TSettingsRec::ShiftSoftKeyBarVisible},
      {"CntrlSoftkeyToolbarSel", "C&ntrl Softkey Toolbar", nullptr, &TSettingsRec::CntrlSoftKeyBarVisible},
  };
  for (const auto& b : bars) {
    QAction* a = AddCommand(window, QString::fromLatin1(b.Name), QString::fromLatin1(b.Caption));
    a->setCheckable(true);
    const QString name = QString::fromLatin1(b.Name);
    auto setting = b.Setting;
    connect(a, &QAction::triggered, this, [this, name, setting] {
      QWidget* w = nullptr;
      if (name == QLatin1String("ToolbarOpt")) w = QuvToolBar;
      else if (name == QLatin1String("StatusBarSel")) w = QuvStatusBar;
      else if (name == QLatin1String("KESTALToolBarSel")) w = KESTALToolBar;
      else if (name == QLatin1String("ModemToolbarSel")) w = ModemToolbar;
      else if (name == QLatin1String("SoftKeyToolBarSel")) w = QuvSoftKey;
      else if (name == QLatin1String("ShiftSoftkeyToolbarSel")) w = QuvShiftSoftKey;
      else w = QuvCntrlSoftKey;
      ToggleBar(name, w, SettingsRec.*setting);
    });
  }
  window->addSeparator();
  AddCommand(window, QStringLiteral("HorizontalScrollbarSel"), QStringLiteral("&Horizontal Scrollbar"), false);
  AddCommand(window, QStringLiteral("VerticalScrollbarSel"), QStringLiteral("&Vertical Scrollbar"), false);
  AddCommand(window, QStringLiteral("BookmarkSel"), QStringLiteral("&Bookmarks"), false);
  AddCommand(window, QStringLiteral("ConfigureToolbar1"), QStringLiteral("Configure Toolbar"), false);
  window->addSeparator();
  connect(AddCommand(window, QStringLiteral("ScrollBufferOpt"), QStringLiteral("Scroll&Buffer")),
          &QAction::triggered, this, [this] { EngineCore->EnterScrollBackMode(); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(AddCommand(help, QStringLiteral("HelpSel"), QStringLiteral("&Help")), &QAction::triggered, this,
          &TQUVForm::HelpSelClick);
  AddCommand(help, QStringLiteral("DebugSel"), QStringLiteral("&Debug"), false);
  help->addSeparator();
  connect(AddCommand(help, QStringLiteral("AboutSel"), QStringLiteral("&About QUV")), &QAction::triggered, this,
          &TQUVForm::AboutSelClick);
}

void TQUVForm::CreateToolBars() {
  auto addButton = [](QWidget* bar, const QString& name, const QString& text, const QString& tip,
                      QAction* action) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    if (action) {
      QObject::connect(b, &QToolButton::clicked, action, &QAction::trigger);
      b->setEnabled(action->isEnabled());
      QObject::connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
    } else {
      b->setEnabled(false);
    }
    bar->layout()->addWidget(b);
    return b;
  };
  // Main toolbar.
  addButton(QuvToolBar, QStringLiteral("DSBFileOpen"), QStringLiteral("Open"), QStringLiteral("Open settings"),
            Actions.value(QStringLiteral("OpenSel")));
  addButton(QuvToolBar, QStringLiteral("DSBFileSave"), QStringLiteral("Save"), QStringLiteral("Save settings"),
            Actions.value(QStringLiteral("SaveAsSel")));
  addButton(QuvToolBar, QStringLiteral("DSBFileClose"), QStringLiteral("Close"), QStringLiteral("Close File"),
            nullptr);
  addButton(QuvToolBar, QStringLiteral("PrintSelect"), QStringLiteral("Print"), QStringLiteral("Print"),
            Actions.value(QStringLiteral("PrintSel")));
  addButton(QuvToolBar, QStringLiteral("PrintSetupSelect"), QStringLiteral("Setup"), QStringLiteral("Print setup"),
            Actions.value(QStringLiteral("PrintSetUpSel")));
  addButton(QuvToolBar, QStringLiteral("LogonSelect"), QStringLiteral("Log"), QStringLiteral("Log File On/Off"),
            Actions.value(QStringLiteral("LogfileSel")));
  addButton(QuvToolBar, QStringLiteral("DSBCopy"), QStringLiteral("Copy"), QStringLiteral("Copy"),
            Actions.value(QStringLiteral("CopySel")));
  addButton(QuvToolBar, QStringLiteral("DBSFind"), QStringLiteral("Find"), QStringLiteral("Find"),
            Actions.value(QStringLiteral("FindBtn")));
  addButton(QuvToolBar, QStringLiteral("DSBConfigure"), QStringLiteral("Config"), QStringLiteral("Configure"),
            Actions.value(QStringLiteral("ConfigureSel")));
  addButton(QuvToolBar, QStringLiteral("DSBConnectSerialPort"), QStringLiteral("COM"),
            QStringLiteral("Connect serial port"), Actions.value(QStringLiteral("SerialPortSel")));
  addButton(QuvToolBar, QStringLiteral("DSBDisconnectSerialPort"), QStringLiteral("COM off"),
            QStringLiteral("Disconnect serial port"), Actions.value(QStringLiteral("DisConSerialSel")));
  addButton(QuvToolBar, QStringLiteral("DSBConnectNetwork"), QStringLiteral("Net"), QStringLiteral("Connect network"),
            Actions.value(QStringLiteral("NetworkPortSel")));
  addButton(QuvToolBar, QStringLiteral("DSBDisconnectNetwork"), QStringLiteral("Net off"),
            QStringLiteral("Disconnect network"), Actions.value(QStringLiteral("DisconNetworkSel")));
  addButton(QuvToolBar, QStringLiteral("TransmitSelect"), QStringLiteral("Send"), QStringLiteral("Transmit"), nullptr);
  addButton(QuvToolBar, QStringLiteral("ReceiveSelect"), QStringLiteral("Receive"), QStringLiteral("Receive"),
            nullptr);
  addButton(QuvToolBar, QStringLiteral("DSBCancelTransfer"), QStringLiteral("Cancel"),
            QStringLiteral("Cancel transfer"), Actions.value(QStringLiteral("CancelTransferSel")));
  static_cast<QHBoxLayout*>(QuvToolBar->layout())->addStretch();

  // KESTAL toolbar: trace display options and conversions.
  for (const char* caption : {"MH", "MB", "UB", "CS", "TR", "CW", "CB", "DM", "CM", "MI", "CE"}) {
    addButton(KESTALToolBar, QStringLiteral("KestalBtn") + QString::fromLatin1(caption), QString::fromLatin1(caption),
              QString::fromLatin1(caption), nullptr);
  }
  static_cast<QHBoxLayout*>(KESTALToolBar->layout())->addStretch();

  // Modem toolbar.
  addButton(ModemToolbar, QStringLiteral("DBSDial"), QStringLiteral("Dial"), QStringLiteral("Dial"), nullptr);
  addButton(ModemToolbar, QStringLiteral("DBSHangUp"), QStringLiteral("Hang Up"), QStringLiteral("Hang Up"), nullptr);
  addButton(ModemToolbar, QStringLiteral("DBSInitModem"), QStringLiteral("I"), QStringLiteral("Init modem"),
            nullptr);
  DialListBox = new QComboBox(ModemToolbar);
  DialListBox->setObjectName(QStringLiteral("DialListBox"));
  DialListBox->setEditable(true);
  DialListBox->setMaxVisibleItems(10);
  DialListBox->lineEdit()->setMaxLength(32);
  DialStringEdt = new QLineEdit(ModemToolbar);
  DialStringEdt->setObjectName(QStringLiteral("DialStringEdt"));
  DialStringEdt->setMaxLength(32);
  HangUpStringEdt = new QLineEdit(ModemToolbar);
  HangUpStringEdt->setObjectName(QStringLiteral("HangUpStringEdt"));
  HangUpStringEdt->setMaxLength(32);
  InitModemStringEdt = new QLineEdit(ModemToolbar);
  InitModemStringEdt->setObjectName(QStringLiteral("InitModemStringEdt"));
  InitModemStringEdt->setMaxLength(80);
  for (QWidget* w : {static_cast<QWidget*>(DialListBox), static_cast<QWidget*>(DialStringEdt),
                     static_cast<QWidget*>(HangUpStringEdt), static_cast<QWidget*>(InitModemStringEdt)}) {
    w->setEnabled(false);
    ModemToolbar->layout()->addWidget(w);
  }
}

void TQUVForm::ParseCommandLine(const QStringList& args) {
  // One parameter "A,B" or "A B", or the two names as separate arguments.
  if (args.isEmpty()) return;
  std::string param = TrimBlanks(S(args.join(QChar(' '))));
  if (param.empty()) return;
  size_t sep = param.find(' ');
  if (sep == std::string::npos) sep = param.find(',');
  if (sep == std::string::npos) {
    FirstSettingsFile = param;
  } else {
    FirstSettingsFile = param.substr(0, sep);
    SecondSettingsFile = TrimBlanks(param.substr(sep + 1));
  }
}

void TQUVForm::ApplyRecentFiles(const std::vector<std::string>& names) {
  for (size_t i = 0; i < PFileNameSel.size(); ++i) {
    if (i < names.size()) {
      PFileNameSel[i]->setText(QStringLiteral("%1. ").arg(i + 1) + Q(names[i]));
      PFileNameSel[i]->setVisible(true);
    } else {
      PFileNameSel[i]->setVisible(false);
    }
  }
  RecentSeparator->setVisible(!names.empty());
}

void TQUVForm::SetCaptionFor(const std::string& name) { setWindowTitle(Q(SettingsCaption(name))); }

void TQUVForm::ApplyWindowGeometry() {
  // Values from a foreign or damaged file are kept sane.
  const int w = std::clamp(SettingsRec.WindowWidth, 200, 10000);
  const int h = std::clamp(SettingsRec.WindowHeight, 150, 10000);
  const int x = std::clamp(SettingsRec.WindowLeft, -10000, 10000);
  const int y = std::clamp(SettingsRec.WindowTop, -10000, 10000);
  setGeometry(x, y, w, h);
}

void TQUVForm::TakeWindowGeometry() {
  const QRect frame = frameGeometry();
  SettingsRec.WindowLeft = frame.x();
  SettingsRec.WindowTop = frame.y();
  SettingsRec.WindowWidth = width();
  SettingsRec.WindowHeight = height();
}

void TQUVForm::ApplyBarVisibility() {
  QuvToolBar->setVisible(SettingsRec.ToolBarVisible);
  QuvStatusBar->setVisible(SettingsRec.StatusBarVisible);
  KESTALToolBar->setVisible(SettingsRec.KestalToolBarVisible);
  ModemToolbar->setVisible(SettingsRec.ModemToolBarVisible);
  QuvSoftKey->setVisible(SettingsRec.SoftKeyBarVisible);
  QuvShiftSoftKey->setVisible(SettingsRec.ShiftSoftKeyBarVisible);
  QuvCntrlSoftKey->setVisible(SettingsRec.CntrlSoftKeyBarVisible);
  Actions.value(QStringLiteral("ToolbarOpt"))->setChecked(SettingsRec.ToolBarVisible);
  Actions.value(QStringLiteral("StatusBarSel"))->setChecked(SettingsRec.StatusBarVisible);
  Actions.value(QStringLiteral("KESTALToolBarSel"))->setChecked(SettingsRec.KestalToolBarVisible);
  Actions.value(QStringLiteral("ModemToolbarSel"))->setChecked(SettingsRec.ModemToolBarVisible);
  Actions.value(QStringLiteral("SoftKeyToolBarSel"))->setChecked(SettingsRec.SoftKeyBarVisible);
  Actions.value(QStringLiteral("ShiftSoftkeyToolbarSel"))->setChecked(SettingsRec.ShiftSoftKeyBarVisible);
  Actions.value(QStringLiteral("CntrlSoftkeyToolbarSel"))->setChecked(SettingsRec.CntrlSoftKeyBarVisible);
}

void TQUVForm::ToggleBar(const QString& actionName, QWidget* bar, TBool8& setting) {
  // The window grows or shrinks by the bar's height so that the screen keeps its size.
  const bool show = !setting;
  setting = show ? 1 : 0;
  const int barHeight = bar->height() > 0 ? bar->height() : bar->sizeHint().height();
  bar->setVisible(show);
  Actions.value(actionName)->setChecked(show);
  resize(width(), std::max(minimumHeight(), height() + (show ? barHeight : -barHeight)));
}

void TQUVForm::SetSoftKeyTexts() {
  for (int i = 1; i <= 12; ++i) {
    QuvSoftKey->SetHint(i, Q(SettingsRec.SoftKeyStrings[static_cast<size_t>(i - 1)].str()));
    QuvShiftSoftKey->SetHint(i, Q(SettingsRec.SoftKeyStrings[static_cast<size_t>(11 + i)].str()));
    QuvCntrlSoftKey->SetHint(i, Q(SettingsRec.SoftKeyStrings[static_cast<size_t>(23 + i)].str()));
  }
}

void TQUVForm::ApplyScreenProperties() {
  ApplyBarVisibility();
  SetSoftKeyTexts();
  DialStringEdt->setText(Q(SettingsRec.DialString.str()));
  HangUpStringEdt->setText(Q(SettingsRec.HangUpString.str()));
  InitModemStringEdt->setText(Q(SettingsRec.InitModemString.str()));
  QPalette pal = QuvScreen->palette();
  const TColor bg = SettingsRec.BackgroundColor;
  pal.setColor(QPalette::Window, QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
  QuvScreen->setPalette(pal);
  RefreshStatusBar();
}

void TQUVForm::RefreshStatusBar() {
  QuvStatusBar->SetScreenSize(SettingsRec.WideScreen == 1);
  QuvStatusBar->SetConnected(NetworkConnected || SerialOpen);
  QuvStatusBar->TimerStep();
}

void TQUVForm::OpenQuvSetFile(const std::string& name) {
  if (name.empty()) return;
  TSettingsRec rec = SettingsRec;
  TSettingsReadResult result = ReadSettingsFile(name, rec);
  if (result.Status == TSettingsReadStatus::OpenFailed) {
    ErrorReporter.ReportError(rk::FileAccess, result.Code, name);
    return;
  }
  if (result.Status == TSettingsReadStatus::ReadFailed) {
    ErrorReporter.ReportError(rk::FileAccess, result.Code, name);
  } else {
    SettingsRec = rec;
  }
  CurrentFile = name;
  SetCaptionFor(name);
  QApplication::setApplicationDisplayName(Q(BaseNameWithoutExtension(name)));
  ApplyRecentFiles(UpdateRecentFiles(ProgDir, name));
  ApplyWindowGeometry();
  ApplyScreenProperties();
  EngineCore->UpdateLineParameters(NetworkConnected);
}

bool TQUVForm::WriteSettingsFile() {
  uint32_t code = quv::WriteSettingsFile(CurrentFile, SettingsRec);
  if (code != 0) {
    ErrorReporter.ReportError(rk::FileAccess, code, CurrentFile);
    return false;
  }
  return true;
}

void TQUVForm::OpenSelClick() {
  QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open QUV Settings File"), Q(ProgDir),
                                              kSettingsFilter);
  if (!name.isEmpty()) OpenQuvSetFile(S(name));
}

void TQUVForm::SaveSelClick() {
  if (CurrentFile.empty()) {
    SaveAsSelClick();
    return;
  }
  TakeWindowGeometry();
  if (WriteSettingsFile()) ApplyRecentFiles(UpdateRecentFiles(ProgDir, CurrentFile));
}

void TQUVForm::SaveAsSelClick() {
  QString start = CurrentFile.empty() ? Q(ProgDir) : Q(CurrentFile);
  QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Settings to an QUV Settings File"), start,
                                              kSettingsFilter);
  if (name.isEmpty()) return;
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".QSE");
  CurrentFile = S(name);
  TakeWindowGeometry();
  if (WriteSettingsFile()) ApplyRecentFiles(UpdateRecentFiles(ProgDir, CurrentFile));
  SetCaptionFor(CurrentFile);
  QApplication::setApplicationDisplayName(Q(BaseNameWithoutExtension(CurrentFile)));
  Actions.value(QStringLiteral("SaveSel"))->setEnabled(true);
}

void TQUVForm::SwitchSettings() {
  if (FirstSettingsFile.empty() || SecondSettingsFile.empty()) return;
  ActiveSettingsFile = ActiveSettingsFile == 1 ? 2 : 1;
  const std::string& name = ActiveSettingsFile == 1 ? FirstSettingsFile : SecondSettingsFile;
  OpenQuvSetFile(WithSettingsExtension(name));
}

void TQUVForm::QuvTimerTimer() {
  if (StartupCountdown > 0) {
    --StartupCountdown;
    if (StartupCountdown == 0) EndStartupPanel();
  }
  EngineCore->TimerTick();
}

void TQUVForm::EndStartupPanel() {
  StartupCountdown = 0;
  if (QuvStartupPanel) QuvStartupPanel->hide();
}

void TQUVForm::ResetTerminal() {
  // Every transfer, activity and negotiation state ends; the window takes
  // the size of the terminal screen again.
  EngineCore->Activities = 0;
  EngineCore->PasteQueue.clear();
  EngineCore->TimerBusy = false;
  EngineCore->Suspended = false;
  EngineCore->ScrollBackMode = false;
  EngineCore->TransferActive = false;
  if (EngineHostObj->SerialIsOpen()) EngineHostObj->SerialPurgeInput();
  EngineCore->UpdateLineParameters(NetworkConnected);
  RefreshStatusBar();
}

void TQUVForm::AboutSelClick() {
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
  box.exec();
}

void TQUVForm::HelpSelClick() {
  // The user guide is HTML beside the program, or in the source tree's docs/.
  const QStringList candidates = {
      Q(ProgDir) + QStringLiteral("docs/user-guide.html"),
      QCoreApplication::applicationDirPath() + QStringLiteral("/docs/user-guide.html"),
      QCoreApplication::applicationDirPath() + QStringLiteral("/../../docs/user-guide.html"),
  };
  for (const QString& path : candidates) {
    if (QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
      return;
  }
  ErrorReporter.Show(OptionErrorBox(
      "Unable to open Help File.\r\nMake sure QuvWin32.HLP is located in the QUVWIN32 directory"));
}

void TQUVForm::CloseConnectionsAndFiles() {
  // Connections and files of the other parts close here as they arrive.
  NetworkConnected = false;
  SerialOpen = false;
}

void TQUVForm::ExitSelClick() {
  CloseConnectionsAndFiles();
  ExitDone = true;
  close();
}

void TQUVForm::OrderlyExit() {
  SkipQuitQuestion = true;
  close();
}

void TQUVForm::SaveSettingsAtExit() {
  // The settings in use at exit become the defaults of the next start.
  CurrentFile = ProgDir + kDefaultSettingsName;
  TakeWindowGeometry();
  WriteSettingsFile();
}

void TQUVForm::closeEvent(QCloseEvent* event) {
  if (ClosingDone) {
    event->accept();
    return;
  }
  if (!SkipQuitQuestion && ErrorReporter.Show(QuestionBox("Do you really want to quit?")) != mr::Yes) {
    event->ignore();
    return;
  }
  ClosingDone = true;
  QuvTimer->stop();
  SettingsRec.ConnectSerialAtStart = SerialOpen ? 1 : 0;
  SettingsRec.ConnectNetworkAtStart = NetworkConnected ? 1 : 0;
  SaveSettingsAtExit();
  CloseConnectionsAndFiles();
  event->accept();
}

bool TQUVForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QuvScreen) {
    if (event->type() == QEvent::KeyPress) {
      ScreenKeyPress(static_cast<QKeyEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::KeyRelease) {
      ScreenKeyRelease(static_cast<QKeyEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::Resize && QuvStartupPanel) QuvStartupPanel->setGeometry(QuvScreen->rect());
  } else if (StartupPanelVisible() && (event->type() == QEvent::MouseButtonPress ||
                                       event->type() == QEvent::MouseButtonDblClick)) {
    // A click on the start-up panel ends it at the next tick.
    StartupCountdown = 1;
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TQUVForm::ScreenKeyPress(QKeyEvent* e) {
  TEventEngine& engine = *EngineCore;
  engine.KeyPressed = true;
  TKeyTranslation t = TranslateKeyPress(*e, engine.NumLock);
  engine.ShiftKeyDown = t.ShiftDown;
  engine.CtrlKeyDown = t.CtrlDown;
  if (t.NumLockSeen >= 0) engine.NumLock = t.NumLockSeen == 1;
  for (const TKeyEvent& k : t.Records) engine.DispatchEvent(evKey, 0, &k);
}

void TQUVForm::ScreenKeyRelease(QKeyEvent* e) {
  TEventEngine& engine = *EngineCore;
  engine.ShiftKeyDown = false;
  engine.CtrlKeyDown = false;
  switch (LockKeyOf(*e)) {
    case vk::Capital: engine.CapsLock = !engine.CapsLock; break;
    case vk::NumLock: engine.NumLock = !engine.NumLock; break;
    case vk::Scroll: engine.ScrollLock = !engine.ScrollLock; break;
    default: return;
  }
  RefreshStatusBar();
}

}  // namespace quv
