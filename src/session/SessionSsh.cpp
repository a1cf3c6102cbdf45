// SSH connections in the session: an "ssh://" host opens the SSH socket
// instead of the TCP one; its questions go to the script's connect or to
// the user; the screen's size follows to the host; the status names it.
#include "net/SshTarget.h"
#include "session/Session.h"

namespace quv {

bool TSession::ConnectNetworkCommand(const TCommandArgs& args) {
  TSshConnectAnswers answers;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--accept-new-host-key") {
      answers.AcceptNewHostKey = true;
    } else if (a == "--password-stdin" && i + 1 < args.size()) {
      // quvctl puts the line it read after the option; the control road
      // wipes its copies once the request is done.
      answers.Password.emplace(std::string_view(args[++i]));
    } else {
      Reporter.ReportError(rk::Plain, 0, "connect-network: unknown option " + a);
      return false;
    }
  }
  NextSshAnswers = std::move(answers);
  ConnectNetwork();
  NextSshAnswers = {};
  // run --wait: answered once the session is up or the connect failed.
  const unsigned attempt = ConnectOutcome.Current();
  CommandWait.OnlyWithWait = true;
  CommandWait.Seconds = 300;
  CommandWait.TimeoutText = "connect-network: the session is not up yet";
  CommandWait.Done = [this, attempt] { return ConnectOutcome.UpAt(attempt); };
  CommandWait.Failed = [this, attempt] {
    std::string why = ConnectOutcome.FailureOf(attempt);
    if (why.empty() && !ConnectOutcome.UpAt(attempt) && !Network.Pending()) why = "the connection was not made";
    return why;
  };
  return true;
}

bool TSession::ConnectSsh() {
  const std::string host = Settings.HostName.str();
  if (!IsSshHostName(host)) return false;
  TSshConnectAnswers answers = std::move(NextSshAnswers);
  NextSshAnswers = {};
  ++SshAttempt;
  // TN3270 needs telnet's end-of-record framing.
  if (Settings.Emulation == etTN3270 || Terminal.RuntimeEmulation() == etTN3270) {
    Reporter.ReportError(rk::Plain, 0, kSshTn3270Refused);
    return true;
  }
  std::string error;
  const std::optional<TSshTarget> target = ParseSshHost(host, error);
  if (!target) {
    Reporter.ReportError(rk::Plain, 0, error);
    return true;
  }
  SshCols = Terminal.State.RightCol;
  SshRows = Terminal.State.ScreenRows;
  const char* type = SshTerminalType(Terminal.RuntimeEmulation(), Settings.Emulation);
  if (!Network.NetworkConnectSsh(*target, UserSshDir(), type, SshCols, SshRows, std::move(answers)))
    Reporter.ReportError(rk::Plain, 0, "This program has no SSH connections.");
  UpdateCommands();
  RefreshStatusBar();
  return true;
}

void TSession::SshHostKeyQuestion(const THostKeyQuestion& question) {
  TOutside outside(*this);
  ISshSocket* ssh = Network.SshSocket();
  if (ssh == nullptr || !Network.Pending()) return;
  const unsigned attempt = SshAttempt;
  THostKeyAnswer answer = THostKeyAnswer::Cancel;
  if (!EndRequested && !ClosingDone) answer = ViewRef.AskHostKey(question);
  // The connection may have been given up or replaced meanwhile.
  if (attempt != SshAttempt || Network.SshSocket() != ssh || !Network.Pending()) return;
  ssh->AnswerHostKey(answer);
}

void TSession::SshSecretQuestion(const TSecretQuestion& question) {
  TOutside outside(*this);
  ISshSocket* ssh = Network.SshSocket();
  if (ssh == nullptr || !Network.Pending()) return;
  const unsigned attempt = SshAttempt;
  std::optional<TSecret> secret;
  if (!EndRequested && !ClosingDone) secret = ViewRef.AskSecret(question);
  if (attempt != SshAttempt || Network.SshSocket() != ssh || !Network.Pending()) return;
  ssh->AnswerSecret(std::move(secret));
}

void TSession::SshTick() {
  ISshSocket* ssh = Network.SessionOpen() ? Network.SshSocket() : nullptr;
  if (ssh == nullptr) return;
  const int cols = Terminal.State.RightCol;
  const int rows = Terminal.State.ScreenRows;
  if (cols == SshCols && rows == SshRows) return;
  SshCols = cols;
  SshRows = rows;
  ssh->WindowChange(cols, rows);
}

std::string TSession::SshConnectionText() const {
  if (!Network.SshInUse()) return {};
  if (Network.SessionOpen()) return "ssh " + Network.SshTargetText();
  if (Network.Pending()) return "ssh (connecting)";
  return {};
}

}  // namespace quv
