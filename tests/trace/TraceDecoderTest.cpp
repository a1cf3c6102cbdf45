// The live message decoder, driven byte by byte as the monitor sends its
// text, against a recording trace file set, converter, trigger and screen.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ErrorReport.h"
#include "trace/TraceDecoder.h"

using namespace quv;

namespace {

// Attribute numbers as the fixture's AttrIndex hook builds them, 100 plus the kind, so each shown
// line can be checked for the attribute it was given.
constexpr int kDataAttr = 100 + static_cast<int>(TTraceAttr::Data);
constexpr int kErrorAttr = 100 + static_cast<int>(TTraceAttr::Error);
constexpr int kMsgAttr = 100 + static_cast<int>(TTraceAttr::Msg);

// The fake's TriggerStateText returns this text. A trigger line shown while waiting begins with
// it, followed by the message identity and its direction.
constexpr const char* kWaiting = " Waiting for trigger                   -> Msg =";

// One call of the DisplayLine hook: the text, the attribute index and the row. Row 0 is the
// scrolling area and row 1 is the trigger line in these tests.
struct TShown {
  std::string Text;
  int Attr = 0;
  int Row = 0;
};

// One call of the mode conversion with the data it found collected.
struct TConversion {
  int32_t Mode = 0;
  // Size in bits as passed to ConvertMode; the tests expect eight times Length, e.g. 240 for a
  // 30-byte message.
  uint32_t SizeBits = 0;
  int32_t Length = 0;
  // A copy of the decoder's collected bytes at the moment of the call. It can be longer than
  // Length when the last dump line overshoots, e.g. 32 bytes for 30.
  std::vector<uint8_t> Data;
};

// Trace files, converter and trigger in one recording fake.
class FakeTrace : public ITraceFiles, public ITraceConverter, public ITraceTrigger {
 public:
  // The fixture sets this so Collected can read the decoder's buffer while ConvertMode runs; it
  // must point at a live decoder before any conversion happens.
  const TTraceDecoder* Decoder = nullptr;
  // Names of the calls in order, so a test can check which files were opened and which decoder the
  // index entry chose.
  std::vector<std::string> Calls;
  std::vector<TConversion> Conversions;

  bool OpenOk = true;
  // Index entries by message number. A number that is not present gets a default entry, which the
  // tests treat as "no entry".
  std::map<uint32_t, TModeEntry> MessageEntries;
  std::map<uint32_t, TModeEntry> UserBufferEntries;
  bool ErrorConversion = false;
  bool ErrorTextOk = true;
  bool Triggering = false;
  // Decides each trigger check; by default every kind is accepted.
  std::function<bool(int)> Accept = [](int) { return true; };

  bool OpenTraceFiles() override {
    Log("OpenTraceFiles");
    return OpenOk;
  }
  void CloseTraceFiles() override { Log("CloseTraceFiles"); }
  void OpenNameFiles() override { Log("OpenNameFiles"); }
  void CloseNameFiles() override { Log("CloseNameFiles"); }
  TModeEntry MessageModeEntry(uint32_t number) override { return Entry(MessageEntries, number); }
  TModeEntry UserBufferModeEntry(uint32_t number) override { return Entry(UserBufferEntries, number); }

  // Records the conversion and snapshots the collected bytes through Decoder, so the data seen is
  // what the decoder held at that moment.
  void ConvertMode(int32_t modeIndex, uint16_t startByte, uint8_t startBit, bool fixedLength, uint32_t sizeBits,
                   uint8_t packType, int level, const std::string& namePrefix, int32_t length) override {
    // A message is always converted from its start, unpacked, at level 0.
    EXPECT_EQ(startByte, 0);
    EXPECT_EQ(startBit, 0);
    EXPECT_FALSE(fixedLength);
    EXPECT_EQ(packType, 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(namePrefix, "");
    Log("ConvertMode " + std::to_string(modeIndex) + " " + std::to_string(length));
    // Collected reads DataBuffer now, before the decoder empties it after the conversion returns.
    Conversions.push_back({modeIndex, sizeBits, length, Collected()});
  }
  void DecodeMbidList() override { Log("DecodeMbidList"); }
  void DecodeMbidRecords() override { Log("DecodeMbidRecords"); }
  void DecodeDss1() override { Log("DecodeDss1"); }
  bool ErrorConversionOn() const override { return ErrorConversion; }
  bool DecodeErrorMessage() override {
    Log("DecodeErrorMessage");
    return ErrorTextOk;
  }

  bool TriggerOn() const override { return Triggering; }
  bool TriggerCheck(int kind) override { return Accept(kind); }
  std::string TriggerStateText() const override { return kWaiting; }
  void ResetTrigger() override { Log("ResetTrigger"); }

  // The first DataLength bytes of the decoder's DataBuffer. It dereferences Decoder, so it is
  // valid only after the fixture has set that pointer.
  std::vector<uint8_t> Collected() const {
    return {Decoder->DataBuffer.begin(), Decoder->DataBuffer.begin() + Decoder->DataLength};
  }

 private:
  void Log(std::string text) { Calls.push_back(std::move(text)); }
  // Logs every lookup, found or not, as "Entry n". This is why every expected call list in the
  // conversion tests begins with such an entry.
  TModeEntry Entry(const std::map<uint32_t, TModeEntry>& entries, uint32_t number) {
    Log("Entry " + std::to_string(number));
    auto it = entries.find(number);
    return it != entries.end() ? it->second : TModeEntry{};
  }
};

// An entry found with the given mode index. Negative values select the special decoders listed in
// IndexEntriesChooseTheDecoder.
TModeEntry Found(int32_t entry) { return {TModeEntry::Found, entry, 0, ""}; }

// An 80-column line with texts placed at their 1-based columns.
std::string Columns(std::initializer_list<std::pair<size_t, std::string>> parts) {
  // Starts from 80 spaces, and each text overwrites from its 1-based column. Column 14, for
  // example, writes from index 13.
  std::string line(80, ' ');
  for (const auto& [col, text] : parts) line.replace(col - 1, text.size(), text);
  return line;
}

// Header lines of the three layouts; every one ends with its time at column 80.
const std::string kOlderHeader = Columns({{1, "00119"},
                                          {14, "0123_4567"},
                                          {24, "0ABC_0001"},
                                          {34, "1E10"},
                                          {39, "2800"},
                                          {44, "...."},
                                          {49, "....:...."},
                                          {59, "...."},
                                          {65, "SND"},
                                          {70, "12:34:56.78"}});
// Column-17 layout. The length field 2023 and the user buffer size 0018 give an expected message
// length of 0x20 - 8 = 24 bytes. The 10-digit time is shown with a trailing 0.
const std::string kNewer17Header = Columns({{1, "01234"},
                                            {17, "8001_0002"},
                                            {27, "0002_0003"},
                                            {37, "2023"},
                                            {42, "1E04"},
                                            {47, "0001"},
                                            {52, "1234:5678"},
                                            {62, "0018"},
                                            {67, "RCV"},
                                            {71, "1234567890"}});
// Column-18 layout with a one-letter direction. Its length 0x0A, less the 2 that the path takes,
// leaves 8 bytes of expected data.
const std::string kNewer18Header = Columns({{1, "00042"},
                                            {18, "7001_0002"},
                                            {28, "0003_0004"},
                                            {38, "0A30"},
                                            {43, "3A00"},
                                            {48, "0007"},
                                            {53, "....:...."},
                                            {63, "...."},
                                            {68, "D"},
                                            {70, "23:59:59.99"}});
// The older layout with its message name on the line before.
const std::string kOlderTwoLineHeader = Columns({{1, "MSG:"},
                                                 {14, "0123_4567"},
                                                 {24, "0ABC_0001"},
                                                 {34, "0850"},
                                                 {39, "0F01"},
                                                 {44, "...."},
                                                 {49, "....:...."},
                                                 {59, "...."},
                                                 {65, "RCV"},
                                                 {70, "00:00:01.00"}});

// Dump and header lines arrive ended by CR LF, as the monitor sends them.
std::string Crlf(const std::string& line) { return line + "\r\n"; }

class TraceDecoderTest : public ::testing::Test {
 protected:
  // Header, message buffer and user buffer display are switched on. The decoder is turned on so
  // every test starts converting, and the call log is then cleared so each test sees only its own
  // calls.
  TraceDecoderTest() {
    Settings.DisplayMsgHeader = 1;
    Settings.DisplayMsgBuffer = 1;
    Settings.DisplayUserBuffer = 1;
    Fake.Decoder = &Decoder;
    Decoder.TraceOn();
    Fake.Calls.clear();
  }

  // Builds the decoder's hooks. Each one records into a fixture member through the captured this,
  // so the tests can inspect what was shown, reported, armed or scrolled.
  TTraceOutput Output() {
    TTraceOutput out;
    out.DisplayLine = [this](std::string_view text, int attr, int row) {
      Shown.push_back({std::string(text), attr, row});
    };
    out.AttrIndex = [](TTraceAttr kind) { return 100 + static_cast<int>(kind); };
    out.ReportError = [this](int kind, uint32_t code, const std::string& text) {
      Reports.emplace_back(kind, code, text);
    };
    out.ArmIdleTimer = [this](int ticks) { IdleArms.push_back(ticks); };
    // Cancelled reports Cancel and ClearCancel resets it; SwitchingConversionOnAndOff expects
    // TraceOn to clear it.
    out.Cancelled = [this] { return Cancel; };
    out.ClearCancel = [this] { Cancel = false; };
    out.SetScrollTop = [this](int row) { ScrollTop = row; };
    out.MiniTraceOn = [this] { return MiniTrace; };
    return out;
  }

  // Characters go in one at a time, as the monitor sends them. The cast keeps bytes above 0x7F
  // from turning negative.
  void Feed(std::string_view text) {
    for (char c : text) Decoder.CollectTraceChar(static_cast<uint8_t>(c));
  }
  void FeedLines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) Feed(Crlf(l));
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TShown& s : Shown) texts.push_back(s.Text);
    return texts;
  }
  std::vector<uint8_t> Collected() const { return Fake.Collected(); }

  TSettingsRec Settings;
  FakeTrace Fake;
  std::vector<TShown> Shown;
  std::vector<std::tuple<int, uint32_t, std::string>> Reports;
  std::vector<int> IdleArms;
  bool Cancel = false;
  bool MiniTrace = false;
  int ScrollTop = 1;
  // Declared last because members are built in declaration order. Settings, Fake and the vectors
  // that the Output hooks write into must already exist when the decoder is constructed.
  TTraceDecoder Decoder{Settings, Fake, Fake, Fake, Output()};
};

// ------------------------------------------------------------ headers

TEST_F(TraceDecoderTest, HeaderLayoutsShowTheirFields) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Shown;
    bool Newer;
    int32_t Expected;
    int32_t UserBuffer;
    uint32_t Number;
  };
  const TCase cases[] = {
      {"older",
       {kOlderHeader},
       {"Message identity       = 00119           ", "Message direction      = SND", "Message type           = Basic",
        "Message source         = 0123_4567", "Message destination    = 0ABC_0001", "Message length         = 1E",
        "Message routing        = internal", "Message priority       = 2", "Message flags          = 00",
        "Message time           = 12:34:56.78"},
       false,
       0x1E,
       0,
       119},
      {"newer at 17 (time gets a 0, size takes 8)",
       {kNewer17Header},
       {"Message identity       = 01234           ", "Message direction      = RCV",
        "Message type           = Directed to", "Message source         = 8001_0002",
        "Message destination    = 0002_0003", "Message length         = 20",
        "Message routing        = external virtual", "Message priority       = 1", "Message flags          = 04",
        "Message path           = 0001", "Message buffer pointer = 1234:5678", "Message buffer size    = 0018",
        "Message time           = 12345678900"},
       true,
       0x20 - 8,
       0x18,
       1234},
      {"newer at 18 (one direction letter, a path takes 2)",
       {kNewer18Header},
       {"Message identity       = 00042           ", "Message direction      = D",
        "Message type           = Basic onto for", "Message source         = 7001_0002",
        "Message destination    = 0003_0004", "Message length         = 0A",
        "Message routing        = external data link", "Message priority       = 3", "Message flags          = 00",
        "Message path           = 0007", "Message time           = 23:59:59.99"},
       true,
       0x0A - 2,
       0,
       42},
      {"older, named on the line before",
       {"00777", kOlderTwoLineHeader},
       {"Message identity       = 00777           ", "Message direction      = RCV",
        "Message type           = OS-OS request", "Message source         = 0123_4567",
        "Message destination    = 0ABC_0001", "Message length         = 08", "Message routing        = 5",
        "Message priority       = 0", "Message flags          = 01", "Message time           = 00:00:01.00"},
       false,
       8,
       0,
       777},
  };
  // The decoder is not reset between cases, so each header replaces the state left by the one
  // before. Shown is cleared so that only the current header's lines are compared.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Shown.clear();
    FeedLines(c.Lines);
    EXPECT_EQ(Texts(), c.Shown);
    // Every converted header line carries the Msg attribute, whatever its field.
    for (const TShown& s : Shown) EXPECT_EQ(s.Attr, kMsgAttr);
    EXPECT_EQ(Decoder.NewHeaderFormat, c.Newer);
    EXPECT_EQ(Decoder.ExpectedLength, c.Expected);
    EXPECT_EQ(Decoder.UserBufferSize, c.UserBuffer);
    EXPECT_EQ(Decoder.MsgNumber, c.Number);
    EXPECT_TRUE(Decoder.HeaderShown);
  }
}

TEST_F(TraceDecoderTest, HeaderWithDisplayOffIsShownAsReceived) {
  Settings.DisplayMsgHeader = 0;
  // With header display off, each header line passes through whole and in order, still with the
  // Msg attribute.
  FeedLines({kNewer18Header, kOlderHeader});
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[0].Text, kNewer18Header);
  EXPECT_EQ(Shown[1].Text, kOlderHeader);
  EXPECT_EQ(Shown[1].Attr, kMsgAttr);
}

TEST_F(TraceDecoderTest, LinesOfEightyCharactersKeepTheirLastCharacter) {
  Settings.DisplayMsgHeader = 0;
  // A full line is complete with its 80th character; the line end after it
  // adds no empty line. One character more starts the next line.
  const std::string plain(80, 'x');
  // kOlderHeader is exactly 80 characters, so the CR LF after it must not add an empty line; plain
  // + "yz" gives a full line and then "yz" on its own line.
  Feed(kOlderHeader);
  Feed("\r\n");
  Feed(plain + "\r\n");
  Feed(plain + "yz\r\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{kOlderHeader, plain, plain, "yz"}));
  // The time field is still read from a header that is shown raw.
  EXPECT_EQ(Decoder.MsgTime, "12:34:56.78");

  // A user buffer line that fills the line keeps its collection open.
  Shown.clear();
  Fake.MessageEntries[119] = Found(7);
  Fake.UserBufferEntries[119] = Found(8);
  // Length field 10 and a user buffer of 0x40 = 64 bytes announced at column 59.
  const std::string header = Columns({{1, "00119"},
                                      {14, "0123_4567"},
                                      {24, "0ABC_0001"},
                                      {34, "1010"},
                                      {39, "2800"},
                                      {44, "...."},
                                      {49, "....:...."},
                                      {59, "0040"},
                                      {65, "SND"},
                                      {70, "12:34:56.78"}});
  const std::string ubuf = "UBUF 0101 0202 0303 0404 0505 0606 0707 0808 0909 0A0A 0B0B 0C0C 0D0D 0E0E 0F0F";
  // Each UBUF line carries 15 words, 30 bytes; with the trailing space it is exactly 80
  // characters.
  ASSERT_EQ(ubuf.size(), 79u);
  FeedLines({header, "DATA = 1111 2222 3333 4444"});
  Feed(ubuf + " \r\n");  // 80 characters, then CR LF
  Feed(ubuf + " \r\n");
  // Two lines hold 60 of the 64 announced bytes, so the user buffer collection stays open even
  // though each line filled its 80 columns.
  EXPECT_FALSE(Decoder.UbufDone);
  EXPECT_EQ(Decoder.DataLength, 60);
  // Four more bytes reach 64, so the second conversion uses the user buffer entry 8 with length
  // 64.
  FeedLines({"UBUF 1010 1111"});  // 64 bytes: complete
  ASSERT_EQ(Fake.Conversions.size(), 2u);
  EXPECT_EQ(Fake.Conversions[1].Mode, 8);
  EXPECT_EQ(Fake.Conversions[1].Length, 64);
  EXPECT_EQ(Fake.Conversions[1].Data.size(), 64u);
}

TEST_F(TraceDecoderTest, MessageNumbersAreTheLeadingDigitsAndLettersAToF) {
  // Each character is worth its code - 48: "A" counts 17, "F" 22.
  const std::tuple<std::string, uint32_t> names[] = {
      {"00119", 119},      {" 00042 ", 42},
      {"00042 SETUP", 42}, {"00042SETUP", 42},
      {"0011A", 127},      {"00F", 22},
      {"12 34", 12},       {"", 0},
      {"SETUP", 0},        {"4294967295", 4294967295u},
      {"4294967296", 0},   {"99999999999999999999", 0},
  };
  // Worked example: "0011A" reads as 0, 0, 1, 1, then A worth 17, so 110 + 17 = 127; "00F" gives
  // 22. Reading stops at the first other character ("12 34" gives 12). A value past 32 bits, such
  // as 4294967296, gives 0, and so does a name with no leading digit.
  for (const auto& [name, number] : names) EXPECT_EQ(MessageNumberOf(name), number) << name;

  // Such a message picks the index entry of its number.
  Fake.MessageEntries[127] = Found(5);
  std::string header = kOlderHeader;
  // Puts 0011A into the identity field so that the index lookup uses 127.
  header.replace(0, 5, "0011A");
  // The two DATA lines give 15 words, 30 bytes, which meets the 0x1E length, so the message
  // converts.
  FeedLines({header, "DATA = 0100 0200 0300 0400 0500 0600 0700 0800", "DATA = 0900 0A00 0B00 0C00 0D00 0E00 0F00"});
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown[0].Text, "Message identity       = 0011A           ");
  EXPECT_EQ(Decoder.MsgNumber, 127u);
  ASSERT_EQ(Fake.Conversions.size(), 1u);
  EXPECT_EQ(Fake.Conversions[0].Mode, 5);
}

// ------------------------------------------------------------ dump lines

TEST_F(TraceDecoderTest, DumpLinesGatherTheirBytes) {
  struct TCase {
    std::string Line;
    std::vector<uint8_t> Bytes;
  };
  // Words are stored low byte first ("1234" gives 0x34, then 0x12); two-digit groups are single
  // bytes. A WOR line whose values are spaced as bytes is read as bytes.
  const TCase cases[] = {
      {"DATA = 1234 ABCD XX12", {0x34, 0x12, 0xCD, 0xAB, 0x12, 0x00}},
      {"   DATA = 0a0B", {0x0B, 0x0A}},
      {"DATA = 12 34 ab", {0x12, 0x34, 0xAB}},
      {"DATA 1234 5678", {0x34, 0x12, 0x78, 0x56}},
      {"UBUF 0102 0304", {0x02, 0x01, 0x04, 0x03}},
      {"BUFF 0102 0304", {0x02, 0x01, 0x04, 0x03}},
      {"WOR 0001F000 0000: 0102 0304 XXFF", {0x02, 0x01, 0x04, 0x03, 0xFF, 0x00}},
      {"BYT 0001F000 0000: 01 02 FF", {0x01, 0x02, 0xFF}},
      {"  BYT 0001F000 00: 01 02 FF", {0x01, 0x02, 0xFF}},
      {"WOR 0001F000 0000: 01 02 FF", {0x01, 0x02, 0xFF}},  // spaced as bytes: read as bytes
      // Invalid groups keep their place, so the following values stay in line.
      {"DATA = 12G4 5678 ABC", {0x00, 0x00, 0x78, 0x56}},
      {"DATA = 1Z 34 X5", {0x00, 0x34, 0x00}},
      {"DATA = XX", {}},
  };
  // A message of 0xFF bytes is pending; a user buffer of 0x40 announced.
  const std::string header = Columns({{1, "00119"},
                                      {14, "0123_4567"},
                                      {24, "0ABC_0001"},
                                      {34, "FF10"},
                                      {39, "2800"},
                                      {44, "...."},
                                      {49, "....:...."},
                                      {59, "0040"},
                                      {65, "SND"},
                                      {70, "12:34:56.78"}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    // Each case sends the header again before its dump line, and the expectation holds only that
    // case's own bytes.
    FeedLines({header, c.Line});
    EXPECT_EQ(Collected(), c.Bytes);
  }
  // No case reaches 0xFF bytes, so nothing is converted.
  EXPECT_TRUE(Fake.Conversions.empty());
}

TEST_F(TraceDecoderTest, MessageSpreadOverSeveralDataLines) {
  Fake.MessageEntries[119] = Found(0x123);
  // Eight words are 16 bytes of the 0x1E = 30 expected, so no conversion happens yet.
  FeedLines({kOlderHeader, "DATA = 0100 0200 0300 0400 0500 0600 0700 0800"});
  EXPECT_TRUE(Fake.Conversions.empty());
  EXPECT_EQ(Decoder.DataLength, 16);
  // The second line brings the total to 32 bytes, which covers 30. The conversion uses length 30
  // and SizeBits 30 * 8 = 240, and the data holds all 32 bytes.
  FeedLines({"DATA = 0900 0A00 0B00 0C00 0D00 0E00 0F00 1000"});
  ASSERT_EQ(Fake.Conversions.size(), 1u);
  const TConversion& c = Fake.Conversions[0];
  EXPECT_EQ(c.Mode, 0x123);
  EXPECT_EQ(c.Length, 30);
  EXPECT_EQ(c.SizeBits, 240u);
  ASSERT_EQ(c.Data.size(), 32u);
  // Low byte first: "0100" gives 0x00, 0x01, so odd indexes hold i/2 + 1 and even indexes hold 0.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(c.Data[i], i % 2 ? i / 2 + 1 : 0) << i;
  // The mode 0x123 appears in the log as 291.
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"Entry 119", "ConvertMode 291 30"}));
  // After the conversion the buffer is empty and no message name is pending.
  EXPECT_EQ(Decoder.DataLength, 0);
  EXPECT_TRUE(Decoder.PendingMsgName.empty());

  // The message is complete: a further dump line is shown as it came.
  Shown.clear();
  FeedLines({"DATA = 1100 1200"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"DATA = 1100 1200"}));
  EXPECT_EQ(Shown[0].Attr, kDataAttr);
  EXPECT_EQ(Fake.Conversions.size(), 1u);
}

TEST_F(TraceDecoderTest, DataWithoutPendingMessageIsShown) {
  // With no header before them, dump lines are shown as they came and nothing is collected.
  FeedLines({"DATA = 0100 0200", "  DATA 0300"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"DATA = 0100 0200", "  DATA 0300"}));
  EXPECT_EQ(Decoder.DataLength, 0);

  // With the message buffer display off the data is not converted, and
  // the message ends all the same.
  Settings.DisplayMsgBuffer = 0;
  Fake.MessageEntries[42] = Found(1);
  // Four words are the 8 bytes that this header expects; the message ends without a conversion
  // because buffer display is off.
  FeedLines({kNewer18Header, "DATA = 0100 0200 0300 0400"});
  EXPECT_TRUE(Fake.Conversions.empty());
  EXPECT_TRUE(Decoder.PendingMsgName.empty());
  EXPECT_EQ(Decoder.DataLength, 0);
}

TEST_F(TraceDecoderTest, UserBufferFollowsItsMessage) {
  Fake.MessageEntries[1234] = Found(10);
  Fake.UserBufferEntries[1234] = Found(20);
  // 24 bytes of message data, then a user buffer of 0x18 bytes.
  FeedLines({kNewer17Header, "DATA = 0101 0202 0303 0404 0505 0606 0707 0808", "DATA = 0909 0A0A 0B0B 0C0C",
             "UBUF A1A2 A3A4 A5A6 A7A8 A9AA ABAC ADAE AFB0"});
  // Only 16 of the 24 user buffer bytes have arrived, so only the message has been converted.
  ASSERT_EQ(Fake.Conversions.size(), 1u);
  EXPECT_FALSE(Decoder.UbufDone);
  FeedLines({"UBUF B1B2 B3B4 B5B6 B7B8"});
  ASSERT_EQ(Fake.Conversions.size(), 2u);
  EXPECT_EQ(Fake.Conversions[0].Mode, 10);
  EXPECT_EQ(Fake.Conversions[0].Length, 24);
  EXPECT_EQ(Fake.Conversions[1].Mode, 20);
  EXPECT_EQ(Fake.Conversions[1].Length, 24);
  EXPECT_EQ(Fake.Conversions[1].SizeBits, 192u);
  ASSERT_EQ(Fake.Conversions[1].Data.size(), 24u);
  // "A1A2" is stored low byte first, so 0xA2 comes first; the last word "B7B8" puts 0xB7 at index
  // 23.
  EXPECT_EQ(Fake.Conversions[1].Data[0], 0xA2);
  EXPECT_EQ(Fake.Conversions[1].Data[23], 0xB7);
  EXPECT_TRUE(Decoder.UbufDone);
  // Each conversion makes its own index lookup: the message index first, then the user buffer
  // index.
  EXPECT_EQ(Fake.Calls,
            (std::vector<std::string>{"Entry 1234", "ConvertMode 10 24", "Entry 1234", "ConvertMode 20 24"}));
}

TEST_F(TraceDecoderTest, UserBufferEndsEarly) {
  Fake.MessageEntries[1234] = Found(10);
  Fake.UserBufferEntries[1234] = Found(20);
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    int32_t Length;  // of the user buffer conversion
    std::vector<std::string> ShownAfter;
  };
  const TCase cases[] = {
      // An ordinary line closes the collection with what it holds.
      {"closed by a line", {"UBUF A1A2 A3A4", "<"}, 4, {"<"}},
      {"closed by a blank line", {"UBUF A1A2 A3A4 A5A6", ""}, 6, {}},
      {"closed by the next header", {"UBUF A1A2", kNewer18Header}, 2, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case begins a fresh message of 24 data bytes, which converts at once. Clearing the list
    // leaves only the user buffer conversion that the closing line causes.
    FeedLines({kNewer17Header, "DATA = 0101 0202 0303 0404 0505 0606 0707 0808", "DATA = 0909 0A0A 0B0B 0C0C"});
    Fake.Conversions.clear();
    Shown.clear();
    FeedLines(c.Lines);
    ASSERT_EQ(Fake.Conversions.size(), 1u);
    EXPECT_EQ(Fake.Conversions[0].Mode, 20);
    EXPECT_EQ(Fake.Conversions[0].Length, c.Length);
    EXPECT_EQ(Fake.Conversions[0].Data.size(), static_cast<size_t>(c.Length));
    EXPECT_TRUE(Decoder.UbufDone);
    // In the header case, what is shown next depends on the new header, so it is not compared.
    if (!c.ShownAfter.empty()) {
      EXPECT_EQ(Texts(), c.ShownAfter);
    }
  }
}

TEST_F(TraceDecoderTest, BuffLinesAreCutTo32Bytes) {
  Fake.MessageEntries[119] = Found(7);
  Fake.UserBufferEntries[119] = Found(8);
  std::string header = kOlderHeader;
  header.replace(58, 4, "0040");  // a user buffer of 0x40 bytes
  header.replace(33, 2, "08");    // no message data beyond the header
  // One BUFF line is 16 bytes, not enough to convert.
  FeedLines({header, "BUFF 0101 0202 0303 0404 0505 0606 0707 0808"});
  EXPECT_TRUE(Fake.Conversions.empty());
  // With 32 bytes the BUFF collection ends even though 0x40 was announced, and UserBufferSize is
  // cut to 32.
  FeedLines({"BUFF 0909 0A0A 0B0B 0C0C 0D0D 0E0E 0F0F 1010"});
  ASSERT_EQ(Fake.Conversions.size(), 1u);
  EXPECT_EQ(Fake.Conversions[0].Mode, 8);
  EXPECT_EQ(Fake.Conversions[0].Length, 32);
  EXPECT_EQ(Decoder.UserBufferSize, 32);
  EXPECT_EQ(Decoder.DataLength, 0);
}

// ------------------------------------------------------------ garbled input

TEST_F(TraceDecoderTest, FiveThousandBytesNeverOverflow) {
  Fake.MessageEntries[119] = Found(1);
  // Byte dumps are kept collected: 250 lines of 20 bytes.
  std::string line = "BYT 0001F000 0000:";
  // 20 bytes per line, so 250 lines feed 5000 bytes.
  for (int i = 0; i < 20; ++i) line += " 5A";
  for (int i = 0; i < 250; ++i) {
    // The last line ends in C3, which shows where the final values land once the limit is reached.
    if (i == 249) line.replace(line.size() - 2, 2, "C3");
    FeedLines({line});
    // Checked after every line, not only at the end.
    ASSERT_LT(Decoder.DataLength, kDataLimit);
  }
  // The warning is shown once; the last values overwrite the last byte
  // collected, and nothing is stored beyond DataLength.
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(kDataTooLongText)}));
  EXPECT_EQ(Shown[0].Attr, kErrorAttr);
  EXPECT_EQ(Decoder.DataLength, kDataLimit - 1);
  EXPECT_EQ(Decoder.DataBuffer[kDataLimit - 2], 0xC3);
  EXPECT_EQ(Decoder.DataBuffer[kDataLimit - 1], 0);

  // Word dumps: DataLength stays even, the last whole word is overwritten.
  Decoder.Reset();
  std::string words = "WOR 0001F000 0000:";
  // 12 words, 24 bytes per line.
  for (int i = 0; i < 12; ++i) words += " 1234";
  for (int i = 0; i < 180; ++i) {
    if (i == 179) words.replace(words.size() - 4, 4, "5678");
    FeedLines({words});
    // Checked after every line, so no odd length appears midway.
    ASSERT_EQ(Decoder.DataLength % 2, 0);
  }
  EXPECT_EQ(Decoder.DataLength, kDataLimit - 1);
  // The last word "5678" is stored low byte first, 0x78 then 0x56, just below the final position.
  EXPECT_EQ(Decoder.DataBuffer[kDataLimit - 3], 0x78);
  EXPECT_EQ(Decoder.DataBuffer[kDataLimit - 2], 0x56);
  EXPECT_EQ(Decoder.DataBuffer[kDataLimit - 1], 0);

  // 5000 bytes of message data: the message ends at its length, the rest
  // is shown as it came.
  Shown.clear();
  std::string header = kOlderHeader;
  // A length of 0xFF for the following data.
  header.replace(33, 2, "FF");
  FeedLines({header});
  const std::string data = "DATA = 0102 0304 0506 0708 090A 0B0C 0D0E 0F10";
  // 5000 / 16 + 1 = 313 lines of 16 bytes each.
  for (int i = 0; i < 5000 / 16 + 1; ++i) {
    FeedLines({data});
    // The collection may overshoot the length by at most the one line that completes it.
    ASSERT_LE(Decoder.DataLength, 0xFF + 16);
  }
  ASSERT_EQ(Fake.Conversions.size(), 1u);
  // After 16 lines, 256 bytes cover 0xFF = 255, so the single conversion has length 255 and 256
  // bytes of data.
  EXPECT_EQ(Fake.Conversions[0].Length, 0xFF);
  EXPECT_EQ(Fake.Conversions[0].Data.size(), 256u);
  // The 10 lines of the older header layout plus the 313 - 16 = 297 data lines that arrive after
  // the message has ended.
  EXPECT_EQ(Shown.size(), 10u + 5000 / 16 + 1 - 16);
}

TEST_F(TraceDecoderTest, OverLongLinesAreCutAt80) {
  const std::string text(200, 'q');
  Feed(text + "\r\n");
  // 200 characters are split into lines of 80, 80 and 40.
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(80, 'q'), std::string(80, 'q'), std::string(40, 'q')}));

  // A dump line beyond 80 characters: the rest comes as a line of its own
  // and nothing is stored outside the buffer.
  Shown.clear();
  std::string header = kOlderHeader;
  header.replace(33, 2, "FF");
  FeedLines({header});
  std::string data = "DATA =";
  for (int i = 0; i < 60; ++i) data += " ABCD";
  FeedLines({data});
  // "DATA =" is 6 characters and each " ABCD" is 5, so the first 80 characters hold 14 whole
  // words, 28 bytes; the rest comes as a line of its own.
  EXPECT_EQ(Decoder.DataLength, 14 * 2);
  EXPECT_LE(Decoder.DataLength, kDataLimit);

  // A position spoilt by another user of the line is brought back in range.
  Shown.clear();
  // A position past the line end: the expected output is a full 80-character line first, then
  // "ab".
  Decoder.TracePos = 500;
  Feed("ab\r\n");
  // A negative position: "cd" still comes out as a line of its own.
  Decoder.TracePos = -3;
  Feed("cd\r\n");
  ASSERT_EQ(Shown.size(), 3u);
  EXPECT_EQ(Shown[0].Text.size(), 80u);
  EXPECT_EQ(Shown[1].Text, "ab");
  EXPECT_EQ(Shown[2].Text, "cd");
}

// ------------------------------------------------------------ other lines

TEST_F(TraceDecoderTest, OtherLinesPassUnchanged) {
  // Each input runs alone. A backspace removes the character before it, control characters are
  // dropped and bytes above 0x7F are kept. A blank line or a short numbered line shows nothing.
  const std::tuple<std::string, std::vector<std::string>> cases[] = {
      {"Hello world\r\n", {"Hello world"}},
      {"  <\r\n", {"  <"}},
      {"1234> DISP\r\n", {"1234> DISP"}},              // a numbered prompt
      {"     123 seconds\r\n", {"     123 seconds"}},  // a number further in
      {"Helx\bp\r\n", {"Help"}},
      {"\b\bA\x01\x1b\r\n", {"A"}},
      {"00119\r\n", {}},  // a short numbered line names a message
      {"        \r\n\r\n", {}},
      {"WORK DONE\r\n", {"WORK DONE"}},
      {"DAT = 12\r\n", {"DAT = 12"}},
      {"\xe4\xf6\x7f\r\n", {"\xe4\xf6\x7f"}},
  };
  for (const auto& [input, shown] : cases) {
    SCOPED_TRACE(input);
    Shown.clear();
    Feed(input);
    EXPECT_EQ(Texts(), shown);
    for (const TShown& s : Shown) {
      EXPECT_EQ(s.Attr, kDataAttr);
      // Pass-through lines are always in the scrolling row with the Data attribute.
      EXPECT_EQ(s.Row, 0);
    }
  }
  // A line of 79 characters without the header's underscores is shown too.
  Shown.clear();
  // 79 characters is one short of the header width, and the line has no underscores, so it is not
  // read as a header.
  const std::string wide = "X" + std::string(78, '-');
  FeedLines({wide});
  EXPECT_EQ(Texts(), (std::vector<std::string>{wide}));
  // No index lookup or file call was made for any of these lines.
  EXPECT_TRUE(Fake.Calls.empty());
}

TEST_F(TraceDecoderTest, IdleTimeShowsAPrompt) {
  // A prompt without a line end is held back; each character fed arms the idle timer.
  Feed("<");
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(IdleArms, (std::vector<int>{kTraceIdleTicks}));
  // On timeout the held prompt is shown as a line.
  Decoder.IdleTimeout();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"<"}));
  EXPECT_EQ(Shown[0].Attr, kDataAttr);
  // Nothing is left to show, and the line end that follows adds nothing.
  Decoder.IdleTimeout();
  Feed("\r\n");
  EXPECT_EQ(Shown.size(), 1u);
  // What comes next is a line of its own.
  Feed("DISP;\r\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"<", "DISP;"}));
  // One arm per character: 1 for "<", 2 for CR LF and 7 for "DISP;\r\n" make 10.
  EXPECT_EQ(IdleArms.size(), 10u);
}

TEST_F(TraceDecoderTest, IdleTimeClosesAnOpenUserBufferFirst) {
  Fake.MessageEntries[1234] = Found(10);
  Fake.UserBufferEntries[1234] = Found(20);
  FeedLines(
      {kNewer17Header, "DATA = 0101 0202 0303 0404 0505 0606 0707 0808", "DATA = 0909 0A0A 0B0B 0C0C", "UBUF A1A2"});
  Feed("<");
  Fake.Calls.clear();
  Shown.clear();
  // The timeout converts those 2 bytes with the user buffer entry before it shows "<".
  Decoder.IdleTimeout();
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"Entry 1234", "ConvertMode 20 2"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"<"}));
}

// ------------------------------------------------------------ conversion

TEST_F(TraceDecoderTest, IndexEntriesChooseTheDecoder) {
  struct TCase {
    const char* Name;
    uint8_t Monitor;  // KestalType
    TModeEntry Entry;
    std::string Data;
    std::vector<std::string> Calls;
    std::vector<std::string> Dump;
  };
  // Plain data that does not have the shape the MBID cases require.
  const std::string plain = "DATA = 0100 0302 0504 0706";
  const std::string tq32Mbid = "DATA = 8281 0100 0000 0000";
  const std::string tq34Mbid = "DATA = FF80 0200 FF78 0000";
  // The dump that the plain data produces when it is not converted.
  const std::vector<std::string> dump = {"           DATA 0100 0302 0504 0706"};
  const TModeEntry notOpen{TModeEntry::NotOpen, 0, 0, "trace.msg"};
  // The code 23 is carried into the FileAccess report.
  const TModeEntry readError{TModeEntry::ReadError, 0, 23, ""};
  const TCase cases[] = {
      {"a mode", 0, Found(5), plain, {"ConvertMode 5 8"}, {}},
      {"no mode: dump", 0, Found(-1), plain, {}, dump},
      {"MBID on TQ31", 0, Found(-2), plain, {"DecodeMbidList"}, {}},
      {"MBID on TQ32", 1, Found(-2), tq32Mbid, {"DecodeMbidList"}, {}},
      {"MBID on TQ32 not shaped as one", 1, Found(-2), plain, {}, dump},
      {"MBID on TQ34", 2, Found(-2), tq34Mbid, {"DecodeMbidRecords"}, {}},
      {"MBID on TQ34 not shaped as one", 2, Found(-2), plain, {}, dump},
      {"TQ34 records whatever the index says", 2, Found(5), tq34Mbid, {"DecodeMbidRecords"}, {}},
      {"DSS1", 0, Found(-3), plain, {"DecodeDss1"}, {}},
      {"kind 3", 0, Found(-4), plain, {}, {}},
      {"kind 4", 0, Found(-5), plain, {}, {}},
      {"kind 5", 0, Found(-6), plain, {}, dump},
      {"an unknown code", 0, Found(-9), plain, {}, dump},
      {"no entry", 0, TModeEntry{}, plain, {}, {}},
      {"index not open", 0, notOpen, plain, {}, {}},
      {"read error", 0, readError, plain, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The monitor type and the index entry change per case; the two-line header always names
    // message 777.
    Settings.KestalType = c.Monitor;
    Fake.MessageEntries[777] = c.Entry;
    // "00777" alone is held as the pending name, and the "MSG:" header line that follows takes it.
    FeedLines({"00777", kOlderTwoLineHeader});
    Fake.Calls.clear();
    Shown.clear();
    Reports.clear();
    FeedLines({c.Data});
    // Every case starts with the index lookup, then whatever decoder the entry chose.
    std::vector<std::string> calls = {"Entry 777"};
    calls.insert(calls.end(), c.Calls.begin(), c.Calls.end());
    EXPECT_EQ(Fake.Calls, calls);
    EXPECT_EQ(Texts(), c.Dump);
    // Whichever path is taken, the collected bytes are gone afterwards.
    EXPECT_EQ(Decoder.DataLength, 0);
  }
  // The failures of the index are reported once per message.
  Fake.MessageEntries[777] = notOpen;
  Reports.clear();
  FeedLines({"00777", kOlderTwoLineHeader, plain});
  Fake.MessageEntries[777] = readError;
  FeedLines({"00777", kOlderTwoLineHeader, plain});
  EXPECT_EQ(Reports, (std::vector<std::tuple<int, uint32_t, std::string>>{{rk::FileOpen, 0, "trace.msg"},
                                                                          {rk::FileAccess, 23, "MSG Index File"}}));
  Fake.UserBufferEntries[777] = readError;
  Reports.clear();
  // Setting the number and a 2-byte collection directly drives ConvertCollected for the user
  // buffer, whose failure names the user buffer index.
  Decoder.MsgNumber = 777;
  Decoder.DataLength = 2;
  Decoder.ConvertCollected(kWhichUserBuffer);
  EXPECT_EQ(Reports,
            (std::vector<std::tuple<int, uint32_t, std::string>>{{rk::FileAccess, 23, "Userbuffer Index File"}}));
}

TEST_F(TraceDecoderTest, DumpWritesEightWordsPerLine) {
  // Bytes 0x10 to 0x22.
  for (uint8_t i = 0; i < 19; ++i) Decoder.DataBuffer[i] = static_cast<uint8_t>(0x10 + i);
  Decoder.DataLength = 19;
  // Eight words per line, each printed with its second byte first ("1110" from 0x10, 0x11); the
  // odd last byte 0x22 is printed as 0022.
  Decoder.DumpCollected(kWhichMessage);
  Decoder.DataLength = 3;
  // Three bytes give "1110 0012" under the UBUF tag.
  Decoder.DumpCollected(kWhichUserBuffer);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"           DATA 1110 1312 1514 1716 1918 1B1A 1D1C 1F1E",
                                               "           DATA 2120 0022", "           UBUF 1110 0012"}));
  EXPECT_EQ(Decoder.DataLength, 0);
  // Esc stops it.
  Shown.clear();
  Decoder.DataLength = 19;
  // With Cancel already set nothing is shown, yet the buffer is still emptied.
  Cancel = true;
  Decoder.DumpCollected(kWhichMessage);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(Decoder.DataLength, 0);
}

TEST_F(TraceDecoderTest, ErrorMessagesGoToTheErrorDecoder) {
  Fake.ErrorConversion = true;
  Fake.MessageEntries[119] = Found(3);
  struct TCase {
    bool TextOk;
    std::vector<std::string> Shown;
  };
  const TCase cases[] = {
      {true, {}},
      {false, {"           DATA 0100 0302 0504 0706 0908 0B0A 0D0C 0F0E", "           DATA 1110 1312 1514 1716"}},
  };
  std::string header = kOlderHeader;
  // 0x18 = 24 bytes, carried as 8 + 4 words over two lines.
  header.replace(33, 2, "18");  // 24 bytes
  for (const TCase& c : cases) {
    Fake.ErrorTextOk = c.TextOk;
    Fake.Calls.clear();
    Shown.clear();
    // The header of an error message is left to the error decoder.
    FeedLines({header});
    EXPECT_TRUE(Shown.empty());
    FeedLines({"DATA = 0100 0302 0504 0706 0908 0B0A 0D0C 0F0E", "DATA = 1110 1312 1514 1716"});
    // The error decoder is the only call; there is no index lookup even though an entry for 119
    // exists.
    EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"DecodeErrorMessage"}));
    // When DecodeErrorMessage fails, the collected bytes are dumped instead.
    EXPECT_EQ(Texts(), c.Shown);
  }

  // With conversion off only error conversion reads the text: other
  // headers appear as received and their data is dumped.
  Decoder.TraceOff();
  Fake.Calls.clear();
  Shown.clear();
  Fake.MessageEntries[42] = Found(3);
  // After TraceOff, the header is shown raw with the Msg attribute, the data is dumped, and no
  // file or index call is made.
  FeedLines({kNewer18Header, "DATA = 0100 0302 0504 0706"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{kNewer18Header, "           DATA 0100 0302 0504 0706"}));
  EXPECT_EQ(Shown[0].Attr, kMsgAttr);
  EXPECT_TRUE(Fake.Calls.empty());
}

TEST_F(TraceDecoderTest, TriggerHoldsMessagesBack) {
  Fake.Triggering = true;
  Fake.MessageEntries[119] = Found(4);
  Fake.MessageEntries[42] = Found(6);
  std::vector<int> kinds;
  bool fire = false;
  // Records every kind checked, and fires only for kind 1 while fire is set.
  Fake.Accept = [&](int kind) {
    kinds.push_back(kind);
    return kind == 1 && fire;
  };
  // A rejected header becomes the trigger line in row 1; its data is dropped.
  FeedLines(
      {kOlderHeader, "DATA = 0100 0200 0300 0400 0500 0600 0700 0800", "DATA = 0900 0A00 0B00 0C00 0D00 0E00 0F00"});
  // A rejected header shows only the trigger line in row 1. Its data is dropped and the message
  // number is left at 0; kinds 0 and 1 were both checked.
  ASSERT_EQ(Shown.size(), 1u);
  // The waiting text, the identity padded by 12 spaces, then the direction written out: "Send" for
  // SND.
  EXPECT_EQ(Shown[0].Text, std::string(kWaiting) + " 00119" + std::string(12, ' ') + "    Send       ");
  EXPECT_EQ(Shown[0].Row, 1);
  EXPECT_EQ(Shown[0].Attr, kMsgAttr);
  EXPECT_TRUE(Fake.Conversions.empty());
  EXPECT_EQ(Decoder.MsgNumber, 0u);
  EXPECT_EQ(kinds, (std::vector<int>{0, 1}));

  // The trigger message: its header is shown when its data is converted.
  fire = true;
  Shown.clear();
  FeedLines({kNewer18Header});
  EXPECT_EQ(Shown.size(), 1u);
  // The direction D of this header is written out as "Snd/rcvd".
  EXPECT_EQ(Shown[0].Text, std::string(kWaiting) + " 00042" + std::string(12, ' ') + "    Snd/rcvd   ");
  FeedLines({"DATA = 0100 0200 0300 0400"});
  // The trigger line plus the 11 lines of this header layout, which are shown in row 0 once its
  // data converts.
  ASSERT_EQ(Shown.size(), 12u);
  EXPECT_EQ(Shown[1].Text, "Message identity       = 00042           ");
  EXPECT_EQ(Shown[1].Row, 0);
  ASSERT_EQ(Fake.Conversions.size(), 1u);
  EXPECT_EQ(Fake.Conversions[0].Mode, 6);

  // Directions other than S, R and D give no trigger line.
  Shown.clear();
  std::string header = kNewer18Header;
  // Index 67 is column 68, where this layout holds its direction letter.
  header[67] = 'X';
  FeedLines({header});
  EXPECT_TRUE(Shown.empty());
}

// ------------------------------------------------------------ on, off, toggles

TEST_F(TraceDecoderTest, SwitchingConversionOnAndOff) {
  // Switching off closes the trace files and then the name files, and sets mode 0.
  Decoder.TraceOff();
  EXPECT_EQ(Decoder.TraceMode, 0);
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"CloseTraceFiles", "CloseNameFiles"}));

  struct TCase {
    bool OpenOk;
    bool Trigger;
    uint8_t Mode;
    int ScrollTop;
    std::vector<std::string> Calls;
  };
  // When opening fails the mode stays 0 and the name files are not opened. With the trigger on,
  // row 1 is kept for the trigger line, so the scroll top becomes 2.
  const TCase cases[] = {
      {true, false, 2, 1, {"OpenTraceFiles", "OpenNameFiles", "ResetTrigger"}},
      {true, true, 2, 2, {"OpenTraceFiles", "OpenNameFiles", "ResetTrigger"}},
      {false, true, 0, 1, {"OpenTraceFiles", "ResetTrigger"}},
  };
  for (const TCase& c : cases) {
    Decoder.TraceMode = 0;
    Fake.OpenOk = c.OpenOk;
    Fake.Triggering = c.Trigger;
    Fake.Calls.clear();
    ScrollTop = 1;
    Cancel = true;
    // A partial line, a pending name, collected data and a MsgLlra value are planted so that
    // TraceOn has to clear each of them.
    Feed("stale");
    Decoder.PendingMsgName = "00119";
    Decoder.DataLength = 9;
    Decoder.MsgLlra = "FFFF";
    Decoder.TraceOn();
    EXPECT_EQ(Decoder.TraceMode, c.Mode);
    EXPECT_EQ(ScrollTop, c.ScrollTop);
    EXPECT_EQ(Fake.Calls, c.Calls);
    EXPECT_FALSE(Cancel);
    // The line position returns to 1, so the next character starts a new line.
    EXPECT_EQ(Decoder.TracePos, 1);
    EXPECT_TRUE(Decoder.PendingMsgName.empty());
    EXPECT_EQ(Decoder.DataLength, 0);
    EXPECT_EQ(Decoder.MsgLlra, "0000");
    EXPECT_TRUE(Decoder.UbufDone);
  }
  // Switched on again from a running conversion: only the name files.
  Decoder.TraceMode = 2;
  Fake.Calls.clear();
  Decoder.TraceOn();
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"OpenNameFiles", "ResetTrigger"}));

  // CM: off shows what was still collected and keeps the name files for
  // the MINI trace; on again.
  Fake.Calls.clear();
  Shown.clear();
  MiniTrace = true;
  // The held prompt is flushed when TraceSelect switches conversion off.
  Feed("<");
  Decoder.TraceSelect();
  EXPECT_EQ(Decoder.TraceMode, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"<"}));
  // With MINI trace on, only the trace files close.
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"CloseTraceFiles"}));
  Fake.OpenOk = true;
  // Selecting again switches conversion back on; the open succeeds, so the mode is 2.
  Decoder.TraceSelect();
  EXPECT_EQ(Decoder.TraceMode, 2);
}

TEST(TraceOptions, TogglesFlipTheirSetting) {
  // Each option with a member pointer to its TBool8 setting and the caption and hint of its
  // button.
  const std::tuple<TTraceOption, TBool8 TSettingsRec::*, std::string, std::string> cases[] = {
      {TTraceOption::MsgHeader, &TSettingsRec::DisplayMsgHeader, "MH", "Display Msg Header On/Off"},
      {TTraceOption::MsgBuffer, &TSettingsRec::DisplayMsgBuffer, "MB", "Display Msg Buffer On/Off"},
      {TTraceOption::UserBuffer, &TSettingsRec::DisplayUserBuffer, "UB", "Display UserBuffer On/Off"},
      {TTraceOption::SetElements, &TSettingsRec::ConvertSetElements, "CS", "Convert Set Elements On/Off"},
  };
  for (const auto& [option, field, caption, hint] : cases) {
    SCOPED_TRACE(caption);
    TSettingsRec s;
    // Any non-zero byte counts as on, not just 1.
    s.*field = 7;  // any non-zero byte is on
    EXPECT_TRUE(TraceOptionOn(s, option));
    // The toggle returns the new state and writes exactly 0 or 1.
    EXPECT_FALSE(ToggleTraceOption(s, option));
    EXPECT_EQ(s.*field, 0);
    EXPECT_TRUE(ToggleTraceOption(s, option));
    EXPECT_EQ(s.*field, 1);
    // Only its own setting changes.
    TSettingsRec other = s;
    // A copy with the field cleared checks that "off" is read from this field alone.
    other.*field = 0;
    EXPECT_FALSE(TraceOptionOn(other, option));
    int on = 0;
    // A fresh record with only this field toggled has exactly one setting on, so the toggle
    // touched no other setting.
    for (const auto& [o, f, c, h] : cases) on += s.*f != 0;
    EXPECT_EQ(on, 1);
    EXPECT_EQ(TraceOptionButton(option).Caption, caption);
    EXPECT_EQ(TraceOptionButton(option).Hint, hint);
  }
  EXPECT_STREQ(kTraceSelectButton.Caption, "CM");
  EXPECT_STREQ(kTraceSelectButton.Hint, "Convert to mode while tracing On/Off");
}

}  // namespace
