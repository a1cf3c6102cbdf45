// An FTP client (RFC 959, with EPSV/EPRT of RFC 2428) on QTcpSocket: the
// operations, properties and events the dialog drives. One operation runs
// at a time (busy); its end is one Done event with the final reply. Data
// connections go passive first (EPSV, then PASV, always to the control
// connection's peer), active (EPRT/PORT) when the server refuses both.
// Files stream through in chunks; a listing is kept in memory, bounded.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QTcpSocket;
class QTcpServer;

namespace quvftp {

class TFtpClient : public QObject {
  Q_OBJECT
 public:
  enum EOp {
    opNone,
    opConnect,
    opLogin,
    opAbort,
    opCwd,
    opCdup,
    opPwd,
    opList,
    opNameList,
    opSystem,
    opNoop,
    opType,
    opHelp,
    opExecute,
    opGet,
    opPut
  };
  // Connection states: 1 connecting, 2 resolving host, 3 host resolved,
  // 4 connected, 5 disconnecting, 6 disconnected.
  enum EState {
    stNone = 0,
    stConnecting = 1,
    stResolving = 2,
    stResolved = 3,
    stConnected = 4,
    stDisconnecting = 5,
    stDisconnected = 6
  };

  explicit TFtpClient(QObject* parent = nullptr);
  ~TFtpClient() override;

  // Bounds and timeouts (tests shorten the timeouts).
  int ConnectTimeoutMs = 30000;
  int ReplyTimeoutMs = 60000;
  int MaxReplyLine = 4096;       // longer reply lines are cut
  int MaxReplyLines = 1000;      // a longer reply closes the connection
  qint64 MaxListing = 16 << 20;  // a longer listing fails

  int State() const { return St; }
  int ProtocolState() const { return Proto; }
  bool Busy() const { return Op != opNone; }
  bool Connected() const { return St == stConnected; }
  QString ReplyText() const { return LastReply; }
  // Bytes of the running or last file transfer, and its size (0 unknown).
  qint64 DocBytes() const { return Bytes; }
  qint64 DocSize() const { return Size; }
  // The last receive ended with fewer bytes than the server announced (in
  // its 150 reply or to SIZE): it failed and nothing was kept.
  bool Incomplete() const { return Short; }
  // Set before Abort: a binary receive that is aborted keeps what it got
  // in its working file (still private), for a later GetFile to resume.
  bool KeepPartial = false;
  // The working file an abort kept, and its bytes; whoever takes it
  // (ForgetPartial) removes it when it is not resumed.
  QByteArray PartialFile() const { return Partial; }
  qint64 PartialBytes() const { return PartialSize; }
  void ForgetPartial() { Partial.clear(); }
  void DiscardPartial();

  // Each returns false (with a Refused event) when it cannot start:
  // busy, not connected, or an argument holding CR, LF or NUL.
  bool Connect(const QString& host, quint16 port);
  bool Authenticate(const QByteArray& user, const QByteArray& password, const QByteArray& account);
  void Quit();
  bool Abort();
  bool ChangeDir(const QByteArray& dir);
  bool ParentDir();
  bool PrintDir();
  bool List(const QByteArray& arg);
  bool NameList(const QByteArray& arg);
  bool System();
  bool Noop();
  bool Type(bool ascii);
  bool Help(const QByteArray& topic);
  bool Execute(const QByteArray& line);
  // RETR into localPath: written to a temporary file in its folder and
  // renamed over localPath only when complete. In binary, SIZE asks the
  // size first; a receive shorter than the size the server announced
  // (SIZE, or "(N bytes)" in its 150 reply) fails.
  // localPath in the file system's bytes. resumeFrom: a working file an
  // abort kept for this file: REST asks the server for the rest (a server
  // without REST sends it all again).
  bool GetFile(const QByteArray& remote, const QByteArray& localPath, const QByteArray& resumeFrom);
  bool GetFile(const QByteArray& remote, const QString& localPath);
  // STOR of localPath as remote.
  bool PutFile(const QString& localPath, const QByteArray& remote);

 signals:
  void StateChanged(int state);
  void ProtocolStateChanged(int state);
  void BusyChanged(bool busy);  // off: ReplyText() holds the final reply
  void Error(int number, const QString& reply);
  void Timeout(int kind, const QString& reply);
  void Refused(const QString& why);
  void DocInput(qint64 bytes, qint64 size);   // sending a file
  void DocOutput(qint64 bytes, qint64 size);  // receiving a file
  void Log(const QString& line);              // a command line sent ("PASS ****")
  // An operation ended; data: the listing of LIST and NLST.
  void Done(int op, bool ok, const QString& reply, const QByteArray& data);

 private:
  using THandler = std::function<void(int code, const QString& text)>;
  bool CanStart(EOp op, bool needConnection = true);
  void Begin(EOp op);
  void Finish(bool ok, const QString& reply, const QByteArray& data = {});
  void Fail(int error, const QString& reply);
  bool Send(const QByteArray& line, THandler handler, const char* shown = nullptr);
  bool Simple(EOp op, const QByteArray& line, int error, std::function<bool(int)> good);
  void SetState(int state);
  void SetProtocol(int state);
  void ReadControl();
  void ReplyComplete();
  void ControlClosed();
  void Drop();
  void Arm(int ms);
  void WatchFired();
  // Data connections.
  void OpenData(std::function<void()> then);
  void TryPasv(std::function<void()> then);
  void TryActive(std::function<void()> then);
  void ConnectData(const QHostAddress& addr, quint16 port, std::function<void()> then);
  void StartTransfer(EOp op, const QByteArray& command, int error);
  void DataReadable();
  void DataClosed();
  void SendMore();
  void CheckTransferEnd();
  void CloseData();
  void DiscardTemp();
  void Retrieve(const QByteArray& remote);

  QTcpSocket* Ctl = nullptr;
  QPointer<QTcpSocket> Data;
  QTcpServer* Listener = nullptr;
  QTimer Watch;
  int WatchKind = 0;
  int St = stNone;
  int Proto = 0;
  EOp Op = opNone;
  QString LastReply;
  QString Host;
  // Reply assembly.
  QByteArray LineBuf;
  bool Overlong = false;
  std::vector<QByteArray> ReplyLines;
  QByteArray ReplyCode;
  THandler Handler;
  bool EpsvRefused = false;
  // The running transfer.
  int TransferError = 0;
  bool FinalPending = false;  // the transfer command's final reply is due
  bool FinalGood = false;
  QString FinalReply;
  bool DataDone = false;
  bool DataOpened = false;
  bool Preliminary = false;  // 1xx seen
  QByteArray Listing;
  bool Ascii = false;
  bool PendingCr = false;
  bool LastWasCr = false;
  int Fd = -1;
  QByteArray TempPath, FinalPath;  // the file system's bytes
  qint64 Bytes = 0, Size = 0;
  bool Short = false;
  qint64 RestAt = 0;
  QByteArray Partial;
  qint64 PartialSize = 0;
  bool SendEof = false;
};

}  // namespace quvftp
