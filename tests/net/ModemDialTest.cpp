// Modem dialling without a display: the dial list file, the strings handed
// to the string sender, and the refusal without a serial port.
#include <gtest/gtest.h>

#include "base/ErrorReport.h"
#include "engine/EventEngine.h"
#include "engine/FakeEngineHost.h"
#include "net/ModemDial.h"
#include "settings/SettingsRec.h"
#include "support/TempDir.h"

using namespace quv;
using namespace quvtest;

namespace {

// Collects each shown box and answers Ok, so the refusal test can check the box's type, text and
// buttons.
struct Boxes : IMessagePrompt {
  std::vector<TMessageBox> Shown;
  int ShowMessage(const TMessageBox& box) override {
    Shown.push_back(box);
    return mr::Ok;
  }
};

struct ModemFixture : ::testing::Test {
  FakeEngineHost Host;
  // The defaults supply the hang-up string that HangUpWaitsTwiceTwentyTicks relies on and the dial
  // prefix seen in DialText.
  TSettingsRec Settings = DefaultSettings();
  TErrorReporter Reporter;
  Boxes Prompt;
  TEventEngine Engine{Host, Settings, Reporter};
  // The prompt is set before any command runs, so refusals land in Prompt.Shown.
  void SetUp() override { Reporter.SetPrompt(&Prompt); }

  // Runs ticks until the sender is idle (bounded).
  void RunSender() {
    // Each TimerTick advances the string sender. The loop stops when the StringSend bit clears or
    // after 200 ticks, so a sender that never finishes fails the expectations instead of hanging
    // the test.
    for (int i = 0; i < 200 && (Engine.Activities & act::StringSend); ++i) Engine.TimerTick();
  }
};

}  // namespace

TEST(ModemDialList, NumbersOfLines) {
  struct Case {
    const char* Line;
    std::optional<std::string> Number;
  };
  const Case cases[] = {
      {"Office = 0891234", "0891234"},
      {"Lab=  12 34 \t", "12 34"},
      {"a=b=c", "b=c"},  // the first "=" separates
      {"Remark without a number", std::nullopt},
      {"", std::nullopt},
      {"Empty =", ""},
  };
  // The number is the text after the first "=", trimmed. For example, "Lab=  12 34 \t" gives "12
  // 34". A line without "=" gives no number, and an empty right side gives an empty one.
  for (const Case& c : cases) EXPECT_EQ(DialListNumber(c.Line), c.Number) << c.Line;
}

TEST(ModemDialList, FileInTheProgramFolderInAnyCase) {
  TempDir dir;
  // Missing: the exact name, so that the report names the expected file.
  EXPECT_EQ(DialListPath(dir.path()), dir.file("QUVWIN.TEL"));
  std::vector<std::string> lines;
  EXPECT_EQ(ReadDialList(DialListPath(dir.path()), lines), 2u);  // not found

  // The file has a lower-case name and mixed line ends. CRLF and LF both split lines, and the line
  // ends are dropped.
  WriteWholeFile(dir.file("quvwin.tel"), "Office=123\r\nRemark\r\nLab = 456\n");
  EXPECT_EQ(DialListPath(dir.path()), dir.file("quvwin.tel"));
  ASSERT_EQ(ReadDialList(DialListPath(dir.path()), lines), 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{"Office=123", "Remark", "Lab = 456"}));

  // Read by the name the program asks for.
  lines.clear();
  ASSERT_EQ(ReadDialList(dir.file("QUVWIN.TEL"), lines), 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{"Office=123", "Remark", "Lab = 456"}));

  // Once a file with the exact name exists, DialListPath returns that name.
  WriteWholeFile(dir.file("QUVWIN.TEL"), "Exact=1\n");
  EXPECT_EQ(DialListPath(dir.path()), dir.file("QUVWIN.TEL"));
  ASSERT_EQ(ReadDialList(dir.file("QUVWIN.TEL"), lines), 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{"Exact=1"}));
}

TEST_F(ModemFixture, DialSendsDialStringNumberAndCarriageReturn) {
  Host.SerialOpen = true;
  Settings.DialNumber.assign("0891234");
  // DialText joins the dial string, the number and a CR: "ATDP 9," + "0891234" + "\r".
  EXPECT_EQ(DialText(Settings), "ATDP 9,0891234\r");
  ASSERT_TRUE(ModemDial(Engine, Settings, Reporter));
  // ModemDial only queues the string under index '%'. Bytes reach the port as ticks run.
  EXPECT_EQ(Engine.StringIndex, '%');
  RunSender();
  EXPECT_EQ(Host.SerialSent, "ATDP 9,0891234\r");
  EXPECT_TRUE(Prompt.Shown.empty());
}

TEST_F(ModemFixture, InitModemStringWithTags) {
  Host.SerialOpen = true;
  // <CR> and <13> both become CR, and <P:5> sends nothing, so the port sees "ATZ\rAT&F\r".
  Settings.InitModemString.assign("ATZ<CR><P:5>AT&F<13>");
  ASSERT_TRUE(ModemInit(Engine, Settings, Reporter));
  RunSender();
  EXPECT_EQ(Host.SerialSent, "ATZ\rAT&F\r");
}

TEST_F(ModemFixture, HangUpWaitsTwiceTwentyTicks) {
  Host.SerialOpen = true;
  ASSERT_TRUE(ModemHangUp(Engine, Settings, Reporter));
  int tick = 0;
  int plusAt = -1, athAt = -1;
  // Tick indices count from zero, so a 20-tick pause before "+++" first shows it at index 19 or
  // later. The second pause puts "ATH" at least 19 indices after that. The loop is bounded at 100
  // ticks.
  for (; tick < 100 && (Engine.Activities & act::StringSend); ++tick) {
    Engine.TimerTick();
    if (plusAt < 0 && Host.SerialSent.find("+++") != std::string::npos) plusAt = tick;
    if (athAt < 0 && Host.SerialSent.find("ATH") != std::string::npos) athAt = tick;
  }
  EXPECT_EQ(Host.SerialSent, "+++ATH\r");
  EXPECT_GE(plusAt, 19);
  EXPECT_GE(athAt - plusAt, 19);
}

TEST_F(ModemFixture, WithoutSerialPortNothingIsSent) {
  // A network session does not carry the modem.
  Host.NetConnected = true;
  for (auto command : {&ModemDial, &ModemHangUp, &ModemInit}) {
    Prompt.Shown.clear();
    EXPECT_FALSE(command(Engine, Settings, Reporter));
    ASSERT_EQ(Prompt.Shown.size(), 1u);
    EXPECT_EQ(Prompt.Shown[0].Text, "No Comport connected");
    EXPECT_EQ(Prompt.Shown[0].Type, TMsgDlgType::Error);
    EXPECT_EQ(Prompt.Shown[0].Buttons, mb::Ok);
  }
  // The refused commands started no sending at all.
  EXPECT_FALSE(Engine.Activities & act::StringSend);
  EXPECT_TRUE(Host.NetSent.empty());
}
