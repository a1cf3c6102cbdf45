// The command table of the main window: every menu item, toolbar button and
// shortcut, in menu order, with its enabled rule and its action.
#include "base/ErrorReport.h"
#include "session/ScreenExport.h"
#include "session/Session.h"
#include "session/SessionModes.h"
#include "settings/SettingsFile.h"

namespace quv {

namespace {

// This filter is used by both the open and save file dialogs.
const char* const kSettingsFilter = "QUV Settings (*.QSE *.qse)";

// The hint of a trace toggle's button.
const char* TraceHint(const std::string& id) {
  // Any id not listed, "set-elements" included, gets the SetElements option's hint.
  if (id == "trace") return kTraceSelectButton.Hint;
  if (id == "mini") return kMiniSelectButton.Hint;
  if (id == "trigger") return kTriggerSelectButton.Hint;
  if (id == "error-conversion") return "ConvertError ON/OFF";
  if (id == "convert-word") return "Convert Word to Mode";
  if (id == "convert-byte") return "Convert Byte to Mode";
  if (id == "display-mode") return "Display a Mode";
  if (id == "msg-header") return TraceOptionButton(TTraceOption::MsgHeader).Hint;
  if (id == "msg-buffer") return TraceOptionButton(TTraceOption::MsgBuffer).Hint;
  if (id == "user-buffer") return TraceOptionButton(TTraceOption::UserBuffer).Hint;
  return TraceOptionButton(TTraceOption::SetElements).Hint;
}

// "on" / "off" for a toggle; without an argument the state flips.
bool ToggleArg(const TCommandArgs& args, bool current, bool& ok) {
  // Returns the wanted state and sets ok to false for an unknown word, returning current then.
  // With current true and no argument the result is false; with "1" it is true.
  ok = true;
  if (args.empty()) return !current;
  if (args[0] == "on" || args[0] == "1") return true;
  if (args[0] == "off" || args[0] == "0") return false;
  ok = false;
  return current;
}

}  // namespace

// Flips a 0/1 flag, so callers must call it only when the state really has to change.
void TSession::ToggleBarSetting(TBar bar, TBool8& setting) {
  setting = setting ? 0 : 1;
  ViewRef.BarToggled(bar, setting != 0);
  UpdateCommands();
}

void TSession::ToggleScrollBar(bool horizontal, const TCommandArgs& args) {
  uint8_t& bars = Settings.ScrollBars;
  // Bit 1 of ScrollBars is the horizontal bar, bit 2 the vertical.
  const uint8_t bit = horizontal ? 1 : 2;
  bool ok = true;
  const bool on = ToggleArg(args, (bars & bit) != 0, ok);
  // A bad argument or an unchanged state returns here silently; the commands still report true.
  if (!ok || on == ((bars & bit) != 0)) return;
  // Only the two low bits are kept. For example, bars 3 with the vertical bar turned off gives (3
  // & ~2) | 0 = 1.
  bars = static_cast<uint8_t>(((bars & 3) & ~bit) | (on ? bit : 0));
  // The screen properties are applied before the view is told which bar changed.
  ViewRef.ApplyScreenProperties();
  ViewRef.ScrollBarToggled(horizontal, on);
  UpdateCommands();
}

void TSession::BuildCommands() {
  TCommandTable& t = Commands;
  // Wraps an action that returns nothing into one that ignores its arguments and always succeeds.
  auto always = [](std::function<void()> f) {
    return [f = std::move(f)](const TCommandArgs&) {
      f();
      return true;
    };
  };
  // An empty action, for items that do nothing yet.
  auto none = std::function<bool(const TCommandArgs&)>();

  // --- File ---
  t.Add(
      {"open-settings", "OpenSel", "&Open", "&File", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
         // A script passes the file name; otherwise the dialog starts in ProgDir. Cancelling
         // leaves the name empty, which returns false.
         std::string name;
         if (!a.empty()) {
           name = a[0];
         } else if (auto chosen =
                        ViewRef.ChooseFile(TFileChoice::Open, "Open QUV Settings File", kSettingsFilter, ProgDir)) {
           name = *chosen;
         }
         if (name.empty()) return false;
         OpenSettingsFile(name);
         return true;
       }});
  // Without a current file Save asks for one, as Save As does.
  t.Add({"save", "SaveSel", "&Save", "&File", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           // With no current file, Save runs save-settings with the same arguments, so a script's
           // file name still reaches it.
           return CurrentFile.empty() ? Commands.Run("save-settings", a) : SaveSettings();
         }});
  t.Add({"save-settings", "SaveAsSel", "Save &As...", "&File", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) {
           std::string name;
           if (!a.empty()) {
             name = a[0];
           } else if (auto chosen = ViewRef.ChooseFile(TFileChoice::Save, "Save Settings to an QUV Settings File",
                                                       kSettingsFilter, CurrentFile.empty() ? ProgDir : CurrentFile)) {
             name = *chosen;
           }
           if (name.empty()) return false;
           return SaveSettingsAs(name);
         }});
  // The buffer, or with --selection the marked part, at the default
  // printer or with --pdf FILE as a PDF; the menu's shows the print dialog
  // (SessionPrint.cpp).
  t.Add({"print", "PrintSel", "&Print...", "&File", "", true, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return PrintCommand(a); }});
  // RunModal gets no window name here, so while the dialog is open RunsWhileModal passes only quit
  // and clipboard- commands.
  t.Add({"print-setup", "PrintSetUpSel", "P&rint Setup...", "&File", "", false, false, nullptr, nullptr,
         always([this] { RunModal([this] { ViewRef.PrintSetup(); }); })});
  // The log button and menu item: with a file name the log opens anew under
  // that name (which becomes LogFileName); without one it switches the log
  // on or off. The button stays down while the log is open.
  t.Add({"log-on", "LogfileSel", "&Logfile", "&File", "", true, true, nullptr, [this] { return Log.LogOpen(); },
         [this](const TCommandArgs& a) {
           // Without a name an open log is closed. With a name, any open log is closed first and
           // the log opens anew; an empty name is passed on when none is given.
           if (a.empty() && Log.LogOpen()) {
             LogOff();
             return true;
           }
           if (Log.LogOpen()) LogOff();
           return LogOn(a.empty() ? std::string() : a[0]);
         }});
  t.Add({"log-off", "", "Log Off", "", "", false, false, nullptr, nullptr, always([this] { LogOff(); })});
  t.Add({"log-time-stamps", "", "Time stamp each line", "", "", false, true, nullptr,
         [this] { return LogTimeStamps(); },
         [this](const TCommandArgs& a) {
           bool ok = true;
           // A bad argument returns false and leaves the setting as it is.
           const bool want = ToggleArg(a, LogTimeStamps(), ok);
           if (ok) SetLogTimeStamps(want);
           return ok;
         }});
  t.Add({"command-file-load", "", "Load Command File", "", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return LoadCommandFile(a.empty() ? std::string() : a[0]); }});
  t.Add({"execute-script", "ExecuteScriptSel", "Execute Script", "&File", "", false, false, nullptr, nullptr, none});
  // The recent settings files: shown by the view from ShowRecentFiles.
  for (int i = 0; i < 4; ++i) {
    // There are four recent-file slots; each is enabled only while RecentNames has that many
    // entries.
    t.Add({"recent-" + std::to_string(i + 1), "PFileName" + std::to_string(i + 1) + "Sel", "", "&File", "", i == 0,
           false, [this, i] { return static_cast<size_t>(i) < RecentNames.size(); }, nullptr,
           [this, i](const TCommandArgs&) {
             // The count is checked again when the command runs, not only by the enabled rule.
             if (static_cast<size_t>(i) >= RecentNames.size()) return false;
             // The name is copied, so it does not depend on RecentNames while OpenSettingsFile
             // runs.
             const std::string name = RecentNames[static_cast<size_t>(i)];
             OpenSettingsFile(name);
             return true;
           }});
  }
  // The buffer as a page in its colours, for a colleague or a fault report.
  t.Add({"export-html", "ExportHtmlSel", "Export Buffer as &HTML...", "&File", "", true, false, nullptr, nullptr,
         [this](const TCommandArgs& a) {
           std::string name;
           if (!a.empty()) {
             name = a[0];
           } else if (auto chosen = ViewRef.ChooseFile(TFileChoice::Save, "Export Buffer as HTML",
                                                       "HTML Files (*.html *.htm)", ProgDir)) {
             name = *chosen;
           }
           if (name.empty()) return false;
           std::string error;
           if (WriteHtmlFile(*this, name, false, error)) return true;
           // The text WriteHtmlFile left in error is reported after "Unable to write".
           Reporter.ReportError(rk::Plain, 0, "Unable to write " + error);
           return false;
         }});
  // The buffer, or with --selection the marked text, as a text file.
  t.Add({"save-text", "SaveTextSel", "Save &Text As...", "&File", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return SaveText(a); }});
  t.Add({"exit", "ExitSel", "E&xit", "&File", "", true, false, nullptr, nullptr, always([this] { Exit(); })});
  // The quit question, then the program ends in order (settings and buffer
  // saved); false when the user keeps it.
  t.Add({"quit", "", "Quit", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs&) { return Quit(); }});

  // --- Edit ---
  t.Add({"copy", "CopySel", "&Copy", "&Edit", "", false, false, nullptr, nullptr, MarkingAction("copy")});
  // The paste commands are added here so that they follow Copy in the Edit menu.
  BuildPasteCommands();
  t.Add({"select-all", "SelectAllSel", "Select &All", "&Edit", "", true, false, nullptr, nullptr,
         MarkingAction("select-all")});
  t.Add({"unmark", "ClearSel", "&Clear", "&Edit", "", false, false, nullptr, nullptr, MarkingAction("unmark")});
  t.Add({"empty", "EmptySelect", "Empty", "&Edit", "", false, false, nullptr, nullptr, none});
  t.Add({"bookmark-add", "AddBookmarkSel", "Add &Bookmark", "&Edit", "", true, false, nullptr, nullptr,
         BookmarkAction("bookmark-add")});
  t.Add({"find", "FindBtn", "&Find...", "&Edit", "", false, false, nullptr, nullptr,
         always([this] { ViewRef.OpenFindWindow(false); })});
  t.Add({"find-next", "FindForwardBtn", "Find &Next", "&Edit", "", false, false, nullptr, nullptr,
         MarkingAction("find-next")});
  t.Add({"find-previous", "FindBackwardBtn", "Find &Previous", "&Edit", "", false, false, nullptr, nullptr,
         MarkingAction("find-previous")});

  // --- Setup ---
  t.Add({"configure", "ConfigureSel", "&Configure...", "&Setup", "", false, false, nullptr, nullptr,
         always([this] { ViewRef.OpenConfiguration(); })});
  // Enabled only with a CommPort and no open port; the result is whether the port ended up open.
  t.Add({"connect-serial", "SerialPortSel", "Connect &Serial Port", "&Setup", "", true, false,
         [this] { return CommPort && !SerialOpen; }, nullptr,
         [this](const TCommandArgs&) {
           ConnectSerial();
           return SerialOpen;
         }});
  t.Add({"disconnect-serial", "DisConSerialSel", "Disconnect Serial Port", "&Setup", "", false, false,
         [this] { return SerialOpen; }, nullptr, always([this] { DisconnectSerial(); })});
  t.Add({"connect-network", "NetworkPortSel", "Connect &Network", "&Setup", "", false, false,
         [this] { return !NetworkBusy(); }, nullptr,
         [this](const TCommandArgs& a) { return ConnectNetworkCommand(a); }});
  // Seconds between keep-alives on network sessions (0: none); without an
  // argument it tells the value.
  t.Add({"keep-alive", "", "Keep-alive", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           // With no argument the current value is only reported, as an 'O' reply.
           if (a.empty()) {
             CommandReplies.emplace_back('O', std::to_string(KeepAliveSeconds()));
             return true;
           }
           const std::string& v = a[0];
           // At most four digits keeps std::stoi from throwing or overflowing: "90" passes on 90,
           // while "-1" and "10000" are refused here. SetKeepAliveSeconds may still refuse a value
           // above kKeepAliveMax.
           const bool digits =
               a.size() == 1 && !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
           if (!digits || !SetKeepAliveSeconds(std::stoi(v)))
             return Refuse("keep-alive takes the seconds between keep-alives, 0 to " + std::to_string(kKeepAliveMax) +
                           " (0: none)");
           return true;
         }});
  t.Add({"listen", "ListenPort1", "&Listen Port", "&Setup", "", false, false, [this] { return !NetworkBusy(); },
         nullptr, always([this] { Listen(); })});
  t.Add({"disconnect-network", "DisconNetworkSel", "Disconnect Network", "&Setup", "", false, false,
         [this] { return NetworkBusy(); }, nullptr, always([this] { DisconnectNetwork(); })});
  t.Add({"send-break", "SendBreakClk", "Send &Break", "&Setup", "", true, false, nullptr, nullptr,
         always([this] { Engine.SendBreak(); })});
  t.Add({"reset-terminal", "ResetTerminalSel", "&Reset Terminal", "&Setup", "", false, false, nullptr, nullptr,
         always([this] { ResetTerminal(); })});
  t.Add({"define-soft-keys", "NormalSoftSel", "F1-F12", "&Setup", "", true, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return DefineSoftKeys(0, a); }});
  t.Add({"define-shift-soft-keys", "ShiftSoftSel", "Shift F1-F12", "&Setup", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return DefineSoftKeys(1, a); }});
  t.Add({"define-ctrl-soft-keys", "CntrlSoftSel", "Cntrl F1-F12", "&Setup", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return DefineSoftKeys(2, a); }});
  t.Add({"define-answerback", "AnswerBackSel", "AnswerBack", "&Setup", "", false, false, nullptr, nullptr,
         [this](const TCommandArgs& a) { return DefineSoftKeys(3, a); }});
  t.Add({"keymaps", "keymapsSel", "&Keymaps", "&Setup", "", false, false, nullptr, nullptr,
         always([this] { ViewRef.OpenKeyMapWindow(); })});
  t.Add({"tabs", "TabsSel", "&Tabs", "&Setup", "", false, false, nullptr, nullptr, BookmarkAction("tabs")});
  t.Add({"switch-settings", "SwitchSettingsClk", "Switch Settings", "&Setup", "Ctrl+Alt+S", true, false, nullptr,
         nullptr, [this](const TCommandArgs&) {
           // Switching needs both settings files named; otherwise it fails with no message.
           if (FirstSettingsFile.empty() || SecondSettingsFile.empty()) return false;
           SwitchSettings();
           return true;
         }});

  // --- Transfer ---
  BuildTransferCommands();

  // --- Window ---
  struct TBarCommand {
    const char* Id;
    const char* Name;
    const char* Caption;
    TBar Bar;
    // A pointer to member that picks the bar's visibility flag in TSettingsRec.
    TBool8 TSettingsRec::*Setting;
  };
  static const TBarCommand kBars[] = {
      {"toolbar", "ToolbarOpt", "&Toolbar", TBar::Tool, &TSettingsRec::ToolBarVisible},
      {"status-bar", "StatusBarSel", "&Status Bar", TBar::Status, &TSettingsRec::StatusBarVisible},
      {"kestal-toolbar", "KESTALToolBarSel", "&KESTAL Toolbar", TBar::Kestal, &TSettingsRec::KestalToolBarVisible},
      {"modem-toolbar", "ModemToolbarSel", "&Modem Toolbar", TBar::Modem, &TSettingsRec::ModemToolBarVisible},
      {"softkey-toolbar", "SoftKeyToolBarSel", "S&oftkey Toolbar", TBar::SoftKey, &TSettingsRec::SoftKeyBarVisible},
      {"shift-softkey-toolbar", "ShiftSoftkeyToolbarSel", "S&hift Softkey Toolbar", TBar::ShiftSoftKey,
       &TSettingsRec::ShiftSoftKeyBarVisible},
      {"ctrl-softkey-toolbar", "CntrlSoftkeyToolbarSel", "C&ntrl Softkey Toolbar", TBar::CntrlSoftKey,
       &TSettingsRec::CntrlSoftKeyBarVisible},
  };
  for (const TBarCommand& b : kBars) {
    // Copied into locals so each lambda captures its own values.
    auto setting = b.Setting;
    const TBar bar = b.Bar;
    t.Add({b.Id, b.Name, b.Caption, "&Window", "", false, true, nullptr,
           [this, setting] { return (Settings.*setting) != 0; },
           [this, setting, bar](const TCommandArgs& a) {
             bool ok = true;
             const bool want = ToggleArg(a, (Settings.*setting) != 0, ok);
             if (!ok) return false;
             // ToggleBarSetting flips the flag, so it is called only when the wanted state
             // differs; otherwise "on" would turn a shown bar off.
             if (want != ((Settings.*setting) != 0)) ToggleBarSetting(bar, Settings.*setting);
             return true;
           }});
  }
  t.Add({"horizontal-scrollbar", "HorizontalScrollbarSel", "&Horizontal Scrollbar", "&Window", "", true, true, nullptr,
         [this] { return (Settings.ScrollBars & 1) != 0; },
         [this](const TCommandArgs& a) {
           // ToggleScrollBar returns nothing, so this command reports true even for a bad
           // argument.
           ToggleScrollBar(true, a);
           return true;
         }});
  t.Add({"vertical-scrollbar", "VerticalScrollbarSel", "&Vertical Scrollbar", "&Window", "", false, true, nullptr,
         [this] { return (Settings.ScrollBars & 2) != 0; },
         [this](const TCommandArgs& a) {
           ToggleScrollBar(false, a);
           return true;
         }});
  t.Add({"bookmark-window", "BookmarkSel", "&Bookmarks", "&Window", "", false, true, nullptr,
         [this] { return Settings.BookmarkVisible != 0; }, BookmarkAction("bookmark-window")});
  t.Add({"configure-toolbar", "ConfigureToolbar1", "Configure Toolbar", "&Window", "", false, false, nullptr, nullptr,
         none});
  t.Add({"scroll-back", "ScrollBufferOpt", "Scroll&Buffer", "&Window", "", true, true, nullptr,
         [this] { return Engine.ScrollBackMode; },
         [this](const TCommandArgs& a) {
           bool ok = true;
           const bool want = ToggleArg(a, Engine.ScrollBackMode, ok);
           if (!ok) return false;
           // Entering goes through EnterScrollBack, while leaving goes through
           // CancelActivities(false), as Esc does.
           if (want && !Engine.ScrollBackMode) EnterScrollBack();
           // Leaving is what Esc does: everything held arrives in order.
           if (!want && Engine.ScrollBackMode) Engine.CancelActivities(false);
           UpdateCommands();
           return true;
         }});

  // --- Help ---
  t.Add({"help", "HelpSel", "&Help", "&Help", "", false, false, nullptr, nullptr, always([this] {
           // If the view cannot open help, the user gets an error box.
           if (!ViewRef.OpenHelp())
             Reporter.Show(OptionErrorBox(
                 "Unable to open Help File.\r\nMake sure QuvWin32.HLP is located in the QUVWIN32 directory"));
         })});
  t.Add({"debug", "DebugSel", "&Debug", "&Help", "", false, true, nullptr, [this] { return DebugOn(); },
         [this](const TCommandArgs& a) {
           bool ok = true;
           const bool want = ToggleArg(a, DebugOn(), ok);
           if (!ok) return false;
           // Asking for the state already set succeeds without calling SetDebug.
           if (want == DebugOn()) return true;
           return SetDebug(want);
         }});
  t.Add({"about", "AboutSel", "&About QUV", "&Help", "", true, false, nullptr, nullptr,
         always([this] { ViewRef.ShowAbout(); })});

  // --- the KESTAL toolbar: trace conversion and its display options ---
  t.Add({"trace", "TraceSelect", "CM", "", "", false, true, nullptr, [this] { return Trace->Converting(); },
         [this](const TCommandArgs& a) {
           bool ok = true;
           const bool want = ToggleArg(a, Trace->Converting(), ok);
           // A bad argument fails without calling SetTraceConversion.
           return ok && SetTraceConversion(want);
         }});
  struct TOptionCommand {
    const char* Id;
    TTraceOption Option;
  };
  static const TOptionCommand kOptions[] = {{"msg-header", TTraceOption::MsgHeader},
                                            {"msg-buffer", TTraceOption::MsgBuffer},
                                            {"user-buffer", TTraceOption::UserBuffer},
                                            {"set-elements", TTraceOption::SetElements}};
  for (const TOptionCommand& o : kOptions) {
    const TTraceOption option = o.Option;
    // Each option command takes its button name and caption from TraceOptionButton, so command and
    // button cannot disagree.
    const TTraceButton& b = TraceOptionButton(option);
    t.Add({o.Id, b.Button, b.Caption, "", "", false, true, nullptr,
           [this, option] { return TraceOptionOn(Settings, option); },
           [this, option](const TCommandArgs& a) {
             bool ok = true;
             const bool want = ToggleArg(a, TraceOptionOn(Settings, option), ok);
             return ok && SetTraceOption(option, want);
           }});
  }

  BuildKeyCommands();
  BuildMarkingCommands();
  BuildMemoCommands();
  BuildBookmarkCommands();
  // The mode commands go into the same table, before the KESTAL buttons below look commands up.
  Modes->BuildCommands(t);
  // MI, TR and CE: MINI trace, the trigger, error conversion.
  struct TTraceToggle {
    const char* Id;
    const char* Name;
    const char* Caption;
    // The state is read from the TSessionTrace, while the setter is a TSession member, so both
    // object kinds are needed.
    bool (TSessionTrace::*On)() const;
    bool (TSession::*Set)(bool);
  };
  static const TTraceToggle kToggles[] = {
      {"mini", kMiniSelectButton.Button, "MI", &TSessionTrace::MiniOn, &TSession::SetMiniTrace},
      {"trigger", kTriggerSelectButton.Button, "TR", &TSessionTrace::TriggerOn, &TSession::SetTrigger},
      {"error-conversion", "ConvertErrorSelect", "CE", &TSessionTrace::ErrorConversionOn,
       &TSession::SetErrorConversion},
  };
  for (const TTraceToggle& g : kToggles) {
    // Points into the static table, so the pointer captured by the lambdas stays valid.
    const TTraceToggle* toggle = &g;
    t.Add({g.Id, g.Name, g.Caption, "", "", false, true, nullptr, [this, toggle] { return ((*Trace).*toggle->On)(); },
           [this, toggle](const TCommandArgs& a) {
             bool ok = true;
             const bool want = ToggleArg(a, ((*Trace).*toggle->On)(), ok);
             // A bad argument returns false without calling the setter.
             return ok && (this->*toggle->Set)(want);
           }});
  }

  // --- toolbars ---
  const TToolButton buttons[] = {
      {"QuvToolBar", "DSBFileOpen", "Open", "Open settings", "open-settings"},
      {"QuvToolBar", "DSBFileSave", "Save", "Save settings", "save-settings"},
      {"QuvToolBar", "DSBFileClose", "Close", "Close File", ""},
      {"QuvToolBar", "PrintSelect", "Print", "Print", "print"},
      {"QuvToolBar", "PrintSetupSelect", "Setup", "Print setup", "print-setup"},
      {"QuvToolBar", "LogonSelect", "Log", "Log File On/Off", "log-on"},
      {"QuvToolBar", "DSBCopy", "Copy", "Copy", "copy"},
      {"QuvToolBar", "DBSFind", "Find", "Find", "find"},
      {"QuvToolBar", "DSBConfigure", "Config", "Configure", "configure"},
      {"QuvToolBar", "DSBConnectSerialPort", "COM", "Connect serial port", "connect-serial"},
      {"QuvToolBar", "DSBDisconnectSerialPort", "COM off", "Disconnect serial port", "disconnect-serial"},
      {"QuvToolBar", "DSBConnectNetwork", "Net", "Connect network", "connect-network"},
      {"QuvToolBar", "DSBDisconnectNetwork", "Net off", "Disconnect network", "disconnect-network"},
      {"QuvToolBar", "TransmitSelect", "Send", "Transmit", ""},
      {"QuvToolBar", "ReceiveSelect", "Receive", "Receive", ""},
      {"QuvToolBar", "DSBCancelTransfer", "Cancel", "Cancel transfer", "cancel-transfer"},
  };
  // Entries with an empty command id give buttons without a command.
  for (const TToolButton& b : buttons) t.AddButton(b);
  // The KESTAL toolbar; buttons of later parts have no command yet.
  struct TKestalButton {
    const char* Caption;
    const char* CommandId;
  };
  static const TKestalButton kKestal[] = {{"MH", "msg-header"},   {"MB", "msg-buffer"},      {"UB", "user-buffer"},
                                          {"CS", "set-elements"}, {"TR", "trigger"},         {"CW", "convert-word"},
                                          {"CB", "convert-byte"}, {"DM", "display-mode"},    {"CM", "trace"},
                                          {"MI", "mini"},         {"CE", "error-conversion"}};
  for (const TKestalButton& k : kKestal) {
    // The lookups run after every Add above. Ids that are found, such as "mini", use the command's
    // name and the TraceHint text. Ids with no command, such as "convert-word" if nothing added
    // it, get the name "KestalBtn" plus the caption, and the caption as their hint.
    const TCommand* c = k.CommandId[0] ? t.Find(k.CommandId) : nullptr;
    t.AddButton({"KESTALToolBar", c ? c->Name : std::string("KestalBtn") + k.Caption, k.Caption,
                 c ? std::string(TraceHint(k.CommandId)) : std::string(k.Caption), k.CommandId});
  }
}

}  // namespace quv
