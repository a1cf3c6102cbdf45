// The actions of the recognised escape sequences: what each action code
// does to the terminal state and the screen, and the replies to the host.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "emulation/Terminal.h"
#include "engine/EventEngine.h"

namespace quv {
namespace {

// kCSI8 is the single-byte C1 control introducer that the VT220 replies below send in place of ESC
// [.
constexpr uint8_t kESC = 27, kCR = 13, kLF = 10, kCSI8 = 0x9B;

// SGR colours (0x00BBGGRR).
constexpr TColor kForeColours[8] = {0x000000, 0x0000FF, 0x008000, 0x00FFFF, 0xFF0000, 0x800080, 0x800000, 0xFFFFFF};
constexpr TColor kBackColours[8] = {0x000000, 0x0000FF, 0x008000, 0x000080, 0xFF0000, 0x800080, 0x800000, 0xC0C0C0};

// Cursor sums are formed in 64 bits and then clamped, so a huge count parameter cannot overflow
// int before the clamp brings it back into the screen's range.
int Clamp64(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }

}  // namespace

// Actions that read parameters call this first, because State.Params otherwise still holds those
// of the last sequence that was parsed.
const TParams& TTerminal::Parse() {
  State.Params = ParseParams(State.EscBuffer.data(), State.EscLength);
  return State.Params;
}

// An absent or zero count means one, so ESC[A and ESC[0A both move the cursor a single row.
int TTerminal::ParamN() const { return State.Params[0] == 0 ? 1 : State.Params[0]; }

// Replies are dropped here while RepliesOff is set, so no reply path needs to check it again.
void TTerminal::Send(std::initializer_list<uint8_t> bytes) {
  if (RepliesOff) return;
  for (uint8_t b : bytes) EngineRef.SendByte(b);
}

void TTerminal::SendString(std::string_view text) {
  if (RepliesOff) return;
  for (char c : text) EngineRef.SendByte(static_cast<uint8_t>(c));
}

// No clamping happens here: each caller clamps to the range that its sequence allows before it
// moves the cursor.
void TTerminal::CursorTo(int col, int row) {
  State.CursorCol = col;
  State.CursorRow = row;
  UpdateCursor();
}

// Dispatches one action code from the recogniser; codes without a case fall through to the default
// and do nothing.
void TTerminal::Act(uint8_t code) {
  TTerminalState& s = State;
  switch (code) {
    // ---- cursor motion
    case ac::CUU:
      // The scroll region's top is the lower bound: from row 10 with top 5, ESC[20A gives 10 - 20
      // = -10, which is clamped to 5.
      Parse();
      CursorTo(s.CursorCol, Clamp64(int64_t{s.CursorRow} - ParamN(), s.ScrollTop, kMaxScreenRows));
      break;
    case ac::CUD:
      Parse();
      // From row 20 with a bottom of 24, ESC[9B gives 29, which is clamped to 24; the region's
      // bottom limits downward motion.
      CursorTo(s.CursorCol, Clamp64(int64_t{s.CursorRow} + ParamN(), 1, s.ScrollBottom));
      break;
    case ac::CUF:
      Parse();
      // Forward motion stops at the right margin RightCol.
      CursorTo(Clamp64(int64_t{s.CursorCol} + ParamN(), 1, s.RightCol), s.CursorRow);
      break;
    case ac::CUB:
      Parse();
      // Backward motion stops at the left margin LeftCol.
      CursorTo(Clamp64(int64_t{s.CursorCol} - ParamN(), s.LeftCol, kMaxCols + 1), s.CursorRow);
      break;
    case ac::CUP: {
      Parse();
      // 0 stands for an absent parameter and selects the home of the screen or the region. In
      // origin mode rows count from ScrollTop: with top 5, ESC[3;10H gives row 3 - 1 + 5 = 7,
      // clamped to the region.
      const int64_t p1 = s.Params[0], p2 = s.Params[1];
      int row;
      if (s.OriginMode)
        row = p1 == 0 ? s.ScrollTop : Clamp64(p1 - 1 + s.ScrollTop, 1, s.ScrollBottom);
      else
        row = p1 == 0 ? 1 : Clamp64(p1, 1, s.ScreenRows);
      // The column is always counted from LeftCol, whether or not origin mode is on.
      const int col = p2 == 0 ? s.LeftCol : Clamp64(p2 - 1 + s.LeftCol, 1, s.RightCol);
      CursorTo(col, row);
      break;
    }
    case ac::IND:
      // Going through DisplayChar gives index the same scrolling at the region's bottom that a
      // received LF gets.
      DisplayChar(kLF);
      break;
    case ac::NEL:
      // CR comes first, so the LF that follows scrolls or moves down from the left column.
      DisplayChar(kCR);
      DisplayChar(kLF);
      break;
    case ac::RI:
      // Only a reverse index on the region's top row scrolls it; above the
      // region the cursor just moves up.
      if (s.CursorRow == s.ScrollTop) {
        ScrollRegion(false, 1, s.CurAttr, s.LeftCol, s.ScrollTop, s.RightCol, s.ScrollBottom, true);
      } else if (s.CursorRow > 1) {
        // Above the region the row stops at 1, and nothing scrolls there.
        s.CursorRow -= 1;
      }
      UpdateCursor();
      break;
    case ac::DECSC:
      // Position, attribute and both character-set choices are saved together, and DECRC restores
      // exactly these six fields.
      s.SavedCursor = TSavedCursor{s.CursorCol, s.CursorRow, s.CurAttr, s.ShiftIn, s.G0Graphics, s.G1Graphics};
      if (OnLineEnd) OnLineEnd();
      break;
    case ac::DECRC:
      // Before any DECSC the saved values are the TSavedCursor defaults: column 1, row 1,
      // attribute 0, shift-in, no line drawing.
      s.CursorCol = s.SavedCursor.Col;
      s.CursorRow = s.SavedCursor.Row;
      s.CurAttr = s.SavedCursor.Attr;
      s.ShiftIn = s.SavedCursor.ShiftIn;
      s.G0Graphics = s.SavedCursor.G0Graphics;
      s.G1Graphics = s.SavedCursor.G1Graphics;
      UpdateCursor();
      break;
    case ac::VT52Home:
    case ac::KestalHome:
      CursorTo(s.HomeCol, s.HomeRow);
      break;
    case ac::VT52CursorAddress: {
      // VT52 direct addressing sends the row byte, then the column byte, each offset by 31 so that
      // a space means 1. For example, bytes 33 and 37 give row 2, column 6; the result is clamped
      // to LineWidth and ScreenRows.
      const int row = s.EscBuffer[1] - 31, col = s.EscBuffer[2] - 31;
      CursorTo(std::clamp(col, 1, s.LineWidth), std::clamp(row, 1, s.ScreenRows));
      break;
    }

    // ---- erasing
    case ac::EL: {
      Parse();
      // Line erases use the configured normal attribute, not CurAttr. Parameter 0 erases from the
      // cursor to RightCol, 1 from LeftCol through the cursor, and 2 the whole row between the
      // margins; other values do nothing.
      const int normal = NormalAttr();
      switch (s.Params[0]) {
        case 0:
          EraseArea(s.CursorCol, s.CursorRow, s.RightCol, s.CursorRow, normal, true);
          break;
        case 1:
          EraseArea(s.LeftCol, s.CursorRow, s.CursorCol, s.CursorRow, normal, true);
          break;
        case 2:
          EraseArea(s.LeftCol, s.CursorRow, s.RightCol, s.CursorRow, normal, true);
          break;
        default:
          break;
      }
      break;
    }
    case ac::ED: {
      Parse();
      switch (s.Params[0]) {
        case 0:
          // Erases from the cursor to the end of the screen's full width and depth, ignoring the
          // margins.
          EraseArea(s.CursorCol, s.CursorRow, s.LineWidth, s.ScreenRows, NormalAttr(), true);
          break;
        case 1:
          EraseArea(s.HomeCol, s.HomeRow, s.CursorCol, s.CursorRow, NormalAttr(), true);
          // After erasing from home through the cursor, the cursor goes to the region's top-left.
          CursorTo(s.LeftCol, s.ScrollTop);
          break;
        case 2:
          // With ClrDoesScroll, ScreenRows lines of NULs are appended, so the old screen contents
          // move up into the scroll-back instead of being erased. All line sizes go back to normal
          // and the count listener is told.
          if (SettingsRef.ClrDoesScroll) {
            // The whole screen moves into the scroll-back.
            const std::string nuls(kMaxCols, '\0');
            for (int r = 0; r < s.ScreenRows; ++r) ScreenRef.AddLine(nuls, s.CurAttr, false);
            s.LineFlags.fill(ls::Normal);
            RepaintArea(1, 1, s.LineWidth, s.ScreenRows);
            if (OnLineCount) OnLineCount();
          } else {
            EraseArea(s.HomeCol, s.HomeRow, s.LineWidth, s.ScreenRows, NormalAttr(), true);
          }
          break;
        default:
          break;
      }
      break;
    }
    case ac::KestalEraseRows:
      // Erases from the home column on the cursor's row to the end of the screen.
      EraseArea(s.HomeCol, s.CursorRow, s.LineWidth, s.ScreenRows, NormalAttr(), true);
      break;
    case ac::IL:
      Parse();
      // Inserts lines by scrolling the whole region down from its top row, not from the cursor's
      // row; the new lines take the normal attribute.
      ScrollRegion(false, ParamN(), NormalAttr(), s.LeftCol, s.ScrollTop, s.RightCol, s.ScrollBottom, true);
      break;
    case ac::DL:
      Parse();
      // Deletes lines by scrolling the region up from its top row; the lines that come in at the
      // bottom take the normal attribute.
      ScrollRegion(true, ParamN(), NormalAttr(), s.LeftCol, s.ScrollTop, s.RightCol, s.ScrollBottom, true);
      break;
    case ac::DCH:
      Parse();
      DeleteChars();
      break;

    // ---- line sizes
    case ac::DECDHLTop:
      // The row is converted first and flagged DoubleTop afterwards; DECDWL below sets its flag
      // before converting.
      MakeRowDoubleHeight(s.CursorRow);
      s.LineFlags[static_cast<size_t>(s.CursorRow)] = ls::DoubleTop;
      break;
    case ac::DECDHLBottom:
      // The bottom half's row is emptied to NULs in CurAttr, without painting, before it is
      // flagged DoubleBottom.
      EraseArea(s.LeftCol, s.CursorRow, s.RightCol, s.CursorRow, s.CurAttr, true);
      ScreenRef.WriteLine(std::string(kMaxCols, '\0'), s.CursorRow, s.CurAttr, false);
      s.LineFlags[static_cast<size_t>(s.CursorRow)] = ls::DoubleBottom;
      break;
    case ac::DECSWL: {
      // The old size is read before the flag is cleared, because MakeRowSingle needs it to convert
      // the row's existing cells back.
      const uint8_t before = s.LineFlags[static_cast<size_t>(s.CursorRow)];
      s.LineFlags[static_cast<size_t>(s.CursorRow)] = ls::Normal;
      MakeRowSingle(s.CursorRow, before);
      break;
    }
    case ac::DECDWL:
      s.LineFlags[static_cast<size_t>(s.CursorRow)] = ls::DoubleWidth;
      MakeRowDoubleWidth(s.CursorRow);
      break;

    // ---- attributes and character sets
    case ac::SGR:
      SelectGraphicRendition();  // parses the parameters itself
      break;
    case ac::KestalInverse:
      // KestalInverse puts the configured background colour in front and the foreground behind;
      // KestalNormal puts them back the ordinary way.
      s.CurAttr = ColoursAttr(s.CurAttr, SettingsRef.BackgroundColor, SettingsRef.ForegroundColor);
      break;
    case ac::KestalNormal:
      s.CurAttr = ColoursAttr(s.CurAttr, SettingsRef.ForegroundColor, SettingsRef.BackgroundColor);
      break;
    case ac::G0TextA:
    case ac::G0TextB:
      // These only choose what G0 and G1 hold; which of the two is active follows ShiftIn (see
      // GraphicsActive).
      s.G0Graphics = false;
      break;
    case ac::G1TextA:
    case ac::G1TextB:
      s.G1Graphics = false;
      break;
    case ac::G0LineDrawing:
      s.G0Graphics = true;
      break;
    case ac::G1LineDrawing:
      s.G1Graphics = true;
      break;
    case ac::VT52GraphicsOn:
      // VT52 graphics also forces shift-in, so that G0 is the active set.
      s.G0Graphics = true;
      s.ShiftIn = true;
      break;
    case ac::VT52GraphicsOff:
      s.G0Graphics = false;
      s.ShiftIn = true;
      break;

    // ---- modes
    case ac::SM:
      Parse();
      SetModes(true);
      break;
    case ac::RM:
      Parse();
      SetModes(false);
      break;
    case ac::DECSET:
      Parse();
      SetDecModes(true);
      break;
    case ac::DECRST:
      Parse();
      SetDecModes(false);
      break;
    case ac::DECKPAM:
      EngineRef.KeypadApplication = true;
      break;
    case ac::DECKPNM:
      EngineRef.KeypadApplication = false;
      break;
    case ac::VT52Exit:
      // The base setting is recorded only when no host switch is in force yet, so a
      // VT52-then-VT100 sequence keeps the setting from before the first switch.
      if (!HostEmulation) HostEmulationBase = SettingsRef.Emulation;
      HostEmulation = static_cast<uint8_t>(kTypeVT100);
      RefreshStatusBar();
      break;
    case ac::DECSTBM:
      Parse();
      SetRegion();
      break;
    case ac::ScreenWidthCtl:
      Parse();
      // Each stored parameter of 1, 2, 4 or 6 sets the width, narrow for 1 and wide for the
      // others; other values are skipped. Every change is bracketed as a host change, so saving
      // the settings gives back the user's width.
      for (int i = 0; i < s.Params.Stored(); ++i) {
        const int v = s.Params[i];
        if (v != 1 && v != 2 && v != 4 && v != 6) continue;
        BeforeHostChange(hm::Wide);
        SetScreenWidth(v != 1);
        AfterHostChange(hm::Wide);
      }
      break;

    // ---- tab stops
    case ac::HTS:
      // Sets the stop for the cursor's column at TabStops index column - 1, only for columns
      // 1..kMaxCols, and records the change as made by the host.
      if (s.CursorCol >= 1 && s.CursorCol <= kMaxCols) {
        BeforeHostChange(hm::Tabs);
        SettingsRef.TabStops[static_cast<size_t>(s.CursorCol - 1)] = 1;
        AfterHostChange(hm::Tabs);
      }
      break;
    case ac::TBC:
      Parse();
      // Parameter 0 clears the stop at the cursor's column, 3 clears every stop, and any other
      // value does nothing.
      if (s.Params[0] == 0 && s.CursorCol >= 1 && s.CursorCol <= kMaxCols) {
        BeforeHostChange(hm::Tabs);
        SettingsRef.TabStops[static_cast<size_t>(s.CursorCol - 1)] = 0;
        AfterHostChange(hm::Tabs);
      } else if (s.Params[0] == 3) {
        BeforeHostChange(hm::Tabs);
        SettingsRef.TabStops.fill(0);
        AfterHostChange(hm::Tabs);
      }
      break;

    // ---- replies
    case ac::DSR:
      Parse();
      DeviceStatusReport();
      break;
    case ac::DA:
      DeviceAttributes();
      break;
    case ac::SecondaryDA:
      if (RuntimeEmulation() == kTypeVT220) {
        // Answered only under VT220 type; the reply starts with the 8-bit CSI.
        Send({kCSI8});
        SendString(">1;10;0c");
      }
      break;
    case ac::AnswerbackReq:
      // This reply goes through the engine's string send rather than Send, so RepliesOff is
      // checked here.
      if (!RepliesOff) EngineRef.StartStringSend('&', SettingsRef.AnswerBack.str());
      break;

    // ---- host-initiated transfer
    case ac::TransferNameCtl:
      Parse();
      TransferNameControl();
      break;
    case ac::HostSendRequest:
      Parse();
      HostTransferRequest(false);
      break;
    case ac::HostReceiveRequest:
      Parse();
      HostTransferRequest(true);
      break;

    default:
      break;  // not recognised, or recognised without effect
  }
}

// Deletes n characters at the cursor, up to the columns that are left. With LineWidth 80, cursor
// 10 and n 3, columns 13..80 move to 10..77 and 78..80 become blanks. With cursor 75 and ESC[10P,
// n becomes 6, nothing is copied, and 75..80 are blanked.
void TTerminal::DeleteChars() {
  TTerminalState& s = State;
  if (s.CursorCol < 1 || s.CursorCol > s.LineWidth) return;
  const int n = std::min(ParamN(), s.LineWidth - s.CursorCol + 1);
  const int normal = NormalAttr();
  if (s.CursorCol + n <= s.LineWidth)
    ScreenRef.CopyBlock(TCellRect{s.CursorCol, s.CursorRow, s.LineWidth - n, s.CursorRow},
                        TCellRect{s.CursorCol + n, s.CursorRow, s.LineWidth, s.CursorRow}, true, true);
  // The freed columns at the line's right end are written as spaces in the normal attribute.
  ScreenRef.WriteText(std::string(static_cast<size_t>(n), ' '), s.LineWidth - n + 1, s.CursorRow, normal, true);
  RepaintArea(s.CursorCol, s.CursorRow, s.LineWidth, s.CursorRow);
}

namespace {

// Equal objects of a few dozen bytes, compared a word at a time.
template <typename T>
inline bool SameBytes(const T& x, const T& y) {
  // Bytes are compared raw, padding included, so only trivially copyable types are allowed.
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* a = reinterpret_cast<const unsigned char*>(&x);
  const auto* b = reinterpret_cast<const unsigned char*>(&y);
  uint64_t diff = 0;
  size_t i = 0;
  // XOR differences are ORed together with no early exit; for a 20-byte object there are two
  // 8-byte words, then 4 single bytes.
  for (; i + 8 <= sizeof(T); i += 8) {
    uint64_t u, v;
    std::memcpy(&u, a + i, 8);
    std::memcpy(&v, b + i, 8);
    diff |= u ^ v;
  }
  for (; i < sizeof(T); ++i) diff |= static_cast<uint64_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The cache holds attribute indices that were built from the attribute table and colour and font
// settings. Any change to those renews the basis, which empties the cache, and returns false so
// the caller recomputes.
inline bool TTerminal::SgrBasisCurrent() {
  const TSgrBasis& b = SgrBasis;
  const TSettingsRec& st = SettingsRef;
  // The font name field is compared whole: a change only beyond its length
  // merely empties the cache.
  if (b.Generation == ScreenRef.AttributeTable().Generation() && b.Fore == st.ForegroundColor &&
      b.Back == st.BackgroundColor && b.Blink == st.BlinkColor && b.FontSize == st.FontSize &&
      SameBytes(b.FontName, st.FontName))
    return true;
  RenewSgrBasis();
  return false;
}

void TTerminal::RenewSgrBasis() {
  TSgrBasis& b = SgrBasis;
  const TSettingsRec& st = SettingsRef;
  b.Generation = ScreenRef.AttributeTable().Generation();
  b.Fore = st.ForegroundColor;
  b.Back = st.BackgroundColor;
  b.Blink = st.BlinkColor;
  b.FontSize = st.FontSize;
  b.FontName = st.FontName;
  // Tag kSgrEmpty marks a free slot. A used tag is never 0, because it carries a length of at
  // least 1 in bits 32..39.
  for (TSgrEntry& e : SgrCache) e.Tag = kSgrEmpty;
}

namespace {

// Longer SGR sequences are applied directly and never cached.
constexpr size_t kSgrMaxBytes = 16;

// The bytes of a sequence (at most 16) as two words, the bytes past n
// zero; bytes points to 16 readable bytes.
struct TSgrKey {
  uint64_t A = 0, B = 0;
};

// Masks keep the first n bytes: A covers min(n, 8) of them, B the rest. For example n = 11 gives A
// all ones and B = 0xFFFFFF. The case of 8 is handled apart because shifting a 64-bit value by 64
// is undefined.
struct TSgrMasks {
  std::array<uint64_t, kSgrMaxBytes + 1> A{}, B{};
  constexpr TSgrMasks() {
    for (size_t n = 0; n <= kSgrMaxBytes; ++n) {
      const size_t a = n < 8 ? n : 8, b = n - a;
      A[n] = a == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * a)) - 1;
      B[n] = b == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * b)) - 1;
    }
  }
};
constexpr TSgrMasks kSgrMasks;

// Both branches put byte i at bits 8 * (i & 7) of A (i < 8) or B, so keys match across byte
// orders. The little-endian branch always reads 16 bytes, which is why callers must supply 16
// readable ones.
inline TSgrKey KeyOfBytes(const uint8_t* bytes16, size_t n) {
  TSgrKey k;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&k.A, bytes16, 8);
    std::memcpy(&k.B, bytes16 + 8, 8);
    k.A &= kSgrMasks.A[n];
    k.B &= kSgrMasks.B[n];
  } else {
    for (size_t i = 0; i < n; ++i) (i < 8 ? k.A : k.B) |= uint64_t{bytes16[i]} << (8 * (i & 7));
  }
  return k;
}

// A sequence whose first parameter is 0 (or absent) starts from the normal
// attribute: its result does not depend on the attribute before. bytes are
// the sequence after ESC ("[", parameters, final).
inline bool SgrStartsFromNormal(const uint8_t* bytes, size_t n) {
  // "[m", "[0m", "[00;31m" and "[0;1m" qualify, while "[1;0m" does not, since only the leading
  // zeros before the first ';' or 'm' are checked.
  if (n < 2 || bytes[0] != '[') return false;
  size_t i = 1;
  while (i < n && bytes[i] == '0') ++i;
  return i < n && (bytes[i] == ';' || bytes[i] == 'm');
}

// The length, the terminal type and the attribute before (or, for a
// sequence that starts from the normal attribute, a mark instead), in one
// word.
inline uint64_t SgrTag(const uint8_t* bytes, size_t n, int type, int from) {
  // The attribute before fills bits 0..31, the length bits 32..39 and the type bits 40..47. A
  // sequence that starts from normal sets bit 48 instead of the attribute, so "[0m" finds the same
  // entry from any attribute.
  const uint64_t before = SgrStartsFromNormal(bytes, n) ? uint64_t{1} << 48 : static_cast<uint32_t>(from);
  return before | (uint64_t{static_cast<uint8_t>(n)} << 32) | (uint64_t{static_cast<uint8_t>(type)} << 40);
}

constexpr size_t kSgrWays = 4;

// The first of the set of cache slots of a sequence: the top bits of a
// product choose the set.
inline size_t SgrSet(const TSgrKey& key, uint64_t tag) {
  // The key words and the tag are mixed, and the top six bits of the final product pick one of 64
  // sets; times four gives the set's first slot.
  uint64_t h = key.A ^ (key.B * 0xC2B2AE3D27D4EB4Full) ^ (tag * 0x165667B19E3779F9ull);
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 58) * kSgrWays;
}

template <typename TEntry>
inline bool SgrHit(const TEntry& e, const TSgrKey& key, uint64_t tag) {
  // One OR of three XORs is zero only when both key words and the tag all match.
  return ((e.KeyA ^ key.A) | (e.KeyB ^ key.B) | (e.Tag ^ tag)) == 0;
}

}  // namespace

void TTerminal::SelectGraphicRendition() {
  TTerminalState& s = State;
  // A host colours its fields with a few sequences over and over: their
  // results (the attribute and the parameters) are kept for the bytes of
  // the sequence, the terminal type and the attribute before, while the
  // attributes they come from stay the same.
  static_assert(kEscBufferSize >= kSgrMaxBytes);
  // On a cache hit, CurAttr and Params are set as a parse and apply would leave them, and nothing
  // more is done.
  const size_t n = s.EscLength;
  const int type = RuntimeEmulation();
  if (SgrFromCache(type, s.EscBuffer.data(), n, s.EscBuffer.size())) return;
  // The attribute before is captured ahead of ApplySgr, because it forms part of the new entry's
  // tag.
  const int from = s.CurAttr;
  Parse();
  ApplySgr();
  // Only sequences of 1..16 bytes are stored; EscBuffer holds at least 16 bytes, so KeyOfBytes may
  // read 16 bytes of it.
  if (n > 0 && n <= kSgrMaxBytes) {
    const TSgrKey key = KeyOfBytes(s.EscBuffer.data(), n);
    const uint64_t tag = SgrTag(s.EscBuffer.data(), n, type, from);
    // A new entry goes into a free slot of its set, else into the one the
    // set's turn points at (never the one hit last).
    static_assert(kSgrSlots == 64 * kSgrWays && kSgrWays == 4);  // the top six bits choose the set
    const size_t set = SgrSet(key, tag);
    size_t slot = set + SgrVictim[set / kSgrWays];
    for (size_t w = 0; w < kSgrWays; ++w)
      if (SgrCache[set + w].Tag == kSgrEmpty) {
        slot = set + w;
        break;
      }
    // The turn moves past the slot just written: writing way 2 makes way 3 the next to be
    // replaced.
    SgrVictim[set / kSgrWays] = static_cast<uint8_t>((slot - set + 1) % kSgrWays);
    TSgrEntry& entry = SgrCache[slot];
    entry.KeyA = key.A;
    entry.KeyB = key.B;
    entry.Tag = tag;
    // The attribute after and the parsed parameters are stored, so a later hit restores both.
    entry.To = s.CurAttr;
    SgrParams[slot] = s.Params;
  }
}

// Keys use the current attribute, so the same bytes from a different attribute look in a different
// place. A caller with fewer than 16 readable bytes gets a zero-padded local copy, keeping the
// 16-byte read in bounds.
int TTerminal::SgrLookUp(int type, const uint8_t* bytes, size_t n, size_t readable) {
  if (n == 0 || n > kSgrMaxBytes) return -1;
  uint8_t copy[kSgrMaxBytes];
  if (readable < kSgrMaxBytes) {
    for (size_t i = 0; i < kSgrMaxBytes; ++i) copy[i] = i < n ? bytes[i] : 0;
    bytes = copy;
  }
  const TSgrKey key = KeyOfBytes(bytes, n);
  const uint64_t tag = SgrTag(bytes, n, type, State.CurAttr);
  const size_t set = SgrSet(key, tag);
  const TSgrEntry* e = &SgrCache[set];
  size_t way;
  if (SgrHit(e[0], key, tag))
    way = 0;
  else if (SgrHit(e[1], key, tag))
    way = 1;
  else if (SgrHit(e[2], key, tag))
    way = 2;
  else if (SgrHit(e[3], key, tag))
    way = 3;
  else
    return -1;
  // The entry used last is not the next to go.
  uint8_t& victim = SgrVictim[set / kSgrWays];
  // When the hit way was next in turn, the turn moves on one way.
  if (victim == way) victim = static_cast<uint8_t>((way + 1) % kSgrWays);
  return static_cast<int>(set + way);
}

bool TTerminal::SgrFromCache(int type, const uint8_t* bytes, size_t n, size_t readable) {
  const int slot = SgrLookUp(type, bytes, n, readable);
  // The basis is checked only after a hit; a stale basis empties the cache and the hit counts as a
  // miss.
  if (slot < 0 || !SgrBasisCurrent()) return false;
  State.Params = SgrParams[static_cast<size_t>(slot)];
  State.CurAttr = SgrCache[static_cast<size_t>(slot)].To;
  return true;
}

bool TTerminal::SgrBasisCheck() { return SgrBasisCurrent(); }

// A sequence with no parameters resets to normal. Each parameter edits a copy of the current
// attribute's record. Every value the code acts on registers that record with AddAttribute and
// takes its index into CurAttr, so "1;31" ends on a bold record with foreground colour 31 from the
// table. Value 0 resets to normal and reloads the record; other values are skipped.
void TTerminal::ApplySgr() {
  TTerminalState& s = State;
  if (s.Params.Count == 0) {
    s.CurAttr = NormalAttr();
    return;
  }
  TTextAttributeRec r = ScreenRef.GetAttribute(static_cast<AttrIndex>(s.CurAttr));
  for (int i = 0; i < s.Params.Stored(); ++i) {
    const int v = s.Params[i];
    if (v == 0) {
      s.CurAttr = NormalAttr();
      r = ScreenRef.GetAttribute(static_cast<AttrIndex>(s.CurAttr));
      continue;
    }
    if (v == 1)
      r.Style |= fs::Bold;
    else if (v == 4)
      r.Style |= fs::Underline;
    else if (v == 5)
      r.ForeColor = SettingsRef.BlinkColor;  // blinking shows as this colour
    else if (v == 7)
      std::swap(r.ForeColor, r.BackColor);
    else if (v >= 30 && v <= 37)
      r.ForeColor = kForeColours[v - 30];
    else if (v >= 40 && v <= 47)
      r.BackColor = kBackColours[v - 40];
    else
      continue;
    s.CurAttr = ScreenRef.AddAttribute(r);
  }
}

// Value 2 locks the keyboard and also sets the engine's ScrollLock. Values 12 and 20 write the
// LocalEcho and NewLine settings as host changes; others are ignored.
void TTerminal::SetModes(bool on) {
  TTerminalState& s = State;
  for (int i = 0; i < s.Params.Stored(); ++i) {
    switch (s.Params[i]) {
      case 2:
        s.KeyboardLocked = on;
        EngineRef.ScrollLock = on;
        RefreshStatusBar();
        break;
      case 12:
        BeforeHostChange(hm::LocalEcho);
        SettingsRef.LocalEcho = on ? 1 : 0;
        AfterHostChange(hm::LocalEcho);
        break;
      case 20:
        BeforeHostChange(hm::NewLine);
        SettingsRef.NewLine = on ? 1 : 0;
        AfterHostChange(hm::NewLine);
        break;
      default:
        break;
    }
  }
}

// The width changes first, so the erase that follows covers the new LineWidth; the cursor goes
// home and the attribute becomes normal.
void TTerminal::ColumnMode(bool wide) {
  TTerminalState& s = State;
  BeforeHostChange(hm::Wide);
  SetScreenWidth(wide);
  AfterHostChange(hm::Wide);
  CursorTo(s.HomeCol, s.HomeRow);
  s.CurAttr = NormalAttr();
  EraseArea(s.HomeCol, s.HomeRow, s.LineWidth, s.ScreenRows, s.CurAttr, true);
}

// Value 1 switches the cursor keys, 3 the column mode, 5 the inverse screen attribute, 6 origin
// mode and 7 wrap. Value 2 only switches to VT52 when set and records the Emulation setting each
// time; resetting it does nothing.
void TTerminal::SetDecModes(bool on) {
  TTerminalState& s = State;
  for (int i = 0; i < s.Params.Stored(); ++i) {
    switch (s.Params[i]) {
      case 1:
        EngineRef.CursorKeysApplication = on;
        break;
      case 2:
        if (on) {
          HostEmulationBase = SettingsRef.Emulation;
          HostEmulation = static_cast<uint8_t>(kTypeVT52);
          RefreshStatusBar();
        }
        break;
      case 3:
        ColumnMode(on);
        break;
      case 5:
        s.CurAttr =
            on ? ColoursAttr(s.CurAttr, SettingsRef.BackgroundColor, SettingsRef.ForegroundColor) : NormalAttr();
        ClearRegionAttr();
        break;
      case 6:
        s.OriginMode = on;
        break;
      case 7:
        BeforeHostChange(hm::Wrap);
        SettingsRef.Wrap = on ? 1 : 0;
        AfterHostChange(hm::Wrap);
        break;
      default:
        break;
    }
  }
}

// Missing or zero bounds take home row and the screen's last row. Values are capped at 1000 before
// conversion, then the bottom is capped at ScreenRows. On 24 rows, ESC[5;30r gives 5..24, while
// ESC[20;10r falls back to the whole screen. The cursor then goes to the region's top in origin
// mode, otherwise to HomeRow.
void TTerminal::SetRegion() {
  TTerminalState& s = State;
  int top = s.HomeRow, bottom = s.ScreenRows;
  if (s.Params.Count > 0) {
    top = s.Params[0] == 0 ? s.HomeRow : static_cast<int>(std::min<int64_t>(s.Params[0], 1000));
    bottom = s.Params[1] == 0 ? s.ScreenRows : static_cast<int>(std::min<int64_t>(s.Params[1], 1000));
  }
  if (bottom > s.ScreenRows) bottom = s.ScreenRows;
  if (top > bottom) {
    top = s.HomeRow;
    bottom = s.ScreenRows;
  }
  s.ScrollTop = top;
  s.ScrollBottom = bottom;
  CursorTo(s.LeftCol, s.OriginMode ? s.ScrollTop : s.HomeRow);
}

void TTerminal::DeviceStatusReport() {
  TTerminalState& s = State;
  // Parameter 5 asks for the status, answered with ESC[0n; 6 asks for the cursor position, and
  // other values get no reply.
  if (s.Params[0] == 5) {
    Send({kESC, '[', '0', 'n'});
  } else if (s.Params[0] == 6) {
    // In origin mode the position is reported relative to the region's top and LeftCol.
    int row = s.CursorRow, col = s.CursorCol;
    if (s.OriginMode) {
      row = row - s.ScrollTop + 1;
      col = col - s.LeftCol + 1;
    }
    char text[32];
    // Three zero-padded digits each: row 7, column 12 is sent as ESC[007;012R. The clamp to 0..999
    // keeps the text within three digits.
    std::snprintf(text, sizeof text, "\x1b[%03d;%03dR", std::clamp(row, 0, 999), std::clamp(col, 0, 999));
    SendString(text);
  }
}

void TTerminal::DeviceAttributes() {
  switch (RuntimeEmulation()) {
    case kTypeKestal:
    case kTypeVT100:
      SendString("\x1b[?1;2c");
      break;
    case kTypeVT220:
      Send({kCSI8});
      SendString("?62;1;6c");
      break;
    case kTypeVT52:
      Send({kESC, '/', 'Z'});
      break;
    default:
      break;  // TN3270: no reply
  }
}

// Parameter 0 starts capturing a new name, and 1 sends the captured name followed by CR.
void TTerminal::TransferNameControl() {
  TTerminalState& s = State;
  if (s.Params[0] == 0) {
    s.TransferNameCapture = true;
    s.TransferName.clear();
  } else if (s.Params[0] == 1) {
    SendString(s.TransferName);
    Send({kCR});
  }
}

void TTerminal::CaptureTransferName(uint8_t ch) {
  TTerminalState& s = State;
  // The name ends at LF when the NewLine setting is on, otherwise at CR; the end byte is not
  // stored.
  const uint8_t end = SettingsRef.NewLine ? kLF : kCR;
  if (ch == end) {
    s.TransferNameCapture = false;
    return;
  }
  s.TransferName.push_back(static_cast<char>(ch));
  // A name that reaches 255 characters is discarded, and capture stops.
  if (s.TransferName.size() >= 255) {
    s.TransferName.clear();
    s.TransferNameCapture = false;
  }
}

void TTerminal::HostTransferRequest(bool hostSends) {
  // Asked by text that is not the host's: no answer, no transfer.
  if (RepliesOff) return;
  TTerminalState& s = State;
  // Types 2 and 3 are always refused, as is any request the MayStart hook vetoes; the reply is
  // then N.
  const int type = s.Params[0];
  if (type == 3 || type == 2) {
    Send({'N'});
    return;
  }
  if (Transfer.MayStart && !Transfer.MayStart()) {
    Send({'N'});
    return;
  }
  // The fifth parameter is handed to the receive as its rule.
  const int rule = s.Params[4];
  // Type 0 sets the engine's transfer kind to 1 and type 1 sets it to 0; other types leave the
  // kind as it was.
  if (type == 0)
    EngineRef.TransferKind = 1;
  else if (type == 1)
    EngineRef.TransferKind = 0;
  bool ok;
  if (hostSends)
    ok = Transfer.OpenForReceive(s.TransferName, rule, EngineRef.TransferKind == 0, ReporterRef);
  else
    ok = Transfer.OpenForSend(s.TransferName, ReporterRef);
  // The host gets Y or N from whether the file opened, and the engine's transfer state follows the
  // same result.
  Send({static_cast<uint8_t>(ok ? 'Y' : 'N')});
  EngineRef.TransferActive = ok;
  if (ok) EngineRef.TransferDirection = hostSends ? 1 : 0;
  if (ok && Transfer.OnStarted) Transfer.OnStarted(hostSends);
}

}  // namespace quv
