// Telnet on a network session (commands RFC 854, negotiation RFC 855,
// terminal type RFC 1091, end of record RFC 885).
//
// Everything the telnet layer knows lives in one TTelnetState per network
// session. Negotiated values (binary, echo, record mode) are run-time state
// of the session: they never touch the user's settings and they end with the
// session (TelnetEndSession).
//
// How the event engine uses it:
//
//  * TNetworkConnection (net/NetworkConnection.h) holds the session's
//    state as its member `Telnet`, begins and ends it with the session and
//    is itself the ITelnetLine for the replies; the engine passes
//    (connection.Telnet, ch, connection) below.
//
//  * Session start / end. When a network session comes up (session
//    connected, or the incoming connection accepted) call
//    TelnetBeginSession(state, IsTelnetPortIndex(port index the session was
//    opened with)). When it ends for any reason (closed by us, closed by the
//    peer, error) call TelnetEndSession(state). Keep `Emulation` (the
//    settings' terminal type) and `Vt52Mode` (the host switched VT52 mode
//    on) current.
//
//  * Receive. Every byte received from the network session, after the
//    background log and debug capture have seen it raw but BEFORE the routing
//    to a transfer, the PADS ring or TerminalInput, goes through
//        TTelnetVerdict v = TelnetInput(state, ch, line);
//    and only a verdict of Data lets the byte continue. EraseChar means
//    "show TelnetEraseCharByte(BackSpaceSends) with DisplayByte", EraseLine
//    "erase the cursor line". Running it in front of the transfer routing
//    keeps negotiations and doubled IACs out of received files. Bytes that do
//    not come from the session (simulate, playback, paste receive) do not go
//    through it. Off a telnet port (e.g. Echo) every byte is Data. Under
//    TN3270 the emulation's intake then translates each Data byte with
//    ebcdicMap.Inbound.
//
//  * Replies. The layer's own replies (option answers, the terminal type)
//    leave through ITelnetLine::SendTelnet in one piece each, as they are:
//    no EBCDIC translation, no IAC doubling, no record framing, no local
//    echo, no capture of them as typed data.
//
//  * Send. Every data byte that SendByte puts on the line goes through
//        bool ready = TelnetSendData(state, ch, ebcdicMap, out);
//    `out` receives what the network session gets now: the byte translated
//    with the outbound EBCDIC map under TN3270, a 255 doubled on a telnet
//    session; while RecordMode is on bytes are held until a CR and then `out`
//    is the whole record ending in IAC EOR (false = byte held, send nothing).
//    A serial port takes the record as it is, and outside record mode the
//    single translated byte (ebcdicMap.Outbound(ch) under TN3270), never
//    doubled.
//
//  * Break. On a telnet session (TelnetSessionActive) Send Break sends
//    kTelnetBreak (IAC BRK) with SendTelnet, outside any record.
//
//  * Reset Terminal calls TelnetResetTerminal.
//
//  * Local echo in force is TelnetLocalEcho(state, settings.LocalEcho).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quv {

class TEbcdicMap;

namespace telnet {
inline constexpr uint8_t SE = 240;
inline constexpr uint8_t NOP = 241;
inline constexpr uint8_t DM = 242;
inline constexpr uint8_t BRK = 243;
inline constexpr uint8_t IP = 244;
inline constexpr uint8_t AO = 245;
inline constexpr uint8_t AYT = 246;
inline constexpr uint8_t EC = 247;
inline constexpr uint8_t EL = 248;
inline constexpr uint8_t GA = 249;
inline constexpr uint8_t SB = 250;
inline constexpr uint8_t WILL = 251;
inline constexpr uint8_t WONT = 252;
inline constexpr uint8_t DO = 253;
inline constexpr uint8_t DONT = 254;
inline constexpr uint8_t IAC = 255;
inline constexpr uint8_t EOR = 239;

inline constexpr uint8_t OptBinary = 0;
inline constexpr uint8_t OptEcho = 1;
inline constexpr uint8_t OptSuppressGoAhead = 3;
inline constexpr uint8_t OptStatus = 5;
inline constexpr uint8_t OptTimingMark = 6;
inline constexpr uint8_t OptTerminalType = 24;
inline constexpr uint8_t OptEndOfRecord = 25;

inline constexpr uint8_t TtypeIs = 0;
inline constexpr uint8_t TtypeSend = 1;
}  // namespace telnet

// The two bytes of a telnet break.
inline constexpr std::array<uint8_t, 2> kTelnetBreak{telnet::IAC, telnet::BRK};

// Where the layer's replies go: the network session, as they are.
class ITelnetLine {
 public:
  virtual ~ITelnetLine() = default;
  virtual void SendTelnet(const uint8_t* data, size_t size) = 0;
};

// A subnegotiation is collected up to this many bytes (SB, option, data);
// a longer one is skipped up to its IAC SE without being answered.
inline constexpr size_t kTelnetSubnegLimit = 20;

struct TTelnetState {
  // Session: a network session is up, and it is on a telnet port.
  bool SessionActive = false;
  bool TelnetPort = false;
  // Terminal type (settings Emulation, 3 = TN3270) and VT52 mode: they
  // choose the TERMINAL-TYPE answer and the EBCDIC translation.
  uint8_t Emulation = 0;
  bool Vt52Mode = false;

  // Receive side: an IAC was seen and its command is being collected.
  bool InTelnet = false;
  std::vector<uint8_t> TelnetBuffer;
  bool SkippingSubneg = false;  // an over-long subnegotiation is being skipped
  bool SkipSawIac = false;

  // Negotiated for this session only; empty = never negotiated.
  std::optional<bool> Binary;     // BINARY agreed (8 bits) or refused (7 bits)
  std::optional<bool> LocalEcho;  // ECHO negotiation's word on local echo
  bool RecordMode = false;        // END-OF-RECORD agreed: data goes in records

  // Send side: the record being built while RecordMode is on.
  std::vector<uint8_t> RecordBuffer;
};

enum class TTelnetVerdict : uint8_t {
  Data,       // not a telnet command: the byte goes on into the emulation
  Consumed,   // taken by the telnet layer
  EraseChar,  // consumed (EC): show TelnetEraseCharByte with DisplayByte
  EraseLine,  // consumed (EL): erase the cursor line
};

// Port indexes 5 (Telnet) and 6 (user-defined telnet port), taken modulo 128
// like the port table.
bool IsTelnetPortIndex(uint8_t portIndex);

// The name given in the TERMINAL-TYPE answer.
std::string_view TelnetTerminalName(uint8_t emulation, bool vt52Mode);
// The byte shown for EC: 127 when Backspace sends Backspace (0), 8 when it
// sends Delete (1).
uint8_t TelnetEraseCharByte(uint8_t backSpaceSends);

// Starts a session's telnet state afresh; everything negotiated before is
// forgotten. Emulation and Vt52Mode are kept.
void TelnetBeginSession(TTelnetState& st, bool telnetPort);
// Ends the session: negotiated state, a command being collected and a
// record being built are dropped. Emulation and Vt52Mode are kept.
void TelnetEndSession(TTelnetState& st);
// Reset Terminal: record mode off, the record being built dropped.
void TelnetResetTerminal(TTelnetState& st);

// Commands and IAC doubling apply: a session on a telnet port is up.
inline bool TelnetSessionActive(const TTelnetState& st) { return st.SessionActive && st.TelnetPort; }

// One received byte of the network session (see the top of this file).
TTelnetVerdict TelnetInput(TTelnetState& st, uint8_t ch, ITelnetLine& line);

// IAC verb option as one reply.
void SendOption(ITelnetLine& line, uint8_t verb, uint8_t option);

// Local echo in force: the negotiated word while the session has one, else
// the user's setting.
bool TelnetLocalEcho(const TTelnetState& st, bool settingLocalEcho);
// Data bits in force for display purposes: 4 (8 bits) / 3 (7 bits) as
// negotiated for BINARY, else the user's setting.
uint8_t TelnetDataBits(const TTelnetState& st, uint8_t settingDataBits);

// One outgoing data byte (see the top of this file). `out` is cleared first.
// True when `out` holds bytes to send now.
bool TelnetSendData(TTelnetState& st, uint8_t ch, const TEbcdicMap& map, std::vector<uint8_t>& out);

}  // namespace quv
