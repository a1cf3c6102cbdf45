/*
 * Shows the program's message boxes with Qt and decodes their locale-encoded texts. ShowMessage
 * builds a QMessageBox from a TMessageBox, registers it in a list shared by the whole process
 * while it runs, and turns the clicked button into a result through kButtons. CloseOpenBoxes and
 * AnswerInnermostBox use that list and a marker property to end boxes from elsewhere.
 * SetRefuseBoxes makes later calls return DefaultAnswer without showing anything. The Help button
 * calls ShowHelp, which prefers a HelpHandler, then tries user guide files in order, and reports a
 * failure through a box of its own.
 */
#include "base/ui/QtMessagePrompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QUrl>

#include "platform/ProgramDir.h"

namespace quv {

namespace {

// One kind of button: its bit in TMessageBox::Buttons, its label with the '&' accelerator, the Qt
// role that places it, and the result it returns.
struct TButtonMap {
  uint32_t Bit;
  const char* Text;
  QMessageBox::ButtonRole Role;
  int Result;
};

// Buttons are added in this order, but QMessageBox arranges them by role.
constexpr TButtonMap kButtons[] = {
    {mb::Yes, "&Yes", QMessageBox::YesRole, mr::Yes},
    {mb::No, "&No", QMessageBox::NoRole, mr::No},
    {mb::Ok, "OK", QMessageBox::AcceptRole, mr::Ok},
    {mb::Cancel, "Cancel", QMessageBox::RejectRole, mr::Cancel},
    {mb::Abort, "&Abort", QMessageBox::RejectRole, mr::Abort},
    {mb::Retry, "&Retry", QMessageBox::AcceptRole, mr::Retry},
    {mb::Ignore, "&Ignore", QMessageBox::AcceptRole, mr::Ignore},
    {mb::All, "&All", QMessageBox::AcceptRole, mr::All},
    {mb::NoToAll, "N&o to All", QMessageBox::NoRole, mr::NoToAll},
    {mb::YesToAll, "Yes to &All", QMessageBox::YesRole, mr::YesToAll},
};

QString Caption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning:
      return QStringLiteral("Warning");
    case TMsgDlgType::Error:
      return QStringLiteral("Error");
    case TMsgDlgType::Information:
      return QStringLiteral("Information");
    case TMsgDlgType::Confirmation:
      return QStringLiteral("Confirm");
  }
  return {};
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning:
      return QMessageBox::Warning;
    case TMsgDlgType::Error:
      return QMessageBox::Critical;
    case TMsgDlgType::Information:
      return QMessageBox::Information;
    case TMsgDlgType::Confirmation:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// The boxes being shown, innermost last (main thread only).
QList<QPointer<QMessageBox>>& OpenBoxes() {
  static QList<QPointer<QMessageBox>> boxes;
  return boxes;
}

// While true, ShowMessage answers with DefaultAnswer instead of showing a box, and a box already
// open returns after its Help action.
bool RefuseBoxes = false;

// Marks a box closed by CloseOpenBoxes.
constexpr char kClosedFromOutside[] = "quvClosedFromOutside";

QString DecodeWhole(const char* data, qsizetype size, bool& ok) {
  // Stateless: a sequence cut off at the end is an error, not a wait for
  // more bytes. Every byte counts, a leading byte order mark too.
  QStringDecoder decoder(QStringDecoder::System,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(QByteArrayView(data, size));
  // ok is false when the system codec cannot decode the whole input.
  ok = !decoder.hasError();
  return text;
}

}  // namespace

QString DecodeLocalBytes(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  bool ok = false;
  QString text = DecodeWhole(bytes.data(), size, ok);
  // A text that decodes as a whole is used unchanged.
  if (ok) return text;
  // From each position the shortest run of bytes that decodes; a byte that
  // starts no such run is taken as Latin-1.
  text.clear();
  constexpr qsizetype kLongestSequence = 4;
  // With a UTF-8 locale, "caf" followed by byte E9 fails as a whole. "c", "a" and "f" each decode
  // as one byte. E9 decodes neither alone nor with more bytes, since none follow, and is added as
  // Latin-1 U+00E9.
  for (qsizetype i = 0; i < size;) {
    qsizetype used = 0;
    for (qsizetype n = 1; n <= kLongestSequence && i + n <= size; ++n) {
      QString part = DecodeWhole(bytes.data() + i, n, ok);
      if (ok) {
        text += part;
        used = n;
        break;
      }
    }
    if (used == 0) {
      text += QChar::fromLatin1(bytes[static_cast<size_t>(i)]);
      used = 1;
    }
    i += used;
  }
  return text;
}

QStringList UserGuideCandidates() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  // The order is the priority: the program folder first, then paths relative to the executable,
  // then the system documentation folder.
  QStringList places = {
      QString::fromStdString(ProgramDir()) + QStringLiteral("docs/user-guide.html"),
      exeDir + QStringLiteral("/docs/user-guide.html"),
      exeDir + QStringLiteral("/../../docs/user-guide.html"),
      // Installed from the package: /usr/bin/QuvWin32 and the guide in
      // /usr/share/doc/quvwin32 (also when unpacked under another root).
      exeDir + QStringLiteral("/../share/doc/quvwin32/user-guide.html"),
      QStringLiteral("/usr/share/doc/quvwin32/user-guide.html"),
  };
  // cleanPath resolves "..", so two routes to one file become the same string and removeDuplicates
  // keeps the first.
  for (QString& p : places) p = QDir::cleanPath(p);
  places.removeDuplicates();
  return places;
}

bool OpenUserGuide(const QStringList& candidates) {
  for (const QString& path : candidates) {
    // A path that exists but fails to open moves on to the next candidate; false means none
    // opened.
    if (QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
      return true;
  }
  return false;
}

void TQtMessagePrompt::CloseOpenBoxes() {
  // Iterates over a copy, so boxes leaving OpenBoxes in the meantime don't disturb the loop.
  const QList<QPointer<QMessageBox>> boxes = OpenBoxes();
  for (const QPointer<QMessageBox>& b : boxes) {
    // A QPointer becomes null once its box is destroyed.
    if (!b) continue;
    // Set before reject, so ShowMessage finds it when exec returns and answers with DefaultAnswer.
    b->setProperty(kClosedFromOutside, true);
    b->reject();
  }
}

// Marks a box answered from outside, with the result it gives.
constexpr char kAnsweredFromOutside[] = "quvAnsweredFromOutside";

void TQtMessagePrompt::AnswerInnermostBox(int result) {
  QList<QPointer<QMessageBox>>& boxes = OpenBoxes();
  // Searching from the end reaches the most recently opened box that is still alive; older boxes
  // stay open.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    if (!*it) continue;
    (*it)->setProperty(kAnsweredFromOutside, result);
    (*it)->reject();
    return;
  }
}

void TQtMessagePrompt::SetRefuseBoxes(bool refuse) { RefuseBoxes = refuse; }

bool TQtMessagePrompt::RefusingBoxes() { return RefuseBoxes; }

int TQtMessagePrompt::DefaultAnswer(const TMessageBox& box) {
  // Preference runs Cancel, No, Ok: Yes|No gives No, and Abort|Retry|Ignore, having none of the
  // three, gives Cancel.
  if (box.Buttons & mb::Cancel) return mr::Cancel;
  if (box.Buttons & mb::No) return mr::No;
  if (box.Buttons & mb::Ok) return mr::Ok;
  return mr::Cancel;
}

void TQtMessagePrompt::ShowHelp(int context) {
  if (HelpHandler) {
    HelpHandler(context);
    return;
  }
  if (OpenUserGuide(HelpFiles.isEmpty() ? UserGuideCandidates() : HelpFiles)) return;
  if (auto box = BuildErrorReport(rk::Plain, 0, kNoHelpFileText)) ShowMessage(*box);
}

int TQtMessagePrompt::ShowMessage(const TMessageBox& box) {
  if (RefuseBoxes) return DefaultAnswer(box);
  QMessageBox dialog(Parent);
  dialog.setIcon(IconOf(box.Type));
  dialog.setWindowTitle(Caption(box.Type));
  // Texts use "\r" as their line break.
  QString text = DecodeLocalBytes(box.Text);
  // "\r\n" is replaced first, so it gives one line break and not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  // Names in texts are shown as they are, never read as markup.
  dialog.setTextFormat(Qt::PlainText);
  // trimmed also drops line breaks at the start and end.
  dialog.setText(text.trimmed());
  QHash<QAbstractButton*, int> results;
  for (const auto& b : kButtons) {
    if (box.Buttons & b.Bit) results.insert(dialog.addButton(QString::fromLatin1(b.Text), b.Role), b.Result);
  }
  QAbstractButton* help = nullptr;
  if (box.Buttons & mb::Help) help = dialog.addButton(QStringLiteral("&Help"), QMessageBox::HelpRole);
  // Listed before exec so CloseOpenBoxes and AnswerInnermostBox can reach it; TUnlist removes it
  // on every return from this function.
  OpenBoxes().append(&dialog);
  struct TUnlist {
    QMessageBox* Box;
    ~TUnlist() { OpenBoxes().removeAll(Box); }
  } unlist{&dialog};
  for (;;) {
    dialog.exec();
    // Checks run in this order: closed from outside, answered from outside, then the clicked
    // button.
    if (dialog.property(kClosedFromOutside).toBool()) return DefaultAnswer(box);
    if (const QVariant answered = dialog.property(kAnsweredFromOutside); answered.isValid()) return answered.toInt();
    QAbstractButton* clicked = dialog.clickedButton();
    if (clicked && clicked == help) {
      // Help leaves the box open, unless the program is ending meanwhile.
      ShowHelp(box.HelpContext);
      // ShowHelp may itself show a box, or the program may start ending; in either case the box is
      // not shown again.
      if (RefuseBoxes || dialog.property(kClosedFromOutside).toBool()) return DefaultAnswer(box);
      continue;
    }
    if (clicked && results.contains(clicked)) return results.value(clicked);
    // Without a clicked button from the map, as when the window is closed, the answer is Cancel.
    return mr::Cancel;  // closed without a button
  }
}

}  // namespace quv
