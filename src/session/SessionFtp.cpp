// The FTP dialog's commands: the pop-ups' FTP items open the dialog of the
// FTP library with the settings' four fields; the ftp-* commands act on the
// open dialog through the program's binding (FtpWindow), for scripts.
#include <chrono>
#include <cstring>

#include "net/SshTarget.h"
#include "session/Session.h"

namespace quv {

namespace {

// A settings field into a zero-filled 99-byte buffer, as DOFTP takes them.
struct TFtpBuffer {
  char Text[99] = {};
  explicit TFtpBuffer(const std::string& s) { std::memcpy(Text, s.data(), std::min(s.size(), sizeof Text - 1)); }
};

}  // namespace

bool TSession::OpenFtp(const TCommandArgs& args) {
  if (!DoFtp) return Refuse("the FTP library is not loaded");
  if (ModalOpen())
    return Refuse(FtpWindow && ModalAllows("ftp-open") ? "the FTP dialog is open already" : "busy: a dialog is open");
  std::string host = Settings.FtpHostName.str(), user = Settings.FtpUserName.str(), account = Settings.FtpAccount.str(),
              password = Settings.FtpPassword.str();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* field = a == "--host"             ? &host
                         : a == "--user"           ? &user
                         : a == "--account"        ? &account
                         : a == "--password-stdin" ? &password
                                                   : nullptr;
    if (!field) return Refuse("ftp-open: unknown argument " + a);
    if (i + 1 >= args.size()) return Refuse("ftp-open: " + a + " needs a value");
    *field = args[++i];
    if (field->size() > 80) return Refuse("ftp-open: " + a + " is longer than 80 characters");
  }
  TFtpBuffer u(user), p(password), c(account), h(host);
  RunModal([&] { DoFtp(u.Text, p.Text, c.Text, h.Text); }, {"ftp-"});
  // The password does not stay in memory longer than needed.
  std::memset(p.Text, 0, sizeof p.Text);
  WipeText(password);
  return true;
}

void TSession::BuildFtpCommands() {
  TCommandTable& t = Commands;
  t.Add({"ftp-open", "", "FTP Dialog", "", "", false, false, [this] { return static_cast<bool>(DoFtp); }, nullptr,
         [this](const TCommandArgs& a) { return OpenFtp(a); }});
  // Each acts on the open dialog through one of its Script methods; the
  // refusals say why.
  struct TVerb {
    const char* Id;
    const char* Method;
    int Arguments;  // 0 none, 1 exactly one, 2 one or more, 3 the rest as one text, 4 options (any)
  };
  static const TVerb kVerbs[] = {
      {"ftp-connect", "ScriptConnect", 0},
      {"ftp-disconnect", "ScriptDisconnect", 0},
      {"ftp-close", "ScriptClose", 0},
      {"ftp-status", "ScriptStatus", 0},
      {"ftp-remote", "ScriptRemote", 0},
      {"ftp-transfers", "ScriptTransfers", 0},
      {"ftp-cd", "ScriptCd", 1},
      {"ftp-cdup", "ScriptCdup", 0},
      {"ftp-dir", "ScriptDir", 0},
      {"ftp-local", "ScriptLocal", 1},
      {"ftp-queue-send", "ScriptQueueSend", 2},
      {"ftp-queue-receive", "ScriptQueueReceive", 2},
      {"ftp-abort", "ScriptAbort", 4},
      {"ftp-command", "ScriptCommand", 3},
  };
  for (const TVerb& v : kVerbs) {
    const TVerb verb = v;
    t.Add({verb.Id, "", verb.Id, "", "", false, false, nullptr, nullptr, [this, verb](const TCommandArgs& a) {
             if ((verb.Arguments == 0 && !a.empty()) || (verb.Arguments == 1 && a.size() != 1) ||
                 ((verb.Arguments == 2 || verb.Arguments == 3) && a.empty()))
               return Refuse(std::string(verb.Id) + (verb.Arguments == 0   ? " takes no arguments"
                                                     : verb.Arguments == 1 ? " takes one argument"
                                                                           : " needs an argument"));
             TCommandArgs args = a;
             if (verb.Arguments == 3) {
               std::string text;
               for (const std::string& w : a) text += (text.empty() ? "" : " ") + w;
               args = {text};
             }
             TFtpAnswer answer;
             if (!FtpWindow || !FtpWindow(verb.Method, args, answer)) return Refuse("the FTP dialog is not open");
             for (std::string& line : answer.Out) CommandReplies.emplace_back('O', std::move(line));
             if (!answer.Ok) return Refuse(answer.Why);
             return true;
           }});
  }
  t.Add({"ftp-start", "", "ftp-start", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           // A file of the same name in the local folder is replaced or
           // skipped only when the script says so (--replace, or run --yes;
           // --skip); by default the queue stops there.
           TCommandArgs options;
           bool chosen = false;
           for (const std::string& w : a) {
             if (w == "--ascii" || w == "--binary" || w == "--replace" || w == "--skip" || w == "--stop")
               options.push_back(w.substr(2));
             else
               return Refuse("ftp-start takes --ascii or --binary, and --replace, --skip or --stop");
             chosen = chosen || (w != "--ascii" && w != "--binary");
           }
           if (const TBoxAnswering* answers = Answering(); !chosen && answers && answers->Mode == TBoxAnswering::Yes)
             options.push_back("replace");
           TFtpAnswer answer;
           if (!FtpWindow || !FtpWindow("ScriptStart", options, answer)) return Refuse("the FTP dialog is not open");
           if (!answer.Ok) return Refuse(answer.Why);
           return true;
         }});
  t.Add({"ftp-wait", "", "ftp-wait", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           double seconds = 60;
           if (!a.empty()) {
             if (a.size() != 2 || a[0] != "--seconds") return Refuse("ftp-wait takes --seconds N");
             char* end = nullptr;
             seconds = std::strtod(a[1].c_str(), &end);
             if (!end || *end || !(seconds > 0)) return Refuse("--seconds needs a number above 0, not " + a[1]);
           }
           TFtpAnswer probe;
           if (!FtpWindow || !FtpWindow("ScriptIdle", {}, probe)) return Refuse("the FTP dialog is not open");
           CommandWait.Seconds = seconds;
           CommandWait.TimeoutText = "ftp-wait: the FTP dialog is still busy";
           CommandWait.Done = [this] {
             TFtpAnswer idle;
             // A dialog that closed meanwhile is idle too.
             return !FtpWindow || !FtpWindow("ScriptIdle", {}, idle) || idle.Ok;
           };
           return true;
         }});
}

}  // namespace quv
