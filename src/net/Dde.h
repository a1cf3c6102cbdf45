// The DDE conversations: another program on the desktop talks to the
// terminal's server and sends command lines; on request the terminal opens a
// client link back to it, reports the connection and its identity, and from
// then on hands every line received from the host over that link.
//
// TDdeConversation is the rule side only. The transport (on this platform a
// connection on a local socket, the client link being lines sent back over
// the same connection) lives with the platform and session code, which
// reports the server's open and close events and each execute request, and
// feeds the line collector from the display path of the received bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quv {

inline constexpr const char* kDdeServerOpenText = "DDE Server Open";
inline constexpr const char* kDdeServerCloseText = "DDE Server Close";
inline constexpr const char* kDdeClientOpenText = "DDE Client Open";
inline constexpr const char* kDdeClientCloseText = "DDE Client Close";
inline constexpr const char* kDdeOpenClientLinkText = "Open Client Link to : ";
inline constexpr const char* kDdeUnableToSetLinkText = "Unable to set the link";
inline constexpr const char* kDdeUnableToOpenLinkText = "Unable to open the link";
inline constexpr const char* kDdeUnableToExecuteText = "Unable to execute a macro ";
inline constexpr const char* kDdeSendPrefix = "SEND:";
inline constexpr const char* kDdeNoPortText = "***001***ERROR:NO PORT OPENED";
inline constexpr const char* kDdeSerialText = "001001Serial";
inline constexpr const char* kDdeNetworkText = "001002Network";
// "000" + the about box's product, version and comment lines.
inline constexpr const char* kDdeProductText = "000Product Name : QUV for Windows - 32 Bit Version";
inline constexpr const char* kDdeVersionText = "000Version : 0.46";
inline constexpr const char* kDdeCommentText = "000Last Modified : September 30, 1999.";

// Size of the line collector; further bytes of a line are dropped.
inline constexpr size_t kDdeLineSize = 4089;
// Ticks without received text after which a collected line is handed over.
inline constexpr int kDdeLineFlushTicks = 10;

// ConnectionState values.
namespace ddeconn {
inline constexpr int None = 0;
inline constexpr int Serial = 1;  // also while a network session is up
inline constexpr int Network = 2;
}  // namespace ddeconn

// The client link back to the other program, as the conversation sees it.
// The link only transports; the conversation itself runs the open and close
// steps after OpenLink and CloseLink.
class IDdeLink {
 public:
  virtual ~IDdeLink() = default;
  virtual bool SetLink(const std::string& service, const std::string& topic) = 0;
  virtual bool OpenLink() = 0;
  virtual void CloseLink() = 0;
  // One line over the link; false when the other program did not take it.
  virtual bool ExecuteMacro(const std::string& text) = 0;
};

// What the conversation asks of the program. An empty function is skipped
// (ConnectionState then counts as no connection).
struct TDdeHost {
  // A line on the screen in the current attribute.
  std::function<void(const std::string&)> Show;
  // Text queued for sending to the host, paced like a paste.
  std::function<void(const std::string&)> QueueSend;
  // The caption with (true) or without the DDE CLIENT/SERVER ACTIVE mark.
  std::function<void(bool active)> CaptionActive;
  // ddeconn::None, Serial or Network; serial when both are open.
  std::function<int()> ConnectionState;
  // true: a collected line waits (flush bit set, line timer = 10 ticks);
  // false: flush bit cleared, line timer stopped.
  std::function<void(bool on)> LineFlushPending;
};

class TDdeConversation {
 public:
  explicit TDdeConversation(TDdeHost host);

  bool DdeServerOpen = false;
  bool DdeClientOpen = false;

  // A program opened a conversation with the server.
  void ServerOpen();
  // The server conversation ended; an open client link is closed with it
  // (through link, when given).
  void ServerClose(IDdeLink* link);

  // One execute request: its lines, separated by CR LF, LF or CR, are taken
  // in upper case and trimmed; empty lines are skipped. A line ends at a
  // zero byte.
  void Execute(const std::string& request, IDdeLink& link);
  void Execute(const std::vector<std::string>& lines, IDdeLink& link);

  // The client link is open: tells the screen and the caption, empties the
  // collector and sends the connection report and the identity lines.
  void ClientOpened(IDdeLink& link);
  // The client link is closed: tells the screen, the caption goes back, and
  // a line still being collected is dropped. Nothing happens when no client
  // link is open.
  void ClientClosed();

  // One byte the intake hands to the display path. Only while the client
  // link is open; bytes 9, 10, 13 and 32..255 are collected (TAB as a
  // blank), others are ignored and leave a waiting hand-over as it is.
  void CollectByte(uint8_t ch, IDdeLink& link);
  // ETX or DECSC while the client link is open, or the line timer ran out:
  // the collected line, trimmed, goes over the link when not empty.
  void HandOver(IDdeLink& link);

  const std::string& CollectedLine() const { return DdeLine; }

 private:
  void ExecuteLine(const std::string& raw, IDdeLink& link);
  void OpenClientLink(const std::string& rest, IDdeLink& link);
  void SendRequest(const std::string& text, IDdeLink& link);
  void Show(const std::string& text);
  void SetPending(bool on);

  TDdeHost Host;
  std::string DdeLine;
};

}  // namespace quv
