#include "app/QuvForm.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>

#include "engine/FileIo.h"
#include "platform/ProgramDir.h"
#include "screen/StringHelpers.h"
#include "settings/SettingsFile.h"

namespace quv {

namespace {
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }
const QString kSettingsFilter = QStringLiteral("QUV Settings (*.QSE *.qse)");
}  // namespace

TQUVForm::TQUVForm(const QStringList& args, IMessagePrompt* prompt, QWidget* parent)
    : QMainWindow(parent), Prompt(this) {
  ErrorReporter.SetPrompt(prompt ? prompt : &Prompt);
  ProgDir = ProgramDir();
  SettingsRec = DefaultSettings();
  CreateMenus();
  SetCaptionFor("");
  ApplyWindowGeometry();

  // The most recent settings file is the one Save writes to until another
  // one is opened.
  std::vector<std::string> recent = ReadRecentFiles(ProgDir);
  ApplyRecentFiles(recent);
  if (!recent.empty()) CurrentFile = recent.front();

  ParseCommandLine(args);
  if (!FirstSettingsFile.empty()) {
    OpenQuvSetFile(WithSettingsExtension(FirstSettingsFile));
  } else if (FileExists(ProgDir + kDefaultSettingsName)) {
    OpenQuvSetFile(ProgDir + kDefaultSettingsName);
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

void TQUVForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("&Open"));
  open->setObjectName(QStringLiteral("OpenSel"));
  connect(open, &QAction::triggered, this, &TQUVForm::OpenSelClick);
  SaveSel = file->addAction(QStringLiteral("&Save"));
  SaveSel->setObjectName(QStringLiteral("SaveSel"));
  connect(SaveSel, &QAction::triggered, this, &TQUVForm::SaveSelClick);
  QAction* saveAs = file->addAction(QStringLiteral("Save &As..."));
  saveAs->setObjectName(QStringLiteral("SaveAsSel"));
  connect(saveAs, &QAction::triggered, this, &TQUVForm::SaveAsSelClick);
  RecentSeparator = file->addSeparator();
  RecentSeparator->setVisible(false);
  for (size_t i = 0; i < PFileNameSel.size(); ++i) {
    QAction* item = file->addAction(QString());
    item->setObjectName(QStringLiteral("PFileName%1Sel").arg(i + 1));
    item->setVisible(false);
    connect(item, &QAction::triggered, this, [this, item] {
      // The caption is "n. " followed by the name.
      OpenQuvSetFile(S(item->text().mid(3)));
    });
    PFileNameSel[i] = item;
  }
  file->addSeparator();
  QAction* exitSel = file->addAction(QStringLiteral("E&xit"));
  exitSel->setObjectName(QStringLiteral("ExitSel"));
  connect(exitSel, &QAction::triggered, this, &QWidget::close);

  QMenu* setup = menuBar()->addMenu(QStringLiteral("&Setup"));
  QAction* sw = setup->addAction(QStringLiteral("Switch Settings"));
  sw->setObjectName(QStringLiteral("SwitchSettingsClk"));
  sw->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  connect(sw, &QAction::triggered, this, &TQUVForm::SwitchSettings);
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
  // Values from a foreign or damaged file are kept on the screen and sane.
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
  SaveSel->setEnabled(true);
}

void TQUVForm::SwitchSettings() {
  if (FirstSettingsFile.empty() || SecondSettingsFile.empty()) return;
  ActiveSettingsFile = ActiveSettingsFile == 1 ? 2 : 1;
  const std::string& name = ActiveSettingsFile == 1 ? FirstSettingsFile : SecondSettingsFile;
  OpenQuvSetFile(WithSettingsExtension(name));
}

void TQUVForm::SaveSettingsAtExit() {
  if (SettingsSaved) return;
  SettingsSaved = true;
  // The settings in use at exit become the defaults of the next start.
  CurrentFile = ProgDir + kDefaultSettingsName;
  TakeWindowGeometry();
  WriteSettingsFile();
}

void TQUVForm::closeEvent(QCloseEvent* event) {
  SaveSettingsAtExit();
  event->accept();
}

}  // namespace quv
