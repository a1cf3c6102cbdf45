#include "app/QuvForm.h"

#include <algorithm>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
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

#include "base/FileIo.h"
#include "base/SysError.h"
#include "emulation/ui/TerminalGlyphs.h"
#include "net/Telnet.h"
#include "net/ui/ModemToolbar.h"
#include "settings/ui/SetupDlg.h"
#include "settings/ui/SetupHost.h"
#include "platform/SerialBackendPosix.h"
#include "platform/Sockets.h"
#include "screen/ui/Browse.h"
#include "screen/ui/ProgressForm.h"
#include "serial/CommPorts.h"
#include "engine/ui/KeyTranslate.h"
#include "keyboard/ui/QuvSoftK.h"
#include "platform/ProgramDir.h"
#include "base/StringHelpers.h"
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

// ------------------------------------------------------- configuration dialog

// What the configuration dialog asks of the window.
class TQUVForm::TSetupHost : public ISetupHost {
 public:
  explicit TSetupHost(TQUVForm& form) : Form(form) {}
  TSettingsRec& Settings() override { return Form.Session->Settings; }
  TErrorReporter& Reporter() override { return Form.Session->Reporter; }
  bool SerialPortOpen() override { return Form.SerialOpen; }
  void ReconnectSerial() override {
    Form.Connection(conn::KindSerial, conn::ActionClose);
    Form.Connection(conn::KindSerial, conn::ActionOpen);
  }
  void ReconfigureSerial() override {
    if (Form.SerialOpen) Form.SerialConnection->ReconfigurePort();
    Form.Session->Engine.UpdateLineParameters(Form.NetworkIsConnected());
  }
  bool NetworkConnected() override { return Form.Network->NetworkConnected(); }
  void ReconnectNetwork() override {
    Form.Connection(conn::KindNetwork, conn::ActionClose);
    Form.ConnectNetworkClick();
  }
  void SetScreenWidth(bool) override { Form.RefreshStatusBar(); }
  void ApplyDisplaySettings() override {
    Form.Session->Terminal.AcceptSettings();
    Form.ApplyScreenProperties();
  }
  // Logs, trace files and command files close here once those parts exist.
  void LogFileNameChanged() override {}
  void ModeFileNameChanged() override {}
  void VardoDirectoryChanged() override {}
  void CommandFileNameChanged() override {}
  void EbcdicMapFileNameChanged() override {
    LoadEbcdicMap(Form.Session->Ebcdic, Form.Session->Settings.EBCDICMapFileName.str(), Form.Session->Reporter);
  }
  void ApplyScreenProperties() override { Form.ApplyScreenProperties(); }

 private:
  TQUVForm& Form;
};

TQUVForm::TQUVForm(const QStringList& args, IMessagePrompt* prompt, QWidget* parent)
    : QMainWindow(parent), Prompt(this) {
  // 1. Program directory and the shared references.
  ProgDir = ProgramDir();
  EngineHostObj = std::make_unique<TEngineHost>(this);
  // 2. Run-time defaults and the default settings.
  Session = std::make_unique<TSession>(*EngineHostObj);
  Session->Reporter.SetPrompt(prompt ? prompt : &Prompt);
  EngineHostObj->SetEngine(&Session->Engine);
  EngineHostObj->OnCutStartupCountdown = [this] {
    if (StartupCountdown > 1) StartupCountdown = 1;
  };
  EngineHostObj->OnRefreshStatusBar = [this] { RefreshStatusBar(); };

  CreateComponents();
  CreateMenus();
  CreateToolBars();
  CreateConnections();
  ModemToolbar->Attach(&Session->Settings, &Session->Engine, &Session->Reporter);
  ModemToolbar->SetDialListPath(ProgDir + "QUVWIN.TEL");
  SetupHost = std::make_unique<TSetupHost>(*this);
  SetupDlg = new TSetupDlg(*SetupHost, this);
  SetupDlg->setObjectName(QStringLiteral("TSetupDlg"));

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
  Session->Engine.UpdateLineParameters(false);

  // 10. Connections the settings ask for.
  if (Session->Settings.ConnectSerialAtStart) ConnectSerialClick();
  if (Session->Settings.ConnectNetworkAtStart) ConnectNetworkClick();

  // 11.-13. The day's screen background file, the screen, the log-in line.
  OpenScreenBackgroundFile();
  TBrowseModel& screen = Session->Screen;
  TTerminal& terminal = Session->Terminal;
  while (screen.Count() < 101) screen.AddLine(std::string(132, ' '), terminal.State.CurAttr, false);
  terminal.State.CursorCol = 1;
  terminal.State.CursorRow = 24;
  terminal.UpdateCursor();
  terminal.Transfer.Folder = ProgDir;
  WriteLoggedInLine();

  RefreshStatusBar();
  QuvTimer->start();
}

TQUVForm::~TQUVForm() {
  Destroying = true;
  if (QuvTimer) QuvTimer->stop();
  // The port's event thread hands events to this window: close it first.
  if (QuvComm && QuvComm->Enabled()) {
    try {
      QuvComm->Close();
    } catch (const std::exception&) {
    }
  }
  // Child widgets outlive the members; the ones that use the session go
  // before it does.
  if (QuvSocket) QObject::disconnect(QuvSocket, nullptr, this, nullptr);
  QuvStartupPanel = nullptr;
  delete QuvScreen;
  QuvScreen = nullptr;
}

void TQUVForm::ShowLine(const std::string& text) {
  if (Session->Engine.Hooks.DisplayLine) {
    Session->Engine.DisplayLine(text);
  } else {
    Session->Screen.AddLine(text, 0, true);
  }
}

void TQUVForm::WriteLoggedInLine() {
  const QString now = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  ShowLine("Logged in at : " + S(now));
  ShowLine("");
}

void TQUVForm::OpenScreenBackgroundFile() {
  // "QuvWin" + the date in the short format with "/" made "_" + ".sbf"; when
  // another instance has it, the names with "00".."13" before ".sbf".
  QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
  for (QChar& c : date)
    if (c == QChar('/') || c == QChar('\\') || c == QChar(':')) c = QChar('_');
  const std::string base = ProgDir + "QuvWin" + S(date);
  TBrowseModel& screen = Session->Screen;
  screen.FileType = TFile::ftText;
  screen.Medium = TMedium::mtDiskReadWrite;
  for (int attempt = -1; attempt < 20; ++attempt) {
    const std::string suffix = attempt < 0 ? std::string() : ByteToHex2(static_cast<uint8_t>(attempt));
    const std::string name = base + suffix + ".sbf";
    if (!FileExists(name)) {
      std::FILE* f = std::fopen(name.c_str(), "ab");
      if (f) std::fclose(f);
    }
    screen.FileName = name;
    if (screen.OpenFile() == 0) {
      ScreenFile = name;
      ScreenFileSuffix = suffix;
      QApplication::setOverrideCursor(Qt::WaitCursor);
      TProgressForm progress(this);
      screen.Load(&progress);
      QApplication::restoreOverrideCursor();
      return;
    }
  }
  // Twenty names in use: this run has no background file.
  screen.FileName.clear();
  ScreenFile.clear();
}

void TQUVForm::SaveScreenBackgroundFile() {
  if (ScreenFile.empty()) return;
  // Each running instance saves through its own temporary file.
  const std::string temp = ProgDir + "QuvWin" + ScreenFileSuffix + ".@#@";
  TBrowseModel& screen = Session->Screen;
  screen.FileName = ProgDir + "QuvWin.sbf";
  screen.FileType = TFile::ftText;
  TProgressForm progress(this);
  const int result = screen.SaveToFile(temp, &progress);
  if (result != 0) {
    Session->Reporter.ReportError(rk::FileAccess, LastSystemError(), temp);
    return;
  }
  if (progress.Cancelled()) {
    // Only a complete save replaces the day's file; the part written so
    // far stays in the temporary file.
    Session->Reporter.Show(OptionErrorBox(
        "File access error when trying save the Screen background file\rA copy is still available as file = " +
        temp));
    return;
  }
  screen.Clear();
  screen.CloseFile();
  if (std::rename(temp.c_str(), ScreenFile.c_str()) != 0) {
    Session->Reporter.Show(OptionErrorBox(
        "File access error when trying save the Screen background file\rA copy is still available as file = " +
        temp));
  }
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
  ModemToolbar = new TModemToolbar(central);
  ModemToolbar->setObjectName(QStringLiteral("ModemToolbar"));
  ModemToolbar->setFixedHeight(kBarHeight);

  QuvScreen = new TBrowse(central, &Session->Screen);
  QuvScreen->setObjectName(QStringLiteral("QuvScreen"));
  QuvScreen->setFocusPolicy(Qt::StrongFocus);
  QuvScreen->installEventFilter(this);
  QuvScreen->viewport()->installEventFilter(this);
  QuvScreen->setMinimumSize(100, 60);
  QuvScreen->GlyphMap = TerminalGlyphMap();

  // The start-up panel covers the screen for at most ten seconds.
  QuvStartupPanel = new QWidget(QuvScreen->viewport());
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
  QuvSoftKey->OnMouseClk = [this](int i) { Session->Engine.StartSoftKey(i); };
  QuvShiftSoftKey->OnMouseClk = [this](int i) { Session->Engine.StartSoftKey(12 + i); };
  QuvCntrlSoftKey->OnMouseClk = [this](int i) { Session->Engine.StartSoftKey(24 + i); };

  QuvStatusBar = new TQuvClock(central);
  QuvStatusBar->setObjectName(QStringLiteral("QuvStatusBar"));
  QuvStatusBar->SetClockWidth(90);
  QuvStatusBar->LockState = [this](bool& num, bool& caps, bool& scroll) {
    num = Session->Engine.NumLock;
    caps = Session->Engine.CapsLock;
    scroll = Session->Engine.ScrollLock;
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
  connect(AddCommand(setup, QStringLiteral("ConfigureSel"), QStringLiteral("&Configure...")), &QAction::triggered,
          this, [this] { SetupDlg->Execute(); });
  setup->addSeparator();
  connect(AddCommand(setup, QStringLiteral("SerialPortSel"), QStringLiteral("Connect &Serial Port")),
          &QAction::triggered, this, &TQUVForm::ConnectSerialClick);
  connect(AddCommand(setup, QStringLiteral("DisConSerialSel"), QStringLiteral("Disconnect Serial Port"), false),
          &QAction::triggered, this, &TQUVForm::DisconnectSerialClick);
  connect(AddCommand(setup, QStringLiteral("NetworkPortSel"), QStringLiteral("Connect &Network")),
          &QAction::triggered, this, &TQUVForm::ConnectNetworkClick);
  connect(AddCommand(setup, QStringLiteral("ListenPort1"), QStringLiteral("&Listen Port")), &QAction::triggered,
          this, &TQUVForm::ListenNetworkClick);
  connect(AddCommand(setup, QStringLiteral("DisconNetworkSel"), QStringLiteral("Disconnect Network"), false),
          &QAction::triggered, this, &TQUVForm::DisconnectNetworkClick);
  setup->addSeparator();
  connect(AddCommand(setup, QStringLiteral("SendBreakClk"), QStringLiteral("Send &Break")), &QAction::triggered,
          this, [this] { Session->Engine.SendBreak(); });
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
    TBool8 TSettingsRec::*Setting;
  };
  const BarCommand bars[] = {
      {"ToolbarOpt", "&Toolbar", &TSettingsRec::ToolBarVisible},
      {"StatusBarSel", "&Status Bar", &TSettingsRec::StatusBarVisible},
      {"KESTALToolBarSel", "&KESTAL Toolbar", &TSettingsRec::KestalToolBarVisible},
      {"ModemToolbarSel", "&Modem Toolbar", &TSettingsRec::ModemToolBarVisible},
      {"SoftKeyToolBarSel", "S&oftkey Toolbar", &TSettingsRec::SoftKeyBarVisible},
      {"ShiftSoftkeyToolbarSel", "S&hift Softkey Toolbar", &TSettingsRec::ShiftSoftKeyBarVisible},
      {"CntrlSoftkeyToolbarSel", "C&ntrl Softkey Toolbar", &TSettingsRec::CntrlSoftKeyBarVisible},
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
      ToggleBar(name, w, Session->Settings.*setting);
      if (w == ModemToolbar && !ModemToolbar->isVisible()) ModemToolbar->ClearDialList();
    });
  }
  window->addSeparator();
  // Scroll bars: the window grows by the bar so that the screen keeps its size.
  QAction* hbar = AddCommand(window, QStringLiteral("HorizontalScrollbarSel"), QStringLiteral("&Horizontal Scrollbar"));
  hbar->setCheckable(true);
  connect(hbar, &QAction::triggered, this, [this](bool on) {
    uint8_t& bars = Session->Settings.ScrollBars;
    bars = static_cast<uint8_t>(((bars & 3) & ~1u) | (on ? 1u : 0u));
    ApplyScreenProperties();
    resize(width(), height() + (on ? 18 : -18));
  });
  QAction* vbar = AddCommand(window, QStringLiteral("VerticalScrollbarSel"), QStringLiteral("&Vertical Scrollbar"));
  vbar->setCheckable(true);
  connect(vbar, &QAction::triggered, this, [this](bool on) {
    uint8_t& bars = Session->Settings.ScrollBars;
    bars = static_cast<uint8_t>(((bars & 3) & ~2u) | (on ? 2u : 0u));
    ApplyScreenProperties();
    resize(width() + (on ? 18 : -18), height());
  });
  AddCommand(window, QStringLiteral("BookmarkSel"), QStringLiteral("&Bookmarks"), false);
  AddCommand(window, QStringLiteral("ConfigureToolbar1"), QStringLiteral("Configure Toolbar"), false);
  window->addSeparator();
  connect(AddCommand(window, QStringLiteral("ScrollBufferOpt"), QStringLiteral("Scroll&Buffer")),
          &QAction::triggered, this, [this] { Session->Engine.EnterScrollBackMode(); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(AddCommand(help, QStringLiteral("HelpSel"), QStringLiteral("&Help")), &QAction::triggered, this,
          &TQUVForm::HelpSelClick);
  // Debug: the escape sequence log "quvwin.esl" in the program directory.
  QAction* debug = AddCommand(help, QStringLiteral("DebugSel"), QStringLiteral("&Debug"));
  debug->setCheckable(true);
  connect(debug, &QAction::triggered, this, [this, debug](bool on) {
    const uint32_t code = Session->Terminal.SetEscapeLogOn(on, ProgDir);
    if (code != 0) {
      debug->setChecked(false);
      Session->Reporter.ReportError(rk::FileAccess, code, ProgDir + "quvwin.esl");
    }
  });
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
  const int w = std::clamp(Session->Settings.WindowWidth, 200, 10000);
  const int h = std::clamp(Session->Settings.WindowHeight, 150, 10000);
  const int x = std::clamp(Session->Settings.WindowLeft, -10000, 10000);
  const int y = std::clamp(Session->Settings.WindowTop, -10000, 10000);
  setGeometry(x, y, w, h);
}

void TQUVForm::TakeWindowGeometry() {
  const QRect frame = frameGeometry();
  Session->Settings.WindowLeft = frame.x();
  Session->Settings.WindowTop = frame.y();
  Session->Settings.WindowWidth = width();
  Session->Settings.WindowHeight = height();
}

void TQUVForm::ApplyBarVisibility() {
  QuvToolBar->setVisible(Session->Settings.ToolBarVisible);
  QuvStatusBar->setVisible(Session->Settings.StatusBarVisible);
  KESTALToolBar->setVisible(Session->Settings.KestalToolBarVisible);
  ModemToolbar->setVisible(Session->Settings.ModemToolBarVisible);
  QuvSoftKey->setVisible(Session->Settings.SoftKeyBarVisible);
  QuvShiftSoftKey->setVisible(Session->Settings.ShiftSoftKeyBarVisible);
  QuvCntrlSoftKey->setVisible(Session->Settings.CntrlSoftKeyBarVisible);
  Actions.value(QStringLiteral("ToolbarOpt"))->setChecked(Session->Settings.ToolBarVisible);
  Actions.value(QStringLiteral("StatusBarSel"))->setChecked(Session->Settings.StatusBarVisible);
  Actions.value(QStringLiteral("KESTALToolBarSel"))->setChecked(Session->Settings.KestalToolBarVisible);
  Actions.value(QStringLiteral("ModemToolbarSel"))->setChecked(Session->Settings.ModemToolBarVisible);
  Actions.value(QStringLiteral("SoftKeyToolBarSel"))->setChecked(Session->Settings.SoftKeyBarVisible);
  Actions.value(QStringLiteral("ShiftSoftkeyToolbarSel"))->setChecked(Session->Settings.ShiftSoftKeyBarVisible);
  Actions.value(QStringLiteral("CntrlSoftkeyToolbarSel"))->setChecked(Session->Settings.CntrlSoftKeyBarVisible);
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
    QuvSoftKey->SetHint(i, Q(Session->Settings.SoftKeyStrings[static_cast<size_t>(i - 1)].str()));
    QuvShiftSoftKey->SetHint(i, Q(Session->Settings.SoftKeyStrings[static_cast<size_t>(11 + i)].str()));
    QuvCntrlSoftKey->SetHint(i, Q(Session->Settings.SoftKeyStrings[static_cast<size_t>(23 + i)].str()));
  }
}

void TQUVForm::ApplyScreenProperties() {
  const TSettingsRec& st = Session->Settings;
  // Font, colours, scroll bars and options of the screen.
  QFont font(Q(st.FontName.str()));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(std::clamp<int>(st.FontSize, 4, 72));
  font.setBold(st.FontStyle & fsBold);
  font.setItalic(st.FontStyle & fsItalic);
  font.setUnderline(st.FontStyle & fsUnderline);
  font.setStrikeOut(st.FontStyle & fsStrikeOut);
  if (font != QuvScreen->BrowseFont()) QuvScreen->SetBrowseFont(font);
  const TColor bg = st.BackgroundColor;
  QuvScreen->Color = QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF);
  static constexpr TScrollStyle kStyles[] = {TScrollStyle::ssNone, TScrollStyle::ssHorizontal,
                                             TScrollStyle::ssVertical, TScrollStyle::ssBoth};
  QuvScreen->SetScrollBars(kStyles[st.ScrollBars & 3]);
  Actions.value(QStringLiteral("HorizontalScrollbarSel"))->setChecked(st.ScrollBars == 1 || st.ScrollBars == 3);
  Actions.value(QStringLiteral("VerticalScrollbarSel"))->setChecked(st.ScrollBars == 2 || st.ScrollBars == 3);
  TBrowserOptions options = bo::FixedPitchOnly;
  if (st.FollowCursor) options |= bo::AutoTracking;
  if (st.LazyScroll) options |= bo::LazyWrite;
  QuvScreen->SetOptions(options);
  Session->Screen.SetMarkForegroundColor(st.MarkForegroundColor);
  Session->Screen.SetMarkBackgroundColor(st.MarkBackgroundColor);
  QuvScreen->viewport()->update();
  ApplyBarVisibility();
  SetSoftKeyTexts();
  ModemToolbar->LoadFromSettings();
  RefreshStatusBar();
}

void TQUVForm::RefreshStatusBar() {
  QuvStatusBar->SetScreenSize(Session->Settings.WideScreen == 1);
  QuvStatusBar->SetConnected((Network && Network->NetworkConnected()) || SerialOpen);
  QuvStatusBar->SetLinesInBuffer(Session->Screen.Count());
  QuvStatusBar->TimerStep();
}

void TQUVForm::OpenQuvSetFile(const std::string& name) {
  if (name.empty()) return;
  TSettingsRec rec = Session->Settings;
  TSettingsReadResult result = ReadSettingsFile(name, rec);
  if (result.Status == TSettingsReadStatus::OpenFailed) {
    Session->Reporter.ReportError(rk::FileAccess, result.Code, name);
    return;
  }
  if (result.Status == TSettingsReadStatus::ReadFailed) {
    Session->Reporter.ReportError(rk::FileAccess, result.Code, name);
  } else {
    Session->Settings = rec;
  }
  CurrentFile = name;
  SetCaptionFor(name);
  QApplication::setApplicationDisplayName(Q(BaseNameWithoutExtension(name)));
  ApplyRecentFiles(UpdateRecentFiles(ProgDir, name));
  ApplyWindowGeometry();
  Session->Terminal.AcceptSettings();
  Session->Terminal.Reset();
  ApplyScreenProperties();
  Session->Engine.UpdateLineParameters(NetworkIsConnected());
  LoadEbcdicMap(Session->Ebcdic, Session->Settings.EBCDICMapFileName.str(), Session->Reporter);
}

bool TQUVForm::WriteSettingsFile() {
  // Modes the host switched at run time are not the user's settings.
  uint32_t code = quv::WriteSettingsFile(CurrentFile, Session->Terminal.SettingsForSaving(Session->Settings));
  if (code != 0) {
    Session->Reporter.ReportError(rk::FileAccess, code, CurrentFile);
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
  Session->Engine.TimerTick();
}

void TQUVForm::EndStartupPanel() {
  StartupCountdown = 0;
  if (QuvStartupPanel) QuvStartupPanel->hide();
}

void TQUVForm::ResetTerminal() {
  // Every transfer, activity and negotiation state ends; the window takes
  // the size of the terminal screen again.
  if (QuvScreen->XCharSize() > 0 && QuvScreen->YCharSize() > 0) {
    const int cols = Session->Settings.WideScreen == 1 ? 132 : 80;
    const QSize view = QuvScreen->viewport()->size();
    resize(width() + QuvScreen->XCharSize() * cols + 2 - view.width(),
           height() + QuvScreen->YCharSize() * 24 + 2 - view.height());
  }
  Session->Engine.Activities = 0;
  Session->Engine.PasteQueue.clear();
  Session->Engine.TimerBusy = false;
  Session->Engine.Suspended = false;
  Session->Engine.ScrollBackMode = false;
  Session->Engine.TransferActive = false;
  if (EngineHostObj->SerialIsOpen()) EngineHostObj->SerialPurgeInput();
  TelnetResetTerminal(Network->Telnet);
  ResetTerminalState(Session->Terminal);
  Session->Engine.UpdateLineParameters(NetworkIsConnected());
  UpdateConnectionCommands();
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
  Session->Reporter.Show(OptionErrorBox(
      "Unable to open Help File.\r\nMake sure QuvWin32.HLP is located in the QUVWIN32 directory"));
}

void TQUVForm::CloseConnectionsAndFiles() {
  // Connections and the files of the other parts close here.
  if (SerialOpen || (QuvComm && QuvComm->Enabled())) Connection(conn::KindSerial, conn::ActionClose);
  if (Network->SessionOpen() || Network->Pending()) Connection(conn::KindNetwork, conn::ActionClose);
  UpdateConnectionCommands();
}

void TQUVForm::ExitSelClick() {
  // The connect-at-start flags record what was open before Exit closed it.
  Session->Settings.ConnectSerialAtStart = SerialOpen ? 1 : 0;
  Session->Settings.ConnectNetworkAtStart = Network->NetworkConnected() ? 1 : 0;
  CloseConnectionsAndFiles();
  ExitDone = true;
  close();
}

void TQUVForm::OrderlyExit() {
  SkipQuitQuestion = true;
  Session->Engine.Stopping = true;
  CloseWhenIdle();
}

void TQUVForm::CloseWhenIdle() {
  // Closing inside a receive loop would pull the session out from under it:
  // the loop returns first (Stopping), then the window closes.
  if (Session->Engine.InReceiveLoop()) {
    QTimer::singleShot(10, this, &TQUVForm::CloseWhenIdle);
    return;
  }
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
  if (Session->Engine.InReceiveLoop()) {
    // Asked from inside a receive loop: close once it has returned.
    event->ignore();
    QTimer::singleShot(10, this, &TQUVForm::CloseWhenIdle);
    return;
  }
  if (!SkipQuitQuestion && Session->Reporter.Show(QuestionBox("Do you really want to quit?")) != mr::Yes) {
    event->ignore();
    return;
  }
  ClosingDone = true;
  Session->Engine.Stopping = true;
  QuvTimer->stop();
  // After Exit the connections are already closed and stay so.
  if (!ExitDone) {
    Session->Settings.ConnectSerialAtStart = SerialOpen ? 1 : 0;
    Session->Settings.ConnectNetworkAtStart = Network->NetworkConnected() ? 1 : 0;
  }
  SaveSettingsAtExit();
  CloseConnectionsAndFiles();
  SaveScreenBackgroundFile();
  event->accept();
}

bool TQUVForm::eventFilter(QObject* watched, QEvent* event) {
  // Widgets being destroyed with the window still send events.
  if (Destroying) return false;
  if (watched == QuvScreen || (QuvScreen && watched == QuvScreen->viewport())) {
    if (event->type() == QEvent::KeyPress) {
      ScreenKeyPress(static_cast<QKeyEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::KeyRelease) {
      ScreenKeyRelease(static_cast<QKeyEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::Resize && QuvStartupPanel)
      QuvStartupPanel->setGeometry(QuvScreen->viewport()->rect());
  } else if (StartupPanelVisible() && (event->type() == QEvent::MouseButtonPress ||
                                       event->type() == QEvent::MouseButtonDblClick)) {
    // A click on the start-up panel ends it at the next tick.
    StartupCountdown = 1;
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TQUVForm::ScreenKeyPress(QKeyEvent* e) {
  TEventEngine& engine = Session->Engine;
  engine.KeyPressed = true;
  TKeyTranslation t = TranslateKeyPress(*e, engine.NumLock);
  engine.ShiftKeyDown = t.ShiftDown;
  engine.CtrlKeyDown = t.CtrlDown;
  if (t.NumLockSeen >= 0) engine.NumLock = t.NumLockSeen == 1;
  for (const TKeyEvent& k : t.Records) engine.DispatchEvent(evKey, 0, &k);
}

void TQUVForm::ScreenKeyRelease(QKeyEvent* e) {
  TEventEngine& engine = Session->Engine;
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


// ------------------------------------------------------------- connections

namespace {

// The serial port component as the event engine's line.
class TCommLine : public ISerialLine {
 public:
  explicit TCommLine(async32::TComm& comm) : Comm(comm) {}
  bool IsOpen() const override { return Comm.Enabled(); }
  long Read(uint8_t* buf, size_t max) override {
    try {
      // Never more than the 4096-byte receive buffer in one read.
      return Comm.Read(buf, static_cast<int>(std::min<size_t>(max, 4096)));
    } catch (const async32::ECommError&) {
      return -1;
    }
  }
  size_t BytesWaiting() override {
    try {
      return static_cast<size_t>(std::max(0, Comm.InQueCount()));
    } catch (const async32::ECommError&) {
      return 0;
    }
  }
  uint32_t Write(uint8_t byte) override {
    try {
      return Comm.Write(&byte, 1) == 1 ? 0 : winerr::GenFailure;
    } catch (const async32::ECommError& e) {
      return e.Code > 0 ? static_cast<uint32_t>(e.Code) : winerr::GenFailure;
    }
  }
  void SetBreak(bool on) override {
    try {
      Comm.SetBreakState(on);
    } catch (const async32::ECommError&) {
    }
  }
  void PurgeInput() override {
    try {
      Comm.PurgeIn();
    } catch (const async32::ECommError&) {
    }
  }

 private:
  async32::TComm& Comm;
};

// The network session as the event engine's line.
class TSessionLine : public INetworkLine {
 public:
  explicit TSessionLine(TNetworkConnection& conn) : Conn(conn) {}
  bool IsConnected() const override { return Conn.SessionOpen(); }
  long Read(uint8_t* buf, size_t max) override { return static_cast<long>(Conn.Receive(buf, max)); }
  void Send(const uint8_t* data, size_t size) override { Conn.Send(data, size); }
  bool IsTelnetPort() const override { return Conn.TelnetRules(); }

 private:
  TNetworkConnection& Conn;
};

}  // namespace

// The serial side of Connection: connect, disconnect, reconfigure, with the
// component's errors shown in the error box.
class TQUVForm::TSerialConnection : public ISerialConnection {
 public:
  explicit TSerialConnection(TQUVForm& form) : Form(form) {}
  bool OpenPort() override {
    try {
      async32::ConnectSerial(*Form.QuvComm, Form.Session->Settings);
      Form.SerialOpen = true;
      Form.Session->Engine.UpdateLineParameters(false);
      return true;
    } catch (const async32::ECommError& e) {
      Form.SerialOpen = false;
      Form.Session->Reporter.ReportError(rk::Plain, 0, e.what());
      return false;
    }
  }
  bool ClosePort() override {
    try {
      if (Form.QuvComm->Enabled()) Form.QuvComm->Close();
    } catch (const async32::ECommError&) {
    }
    Form.SerialOpen = false;
    return true;
  }
  bool ReconfigurePort() override {
    try {
      async32::ReconfigureSerial(*Form.QuvComm, Form.Session->Settings);
      Form.Session->Engine.UpdateLineParameters(false);
      return true;
    } catch (const async32::ECommError& e) {
      Form.Session->Reporter.ReportError(rk::Plain, 0, e.what());
      return false;
    }
  }
  bool PortOpen() const override { return Form.SerialOpen; }

 private:
  TQUVForm& Form;
};

void TQUVForm::CreateConnections() {
  // Serial port: events reach this thread through the component's thread.
  QuvComm = std::make_unique<async32::TComm>(std::make_unique<TPosixCommBackend>());
  QuvComm->OnRxChar = [this](async32::TCustomComm&, uint32_t count) { Session->Engine.SerialRxChar(count); };
  QuvComm->OnError = [this](async32::TCustomComm&, uint32_t errors) {
    if (errors == 0) return;
    ShowLine(async32::CommErrorLine(errors));
    ShowLine("");
  };
  SerialLine = std::make_unique<TCommLine>(*QuvComm);
  EngineHostObj->SetSerialLine(SerialLine.get());
  SerialConnection = std::make_unique<TSerialConnection>(*this);

  // Network session.
  QuvSocket = new TSockets(this);
  QuvSocket->setObjectName(QStringLiteral("QuvSocket"));
  Network = std::make_unique<TNetworkConnection>(*QuvSocket);
  NetworkLine = std::make_unique<TSessionLine>(*Network);
  EngineHostObj->SetNetworkLine(NetworkLine.get());
  connect(QuvSocket, &TSockets::DataAvailable, this, [this] { Session->Engine.SocketDataAvailable(); });
  connect(QuvSocket, &TSockets::SessionConnected, this, [this] {
    Network->SessionConnected();
    Session->Engine.UpdateLineParameters(true);
    UpdateConnectionCommands();
    RefreshStatusBar();
  });
  connect(QuvSocket, &TSockets::SessionAvailable, this, [this] {
    Network->SessionAvailable();
    Session->Engine.UpdateLineParameters(true);
    UpdateConnectionCommands();
    RefreshStatusBar();
  });
  connect(QuvSocket, &TSockets::SessionClosed, this, &TQUVForm::SocketSessionClosed);
  connect(QuvSocket, &TSockets::ErrorOccurred, this, &TQUVForm::SocketError);

  // Telnet: commands leave the received stream on telnet ports, replies go
  // straight to the session, sent bytes are doubled and framed.
  TEventEngine& engine = Session->Engine;
  engine.Hooks.TelnetIdle = [this] { return !Network->Telnet.InTelnet; };
  engine.Hooks.TelnetReceive = [this](uint8_t ch) {
    Network->Telnet.Emulation = Session->Settings.Emulation;
    switch (TelnetInput(Network->Telnet, ch, *Network)) {
      case TTelnetVerdict::Data:
        return false;
      case TTelnetVerdict::EraseChar:
        Session->Engine.DisplayByte(TelnetEraseCharByte(Session->Settings.BackSpaceSends));
        return true;
      default:
        return true;
    }
  };
  engine.Hooks.NetworkSendByte = [this](uint8_t ch) {
    std::vector<uint8_t> out;
    Network->Telnet.Emulation = Session->Settings.Emulation;
    if (Network->TelnetRules()) {
      if (TelnetSendData(Network->Telnet, ch, Session->Ebcdic, out)) Network->Send(out.data(), out.size());
    } else {
      const uint8_t b = Session->Settings.Emulation == etTN3270 ? Session->Ebcdic.Outbound(ch) : ch;
      Network->Send(&b, 1);
    }
  };
  // TN3270 over the serial line: typed bytes leave through the EBCDIC map.
  engine.Hooks.OutboundTranslate = [this](uint8_t ch) {
    return Session->Terminal.RuntimeEmulation() == etTN3270 ? Session->Ebcdic.Outbound(ch) : ch;
  };
  engine.Hooks.LocalEcho = [this] { return TelnetLocalEcho(Network->Telnet, Session->Settings.LocalEcho != 0); };
  UpdateConnectionCommands();
}

int TQUVForm::Connection(int kind, int action) {
  const int result = quv::Connection(kind, action, SerialConnection.get(), *Network, Session->Settings);
  UpdateConnectionCommands();
  RefreshStatusBar();
  return result;
}

void TQUVForm::UpdateConnectionCommands() {
  const bool serial = SerialOpen;
  const bool network = Network && (Network->SessionOpen() || Network->Pending());
  Actions.value(QStringLiteral("SerialPortSel"))->setEnabled(!serial);
  Actions.value(QStringLiteral("DisConSerialSel"))->setEnabled(serial);
  Actions.value(QStringLiteral("NetworkPortSel"))->setEnabled(!network);
  Actions.value(QStringLiteral("ListenPort1"))->setEnabled(!network);
  Actions.value(QStringLiteral("DisconNetworkSel"))->setEnabled(network);
}

void TQUVForm::ConnectSerialClick() { Connection(conn::KindSerial, conn::ActionOpen); }
void TQUVForm::DisconnectSerialClick() { Connection(conn::KindSerial, conn::ActionClose); }
void TQUVForm::ConnectNetworkClick() {
  Session->Engine.CharsPerTick = 100;
  Connection(conn::KindNetwork, conn::ActionOpen);
}
void TQUVForm::ListenNetworkClick() {
  Network->NetworkListen(Session->Settings);
  UpdateConnectionCommands();
  RefreshStatusBar();
}
void TQUVForm::DisconnectNetworkClick() { Connection(conn::KindNetwork, conn::ActionClose); }

void TQUVForm::SocketSessionClosed() {
  Network->SessionClosed();
  Session->Engine.UpdateLineParameters(false);
  UpdateConnectionCommands();
  RefreshStatusBar();
  Session->Reporter.ReportError(rk::Plain, 0, kSessionClosedText);
}

void TQUVForm::SocketError(const QString& text) {
  Network->ErrorOccurred();
  Connection(conn::KindNetwork, conn::ActionClose);
  UpdateConnectionCommands();
  RefreshStatusBar();
  Session->Reporter.ReportError(rk::Plain, 0, S(text));
}



}  // namespace quv
