#include "session/Session.h"
#include "session/SessionDayFile.h"
#include "session/SessionModes.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "base/SysError.h"
#include "net/Telnet.h"
#include "serial/Async32.h"
#include "serial/CommPorts.h"
#include "settings/SettingsFile.h"

namespace quv {

// ------------------------------------------------------------ inner parts

// Boxes go to the view, until an orderly end was asked for: from then on
// every box gets the answer of a box closed without a button, unseen.
class TSession::TViewPrompt : public IMessagePrompt {
 public:
  explicit TViewPrompt(TSession& s) : S(s) {}
  int ShowMessage(const TMessageBox& box) override {
    if (S.EndRequested) return ClosedAnswer(box);
    if (TBoxAnswering* a = S.Answering()) {
      // Questions are answered; what the others say is told back.
      if (!IsQuestion(box)) a->Told.push_back(OneLine(box.Text));
      if (box.Type == TMsgDlgType::Error) a->Error = true;
      return Answer(box, a->Mode);
    }
    // Shown to the user, who may be a script: it sees the box in the status
    // and answers it with "quvctl box".
    S.ShownBoxes.push_back(&box);
    struct TUnlist {
      std::vector<const TMessageBox*>& Boxes;
      const TMessageBox* Box;
      ~TUnlist() {
        for (auto it = Boxes.end(); it != Boxes.begin();) {
          if (*--it == Box) {
            Boxes.erase(it);
            break;
          }
        }
      }
    } unlist{S.ShownBoxes, &box};
    return S.ViewRef.ShowMessage(box);
  }
  // A box that offers a choice. One with Cancel alone ("Disk FULL !") or OK
  // alone only tells.
  static bool IsQuestion(const TMessageBox& box) {
    const uint32_t choices =
        box.Buttons & (mb::Yes | mb::No | mb::Ok | mb::Cancel | mb::Retry | mb::Abort | mb::Ignore);
    return choices != 0 && (choices & (choices - 1)) != 0;
  }
  static std::string OneLine(std::string text) {
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return text;
  }
  // The button a question gets: Yes (or OK, Retry) for yes, No (or Cancel)
  // for no, else its first button.
  static int Answer(const TMessageBox& box, TBoxAnswering::TMode mode) {
    const uint32_t b = box.Buttons;
    if (mode == TBoxAnswering::Yes) {
      if (b & mb::Yes) return mr::Yes;
      if (b & mb::Ok) return mr::Ok;
      if (b & mb::Retry) return mr::Retry;
    } else if (mode == TBoxAnswering::No) {
      if (b & mb::No) return mr::No;
      if (b & mb::Cancel) return mr::Cancel;
      if (b & mb::Abort) return mr::Abort;
    }
    static const std::pair<uint32_t, int> kOrder[] = {
        {mb::Yes, mr::Yes},       {mb::Ok, mr::Ok}, {mb::Retry, mr::Retry},  {mb::Abort, mr::Abort},
        {mb::Ignore, mr::Ignore}, {mb::No, mr::No}, {mb::Cancel, mr::Cancel}};
    for (const auto& [bit, result] : kOrder)
      if (b & bit) return result;
    return mr::Cancel;
  }
  static int ClosedAnswer(const TMessageBox& box) {
    if (box.Buttons & mb::Cancel) return mr::Cancel;
    if (box.Buttons & mb::No) return mr::No;
    if (box.Buttons & mb::Ok) return mr::Ok;
    return mr::Cancel;
  }

 private:
  TSession& S;
};

// A socket that never connects, for sessions without a network.
class TSession::TNullSocket : public INetSocket {
 public:
  void Connect(const std::string&, const std::string&) override {}
  void Listen(const std::string&, const std::string&) override {}
  void CancelListen() override {}
  bool Accept() override { return false; }
  void Close() override {}
  bool Send(const uint8_t*, size_t) override { return false; }
  long long Receive(uint8_t*, size_t) override { return -1; }
};

// The serial port component as the engine's line.
class TSession::TCommLine : public ISerialLine {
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

// The network session as the engine's line.
class TSession::TSessionLine : public INetworkLine {
 public:
  explicit TSessionLine(TNetworkConnection& conn) : Conn(conn) {}
  bool IsConnected() const override { return Conn.SessionOpen(); }
  long Read(uint8_t* buf, size_t max) override { return static_cast<long>(Conn.Receive(buf, max)); }
  void Send(const uint8_t* data, size_t size) override { Conn.Send(data, size); }
  bool IsTelnetPort() const override { return Conn.TelnetRules(); }

 private:
  TNetworkConnection& Conn;
};

// The serial side of Connection, with the component's errors in the box.
class TSession::TSerialConnection : public ISerialConnection {
 public:
  explicit TSerialConnection(TSession& s) : S(s) {}
  bool OpenPort() override {
    if (!S.CommPort) return false;
    try {
      async32::ConnectSerial(*S.CommPort, S.Settings);
      S.SerialOpen = true;
      S.Engine.UpdateLineParameters(false);
      return true;
    } catch (const async32::ECommError& e) {
      S.SerialOpen = false;
      S.Reporter.ReportError(rk::Plain, 0, e.what());
      return false;
    }
  }
  bool ClosePort() override {
    try {
      if (S.CommPort && S.CommPort->Enabled()) S.CommPort->Close();
    } catch (const async32::ECommError&) {
    }
    S.SerialOpen = false;
    return true;
  }
  bool ReconfigurePort() override {
    if (!S.CommPort) return false;
    try {
      async32::ReconfigureSerial(*S.CommPort, S.Settings);
      S.Engine.UpdateLineParameters(false);
      return true;
    } catch (const async32::ECommError& e) {
      S.Reporter.ReportError(rk::Plain, 0, e.what());
      return false;
    }
  }
  bool PortOpen() const override { return S.SerialOpen; }

 private:
  TSession& S;
};

// The engine's host as the session gives it to the engine: the message
// loop and the clock of the platform's host, the lines of the session (or
// the host's, when the session has none of its own), and the window-side
// effects through the view.
class TSession::TEngineView : public IEngineHost {
 public:
  explicit TEngineView(TSession& s) : S(s) {}

  bool SerialIsOpen() override { return S.SerialLine ? S.SerialLine->IsOpen() : S.HostRef.SerialIsOpen(); }
  long SerialRead(uint8_t* buf, size_t max) override {
    return S.SerialLine ? S.SerialLine->Read(buf, max) : S.HostRef.SerialRead(buf, max);
  }
  size_t SerialBytesWaiting() override {
    return S.SerialLine ? S.SerialLine->BytesWaiting() : S.HostRef.SerialBytesWaiting();
  }
  uint32_t SerialWrite(uint8_t byte) override {
    return S.SerialLine ? S.SerialLine->Write(byte) : S.HostRef.SerialWrite(byte);
  }
  void SerialSetBreak(bool on) override {
    if (S.SerialLine)
      S.SerialLine->SetBreak(on);
    else
      S.HostRef.SerialSetBreak(on);
  }
  void SerialPurgeInput() override {
    if (S.SerialLine)
      S.SerialLine->PurgeInput();
    else
      S.HostRef.SerialPurgeInput();
  }
  bool NetworkIsConnected() override {
    return S.NetworkLine ? S.NetworkLine->IsConnected() : S.HostRef.NetworkIsConnected();
  }
  long NetworkRead(uint8_t* buf, size_t max) override {
    return S.NetworkLine ? S.NetworkLine->Read(buf, max) : S.HostRef.NetworkRead(buf, max);
  }
  void NetworkSend(const uint8_t* data, size_t size) override {
    if (S.NetworkLine)
      S.NetworkLine->Send(data, size);
    else
      S.HostRef.NetworkSend(data, size);
  }
  bool NetworkIsTelnetPort() override {
    return S.NetworkLine ? S.NetworkLine->IsTelnetPort() : S.HostRef.NetworkIsTelnetPort();
  }

  void PostSerialBatch(size_t count) override { S.HostRef.PostSerialBatch(count); }
  bool SerialBatchQueued() override { return S.HostRef.SerialBatchQueued(); }
  void PostSocketDrain() override { S.HostRef.PostSocketDrain(); }
  bool SocketDrainQueued() override { return S.HostRef.SocketDrainQueued(); }
  void PostOpenPadsWindow() override { S.HostRef.PostOpenPadsWindow(); }
  void PostPadsPoll() override { S.HostRef.PostPadsPoll(); }
  // What a nested event loop handles did not come from the running command.
  void ProcessEvents(unsigned flags) override {
    TOutside outside(S);
    S.HostRef.ProcessEvents(flags);
  }
  void WaitEvents(unsigned ms) override {
    TOutside outside(S);
    S.HostRef.WaitEvents(ms);
  }
  uint64_t TickCountMs() override { return S.HostRef.TickCountMs(); }

  void CutStartupCountdown() override { S.ViewRef.CutStartupCountdown(); }
  void RefreshStatusBar() override { S.RefreshStatusBar(); }
  void RedrawKestalBar() override { S.ViewRef.RedrawKestalBar(); }
  void EnterScrollBackView() override { S.ViewRef.EnterScrollBack(); }
  void LeaveScrollBackView() override {
    S.ViewRef.LeaveScrollBack();
    // The terminal's caret may have moved while the browse cursor showed.
    S.Terminal.UpdateCursor();
    S.UpdateCommands();
  }

 private:
  TSession& S;
};

// The text shown on the screen, copied to the log file.
class TSession::TLogCapture : public IDisplayCapture {
 public:
  explicit TLogCapture(TSession& s) : S(s) {}
  bool LogOpen() override { return S.Log.LogOpen(); }
  void LogPut(const uint8_t* data, size_t size) override { S.Log.LogPut(data, size); }
  // The receive of the displayed text plugs in here.
  bool ReceiveTextActive() override { return S.Transfers && S.Transfers->ReceiveTextActive(); }
  void ReceiveText(uint8_t ch) override { S.Transfers->ReceiveText(ch); }

 private:
  TSession& S;
};

// ------------------------------------------------------------ assembly

TSession::TSession(THeadlessHost& headless) : TSession(headless, headless) {}

TSession::TSession(IEngineHost& host, IQuvView& view, TSessionParts parts)
    : HostRef(host),
      ViewRef(view),
      EngineAdapter(std::make_unique<TEngineView>(*this)),
      Engine(*EngineAdapter, Settings, Reporter),
      Terminal(Screen, Settings, Engine, Reporter),
      Network(parts.Socket ? *parts.Socket : *(NullSocketHolder = std::make_unique<TNullSocket>()), parts.Ssh),
      Dde(TDdeHost{}),
      Log(Reporter,
          [this] {
            RefreshStatusBar();
            UpdateCommands();
          }),
      Bgl(Reporter, Settings),
      TransferFile(Reporter),
      ShortDate(std::move(parts.ShortDate)),
      ShortDateTime(std::move(parts.ShortDateTime)),
      ProgDir(std::move(parts.ProgramDir)) {
  Prompt = std::make_unique<TViewPrompt>(*this);
  Reporter.SetPrompt(Prompt.get());
  Reporter.SetSuspendHook([this](bool on) {
    BoxSuspended = on;
    SetEngineSuspended();
  });
  if (parts.Socket) NetworkLine = std::make_unique<TSessionLine>(Network);
  if (parts.CommBackend) {
    CommPort = std::make_unique<async32::TComm>(std::move(parts.CommBackend));
    SerialLine = std::make_unique<TCommLine>(*CommPort);
  }
  SerialConn = std::make_unique<TSerialConnection>(*this);
  Trace = std::make_unique<TSessionTrace>(*this);
  Modes = std::make_unique<TSessionModes>(*this);
  DayFile = std::make_unique<TSessionDayFile>(*this);
  WireHooks();
  WireLogs();
  WirePads();
  WireTransfers();
  WireConnections();
  BuildCommands();
  Terminal.Reset();
  DisplayedSettings = Settings;
}

TSession::~TSession() {
  // A session that ends without Close (a tool, a test) still writes what
  // its logs hold.
  if (Debug.Capturing()) Debug.CaptureStop(ProgDir + kDebugLogName);
  // The port's event thread hands events to this session: it stops first.
  if (CommPort && CommPort->Enabled()) {
    try {
      CommPort->Close();
    } catch (const std::exception&) {
    }
  }
}

void TSession::WireHooks() {
  Screen.OnStoreFailure = [this](const std::string& text) { Reporter.ReportError(rk::Plain, 0, text); };
  Terminal.Ebcdic = &Ebcdic;
  Terminal.OnBeep = [this] { ViewRef.Beep(); };
  Terminal.OnLineCount = [this] { LineCountChanged(); };
  THooks& h = Engine.Hooks;
  h.TerminalByte = [this](uint8_t ch) { Terminal.TerminalByte(ch); };
  h.TerminalBlock = [this](const uint8_t* data, size_t size) { return Terminal.TerminalBlock(data, size); };
  h.ReceivedHandled = [this] { DayFile->AfterReceive(); };
  // Displayable bytes take the engine's road, where trace decoding can take
  // them; the screen is at its end. While a DDE client link is open they go
  // one by one, and each is also collected for the link.
  Terminal.DisplayByteOut = [this](uint8_t ch) {
    Engine.DisplayByte(ch);
    if (Dde.DdeClientOpen && DdeLink) Dde.CollectByte(ch, *DdeLink);
  };
  // Also while trace decoding is busy: bytes shown meanwhile wait in order.
  Terminal.DisplayDiverted = [this] { return Dde.DdeClientOpen || Trace->Diverting() || Trace->Busy(); };
  // A run of displayable bytes: conversion without MINI trace collects it at
  // once, everything else takes the byte road.
  Terminal.DisplayBlockOut = [this](const uint8_t* data, size_t size) {
    size_t done = 0;
    if (!Dde.DdeClientOpen && !Trace->MiniOn() && Trace->Converting()) done = Trace->CollectBlock(data, size);
    for (; done < size; ++done) Terminal.DisplayByteOut(data[done]);
  };
  Terminal.OnLineEnd = [this] {
    if (Dde.DdeClientOpen && DdeLink) Dde.HandOver(*DdeLink);
  };
  h.DdeLineFlushStep = [this] {
    if (DdeLink) {
      Dde.HandOver(*DdeLink);
    } else {
      Engine.Activities &= static_cast<uint8_t>(~act::DdeLineFlush);
    }
  };
  TDdeHost dde;
  dde.Show = [this](const std::string& text) { Terminal.DisplayLine(text, Terminal.State.CurAttr, 0); };
  dde.QueueSend = [this](const std::string& text) { Engine.QueueSendText(text); };
  dde.CaptionActive = [this](bool active) {
    DdeCaption = active;
    SetCaptionFor(CurrentFile);
  };
  dde.ConnectionState = [this] {
    if (SerialOpen) return ddeconn::Serial;
    if (Network.SessionOpen()) return ddeconn::Network;
    return ddeconn::None;
  };
  dde.LineFlushPending = [this](bool on) {
    if (on) {
      Engine.Activities |= act::DdeLineFlush;
      Engine.Timers[tmr::DdeLine] = 10;
    } else {
      Engine.Activities &= static_cast<uint8_t>(~act::DdeLineFlush);
      Engine.Timers[tmr::DdeLine] = 0;
    }
  };
  Dde = TDdeConversation(std::move(dde));
  // While MINI trace, conversion or error conversion is on, displayed bytes
  // go to trace decoding.
  h.DisplayByte = [this](uint8_t ch) {
    if (!Trace->DisplayByte(ch)) Terminal.DisplayChar(ch);
  };
  // Esc ends trace conversion and MINI trace.
  h.OnCancel.push_back([this] { Trace->CancelByEsc(); });
  h.DisplayLine = [this](const std::string& text) { Terminal.DisplayLine(text, Terminal.NormalAttr(), 0); };
  h.RuntimeEmulation = [this] { return Terminal.RuntimeEmulation(); };
  h.KeyMap = [this](const TKeyEvent& key) -> std::optional<std::string> {
    TKeyEvent k = key;
    return TranslateKey(KeyMapList, k);
  };
}

void TSession::WireConnections() {
  Network.SetKeepAlive(ReadProgramNumber(ProgDir, kKeepAliveKey, kKeepAliveDefault, 0, kKeepAliveMax));
  // Serial port: received characters and line errors.
  if (CommPort) {
    CommPort->OnRxChar = [this](async32::TCustomComm&, uint32_t count) {
      TOutside outside(*this);
      try {
        Engine.SerialRxChar(count);
      } catch (const std::exception& e) {
        Reporter.ReportError(rk::Plain, 0, e.what());
      }
    };
    CommPort->OnError = [this](async32::TCustomComm&, uint32_t errors) {
      if (errors == 0) return;
      TOutside outside(*this);
      ShowLine(async32::CommErrorLine(errors));
      ShowLine("");
    };
  }

  // Telnet: commands leave the received stream on telnet ports, replies go
  // straight to the session, sent bytes are doubled and framed.
  THooks& h = Engine.Hooks;
  h.TelnetIdle = [this] { return !Network.Telnet.InTelnet; };
  // The rest of an overlong subnegotiation is skipped with no command open.
  h.TelnetDataNext = [this] { return !Network.Telnet.InTelnet && !Network.Telnet.SkippingSubneg; };
  h.TelnetReceive = [this](uint8_t ch) {
    Network.Telnet.Emulation = Settings.Emulation;
    Network.Telnet.Vt52Mode = Terminal.RuntimeEmulation() == kEmulationVT52;
    switch (TelnetInput(Network.Telnet, ch, Network)) {
      case TTelnetVerdict::Data:
        return false;
      case TTelnetVerdict::EraseChar:
        Engine.DisplayByte(TelnetEraseCharByte(Settings.BackSpaceSends));
        return true;
      case TTelnetVerdict::EraseLine: {
        const TTerminalState& st = Terminal.State;
        Terminal.EraseArea(st.LeftCol, st.CursorRow, st.RightCol, st.CursorRow, Terminal.NormalAttr(), true);
        return true;
      }
      default:
        return true;
    }
  };
  h.NetworkSendByte = [this](uint8_t ch) {
    // The host learns a new screen size before what is typed on it.
    SshTick();
    std::vector<uint8_t> out;
    Network.Telnet.Emulation = Settings.Emulation;
    if (!NetworkLine) {
      // A session without its own network: the host's line takes the bytes.
      const uint8_t b = Terminal.RuntimeEmulation() == etTN3270 ? Ebcdic.Outbound(ch) : ch;
      HostRef.NetworkSend(&b, 1);
      return;
    }
    if (Network.TelnetRules()) {
      if (TelnetSendData(Network.Telnet, ch, Ebcdic, out)) Network.Send(out.data(), out.size());
    } else {
      const uint8_t b = Terminal.RuntimeEmulation() == etTN3270 ? Ebcdic.Outbound(ch) : ch;
      Network.Send(&b, 1);
    }
  };
  // TN3270 over the serial line: typed bytes leave through the EBCDIC map.
  h.OutboundTranslate = [this](uint8_t ch) {
    return Terminal.RuntimeEmulation() == etTN3270 ? Ebcdic.Outbound(ch) : ch;
  };
  h.LocalEcho = [this] { return TelnetLocalEcho(Network.Telnet, Settings.LocalEcho != 0); };
  h.NetworkBreak = [this] {
    ISshSocket* ssh = Network.SessionOpen() ? Network.SshSocket() : nullptr;
    if (ssh) ssh->SendBreak();
    return ssh != nullptr;
  };
}

// ------------------------------------------------------------ start

std::string TSession::DateText() const {
  if (ShortDate) return ShortDate();
  char buf[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::strftime(buf, sizeof buf, "%x", &tm) ? std::string(buf) : std::string();
}

std::string TSession::DateTimeText() const {
  if (ShortDateTime) return ShortDateTime();
  char buf[96];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::strftime(buf, sizeof buf, "%x %X", &tm) ? std::string(buf) : std::string();
}

void TSession::ParseCommandLine(const std::vector<std::string>& args) {
  // One argument that names an existing file is that file, blanks and
  // commas included: a file manager hands over a path such as
  // "/home/me/My Switch.qse" whole.
  if (args.size() == 1) {
    const std::string whole = TrimBlanks(args.front());
    if (whole.find_first_of(" ,") != std::string::npos && FileExists(WithSettingsExtension(whole))) {
      FirstSettingsFile = whole;
      return;
    }
  }
  // One parameter "A,B" or "A B", or the two names as separate arguments.
  std::string joined;
  for (const std::string& a : args) joined += (joined.empty() ? "" : " ") + a;
  const std::string param = TrimBlanks(joined);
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

void TSession::Start(const std::vector<std::string>& args) {
  // Caption, window and screen properties of the default settings.
  SetCaptionFor("");
  ViewRef.SetWindowGeometry(
      TWindowGeometry{Settings.WindowLeft, Settings.WindowTop, Settings.WindowWidth, Settings.WindowHeight});
  ApplySettingsToView();

  // The most recent settings file is the one Save writes to until another
  // one is opened.
  RecentNames = ReadRecentFiles(ProgDir);
  ViewRef.ShowRecentFiles(RecentNames);
  if (!RecentNames.empty()) CurrentFile = RecentNames.front();

  // Command line.
  ParseCommandLine(args);
  if (!FirstSettingsFile.empty()) {
    OpenSettingsFile(WithSettingsExtension(FirstSettingsFile));
  } else if (FileExists(ProgDir + kDefaultSettingsName)) {
    OpenSettingsFile(ProgDir + kDefaultSettingsName);
  }
  Engine.UpdateLineParameters(false);

  // What the connections receive waits (in the socket or the port, as
  // behind a box) until the day's lines and the log-in line are in the
  // buffer: the load lets the message loop run.
  struct THold {
    TSession& S;
    bool On = true;
    explicit THold(TSession& s) : S(s) {
      ++S.EngineHolds;
      S.SetEngineSuspended();
    }
    void Release() {
      if (!On) return;
      On = false;
      --S.EngineHolds;
      S.SetEngineSuspended();
    }
    ~THold() { Release(); }
  } hold(*this);

  // Connections the settings ask for.
  if (!EndRequested && Settings.ConnectSerialAtStart) ConnectSerial();
  if (!EndRequested && Settings.ConnectNetworkAtStart) ConnectNetwork();

  // The day's screen background file, the screen, the log-in line.
  DayFile->Open();
  try {
    while (Screen.Count() < 101) Screen.AddLine(std::string(kMaxCols, ' '), Terminal.State.CurAttr, false);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
  Terminal.State.CursorCol = 1;
  Terminal.State.CursorRow = Terminal.State.ScreenRows;
  Terminal.UpdateCursor();
  Terminal.Transfer.Folder = ProgDir;
  WriteLoggedInLine();
  hold.Release();
  ViewRef.RedrawKestalBar();
  RefreshStatusBar();
  UpdateCommands();
  StartDone = true;
}

void TSession::StartHeadless() {
  Settings.WideScreen = 0;
  Terminal.Reset();
  DisplayedSettings = Settings;
  const std::string blanks(kMaxCols, ' ');
  for (int i = 0; i < Terminal.State.ScreenRows; ++i) Screen.AddLine(blanks, Terminal.State.CurAttr, false);
  StartDone = true;
}

const std::string& TSession::ScreenFileName() const { return DayFile->FileName(); }

void TSession::WriteLoggedInLine() {
  ShowLine("Logged in at : " + DateTimeText());
  ShowLine("");
}

void TSession::ShowLine(const std::string& text) {
  try {
    Engine.DisplayLine(text);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

// ------------------------------------------------------------ settings

void TSession::SetCaptionFor(const std::string& name) {
  std::string caption = SettingsCaption(name);
  // While the DDE client link is open the caption says so.
  if (DdeCaption && !caption.empty() && caption.back() == ']') caption += " DDE CLIENT/SERVER ACTIVE";
  ViewRef.SetCaption(caption);
}

// ------------------------------------------------------------ DDE

bool TSession::DdeServerOpen(IDdeLink& link) {
  if (DdeLink && DdeLink != &link) return false;
  if (DdeLink == &link) return true;
  DdeLink = &link;
  Dde.ServerOpen();
  return true;
}

void TSession::DdeExecute(const std::vector<std::string>& lines) {
  if (!DdeLink) return;
  try {
    Dde.Execute(lines, *DdeLink);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

void TSession::DdeServerClose(IDdeLink& link) {
  if (DdeLink != &link) return;
  try {
    Dde.ServerClose(&link);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
  DdeLink = nullptr;
  Engine.Activities &= static_cast<uint8_t>(~act::DdeLineFlush);
}

void TSession::CloseDdeClient() {
  if (!Dde.DdeClientOpen) return;
  if (DdeLink) DdeLink->CloseLink();
  Dde.ClientClosed();
}

void TSession::ApplySettingsToView() {
  Screen.SetMarkForegroundColor(Settings.MarkForegroundColor);
  Screen.SetMarkBackgroundColor(Settings.MarkBackgroundColor);
  ViewRef.ApplyScreenProperties();
  RefreshStatusBar();
  UpdateCommands();
}

void TSession::OpenSettingsFile(const std::string& name) {
  if (name.empty()) return;
  TSettingsRec rec = Settings;
  TSettingsReadResult result = ReadSettingsFile(name, rec);
  if (result.Status == TSettingsReadStatus::OpenFailed) {
    Reporter.ReportError(rk::FileAccess, result.Code, name);
    return;
  }
  if (result.Status == TSettingsReadStatus::ReadFailed) {
    Reporter.ReportError(rk::FileAccess, result.Code, name);
  } else {
    Settings = rec;
  }
  CurrentFile = name;
  SetCaptionFor(name);
  ViewRef.SetApplicationTitle(BaseNameWithoutExtension(name));
  RecentNames = UpdateRecentFiles(ProgDir, name);
  ViewRef.ShowRecentFiles(RecentNames);
  ViewRef.SetWindowGeometry(
      TWindowGeometry{Settings.WindowLeft, Settings.WindowTop, Settings.WindowWidth, Settings.WindowHeight});
  Terminal.AcceptSettings();
  Terminal.Reset();
  RemapDisplayAttributes(DisplayedSettings);
  ApplySettingsToView();
  Engine.UpdateLineParameters(Network.SessionOpen());
  LoadEbcdicMap(Ebcdic, Settings.EBCDICMapFileName.str(), Reporter);
  ReloadKeyMap();
  Local->LoadCommandFile();
}

bool TSession::WriteSettingsFile() {
  // Modes the host switched at run time are not the user's settings.
  const uint32_t code = quv::WriteSettingsFile(CurrentFile, Terminal.SettingsForSaving(Settings));
  if (code != 0) {
    Reporter.ReportError(rk::FileAccess, code, CurrentFile);
    return false;
  }
  return true;
}

void TSession::TakeWindowGeometry() {
  const TWindowGeometry g = ViewRef.WindowGeometry();
  if (g.Width <= 0 || g.Height <= 0) return;  // a view without a window
  Settings.WindowLeft = g.Left;
  Settings.WindowTop = g.Top;
  Settings.WindowWidth = g.Width;
  Settings.WindowHeight = g.Height;
}

bool TSession::SaveSettings() {
  if (CurrentFile.empty()) return false;
  TakeWindowGeometry();
  if (!WriteSettingsFile()) return false;
  RecentNames = UpdateRecentFiles(ProgDir, CurrentFile);
  ViewRef.ShowRecentFiles(RecentNames);
  return true;
}

bool TSession::SaveSettingsAs(const std::string& given) {
  if (given.empty()) return false;
  std::string name = given;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".QSE";
  CurrentFile = name;
  TakeWindowGeometry();
  const bool ok = WriteSettingsFile();
  if (ok) {
    RecentNames = UpdateRecentFiles(ProgDir, CurrentFile);
    ViewRef.ShowRecentFiles(RecentNames);
  }
  SetCaptionFor(CurrentFile);
  ViewRef.SetApplicationTitle(BaseNameWithoutExtension(CurrentFile));
  UpdateCommands();
  return ok;
}

void TSession::SwitchSettings() {
  if (FirstSettingsFile.empty() || SecondSettingsFile.empty()) return;
  ActiveSettingsFile = ActiveSettingsFile == 1 ? 2 : 1;
  const std::string& name = ActiveSettingsFile == 1 ? FirstSettingsFile : SecondSettingsFile;
  OpenSettingsFile(WithSettingsExtension(name));
}

void TSession::RemapDisplayAttributes(const TSettingsRec& before) {
  // Text already in the buffer was written in attributes made from the old
  // colours and font: those attributes take the new ones, so the screen
  // shows one look. Colours the host chose stay.
  const TSettingsRec& now = Settings;
  const std::string oldFont = before.FontName.str().substr(0, kFontNameMax);
  const std::string newFont = now.FontName.str().substr(0, kFontNameMax);
  const int oldSize = std::clamp<int>(before.FontSize, 1, 255);
  const int newSize = std::clamp<int>(now.FontSize, 1, 255);
  const bool colours = before.ForegroundColor != now.ForegroundColor || before.BackgroundColor != now.BackgroundColor;
  if (!colours && oldFont == newFont && oldSize == newSize) {
    DisplayedSettings = Settings;
    return;
  }
  try {
    Screen.RemapAttributes([&](TTextAttributeRec& r) {
      bool changed = false;
      if (r.FontName == oldFont && r.FontName != newFont) {
        r.FontName = newFont;
        changed = true;
      }
      if (oldSize != newSize) {
        if (r.Size == oldSize) {
          r.Size = static_cast<uint8_t>(newSize);
          changed = true;
        } else if (r.Size == 2 * oldSize && 2 * newSize <= 255) {
          r.Size = static_cast<uint8_t>(2 * newSize);
          changed = true;
        }
      }
      if (colours && r.ForeColor == before.ForegroundColor && r.BackColor == before.BackgroundColor) {
        r.ForeColor = now.ForegroundColor;
        r.BackColor = now.BackgroundColor;
        changed = true;
      }
      return changed;
    });
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
  DisplayedSettings = Settings;
}

// ------------------------------------------------------------ end

void TSession::CloseConnectionsAndFiles() {
  // A PADS session ends first: the line settings it changed come back.
  if (Pads) Pads->Abort();
  if (SerialOpen || (CommPort && CommPort->Enabled())) Connection(conn::KindSerial, conn::ActionClose);
  if (NetworkBusy()) Connection(conn::KindNetwork, conn::ActionClose);
  CloseLogs();
  Terminal.SetEscapeLogOn(false, ProgDir);
  if (Trace->Converting()) Trace->Decoder().TraceOff();
  Trace->SetMini(false);
  Trace->SetErrorConversion(false);
  Trace->Files.Close();
  Trace->Files.CloseNameFiles();
  UpdateCommands();
}

void TSession::Exit() {
  CloseConnectionsAndFiles();
  ViewRef.RequestClose();
}

void TSession::SaveSettingsAtExit() {
  // The settings in use at exit become the defaults of the next start.
  CurrentFile = ProgDir + kDefaultSettingsName;
  TakeWindowGeometry();
  WriteSettingsFile();
}

bool TSession::Close(bool ask) {
  if (ClosingDone) return true;
  if (ask && !EndRequested && Reporter.Show(QuestionBox("Do you really want to quit?")) != mr::Yes) return false;
  ClosingDone = true;
  Engine.Stopping = true;
  CloseDdeClient();
  // What is connected now is connected at the next start (after Exit,
  // nothing is).
  Settings.ConnectSerialAtStart = SerialOpen ? 1 : 0;
  Settings.ConnectNetworkAtStart = Network.NetworkConnected() ? 1 : 0;
  SaveSettingsAtExit();
  CloseConnectionsAndFiles();
  DayFile->Save();
  return true;
}

void TSession::RequestEnd() {
  EndRequested = true;
  Engine.Stopping = true;
  ViewRef.CloseMessages();
  ViewRef.RequestClose();
}

// ------------------------------------------------------------ terminal

void TSession::ResetTerminal() {
  // Every transfer, activity and negotiation state ends; the window takes
  // the size of the terminal screen again.
  Transfers->Cancel();
  Terminal.Reset();
  ViewRef.FitTerminal(Settings.WideScreen == 1 ? 132 : 80, Terminal.State.ScreenRows);
  const bool wasScrollBack = Engine.ScrollBackMode;
  Engine.Activities = 0;
  Engine.PasteQueue.clear();
  Engine.TimerBusy = false;
  Engine.Suspended = EngineHolds > 0;  // a running print keeps holding received data
  Engine.ScrollBackMode = false;
  Engine.TransferActive = false;
  if (wasScrollBack) ViewRef.LeaveScrollBack();
  if (SerialOpen && SerialLine) SerialLine->PurgeInput();
  TelnetResetTerminal(Network.Telnet);
  Engine.UpdateLineParameters(Network.SessionOpen());
  UpdateCommands();
  RefreshStatusBar();
}

void TSession::SetScreenWidth(bool wide) {
  Terminal.SetScreenWidth(wide);
  RefreshStatusBar();
}

void TSession::ApplyDisplaySettings() {
  Terminal.AcceptSettings();
  Terminal.Reset();
  RemapDisplayAttributes(DisplayedSettings);
  ApplySettingsToView();
}

void TSession::EbcdicMapFileNameChanged() { LoadEbcdicMap(Ebcdic, Settings.EBCDICMapFileName.str(), Reporter); }

void TSession::EnterScrollBack() {
  if (!Engine.ScrollBackMode) Engine.EnterScrollBackMode();
  UpdateCommands();
}

bool TSession::SetDebug(bool on) {
  if (on) {
    if (!Debug.CaptureStart()) return false;
    Engine.Hooks.Capture = [this](uint8_t ch, bool received) {
      Debug.CaptureByte(ch, !received, static_cast<uint32_t>(HostRef.TickCountMs()));
    };
    // Capture runs also when the escape sequence log cannot be made.
    if (const uint32_t code = Terminal.SetEscapeLogOn(true, ProgDir); code != 0)
      Reporter.ReportError(rk::FileAccess, code, "Escape Sequence Log File = " + ProgDir + "QUVWIN.ESL");
    UpdateCommands();
    return true;
  }
  if (!Debug.Capturing()) return true;
  Terminal.SetEscapeLogOn(false, ProgDir);
  Engine.Hooks.Capture = nullptr;
  const uint32_t code = Debug.CaptureStop(ProgDir + kDebugLogName);
  if (code != 0) Reporter.ReportError(rk::FileAccess, code, ProgDir + kDebugLogName);
  UpdateCommands();
  return code == 0;
}

bool TSession::DebugOn() const { return Debug.Capturing(); }

// ------------------------------------------------------------ logs and local commands

void TSession::WireLogs() {
  LogCapture = std::make_unique<TLogCapture>(*this);
  Terminal.Capture = LogCapture.get();
  Screen.SaveCodeMap = CellFileCodes();
  // A desktop program's current folder is arbitrary: the background log
  // lives in the program's folder.
  Bgl.Path = ProgDir + kBackgroundLogName;
  Log.TimeStamps = ReadProgramOption(ProgDir, kLogTimeStampsKey);
  THooks& h = Engine.Hooks;
  h.BackgroundLog = [this](const uint8_t* data, size_t size) {
    if (Bgl.BglActive()) Bgl.BglPut(data, size);
  };
  h.LocalCommand = [this](const std::string& line) { return Local->LocalCommand(line); };
  h.ShowHistory = [this](int how) { HistoryWindow(how); };
  h.OnCancel.push_back([this] {
    Bgl.BglClose();
    // The PADS login is disarmed, also when its CR started a link that no
    // window has taken up: the line's bytes show on the screen again.
    if (Engine.PadsState == 1 || (Engine.PadsState == 2 && Engine.TransferKind == 2)) {
      if (Engine.PadsState == 2) Engine.TransferActive = false;
      Engine.PadsState = 0;
      Engine.PadsReply.clear();
    }
    if (Trace->MiniOn()) SetMiniTrace(false);
  });

  TLocalCommandHost host;
  host.TraceOn = [this] { SetTraceConversion(true); };
  host.MiniTrace = [this](bool on) { SetMiniTrace(on); };
  host.RestartBackgroundLog = [this] { Bgl.BglStart(); };
  host.CloseLog = [this] { Log.LogCloseFile(); };
  host.OpenLog = [this](const std::string& name) { return Log.LogOpenFile(name); };
  host.ChooseFile = [this](const std::string& title, const std::string& filter, const std::string& dir,
                           const std::string& file, bool mustExist) {
    std::string start = dir;
    if (!start.empty() && start.back() != '/') start += '/';
    return ChooseFileOrPreset(mustExist ? TFileChoice::Open : TFileChoice::Save, title, filter, start + file);
  };
  host.SendIncludeFile = [this](const std::string& path) { return SendIncludeFile(path); };
  host.ReconfigureSerial = [this] { ReconfigureSerial(); };
  host.RedrawKestalBar = [this] { ViewRef.RedrawKestalBar(); };
  host.RefreshStatusBar = [this] { RefreshStatusBar(); };
  host.CommandsChanged = [this] { UpdateCommands(); };
  host.SetBusy = [this](bool busy) { ViewRef.SetBusy(busy); };
  host.Beep = [this] { ViewRef.Beep(); };
  Local = std::make_unique<TLocalCommands>(Engine, Terminal, Settings, Reporter, std::move(host));
  Local->ProgramDir = ProgDir;
}

std::optional<std::string> TSession::ChooseFileOrPreset(TFileChoice kind, const std::string& title,
                                                        const std::string& filter, const std::string& start) {
  // Under automation nobody clicks: the dialog's preset name is taken, as
  // OK would take it (No answers Cancel).
  if (TBoxAnswering* a = Answering()) {
    if (a->Mode == TBoxAnswering::No) return std::nullopt;
    return start;
  }
  return ViewRef.ChooseFile(kind, title, filter, start);
}

void TSession::CloseLogs() {
  // A running transfer writes what it received; a replay ends.
  if (Transfers) Transfers->Cancel();
  Log.LogCloseFile();
  Bgl.BglClose();
  if (Debug.Capturing()) SetDebug(false);
  TransferFile.TransferClose();
}

bool TSession::LogOn(const std::string& given) {
  if (given.size() > 80) {
    Reporter.ReportError(rk::Plain, 0, "The log file name is longer than 80 characters:\r" + given);
    return false;
  }
  if (!given.empty()) Settings.LogFileName.assign(given);
  const std::string name = Settings.LogFileName.str();
  if (name.empty()) {
    Reporter.Show(OptionErrorBox("No LogFile Name specified\rCorrect in the Setup|Configure|Files"));
    return false;
  }
  Log.LogOpenFile(name);
  RefreshStatusBar();
  UpdateCommands();
  return Log.LogOpen();
}

void TSession::LogOff() {
  Log.LogCloseFile();
  RefreshStatusBar();
  UpdateCommands();
}

void TSession::SetLogTimeStamps(bool on) {
  Log.TimeStamps = on;
  WriteProgramOption(ProgDir, kLogTimeStampsKey, on);
}

bool TSession::LoadCommandFile(const std::string& name) {
  if (!name.empty()) {
    if (name.size() > 80) {
      Reporter.ReportError(rk::Plain, 0, "The command file name is longer than 80 characters:\r" + name);
      return false;
    }
    Settings.CommandFileName.assign(name);
  }
  const std::string file = Settings.CommandFileName.str();
  if (file.empty()) {
    Local->Entries.clear();
    return false;
  }
  Local->LoadCommandFile(file);
  return FileExists(FindFileAnyCase(file));
}

bool TSession::SendIncludeFile(const std::string& path) {
  // Sent as a file with the pacing settings, after the erased line.
  return Transfers->StartIncludeSend(path);
}

void TSession::HistoryWindow(int how) {
  auto& history = Engine.History;
  Engine.RetypeLine(Engine.TypedLine, "");
  int index = Engine.HistoryIndex;
  if (how < 0) {
    index = index > 1 ? index - 1 : 200;
  } else if (how > 0) {
    index = index < 200 ? index + 1 : 1;
  } else {
    history[static_cast<size_t>(Engine.HistoryIndex - 1)] = Engine.TypedLine;
    Engine.HistoryIndex = Engine.HistoryIndex >= 200 ? 1 : Engine.HistoryIndex + 1;
  }
  Engine.TypedLine.clear();
  std::vector<std::string> lines;
  for (const std::string& h : history)
    if (!TrimBlanks(h).empty()) lines.push_back(TrimBlanks(h));
  const std::string selected = TrimBlanks(history[static_cast<size_t>(index - 1)]);
  std::optional<std::string> text = ViewRef.ChooseHistoryLine(lines, selected);
  if (!text || text->empty()) return;
  // The line goes as typed: its CR gives it to the local commands and the
  // history on the way, as for a line typed by hand.
  Engine.QueueSendText(text->substr(0, 80) + "\r");
}

bool TSession::SetTraceConversion(bool on) {
  if (on == Trace->Converting()) return true;
  if (RefuseUnlessKestal(Terminal, Reporter)) return false;
  try {
    Trace->SetConversion(on);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
  ViewRef.RedrawKestalBar();
  RefreshStatusBar();
  UpdateCommands();
  // While a conversion runs, the switch waits for its end.
  return Trace->Busy() || on == Trace->Converting();
}

bool TSession::MiniTraceOn() const { return Trace->MiniOn(); }

bool TSession::SetMiniTrace(bool on) {
  if (on == Trace->MiniOn()) return true;
  if (RefuseUnlessKestal(Terminal, Reporter)) return false;
  Trace->SetMini(on);
  ViewRef.RedrawKestalBar();
  RefreshStatusBar();
  UpdateCommands();
  return true;
}

void TSession::VardoDirectoryChanged() {
  Trace->SetMini(false);
  Trace->Files.CloseNameFiles();
  ViewRef.RedrawKestalBar();
  RefreshStatusBar();
  UpdateCommands();
}

bool TSession::SetTrigger(bool on) {
  if (on == Trace->TriggerOn()) return true;
  if (RefuseUnlessKestal(Terminal, Reporter)) return false;
  Trace->SetTrigger(on);
  ViewRef.RedrawKestalBar();
  RefreshStatusBar();
  UpdateCommands();
  return true;
}

bool TSession::SetErrorConversion(bool on) {
  if (on == Trace->ErrorConversionOn()) return true;
  if (RefuseUnlessKestal(Terminal, Reporter)) return false;
  const bool done = Trace->SetErrorConversion(on);
  Engine.CancelFlag = false;
  ViewRef.RedrawKestalBar();
  UpdateCommands();
  return done;
}

bool TSession::SetTraceOption(TTraceOption option, bool on) {
  if (on == TraceOptionOn(Settings, option)) return true;
  if (RefuseUnlessKestal(Terminal, Reporter)) return false;
  ToggleTraceOption(Settings, option);
  ViewRef.RedrawKestalBar();
  UpdateCommands();
  return true;
}

// ------------------------------------------------------------ input

void TSession::TimerTick() {
  TOutside outside(*this);
  try {
    // A partial line (a prompt) shows once the line has been idle.
    const bool idleArmed = Engine.Timers[tmr::TraceIdle] > 0;
    Engine.TimerTick();
    DayFile->Tick();
    SshTick();
    MemoTick();
    if (Pads) Pads->Tick();
    if (idleArmed && Engine.Timers[tmr::TraceIdle] == 0) Trace->IdleTimeout();
    LineCountHeld = false;
    if (LineCountPending) RefreshStatusBar();
  } catch (const std::exception& e) {
    Engine.TimerBusy = false;
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

void TSession::Key(const TKeyEvent& key) {
  try {
    Engine.DispatchEvent(evKey, 0, &key);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

void TSession::SetLockKeys(bool caps, bool num, bool scroll) {
  Engine.CapsLock = caps;
  Engine.NumLock = num;
  Engine.ScrollLock = scroll;
  RefreshStatusBar();
}

void TSession::KeyDown(bool shift, bool ctrl, int numLockSeen) {
  Engine.KeyPressed = true;
  Engine.ShiftKeyDown = shift;
  Engine.CtrlKeyDown = ctrl;
  if (numLockSeen >= 0) Engine.NumLock = numLockSeen == 1;
}

void TSession::SoftKey(int index) {
  try {
    Engine.StartSoftKey(index);
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

void TSession::KeyUp(uint16_t lockKey) {
  Engine.ShiftKeyDown = false;
  Engine.CtrlKeyDown = false;
  switch (lockKey) {
    case vk::Capital:
      Engine.CapsLock = !Engine.CapsLock;
      break;
    case vk::NumLock:
      Engine.NumLock = !Engine.NumLock;
      break;
    case vk::Scroll:
      Engine.ScrollLock = !Engine.ScrollLock;
      break;
    default:
      return;
  }
  RefreshStatusBar();
}

// ------------------------------------------------------------ connections

int TSession::Connection(int kind, int action) {
  const int result = quv::Connection(kind, action, SerialConn.get(), Network, Settings);
  UpdateCommands();
  RefreshStatusBar();
  return result;
}

void TSession::ConnectSerial() { Connection(conn::KindSerial, conn::ActionOpen); }
void TSession::DisconnectSerial() { Connection(conn::KindSerial, conn::ActionClose); }
void TSession::ConnectNetwork() {
  ConnectOutcome.Started();
  Engine.CharsPerTick = 100;
  if (ConnectSsh()) return;
  NextSshAnswers = {};
  Connection(conn::KindNetwork, conn::ActionOpen);
}
void TSession::Listen() {
  Network.NetworkListen(Settings);
  UpdateCommands();
  RefreshStatusBar();
}
void TSession::DisconnectNetwork() {
  if (Network.Pending()) ConnectOutcome.Fail("the connect was given up (disconnect-network)");
  Connection(conn::KindNetwork, conn::ActionClose);
}

bool TSession::SetKeepAliveSeconds(int seconds) {
  if (seconds < 0 || seconds > kKeepAliveMax) return false;
  Network.SetKeepAlive(seconds);
  WriteProgramNumber(ProgDir, kKeepAliveKey, seconds);
  return true;
}

void TSession::ReconnectSerial() {
  Connection(conn::KindSerial, conn::ActionClose);
  Connection(conn::KindSerial, conn::ActionOpen);
}

void TSession::ReconfigureSerial() {
  if (SerialOpen) SerialConn->ReconfigurePort();
  Engine.UpdateLineParameters(Network.SessionOpen());
}

void TSession::ReconnectNetwork() {
  Connection(conn::KindNetwork, conn::ActionClose);
  ConnectNetwork();
}

void TSession::SocketDataAvailable() {
  TOutside outside(*this);
  try {
    Engine.SocketDataAvailable();
  } catch (const std::exception& e) {
    Reporter.ReportError(rk::Plain, 0, e.what());
  }
}

void TSession::SocketConnected() {
  TOutside outside(*this);
  const bool connecting = Network.Pending();
  Network.SessionConnected();
  if (connecting && Network.SessionOpen()) ConnectOutcome.Up();
  Engine.UpdateLineParameters(true);
  UpdateCommands();
  RefreshStatusBar();
}

void TSession::SocketAvailable() {
  TOutside outside(*this);
  Network.SessionAvailable();
  Engine.UpdateLineParameters(true);
  UpdateCommands();
  RefreshStatusBar();
}

void TSession::SocketClosed() {
  TOutside outside(*this);
  if (Network.Pending()) ConnectOutcome.Fail(kSessionClosedText);
  Network.SessionClosed();
  Engine.UpdateLineParameters(false);
  UpdateCommands();
  RefreshStatusBar();
  // While the program ends nobody is there to read it.
  if (!EndRequested && !ClosingDone) Reporter.ReportError(rk::Plain, 0, kSessionClosedText);
}

void TSession::SocketError(const std::string& text) {
  TOutside outside(*this);
  ConnectOutcome.Fail(text);
  Network.ErrorOccurred();
  Connection(conn::KindNetwork, conn::ActionClose);
  if (!EndRequested && !ClosingDone) Reporter.ReportError(rk::Plain, 0, text);
}

// ------------------------------------------------------------ status

bool TSession::ActivityRunning() const {
  constexpr uint8_t kActivities =
      act::Transfer | act::StringSend | act::Simulate | act::Playback | act::PasteSend | act::PasteReceive;
  return Engine.TransferActive || (Engine.Activities & kActivities) != 0;
}

TStatusView TSession::Status() const {
  TStatusView s;
  s.WideScreen = Settings.WideScreen == 1;
  s.Connected = Network.NetworkConnected() || Network.ListenAccepted() || SerialOpen;
  s.SshConnection = SshConnectionText();
  s.LinesInBuffer = Screen.Count();
  s.NumLock = Engine.NumLock;
  s.CapsLock = Engine.CapsLock;
  s.ScrollLock = Engine.ScrollLock;
  s.Trace = Trace->Converting();
  s.Log = Log.LogOpen();
  s.Mini = Trace->MiniOn();
  if (Transfers) {
    const TGauge& g = Transfers->Gauge();
    s.Gauge = g.Shown;
    s.GaugeMax = g.Max;
    s.GaugeProgress = g.Progress;
  }
  PasteGauge(s);
  return s;
}

void TSession::RefreshStatusBar() {
  LineCountPending = false;
  ViewRef.ShowStatus(Status());
}

void TSession::LineCountChanged() {
  if (LineCountHeld) {
    LineCountPending = true;
    return;
  }
  RefreshStatusBar();
  LineCountHeld = true;
}

// ------------------------------------------------------------ headless

int THeadlessHost::ShowMessage(const TMessageBox& box) {
  Messages.push_back(box.Text);
  return Answers ? Answers->ShowMessage(box) : mr::Cancel;
}

void THeadlessHost::WaitEvents(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t THeadlessHost::TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quv
