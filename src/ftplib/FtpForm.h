// The modal "Quv FTP Dialog" (TFTPForm): the FTP client's events as status
// lines, the sequencer on a one-second timer, the local folder and file
// views, the remote list, the transfer queue and the transfer window.
// Scripts reach the open dialog by its object name and its Q_INVOKABLE
// Script... methods, each answering {ok, out, why}.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include "ftplib/FtpClient.h"
#include "ftplib/FtpTables.h"

class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace quvftp {

// A combo box whose newest line is always the one shown.
class TModComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void Add(const QString& line);
  QStringList Lines() const;
  static constexpr int kMaxLines = 20000;
};

// The transfer window: the files done and the byte counts.
class TQuvFTPTransfer : public QDialog {
  Q_OBJECT
 public:
  explicit TQuvFTPTransfer(QWidget* parent);
  QListWidget* TransferedFilesBox;
  QLabel* BytesTransferedBox;
  QLabel* FileSizeBox;
};

class TFTPForm : public QDialog, private IFtpSteps {
  Q_OBJECT
 public:
  explicit TFTPForm(QWidget* parent = nullptr);
  ~TFTPForm() override;

  // The four fields DOFTP fills.
  void SetFields(const QString& user, const QString& password, const QString& account, const QString& host);
  // The fields as a settings file holds them: bytes, which need not be
  // UTF-8 (Latin-1 or CP1252 in older files). Shown as UTF-8 when they
  // are, else as Latin-1; sent as these bytes unless the field is changed.
  void SetFieldBytes(const QByteArray& user, const QByteArray& password, const QByteArray& account,
                     const QString& host);
  TFtpClient& Client() { return *FTP; }
  // The sequencer's pace (one second; tests go faster).
  void SetTickInterval(int ms) { FTPTimer.setInterval(ms); }
  QString LocalFolder() const { return Folder; }
  // A queue entry is being transferred (or asked about).
  bool QueueRunning() const { return Running != nullptr; }
  void SetLocalFolder(const QString& folder);

  // Scripting.
  Q_INVOKABLE QVariantMap ScriptConnect();
  Q_INVOKABLE QVariantMap ScriptDisconnect();
  Q_INVOKABLE QVariantMap ScriptClose();
  Q_INVOKABLE QVariantMap ScriptIdle();
  Q_INVOKABLE QVariantMap ScriptStatus();
  Q_INVOKABLE QVariantMap ScriptRemote();
  Q_INVOKABLE QVariantMap ScriptTransfers();
  Q_INVOKABLE QVariantMap ScriptCd(const QString& name);
  Q_INVOKABLE QVariantMap ScriptCdup();
  Q_INVOKABLE QVariantMap ScriptDir();
  Q_INVOKABLE QVariantMap ScriptLocal(const QString& folder);
  Q_INVOKABLE QVariantMap ScriptQueueSend(const QStringList& files);
  Q_INVOKABLE QVariantMap ScriptQueueReceive(const QStringList& names);
  // Options: "ascii" or "binary"; what a receive does with a file of the
  // same name in the local folder: "replace", "skip" or "stop" (the queue
  // stops there; the default: a script never replaces without saying so).
  Q_INVOKABLE QVariantMap ScriptStart(const QStringList& options);
  QVariantMap ScriptStart(const QString& mode) {
    return ScriptStart(mode.isEmpty() ? QStringList() : QStringList{mode});
  }
  // Option "keep": an aborted binary receive keeps what it got, and the
  // next Start resumes it; without it nothing is kept.
  Q_INVOKABLE QVariantMap ScriptAbort(const QStringList& options);
  QVariantMap ScriptAbort() { return ScriptAbort(QStringList()); }
  Q_INVOKABLE QVariantMap ScriptCommand(const QString& text);

  // Widgets, by their names.
  QLineEdit* FTPHostNameEdt;
  QLineEdit* FTpUserIDEdt;
  QLineEdit* FTPPasswordEdt;
  QLineEdit* FTPAccountEdt;
  QPushButton* Connect;
  QPushButton* DiscOnnbtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* CloseBtn;
  QPushButton* CDUPBtn;
  QPushButton* DirBtn;
  QPushButton* HlpBtn;
  QRadioButton* AsciiBtn;
  QRadioButton* BinaryBtn;
  TModComboBox* Status;
  QLineEdit* CommandEdt;
  QPushButton* SendBtn;
  QGroupBox* LocalGroup;
  QTreeView* LocalTreeOfFolders;
  QListView* LocalDirectory;
  QGroupBox* RemoteGroup;
  QListWidget* RemoteDirectory;
  QLabel* TransferImage;
  QListWidget* TransferFilesBox;
  TQuvFTPTransfer* Transfer;

  // Window state.
  ESystemKind SystemKind = skUnknown;
  QString RemoteDir;
  QByteArray PendingDir;
  bool LongListing = false;
  int TransferIndex = 0;
  bool InTimer = false;
  TFtpSequencer Seq;
  // What a receive does with a file of the same name in the local folder:
  // the user is asked (Start), a script says it (ftp-start).
  enum EExisting { exAsk, exReplace, exSkip, exStop };
  EExisting Existing = exAsk;
  // The question's object name, for whoever answers it.
  static constexpr const char* kReplaceQuestion = "ReplaceQuestion";
  static constexpr const char* kKeepQuestion = "KeepPartialQuestion";

 protected:
  void done(int r) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The sequencer's steps.
  void Authenticate() override;
  void AskSystem() override;
  void RequestListing() override;
  void PrintDir() override;
  void Noop() override;
  void TypeAscii() override;
  void ReadListing() override;
  void EnableStartWhenQueued() override;
  void NextTransfer(bool afterFile) override;
  void ChangeToPendingDir() override;

  void Add(const QString& line);
  void AddLines(const QString& prefix, const QString& text);
  void FTPTimerTimer();
  QString ConnectClick(bool script);
  void StartClick(EExisting existing = exAsk);
  EExisting AskReplace(const QString& name, const QString& remote);
  bool HasPending() const;
  void MarkDone(QListWidgetItem* entry);
  void EndQueue(bool stopped);
  void DeleteQueueSelection();
  // ask: the user is asked whether to keep what a receive got so far.
  void AbortClick(bool ask, bool keep = false);
  void DropPartial(QListWidgetItem* entry);
  QString SendClick(const QString& typed);
  void RemoteDoubleClick(QListWidgetItem* item);
  void QueueLocalSelection();
  void QueueRemoteSelection();
  void QueueSend(const QString& path);
  void QueueReceive(const QListWidgetItem* remote);
  void ShowQueue();
  void ResetWindow();
  void OnState(int state);
  void OnProtocol(int state);
  void OnBusy(bool busy);
  void OnDone(int op, bool ok, const QString& reply, const QByteArray& data);
  void ShowTransferWindow();
  static QVariantMap Answer(bool ok, const QString& why = {}, const QStringList& out = {});

  TFtpClient* FTP;
  QTimer FTPTimer;
  QFileSystemModel* FolderModel;
  QFileSystemModel* FileModel;
  QString Folder;
  QString Host;
  QByteArray Listing;
  bool TypeAsciiSent = false;
  QString FileReply;                                  // the reply of the last file transfer (or its refusal)
  QByteArray UserBytes, PasswordBytes, AccountBytes;  // SetFieldBytes
  // The queue entry being transferred: it cannot be deleted, and the
  // transfer window names it, whatever happens to the list meanwhile.
  QListWidgetItem* Running = nullptr;
  QString RunningText;
  QByteArray RunningTarget;      // a receive's local file (the file system's bytes)
  QByteArray RunningFrom;        // a receive's remote folder and name
  bool RunningFinished = false;  // done (transferred or skipped): not run again
  bool RunningStops = false;     // the queue stops after it
  int QueueRun = 0;              // counts Starts and Aborts
  // Each local file received in this dialog, and the remote file it came
  // from: another remote file never replaces it.
  QHash<QByteArray, QByteArray> ReceivedFrom;
};

}  // namespace quvftp
