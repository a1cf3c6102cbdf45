/*
 * Builds the byte-form sequence tables of the VT, KESTAL and VT52 types once, from entry lists,
 * and matches the bytes collected after ESC against them. Fixed entries compare byte by byte.
 * Parameter entries match a prefix, take digits and ';', then look the final byte up in a final
 * class. A per-table index of the first entry worth trying for each first byte lets the scan skip
 * earlier entries.
 */
#include "emulation/SequenceTable.h"

#include <initializer_list>
#include <limits>
#include <string_view>

namespace quv {
namespace {

struct TFinal {
  uint8_t Final;
  uint8_t Code;
};

// Final classes: the byte that ends a parameter sequence and its action.
constexpr TFinal kClass0[] = {{'f', ac::TransferNameCtl},
                              {'k', ac::GtK},
                              {'c', ac::SecondaryDA},
                              {'s', ac::HostSendRequest},
                              {'r', ac::HostReceiveRequest}};
constexpr TFinal kClass1[] = {{'h', ac::DECSET}, {'l', ac::DECRST}, {'i', ac::PrivateModeI}};
constexpr TFinal kClass2[] = {{'H', ac::CUP}, {'f', ac::CUP}, {'r', ac::DECSTBM}, {'R', ac::CursorReportR},
                              {'A', ac::CUU}, {'B', ac::CUD}, {'C', ac::CUF},     {'D', ac::CUB},
                              {'L', ac::IL},  {'M', ac::DL},  {'P', ac::DCH},     {'m', ac::SGR},
                              {'J', ac::ED},  {'K', ac::EL},  {'h', ac::SM},      {'l', ac::RM},
                              {'g', ac::TBC}, {'n', ac::DSR}, {'c', ac::DA},      {'i', ac::MediaCopyI},
                              {'q', ac::LedQ}};

// Class 3 is class 2 with the screen width control.
uint8_t LookUpFinal(int cls, uint8_t final) {
  // Linear search in which the first equal final wins; a byte not in the class gives ac::None,
  // which callers treat as no match.
  auto find = [final](std::span<const TFinal> list) -> uint8_t {
    for (const TFinal& f : list)
      if (f.Final == final) return f.Code;
    return ac::None;
  };
  switch (cls) {
    case 0:
      return find(kClass0);
    case 1:
      return find(kClass1);
    case 2:
      return find(kClass2);
    case 3:
      // For example, ESC [ 5 w gives ScreenWidthCtl and ESC [ 5 H gives CUP, as in class 2.
      return final == 'w' ? ac::ScreenWidthCtl : find(kClass2);
    default:
      return ac::None;
  }
}

// An entry as written in the source: a fixed pattern with its code, or a
// parameter prefix with its final class (Class >= 0).
struct TEntry {
  std::string_view Pattern;
  uint8_t Code = 0;
  // -1 marks a fixed entry ending in Code; 0 to 3 make a parameter entry with that final class,
  // and Code is then unused.
  int Class = -1;
};

constexpr uint8_t kAny = 0x80;  // a fixed-pattern byte that matches any byte

// Parts are laid out in the order given, so earlier parts are scanned first. {"#3", ac::DECDHLTop}
// becomes 0x02 '#' '3' 11 and {"[?", 0, 1} becomes 0x82 '[' '?' 0x81. An empty pattern would write
// header 0 and end the table there.
std::vector<uint8_t> Encode(std::initializer_list<std::initializer_list<TEntry>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) {
    for (const TEntry& e : part) {
      const bool param = e.Class >= 0;
      out.push_back(static_cast<uint8_t>(e.Pattern.size() | (param ? 0x80u : 0u)));
      for (char c : e.Pattern) out.push_back(static_cast<uint8_t>(c));
      out.push_back(param ? static_cast<uint8_t>(0x80 + e.Class) : e.Code);
    }
  }
  out.push_back(0);
  return out;
}

// The VT table without its last entry ([ with parameters), which KESTAL
// replaces by its own final class.
const std::initializer_list<TEntry> kVtEntries = {
    {"D", ac::IND},
    {"E", ac::NEL},
    {"M", ac::RI},
    {"7", ac::DECSC},
    {"8", ac::DECRC},
    {"a", ac::AnswerbackReq},
    {"#3", ac::DECDHLTop},
    {"#4", ac::DECDHLBottom},
    {"#5", ac::DECSWL},
    {"#6", ac::DECDWL},
    {"#8", ac::DECALN},
    {"(A", ac::G0TextA},
    {")A", ac::G1TextA},
    {"(B", ac::G0TextB},
    {")B", ac::G1TextB},
    {"(0", ac::G0LineDrawing},
    {")0", ac::G1LineDrawing},
    {"=", ac::DECKPAM},
    {">", ac::DECKPNM},
    {"H", ac::HTS},
    {"[>x", ac::GtX},
    {"[>", 0, 0},
    {"[?", 0, 1},
};

const std::initializer_list<TEntry> kKestalEntries = {
    {"h", ac::KestalHome},
    {"J", ac::KestalEraseRows},
    {"&dB", ac::KestalInverse},
    {"&d@", ac::KestalNormal},
    {"{", 153},
    {"]", 154},
    {"W", 157},
    {"&s0a1d1H", 158},
    {"&k1a1c1B", 159},
    {"X", 160},
    {"&k0a0B", 161},
    {"k", ac::KestalEraseRows},
    {"R", 104},
    {"0P", 134},
    {"0@", 129},
    {"V", 109},
    {"0d", 146},
    {"0H", 129},
    {"0X", 134},
    {"U", 108},
    {"B", ac::KestalHome},
    {"O", 105},
};

const std::initializer_list<TEntry> kVt52Entries = {
    {"A", ac::CUU},
    {"B", ac::CUD},
    {"C", ac::CUF},
    {"D", ac::CUB},
    {"F", ac::VT52GraphicsOn},
    {"G", ac::VT52GraphicsOff},
    {"H", ac::VT52Home},
    {"I", ac::RI},
    {"J", ac::ED},
    {"K", ac::EL},
    {"Z", ac::DA},
    {"=", ac::DECKPAM},
    {">", ac::DECKPNM},
    {"]", ac::VT52Bracket},
    {"V", ac::VT52V},
    {"^", ac::VT52Caret},
    {"_", ac::VT52Underscore},
    {"W", ac::VT52W},
    {"X", ac::VT52X},
    {"<", ac::VT52Exit},
};

const std::vector<uint8_t>& VtTable() {
  static const std::vector<uint8_t> t = Encode({kVtEntries, {{"[", 0, 2}}});
  return t;
}
const std::vector<uint8_t>& KestalTable() {
  // KESTAL entries precede the VT ones, so where both could match, the KESTAL entry is found
  // first; its ESC [ takes final class 3.
  static const std::vector<uint8_t> t = Encode({kKestalEntries, kVtEntries, {{"[", 0, 3}}});
  return t;
}
const std::vector<uint8_t>& Vt52Table() {
  static const std::vector<uint8_t> t = [] {
    std::vector<uint8_t> v = Encode({kVt52Entries});
    // ESC Y row column: the two bytes after Y match anything.
    v.pop_back();
    for (uint8_t b : {uint8_t{3}, uint8_t{'Y'}, kAny, kAny, ac::VT52CursorAddress}) v.push_back(b);
    v.push_back(0);
    return v;
  }();
  return t;
}

bool IsParamByte(uint8_t b) { return (b >= '0' && b <= '9') || b == ';'; }

// Where the scan may start for a buffer's first byte: entries before the
// first one whose pattern can begin with that byte are skipped anyway.
struct TFirstIndex {
  const uint8_t* Table = nullptr;
  std::array<uint32_t, 256> Start{};
};

// Start[b] becomes the position of the first entry that a buffer beginning with b could match.
// That is a fixed entry whose first pattern byte is the wildcard, or any entry whose first byte is
// b. A byte no entry can begin keeps the end mark, so the scan gives NoMatch at once.
TFirstIndex BuildIndex(const std::vector<uint8_t>& t) {
  TFirstIndex idx;
  idx.Table = t.data();
  idx.Start.fill(static_cast<uint32_t>(t.size() - 1));  // the end mark
  std::array<bool, 256> seen{};
  for (size_t pos = 0; pos < t.size() && t[pos] != 0; pos += (t[pos] & 0x7F) + 2u) {
    const size_t m = t[pos] & 0x7F;
    for (int b = 0; b < 256; ++b) {
      if (seen[static_cast<size_t>(b)]) continue;
      if (m == 0 || ((t[pos] & 0x80) == 0 && (t[pos + 1] & 0x80)) || t[pos + 1] == b) {
        idx.Start[static_cast<size_t>(b)] = static_cast<uint32_t>(pos);
        seen[static_cast<size_t>(b)] = true;
      }
    }
  }
  return idx;
}

size_t ScanStart(std::span<const uint8_t> table, uint8_t first) {
  // Built on first use; a table is known by its data pointer, and a span over any other buffer is
  // scanned from position 0.
  static const TFirstIndex indexes[3] = {BuildIndex(VtTable()), BuildIndex(KestalTable()), BuildIndex(Vt52Table())};
  for (const TFirstIndex& i : indexes)
    if (i.Table == table.data()) return i.Start[first];
  return 0;
}

}  // namespace

// VT100, VT220, TN3270 and any unknown type share the VT table.
std::span<const uint8_t> SequenceTable(int type) {
  switch (type) {
    case kTypeKestal:
      return KestalTable();
    case kTypeVT52:
      return Vt52Table();
    default:
      return VtTable();
  }
}

TMatchResult MatchSequence(std::span<const uint8_t> table, const uint8_t* buf, size_t n) {
  if (n == 0) return {TMatch::Partial, 0};
  if (n >= kMaxSequenceLength) return {};
  size_t pos = ScanStart(table, buf[0]);
  while (pos < table.size() && table[pos] != 0) {
    const uint8_t header = table[pos];
    const size_t m = header & 0x7F;
    const bool param = (header & 0x80) != 0;
    if (pos + 1 + m >= table.size()) break;  // a table cut short ends the scan
    const uint8_t* pattern = &table[pos + 1];
    const uint8_t tail = table[pos + 1 + m];
    pos += m + 2;
    if (!param) {
      // A pattern shorter than the buffer cannot match, and one agreeing with a shorter buffer
      // makes it Partial, so the first agreeing entry decides. In VT52, "Y" is Partial, and "Y"
      // with any two bytes is Complete with VT52CursorAddress.
      if (n > m) continue;
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) same = (pattern[i] & 0x80) || pattern[i] == buf[i];
      if (!same) continue;
      if (n == m) return {TMatch::Complete, tail};
      return {TMatch::Partial, 0};
    }
    // Once a parameter prefix matches, this entry alone decides and no later entry is tried. With
    // the VT table, "[5" is Partial with InParams and class 2, "[12H" is Complete with CUP, and
    // "[12Z" is NoMatch.
    const size_t k = n < m ? n : m;
    bool same = true;
    for (size_t i = 0; i < k && same; ++i) same = pattern[i] == buf[i];
    if (!same) continue;
    if (n <= m) return {TMatch::Partial, 0};
    size_t i = m;
    while (i < n && IsParamByte(buf[i])) ++i;
    // tail - 0x80 is the final class, kept for MatchFinal on the next byte.
    if (i == n) return {TMatch::Partial, 0, true, static_cast<uint8_t>(tail - 0x80)};
    // The first other byte is the final; bytes after it cannot arrive, as
    // the sequence ends at its final.
    const uint8_t code = LookUpFinal(tail - 0x80, buf[i]);
    if (code != ac::None && i == n - 1) return {TMatch::Complete, code};
    return {};
  }
  return {};
}

TMatchResult MatchFinal(uint8_t finalClass, uint8_t ch) {
  const uint8_t code = LookUpFinal(finalClass, ch);
  if (code != ac::None) return {TMatch::Complete, code};
  return {};
}

// Each ';' ends a parameter; one without digits is counted but its value stays 0, and a trailing
// ';' adds nothing. "1;;25" gives Count 3 with Values 1, 0, 25, "5;" gives Count 1, and an empty
// buffer gives Count 0.
TParams ParseParams(const uint8_t* buf, size_t n) {
  TParams p;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  bool digits = false;
  int32_t value = 0;
  auto store = [&p, &value, &digits] {
    // Past kMaxParams, values are dropped while Count still rises.
    if (digits && p.Count < kMaxParams) p.Values[static_cast<size_t>(p.Count)] = value;
    if (p.Count < kMax) ++p.Count;
    value = 0;
    digits = false;
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = buf[i];
    if (b >= '0' && b <= '9') {
      const int32_t d = b - '0';
      // Keeps value * 10 + d within INT32_MAX: 214748364 followed by 7 gives exactly 2147483647,
      // while followed by 8 it saturates, and a saturated value stays there.
      value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
      digits = true;
    } else if (b == ';') {
      store();
    }
  }
  if (digits) store();
  return p;
}

}  // namespace quv
