// The escape sequence recogniser: the sequence tables of the terminal types
// in their byte form, the matcher that tells whether the bytes collected
// after ESC are a partial sequence, a complete one (with its action code) or
// no sequence at all, and the numeric parameter parser. It knows nothing of
// what a sequence means; TTerminal gives the codes their actions.
//
// Byte form of a table: entries one after another, each
//   header  bit 7 set: parameter entry; bits 0-6: length of the pattern
//   pattern the bytes after ESC (a fixed entry's byte with bit 7 set
//           matches any byte)
//   tail    fixed entry: the action code; parameter entry: 0x80 + final class
// and a header byte 0 at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quv {

// Action codes (the numbers the escape sequence log shows).
namespace ac {
inline constexpr uint8_t None = 0;
inline constexpr uint8_t CUU = 1, CUD = 2, CUF = 3, CUB = 4, CUP = 5, IND = 6, NEL = 7, RI = 8;
inline constexpr uint8_t DECSC = 9, DECRC = 10, DECDHLTop = 11, DECDHLBottom = 12, DECSWL = 13, DECDWL = 14;
inline constexpr uint8_t EL = 15, ScreenWidthCtl = 16, AnswerbackReq = 17, ED = 18, SGR = 21;
inline constexpr uint8_t G0TextA = 42, G1TextA = 43, G0TextB = 44, G1TextB = 45;
inline constexpr uint8_t G0LineDrawing = 46, G1LineDrawing = 47;
inline constexpr uint8_t SM = 48, RM = 49, DECSET = 50, DECRST = 51;
inline constexpr uint8_t DECKPAM = 63, DECKPNM = 64, VT52Exit = 65, VT52GraphicsOn = 66, VT52GraphicsOff = 67;
inline constexpr uint8_t VT52Home = 68, DECSTBM = 73, HTS = 74, TBC = 75, DSR = 77, DA = 81;
inline constexpr uint8_t VT52CursorAddress = 82, IL = 163, DL = 164, DCH = 165, SecondaryDA = 168;
inline constexpr uint8_t TransferNameCtl = 169, HostSendRequest = 170, HostReceiveRequest = 171;
// Recognised without effect.
inline constexpr uint8_t PrivateModeI = 87, CursorReportR = 78, MediaCopyI = 86, LedQ = 92, DECALN = 162;
inline constexpr uint8_t GtX = 166, GtK = 167;
inline constexpr uint8_t VT52Bracket = 70, VT52V = 71, VT52Caret = 72, VT52Underscore = 76, VT52W = 79, VT52X = 80;
// KESTAL.
inline constexpr uint8_t KestalHome = 148, KestalEraseRows = 149, KestalInverse = 150, KestalNormal = 151;
}  // namespace ac

// Terminal types as the recogniser sees them (4: the VT52 mode).
inline constexpr int kTypeKestal = 0, kTypeVT100 = 1, kTypeVT220 = 2, kTypeTN3270 = 3, kTypeVT52 = 4;

enum class TMatch : uint8_t { Partial, Complete, NoMatch };

struct TMatchResult {
  TMatch Kind = TMatch::NoMatch;
  uint8_t Code = ac::None;
  // Partial while collecting the parameters of a parameter entry: one more
  // digit or ';' gives Partial again (below kMaxSequenceLength).
  bool InParams = false;
  // With InParams: the final-byte class of the entry being collected.
  uint8_t FinalClass = 0;
};

// A buffer this long is never a sequence.
inline constexpr size_t kMaxSequenceLength = 30;
// Bytes kept after ESC.
inline constexpr size_t kEscBufferSize = 80;
// Parameters stored by ParseParams (further ones are only counted).
inline constexpr int kMaxParams = 21;

// The table of a terminal type (0..4) in byte form.
std::span<const uint8_t> SequenceTable(int type);

// Matches the bytes collected after ESC against a table.
TMatchResult MatchSequence(std::span<const uint8_t> table, const uint8_t* buf, size_t n);

struct TParams {
  std::array<int32_t, kMaxParams> Values{};
  // Parameters found, stored or not (saturates at INT32_MAX).
  int32_t Count = 0;
  // Parameters that are stored in Values.
  int Stored() const { return Count < kMaxParams ? static_cast<int>(Count) : kMaxParams; }
  int32_t operator[](int i) const { return i >= 0 && i < kMaxParams ? Values[static_cast<size_t>(i)] : 0; }
};

// The result MatchSequence gives when a parameter byte's sequence (an
// InParams result of finalClass) is followed by the byte ch that is not a
// parameter byte.
TMatchResult MatchFinal(uint8_t finalClass, uint8_t ch);

// Numeric parameters of a collected sequence: digits and ';' count, every
// other byte is ignored. Digit strings saturate at INT32_MAX.
TParams ParseParams(const uint8_t* buf, size_t n);

}  // namespace quv
