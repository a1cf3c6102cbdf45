// The port tool run as a program on socat ptys; the line checked with stty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "serial/SocatPair.h"

using namespace quvtest;

namespace {

// The tool's path is built from QUV_BIN_DIR, so each test runs the built program as a separate
// process rather than calling its code.
const std::string kPortTune = std::string(QUV_BIN_DIR) + "/PortTune";

RunResult Tune(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPortTune};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// Only the stdout of stty -a is kept; the checks below look in it for "speed N baud" and for
// single flag words.
std::string Stty(const std::string& path) { return RunProgram({"stty", "-a", "-F", path}).Out; }

// Matches word only as a whole stty flag: it must start the text or follow a space or newline, and
// end the text or be followed by a space, semicolon or newline. So a search for "cstopb" skips the
// match inside "-cstopb", which has '-' before it, and goes on looking.
bool Has(const std::string& stty, const std::string& word) {
  size_t pos = 0;
  while ((pos = stty.find(word, pos)) != std::string::npos) {
    bool startOk = pos == 0 || stty[pos - 1] == ' ' || stty[pos - 1] == '\n';
    size_t e = pos + word.size();
    bool endOk = e == stty.size() || stty[e] == ' ' || stty[e] == ';' || stty[e] == '\n';
    if (startOk && endOk) return true;
    pos = e;
  }
  return false;
}

struct PortTune : ::testing::Test {
  SocatPair Pair;
  void SetUp() override { ASSERT_TRUE(Pair.ok()); }
  std::string Ok() const { return "Serial port " + Pair.a() + " successfully reconfigured.\n"; }
};

}  // namespace

TEST_F(PortTune, ArgumentCount) {
  // No arguments, five and seven are all refused with the same message and exit code 3; every
  // accepted call below passes six, the port and five settings.
  for (auto args : {std::vector<std::string>{},
                    {Pair.a(), "9600", "8", "ONE", "NO"},
                    {Pair.a(), "9600", "8", "ONE", "NO", "RTS", "extra"}}) {
    RunResult r = Tune(args);
    EXPECT_EQ(r.Out, "Not enought arguments\n");
    EXPECT_EQ(r.Code, 3);
  }
}

TEST_F(PortTune, ReconfiguresALine) {
  RunResult r = Tune({Pair.a(), "9600", "8", "ONE", "NO", "XON_XOFF"});
  EXPECT_EQ(r.Out, Ok());
  EXPECT_EQ(r.Code, 0);
  std::string s = Stty(Pair.a());
  EXPECT_NE(s.find("speed 9600 baud"), std::string::npos) << s;
  // Parity NO shows as -parenb, while inpck, input parity checking, is still expected on.
  for (const char* w : {"cs8", "-parenb", "-cstopb", "inpck", "ixon", "ixoff"}) EXPECT_TRUE(Has(s, w)) << w << s;

  // Each step keeps what its arguments do not name.
  struct Case {
    std::vector<std::string> Args;
    std::string Speed;
    std::vector<const char*> Words;
  };
  // The cases run in order on the same line, so each expects flags left by those before it.
  // "57600abc" sets 57600, and 264 data bits are accepted where 300 is refused below: 264 = 256 +
  // 8, 300 = 256 + 44.
  const Case cases[] = {
      // A lower-case keyword is no keyword: parity stays, checking goes on.
      {{"19200", "8", "TWO", "no", "RTS"}, "speed 19200 baud", {"cstopb", "inpck", "ixon", "ixoff", "-crtscts"}},
      {{"115200", "8", "ONE", "MARK", "DTR"}, "speed 115200 baud", {"-cstopb", "parodd", "cmspar", "ixon"}},
      {{"2400", "8", "two", "SPACE", "none"}, "speed 2400 baud", {"-cstopb", "-parodd", "cmspar", "ixon"}},
      {{"4800", "7", "TWO", "ODD", "RTS"}, "speed 4800 baud", {"cstopb", "parodd", "-cmspar"}},
      {{"57600abc", "264", "ONE", "EVEN", "XON_XOFF"}, "speed 57600 baud", {"-cstopb", "-parodd", "-cmspar"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {Pair.a()};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    r = Tune(args);
    EXPECT_EQ(r.Out, Ok()) << c.Args[0];
    EXPECT_EQ(r.Code, 0);
    s = Stty(Pair.a());
    EXPECT_NE(s.find(c.Speed), std::string::npos) << s;
    for (const char* w : c.Words) EXPECT_TRUE(Has(s, w)) << c.Args[0] << " " << w << "\n" << s;
  }
}

TEST_F(PortTune, NonStandardRate) {
  RunResult r = Tune({Pair.a(), "14400", "8", "ONE", "NO", "RTS"});
  EXPECT_EQ(r.Out, Ok());
  EXPECT_EQ(r.Code, 0);
}

TEST_F(PortTune, RefusedSettingsLeaveTheLineAsItWas) {
  // A known state is set first, so the stty check at the end can show that no refused call changed
  // the line.
  ASSERT_EQ(Tune({Pair.a(), "9600", "8", "ONE", "NO", "RTS"}).Code, 0);
  const std::vector<std::string> refused[] = {
      {"0", "8", "ONE", "NO", "RTS"},       // would hang the line up
      {"fast", "8", "ONE", "NO", "RTS"},    // no number: 0
      {"9600", "4", "ONE", "NO", "RTS"},    // no 4-bit words
      {"9600", "300", "ONE", "NO", "RTS"},  // low 8 bits: 44
      {"9600", "8", "ONE5", "NO", "RTS"},   // 1.5 stop bits only with 5 data bits
  };
  for (const auto& args : refused) {
    std::vector<std::string> all = {Pair.a()};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = Tune(all);
    // Every refused setting gets the same message and exit code 4, whether the rate, the data bits
    // or the stop bits are at fault.
    EXPECT_EQ(r.Out, "SetCommState failed with error 87.\n") << args[0] << " " << args[1];
    EXPECT_EQ(r.Code, 4);
  }
  std::string s = Stty(Pair.a());
  EXPECT_NE(s.find("speed 9600 baud"), std::string::npos) << s;
  EXPECT_TRUE(Has(s, "-cstopb"));
}

// Exit code 1 is for a path that cannot be opened, exit code 2 for one that opens but is not a
// serial line.
TEST_F(PortTune, DevicesItCannotUse) {
  TempDir dir;
  WriteWholeFile(dir.file("plain"), "x");
  RunResult r = Tune({dir.file("missing"), "9600", "8", "ONE", "NO", "RTS"});
  EXPECT_EQ(r.Out, "CreateFile failed with error 2.\n");
  EXPECT_EQ(r.Code, 1);
  r = Tune({dir.file("plain"), "9600", "8", "ONE", "NO", "RTS"});
  EXPECT_EQ(r.Out, "GetCommState failed with error 50.\n");
  EXPECT_EQ(r.Code, 2);

  // A line another program holds.
  int held = ::open(Pair.a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An exclusive flock on another descriptor of the same pty makes the tool's open fail with exit
  // code 1; once that descriptor is closed, the same call succeeds.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  r = Tune({Pair.a(), "9600", "8", "ONE", "NO", "RTS"});
  EXPECT_EQ(r.Out, "CreateFile failed with error 5.\n");
  EXPECT_EQ(r.Code, 1);
  ::close(held);
  EXPECT_EQ(Tune({Pair.a(), "9600", "8", "ONE", "NO", "RTS"}).Code, 0);
}
