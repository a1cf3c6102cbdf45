#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulation/EbcdicMap.h"
#include "net/Telnet.h"

using namespace quv;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;

struct RecordingLine : ITelnetLine {
  Bytes Sent;
  void SendTelnet(const uint8_t* data, size_t size) override { Sent.insert(Sent.end(), data, data + size); }
};

struct Session {
  TTelnetState St;
  RecordingLine Line;
  Bytes Shown;  // bytes that went on as data
  std::vector<TTelnetVerdict> Actions;

  explicit Session(bool telnetPort = true, uint8_t emulation = 0) {
    St.Emulation = emulation;
    TelnetBeginSession(St, telnetPort);
  }
  void Feed(const Bytes& in) {
    for (uint8_t b : in) {
      TTelnetVerdict v = TelnetInput(St, b, Line);
      if (v == TTelnetVerdict::Data) Shown.push_back(b);
      if (v == TTelnetVerdict::EraseChar || v == TTelnetVerdict::EraseLine) Actions.push_back(v);
    }
  }
  Bytes Take() {
    Bytes s;
    s.swap(Line.Sent);
    return s;
  }
};

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Every option of the reply table, each verb, on a fresh session.
TEST(Telnet, ReplyTable) {
  struct Case {
    uint8_t Verb, Option;
    Bytes Reply;
  };
  const Case cases[] = {
      {WILL, 0, {IAC, DO, 0}},
      {DO, 0, {IAC, WILL, 0}},
      {DONT, 0, {IAC, WONT, 0}},
      {WONT, 0, {IAC, DONT, 0}},
      {WILL, 1, {}},
      {WONT, 1, {IAC, DONT, 1}},
      {DO, 1, {IAC, WILL, 1}},
      {DONT, 1, {IAC, WONT, 1}},
      {WILL, 3, {IAC, DO, 3}},
      {WONT, 3, {IAC, DONT, 3}},
      {DO, 3, {IAC, WILL, 3}},
      {DONT, 3, {IAC, WONT, 3}},
      {WILL, 5, {IAC, DO, 5}},
      {WONT, 5, {}},
      {DO, 5, {IAC, WILL, 5}},
      {DONT, 5, {IAC, WONT, 5}},
      {WILL, 6, {IAC, DO, 6}},
      {WONT, 6, {IAC, DONT, 6}},
      {DO, 6, {IAC, WONT, 6}},
      {DONT, 6, {IAC, WONT, 6}},
      {WILL, 24, {IAC, DO, 24}},
      {WONT, 24, {}},
      {DO, 24, {IAC, WILL, 24}},
      {DONT, 24, {IAC, WONT, 24}},
      {WILL, 25, {IAC, DO, 25}},
      {WONT, 25, {IAC, DONT, 25}},
      {DO, 25, {IAC, WILL, 25}},
      {DONT, 25, {IAC, WONT, 25}},
      {WILL, 31, {}},
      {WONT, 27, {}},
      {DO, 31, {IAC, WONT, 31}},
      {DONT, 34, {IAC, WONT, 34}},
      {DO, 28, {IAC, WONT, 28}},
      {DO, 32, {IAC, WONT, 32}},
      {DO, 33, {IAC, WONT, 33}},
      {WILL, 255, {}},
      {DO, 255, {IAC, WILL, 255}},
      {DONT, 255, {IAC, WONT, 255}},
      {WILL, 39, {IAC, DONT, 39}},
      {WONT, 39, {IAC, DONT, 39}},
      {DO, 39, {IAC, WONT, 39}},
      {DONT, 2, {IAC, WONT, 2}},
  };
  for (const Case& c : cases) {
    Session s;
    s.Feed({IAC, c.Verb, c.Option});
    EXPECT_EQ(s.Take(), c.Reply) << "verb " << int(c.Verb) << " option " << int(c.Option);
    EXPECT_TRUE(s.Shown.empty());
    EXPECT_FALSE(s.St.InTelnet);
  }
}

TEST(Telnet, TerminalTypeAnswerPerTerminalType) {
  struct Case {
    uint8_t Emulation;
    bool Vt52;
    std::string Name;
  };
  const Case cases[] = {{0, false, "DEC-VT100"},  {1, false, "DEC-VT100"}, {2, false, "DEC-VT220"},
                        {3, false, "IBM-3278-2"}, {4, false, "DEC-VT52"},  {1, true, "DEC-VT52"},
                        {200, false, "DEC-VT100"}};
  for (const Case& c : cases) {
    Session s(true, c.Emulation);
    s.St.Vt52Mode = c.Vt52;
    s.Feed({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE});
    Bytes want = Cat(Cat({IAC, WILL, 24, IAC, SB, 24, 0}, Str(c.Name)), {IAC, SE});
    EXPECT_EQ(s.Take(), want) << c.Name;
    EXPECT_TRUE(s.Shown.empty());
  }
}

TEST(Telnet, DataBytesAndSimpleCommands) {
  Session s;
  // IAC IAC is one data 255; IAC A ends the command and shows A; the
  // commands without an option are taken out.
  s.Feed(Cat(Str("x"), {IAC, IAC, IAC, 65, IAC, 241, IAC, 249, IAC, 239, IAC, 243, IAC, 246, 'y'}));
  EXPECT_EQ(s.Shown, Bytes({'x', 255, 'A', 'y'}));
  EXPECT_TRUE(s.Take().empty());
  s.Feed({IAC, 247, IAC, 248});
  EXPECT_EQ(s.Actions, std::vector<TTelnetVerdict>({TTelnetVerdict::EraseChar, TTelnetVerdict::EraseLine}));
  EXPECT_EQ(TelnetEraseCharByte(0), 127);
  EXPECT_EQ(TelnetEraseCharByte(1), 8);
}

TEST(Telnet, NotATelnetPortPassesEverything) {
  // Echo port: a received 255 is a byte to show, and nothing is answered.
  Session s(false);
  s.Feed({IAC, DO, 24, IAC, IAC});
  EXPECT_EQ(s.Shown, Bytes({IAC, DO, 24, IAC, IAC}));
  EXPECT_TRUE(s.Take().empty());
  // No session at all (simulate, playback): the same.
  TTelnetState idle;
  RecordingLine line;
  EXPECT_EQ(TelnetInput(idle, IAC, line), TTelnetVerdict::Data);
  EXPECT_TRUE(line.Sent.empty());
}

TEST(Telnet, BinaryAndEchoAreSessionStateOnly) {
  Session s;
  EXPECT_EQ(TelnetDataBits(s.St, 2), 2);
  EXPECT_FALSE(TelnetLocalEcho(s.St, false));
  s.Feed({IAC, WILL, 0});
  EXPECT_EQ(s.Take(), Bytes({IAC, DO, 0}));
  EXPECT_EQ(TelnetDataBits(s.St, 3), 4);
  s.Feed({IAC, WONT, 0});
  EXPECT_EQ(s.Take(), Bytes({IAC, DONT, 0}));
  EXPECT_EQ(TelnetDataBits(s.St, 4), 3);
  s.Feed({IAC, WONT, 0});  // already refused: not answered again
  EXPECT_TRUE(s.Take().empty());

  s.Feed({IAC, WILL, 1});
  EXPECT_TRUE(s.Take().empty());
  EXPECT_FALSE(TelnetLocalEcho(s.St, false));
  s.Feed({IAC, DO, 1});
  EXPECT_EQ(s.Take(), Bytes({IAC, WILL, 1}));
  EXPECT_TRUE(TelnetLocalEcho(s.St, false));
  s.Feed({IAC, DONT, 1});
  EXPECT_FALSE(TelnetLocalEcho(s.St, true));

  // The session ends: the user's own values are in force again.
  TelnetEndSession(s.St);
  EXPECT_TRUE(TelnetLocalEcho(s.St, true));
  EXPECT_EQ(TelnetDataBits(s.St, 4), 4);
  TelnetBeginSession(s.St, true);
  EXPECT_FALSE(s.St.Binary.has_value());
  EXPECT_FALSE(s.St.RecordMode);
}

TEST(Telnet, Subnegotiations) {
  {
    // Too long: dropped unanswered, and its data does not reach the screen;
    // telnet commands after it work.
    Session s(true, 2);
    Bytes in{IAC, SB, 24};
    for (int i = 0; i < 21; ++i) in.push_back(static_cast<uint8_t>('a' + i));
    s.Feed(in);
    EXPECT_TRUE(s.Take().empty());
    s.Feed(Cat(Str("more"), {IAC, IAC, IAC, SE}));
    s.Feed(Cat(Str("ok"), {IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}));
    EXPECT_EQ(s.Shown, Str("ok"));
    EXPECT_EQ(s.Take(), Cat(Cat({IAC, WILL, 24, IAC, SB, 24, 0}, Str("DEC-VT220")), {IAC, SE}));
  }
  {
    // An over-long one cut short by another command: the command is taken.
    Session s;
    Bytes in{IAC, SB, 24};
    for (int i = 0; i < 30; ++i) in.push_back('z');
    s.Feed(Cat(in, {IAC, DO, 3, 'k'}));
    EXPECT_EQ(s.Take(), Bytes({IAC, WILL, 3}));
    EXPECT_EQ(s.Shown, Str("k"));
  }
  {
    // An escaped 255 inside; other options and SEND-less ones get no answer.
    Session s;
    s.Feed({IAC, SB, 24, 1, IAC, IAC, IAC, SE, IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, SB, 24, 0, 'X', IAC, SE});
    Bytes want = Cat(Cat({IAC, SB, 24, 0}, Str("DEC-VT100")), {IAC, SE});
    EXPECT_EQ(s.Take(), want);
    EXPECT_TRUE(s.Shown.empty());
  }
  {
    // IAC and a command inside a subnegotiation drops it and acts.
    Session s;
    s.Feed({IAC, SB, 24, 1, IAC, WILL, 3, 'q'});
    EXPECT_EQ(s.Take(), Bytes({IAC, DO, 3}));
    EXPECT_EQ(s.Shown, Str("q"));
  }
}

TEST(Telnet, OutgoingDoublingAndRecords) {
  TEbcdicMap identity;
  Session s;
  Bytes out;
  // Plain telnet session: 255 doubled, everything else as it is.
  ASSERT_TRUE(TelnetSendData(s.St, 'a', identity, out));
  EXPECT_EQ(out, Str("a"));
  ASSERT_TRUE(TelnetSendData(s.St, 255, identity, out));
  EXPECT_EQ(out, Bytes({IAC, IAC}));

  // End of record agreed: held until CR, then one record ending in IAC EOR.
  s.Feed({IAC, DO, 25});
  EXPECT_EQ(s.Take(), Bytes({IAC, WILL, 25}));
  EXPECT_FALSE(TelnetSendData(s.St, 'A', identity, out));
  EXPECT_FALSE(TelnetSendData(s.St, 255, identity, out));
  EXPECT_FALSE(TelnetSendData(s.St, 'B', identity, out));
  ASSERT_TRUE(TelnetSendData(s.St, 13, identity, out));
  EXPECT_EQ(out, Bytes({'A', IAC, IAC, 'B', 13, IAC, 239}));
  EXPECT_FALSE(TelnetSendData(s.St, 'C', identity, out));
  ASSERT_TRUE(TelnetSendData(s.St, 13, identity, out));
  EXPECT_EQ(out, Bytes({'C', 13, IAC, 239}));

  // Record mode refused with a record half typed: the typed bytes still go.
  EXPECT_FALSE(TelnetSendData(s.St, 'D', identity, out));
  s.Feed({IAC, WONT, 25});
  EXPECT_EQ(s.Take(), Bytes({IAC, DONT, 25, 'D'}));
  ASSERT_TRUE(TelnetSendData(s.St, 'E', identity, out));
  EXPECT_EQ(out, Str("E"));

  // Reset Terminal drops record mode and the record.
  s.Feed({IAC, WILL, 25});
  s.Take();
  EXPECT_FALSE(TelnetSendData(s.St, 'F', identity, out));
  TelnetResetTerminal(s.St);
  EXPECT_FALSE(s.St.RecordMode);
  EXPECT_TRUE(s.St.RecordBuffer.empty());

  // Off a telnet port nothing is doubled.
  Session echo(false);
  ASSERT_TRUE(TelnetSendData(echo.St, 255, identity, out));
  EXPECT_EQ(out, Bytes({IAC}));
}

TEST(Telnet, Tn3270TranslationWithRecords) {
  TEbcdicMap map;
  Bytes raw(512);
  for (int i = 0; i < 256; ++i) raw[i] = raw[256 + i] = static_cast<uint8_t>(i);
  raw['A'] = 0xC1;
  raw['#'] = 0xFF;  // a typed byte whose host code is 255
  raw[13] = 0x0D;
  Session s(true, 3);
  Bytes out;
  {
    std::string path = ::testing::TempDir() + "telnet_tn3270.qma";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(raw.data(), 1, raw.size(), f);
    std::fclose(f);
    ASSERT_EQ(map.LoadFile(path), 0u);
    std::remove(path.c_str());
  }
  ASSERT_TRUE(TelnetSendData(s.St, 'A', map, out));
  EXPECT_EQ(out, Bytes({0xC1}));
  ASSERT_TRUE(TelnetSendData(s.St, '#', map, out));
  EXPECT_EQ(out, Bytes({IAC, IAC}));
  s.Feed({IAC, WILL, 25});
  s.Take();
  EXPECT_FALSE(TelnetSendData(s.St, 'A', map, out));
  EXPECT_FALSE(TelnetSendData(s.St, '#', map, out));
  ASSERT_TRUE(TelnetSendData(s.St, 13, map, out));
  EXPECT_EQ(out, Bytes({0xC1, IAC, IAC, 0x0D, IAC, 239}));
  // Not TN3270: the map is not used.
  Session vt(true, 1);
  ASSERT_TRUE(TelnetSendData(vt.St, 'A', map, out));
  EXPECT_EQ(out, Str("A"));
}

TEST(Telnet, EndingTheSessionDropsCollection) {
  Session s;
  s.Feed({IAC, WILL, 25, IAC});
  EXPECT_TRUE(s.St.InTelnet);
  TelnetEndSession(s.St);
  EXPECT_FALSE(s.St.InTelnet);
  EXPECT_FALSE(s.St.RecordMode);
  TelnetBeginSession(s.St, true);
  s.Feed({DO, 24});  // a new session starts clean: no half command left over
  EXPECT_EQ(s.Shown, Bytes({DO, 24}));
}

TEST(Telnet, PortIndexes) {
  EXPECT_TRUE(IsTelnetPortIndex(5));
  EXPECT_TRUE(IsTelnetPortIndex(6));
  EXPECT_TRUE(IsTelnetPortIndex(133));
  EXPECT_FALSE(IsTelnetPortIndex(0));
  EXPECT_FALSE(IsTelnetPortIndex(7));
}
