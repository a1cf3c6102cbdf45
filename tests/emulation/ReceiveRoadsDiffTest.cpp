// Differential test of the receive path's two roads through the assembled
// session: received blocks through HandleReceivedBlock (plain runs, whole
// sequences and file transfers in bulk) against the same bytes one at a
// time as received-byte events. Random streams of text, sequences, raw
// bytes and the host's transfer requests followed by the file's bytes, cut
// into random blocks, for every terminal type with the identity map and a
// code-page 037 map; both sessions must give the same screen, buffer,
// replies, escape log, background log and transfer files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/Telnet.h"
#include "serial/Async32.h"
#include "session/HeadlessTerminal.h"
#include "support/TempDir.h"

namespace {

using quvtest::ReadWholeFile;
using quvtest::TempDir;
using quvtest::WriteWholeFile;

// Inbound half of code page 037: the terminal code (Latin-1) of each host code.
constexpr std::array<uint8_t, 256> kCp037In = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x0A,
    0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07, 0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98,
    0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A, 0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5, 0xE7, 0xF1, 0xA2, 0x2E,
    0x3C, 0x28, 0x2B, 0x7C, 0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0x21, 0x24, 0x2A, 0x29, 0x3B,
    0xAC, 0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xC7, 0xD1, 0xA6, 0x2C, 0x25, 0x5F, 0x3E, 0x3F, 0xF8, 0xC9,
    0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22, 0xD8, 0x61, 0x62, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1, 0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,
    0x71, 0x72, 0xAA, 0xBA, 0xE6, 0xB8, 0xC6, 0xA4, 0xB5, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1,
    0xBF, 0xD0, 0xDD, 0xDE, 0xAE, 0x5E, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0x5B, 0x5D, 0xAF, 0xA8,
    0xB4, 0xD7, 0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5, 0x7D,
    0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0xFC, 0xF9, 0xFA, 0xFF, 0x5C, 0xF7, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0x9F};

std::string MapFile(bool cp037) {
  std::string map(512, '\0');
  for (int i = 0; i < 256; ++i) {
    const uint8_t in = cp037 ? kCp037In[static_cast<size_t>(i)] : static_cast<uint8_t>(i);
    map[static_cast<size_t>(256 + i)] = static_cast<char>(in);
    map[in] = static_cast<char>(i);  // outbound: the host code of each terminal code
  }
  return map;
}

// A connected line, on a telnet port when asked.
struct LineHost : quv::TReplyHost {
  bool TelnetPort = false;
  bool NetworkIsTelnetPort() override { return TelnetPort; }
};

// One session of the comparison, in a program folder of its own.
struct Side {
  TempDir Dir;
  LineHost Host;
  std::unique_ptr<quv::TSession> S;

  Side(int emulation, bool cp037, bool telnet = false) {
    Host.TelnetPort = telnet;
    quv::TSessionParts parts;
    parts.ProgramDir = Dir.path();
    S = std::make_unique<quv::TSession>(Host, Host, std::move(parts));
    S->Settings.Emulation = static_cast<uint8_t>(emulation);
    S->Settings.BackgroundLogging = 1;
    WriteWholeFile(Dir.file("map.qma"), MapFile(cp037));
    EXPECT_EQ(S->Ebcdic.LoadFile(Dir.file("map.qma")), 0u);
    quv::StartHeadlessTerminal(*S);
    S->Terminal.Transfer.Folder = Dir.path();
    S->Bgl.BglStart();
    EXPECT_EQ(S->Terminal.SetEscapeLogOn(true, Dir.path()), 0u);
    if (telnet) quv::TelnetBeginSession(S->Network.Telnet, true);
  }
  void Flush() { quv::FlushStringSender(*S); }
  // Every file of the folder but the map, by name.
  std::map<std::string, std::string> Files() {
    S->Terminal.SetEscapeLogOn(false, "");
    S->Bgl.BglClose();
    std::map<std::string, std::string> files;
    if (DIR* d = ::opendir(Dir.path().c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "map.qma") continue;
        files[name] = ReadWholeFile(Dir.file(name));
      }
      ::closedir(d);
    }
    return files;
  }
};

// A random stream in terminal codes; the host's transfer requests name
// new files (no question about an existing one is asked).
std::string Stream(std::mt19937& rng, int tokens, int& names) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const kSeqs[] = {"\x1b[1;31m",
                                      "\x1b[4;32m",
                                      "\x1b[5;33m",
                                      "\x1b[7;34m",
                                      "\x1b[0m",
                                      "\x1b[m",
                                      "\x1b[36;41m",
                                      "\x9b"
                                      "1m",
                                      "\x9b"
                                      "0m",
                                      "\x1b[2J",
                                      "\x1b[K",
                                      "\x1b[1K",
                                      "\x1b[5;10H",
                                      "\x1b[H",
                                      "\x1b[3;20r",
                                      "\x1b[r",
                                      "\x1b[6n",
                                      "\x1b[5n",
                                      "\x1b[c",
                                      "\x1b[>c",
                                      "\x1b[?2h",
                                      "\x1b<",
                                      "\x1b"
                                      "A",
                                      "\x1bY%*",
                                      "\x1b"
                                      "7",
                                      "\x1b"
                                      "8",
                                      "\x1b(0",
                                      "\x1b(B",
                                      "\x1b"
                                      "D",
                                      "\x1bM",
                                      "\x1b[2P",
                                      "\x1b[2L",
                                      "\x1b[M",
                                      "\x1b[12h",
                                      "\x1b[12l",
                                      "\x1b[?7l",
                                      "\x1b[?7h",
                                      "\x1b#6",
                                      "\x1b#5",
                                      "\x1b[>1f",
                                      "\x1b[2;",
                                      "\x1b["};
  std::string out;
  for (int t = 0; t < tokens; ++t) {
    const int kind = pick(0, 99);
    if (kind < 35) {
      std::string word(static_cast<size_t>(pick(1, 20)), ' ');
      for (char& c : word) c = static_cast<char>(pick(0, 9) == 0 ? pick(0xA0, 0xFF) : pick(32, 126));
      out += word;
    } else if (kind < 45) {
      out += pick(0, 3) == 0 ? "\n" : "\r\n";
    } else if (kind < 75) {
      out += kSeqs[pick(0, static_cast<int>(std::size(kSeqs)) - 1)];
    } else if (kind < 88) {
      // Raw bytes: controls, ESC, 8-bit controls, Ctrl-Z, anything.
      for (int k = pick(1, 6); k > 0; --k) out.push_back(static_cast<char>(pick(0, 255)));
    } else if (kind < 95) {
      // The host sends a file: type 0 (every byte) or 1 (the text as
      // displayed), then its bytes, mostly ended by Ctrl-Z.
      const std::string name = "R" + std::to_string(++names) + ".TXT";
      out += "\x1b[>f" + name + "\r\x1b[>" + std::to_string(pick(0, 1)) + "r";
      for (int k = pick(0, 300); k > 0; --k) {
        const int b = pick(0, 9) < 8 ? pick(32, 126) : pick(0, 255);
        out.push_back(static_cast<char>(b == 0x1a ? 'z' : b));
        if (pick(0, 40) == 0) out += "\x1b[1;33mYEL\x1b[0m\r\n";
      }
      if (pick(0, 4) != 0) out += "\x1a";
    } else if (kind < 97) {
      // Asks for a file that is not there, or for the name back.
      out += pick(0, 1) ? "\x1b[>fNONE.TXT\r\x1b[>1s" : "\x1b[>fNAME.TXT\r\x1b[>1f";
    } else {
      out += std::string(1, "\x05\x03\x07\x0e\x0f\x18\x1a\x0c"[pick(0, 7)]);
    }
  }
  return out;
}

std::string AttrText(const quv::TTextAttributeRec& r) {
  return std::to_string(r.ForeColor) + "/" + std::to_string(r.BackColor) + "/" + std::to_string(r.Style) + "/" +
         std::to_string(r.Size);
}

// What a session shows and holds, as text to compare.
std::vector<std::string> Look(Side& side) {
  quv::TSession& s = *side.S;
  std::vector<std::string> look = quv::BufferLinesText(s);
  const quv::TTerminalState& st = s.Terminal.State;
  for (int r = 1; r <= st.ScreenRows; ++r) {
    std::string attrs = "attributes of row " + std::to_string(r) + ":";
    for (int c = 1; c <= 80; ++c)
      attrs += " " + AttrText(s.Screen.GetAttribute(s.Screen.GetScreenAttributeIndex(c, r)));
    look.push_back(attrs);
  }
  look.push_back("cursor " + std::to_string(st.CursorCol) + "," + std::to_string(st.CursorRow) + " attribute " +
                 AttrText(s.Screen.GetAttribute(static_cast<quv::AttrIndex>(st.CurAttr))) + " emulation " +
                 std::to_string(s.Terminal.RuntimeEmulation()) + " sequence " + std::to_string(st.EscActive) +
                 " name capture " + std::to_string(st.TransferNameCapture) + " transfer " +
                 std::to_string(s.Engine.TransferActive) + "/" + std::to_string(s.Engine.TransferKind));
  look.push_back("replies " + std::string(side.Host.Replies.begin(), side.Host.Replies.end()));
  return look;
}

// The stream in random blocks through HandleReceivedBlock on one side and
// byte by byte on the other: both look the same afterwards.
void FeedBothRoads(Side& blocks, Side& bytes, const std::string& stream, std::mt19937& rng, int round) {
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t i = 0; i < stream.size();) {
    const size_t n = std::min(stream.size() - i, static_cast<size_t>(std::uniform_int_distribution<int>(1, 400)(rng)));
    blocks.S->Engine.HandleReceivedBlock(data + i, n);
    i += n;
  }
  for (uint8_t b : stream) bytes.S->Engine.DispatchEvent(quv::evReceived, b);
  blocks.Flush();
  bytes.Flush();
  const std::vector<std::string> a = Look(blocks), b = Look(bytes);
  ASSERT_EQ(a.size(), b.size()) << "round " << round;
  for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << "round " << round << " line " << k;
}

// Both folders hold the same files with the same bytes, at least atLeast.
void ExpectSameFiles(Side& blocks, Side& bytes, size_t atLeast) {
  const auto fa = blocks.Files(), fb = bytes.Files();
  EXPECT_GE(fa.size(), atLeast);
  ASSERT_EQ(fa.size(), fb.size());
  for (auto ia = fa.begin(), ib = fb.begin(); ia != fa.end(); ++ia, ++ib) {
    ASSERT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second, ib->second) << ia->first;
  }
}

TEST(ReceiveRoadsDiff, BlocksAndSingleBytesGiveTheSameSessionForEveryTypeAndMap) {
  for (int emulation = 0; emulation <= 3; ++emulation) {
    for (bool cp037 : {false, true}) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("emulation " + std::to_string(emulation) + (cp037 ? " cp037" : " identity") + " seed " +
                     std::to_string(seed));
        std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(emulation) * 31 + (cp037 ? 1 : 0));
        Side blocks(emulation, cp037), bytes(emulation, cp037);
        int names = 0;
        for (int round = 0; round < 12; ++round) {
          std::string stream = Stream(rng, 80, names);
          // The host sends its codes: terminal codes back through the map.
          if (emulation == 3 && cp037) {
            std::array<uint8_t, 256> out{};
            for (int h = 0; h < 256; ++h) out[kCp037In[static_cast<size_t>(h)]] = static_cast<uint8_t>(h);
            for (char& c : stream) c = static_cast<char>(out[static_cast<uint8_t>(c)]);
          }
          ASSERT_NO_FATAL_FAILURE(FeedBothRoads(blocks, bytes, stream, rng, round));
        }
        // The escape log, the background log, received files.
        ExpectSameFiles(blocks, bytes, 3);
      }
    }
  }
}

// The host's bytes as a telnet port sends them: 255 doubled, and telnet
// commands between them: options, short and overlong subnegotiations, erase
// commands, and commands inside a subnegotiation.
std::string OnTelnetPort(std::mt19937& rng, const std::string& data) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const kCommands[] = {
      "\xff\xf1",                  // NOP
      "\xff\xf7",                  // EC
      "\xff\xf8",                  // EL
      "\xff\xf2",                  // DM
      "\xff\xf9",                  // GA
      "\xff\xfb\x01",              // WILL ECHO
      "\xff\xfb\x03",              // WILL SUPPRESS-GO-AHEAD
      "\xff\xfd\x18",              // DO TERMINAL-TYPE
      "\xff\xfd\x00",              // DO BINARY
      "\xff\xfc\x01",              // WONT ECHO
      "\xff\xfe\x1f",              // DONT NAWS
      "\xff\xfa\x18\x01\xff\xf0",  // SB TERMINAL-TYPE SEND SE
      // Overlong: skipped to its SE, a doubled 255 inside it.
      "\xff\xfa\x18\x00ABCDEFGHIJKLMNOPQRSTUVWXYZ\xff\xffabcdefghijklmnop\xff\xf0",
      // Overlong and ended by another command instead of SE.
      "\xff\xfa\x18\x00ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\xff\xf1",
      // A command inside a subnegotiation ends it.
      "\xff\xfa\x18\x01\xff\xf1",
  };
  std::string out;
  for (char c : data) {
    if (pick(0, 60) == 0) out += kCommands[pick(0, static_cast<int>(std::size(kCommands)) - 1)];
    out.push_back(c);
    if (static_cast<uint8_t>(c) == 0xFF) out.push_back(c);
  }
  return out;
}

TEST(ReceiveRoadsDiff, TelnetPortTransfersInBlocksGiveTheSameSessionAsSingleBytes) {
  // The user's receives (binary, text with and without Ctrl-Z end and
  // control suppression) and the host's transfers, with telnet commands
  // anywhere in the file's bytes.
  for (int emulation = 0; emulation <= 3; ++emulation) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE("emulation " + std::to_string(emulation) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed * 104729 + static_cast<uint32_t>(emulation));
      Side blocks(emulation, false, true), bytes(emulation, false, true);
      for (Side* side : {&blocks, &bytes}) {
        side->S->Settings.CtrlZEnd = (seed & 1) != 0;
        side->S->Settings.SuppressCtrlChar = (seed & 2) != 0;
      }
      int names = 0, receives = 0;
      for (int round = 0; round < 16; ++round) {
        const int act = std::uniform_int_distribution<int>(0, 3)(rng);
        if (act < 2 && !blocks.S->Engine.TransferActive) {
          const std::string name = "U" + std::to_string(++receives) + ".BIN";
          for (Side* side : {&blocks, &bytes})
            ASSERT_TRUE(side->S->Transfers->StartReceive(side->Dir.file(name), act == 0));
        } else if (act == 2) {
          for (Side* side : {&blocks, &bytes}) side->S->Transfers->Cancel();
        }
        const std::string stream = OnTelnetPort(rng, Stream(rng, 80, names));
        ASSERT_NO_FATAL_FAILURE(FeedBothRoads(blocks, bytes, stream, rng, round));
      }
      for (Side* side : {&blocks, &bytes}) side->S->Transfers->Cancel();
      // The logs, the user's and the host's files.
      ExpectSameFiles(blocks, bytes, 4);
    }
  }
}

}  // namespace

namespace {

TEST(ReceiveRoads, Tn3270BlocksAreShownInTerminalCodes) {
  // "HELLO", ESC [ 1 m and "BOLD" in code page 037, in one block and byte
  // by byte.
  const std::string host = "\xc8\xc5\xd3\xd3\xd6\x27\xba\xf1\x94\xc2\xd6\xd3\xc4";
  const auto* data = reinterpret_cast<const uint8_t*>(host.data());
  Side blocks(3, true), bytes(3, true);
  blocks.S->Engine.HandleReceivedBlock(data, host.size());
  for (uint8_t b : host) bytes.S->Engine.DispatchEvent(quv::evReceived, b);
  for (Side* side : {&blocks, &bytes}) {
    const quv::TSession& s = *side->S;
    EXPECT_EQ(quv::TrimmedLine(s.Screen, s.Screen.ScreenLine(s.Terminal.State.CursorRow)), "HELLOBOLD");
    EXPECT_EQ(s.Screen.GetAttribute(s.Screen.GetScreenAttributeIndex(7, s.Terminal.State.CursorRow)).Style,
              quv::fs::Bold);
  }
}

TEST(ReceiveRoads, LineBytesDuringASimulateAreNeitherShownNorLogged) {
  Side side(1, false);
  quv::TSession& s = *side.S;
  WriteWholeFile(side.Dir.file("capture.log"), "SIMULATED\r\n");
  ASSERT_TRUE(s.Transfers->StartSimulate(side.Dir.file("capture.log")));
  const std::string line = "FROM THE LINE\r\n";
  const auto* data = reinterpret_cast<const uint8_t*>(line.data());
  s.Engine.HandleReceivedBlock(data, line.size());
  for (uint8_t b : line) s.Engine.DispatchEvent(quv::evReceived, b);
  // The simulate file is shown; the line's bytes are not.
  while (s.Transfers->SimulateActive()) s.Engine.DispatchEvent(quv::evTick, 0);
  const std::vector<std::string> lines = quv::BufferLinesText(s);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SIMULATED"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "FROM THE LINE"), lines.end());
  // After the simulate the line's bytes are kept again.
  s.Engine.HandleReceivedBlock(data, 4);
  for (uint8_t b : line.substr(4, 5)) s.Engine.DispatchEvent(quv::evReceived, b);
  EXPECT_EQ(side.Files()["QUVWIN.BGL"], "FROM THE ");
}

}  // namespace
