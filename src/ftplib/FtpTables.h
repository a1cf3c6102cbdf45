// The FTP dialog's rules as plain tables and functions, without Qt: status
// texts, error numbers, the server's system kind, the working directory of a
// PWD reply, the listing parsers, the command line of the "Send" button, the
// host field and the rules for names that come from the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quvftp {

// The server's system as the SYST reply names it.
enum ESystemKind { skUnknown = 0, skWin32 = 2, skDos = 3, skVms = 4 };

// Timeouts of the client: 1 connect, 2 reply or data, 65 user.
enum ETimeout { toConnect = 1, toReceive = 2, toUser = 65 };

// "Status : Connecting" ... "Status : DisConnected" for states 1 to 6.
std::string StateText(int state);
// "Protocol-Base", "Protocol-Authorization", "Protocol-End Transaction".
std::string ProtocolStateText(int state);
// The text of an error number; empty for numbers that add nothing.
std::string ErrorText(int number);
// "Connect Timeout : ", "Receive Timeout : ", "User Timeout : " or
// "Undefined Timeout : ".
std::string TimeoutPrefix(int kind);

// Blank-only helpers, as the rest of the program has them.
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
// Ten decimal digits with leading zeros (a negative value counts as 0).
std::string Decimal10(int64_t value);

// Control characters (below 32 and 127) as blanks.
std::string ControlsToBlanks(std::string_view s);
// A multi-line reply split at control characters into trimmed, non-empty
// lines.
std::vector<std::string> SplitReplyLines(std::string_view s);

// The system kind of a SYST reply: from its fifth character on, upper-cased
// and trimmed. "UNIX" counts as WIN32: both send Unix-style long listings.
ESystemKind ClassifySystem(std::string_view reply);
// The caption's part of a SYST reply: the reply from its fifth character on.
std::string SystemCaption(std::string_view reply);

// The remote directory of a PWD reply: the code dropped, trimmed; a quoted
// name is taken from between its quotes ("" stands for one quote),
// otherwise the text up to the first blank or control character.
std::string DirectoryOfPwdReply(std::string_view reply);

// One entry of the remote list.
struct TRemoteEntry {
  bool Dir = false;
  std::string Name;  // the server's bytes, sent back unchanged
  // The name shown after "DIR : " (VMS: without ".DIR;1"); for files the
  // name itself.
  std::string Shown;
};

// The remote list of a listing, directories first. LongListing: LIST
// (parsed by the system kind), else NLST (every non-empty line as it is).
std::vector<TRemoteEntry> ParseListing(ESystemKind kind, bool longListing, std::string_view listing);
// One line of a Unix-style (or DOS-style) long listing; false for lines
// that name nothing ("total", blank, too short).
bool ParseUnixLine(std::string_view line, TRemoteEntry& entry);

// The file name a remote name is stored under in the local folder: the last
// component after "/" or "\", without a VMS ";version"; empty when the
// result is empty, ".", ".." or holds a control character (refused).
std::string SafeLocalName(std::string_view remote, bool vms);

// A name or argument that may not go into a command line: CR, LF or NUL.
bool HasLineBreakOrNul(std::string_view s);

// The host field: "host", "host:port", "[v6]" or "[v6]:port"; a bare
// address with several colons is an IPv6 address without a port. False for
// an empty host or a bad port.
bool ParseHostField(std::string_view field, std::string& host, uint16_t& port);

// The command line of the "Send" button: the first word of the upper-cased,
// trimmed line decides.
enum ECommandKind { ckCwd, ckPwd, ckList, ckNameList, ckAbort, ckHelp, ckExecute };
struct TCommandLine {
  ECommandKind Kind = ckExecute;
  std::string Rest;  // the line after the first word, trimmed, as typed
};
TCommandLine ParseCommandLine(std::string_view typed);

// Text of the server's bytes for the lists: UTF-8 when valid, else Latin-1,
// here as UTF-8 bytes.
std::string ShownText(std::string_view bytes);

// The sequencer: the step the timer performs next, and what it does. The
// dialog implements the actions; the table decides the order.
class IFtpSteps {
 public:
  virtual ~IFtpSteps() = default;
  virtual void Authenticate() = 0;
  virtual void AskSystem() = 0;
  virtual void RequestListing() = 0;  // LIST or NLST by the system kind
  virtual void PrintDir() = 0;
  virtual void Noop() = 0;
  virtual void TypeAscii() = 0;
  virtual void ReadListing() = 0;
  virtual void EnableStartWhenQueued() = 0;
  virtual void NextTransfer(bool afterFile) = 0;  // sets NextStep itself
  virtual void ChangeToPendingDir() = 0;
};

class TFtpSequencer {
 public:
  int NextStep = 0;
  // Performs NextStep once and sets the step after it.
  void Perform(IFtpSteps& steps);
  bool Idle() const { return NextStep == 0; }
};

}  // namespace quvftp
