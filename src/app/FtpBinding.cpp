/*
 * Connects the session to the FTP library. The session's DoFtp points at the linked DOFTP export.
 * FtpWindow points at CallDialog, which finds the visible top-level widget named TFTPForm and
 * calls one of its methods by name through Qt's meta-object system. The method's QVariantMap
 * result, with the keys "ok", "why" and "out", is copied into a TSession::TFtpAnswer.
 */
#include "app/FtpBinding.h"

#include <QApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "session/Session.h"

// The library's one export.
extern "C" void DOFTP(char* UserName, char* Password, char* Account, char* HostName);

namespace quv {

namespace {

// Returns the first visible top-level widget with that object name. Null means no dialog is open,
// and CallDialog then answers false.
QWidget* OpenFtpDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("TFTPForm") && w->isVisible()) return w;
  return nullptr;
}

// Calls method of the dialog: no argument, one QString or a QStringList,
// as the method takes.
bool CallDialog(const std::string& method, const std::vector<std::string>& args, TSession::TFtpAnswer& answer) {
  QWidget* dialog = OpenFtpDialog();
  if (!dialog) return false;
  const QMetaObject* meta = dialog->metaObject();
  int index = -1;
  // The search starts at methodOffset, so only methods declared by the dialog's own class match,
  // not inherited ones. The first method with the name wins.
  for (int i = meta->methodOffset(); i < meta->methodCount() && index < 0; ++i)
    if (meta->method(i).name() == QByteArray::fromStdString(method)) index = i;
  if (index < 0) return false;
  const QMetaMethod m = meta->method(index);
  QVariantMap result;
  bool called = false;
  if (m.parameterCount() == 0) {
    called = m.invoke(dialog, Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, result));
  } else if (m.parameterType(0) == QMetaType::QStringList) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    called = m.invoke(dialog, Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, result), Q_ARG(QStringList, list));
  } else {
    // A QString method gets only the first argument; with no arguments it gets an empty QString.
    const QString text = args.empty() ? QString() : QString::fromStdString(args.front());
    called = m.invoke(dialog, Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, result), Q_ARG(QString, text));
  }
  // If the call could not be made, the answer is left untouched. On success Out is appended to,
  // not cleared.
  if (!called) return false;
  answer.Ok = result.value(QStringLiteral("ok")).toBool();
  answer.Why = result.value(QStringLiteral("why")).toString().toStdString();
  for (const QString& line : result.value(QStringLiteral("out")).toStringList())
    answer.Out.push_back(line.toStdString());
  return true;
}

}  // namespace

void BindFtpLibrary(TSession& session) {
  session.DoFtp = &DOFTP;
  session.FtpWindow = &CallDialog;
}

}  // namespace quv
