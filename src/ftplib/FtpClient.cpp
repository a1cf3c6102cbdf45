/*
 * An FTP client on Qt sockets, driven by replies. Each command is sent together with a handler;
 * ReadControl assembles control-connection bytes into complete replies, and ReplyComplete passes
 * each reply to the one waiting handler. Op holds the single running operation: Begin marks it
 * busy, and Finish clears it and emits Done. Transfers first open a data connection (EPSV, then
 * PASV, then an active listener), then send the transfer command; CheckTransferEnd completes them
 * only once both the final reply and the data close have come. Downloads fill a temporary file
 * that takes its name only when whole, and one watchdog timer drops the connection when a reply
 * stays away.
 */
#include "ftplib/FtpClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ftplib/FtpTables.h"

namespace quvftp {

namespace {

// The size of one read from the data socket or the local file; both thread-local buffers are sized
// to it.
constexpr qint64 kChunk = 256 * 1024;
// SendMore stops reading the file once this many bytes wait unwritten on the data socket;
// bytesWritten calls it again as they drain.
constexpr qint64 kSendAhead = 1024 * 1024;

QString ReplyString(const QByteArray& bytes) {
  return QString::fromStdString(ShownText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// A reply on one line: control characters as blanks.
QString FromBytesFlat(const QString& reply) {
  // Control characters become blanks, then simplified collapses the runs: "226-Done\r\n226 ok"
  // becomes "226-Done 226 ok".
  QString s = reply;
  for (QChar& c : s)
    if (c.unicode() < 32 || c.unicode() == 127) c = QLatin1Char(' ');
  return s.simplified();
}

bool IsDigits3(const QByteArray& l) {
  // Both "220-" and "220 " pass; "22" or "2x0" does not.
  return l.size() >= 3 && std::isdigit(static_cast<unsigned char>(l[0])) &&
         std::isdigit(static_cast<unsigned char>(l[1])) && std::isdigit(static_cast<unsigned char>(l[2]));
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked; the loop goes on from where it stopped, retries
    // EINTR, and returns false on any other failure with errno still set.
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

TFtpClient::TFtpClient(QObject* parent) : QObject(parent) {
  // Single-shot, so each Arm restarts it and it fires only after a full period without re-arming.
  Watch.setSingleShot(true);
  connect(&Watch, &QTimer::timeout, this, &TFtpClient::WatchFired);
}

TFtpClient::~TFtpClient() {
  // Deletes the temporary file and any kept partial file. The control socket is disconnected from
  // this object before abort, so its signals do not reach a client that is being destroyed.
  CloseData();
  DiscardTemp();
  DiscardPartial();
  if (Ctl) {
    Ctl->disconnect(this);
    Ctl->abort();
  }
}

void TFtpClient::SetState(int state) {
  // Emits only on a real change, so repeated calls with the same state stay silent.
  if (St == state) return;
  St = state;
  emit StateChanged(state);
}

void TFtpClient::SetProtocol(int state) {
  if (Proto == state) return;
  Proto = state;
  emit ProtocolStateChanged(state);
}

void TFtpClient::Arm(int ms) { Watch.start(ms); }

bool TFtpClient::CanStart(EOp op, bool needConnection) {
  // One operation at a time; the op argument is not used.
  if (Op != opNone) {
    emit Refused(QStringLiteral("Refused : the previous command is still running"));
    return false;
  }
  if (needConnection && St != stConnected) {
    emit Refused(QStringLiteral("Refused : not connected"));
    return false;
  }
  (void)op;
  return true;
}

void TFtpClient::Begin(EOp op) {
  Op = op;
  emit BusyChanged(true);
}

void TFtpClient::Finish(bool ok, const QString& reply, const QByteArray& data) {
  // Op and Handler are cleared before Done is emitted, so a slot reacting to Done can start the
  // next command. The watchdog stops only while connected and with no data socket left.
  const EOp op = Op;
  Op = opNone;
  Handler = nullptr;
  LastReply = reply;
  if (St == stConnected && !Data) Watch.stop();
  emit Done(op, ok, reply, data);
  emit BusyChanged(false);
}

void TFtpClient::Fail(int error, const QString& reply) {
  // An error code of 0 skips the Error signal, as Execute uses.
  if (error) emit Error(error, reply);
  Finish(false, reply);
}

bool TFtpClient::Send(const QByteArray& line, THandler handler, const char* shown) {
  // Returns false without sending when the line holds CR, LF or NUL, or when the control socket is
  // not connected; only the first case is signalled. The new handler replaces any earlier one, and
  // shown lets a line be logged in another form.
  if (HasLineBreakOrNul(std::string_view(line.constData(), static_cast<size_t>(line.size())))) {
    emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return false;
  }
  if (!Ctl || Ctl->state() != QAbstractSocket::ConnectedState) return false;
  Handler = std::move(handler);
  emit Log(shown ? QString::fromLatin1(shown) : ReplyString(line));
  Ctl->write(line + "\r\n");
  Arm(ReplyTimeoutMs);
  return true;
}

bool TFtpClient::Connect(const QString& host, quint16 port) {
  // Refused while an operation runs or while the state lies between stConnecting and
  // stDisconnecting.
  if (Op != opNone || (St >= stConnecting && St <= stDisconnecting)) {
    emit Refused(QStringLiteral("Refused : already connected"));
    return false;
  }
  if (host.isEmpty()) {
    emit Error(2108, QString());
    return false;
  }
  delete Ctl;
  // A new socket replaces the old one, and the per-connection reply parsing and EPSV memory start
  // afresh.
  Ctl = new QTcpSocket(this);
  Host = host;
  LineBuf.clear();
  ReplyLines.clear();
  Overlong = false;
  EpsvRefused = false;
  connect(Ctl, &QTcpSocket::hostFound, this, [this] { SetState(stResolved); });
  connect(Ctl, &QTcpSocket::readyRead, this, &TFtpClient::ReadControl);
  connect(Ctl, &QTcpSocket::disconnected, this, &TFtpClient::ControlClosed);
  connect(Ctl, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    // Before the greeting, any socket error is a failed connect (2108) and drops the connection;
    // afterwards, an error that leaves the socket unconnected is handled as the server closing it.
    if (St != stConnected && St != stDisconnecting && St != stDisconnected) {
      const QString why = Ctl->errorString();
      Watch.stop();
      emit Error(2108, why);
      Drop();
    } else if (Ctl->state() != QAbstractSocket::ConnectedState) {
      ControlClosed();
    }
  });
  Begin(opConnect);
  // Connecting and Resolving are emitted at once; hostFound then moves the state to Resolved.
  SetState(stConnecting);
  SetState(stResolving);
  // The greeting decides: 220 connected, 120 wait, anything else fails.
  Handler = [this](int code, const QString& text) {
    // A 120 reply does not re-arm the watch, because ReplyComplete re-arms only while connected.
    if (code == 120) return;  // the server is not ready yet: 220 follows
    if (code == 220) {
      Watch.stop();
      SetState(stConnected);
      Finish(true, text);
      // Protocol levels as set here and in Drop: 0 no session, 1 greeted, 2 logged in.
      SetProtocol(1);
    } else {
      emit Error(2108, text);
      Drop();
    }
  };
  // The one timeout covers name lookup, connecting and the greeting together, since nothing
  // re-arms it before 220 arrives.
  Watch.start(ConnectTimeoutMs);
  Ctl->connectToHost(host, port);
  return true;
}

// USER, then PASS on 331, then ACCT on 332. A 230 or 202 at any step succeeds, so a USER reply of
// 230 finishes at once. The handlers capture their own copies of password and account.
bool TFtpClient::Authenticate(const QByteArray& user, const QByteArray& password, const QByteArray& account) {
  if (!CanStart(opLogin)) return false;
  for (const QByteArray* a : {&user, &password, &account})
    if (HasLineBreakOrNul(std::string_view(a->constData(), static_cast<size_t>(a->size())))) {
      emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
      return false;
    }
  Begin(opLogin);
  auto done = [this](int code, const QString& text) {
    if (code == 230 || code == 202) {
      Finish(true, text);
      SetProtocol(2);
    } else {
      Finish(false, text);
    }
  };
  auto acct = [this, account, done](int code, const QString& text) {
    if (code == 332) {
      // Only an ACCT failure reports 2106; a failure at USER or PASS finishes false with no Error
      // signal.
      Send("ACCT " + account, [this, done](int c, const QString& t) {
        if (c == 230 || c == 202) {
          done(c, t);
        } else {
          emit Error(2106, t);
          Finish(false, t);
        }
      });
      return;
    }
    done(code, text);
  };
  Send("USER " + user, [this, password, acct](int code, const QString& text) {
    if (code == 331) {
      // The Log signal shows "PASS ****" in place of the password.
      Send("PASS " + password, acct, "PASS ****");
      return;
    }
    acct(code, text);
  });
  return true;
}

void TFtpClient::Quit() {
  // A connection not yet greeted is dropped at once. Otherwise QUIT is sent, and either its reply
  // or the 3-second watch drops the connection. A running operation is abandoned without a Done
  // signal.
  if (!Ctl || St == stDisconnected || St == stNone) return;
  CloseData();
  DiscardTemp();
  if (St != stConnected) {
    Drop();
    return;
  }
  if (Op != opNone) {
    Op = opNone;
    emit BusyChanged(false);
  }
  SetState(stDisconnecting);
  Handler = [this](int, const QString& text) {
    LastReply = text;
    Drop();
  };
  emit Log(QStringLiteral("QUIT"));
  Ctl->write("QUIT\r\n");
  Ctl->flush();
  // WatchFired in the Disconnecting state only drops the connection and emits no Timeout.
  Watch.start(3000);
}

bool TFtpClient::Abort() {
  // Only while connected. Any data connection is closed first. For a binary download with
  // KeepPartial set and bytes already written, the temporary file is kept as Partial, with
  // PartialSize bytes, for a later GetFile resume.
  if (St != stConnected) return false;
  const bool transfer = Op == opList || Op == opNameList || Op == opGet || Op == opPut;
  CloseData();
  if (KeepPartial && Op == opGet && !Ascii && Fd >= 0 && Bytes > 0 && !TempPath.isEmpty()) {
    // An older kept partial file is deleted first, so at most one is kept.
    DiscardPartial();
    ::close(Fd);
    Fd = -1;
    Partial = TempPath;
    PartialSize = Bytes;
    TempPath.clear();
  }
  KeepPartial = false;
  DiscardTemp();
  // A plain command is left running: the data cleanup above is done, but the abort itself is
  // refused with 2105.
  if (Op != opNone && !transfer) {
    // A plain command cannot be aborted; its reply still comes.
    emit Error(2105, QString());
    return false;
  }
  // While a transfer's final reply is still owed, the server answers twice, for example "426
  // aborted" and then "226 ABOR ok"; both texts are collected into one result.
  const int replies = transfer && FinalPending ? 2 : 1;
  FinalPending = false;
  if (Op != opNone) {
    Op = opNone;
  } else {
    // With no operation running, ABOR is still sent and the client becomes busy until its reply
    // arrives.
    emit BusyChanged(true);
  }
  Op = opAbort;
  auto count = std::make_shared<int>(replies);
  auto collected = std::make_shared<QString>();
  THandler h;
  h = [this, count, collected](int code, const QString& text) {
    if (!collected->isEmpty()) *collected += QStringLiteral("\r\n");
    *collected += text;
    // The handler stays for the second reply while Finish is not called.
    if (--*count > 0 && code != 500 && code != 502) return;
    // Success is any code below 400, or 426, which confirms the transfer was aborted.
    Finish(code < 400 || code == 426, *collected);
  };
  Send("ABOR", h);
  return true;
}

// One command with one final reply: 1xx replies are skipped, good judges the final code, and a
// failure reports error.
bool TFtpClient::Simple(EOp op, const QByteArray& line, int error, std::function<bool(int)> good) {
  if (!CanStart(op)) return false;
  if (HasLineBreakOrNul(std::string_view(line.constData(), static_cast<size_t>(line.size())))) {
    emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return false;
  }
  Begin(op);
  Send(line, [this, error, good](int code, const QString& text) {
    if (code >= 100 && code < 200) return;  // preliminary: the final reply follows
    if (good(code))
      Finish(true, text);
    else
      Fail(error, text);
  });
  return true;
}

bool TFtpClient::ChangeDir(const QByteArray& dir) {
  return Simple(opCwd, "CWD " + dir, 2107, [](int c) { return c >= 200 && c < 300; });
}
bool TFtpClient::ParentDir() {
  return Simple(opCdup, "CDUP", 2118, [](int c) { return c >= 200 && c < 300; });
}
bool TFtpClient::PrintDir() {
  return Simple(opPwd, "PWD", 2119, [](int c) { return c == 257; });
}
bool TFtpClient::System() {
  return Simple(opSystem, "SYST", 2126, [](int c) { return c == 215; });
}
bool TFtpClient::Noop() {
  return Simple(opNoop, "NOOP", 2115, [](int c) { return c >= 200 && c < 300; });
}
bool TFtpClient::Type(bool ascii) {
  if (!Simple(opType, ascii ? "TYPE A" : "TYPE I", 2127, [](int c) { return c >= 200 && c < 300; })) return false;
  // Ascii changes as soon as TYPE is sent, before the reply comes. It selects the line-ending
  // conversion for later GetFile and PutFile calls and turns off resuming.
  Ascii = ascii;
  return true;
}
bool TFtpClient::Help(const QByteArray& topic) {
  return Simple(opHelp, topic.isEmpty() ? QByteArray("HELP") : "HELP " + topic, 2114,
                [](int c) { return c == 211 || c == 214; });
}
bool TFtpClient::Execute(const QByteArray& line) {
  // A raw line's reply is the user's to read: it never counts as an error.
  return Simple(opExecute, line, 0, [](int c) { return c < 400; });
}

// ---- Control connection ----------------------------------------------------

void TFtpClient::ReadControl() {
  if (!Ctl) return;
  // Reads in 64 KiB pieces until nothing is left. LineBuf persists across calls, so a line split
  // between packets is joined.
  for (;;) {
    const QByteArray got = Ctl->read(64 * 1024);
    if (got.isEmpty()) break;
    for (char ch : got) {
      if (ch == '\n') {
        // A line ends at LF, with or without a CR before it.
        if (!LineBuf.isEmpty() && LineBuf.back() == '\r') LineBuf.chop(1);
        QByteArray line = LineBuf;
        LineBuf.clear();
        Overlong = false;
        // A line that is no reply line between replies is ignored.
        if (ReplyLines.empty()) {
          // A reply must start with three digits; that code is remembered, and "230-" opens a
          // multi-line reply.
          if (!IsDigits3(line)) continue;
          ReplyCode = line.left(3);
          ReplyLines.push_back(line);
          if (line.size() >= 4 && line[3] == '-') continue;
          ReplyComplete();
        } else {
          // MaxReplyLines bounds a multi-line reply; one that grows beyond it ends the connection.
          if (static_cast<int>(ReplyLines.size()) >= MaxReplyLines) {
            emit Refused(QStringLiteral("Refused : the server's reply has more than %1 lines; connection closed")
                             .arg(MaxReplyLines));
            Drop();
            return;
          }
          ReplyLines.push_back(line);
          // A multi-line reply ends at a line that is the code followed by a space, or the bare
          // code. For "230-Hi", "text", "230 Done", the three lines form one reply.
          if (line.size() >= 4 && line.startsWith(ReplyCode) && line[3] == ' ')
            ReplyComplete();
          else if (line.size() == 3 && line == ReplyCode)
            ReplyComplete();
        }
        // A handler may have dropped the connection, leaving Ctl null; reading stops.
        if (!Ctl) return;
      } else if (!Overlong) {
        // A line is cut at MaxReplyLine bytes; the rest up to the newline is ignored.
        if (LineBuf.size() >= MaxReplyLine) {
          Overlong = true;  // the rest of the line is dropped
        } else {
          LineBuf.append(ch);
        }
      }
    }
  }
}

void TFtpClient::ReplyComplete() {
  QByteArray all;
  for (const QByteArray& l : ReplyLines) {
    if (!all.isEmpty()) all += "\r\n";
    all += l;
  }
  // The code comes from the first line's three digits, even when the reply spans several lines
  // joined with CRLF.
  const int code = ReplyCode.toInt();
  ReplyLines.clear();
  const QString text = ReplyString(all);
  // A 421 while connected ends the connection at once and fails any running operation with no
  // error code. While a transfer's final reply is pending, the 421 goes to the handler instead.
  if (code == 421 && St == stConnected && !FinalPending) {
    LastReply = text;
    if (Op != opNone) Fail(0, text);
    Drop();
    return;
  }
  // For example, a reply that arrives after Finish or Drop has cleared the handler.
  if (!Handler) return;  // a reply nobody waits for
  // A copy is called because the handler may replace Handler by sending the next command, or clear
  // it through Finish, while it runs; the copy keeps its captures alive meanwhile.
  THandler h = Handler;
  h(code, text);
  // Still waiting (a preliminary reply, a transfer): the watch goes on.
  if (Op != opNone && St == stConnected) Arm(ReplyTimeoutMs);
}

void TFtpClient::ControlClosed() {
  // Once the state is disconnected, a later close signal is ignored so Drop does not run twice.
  if (St == stDisconnected || St == stNone) return;
  Drop();
}

void TFtpClient::Drop() {
  // The control socket is disconnected from this object before abort so its own signals cannot
  // re-enter, and it is deleted later because Drop can run inside one of its signals. The state
  // passes through Disconnecting before Disconnected, and a busy client gets BusyChanged(false)
  // without Done.
  Watch.stop();
  CloseData();
  DiscardTemp();
  Handler = nullptr;
  FinalPending = false;
  if (Ctl) {
    Ctl->disconnect(this);
    Ctl->abort();
    Ctl->deleteLater();
    Ctl = nullptr;
  }
  const bool wasBusy = Op != opNone;
  Op = opNone;
  if (St != stNone && St != stDisconnected) {
    if (St != stDisconnecting) SetState(stDisconnecting);
    SetState(stDisconnected);
  }
  SetProtocol(0);
  if (wasBusy) emit BusyChanged(false);
}

void TFtpClient::WatchFired() {
  if (St == stDisconnecting) {
    Drop();
    return;
  }
  // A Timeout reports toReceive when connected and toConnect otherwise, together with the last
  // reply text.
  const int kind = St == stConnected ? toReceive : toConnect;
  emit Timeout(kind, LastReply);
  // A server that stopped answering cannot be trusted to answer in order
  // later: the connection ends, and with it the busy state.
  Drop();
}

// ---- Data connections ------------------------------------------------------

void TFtpClient::OpenData(std::function<void()> then) {
  CloseData();
  DataDone = false;
  DataOpened = false;
  // Once EPSV has been refused on this connection (Connect resets this), PASV is sent directly.
  if (EpsvRefused) {
    TryPasv(std::move(then));
    return;
  }
  Send("EPSV", [this, then](int code, const QString& text) {
    // Matches the form "(|||6446|)": one delimiter character three times, a port of up to five
    // digits, then the delimiter again; that port is used with the control connection's peer
    // address.
    static const QRegularExpression re(QStringLiteral("\\(([!-~])\\1\\1(\\d{1,5})\\1\\)"));
    const auto m = re.match(text);
    if (code == 229 && m.hasMatch()) {
      ConnectData(Ctl->peerAddress(), static_cast<quint16>(m.captured(2).toUInt()), then);
      return;
    }
    // Any other reply or form turns EPSV off for the rest of the connection.
    EpsvRefused = true;
    TryPasv(then);
  });
}

void TFtpClient::TryPasv(std::function<void()> then) {
  Send("PASV", [this, then](int code, const QString& text) {
    // "227 Entering Passive Mode (10,0,0,5,19,137)" gives port 19 * 256 + 137 = 5001.
    static const QRegularExpression re(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const auto m = re.match(text);
    if (code == 227 && m.hasMatch()) {
      const uint p1 = m.captured(5).toUInt(), p2 = m.captured(6).toUInt();
      if (p1 < 256 && p2 < 256) {
        // Only the port is taken: the data connection goes to the peer of
        // the control connection, whatever address the reply names.
        ConnectData(Ctl->peerAddress(), static_cast<quint16>(p1 * 256 + p2), then);
        return;
      }
    }
    // With no usable PASV reply, the server is asked to connect back to this client.
    TryActive(then);
  });
}

void TFtpClient::TryActive(std::function<void()> then) {
  // Listens on the control connection's local address at any free port; the first connection from
  // the control connection's peer becomes Data and later ones are refused.
  delete Listener;
  Listener = new QTcpServer(this);
  const QHostAddress local = Ctl->localAddress();
  if (!Listener->listen(local, 0)) {
    Fail(2104, Listener->errorString());
    return;
  }
  const QHostAddress peer = Ctl->peerAddress();
  connect(Listener, &QTcpServer::newConnection, this, [this, peer] {
    while (Listener && Listener->hasPendingConnections()) {
      QTcpSocket* s = Listener->nextPendingConnection();
      // Data from anyone but the server is not taken.
      if (Data || !(s->peerAddress().isEqual(peer, QHostAddress::TolerantConversion))) {
        s->abort();
        s->deleteLater();
        continue;
      }
      Data = s;
      Data->setParent(this);
      Data->setReadBufferSize(1 << 20);
      connect(Data, &QTcpSocket::readyRead, this, &TFtpClient::DataReadable);
      connect(Data, &QTcpSocket::disconnected, this, &TFtpClient::DataClosed);
      connect(Data, &QTcpSocket::bytesWritten, this, &TFtpClient::SendMore);
      DataOpened = true;
      Arm(ReplyTimeoutMs);
      // When the preliminary reply to STOR came before the connection, sending starts now;
      // DataReadable takes anything that already waits.
      if (Op == opPut && Preliminary) SendMore();
      DataReadable();
    }
  });
  const quint16 port = Listener->serverPort();
  QByteArray line;
  bool v4 = false;
  const quint32 a4 = local.toIPv4Address(&v4);
  if (v4) {
    line = QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
               .arg(a4 >> 24)
               .arg((a4 >> 16) & 255)
               .arg((a4 >> 8) & 255)
               .arg(a4 & 255)
               .arg(port >> 8)
               .arg(port & 255)
               .toLatin1();
  } else {
    line = QStringLiteral("EPRT |2|%1|%2|").arg(local.toString()).arg(port).toLatin1();
  }
  Send(line, [this, then](int code, const QString& text) {
    if (code >= 200 && code < 300) {
      // then sends the transfer command only after the server accepts the port; the server
      // connects after that.
      then();
      return;
    }
    Fail(2104, text);
  });
}

void TFtpClient::ConnectData(const QHostAddress& addr, quint16 port, std::function<void()> then) {
  // then runs only once the connection is made. The 1 MiB read buffer bounds what the socket holds
  // when reading falls behind.
  Data = new QTcpSocket(this);
  Data->setReadBufferSize(1 << 20);
  connect(Data, &QTcpSocket::readyRead, this, &TFtpClient::DataReadable);
  connect(Data, &QTcpSocket::disconnected, this, &TFtpClient::DataClosed);
  connect(Data, &QTcpSocket::bytesWritten, this, &TFtpClient::SendMore);
  connect(Data, &QTcpSocket::connected, this, [this, then] {
    DataOpened = true;
    then();
  });
  connect(Data, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    // Remote close is the normal end of the data and is handled by DataClosed. After the
    // connection is open, other errors are left to the final reply to decide.
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // the end of the data
    if (!DataOpened) {
      const QString why = Data ? Data->errorString() : QString();
      CloseData();
      DiscardTemp();
      Fail(2104, why);
    }
  });
  // The watchdog also covers connecting the data socket.
  Arm(ReplyTimeoutMs);
  Data->connectToHost(addr, port);
}

void TFtpClient::StartTransfer(EOp op, const QByteArray& command, int error) {
  // FinalPending stays true until a non-1xx reply arrives, so CheckTransferEnd cannot finish early
  // on the data close alone.
  TransferError = error;
  FinalPending = true;
  FinalGood = false;
  Preliminary = false;
  Send(command, [this](int code, const QString& text) {
    if (code >= 100 && code < 200) {
      Preliminary = true;
      // For a download, a "(1234 bytes)" in the preliminary reply sets Size and overrides any size
      // SIZE returned.
      static const QRegularExpression re(QStringLiteral("\\((\\d+) bytes\\)"));
      const auto m = re.match(text);
      if (m.hasMatch() && Op == opGet && m.captured(1).toLongLong() > 0) {
        Size = m.captured(1).toLongLong();
        emit DocOutput(Bytes, Size);
      }
      // An upload needs both the preliminary reply and an open data connection; whichever comes
      // second starts the sending.
      if (Op == opPut && Data && DataOpened) SendMore();
      return;
    }
    FinalPending = false;
    FinalReply = text;
    // A non-2xx final reply closes the data and deletes the temporary file; a 2xx reply waits for
    // the data close through CheckTransferEnd.
    FinalGood = code >= 200 && code < 300;
    if (!FinalGood) {
      CloseData();
      DiscardTemp();
      Fail(TransferError, text);
      return;
    }
    CheckTransferEnd();
  });
  (void)op;
}

void TFtpClient::DataReadable() {
  if (!Data) return;
  if (Op == opPut) {
    // During an upload, anything the server sends on the data connection is discarded.
    Data->readAll();
    return;
  }
  Arm(ReplyTimeoutMs);
  // One buffer for every read: no allocation per chunk on the hot road.
  static thread_local QByteArray readBuf;
  // One buffer per thread, shared by every client on that thread; it is sized to kChunk once and
  // reused.
  if (readBuf.size() < kChunk) readBuf.resize(kChunk);
  while (Data && Data->bytesAvailable() > 0) {
    const qint64 got = Data->read(readBuf.data(), kChunk);
    if (got <= 0) break;
    const QByteArrayView chunk(readBuf.constData(), got);
    if (Op == opList || Op == opNameList) {
      // A listing is bounded by MaxListing bytes; past that, the transfer is aborted with ABOR.
      if (Listing.size() + chunk.size() > MaxListing) {
        const QString why = QStringLiteral("the listing is longer than %1 bytes").arg(MaxListing);
        emit Refused(QStringLiteral("Refused : ") + why);
        const int err = TransferError;
        Abort();
        (void)err;
        return;
      }
      Listing.append(chunk);
    } else if (Op == opGet && Fd >= 0) {
      bool ok = true;
      if (!Ascii) {
        // Binary mode writes the bytes as they came.
        ok = WriteAll(Fd, chunk.constData(), static_cast<size_t>(chunk.size()));
      } else {
        QByteArray out;
        out.reserve(chunk.size() + 1);
        for (char c : chunk) {
          // ASCII mode turns CR LF into LF and keeps other CRs. A CR at the end of a chunk waits
          // in PendingCr for the next byte: "a\r" then "\nb" writes "a\nb".
          if (PendingCr) {
            PendingCr = false;
            if (c != '\n') out += '\r';
          }
          if (c == '\r')
            PendingCr = true;
          else
            out += c;
        }
        ok = WriteAll(Fd, out.constData(), static_cast<size_t>(out.size()));
      }
      // On a local write failure the file descriptor is already closed when Abort runs, so no
      // partial file is kept.
      if (!ok) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        CloseData();
        DiscardTemp();
        emit Refused(QStringLiteral("Refused : cannot write the local file: ") + why);
        Abort();
        return;
      }
      // Bytes counts bytes received, not bytes written, which differ in ASCII mode.
      Bytes += chunk.size();
      emit DocOutput(Bytes, Size);
    }
  }
}

void TFtpClient::SendMore() {
  // Called on bytesWritten and when an upload starts. After end of file it only re-arms the watch
  // while the socket drains.
  if (Op != opPut || !Data || !DataOpened || !Preliminary || Fd < 0) return;
  Arm(ReplyTimeoutMs);
  if (SendEof) return;
  static thread_local QByteArray buf;
  buf.resize(kChunk);
  // Refills until kSendAhead bytes wait unwritten on the socket.
  while (Data && Data->bytesToWrite() < kSendAhead) {
    const ssize_t n = ::read(Fd, buf.data(), static_cast<size_t>(kChunk));
    if (n < 0 && errno == EINTR) continue;
    // End of file, or a read error, closes the file and then disconnects the data socket;
    // disconnectFromHost first writes what is queued, and the close tells the server the upload is
    // complete.
    if (n <= 0) {
      SendEof = true;
      ::close(Fd);
      Fd = -1;
      Data->disconnectFromHost();
      return;
    }
    // Bytes counts file bytes, before any LF expansion.
    Bytes += n;
    if (!Ascii) {
      Data->write(buf.constData(), n);
    } else {
      QByteArray out;
      out.reserve(n + n / 8);
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buf.constData()[i];
        // A bare LF becomes CR LF, and an existing CR LF is left alone; LastWasCr carries across
        // reads.
        if (c == '\n' && !LastWasCr) out += '\r';
        out += c;
        LastWasCr = c == '\r';
      }
      Data->write(out);
    }
    emit DocInput(Bytes, Size);
  }
}

void TFtpClient::DataClosed() {
  if (!Data) return;
  // Data that arrived together with the close is read first, then a CR still held back is written
  // as it is.
  DataReadable();
  if (Op == opGet && Ascii && PendingCr && Fd >= 0) {
    PendingCr = false;
    WriteAll(Fd, "\r", 1);
  }
  DataDone = true;
  CheckTransferEnd();
}

// Called both from the final reply and from the data close; whichever of the two comes second
// completes the transfer.
void TFtpClient::CheckTransferEnd() {
  if (FinalPending || !DataDone) return;
  if (Op != opList && Op != opNameList && Op != opGet && Op != opPut) return;
  QPointer<QTcpSocket> d = Data;
  Data = nullptr;
  if (d) {
    // Disconnected and deleted later, since this can run inside the data socket's own signal.
    d->disconnect(this);
    d->deleteLater();
  }
  delete Listener;
  Listener = nullptr;
  // With a SIZE of 1000 and 600 bytes received, the result is "Incomplete : 600 of 1000 bytes",
  // the temporary file is deleted, and 2124 is reported.
  if (Op == opGet && Size > 0 && Bytes < Size) {
    // The data connection closed before the announced size: whatever the
    // final reply says, the file is not whole and does not take its name.
    Short = true;
    DiscardTemp();
    const QString why = QStringLiteral("Incomplete : %1 of %2 bytes received; nothing was saved (the server said: %3)")
                            .arg(Bytes)
                            .arg(Size)
                            .arg(FromBytesFlat(FinalReply));
    emit Error(2124, FinalReply);
    Finish(false, why);
    return;
  }
  if (Op == opGet) {
    bool ok = Fd >= 0;
    // On the disk before it takes the name: a power cut never leaves a
    // short file under the final name.
    if (Fd >= 0) ok = ::fsync(Fd) == 0;
    if (Fd >= 0 && ok) {
      // The umask can only be read by setting it, so it is restored at once; with a umask of 022
      // the file gets mode 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ok = ::fchmod(Fd, 0666 & ~mask) == 0;
    }
    if (Fd >= 0) ok = ::close(Fd) == 0 && ok;
    Fd = -1;
    // The temporary file lies in the target's folder, so rename replaces any existing file of that
    // name in one step.
    if (ok && ::rename(TempPath.constData(), FinalPath.constData()) != 0) ok = false;
    if (!ok) {
      DiscardTemp();
      Fail(2124, FinalReply);
      return;
    }
    TempPath.clear();
  }
  if (Op == opPut && Fd >= 0) {
    ::close(Fd);
    Fd = -1;
  }
  // The listing is handed over as Done's data and cleared; it stays empty for downloads and
  // uploads.
  const QByteArray listing = Listing;
  Listing.clear();
  Finish(FinalGood, FinalReply, listing);
}

// Leaves the local file and its descriptor alone; callers pair this with DiscardTemp where they
// need both.
void TFtpClient::CloseData() {
  if (Data) {
    Data->disconnect(this);
    Data->abort();
    Data->deleteLater();
    Data = nullptr;
  }
  delete Listener;
  Listener = nullptr;
  DataOpened = false;
}

void TFtpClient::DiscardPartial() {
  if (!Partial.isEmpty()) ::unlink(Partial.constData());
  Partial.clear();
}

void TFtpClient::DiscardTemp() {
  if (Fd >= 0) {
    ::close(Fd);
    Fd = -1;
  }
  if (!TempPath.isEmpty()) {
    ::unlink(TempPath.constData());
    TempPath.clear();
  }
}

// Sends LIST with an optional argument over a new data connection; the listing arrives as Done's
// data, and a failure reports 2117 (NameList reports 2116).
bool TFtpClient::List(const QByteArray& arg) {
  if (!CanStart(opList)) return false;
  const QByteArray line = arg.isEmpty() ? QByteArray("LIST") : "LIST " + arg;
  if (HasLineBreakOrNul(std::string_view(line.constData(), static_cast<size_t>(line.size())))) {
    emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return false;
  }
  Begin(opList);
  Listing.clear();
  OpenData([this, line] { StartTransfer(opList, line, 2117); });
  return true;
}

bool TFtpClient::NameList(const QByteArray& arg) {
  if (!CanStart(opNameList)) return false;
  const QByteArray line = arg.isEmpty() ? QByteArray("NLST") : "NLST " + arg;
  if (HasLineBreakOrNul(std::string_view(line.constData(), static_cast<size_t>(line.size())))) {
    emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return false;
  }
  Begin(opNameList);
  Listing.clear();
  OpenData([this, line] { StartTransfer(opNameList, line, 2116); });
  return true;
}

bool TFtpClient::GetFile(const QByteArray& remote, const QString& localPath) {
  // The local path is made absolute and encoded to the file system's bytes.
  return GetFile(remote, QFile::encodeName(QFileInfo(localPath).absoluteFilePath()), QByteArray());
}

bool TFtpClient::GetFile(const QByteArray& remote, const QByteArray& localPath, const QByteArray& resumeFrom) {
  if (!CanStart(opGet)) return false;
  if (HasLineBreakOrNul(std::string_view(remote.constData(), static_cast<size_t>(remote.size())))) {
    emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return false;
  }
  // The local name is bytes, as the file system keeps them: a remote
  // name that is not UTF-8 keeps its bytes.
  const qsizetype slash = localPath.lastIndexOf('/');
  // "/tmp/a.txt" gives "/tmp", "/a" gives "/", and "a.txt" gives ".".
  const QByteArray folder = slash > 0 ? localPath.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
  QByteArray tmpl = folder + "/.quvftp-XXXXXX";
  RestAt = 0;
  int fd = -1;
  // Resuming works only in binary mode. The kept file must be a regular file, not a symbolic link,
  // and its end offset becomes RestAt.
  if (!resumeFrom.isEmpty() && !Ascii) {
    // The kept working file, written on at its end.
    fd = ::open(resumeFrom.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_END) == st.st_size) {
      tmpl = resumeFrom;
      RestAt = st.st_size;
    } else if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // A resume file that cannot be used is deleted, and a fresh temporary file is made in its place.
  if (fd < 0 && !resumeFrom.isEmpty()) ::unlink(resumeFrom.constData());
  if (fd < 0) fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    emit Refused(QStringLiteral("Refused : cannot write in ") + ReplyString(folder) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno)));
    emit Error(2113, QString());
    return false;
  }
  // Private (mkstemp's 0600) while it fills; the usual permissions once it
  // is complete and takes its name.
  Fd = fd;
  TempPath = tmpl;
  FinalPath = localPath;
  // Progress starts at the resume offset, so it counts the whole file.
  Bytes = RestAt;
  Size = 0;
  Short = false;
  PendingCr = false;
  Begin(opGet);
  emit DocOutput(Bytes, 0);
  // In ASCII mode no SIZE is asked, so Size stays 0 unless the preliminary reply names one, and
  // the short-file check is then off.
  if (Ascii) {
    Retrieve(remote);
    return true;
  }
  // The size, when the server tells it, shows whether the file came whole.
  Send("SIZE " + remote, [this, remote](int code, const QString& text) {
    if (code >= 100 && code < 200) return;
    if (code == 213) {
      bool good = false;
      // "213 1048576" yields 1048576. A failing reply leaves Size as it was, and the download goes
      // on.
      const qint64 n = text.mid(4).trimmed().toLongLong(&good);
      if (good && n > 0) Size = n;
      emit DocOutput(Bytes, Size);
    }
    Retrieve(remote);
  });
  return true;
}

void TFtpClient::Retrieve(const QByteArray& remote) {
  OpenData([this, remote] {
    // A resume sends REST with the offset before RETR; when the server refuses it, the file is
    // emptied and the download starts from zero.
    if (RestAt <= 0) {
      StartTransfer(opGet, "RETR " + remote, 2124);
      return;
    }
    Send("REST " + QByteArray::number(RestAt), [this, remote](int code, const QString&) {
      if (code >= 100 && code < 200) return;
      if (code != 350) {
        // No restart here: the file comes from its start.
        if (::ftruncate(Fd, 0) != 0 || ::lseek(Fd, 0, SEEK_SET) != 0) {
          CloseData();
          DiscardTemp();
          Fail(2124, QStringLiteral("cannot write the local file: ") + QString::fromLocal8Bit(std::strerror(errno)));
          return;
        }
        RestAt = 0;
        Bytes = 0;
      }
      StartTransfer(opGet, "RETR " + remote, 2124);
    });
  });
}

bool TFtpClient::PutFile(const QString& localPath, const QByteArray& remote) {
  if (!CanStart(opPut)) return false;
  if (HasLineBreakOrNul(std::string_view(remote.constData(), static_cast<size_t>(remote.size())))) {
    emit Refused(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return false;
  }
  // Size comes from fstat and only drives progress, starting at 0 when fstat fails; the path is
  // converted with the local 8-bit encoding.
  const int fd = ::open(localPath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    emit Refused(QStringLiteral("Refused : cannot read ") + localPath + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno)));
    emit Error(2120, QString());
    return false;
  }
  struct stat st {};
  Size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  Fd = fd;
  Bytes = 0;
  SendEof = false;
  LastWasCr = false;
  Begin(opPut);
  emit DocInput(0, Size);
  OpenData([this, remote] { StartTransfer(opPut, "STOR " + remote, 2120); });
  return true;
}

}  // namespace quvftp
