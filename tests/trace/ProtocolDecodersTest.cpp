// DSS1 messages, MBID lists and records, error report messages and the
// trigger, decoded through the assembled session from the monitor's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>

#include "support/TempDir.h"
#include "trace/TraceSession.h"
#include "trace/TraceSetBuilder.h"
#include "trace/TraceTrigger.h"

namespace {

using quvtest::TTraceSession;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Builds small trace sets with TTraceSetBuilder and feeds the monitor's text form of messages into
// a full session. It compares the converted lines with expected text for DSS1 messages, MBID lists
// and records, error reports, user buffer dumps and the trigger. Header, DataLines and Message
// produce the monitor's text. Each Decode helper opens a new session on a set's settings, switches
// conversion on, feeds one message and drops the header line. The DSS1 vectors are also checked
// against tshark's Q.931 dissector when tshark and text2pcap are installed. A last test feeds
// random bytes to both decoders.
std::string Join(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// An 80-column header line in the older layout with texts at their columns.
std::string Header(uint32_t number, const std::string& source, const std::string& dest, size_t length,
                   const std::string& direction = "SND") {
  // The line starts as 80 blanks; put overwrites from a 1-based column, so put(1, ...) writes from
  // index 0.
  std::string line(80, ' ');
  auto put = [&](size_t col, const std::string& text) { line.replace(col - 1, text.size(), text); };
  char digits[16];
  // %05u pads the number to five digits: 42 becomes 00042.
  std::snprintf(digits, sizeof digits, "%05u", number);
  put(1, digits);
  put(14, source);
  put(24, dest);
  // The length in two hex digits followed by "10": 4 bytes give 0410, and 20 bytes give 1410.
  std::snprintf(digits, sizeof digits, "%02zX10", length);
  put(34, digits);
  put(39, "2800");
  put(44, "....");
  put(49, "....:....");
  put(59, "....");
  put(65, direction);
  put(70, "12:34:56.78");
  return line;
}

// The monitor's dump of a message in bytes, 16 to a line.
std::string DataLines(const Bytes& bytes) {
  // A 20-byte message gives two lines, one of 16 bytes and one of 4. Each byte is two hex digits
  // and a blank, and each line ends in CR LF. No bytes give empty text.
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    text += "DATA = ";
    for (size_t k = i; k < std::min(bytes.size(), i + 16); ++k) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", bytes[k]);
      text += hex;
    }
    text += "\r\n";
  }
  return text;
}

std::string Message(uint32_t number, const Bytes& bytes, const std::string& source = "0123_4567",
                    const std::string& dest = "0ABC_0001") {
  // The header's length field is the byte count, followed by CR LF and the data lines.
  return Header(number, source, dest, bytes.size()) + "\r\n" + DataLines(bytes);
}

// ------------------------------------------------------------ DSS1

constexpr uint32_t kDss1Message = 100;

// A trace set whose message 100 is DSS1, with the reserved records naming
// message types and the elements of code sets 0, 5 and 6, and an element
// structure with variants for the channel identification and congestion
// level and an ELSE variant for the others.
struct TDss1Set {
  quvtest::TempDir Dir;
  // With names false, only the reserved modes and the message entry are written, so the decoder
  // has no named modes to use.
  explicit TDss1Set(bool names) {
    quvtest::TTraceSetBuilder b;
    // Ten INT modes fill records 0 to 9, so ModeRecord(0) to ModeRecord(8) below have records to
    // change.
    for (int i = 0; i < 10; ++i) b.Int("RESERVED_" + std::to_string(i));
    b.Message(kDss1Message, quv::msgentry::Dss1);
    if (names) {
      const int32_t types = b.NamedRange(
          "DSS1_MSG_TYPE", 0, 127, 8,
          {{"SETUP", 0x05}, {"CONNECT", 0x07}, {"DISCONNECT", 0x45}, {"INFO", 0x7B}, {"FACILITY_MSG", 0x62}});
      const int32_t cs0 = b.NamedRange("IE_CS0", 0, 255, 8,
                                       {{"BEARER_CAP", 0x04},
                                        {"CAUSE", 0x08},
                                        {"FACILITY", 0x1C},
                                        {"CHANNEL_ID", 0x18},
                                        {"CALLED_NR", 0x70},
                                        {"USER_USER", 0x7E},
                                        {"ESCAPE", 0x7F},
                                        {"SHIFT", 0x90},
                                        {"SENDING_COMPLETE", 0xA1},
                                        {"CONGESTION", 0xB0}});
      const int32_t cs5 = b.NamedRange("IE_CS5", 0, 255, 8, {{"CS5_7E", 0x7E}, {"CS5_7F", 0x7F}, {"CS5_SHIFT", 0x90}});
      const int32_t cs6 = b.NamedRange("IE_CS6", 0, 255, 8, {{"CS6_7E", 0x7E}, {"CS6_7F", 0x7F}, {"CS6_SHIFT", 0x90}});
      const int32_t byte = b.Bin("OCTET", 8);
      const int32_t nibble = b.Bin("NIBBLE", 4);
      // DSS1_IE's ID byte is the tag: CHANNEL_ID applies when ID is 0x18, CONGESTION when it is
      // 0xB0, and OTHER otherwise. Every field starts at byte 0.
      const int32_t channel = b.Structure("CHANNEL_ID_IE", {{.Name = "CHANNEL", .Mode = byte, .Byte = 0}});
      const int32_t congestion = b.Structure("CONGESTION_IE", {{.Name = "LEVEL", .Mode = nibble, .Byte = 0}});
      const int32_t elements = b.Structure(
          "DSS1_IE", {{.Name = "ID", .Mode = byte, .Byte = 0},
                      {.Name = "CHANNEL_ID", .Mode = channel, .Byte = 0, .Tag = "ID", .CaseValue = 0x18},
                      {.Name = "CONGESTION", .Mode = congestion, .Byte = 0, .Tag = "ID", .CaseValue = 0xB0},
                      {.Name = "OTHER", .Mode = byte, .Byte = 0, .Flags = quv::fieldflag::Else, .Tag = "ID"}});
      // Reserved record 0 points at the message types, 1 at code set 0, 2 at the element
      // structure, and 7 and 8 at code sets 5 and 6.
      b.ModeRecord(0).Ref = types;
      b.ModeRecord(1).Ref = cs0;
      b.ModeRecord(2).Ref = elements;
      b.ModeRecord(7).Ref = cs5;
      b.ModeRecord(8).Ref = cs6;
    }
    b.Build().Write(Dir.file("dss1"), Dir.file("vardo/"));
  }
  // The setter captures this, so the TDss1Set must outlive every session made from it.
  std::function<void(quv::TSettingsRec&)> Settings() const {
    return [this](quv::TSettingsRec& s) {
      s.TraceFileName.assign(Dir.file("dss1"));
      s.VardoDirectory.assign(Dir.file("vardo/"));
      // Header display is off and buffer display is on, so the decoded lines follow the header
      // line as it was received.
      s.DisplayMsgHeader = 0;
      s.DisplayMsgBuffer = 1;
    };
  }
};

struct TDss1Vector {
  const char* Name;
  Bytes Data;
  Lines Named;    // decoded with the names of the trace set
  Lines Unnamed;  // decoded without naming modes
};

std::vector<TDss1Vector> Dss1Vectors() {
  // In SETUP, 08 is the discriminator, 01 the call reference length, 05 the reference and 05 the
  // message type. 04 03 80 90 A2 is an element with length 3. A1 and B2 are single bytes; B2 shows
  // as element B0 with LEVEL 2 from its low half. In the shift vectors, 95 locks to code set 5,
  // while 9D shifts without locking, so only the next element is named from set 5. Call reference
  // length 00 gives no reference lines. A first reference byte of 80 sets the flag.
  return {
      {"SETUP",
       {0x08, 0x01, 0x05, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA2, 0x18,
        0x01, 0x89, 0x70, 0x04, 0x81, 0x31, 0x32, 0x33, 0xA1, 0xB2},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 05", "  MSG TYPE      = 0005(SETUP)",
        "    IE = 0004(BEARER_CAP)", "      IE_DATA = 8090A2", "    IE = 0018(CHANNEL_ID)", "      CHANNEL = 89",
        "    IE = 0070(CALLED_NR)", "      IE_DATA = 81313233", "    IE = 00A1(SENDING_COMPLETE)",
        "    IE = 00B0(CONGESTION)", "      LEVEL = 2"},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 05", "  MSG TYPE      = 05",
        "    IE = 04", "      IE_DATA = 8090A2", "    IE = 18", "      IE_DATA = 89", "    IE = 70",
        "      IE_DATA = 81313233", "    IE = A1", "    IE = B0", "      IE_DATA = 02"}},
      {"CONNECT with a two-byte call reference",
       {0x08, 0x02, 0x80, 0x01, 0x07},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 0001",
        "  MSG TYPE      = 0007(CONNECT)"},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 0001", "  MSG TYPE      = 07"}},
      {"locking shifts to code sets 5 and 6",
       {0x08, 0x01, 0x81, 0x45, 0x08, 0x02, 0x80, 0x90, 0x95, 0x7E,
        0x02, 0x01, 0x02, 0x96, 0x7F, 0x01, 0xAA, 0x7E, 0x01, 0xBB},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 01",
        "  MSG TYPE      = 0045(DISCONNECT)", "    IE = 0008(CAUSE)", "      IE_DATA = 8090", "    IE = 0090(SHIFT)",
        "      New CodeSet   = 05", "      Locking Shift = True", "    IE = 007E(CS5_7E)", "      IE_DATA = 0102",
        "    IE = 0090(CS5_SHIFT)", "      New CodeSet   = 06", "      Locking Shift = True", "    IE = 007F(CS6_7F)",
        "      IE_DATA = AA", "    IE = 007E(CS6_7E)", "      IE_DATA = BB"},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 01", "  MSG TYPE      = 45",
        "    IE = 08", "      IE_DATA = 8090", "    IE = 90", "      New CodeSet   = 05", "      Locking Shift = True",
        "    IE = 7E", "      IE_DATA = 0102", "    IE = 90", "      New CodeSet   = 06", "      Locking Shift = True",
        "    IE = 7F", "      IE_DATA = AA", "    IE = 7E", "      IE_DATA = BB"}},
      {"a non-locking shift names the next element only",
       {0x08, 0x01, 0x81, 0x45, 0x9D, 0x7E, 0x02, 0x01, 0x02, 0x7F, 0x01, 0xAA, 0xA1},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 01",
        "  MSG TYPE      = 0045(DISCONNECT)", "    IE = 0090(SHIFT)", "      New CodeSet   = 05",
        "      Locking Shift = False", "    IE = 007E(CS5_7E)", "      IE_DATA = 0102", "    IE = 007F(ESCAPE)",
        "      IE_DATA = AA", "    IE = 00A1(SENDING_COMPLETE)"},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 01", "  MSG TYPE      = 45",
        "    IE = 90", "      New CodeSet   = 05", "      Locking Shift = False", "    IE = 7E", "      IE_DATA = 0102",
        "    IE = 7F", "      IE_DATA = AA", "    IE = A1"}},
      {"the dummy call reference",
       {0x08, 0x00, 0x7B, 0x70, 0x02, 0x81, 0x35},
       {"  PROT DESCR    = DSS1", "  MSG TYPE      = 007B(INFO)", "    IE = 0070(CALLED_NR)", "      IE_DATA = 8135"},
       {"  PROT DESCR    = DSS1", "  MSG TYPE      = 7B", "    IE = 70", "      IE_DATA = 8135"}},
      {"a facility dumped by its length",
       {0x08, 0x01, 0x01, 0x62, 0x1C, 0x06, 0x91, 0xA2, 0x03, 0x02, 0x01, 0x01, 0x18, 0x01, 0x8A},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01",
        "  MSG TYPE      = 0062(FACILITY_MSG)", "    IE = 001C(FACILITY)",
        "      Protocol Profile = Remote Operations Protocol", "      IE_DATA = 91A203020101",
        "    IE = 0018(CHANNEL_ID)", "      CHANNEL = 8A"},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01", "  MSG TYPE      = 62",
        "    IE = 1C", "      Protocol Profile = Remote Operations Protocol", "      IE_DATA = 91A203020101",
        "    IE = 18", "      IE_DATA = 8A"}},
  };
}

Lines DecodeDss1(const TDss1Set& set, const Bytes& data) {
  // A new session for each message, so no code set or other state carries over from one vector to
  // the next.
  TTraceSession t(set.Settings());
  EXPECT_TRUE(t.S.SetTraceConversion(true));
  Lines shown = t.Feed(Message(kDss1Message, data));
  // The header line comes first, as received.
  if (!shown.empty()) shown.erase(shown.begin());
  return shown;
}

TEST(Dss1, MessagesDecodeWithAndWithoutNames) {
  const TDss1Set named(true), unnamed(false);
  // Joining both sides turns the check into one string compare, so a failure prints both texts
  // whole.
  for (const TDss1Vector& v : Dss1Vectors()) {
    EXPECT_EQ(Join(DecodeDss1(named, v.Data)), Join(v.Named)) << v.Name;
    EXPECT_EQ(Join(DecodeDss1(unnamed, v.Data)), Join(v.Unnamed)) << v.Name;
  }
}

TEST(Dss1, DamagedMessagesStopAtTheirData) {
  const TDss1Set set(true);
  struct TCase {
    const char* Name;
    Bytes Data;
    Lines Expected;
  };
  // Each damaged message decodes what its bytes hold and stops. Reference length 0x0F with two
  // bytes left shows 0102. Element length 0xFF with two bytes left shows those two bytes. A first
  // byte other than 08 dumps every byte.
  const TCase cases[] = {
      {"not Q.931: every byte is dumped", {0x41, 0x01, 0x02}, {"   DATA = 41 01 02"}},
      {"only the discriminator and a call reference length", {0x08, 0x01}, {"  PROT DESCR    = DSS1"}},
      {"call reference longer than the data",
       {0x08, 0x0F, 0x81, 0x02},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = True", "  CALL REF      = 0102"}},
      {"an element without its length byte",
       {0x08, 0x01, 0x01, 0x05, 0x70},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01", "  MSG TYPE      = 0005(SETUP)",
        "    IE = 0070(CALLED_NR)"}},
      {"an element longer than the data",
       {0x08, 0x01, 0x01, 0x05, 0x70, 0xFF, 0x81, 0x31},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01", "  MSG TYPE      = 0005(SETUP)",
        "    IE = 0070(CALLED_NR)", "      IE_DATA = 8131"}},
      {"a facility longer than the data",
       {0x08, 0x01, 0x01, 0x62, 0x1C, 0x40, 0x91},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01",
        "  MSG TYPE      = 0062(FACILITY_MSG)", "    IE = 001C(FACILITY)",
        "      Protocol Profile = Remote Operations Protocol", "      IE_DATA = 91"}},
      {"a facility at the end",
       {0x08, 0x01, 0x01, 0x62, 0x1C},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01",
        "  MSG TYPE      = 0062(FACILITY_MSG)", "    IE = 001C(FACILITY)"}},
      {"a shift at the end",
       {0x08, 0x01, 0x01, 0x62, 0x96},
       {"  PROT DESCR    = DSS1", "  CALL REF FLAG = False", "  CALL REF      = 01",
        "  MSG TYPE      = 0062(FACILITY_MSG)", "    IE = 0090(SHIFT)", "      New CodeSet   = 06",
        "      Locking Shift = True"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Join(DecodeDss1(set, c.Data)), Join(c.Expected)) << c.Name;
}

// ------------------------------------------------------------ the cross-check with a Q.931 dissector

struct TDissected {
  // The three fields as tshark prints them; Ours derives the same strings from the decoded lines.
  std::string MessageType, CallRefFlag, CallRef;
  // One entry per element: "IE xx" (xx in lower-case hex, "cs" when it was
  // read in a code set other than 0), "SHIFT n locking|non-locking", "SINGLE".
  std::vector<std::string> Elements;
};

// Returns everything the command wrote to stdout; if popen fails, the result is empty.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool HaveTshark() {
  // command -v succeeds only for a tool found on PATH, so 0 means both tools are present.
  return std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") == 0;
}

TDissected Dissect(const quvtest::TempDir& dir, const Bytes& data) {
  // The text2pcap input: offset 0000, then the bytes in lower-case hex, making one packet.
  std::string hex = "0000 ";
  for (uint8_t b : data) {
    char h[4];
    std::snprintf(h, sizeof h, " %02x", b);
    hex += h;
  }
  quvtest::WriteWholeFile(dir.file("q931.txt"), hex + "\n");
  const std::string pcap = dir.file("q931.pcap");
  // Link type 147 is the first user link type; the uat option below makes tshark hand that link
  // type's payload to the q931 dissector.
  Shell("text2pcap -q -l 147 " + dir.file("q931.txt") + " " + pcap + " 2>&1");
  const std::string dlt = " -o 'uat:user_dlts:\"User 0 (DLT=147)\",\"q931\",\"0\",\"\",\"0\",\"\"' ";
  TDissected d;
  // One line holding the three field values separated by '|'.
  std::istringstream fields(Shell("tshark -r " + pcap + dlt +
                                  "-T fields -E separator='|' -e q931.message_type -e q931.call_ref_flag "
                                  "-e q931.call_ref 2>/dev/null"));
  std::string line;
  std::getline(fields, line);
  std::vector<std::string> parts;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, '|')) parts.push_back(part);
  // resize(3) keeps the three reads below in range when tshark prints fewer fields or nothing.
  parts.resize(3);
  d.MessageType = parts[0];
  d.CallRefFlag = parts[1];
  d.CallRef = parts[2];
  // The element lines of the detailed tree: four blanks deep under "Q.931".
  std::istringstream tree(Shell("tshark -r " + pcap + dlt + "-V 2>/dev/null"));
  bool inside = false;
  // Lines before "Q.931" are skipped. After it, only lines with exactly four leading blanks count,
  // so deeper detail lines and bracketed notes are left out.
  while (std::getline(tree, line)) {
    if (line == "Q.931") {
      inside = true;
      continue;
    }
    if (!inside || line.rfind("    ", 0) != 0 || line.size() < 5 || line[4] == ' ' || line[4] == '[') continue;
    const std::string item = line.substr(4);
    auto startsWith = [&](const char* p) { return item.rfind(p, 0) == 0; };
    // These header items are not elements.
    if (startsWith("Protocol discriminator") || startsWith("Call reference") || startsWith("Message type")) continue;
    if (startsWith("Locking shift to codeset ") || startsWith("Non-locking shift to codeset ")) {
      const bool locking = startsWith("Locking");
      // Adding 8 skips "codeset ", so the next character is the code set digit.
      const size_t at = item.find("codeset ") + 8;
      d.Elements.push_back("SHIFT " + item.substr(at, 1) + (locking ? " locking" : " non-locking"));
    } else if (startsWith("Unknown information element (0x")) {
      // Index 31 is just past "Unknown information element (0x", so the two characters there are
      // the identifier in hex.
      std::string id = item.substr(31, 2);
      for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Elements the dissector calls unknown get " cs", the same mark Ours gives to elements named
      // from the CS5_ and CS6_ modes.
      d.Elements.push_back("IE " + id + " cs");
    } else {
      // Every other element counts only as ELEMENT, so the lists compare order and kind but not
      // identifiers.
      d.Elements.push_back("ELEMENT");
    }
  }
  return d;
}

// Our decoding in the same terms; the element identifiers of variable
// elements are compared through the dissector's field values below.
TDissected Ours(const Lines& lines) {
  TDissected d;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // Returns the text after the first occurrence of label.
    auto after = [&](const char* label) { return l.substr(l.find(label) + std::string(label).size()); };
    if (l.rfind("  MSG TYPE      = ", 0) == 0) {
      // A named type reads like 0005(SETUP); characters 2 and 3 give 05, written as 0x05 to match
      // the dissector's field.
      d.MessageType = "0x" + after("= ").substr(2, 2);
      for (char& c : d.MessageType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (l.rfind("  CALL REF FLAG = ", 0) == 0) {
      // True becomes "1" and anything else "0".
      d.CallRefFlag = after("= ") == "True" ? "1" : "0";
    } else if (l.rfind("  CALL REF      = ", 0) == 0) {
      d.CallRef = after("= ");
      for (char& c : d.CallRef) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (l.rfind("    IE = ", 0) == 0) {
      const std::string value = after("IE = ");
      // 0090(SHIFT) gives "90".
      std::string id = value.substr(2, 2);
      for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const bool otherSet = value.find("(CS") != std::string::npos;
      // Identifiers from 90 to 9F are shifts; the next two lines give the new code set and whether
      // the shift locks.
      if (id[0] == '9') {
        // A shift: its code set and kind are on the next two lines.
        const std::string set = lines[i + 1].substr(lines[i + 1].size() - 1);
        const bool locking = lines[i + 2].find("True") != std::string::npos;
        d.Elements.push_back("SHIFT " + set + (locking ? " locking" : " non-locking"));
      } else if (otherSet) {
        d.Elements.push_back("IE " + id + " cs");
      } else {
        d.Elements.push_back("ELEMENT");
      }
    }
  }
  return d;
}

TEST(Dss1, AgreesWithAQ931Dissector) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark and text2pcap are not installed (scripts/deps.sh)";
  quvtest::TempDir dir;
  const TDss1Set set(true);
  for (const TDss1Vector& v : Dss1Vectors()) {
    // Dissect writes the same two files in dir for every vector, so ids below reads this vector's
    // capture.
    const TDissected theirs = Dissect(dir, v.Data);
    // An empty message type means tshark read nothing, which would make every other comparison
    // meaningless.
    ASSERT_FALSE(theirs.MessageType.empty()) << v.Name << ": the dissector read nothing";
    const TDissected ours = Ours(DecodeDss1(set, v.Data));
    EXPECT_EQ(ours.MessageType, theirs.MessageType) << v.Name;
    EXPECT_EQ(ours.CallRefFlag, theirs.CallRefFlag) << v.Name;
    EXPECT_EQ(ours.CallRef, theirs.CallRef) << v.Name;
    EXPECT_EQ(ours.Elements, theirs.Elements) << v.Name;
    // The identifiers of the variable-length elements, in order.
    std::string ids = Shell("tshark -r " + dir.file("q931.pcap") +
                            " -o 'uat:user_dlts:\"User 0 (DLT=147)\",\"q931\",\"0\",\"\",\"0\",\"\"' "
                            "-T fields -e q931.information_element 2>/dev/null");
    while (!ids.empty() && (ids.back() == '\n' || ids.back() == '\r')) ids.pop_back();
    // Our identifiers in decimal, joined with commas, to compare with the field list tshark
    // prints.
    std::string ourIds;
    for (const std::string& l : DecodeDss1(set, v.Data)) {
      if (l.rfind("    IE = ", 0) != 0) continue;
      // The four hex digits after "IE = " give the identifier: 0070 gives 112.
      const int id = std::stoi(l.substr(9, 4), nullptr, 16);
      // Single-octet elements have no such field; the facility is the
      // supplementary services dissector's.
      if ((id & 0x80) || id == 0x1C) continue;
      ourIds += (ourIds.empty() ? "" : ",") + std::to_string(id);
    }
    EXPECT_EQ(ourIds, ids) << v.Name;
  }
}

// ------------------------------------------------------------ MBID

struct TMbidSet {
  quvtest::TempDir Dir;
  TMbidSet() {
    quvtest::TTraceSetBuilder b;
    // LINE_NUMBER has one 16-bit field at byte 0; it is the mode MBID 0x0020 is decoded with.
    const int32_t word = b.Bin("WORD16", 16);
    const int32_t number = b.Structure("LINE_NUMBER", {{.Name = "LINE", .Mode = word, .Byte = 0}});
    b.Message(200, quv::msgentry::MbidList);
    b.Mbid(0x0020, true, number);
    b.MbidName(0x0020, "LINE_NUMBER");
    // VMI 7 is named, so it shows as VMI_00007_VMI_SEVEN.
    b.VmiName(7, "VMI_SEVEN");
    b.Build().Write(Dir.file("mbid"), Dir.file("vardo/"));
  }
  std::function<void(quv::TSettingsRec&)> Settings(uint8_t monitor) const {
    // The monitor value is stored as KestalType; the cases use 0 for TQ31, 1 for TQ32 and 2 for
    // TQ34 lists.
    return [this, monitor](quv::TSettingsRec& s) {
      s.TraceFileName.assign(Dir.file("mbid"));
      s.VardoDirectory.assign(Dir.file("vardo/"));
      s.DisplayMsgHeader = 0;
      s.DisplayMsgBuffer = 1;
      s.KestalType = monitor;
    };
  }
};

Lines DecodeMbid(const TMbidSet& set, uint8_t monitor, const Bytes& data) {
  // A new session for each list, as in DecodeDss1; message 200 is the MBID list entry.
  TTraceSession t(set.Settings(monitor));
  EXPECT_TRUE(t.S.SetTraceConversion(true));
  Lines shown = t.Feed(Message(200, data));
  if (!shown.empty()) shown.erase(shown.begin());
  return shown;
}

TEST(Mbid, ListsAndRecordsDecode) {
  const TMbidSet set;
  struct TCase {
    const char* Name;
    uint8_t Monitor;
    Bytes Data;
    Lines Expected;
  };
  // MBID 0x0020 has both a name and a mode, so it shows this name followed by its LINE field.
  const std::string named = "MBID_0020_LINE_NUMBER";
  // In the nested TQ34 case each record is a 16-bit id and a 16-bit length, both low byte first,
  // with the length not counting the 4-byte header. 80 FF 11 00 opens FF80 with 17 bytes, and 78
  // FF 0D 00 opens FF78 with 13. Inside that, 0072 has 2 bytes (the VMI word 0007) and 0010 has 3:
  // 6 + 7 = 13. In the clipped case FF80's 12 bytes leave 4 after two headers, so 0010's length 9
  // shows only AA BB CC DD.
  const TCase cases[] = {
      {"a TQ31 list: constructed, short and long forms, VMI, an extra end",
       0,
       {0x81, 0x01, 0x02, 0xAA, 0xBB, 0x72, 0x01, 0x07, 0xE5, 0x00, 0x00,
        0xFF, 0x03, 0x10, 0x00, 0x01, 0x02, 0x03, 0x20, 0x02, 0x34, 0x12},
       {"MBID_0081_", "    MBID_0001_", "     DATA = AA BB", "    MBID_0072_", "     VMI_00007_VMI_SEVEN",
        "    MBID_00E5_", "MBID_END", "MBID_END", "MBID_0010_", " DATA = 01 02 03", named, "  LINE = 1234"}},
      {"a TQ32 list whose first bytes are in 80..8F",
       1,
       {0x81, 0x82, 0x01, 0x01, 0x09, 0x00, 0x00},
       {"MBID_0081_", "    MBID_0082_", "        MBID_0001_", "         DATA = 09", "    MBID_END", "MBID_END"}},
      {"a TQ32 list that does not start like one is dumped",
       1,
       {0x01, 0x01, 0x09, 0x00, 0x00},
       {"           DATA 0101 0009 0000"}},
      {"TQ34 records, nested, with a VMI word",
       2,
       {0x80, 0xFF, 0x11, 0x00, 0x78, 0xFF, 0x0D, 0x00, 0x72, 0x00, 0x02,
        0x00, 0x07, 0x00, 0x10, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC},
       {"MBID_FF80_", "    MBID_FF78_", "        MBID_0072_", "         VMI_00007_VMI_SEVEN", "        MBID_0010_",
        "         DATA = AA BB CC", "    END_MBID", "END_MBID"}},
      {"a TQ34 record longer than its extent is clipped",
       2,
       {0x80, 0xFF, 0x0C, 0x00, 0x78, 0xFF, 0x00, 0x00, 0x10, 0x00, 0x09, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
       {"MBID_FF80_", "    MBID_FF78_", "    END_MBID", "    MBID_0010_", "     DATA = AA BB CC DD", "END_MBID"}},
      {"a TQ34 record list cut inside a header",
       2,
       {0x80, 0xFF, 0x40, 0x00, 0x78, 0xFF, 0x10},
       {"MBID_FF80_", "END_MBID"}},
      {"TQ31: every marker at the end of the data", 0, {0x01, 0x00, 0xFF}, {"MBID_0001_"}},
      {"TQ31: a length past the data",
       0,
       {0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x7F, 0x01, 0x02},
       {"MBID_0010_", " DATA = 01 02"}},
  };
  // Each case uses the monitor type it names.
  for (const TCase& c : cases) EXPECT_EQ(Join(DecodeMbid(set, c.Monitor, c.Data)), Join(c.Expected)) << c.Name;
}

// ------------------------------------------------------------ error messages

struct TErrorSet {
  quvtest::TempDir Dir;
  TErrorSet() {
    quvtest::TTraceSetBuilder b;
    // Both messages have no mode; error conversion reads 119 as a report and dumps 42.
    b.Message(119, quv::msgentry::NoMode);
    b.Message(42, quv::msgentry::NoMode);
    // Error 261 has a text and 999 has none.
    b.ErrorText(261, "LINK FAILURE");
    b.Build().Write(Dir.file("err"), Dir.file("vardo/"));
  }
};

Bytes ErrorReport(uint16_t error) {
  // Seventeen 16-bit words, stored low byte first, with word 4 the error number. In the converted
  // line, 1234 is PCE and words 5 to 9 are DATA. 0B0B is FMM and 0C0C is CODE. PC is word 14, a
  // colon, then word 13. EP is the high byte 55 of the last word.
  const uint16_t words[] = {0x1234, 0, 0,      0,      error,  0x0A01, 0x0A02, 0x0A03, 0x0A04,
                            0x0A05, 0, 0x0B0B, 0x0C0C, 0x0D0D, 0x0E0E, 0,      0x5500};
  Bytes bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

TEST(ErrorConversion, ErrorReportsAreNamedOtherMessagesDumped) {
  const TErrorSet set;
  TTraceSession t([&](quv::TSettingsRec& s) {
    s.TraceFileName.assign(set.Dir.file("err"));
    s.VardoDirectory.assign(set.Dir.file("vardo/"));
  });
  ASSERT_TRUE(t.S.SetErrorConversion(true));
  // Switching on also checks the menu command.
  EXPECT_TRUE(t.S.Commands.IsChecked(*t.S.Commands.Find("error-conversion")));
  // The feed ends with a prompt line, which passes through unchanged.
  const Lines shown = t.Feed(Message(119, ErrorReport(261)) + Message(119, ErrorReport(999)) +
                             Message(42, {0x01, 0x02, 0x03, 0x04}) + "switch>\r\n");
  // The 999 report is dumped as words read low byte first, eight to a line: 17 words give lines of
  // 8, 8 and 1, and 999 shows as 03E7. Message 42's bytes 01 02 03 04 give 0201 0403 after its
  // header, which is kept as received.
  const Lines expected = {
      "  261=LINK FAILURE     PCE=>1234 DATA=>0A01 0A02 0A03 0A04 0A05       12:34:56.78",
      "                       FMM=>0B0B CODE=>0C0C PC=>0E0E:0D0D EP=>55",
      // No text for 999: the report is dumped.
      "           DATA 1234 0000 0000 0000 03E7 0A01 0A02 0A03",
      "           DATA 0A04 0A05 0000 0B0B 0C0C 0D0D 0E0E 0000",
      "           DATA 5500",
      Header(42, "0123_4567", "0ABC_0001", 4),
      "           DATA 0201 0403",
      "switch>",
  };
  EXPECT_EQ(Join(shown), Join(expected));
  // A report too short for its fields is dumped.
  EXPECT_EQ(Join(t.Feed(Message(119, {0x01, 0x00}))), Join({"           DATA 0001"}));
  ASSERT_TRUE(t.S.SetErrorConversion(false));
  EXPECT_FALSE(t.S.Trace->ErrorConversionOn());
}

TEST(ErrorConversion, WithoutTheVardoDirectoryItSaysWhy) {
  // An empty Vardo directory makes switching on fail, and the message names the setting.
  TTraceSession t([](quv::TSettingsRec& s) { s.VardoDirectory.assign(""); });
  EXPECT_FALSE(t.S.SetErrorConversion(true));
  ASSERT_FALSE(t.Host.Messages.empty());
  EXPECT_NE(t.Host.Messages.back().find("Vardo Files Directory"), std::string::npos) << t.Host.Messages.back();
  EXPECT_FALSE(t.S.Trace->ErrorConversionOn());
  // A folder without VDNF.ERR: the file is named.
  quvtest::TempDir empty;
  // The directory now exists but holds no error file.
  t.S.Settings.VardoDirectory.assign(empty.path());
  EXPECT_FALSE(t.S.SetErrorConversion(true));
  EXPECT_NE(t.Host.Messages.back().find("VDNF.ERR"), std::string::npos) << t.Host.Messages.back();
}

// ------------------------------------------------------------ dump lines

TEST(DumpLines, UserBufferLinesWithAnEqualsSignAndByteLines) {
  // A message of 2 data bytes and a 4-byte user buffer: "UBUF = " lines
  // carry words after the sign, "DATA = " a lone byte each.
  quvtest::TempDir dir;
  quvtest::TTraceSetBuilder b;
  b.Message(42, quv::msgentry::NoMode);
  // Message 42 also gets a user buffer entry with no mode, so its buffer is dumped.
  b.UserBuffer(42, quv::msgentry::NoMode);
  b.Build().Write(dir.file("ub"), dir.file("vardo/"));
  TTraceSession t([&](quv::TSettingsRec& s) {
    s.TraceFileName.assign(dir.file("ub"));
    s.VardoDirectory.assign(dir.file("vardo/"));
    s.DisplayMsgHeader = 0;
    s.DisplayMsgBuffer = 1;
    s.DisplayUserBuffer = 1;
  });
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  std::string header = Header(42, "0123_4567", "0ABC_0001", 10);
  // These replace the dotted placeholders Header wrote at columns 49 and 59; the second becomes
  // 0004.
  header.replace(48, 9, "0001:0002");
  header.replace(58, 4, "0004");
  const Lines shown = t.Feed(header + "\r\nDATA = 01\r\nDATA = 02\r\nUBUF = 1111 2222\r\n");
  // Each "DATA = " byte is collected into words low byte first, so 01 and 02 give 0201; the UBUF
  // words are kept as they are.
  EXPECT_EQ(Join(shown), Join({header, "           DATA 0201", "           UBUF 1111 2222"}));
}

// ------------------------------------------------------------ trigger

TEST(Trigger, WaitsForItsMessageThenFollowsTheSource) {
  quvtest::TempDir dir;
  quvtest::TTraceSetBuilder b;
  for (uint32_t n : {7u, 42u, 43u, 44u}) b.Message(n, quv::msgentry::NoMode);
  b.Build().Write(dir.file("trg"), dir.file("vardo/"));
  TTraceSession t([&](quv::TSettingsRec& s) {
    s.TraceFileName.assign(dir.file("trg"));
    s.VardoDirectory.assign(dir.file("vardo/"));
    s.DisplayMsgHeader = 0;
    s.DisplayMsgBuffer = 1;
    s.TriggerMode = 1;
    // Only message 42 with 0x33, not 0x44, as its third byte reaches the trigger in the feeds
    // below.
    s.TriggerEntry[2] = {42, 2, 0x00FF, 0x0033};
    s.TriggerAction = 0;  // follow the trigger message's source
  });
  ASSERT_TRUE(t.S.SetTrigger(true));
  ASSERT_TRUE(t.S.SetTraceConversion(true));
  // Switching the trigger on reserves screen row 1 for the trigger line, so scrolling starts at
  // row 2.
  EXPECT_EQ(t.S.Terminal.State.ScrollTop, 2);
  // Message 7 and a message 42 that fails the data filter are held back:
  // their headers go to the trigger line on screen row 1.
  Lines shown = t.Feed(Message(7, {1, 2}, "AAAA_0001") + Message(42, {1, 2, 0x44, 0}, "AAAA_0001"));
  // The held-back messages give no lines of their own, only this waiting line.
  const std::string waiting = " Waiting for trigger                   -> Msg = 00042                Send";
  EXPECT_EQ(Join(shown), Join({waiting}));
  EXPECT_EQ(quv::ScreenRowsText(t.S)[0], waiting);
  // The trigger message: from now on messages of its source are converted.
  shown = t.Feed(Message(42, {1, 2, 0x33, 0}, "AAAA_0001", "BBBB_0002") +
                 Message(43, {5, 6}, "CCCC_0003", "AAAA_0001") + Message(44, {7, 8}, "AAAA_0001", "CCCC_0003"));
  // Message 43 from CCCC_0003 is not shown; message 44 from AAAA_0001 is, with its bytes 07 08
  // read as the word 0807.
  EXPECT_EQ(Join(shown), Join({Header(42, "AAAA_0001", "BBBB_0002", 4), "           DATA 0201 0033",
                               Header(44, "AAAA_0001", "CCCC_0003", 2), "           DATA 0807"}));
  EXPECT_EQ(quv::ScreenRowsText(t.S)[0], " Trigger reached cont with src         -> Msg = 00043                Send");
  // Off gives row 1 back.
  ASSERT_TRUE(t.S.SetTrigger(false));
  EXPECT_EQ(t.S.Terminal.State.ScrollTop, 1);
}

TEST(Trigger, ActionsSetTheNamesAndTheState) {
  // Action by action: the names taken and the state reached.
  struct TCase {
    uint8_t Action;
    const char* Name1;
    const char* Name2;
    uint8_t State;
  };
  const TCase cases[] = {{0, "SRC", "SRC", 1}, {1, "SRC", "SRC", 2}, {2, "DST", "DST", 1}, {3, "DST", "DST", 2},
                         {4, "SRC", "SRC", 3}, {5, "DST", "DST", 3}, {6, "SRC", "DST", 1}, {7, "SRC", "DST", 2},
                         {8, "SRC", "DST", 3}, {9, "", "", 4},       {10, "", "", 5},      {11, "", "", 0}};
  for (const TCase& c : cases) {
    // Default settings apart from the trigger mode and the action of this case.
    quv::TSettingsRec settings;
    settings.TriggerMode = 2;
    settings.TriggerAction = c.Action;
    int scrollTop = 0;
    // The callback records the row that scrolling starts at.
    quv::TTraceTrigger trigger(settings, [&](int row) { scrollTop = row; });
    // A files stub: opening succeeds and every mode entry is empty, so the decoder needs no trace
    // set.
    struct TNoFiles : quv::ITraceFiles {
      bool OpenTraceFiles() override { return true; }
      void CloseTraceFiles() override {}
      void OpenNameFiles() override {}
      void CloseNameFiles() override {}
      quv::TModeEntry MessageModeEntry(uint32_t) override { return {}; }
      quv::TModeEntry UserBufferModeEntry(uint32_t) override { return {}; }
    } files;
    quv::TTraceFiles names;
    quv::TTraceConvert convert(names, settings, {});
    quv::TProtocolDecoders decoders(names, convert, settings, {});
    quv::TTraceDecoder decoder(settings, files, decoders, trigger, {});
    // The decoder is built with the trigger, so the trigger is attached to the decoder afterwards.
    trigger.Attach(decoder);
    decoder.TraceMode = 2;
    trigger.SetTrigger(true);
    // The names each action copies into TriggerName1 and TriggerName2.
    decoder.MsgSource = "SRC";
    decoder.MsgDest = "DST";
    // For every action, TriggerCheck with 0 and 2 leaves the trigger waiting, and with 1 it fires.
    EXPECT_FALSE(trigger.TriggerCheck(0)) << int(c.Action);
    EXPECT_EQ(trigger.TriggerCheck(2), false) << int(c.Action);
    EXPECT_TRUE(trigger.TriggerCheck(1)) << int(c.Action);
    EXPECT_EQ(trigger.TriggerName1, c.Name1) << int(c.Action);
    EXPECT_EQ(trigger.TriggerName2, c.Name2) << int(c.Action);
    EXPECT_EQ(trigger.TriggerState, c.State) << int(c.Action);
    // Action 9 gives row 1 back, so scrolling starts at 1; every other action keeps the trigger
    // line.
    EXPECT_EQ(scrollTop, c.Action == 9 ? 1 : 2) << int(c.Action);
    // State 5 lets user buffers through and waits again for messages.
    if (c.State == 5) {
      EXPECT_TRUE(trigger.TriggerCheck(2));
      EXPECT_FALSE(trigger.TriggerCheck(0));
    }
  }
}

}  // namespace

namespace {

// Random data of every length the decoders must walk without reading past
// it (the sanitizer build checks the reads); the session goes on after each.
TEST(DamagedData, RandomMessagesDecodeWithinTheirData) {
  const TDss1Set dss1(true);
  const TMbidSet mbid;
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so every run feeds the same bytes; each
  // byte is bits 16 to 23 of the state.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 60; ++round) {
    // Between 1 and 48 bytes, so no message is empty.
    Bytes data(1 + next() % 48);
    for (uint8_t& b : data) b = next();
    Bytes q931 = data;
    // The first byte is forced to 08 so the DSS1 decoder goes past its discriminator check instead
    // of dumping every byte.
    q931[0] = 0x08;
    // Each decode must give at least one line.
    EXPECT_FALSE(DecodeDss1(dss1, q931).empty()) << round;
    for (uint8_t monitor : {0, 1, 2}) {
      Bytes list = data;
      if (monitor == 2 && list.size() > 6) {
        // For TQ34 the record headers are set as in the record cases, so the record walk starts on
        // random lengths.
        list[0] = 0x80, list[1] = 0xFF, list[4] = 0x78, list[5] = 0xFF;
      }
      // Only that the MBID decode returns is checked; its lines are not compared.
      DecodeMbid(mbid, monitor, list);
    }
  }
}

}  // namespace
