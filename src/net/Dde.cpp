/*
 * Runs a DDE conversation with another program through an IDdeLink and reports each step as text
 * through the host callbacks. Requests are split into lines and dispatched by a three-digit
 * prefix. "002" opens a client link to a service and topic, "000" shows the rest, "003" queues the
 * rest for sending with a CR, and anything else is shown. While a client link is open, CollectByte
 * gathers bytes from the host into DdeLine and hands each CR-ended line to the link as a macro.
 * DdeServerOpen and DdeClientOpen track both sides. Closing the client discards a half-collected
 * line and clears the pending flag.
 */
#include "net/Dde.h"

#include <utility>

namespace quv {

namespace {

// Blanks and control characters at both ends go: a line from the other
// program or from the host keeps only its text.
std::string TrimLine(const std::string& text) {
  // Every byte up to 32 counts as blank, so "\t 000HI\r\n" becomes "000HI". Bytes 128 to 255 stay,
  // because they are compared as unsigned values.
  size_t first = 0;
  while (first < text.size() && static_cast<uint8_t>(text[first]) <= 32) ++first;
  size_t last = text.size();
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

// Letters a to z only; other bytes stay as they are.
void UpperCaseInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Only the first occurrence is removed.
void EraseFirst(std::string& text, char c) {
  size_t pos = text.find(c);
  if (pos != std::string::npos) text.erase(pos, 1);
}

// rfind starting at 0 can only match at position 0, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TDdeConversation::TDdeConversation(TDdeHost host) : Host(std::move(host)) {}

void TDdeConversation::Show(const std::string& text) {
  if (Host.Show) Host.Show(text);
}

void TDdeConversation::SetPending(bool on) {
  if (Host.LineFlushPending) Host.LineFlushPending(on);
}

void TDdeConversation::ServerOpen() {
  Show(kDdeServerOpenText);
  DdeServerOpen = true;
}

void TDdeConversation::ServerClose(IDdeLink* link) {
  Show(kDdeServerCloseText);
  DdeServerOpen = false;
  // A server close also closes an open client link. With a null link, only the state is cleared.
  if (!DdeClientOpen) return;
  if (link) link->CloseLink();
  ClientClosed();
}

void TDdeConversation::Execute(const std::string& request, IDdeLink& link) {
  size_t start = 0;
  // Using <= also runs the text after the last line break. For "A\r\nB" the lines are "A" and "B",
  // and a trailing break yields an empty line that ExecuteLine skips.
  while (start <= request.size()) {
    size_t end = request.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      ExecuteLine(request.substr(start), link);
      break;
    }
    ExecuteLine(request.substr(start, end - start), link);
    start = end + 1;
    // "\r\n" counts as one break, but "\n\r" counts as two, with an empty line between them.
    if (request[end] == '\r' && start < request.size() && request[start] == '\n') ++start;
  }
}

void TDdeConversation::Execute(const std::vector<std::string>& lines, IDdeLink& link) {
  for (const std::string& line : lines) ExecuteLine(line, link);
}

void TDdeConversation::ExecuteLine(const std::string& raw, IDdeLink& link) {
  // Anything after a NUL byte is ignored.
  std::string line = raw.substr(0, raw.find('\0'));
  // Upper-casing comes before the prefix test, so shown text, queued text, service and topic are
  // all upper case.
  UpperCaseInPlace(line);
  line = TrimLine(line);
  if (line.empty()) return;
  if (StartsWith(line, "002")) {
    // One separator byte after "002" is skipped, so "002 EXCEL SHEET1" gives service "EXCEL" and
    // topic "SHEET1".
    OpenClientLink(line.size() > 4 ? line.substr(4) : std::string(), link);
  } else if (StartsWith(line, "000")) {
    Show(line.substr(3));
  } else if (StartsWith(line, "003")) {
    // "003DIR" queues "DIR\r"; nothing is queued when QueueSend is unset.
    if (Host.QueueSend) Host.QueueSend(line.substr(3) + "\r");
  } else {
    Show(line);
  }
}

void TDdeConversation::OpenClientLink(const std::string& rest, IDdeLink& link) {
  std::string text = TrimLine(rest);
  EraseFirst(text, '\r');
  EraseFirst(text, '\n');
  // The service runs up to the first blank. With no blank, the whole text is the service and the
  // topic is empty.
  const size_t blank = text.find(' ');
  const std::string service = text.substr(0, blank);
  const std::string topic = blank == std::string::npos ? std::string() : TrimLine(text.substr(blank + 1));
  Show(kDdeOpenClientLinkText + service + "  " + topic);
  // One link at a time: a link still open gives way to the new one.
  if (DdeClientOpen) {
    link.CloseLink();
    ClientClosed();
  }
  // A failed SetLink or OpenLink is shown, and the client side stays closed.
  if (!link.SetLink(service, topic)) {
    Show(kDdeUnableToSetLinkText);
    return;
  }
  if (!link.OpenLink()) {
    Show(kDdeUnableToOpenLinkText);
    return;
  }
  ClientOpened(link);
}

void TDdeConversation::SendRequest(const std::string& text, IDdeLink& link) {
  if (!link.ExecuteMacro(text)) Show(kDdeUnableToExecuteText);
}

void TDdeConversation::ClientOpened(IDdeLink& link) {
  Show(kDdeClientOpenText);
  if (Host.CaptionActive) Host.CaptionActive(true);
  DdeClientOpen = true;
  DdeLine.clear();
  // With no ConnectionState callback, the state counts as None and is reported as no port.
  const int state = Host.ConnectionState ? Host.ConnectionState() : ddeconn::None;
  const char* report = state == ddeconn::Serial    ? kDdeSerialText
                       : state == ddeconn::Network ? kDdeNetworkText
                                                   : kDdeNoPortText;
  // The four requests go in this fixed order, each shown first with kDdeSendPrefix. A failed
  // request is shown but does not stop the others.
  for (const char* text : {report, kDdeProductText, kDdeVersionText, kDdeCommentText}) {
    Show(std::string(kDdeSendPrefix) + text);
    SendRequest(text, link);
  }
}

void TDdeConversation::ClientClosed() {
  // Calling this while closed does nothing, so nothing is reported twice.
  if (!DdeClientOpen) return;
  Show(kDdeClientCloseText);
  if (Host.CaptionActive) Host.CaptionActive(false);
  DdeClientOpen = false;
  // Nobody is left to take a line still being collected.
  DdeLine.clear();
  SetPending(false);
}

void TDdeConversation::CollectByte(uint8_t ch, IDdeLink& link) {
  if (!DdeClientOpen) return;
  if (ch == 13) {
    // The CR is stored while room remains, but TrimLine in HandOver strips it again with any other
    // trailing blanks.
    if (DdeLine.size() < kDdeLineSize) DdeLine.push_back('\r');
    HandOver(link);
    return;
  }
  // A tab becomes a blank and LF is kept. Other control bytes are dropped without setting the
  // pending flag.
  if (ch == 9) {
    ch = ' ';
  } else if (ch != 10 && ch < 32) {
    return;
  }
  // Bytes beyond kDdeLineSize are dropped but still set the pending flag.
  if (DdeLine.size() < kDdeLineSize) DdeLine.push_back(static_cast<char>(ch));
  SetPending(true);
}

void TDdeConversation::HandOver(IDdeLink& link) {
  const std::string text = TrimLine(DdeLine);
  // An empty or all-blank line is not sent, yet the buffer and the pending flag are cleared
  // anyway.
  if (DdeClientOpen && !text.empty()) SendRequest(text, link);
  DdeLine.clear();
  SetPending(false);
}

}  // namespace quv
