/*
 * Gives a dialog for driving a TFtpClient: it builds the widgets, logs the client's events to the
 * Status history and keeps the remote listing and a transfer queue of list items. A one-second
 * timer calls the sequencer's Perform whenever the client is not busy. Client events (OnDone,
 * OnProtocol) and the buttons set Seq.NextStep to choose what Perform runs next, so every command
 * waits for the one before it to end. Queue entries keep their own state in item data roles, and
 * NextTransfer walks them one file at a time. The Script* methods run the same actions without
 * message boxes and answer with an ok/why/out map.
 */
#include "ftplib/FtpForm.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace quvftp {

namespace {

// Item data roles shared by the remote listing and the queue. kRawRole holds the server's bytes of
// a name, and QueueReceive copies it from the listing item into the receive entry.
constexpr int kRawRole = Qt::UserRole;               // remote name: the server's bytes
constexpr int kDirRole = Qt::UserRole + 1;           // a remote directory
constexpr int kPathRole = Qt::UserRole + 2;          // queue: the local path (send)
constexpr int kSendRole = Qt::UserRole + 3;          // queue: true send, false receive
// Differs from kRawRole only on VMS (see ReadListing); RemoteDoubleClick takes this value as the
// CWD argument.
constexpr int kCwdRole = Qt::UserRole + 4;           // remote directory: the name CWD takes
constexpr int kDoneRole = Qt::UserRole + 5;          // queue: transferred or skipped
// The kept working file is a path in the file system's bytes. NextTransfer resumes it only while
// it lies in the current local folder and binary mode is chosen.
constexpr int kPartialRole = Qt::UserRole + 6;       // queue: a kept part of a receive
constexpr int kPartialBytesRole = Qt::UserRole + 7;  // and its bytes

// FromBytes decodes as UTF-8 and Bytes(QString) encodes as UTF-8. Bytes(QByteArray) copies by
// size, so embedded NUL bytes are kept.
QString FromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string Bytes(const QString& s) { return s.toStdString(); }
std::string Bytes(const QByteArray& b) { return std::string(b.constData(), static_cast<size_t>(b.size())); }
// Raw server bytes are run through ShownText and the result is decoded as UTF-8; Authenticate
// compares field text against this form.
QString Shown(const QByteArray& raw) { return FromBytes(ShownText(Bytes(raw))); }

// With autoDefault off, a focused button does not become the dialog's default button. Enter then
// goes to the button made default explicitly (SendBtn, once the command is edited).
QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(QString::fromLatin1(hint));
  b->setAutoDefault(false);
  return b;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

}  // namespace

// A bounded history: at kMaxLines the oldest line (index 0) goes before the new one is added. The
// newest line is then shown as current.
void TModComboBox::Add(const QString& line) {
  if (count() >= kMaxLines) removeItem(0);
  addItem(line);
  setCurrentIndex(count() - 1);
}

// Every line of the history in order, oldest first; ScriptStatus returns it.
QStringList TModComboBox::Lines() const {
  QStringList l;
  for (int i = 0; i < count(); ++i) l << itemText(i);
  return l;
}

// A separate window listing finished transfers, plus the two labels that the form's progress
// handler and NextTransfer write.
TQuvFTPTransfer::TQuvFTPTransfer(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TQuvFTPTransfer"));
  setWindowTitle(QStringLiteral("Transfer Window"));
  auto* l = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Transfered Files Window"), this);
  auto* gl = new QVBoxLayout(group);
  TransferedFilesBox = new QListWidget(group);
  TransferedFilesBox->setObjectName(QStringLiteral("TransferedFilesBox"));
  gl->addWidget(TransferedFilesBox);
  l->addWidget(group);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Bytes Transferred"), this));
  BytesTransferedBox = new QLabel(this);
  BytesTransferedBox->setObjectName(QStringLiteral("BytesTransferedBox"));
  row->addWidget(BytesTransferedBox);
  row->addWidget(new QLabel(QStringLiteral("File Size"), this));
  FileSizeBox = new QLabel(this);
  FileSizeBox->setObjectName(QStringLiteral("FileSizeBox"));
  row->addWidget(FileSizeBox);
  l->addLayout(row);
  resize(520, 300);
}

TFTPForm::TFTPForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFTPForm"));
  setWindowTitle(QStringLiteral("Quv FTP Dialog"));
  setModal(true);
  // The client is a child of the dialog, so it lives and dies with it.
  FTP = new TFtpClient(this);
  FTP->setObjectName(QStringLiteral("FTP"));

  auto* grid = new QGridLayout(this);

  auto* params = new QGroupBox(QStringLiteral("FTP Parameters"), this);
  auto* pl = new QGridLayout(params);
  FTPHostNameEdt = Edit(params, "FTPHostNameEdt");
  FTpUserIDEdt = Edit(params, "FTpUserIDEdt");
  FTPPasswordEdt = Edit(params, "FTPPasswordEdt");
  FTPPasswordEdt->setEchoMode(QLineEdit::Password);
  FTPAccountEdt = Edit(params, "FTPAccountEdt");
  pl->addWidget(new QLabel(QStringLiteral("Host Name"), params), 0, 0);
  pl->addWidget(FTPHostNameEdt, 0, 1);
  pl->addWidget(new QLabel(QStringLiteral("User name"), params), 1, 0);
  pl->addWidget(FTpUserIDEdt, 1, 1);
  pl->addWidget(new QLabel(QStringLiteral("Password"), params), 2, 0);
  pl->addWidget(FTPPasswordEdt, 2, 1);
  pl->addWidget(new QLabel(QStringLiteral("Account"), params), 3, 0);
  pl->addWidget(FTPAccountEdt, 3, 1);
  grid->addWidget(params, 0, 0);

  auto* buttons = new QWidget(this);
  auto* bl = new QGridLayout(buttons);
  Connect = Button(buttons, "Connect", "Connect", "Establish a connection");
  DiscOnnbtn = Button(buttons, "DiscOnnbtn", "Discon.", "Disconnect from Host");
  OKBtn = Button(buttons, "OKBtn", "Start", "Start upload or donwload");
  CancelBtn = Button(buttons, "CancelBtn", "Abort", "Abort transfer");
  CloseBtn = Button(buttons, "CloseBtn", "&Close", "Close the connect and terminate");
  CDUPBtn = Button(buttons, "CDUPBtn", "CDUP", "Change to upper directory level");
  DirBtn = Button(buttons, "DirBtn", "DIRECTORY", "Request remote directory listing");
  HlpBtn = Button(buttons, "HlpBtn", "HELP-FTP", "Send Help command to remote Host to get list of supported commands");
  // Start waits for a queued entry and a connection, and Abort waits for a running queue; later
  // code enables them.
  OKBtn->setEnabled(false);
  CancelBtn->setEnabled(false);
  // Two columns: button i goes to row i/2, column i%2, so the eight buttons fill rows 0 to 3 and
  // the protocol group takes row 4 across both columns.
  int i = 0;
  for (QPushButton* b : {Connect, DiscOnnbtn, OKBtn, CancelBtn, CloseBtn, CDUPBtn, DirBtn, HlpBtn}) {
    bl->addWidget(b, i / 2, i % 2);
    ++i;
  }
  auto* protocol = new QGroupBox(buttons);
  protocol->setObjectName(QStringLiteral("ProtocolType"));
  auto* prl = new QHBoxLayout(protocol);
  AsciiBtn = new QRadioButton(QStringLiteral("ASCII"), protocol);
  BinaryBtn = new QRadioButton(QStringLiteral("BINARY"), protocol);
  // Binary is the default. Keeping or resuming a partial receive also requires BinaryBtn to be
  // checked.
  BinaryBtn->setChecked(true);
  prl->addWidget(AsciiBtn);
  prl->addWidget(BinaryBtn);
  bl->addWidget(protocol, 4, 0, 1, 2);
  grid->addWidget(buttons, 0, 1);

  auto* statusGroup = new QGroupBox(QStringLiteral("Status Window"), this);
  auto* sl = new QVBoxLayout(statusGroup);
  Status = new TModComboBox(statusGroup);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setMaxVisibleItems(30);
  sl->addWidget(Status);
  grid->addWidget(statusGroup, 1, 0, 1, 2);

  auto* commandGroup = new QGroupBox(QStringLiteral("Command"), this);
  auto* cl = new QHBoxLayout(commandGroup);
  CommandEdt = Edit(commandGroup, "CommandEdt");
  SendBtn = Button(commandGroup, "SendBtn", "Send", "Send command to host");
  cl->addWidget(CommandEdt);
  cl->addWidget(SendBtn);
  grid->addWidget(commandGroup, 2, 0, 1, 2);

  LocalGroup = new QGroupBox(QStringLiteral("Local Directory"), this);
  auto* ll = new QHBoxLayout(LocalGroup);
  FolderModel = new QFileSystemModel(this);
  // The tree shows folders only and the list shows files only; both include hidden entries.
  FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  FolderModel->setRootPath(QDir::rootPath());
  LocalTreeOfFolders = new QTreeView(LocalGroup);
  LocalTreeOfFolders->setObjectName(QStringLiteral("LocalTreeOfFolders"));
  LocalTreeOfFolders->setModel(FolderModel);
  // Only the name column stays in the tree.
  for (int c = 1; c < FolderModel->columnCount(); ++c) LocalTreeOfFolders->hideColumn(c);
  LocalTreeOfFolders->header()->hide();
  FileModel = new QFileSystemModel(this);
  FileModel->setFilter(QDir::Files | QDir::Hidden | QDir::System);
  LocalDirectory = new QListView(LocalGroup);
  LocalDirectory->setObjectName(QStringLiteral("LocalDirectory"));
  LocalDirectory->setModel(FileModel);
  LocalDirectory->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LocalDirectory->setDragEnabled(true);
  LocalDirectory->setDragDropMode(QAbstractItemView::DragOnly);
  ll->addWidget(LocalTreeOfFolders);
  ll->addWidget(LocalDirectory);
  grid->addWidget(LocalGroup, 3, 0);

  RemoteGroup = new QGroupBox(QStringLiteral("Remote Directory"), this);
  auto* rl = new QVBoxLayout(RemoteGroup);
  RemoteDirectory = new QListWidget(RemoteGroup);
  RemoteDirectory->setObjectName(QStringLiteral("RemoteDirectory"));
  RemoteDirectory->setSelectionMode(QAbstractItemView::ExtendedSelection);
  RemoteDirectory->setDragEnabled(true);
  RemoteDirectory->setDragDropMode(QAbstractItemView::DragOnly);
  rl->addWidget(RemoteDirectory);
  grid->addWidget(RemoteGroup, 3, 1);

  auto* transferGroup = new QGroupBox(QStringLiteral("TransferBox"), this);
  auto* tl = new QVBoxLayout(transferGroup);
  TransferImage = new QLabel(QStringLiteral("Drop files here"), transferGroup);
  TransferImage->setObjectName(QStringLiteral("TransferImage"));
  TransferImage->setAlignment(Qt::AlignCenter);
  TransferImage->setAcceptDrops(true);
  // Drops onto the image and onto the queue's viewport, and key presses on the queue itself, all
  // go through eventFilter.
  TransferImage->installEventFilter(this);
  TransferFilesBox = new QListWidget(transferGroup);
  TransferFilesBox->setObjectName(QStringLiteral("TransferFilesBox"));
  TransferFilesBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TransferFilesBox->setAcceptDrops(true);
  TransferFilesBox->viewport()->setAcceptDrops(true);
  TransferFilesBox->viewport()->installEventFilter(this);
  TransferFilesBox->installEventFilter(this);
  // The queue list replaces the "Drop files here" label once ShowQueue runs.
  TransferFilesBox->hide();
  tl->addWidget(TransferImage);
  tl->addWidget(TransferFilesBox);
  grid->addWidget(transferGroup, 4, 0, 1, 2);

  Transfer = new TQuvFTPTransfer(this);

  // Drives the sequencer once a second. It is stopped in done and in the destructor, so Perform
  // does not run while the dialog closes.
  FTPTimer.setObjectName(QStringLiteral("FTPTimer"));
  FTPTimer.setInterval(1000);
  connect(&FTPTimer, &QTimer::timeout, this, &TFTPForm::FTPTimerTimer);
  FTPTimer.start();

  // With false, an empty host field gets a message box; scripts pass true instead.
  connect(Connect, &QPushButton::clicked, this, [this] { ConnectClick(false); });
  connect(DiscOnnbtn, &QPushButton::clicked, this, [this] { FTP->Quit(); });
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
  // exAsk makes NextTransfer ask about each local file that already exists.
  connect(OKBtn, &QPushButton::clicked, this, [this] { StartClick(exAsk); });
  // true asks whether to keep the bytes of a binary receive that is running.
  connect(CancelBtn, &QPushButton::clicked, this, [this] { AbortClick(true); });
  connect(CDUPBtn, &QPushButton::clicked, this, [this] { ScriptCdup(); });
  connect(DirBtn, &QPushButton::clicked, this, [this] { ScriptDir(); });
  // Without a connection the button does nothing, not even a status line.
  connect(HlpBtn, &QPushButton::clicked, this, [this] {
    if (!FTP->Connected()) return;
    Add(QStringLiteral("S: HELP"));
    FTP->Help({});
  });
  connect(SendBtn, &QPushButton::clicked, this, [this] { SendClick(CommandEdt->text()); });
  connect(CommandEdt, &QLineEdit::textEdited, this, [this] { SendBtn->setDefault(true); });
  connect(CommandEdt, &QLineEdit::returnPressed, this, [this] { SendClick(CommandEdt->text()); });
  connect(RemoteDirectory, &QListWidget::itemDoubleClicked, this, &TFTPForm::RemoteDoubleClick);
  connect(LocalTreeOfFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // Picking a folder in the tree sets the dialog's local folder. SetLocalFolder blocks
            // this signal when it moves the tree itself.
            if (current.isValid()) SetLocalFolder(FolderModel->filePath(current));
          });

  connect(FTP, &TFtpClient::StateChanged, this, &TFTPForm::OnState);
  connect(FTP, &TFtpClient::ProtocolStateChanged, this, &TFTPForm::OnProtocol);
  connect(FTP, &TFtpClient::BusyChanged, this, &TFTPForm::OnBusy);
  connect(FTP, &TFtpClient::Done, this, &TFTPForm::OnDone);
  // Only the error number is used; a number with an empty ErrorText adds nothing.
  connect(FTP, &TFtpClient::Error, this, [this](int number, const QString&) {
    const std::string text = ErrorText(number);
    if (!text.empty()) Add(FromBytes(text));
  });
  // A connect timeout gives the Connect button back, which ConnectClick disabled.
  connect(FTP, &TFtpClient::Timeout, this, [this](int kind, const QString& reply) {
    Add(FromBytes(TimeoutPrefix(kind)) + FromBytes(ControlsToBlanks(Bytes(reply))));
    if (kind == toConnect) Connect->setEnabled(true);
    Seq.NextStep = 0;
  });
  // The refusal also becomes FileReply, so a GetFile or PutFile that could not start is reported
  // under its queue entry by NextTransfer.
  connect(FTP, &TFtpClient::Refused, this, [this](const QString& why) {
    FileReply = why;
    Add(why);
  });
  // One handler serves both directions: the Transfer window shows bytes so far and the size (0
  // when unknown).
  auto progress = [this](qint64 bytes, qint64 size) {
    Transfer->BytesTransferedBox->setText(FromBytes(Decimal10(bytes)));
    Transfer->FileSizeBox->setText(FromBytes(Decimal10(size)));
  };
  connect(FTP, &TFtpClient::DocInput, this, progress);
  connect(FTP, &TFtpClient::DocOutput, this, progress);

  SetLocalFolder(QDir::homePath());
  resize(760, 640);
}

// Kept parts of receives go with the queue.
TFTPForm::~TFTPForm() {
  FTPTimer.stop();
  // Kept parts of receives go with the queue.
  for (int i = 0; i < TransferFilesBox->count(); ++i) DropPartial(TransferFilesBox->item(i));
}

// SetFields clears the stored bytes, so the bytes must be stored after it. Authenticate sends them
// only while the field still shows their Shown form.
void TFTPForm::SetFieldBytes(const QByteArray& user, const QByteArray& password, const QByteArray& account,
                             const QString& host) {
  SetFields(Shown(user), Shown(password), Shown(account), host);
  UserBytes = user;
  PasswordBytes = password;
  AccountBytes = account;
}

// Text set this way, like typed text, is sent as UTF-8, because no stored bytes remain.
void TFTPForm::SetFields(const QString& user, const QString& password, const QString& account, const QString& host) {
  UserBytes.clear();
  PasswordBytes.clear();
  AccountBytes.clear();
  FTpUserIDEdt->setText(user);
  FTPPasswordEdt->setText(password);
  FTPAccountEdt->setText(account);
  FTPHostNameEdt->setText(host);
}

void TFTPForm::SetLocalFolder(const QString& folder) {
  // The dialog keeps its own folder: the program's current folder is not
  // touched, since its relative file names depend on it.
  Folder = QDir(folder).absolutePath();
  // The file list follows Folder, while the tree is only moved to match.
  FileModel->setRootPath(Folder);
  LocalDirectory->setRootIndex(FileModel->index(Folder));
  LocalDirectory->show();
  LocalGroup->setTitle(QStringLiteral("Local Directory : ") + Folder);
  const QModelIndex idx = FolderModel->index(Folder);
  if (idx.isValid() && LocalTreeOfFolders->currentIndex() != idx) {
    // The blocker stops currentChanged from calling SetLocalFolder again from inside itself.
    QSignalBlocker block(LocalTreeOfFolders->selectionModel());
    LocalTreeOfFolders->setCurrentIndex(idx);
    LocalTreeOfFolders->scrollTo(idx);
  }
}

// Every way of closing (Close button, Esc, ScriptClose) passes here, so the connection is quit and
// the Transfer window hidden.
void TFTPForm::done(int r) {
  // Closing the window ends the connection.
  FTPTimer.stop();
  FTP->Quit();
  Transfer->hide();
  QDialog::done(r);
}

void TFTPForm::Add(const QString& line) { Status->Add(line); }

// One status line for each line of a multi-line reply, each with the prefix.
void TFTPForm::AddLines(const QString& prefix, const QString& text) {
  for (const std::string& l : SplitReplyLines(Bytes(text))) Add(prefix + FromBytes(l));
}

// ---- Events of the client --------------------------------------------------

void TFTPForm::OnState(int state) {
  // States 1 to 5 are only logged. State 6 (disconnected) also resets the window, and other values
  // are ignored.
  if (state >= 1 && state <= 5) {
    Add(FromBytes(StateText(state)));
    return;
  }
  if (state == 6) {
    Add(FromBytes(StateText(6)));
    ResetWindow();
  }
}

// Clears everything tied to the remote side. The queue and any kept partial files stay, so a later
// connection can run or resume them.
void TFTPForm::ResetWindow() {
  setWindowTitle(QStringLiteral("Quv FTP Dialog."));
  Connect->setEnabled(true);
  RemoteDir.clear();
  PendingDir.clear();
  TransferIndex = 0;
  Running = nullptr;
  Seq.NextStep = 0;
  SystemKind = skUnknown;
  RemoteGroup->setTitle(QStringLiteral("Remote Directory"));
  RemoteDirectory->clear();
  CancelBtn->setEnabled(false);
}

// Protocol states 1 and 2 choose the sequencer's next step; every other state is only logged.
void TFTPForm::OnProtocol(int state) {
  Add(FromBytes(ProtocolStateText(state)));
  if (state == 1) Seq.NextStep = 1;
  if (state == 2) Seq.NextStep = 2;
}

// While busy, Send is disabled. When the client is free, its final reply is logged line by line.
void TFTPForm::OnBusy(bool busy) {
  if (busy) {
    Add(QStringLiteral("Busy"));
    SendBtn->setEnabled(false);
  } else {
    AddLines(QStringLiteral("Free : "), FTP->ReplyText());
    SendBtn->setEnabled(true);
  }
}

// Sorts each finished operation by its op. Most branches set the sequencer's next step, and
// transfers only record their result for NextTransfer to read.
void TFTPForm::OnDone(int op, bool ok, const QString& reply, const QByteArray& data) {
  // flat is the reply as one status line, with ControlsToBlanks applied.
  const QString flat = FromBytes(ControlsToBlanks(Bytes(reply)));
  switch (op) {
    case TFtpClient::opType:
      Add((TypeAsciiSent ? QStringLiteral("ASCII : ") : QStringLiteral("Binary : ")) + flat);
      break;
    case TFtpClient::opAbort:
      Add(QStringLiteral("Transfer Aborted : ") + flat);
      // A part the client kept replaces any part the entry held before; that older file is
      // deleted. ForgetPartial hands ownership to the entry, so the DiscardPartial below removes
      // only a part nobody took.
      if (Running && !FTP->PartialFile().isEmpty()) {
        DropPartial(Running);
        Running->setData(kPartialRole, FTP->PartialFile());
        Running->setData(kPartialBytesRole, FTP->PartialBytes());
        // mid(6) drops the six-character "RCV : " prefix that QueueReceive gives receive entries.
        Add(QStringLiteral("Kept : %1 bytes of %2; Start resumes the receive")
                .arg(FTP->PartialBytes())
                .arg(RunningText.mid(6)));
        FTP->ForgetPartial();
      }
      FTP->DiscardPartial();
      if (Running) {
        // The aborted entry is reported, and stays in the queue for the
        // next Start.
        Transfer->TransferedFilesBox->addItem(RunningText + QStringLiteral("   ") +
                                              Transfer->BytesTransferedBox->text());
        Transfer->TransferedFilesBox->addItem(QStringLiteral("   Transfer Aborted : ") + flat);
        Running = nullptr;
      }
      Seq.NextStep = 0;
      // Aborted or never-run entries are not done, so Start comes back when any remain.
      OKBtn->setEnabled(FTP->Connected() && HasPending());
      CancelBtn->setEnabled(false);
      TransferIndex = 0;
      break;
    case TFtpClient::opCwd:
      // A failed CWD leaves the listing as it was.
      if (!ok) {
        Seq.NextStep = 0;
        break;
      }
      Add(QStringLiteral("Changed Remote Directory = ") + flat);
      RemoteDirectory->clear();
      Seq.NextStep = 7;
      break;
    case TFtpClient::opCdup:
      if (!ok) break;
      Add(QStringLiteral("PARENTDIR : ") + flat);
      Seq.NextStep = 7;
      break;
    case TFtpClient::opPwd:
      if (!ok) break;
      Add(QStringLiteral("PWDR : ") + flat);
      // RemoteDir is taken from the PWD reply. NextTransfer uses it to build each receive's source
      // path.
      RemoteDir = FromBytes(DirectoryOfPwdReply(Bytes(reply)));
      Add(QStringLiteral("Remote Directory = ") + RemoteDir);
      RemoteGroup->setTitle(QStringLiteral("Remote Directory : ") + RemoteDir);
      break;
    case TFtpClient::opSystem:
      Add(QStringLiteral("Remote System = ") + flat);
      if (!ok) break;
      setWindowTitle(QStringLiteral("Quv FTP Dialog. Connected to ") + Host + QStringLiteral(". ") +
                     FromBytes(SystemCaption(Bytes(reply))));
      // SystemKind decides between LIST and NLST in RequestListing, and how ReadListing parses the
      // result.
      SystemKind = ClassifySystem(Bytes(reply));
      Seq.NextStep = 3;
      break;
    case TFtpClient::opNoop:
      Add(QStringLiteral("NOOP : ") + flat);
      break;
    case TFtpClient::opExecute:
      AddLines(QStringLiteral("Execute : "), reply);
      break;
    case TFtpClient::opList:
    case TFtpClient::opNameList:
      // ReadListing reads Listing later; a failure leaves it empty, so the next read shows no
      // entries.
      Listing = ok ? data : QByteArray();
      if (!ok) break;
      if (op == TFtpClient::opList) {
        // Each LIST line is logged with a trailing CR removed; blank lines are skipped.
        for (const QByteArray& l : data.split('\n')) {
          const QString line = Shown(l.endsWith('\r') ? l.chopped(1) : l);
          if (!line.trimmed().isEmpty()) Add(QStringLiteral("List : ") + line);
        }
      } else {
        Add(QStringLiteral("Name List : ") + flat);
      }
      break;
    case TFtpClient::opHelp:
      ShowTransferWindow();
      Transfer->TransferedFilesBox->addItem(QStringLiteral("Help - List of supported commands"));
      for (const std::string& l : SplitReplyLines(Bytes(reply))) Transfer->TransferedFilesBox->addItem(FromBytes(l));
      break;
    case TFtpClient::opGet:
    case TFtpClient::opPut:
      // Only the verdict is stored here. NextTransfer, called with afterFile, reports it and marks
      // or stops the queue.
      FileReply = reply;
      RunningFinished = ok;
      // Records which remote path filled each local file, so that a second remote file with the
      // same local name is refused.
      if (ok && op == TFtpClient::opGet && !RunningTarget.isEmpty()) ReceivedFrom.insert(RunningTarget, RunningFrom);
      // A file cut short says the server or the line is failing: the
      // queue stops there.
      if (!ok && op == TFtpClient::opGet && FTP->Incomplete()) RunningStops = true;
      break;
    case TFtpClient::opLogin:
      if (!ok) Seq.NextStep = 0;
      break;
    default:
      break;
  }
}

// ---- The sequencer ---------------------------------------------------------

void TFTPForm::FTPTimerTimer() {
  // InTimer blocks re-entry: AskReplace and other message boxes run a nested event loop inside
  // Perform, during which this timer keeps firing.
  if (InTimer || FTP->Busy()) return;
  InTimer = true;
  Seq.Perform(*this);
  InTimer = false;
}

void TFTPForm::Authenticate() {
  // A field as it came is sent as its bytes; one the user typed, in UTF-8.
  auto field = [](const QLineEdit* edit, const QByteArray& bytes) {
    // Example: SetFieldBytes stored Latin-1 bytes and the user left the field alone, so those
    // bytes go out unchanged; after any edit the text goes out as UTF-8.
    return !bytes.isEmpty() && edit->text() == Shown(bytes) ? bytes : edit->text().toUtf8();
  };
  FTP->Authenticate(field(FTpUserIDEdt, UserBytes), field(FTPPasswordEdt, PasswordBytes),
                    field(FTPAccountEdt, AccountBytes));
}

void TFTPForm::AskSystem() {
  Add(QStringLiteral("S: SYST"));
  FTP->System();
}

void TFTPForm::RequestListing() {
  // Win32 and VMS servers are asked for LIST, all others for NLST. LongListing tells ReadListing
  // which form it got.
  if (SystemKind == skWin32 || SystemKind == skVms) {
    Add(QStringLiteral("S: LIST"));
    LongListing = true;
    FTP->List({});
  } else {
    Add(QStringLiteral("S: NameLIST"));
    LongListing = false;
    FTP->NameList({});
  }
}

void TFTPForm::PrintDir() {
  Add(QStringLiteral("S: PWD"));
  FTP->PrintDir();
}

void TFTPForm::Noop() {
  Add(QStringLiteral("S: NOOP"));
  FTP->Noop();
}

void TFTPForm::TypeAscii() {
  // Remembered so that OnDone's TYPE line says ASCII or Binary.
  TypeAsciiSent = true;
  FTP->Type(true);
  Add(QStringLiteral("S: ASCII"));
}

void TFTPForm::ReadListing() {
  RemoteDirectory->clear();
  // Each parsed entry becomes a listing item holding its raw name, whether it is a directory, and
  // the name CWD takes.
  for (const TRemoteEntry& e : ParseListing(SystemKind, LongListing, Bytes(Listing))) {
    const QString shown = FromBytes(ShownText(e.Shown));
    auto* item = new QListWidgetItem(e.Dir ? QStringLiteral("DIR : ") + shown : shown, RemoteDirectory);
    item->setData(kRawRole, QByteArray(e.Name.data(), static_cast<qsizetype>(e.Name.size())));
    item->setData(kDirRole, e.Dir);
    // VMS changes into "SUB" for "SUB.DIR;1".
    const std::string& cwd = SystemKind == skVms ? e.Shown : e.Name;
    item->setData(kCwdRole, QByteArray(cwd.data(), static_cast<qsizetype>(cwd.size())));
  }
}

void TFTPForm::EnableStartWhenQueued() { OKBtn->setEnabled(HasPending() && FTP->Connected()); }

// True while any queue entry is not yet marked done; an empty queue gives false.
bool TFTPForm::HasPending() const {
  for (int i = 0; i < TransferFilesBox->count(); ++i)
    if (!TransferFilesBox->item(i)->data(kDoneRole).toBool()) return true;
  return false;
}

void TFTPForm::MarkDone(QListWidgetItem* entry) {
  entry->setData(kDoneRole, true);
  // Done entries are greyed but stay listed; NextTransfer and HasPending skip them.
  entry->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
}

// Ends a queue run, finished or stopped, and asks for a new listing so the remote view shows the
// result.
void TFTPForm::EndQueue(bool stopped) {
  if (stopped) Add(QStringLiteral("Queue stopped : ") + RunningText);
  Running = nullptr;
  TransferIndex = 0;
  OKBtn->setEnabled(HasPending());
  CancelBtn->setEnabled(false);
  RequestListing();
  Seq.NextStep = 8;
}

// Escape, closing the box and Cancel all give exStop. "Replace all" also sets Existing, so the
// rest of the run replaces without asking.
TFTPForm::EExisting TFTPForm::AskReplace(const QString& name, const QString& remote) {
  QMessageBox box(QMessageBox::Question, windowTitle(),
                  name + QStringLiteral(" already exists in ") + Folder +
                      QStringLiteral(".\nReplace it with the remote file ") + remote + QStringLiteral("?"),
                  QMessageBox::NoButton, this);
  box.setObjectName(QString::fromLatin1(kReplaceQuestion));
  QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
  QPushButton* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
  QPushButton* all = box.addButton(QStringLiteral("Replace all"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == replace) return exReplace;
  if (box.clickedButton() == all) {
    Existing = exReplace;
    return exReplace;
  }
  if (box.clickedButton() == skip) return exSkip;
  return exStop;
}

// With afterFile, reports the entry that just ran and goes on from the row after it; without it,
// starts from row 0. It starts at most one entry and then returns. A refused, skipped or stopped
// receive returns without starting a client operation, leaving its verdict in FileReply,
// RunningFinished and RunningStops for the next afterFile call.
void TFTPForm::NextTransfer(bool afterFile) {
  int from = 0;
  if (afterFile) {
    if (Running) {
      Transfer->TransferedFilesBox->addItem(RunningText + QStringLiteral("   ") + Transfer->BytesTransferedBox->text());
      Transfer->TransferedFilesBox->addItem(QStringLiteral("   ") + FromBytes(ControlsToBlanks(Bytes(FileReply))));
      // The row is still valid: DeleteQueueSelection never deletes the running entry.
      from = TransferFilesBox->row(Running) + 1;
      if (RunningFinished) MarkDone(Running);
      // A stopping verdict or a lost connection ends the run at this entry; later entries wait for
      // the next Start.
      if (RunningStops || !FTP->Connected()) {
        EndQueue(true);
        return;
      }
    }
    Running = nullptr;
  }
  // Entries done in an earlier run are not run again; one that failed
  // stays for the next Start.
  for (int i = from; i < TransferFilesBox->count() && FTP->Connected(); ++i) {
    QListWidgetItem* entry = TransferFilesBox->item(i);
    if (entry->data(kDoneRole).toBool()) continue;
    Running = entry;
    RunningText = entry->text();
    RunningTarget.clear();
    RunningFrom.clear();
    RunningFinished = false;
    RunningStops = false;
    TransferIndex = i;
    FileReply.clear();
    Transfer->BytesTransferedBox->setText(FromBytes(Decimal10(0)));
    Transfer->FileSizeBox->setText(FromBytes(Decimal10(0)));
    // A send stores the remote file under the local file's name, in the file system's encoding.
    if (entry->data(kSendRole).toBool()) {
      const QString path = entry->data(kPathRole).toString();
      const QString name = QFileInfo(path).fileName();
      Add(QStringLiteral("Sending File : ") + name);
      Seq.NextStep = 11;
      FTP->PutFile(path, QFile::encodeName(name));
      return;
    }
    const QByteArray remote = entry->data(kRawRole).toByteArray();
    // An empty result means the remote name gives no name inside the local folder, and the entry
    // is refused.
    const std::string local = SafeLocalName(Bytes(remote), SystemKind == skVms);
    const QString name = FromBytes(ShownText(local));
    Seq.NextStep = 12;
    if (local.empty()) {
      Add(QStringLiteral("Refused : the name ") + Shown(remote) +
          QStringLiteral(" does not name a file in the local folder"));
      FileReply = QStringLiteral("Refused : not a local file name");
      return;
    }
    // The local name keeps the remote name's bytes (a Latin-1 "café.txt"
    // stays Latin-1): two different remote names never become one.
    const QByteArray target = QFile::encodeName(Folder) + '/' + QByteArray::fromStdString(local);
    // Example: RemoteDir "/pub" and remote "a.txt" give the source "/pub/a.txt". A slash is added
    // only when RemoteDir does not end in one.
    QByteArray source = RemoteDir.toUtf8();
    if (!source.endsWith('/')) source += '/';
    source += remote;
    const auto taken = ReceivedFrom.constFind(target);
    // Receiving the same source into its target again passes; only a different source is refused.
    if (taken != ReceivedFrom.constEnd() && *taken != source) {
      // Two remote files with one local name: the first one stays.
      FileReply = QStringLiteral("Refused : ") + name + QStringLiteral(" was received from ") + Shown(*taken) +
                  QStringLiteral(" and is not replaced by ") + Shown(source);
      Add(FileReply);
      return;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link, even a broken one, counts as an existing
    // file and is not written through unasked.
    if (::lstat(target.constData(), &st) == 0) {
      EExisting choice = Existing;
      if (choice == exAsk) {
        // StartClick and AbortClick both increment QueueRun, so a changed value after the question
        // means another run started or this one was aborted while the box was open.
        const int run = QueueRun;
        choice = AskReplace(name, Shown(remote));
        // Aborted, disconnected or closed while the question was open.
        if (run != QueueRun || !FTP->Connected() || Seq.NextStep != 12) {
          Running = nullptr;
          return;
        }
      }
      if (choice == exSkip) {
        FileReply = QStringLiteral("Skipped : ") + name + QStringLiteral(" exists in the local folder");
        Add(FileReply);
        // A skipped entry counts as finished and is marked done, so a later Start does not ask
        // again.
        RunningFinished = true;
        return;
      }
      if (choice == exStop) {
        FileReply =
            QStringLiteral("Stopped : ") + name + QStringLiteral(" exists in the local folder and is not replaced");
        Add(FileReply);
        RunningStops = true;
        return;
      }
    }
    RunningTarget = target;
    RunningFrom = source;
    QByteArray partial = entry->data(kPartialRole).toByteArray();
    // Example: partial "/home/u/dl/x.part" is cut at its last slash to "/home/u/dl" and compared
    // with the folder's bytes. A part from another folder, or an ASCII run, is deleted and the
    // whole file received.
    if (!partial.isEmpty() &&
        (partial.left(partial.lastIndexOf('/')) != QFile::encodeName(Folder) || !BinaryBtn->isChecked())) {
      DropPartial(entry);
      partial.clear();
    }
    if (!partial.isEmpty())
      Add(QStringLiteral("Resuming File : ") + name + QStringLiteral(" from byte ") +
          QString::number(entry->data(kPartialBytesRole).toLongLong()));
    else
      Add(QStringLiteral("Receiving File : ") + name);
    // The client owns the kept part now: resumed, or removed with a failure.
    entry->setData(kPartialRole, QVariant());
    entry->setData(kPartialBytesRole, QVariant());
    // If the client refuses to start, nobody owns the part any more, so it is removed here.
    if (!FTP->GetFile(remote, target, partial) && !partial.isEmpty()) ::unlink(partial.constData());
    return;
  }
  EndQueue(false);
}

void TFTPForm::ChangeToPendingDir() {
  // Sends the name saved by RemoteDoubleClick.
  Add(QStringLiteral("S : CWD ") + Shown(PendingDir));
  FTP->ChangeDir(PendingDir);
}

// ---- Buttons ---------------------------------------------------------------

QString TFTPForm::ConnectClick(bool script) {
  // Returns an empty string when the connect starts, or else the reason. script suppresses the
  // message box, not the return value.
  const QString field = FTPHostNameEdt->text().trimmed();
  if (field.isEmpty()) {
    if (!script) QMessageBox::critical(this, windowTitle(), QStringLiteral("No HostName specified"));
    return QStringLiteral("No HostName specified");
  }
  // States 1 to 5 mean a connection is under way or still open.
  if (FTP->State() >= TFtpClient::stConnecting && FTP->State() <= TFtpClient::stDisconnecting)
    return QStringLiteral("already connected");
  std::string host;
  // Port 21 unless ParseHostField reads another from the field.
  uint16_t port = 21;
  if (!ParseHostField(Bytes(field), host, port)) {
    Add(FromBytes(ErrorText(2108)));
    return QStringLiteral("the host name is not HOST, HOST:PORT or [ADDRESS]:PORT: ") + field;
  }
  // Connect stays disabled until a disconnect (ResetWindow) or a connect timeout enables it.
  Connect->setEnabled(false);
  Host = FromBytes(host);
  FTP->Connect(Host, port);
  return {};
}

void TFTPForm::StartClick(EExisting existing) {
  if (!FTP->Connected() || !HasPending()) return;
  Existing = existing;
  // A new run number invalidates any replace question still open from an earlier run.
  ++QueueRun;
  Running = nullptr;
  TypeAsciiSent = AsciiBtn->isChecked();
  // TYPE goes first; the queue itself is started by the sequencer once the client is free.
  FTP->Type(TypeAsciiSent);
  ShowTransferWindow();
  Transfer->BytesTransferedBox->clear();
  Transfer->FileSizeBox->clear();
  CancelBtn->setEnabled(true);
  OKBtn->setEnabled(false);
  TransferIndex = 0;
  Seq.NextStep = 13;
}

// Increments QueueRun and clears the next step first, so an open replace question and the
// sequencer both drop the run. Without a connection only the buttons are reset.
void TFTPForm::AbortClick(bool ask, bool keep) {
  ++QueueRun;
  Seq.NextStep = 0;
  // What a binary receive got so far can be kept for Start to resume.
  const bool receiving =
      Running && !Running->data(kSendRole).toBool() && FTP->Busy() && FTP->DocBytes() > 0 && BinaryBtn->isChecked();
  if (ask && receiving) {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("Keep the %1 bytes of %2 received so far, so that Start resumes the receive?")
                        .arg(FTP->DocBytes())
                        .arg(RunningText.mid(6)),
                    QMessageBox::NoButton, this);
    box.setObjectName(QString::fromLatin1(kKeepQuestion));
    QPushButton* keepIt = box.addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
    QPushButton* drop = box.addButton(QStringLiteral("Delete"), QMessageBox::RejectRole);
    box.setDefaultButton(drop);
    box.setEscapeButton(drop);
    box.exec();
    // Delete is the default and the Escape answer, so closing the box keeps nothing.
    keep = box.clickedButton() == keepIt;
  }
  // KeepPartial is read during Abort and reset right after, so no later abort keeps a part
  // unasked.
  FTP->KeepPartial = keep && receiving;
  if (FTP->Connected()) FTP->Abort();
  FTP->KeepPartial = false;
  CancelBtn->setEnabled(false);
}

void TFTPForm::DropPartial(QListWidgetItem* entry) {
  // Deletes the entry's kept file if it holds one, and clears both partial roles in either case.
  const QByteArray partial = entry->data(kPartialRole).toByteArray();
  if (!partial.isEmpty()) ::unlink(partial.constData());
  entry->setData(kPartialRole, QVariant());
  entry->setData(kPartialBytesRole, QVariant());
}

QString TFTPForm::SendClick(const QString& typed) {
  // Returns an empty string when a command went out, or else the reason; ScriptCommand passes it
  // on.
  if (!FTP->Connected()) return QStringLiteral("not connected");
  const std::string line = Bytes(typed);
  // Checked before parsing, so no part of a line holding CR, LF or NUL is sent.
  if (HasLineBreakOrNul(line)) {
    Add(QStringLiteral("Refused : a name or argument holds CR, LF or NUL; nothing was sent"));
    return QStringLiteral("the command holds CR, LF or NUL");
  }
  const TCommandLine c = ParseCommandLine(line);
  const QByteArray rest = QByteArray::fromStdString(c.Rest);
  const QString restShown = FromBytes(c.Rest);
  switch (c.Kind) {
    case ckCwd:
      Add(QStringLiteral("S: CWD ") + restShown);
      FTP->ChangeDir(rest);
      // Each recognised command sets the step that is to follow its reply, for example a new
      // listing after CWD.
      Seq.NextStep = 7;
      break;
    case ckPwd:
      Add(QStringLiteral("S: PWD"));
      FTP->PrintDir();
      Seq.NextStep = 9;
      break;
    case ckList:
      Add(QStringLiteral("S: LIST ") + restShown);
      LongListing = true;
      FTP->List(rest);
      Seq.NextStep = 8;
      break;
    case ckNameList:
      Add(QStringLiteral("S: NAMELIST ") + restShown);
      LongListing = false;
      FTP->NameList(rest);
      Seq.NextStep = 8;
      break;
    case ckAbort:
      Add(QStringLiteral("S: ABORT ") + restShown);
      FTP->Abort();
      Seq.NextStep = 0;
      break;
    case ckHelp:
      Add(QStringLiteral("S: HELP ") + restShown);
      FTP->Help(rest);
      Seq.NextStep = 0;
      break;
    case ckExecute:
      Add(QStringLiteral("EXEC : ") + typed.trimmed());
      // Any other line goes to the server as typed, trimmed.
      FTP->Execute(QByteArray::fromStdString(Trim(line)));
      break;
  }
  return {};
}

void TFTPForm::RemoteDoubleClick(QListWidgetItem* item) {
  // Only directory items react; files are queued by dragging instead.
  if (!item || !FTP->Connected() || !item->data(kDirRole).toBool()) return;
  PendingDir = item->data(kCwdRole).toByteArray();
  // The CWD is not sent here; ChangeToPendingDir sends PendingDir when its step comes.
  Seq.NextStep = 15;
}

// ---- The queue -------------------------------------------------------------

bool TFTPForm::eventFilter(QObject* watched, QEvent* event) {
  // Drags are accepted only from the two lists of this dialog. A drop queues the source's
  // selection: local files as sends, remote files as receives.
  const bool target = watched == TransferImage || watched == TransferFilesBox->viewport();
  if (target && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    auto* e = static_cast<QDropEvent*>(event);
    if (e->source() == LocalDirectory || e->source() == RemoteDirectory) {
      e->acceptProposedAction();
      return true;
    }
  }
  if (target && event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    if (e->source() == LocalDirectory) QueueLocalSelection();
    if (e->source() == RemoteDirectory) QueueRemoteSelection();
    e->acceptProposedAction();
    return true;
  }
  if (watched == TransferFilesBox && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Either key removes the selected entries from the queue.
    if (k->key() == Qt::Key_Delete || k->text() == QString(QChar(16))) {
      DeleteQueueSelection();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFTPForm::DeleteQueueSelection() {
  // Deleting an entry also deletes its kept part. The running entry is refused, so the row
  // NextTransfer reads from it stays valid.
  for (QListWidgetItem* item : TransferFilesBox->selectedItems()) {
    if (item == Running) {
      Add(QStringLiteral("Refused : ") + item->text() +
          QStringLiteral(" is being transferred and stays in the queue; Abort stops it"));
      continue;
    }
    DropPartial(item);
    delete item;
  }
  // Rows shift when earlier entries go, so TransferIndex follows the running entry.
  if (Running) TransferIndex = TransferFilesBox->row(Running);
  OKBtn->setEnabled(FTP->Connected() && HasPending() && !Running);
}

void TFTPForm::QueueSend(const QString& path) {
  // The "SND : " prefix is six characters, like "RCV : ".
  auto* item = new QListWidgetItem(QStringLiteral("SND : ") + path, TransferFilesBox);
  item->setData(kSendRole, true);
  item->setData(kPathRole, path);
}

void TFTPForm::QueueReceive(const QListWidgetItem* remote) {
  // Only the raw bytes are copied from the listing item; the entry's text is the listing text with
  // the prefix.
  auto* item = new QListWidgetItem(QStringLiteral("RCV : ") + remote->text(), TransferFilesBox);
  item->setData(kSendRole, false);
  item->setData(kRawRole, remote->data(kRawRole));
}

void TFTPForm::ShowQueue() {
  TransferImage->hide();
  TransferFilesBox->show();
  // Start is enabled only when no entry is running.
  if (FTP->Connected() && HasPending() && !Running) OKBtn->setEnabled(true);
}

void TFTPForm::QueueLocalSelection() {
  for (const QModelIndex& idx : LocalDirectory->selectionModel()->selectedIndexes())
    if (idx.column() == 0) QueueSend(FileModel->filePath(idx));
  ShowQueue();
}

void TFTPForm::QueueRemoteSelection() {
  // Directories in the selection are not queued.
  for (QListWidgetItem* item : RemoteDirectory->selectedItems())
    if (!item->data(kDirRole).toBool()) QueueReceive(item);
  ShowQueue();
}

void TFTPForm::ShowTransferWindow() {
  Transfer->show();
  Transfer->raise();
}

// ---- Scripting -------------------------------------------------------------

QVariantMap TFTPForm::Answer(bool ok, const QString& why, const QStringList& out) {
  // Every script call answers with ok, a reason in why and a list in out.
  return {{QStringLiteral("ok"), ok}, {QStringLiteral("why"), why}, {QStringLiteral("out"), out}};
}

QVariantMap TFTPForm::ScriptConnect() {
  const QString why = ConnectClick(true);
  return Answer(why.isEmpty(), why);
}

QVariantMap TFTPForm::ScriptDisconnect() {
  // Quitting is allowed from connecting through connected; otherwise the answer is false and
  // nothing is sent.
  if (FTP->State() < TFtpClient::stConnecting || FTP->State() > TFtpClient::stConnected)
    return Answer(false, QStringLiteral("not connected"));
  FTP->Quit();
  return Answer(true);
}

QVariantMap TFTPForm::ScriptClose() {
  // After the answer: the request returns before the window's loop ends.
  QTimer::singleShot(0, this, &QDialog::reject);
  return Answer(true);
}

// Idle means the sequencer has nothing to do and the client runs no operation.
QVariantMap TFTPForm::ScriptIdle() { return Answer(Seq.Idle() && !FTP->Busy()); }

QVariantMap TFTPForm::ScriptStatus() { return Answer(true, {}, Status->Lines()); }

QVariantMap TFTPForm::ScriptRemote() {
  QStringList out;
  for (int i = 0; i < RemoteDirectory->count(); ++i) out << RemoteDirectory->item(i)->text();
  return Answer(true, {}, out);
}

QVariantMap TFTPForm::ScriptTransfers() {
  QStringList out;
  for (int i = 0; i < Transfer->TransferedFilesBox->count(); ++i) out << Transfer->TransferedFilesBox->item(i)->text();
  return Answer(true, {}, out);
}

QVariantMap TFTPForm::ScriptCd(const QString& name) {
  if (!FTP->Connected()) return Answer(false, QStringLiteral("not connected"));
  // Matches the listing's shown text, "DIR : " plus the name, not the raw bytes.
  const QString entry = QStringLiteral("DIR : ") + name;
  for (int i = 0; i < RemoteDirectory->count(); ++i) {
    if (RemoteDirectory->item(i)->text() == entry) {
      RemoteDoubleClick(RemoteDirectory->item(i));
      return Answer(true);
    }
  }
  return Answer(false, QStringLiteral("not listed: ") + entry);
}

QVariantMap TFTPForm::ScriptCdup() {
  if (!FTP->Connected()) return Answer(false, QStringLiteral("not connected"));
  Add(QStringLiteral("CDUP"));
  // CDUP is sent at once, not through the sequencer, so a busy client refuses it.
  if (!FTP->ParentDir()) return Answer(false, QStringLiteral("the previous command is still running"));
  Seq.NextStep = 14;
  return Answer(true);
}

QVariantMap TFTPForm::ScriptDir() {
  if (!FTP->Connected()) return Answer(false, QStringLiteral("not connected"));
  // The busy check comes first, because RequestListing ignores the client's refusal.
  if (FTP->Busy()) return Answer(false, QStringLiteral("the previous command is still running"));
  RequestListing();
  Seq.NextStep = 8;
  return Answer(true);
}

QVariantMap TFTPForm::ScriptLocal(const QString& folder) {
  // Relative folders are taken from the dialog's folder, not the process's current folder.
  const QFileInfo fi(QDir(Folder).absoluteFilePath(folder));
  if (!fi.isDir()) return Answer(false, QStringLiteral("no such folder: ") + fi.absoluteFilePath());
  SetLocalFolder(fi.absoluteFilePath());
  return Answer(true, {}, {Folder});
}

QVariantMap TFTPForm::ScriptQueueSend(const QStringList& files) {
  QStringList paths;
  for (const QString& f : files) {
    const QFileInfo fi(QDir(Folder).absoluteFilePath(f));
    // All files are checked before any is queued, so one missing file leaves the queue unchanged.
    if (!fi.isFile()) return Answer(false, QStringLiteral("no such file: ") + fi.absoluteFilePath());
    paths << fi.absoluteFilePath();
  }
  for (const QString& p : paths) QueueSend(p);
  ShowQueue();
  return Answer(true);
}

QVariantMap TFTPForm::ScriptQueueReceive(const QStringList& names) {
  std::vector<QListWidgetItem*> items;
  for (const QString& n : names) {
    QListWidgetItem* found = nullptr;
    // The first non-directory item whose shown text equals the name is taken; as with sends,
    // nothing is queued unless all names are found.
    for (int i = 0; i < RemoteDirectory->count() && !found; ++i)
      if (RemoteDirectory->item(i)->text() == n && !RemoteDirectory->item(i)->data(kDirRole).toBool())
        found = RemoteDirectory->item(i);
    if (!found) return Answer(false, QStringLiteral("not listed: ") + n);
    items.push_back(found);
  }
  for (QListWidgetItem* item : items) QueueReceive(item);
  ShowQueue();
  return Answer(true);
}

QVariantMap TFTPForm::ScriptStart(const QStringList& options) {
  QString mode;
  // exStop by default, not exAsk, so a script never waits on a question; the last of several
  // options wins.
  EExisting existing = exStop;
  for (const QString& o : options) {
    if (o == QLatin1String("ascii") || o == QLatin1String("binary"))
      mode = o;
    else if (o == QLatin1String("replace"))
      existing = exReplace;
    else if (o == QLatin1String("skip"))
      existing = exSkip;
    else if (o == QLatin1String("stop"))
      existing = exStop;
    else
      return Answer(false, QStringLiteral("unknown option: ") + o);
  }
  if (!FTP->Connected()) return Answer(false, QStringLiteral("not connected"));
  if (TransferFilesBox->count() == 0) return Answer(false, QStringLiteral("the queue is empty"));
  if (!HasPending()) return Answer(false, QStringLiteral("every entry of the queue is done"));
  if (FTP->Busy() || !Seq.Idle()) return Answer(false, QStringLiteral("the previous command is still running"));
  if (mode == QLatin1String("ascii")) AsciiBtn->setChecked(true);
  if (mode == QLatin1String("binary")) BinaryBtn->setChecked(true);
  StartClick(existing);
  return Answer(true);
}

QVariantMap TFTPForm::ScriptAbort(const QStringList& options) {
  bool keep = false;
  for (const QString& o : options) {
    if (o == QLatin1String("keep") || o == QLatin1String("--keep"))
      keep = true;
    else
      return Answer(false, QStringLiteral("unknown option: ") + o);
  }
  if (!FTP->Connected()) return Answer(false, QStringLiteral("not connected"));
  // Never asks; keep applies only when a binary receive with bytes is running.
  AbortClick(false, keep);
  return Answer(true);
}

QVariantMap TFTPForm::ScriptCommand(const QString& text) {
  // The same checks and logging as the Send button, with the reason returned.
  const QString why = SendClick(text);
  return Answer(why.isEmpty(), why);
}

}  // namespace quvftp
