// The DDE conversations without a transport: command lines from the other
// program, the client link with its connection report and identity, and the
// line collector that hands received lines over the link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Dde.h"

using namespace quv;

namespace {

using Log = std::vector<std::string>;

// Host and link write into one log, so that the order across both shows.
struct Recorder {
  Log Events;
  bool Pending = false;
  int State = ddeconn::None;

  TDdeHost Host() {
    TDdeHost host;
    host.Show = [this](const std::string& t) { Events.push_back("show:" + t); };
    host.QueueSend = [this](const std::string& t) { Events.push_back("queue:" + t); };
    host.CaptionActive = [this](bool on) { Events.push_back(on ? "caption:active" : "caption:plain"); };
    host.ConnectionState = [this] { return State; };
    host.LineFlushPending = [this](bool on) { Pending = on; };
    return host;
  }
};

struct FakeLink : IDdeLink {
  Log& Events;
  bool AcceptSet = true, AcceptOpen = true, AcceptExecute = true;
  explicit FakeLink(Log& events) : Events(events) {}
  bool SetLink(const std::string& service, const std::string& topic) override {
    Events.push_back("set:" + service + "|" + topic);
    return AcceptSet;
  }
  bool OpenLink() override {
    Events.push_back("open");
    return AcceptOpen;
  }
  void CloseLink() override { Events.push_back("close"); }
  bool ExecuteMacro(const std::string& text) override {
    Events.push_back("exec:" + text);
    return AcceptExecute;
  }
};

const Log kIdentity = {
    "show:SEND:000Product Name : QUV for Windows - 32 Bit Version",
    "exec:000Product Name : QUV for Windows - 32 Bit Version",
    "show:SEND:000Version : 0.46",
    "exec:000Version : 0.46",
    "show:SEND:000Last Modified : September 30, 1999.",
    "exec:000Last Modified : September 30, 1999.",
};

Log Concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct DdeFixture : ::testing::Test {
  Recorder Rec;
  FakeLink Link{Rec.Events};
  TDdeConversation Conv{Rec.Host()};

  // Opens the client link through a command line and forgets the log.
  void OpenClient() {
    Conv.Execute("002 OTHER TOPIC", Link);
    ASSERT_TRUE(Conv.DdeClientOpen);
    Rec.Events.clear();
  }
  void Feed(const std::string& bytes) {
    for (char c : bytes) Conv.CollectByte(static_cast<uint8_t>(c), Link);
  }
};

}  // namespace

TEST_F(DdeFixture, ServiceAndTopicOfTheOpenLine) {
  struct Case {
    std::string Line;
    std::string Service, Topic;
  };
  const Case cases[] = {
      {"002 EXCEL SHEET1", "EXCEL", "SHEET1"},
      {"002 excel   [book1.xls]sheet1  ", "EXCEL", "[BOOK1.XLS]SHEET1"},
      {"   002  App  Topic with blanks ", "APP", "TOPIC WITH BLANKS"},
      {"002 SERVICE", "SERVICE", ""},  // no topic: the link is set with an empty one
      {"002", "", ""},
      {"002 ", "", ""},
      {"002X", "", ""},                       // the fourth character is skipped, whatever it is
      {"002 APP TO\rPIC\n", "APP", "TOPIC"},  // a line given whole keeps its CR and LF: the first of each go
  };
  for (const Case& c : cases) {
    Rec.Events.clear();
    Link.AcceptSet = false;
    Conv.Execute(std::vector<std::string>{c.Line}, Link);
    const Log expected = {"show:Open Client Link to : " + c.Service + "  " + c.Topic,
                          "set:" + c.Service + "|" + c.Topic, "show:Unable to set the link"};
    EXPECT_EQ(Rec.Events, expected) << c.Line;
  }
}

TEST_F(DdeFixture, RefusedLinkShowsItsFailureAndStaysClosed) {
  struct Case {
    bool AcceptSet, AcceptOpen;
    Log Expected;
  };
  const Case cases[] = {
      {false, true, {"show:Open Client Link to : SERVICE  ", "set:SERVICE|", "show:Unable to set the link"}},
      {true, false, {"show:Open Client Link to : SERVICE  ", "set:SERVICE|", "open", "show:Unable to open the link"}},
  };
  for (const Case& c : cases) {
    Rec.Events.clear();
    Link.AcceptSet = c.AcceptSet;
    Link.AcceptOpen = c.AcceptOpen;
    Conv.Execute("002 service", Link);
    EXPECT_EQ(Rec.Events, c.Expected);
    EXPECT_FALSE(Conv.DdeClientOpen);
    Feed("text\r");  // no collection without the link
    EXPECT_EQ(Conv.CollectedLine(), "");
  }
}

TEST_F(DdeFixture, OpenedLinkReportsConnectionAndIdentity) {
  struct Case {
    int State;
    std::string Report;
  };
  const Case cases[] = {
      {ddeconn::None, "***001***ERROR:NO PORT OPENED"},
      {ddeconn::Serial, "001001Serial"},
      {ddeconn::Network, "001002Network"},
      {7, "***001***ERROR:NO PORT OPENED"},  // an unknown state is no connection
  };
  for (const Case& c : cases) {
    TDdeConversation conv{Rec.Host()};
    Rec.Events.clear();
    Rec.State = c.State;
    conv.Execute("002 app topic\r\n", Link);
    const Log expected = Concat({"show:Open Client Link to : APP  TOPIC", "set:APP|TOPIC", "open",
                                 "show:DDE Client Open", "caption:active", "show:SEND:" + c.Report, "exec:" + c.Report},
                                kIdentity);
    EXPECT_EQ(Rec.Events, expected) << c.State;
    EXPECT_TRUE(conv.DdeClientOpen);
  }
}

TEST_F(DdeFixture, EveryRefusedRequestIsToldAndTheRestStillGoes) {
  Link.AcceptExecute = false;
  Conv.Execute("002 app", Link);
  int told = 0, sent = 0;
  for (const std::string& e : Rec.Events) {
    told += e == "show:Unable to execute a macro ";
    sent += e.rfind("exec:", 0) == 0;
  }
  EXPECT_EQ(sent, 4);
  EXPECT_EQ(told, 4);
  EXPECT_TRUE(Conv.DdeClientOpen);
}

TEST_F(DdeFixture, CommandLines) {
  struct Case {
    std::string Request;
    Log Expected;
  };
  const Case cases[] = {
      {"000hello there", {"show:HELLO THERE"}},
      {"  000  spaced  ", {"show:  SPACED"}},  // the line is trimmed, the rest after "000" is not
      {"000", {"show:"}},
      {"003abc", {"queue:ABC\r"}},  // upper case also to the host
      {"003 dir *.*", {"queue: DIR *.*\r"}},
      {"003", {"queue:\r"}},
      {"\t003x\t", {"queue:X\r"}},
      {"hello world", {"show:HELLO WORLD"}},
      {"00", {"show:00"}},
      {"004something", {"show:004SOMETHING"}},
      {"000\xE4\xF6 caf\xE9", {"show:\xE4\xF6 CAF\xE9"}},  // only a to z change case
      {std::string("000abc\0def", 10), {"show:ABC"}},      // a zero byte ends the line
      {std::string("\0"
                   "003x",
                   5),
       {}},
      {"", {}},
      {"     ", {}},
      {"000a\r\n000b\n000c\r000d\r\n\r\n   \r\n003e", {"show:A", "show:B", "show:C", "show:D", "queue:E\r"}},
  };
  for (const Case& c : cases) {
    Rec.Events.clear();
    Conv.Execute(c.Request, Link);
    EXPECT_EQ(Rec.Events, c.Expected) << c.Request;
  }
  // The same lines given one by one.
  Rec.Events.clear();
  Conv.Execute(std::vector<std::string>{"000a", "", "  ", "003b", "other"}, Link);
  EXPECT_EQ(Rec.Events, (Log{"show:A", "queue:B\r", "show:OTHER"}));
  EXPECT_FALSE(Conv.DdeClientOpen);
}

TEST_F(DdeFixture, OutsideInputOfAnyShape) {
  // Every byte value behind each command, long lines, and a program without
  // any host functions: nothing breaks and nothing is kept.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  Link.AcceptSet = false;
  for (const char* prefix : {"", "000", "002", "002 ", "003"}) {
    Conv.Execute(prefix + all, Link);
    Conv.Execute(std::vector<std::string>{prefix + all}, Link);
  }
  const std::string longLine = "000" + std::string(1 << 20, 'x');
  Rec.Events.clear();
  Conv.Execute(longLine, Link);
  ASSERT_EQ(Rec.Events.size(), 1u);
  EXPECT_EQ(Rec.Events[0], "show:" + std::string(1 << 20, 'X'));
  EXPECT_FALSE(Conv.DdeClientOpen);
  EXPECT_EQ(Conv.CollectedLine(), "");

  TDdeConversation bare{TDdeHost{}};
  bare.ServerOpen();
  bare.Execute("002 app topic\r000x\r003y\rz", Link);
  Link.AcceptSet = true;
  bare.Execute("002 app topic", Link);
  EXPECT_TRUE(bare.DdeClientOpen);
  for (int b = 0; b < 256; ++b) bare.CollectByte(static_cast<uint8_t>(b), Link);
  bare.HandOver(Link);
  bare.ServerClose(&Link);
  EXPECT_FALSE(bare.DdeClientOpen);
  EXPECT_FALSE(bare.DdeServerOpen);
}

TEST_F(DdeFixture, TextInPiecesIsOneLineAtTheFlush) {
  OpenClient();
  Feed("  part one,");
  EXPECT_TRUE(Rec.Pending);
  Feed(" part two  ");
  EXPECT_TRUE(Rec.Pending);
  EXPECT_TRUE(Rec.Events.empty());
  Conv.HandOver(Link);                                      // the line timer ran out
  EXPECT_EQ(Rec.Events, (Log{"exec:part one, part two"}));  // as received: no case change, no "SEND:" line
  EXPECT_FALSE(Rec.Pending);
  EXPECT_EQ(Conv.CollectedLine(), "");
}

TEST_F(DdeFixture, ReceivedLinesHandedOver) {
  struct Case {
    std::string Bytes;
    Log Sent;
    std::string Left;  // still collected afterwards
    bool Pending;
  };
  const Case cases[] = {
      {"first line\r\nsecond\r", {"exec:first line", "exec:second"}, "", false},
      {"\tA\tB\r", {"exec:A B"}, "", false},  // TAB as a blank
      {"half", {}, "half", true},
      {"   \r\n\r", {}, "", false},  // blank lines are not sent
      {"\x1B[1mbold\x1B[0m\x07\x08\x0B\x0C", {}, "[1mbold[0m", true},
      {"caf\xE9 \x80\xFF\r", {"exec:caf\xE9 \x80\xFF"}, "", false},
  };
  for (const Case& c : cases) {
    OpenClient();
    Rec.Pending = false;
    Feed(c.Bytes);
    EXPECT_EQ(Rec.Events, c.Sent) << c.Bytes;
    EXPECT_EQ(Conv.CollectedLine(), c.Left) << c.Bytes;
    EXPECT_EQ(Rec.Pending, c.Pending) << c.Bytes;
    Conv.HandOver(Link);
  }
}

TEST_F(DdeFixture, BytesThatAreNotTextLeaveTheTimerAlone) {
  OpenClient();
  for (int b = 0; b < 32; ++b) {
    if (b == 9 || b == 10 || b == 13) continue;
    Rec.Pending = false;
    Conv.CollectByte(static_cast<uint8_t>(b), Link);
    EXPECT_FALSE(Rec.Pending) << b;
  }
  EXPECT_EQ(Conv.CollectedLine(), "");
  Conv.CollectByte(10, Link);
  EXPECT_TRUE(Rec.Pending);
  EXPECT_EQ(Conv.CollectedLine(), "\n");
}

TEST_F(DdeFixture, BytesBeyondTheCollectorAreDroppedUntilHandOver) {
  OpenClient();
  Feed(std::string(kDdeLineSize - 1, 'a') + "bXYZ");
  EXPECT_EQ(Conv.CollectedLine(), std::string(kDdeLineSize - 1, 'a') + "b");
  Rec.Pending = false;
  Feed("more");  // dropped, yet still text of this line
  EXPECT_TRUE(Rec.Pending);
  Feed("\r");  // a CR hands over even when it does not fit
  EXPECT_EQ(Rec.Events, (Log{"exec:" + std::string(kDdeLineSize - 1, 'a') + "b"}));
  EXPECT_FALSE(Rec.Pending);
  Rec.Events.clear();
  Feed("XYZ\r");
  EXPECT_EQ(Rec.Events, (Log{"exec:XYZ"}));

  // The same at the flush.
  Rec.Events.clear();
  Feed(std::string(kDdeLineSize + 10, 'c'));
  Conv.HandOver(Link);
  Feed("after");
  Conv.HandOver(Link);
  EXPECT_EQ(Rec.Events, (Log{"exec:" + std::string(kDdeLineSize, 'c'), "exec:after"}));
}

TEST_F(DdeFixture, RefusedLineIsToldAndDropped) {
  OpenClient();
  Link.AcceptExecute = false;
  Feed("lost line\r");
  EXPECT_EQ(Rec.Events, (Log{"exec:lost line", "show:Unable to execute a macro "}));
  EXPECT_EQ(Conv.CollectedLine(), "");
}

TEST_F(DdeFixture, ServerOpenAndClose) {
  Conv.ServerOpen();
  EXPECT_TRUE(Conv.DdeServerOpen);
  EXPECT_EQ(Rec.Events, (Log{"show:DDE Server Open"}));

  // Without a client link only the server closes.
  Rec.Events.clear();
  Conv.ServerClose(&Link);
  EXPECT_FALSE(Conv.DdeServerOpen);
  EXPECT_EQ(Rec.Events, (Log{"show:DDE Server Close"}));

  // With one, the client link closes with it and a waiting line is dropped.
  Conv.ServerOpen();
  OpenClient();
  Feed("pending");
  Conv.ServerClose(&Link);
  EXPECT_EQ(Rec.Events, (Log{"show:DDE Server Close", "close", "show:DDE Client Close", "caption:plain"}));
  EXPECT_FALSE(Conv.DdeClientOpen);
  EXPECT_FALSE(Conv.DdeServerOpen);
  EXPECT_FALSE(Rec.Pending);
  EXPECT_EQ(Conv.CollectedLine(), "");
  Feed("ignored\r");
  Conv.HandOver(Link);
  EXPECT_EQ(Rec.Events.size(), 4u);

  // A closed client is told once.
  Conv.ClientClosed();
  EXPECT_EQ(Rec.Events.size(), 4u);
}

TEST_F(DdeFixture, ClientOpenEmptiesTheCollector) {
  OpenClient();
  Feed("old text");
  Conv.ClientOpened(Link);
  EXPECT_EQ(Conv.CollectedLine(), "");
  EXPECT_EQ(Rec.Events[0], "show:DDE Client Open");
}

TEST_F(DdeFixture, SecondOpenLineReplacesTheLink) {
  OpenClient();
  Conv.Execute("002 next topic", Link);
  const Log expected = Concat({"show:Open Client Link to : NEXT  TOPIC", "close", "show:DDE Client Close",
                               "caption:plain", "set:NEXT|TOPIC", "open", "show:DDE Client Open", "caption:active",
                               "show:SEND:***001***ERROR:NO PORT OPENED", "exec:***001***ERROR:NO PORT OPENED"},
                              kIdentity);
  EXPECT_EQ(Rec.Events, expected);
  EXPECT_TRUE(Conv.DdeClientOpen);
}
