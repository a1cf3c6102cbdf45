// Screen operations, the byte intake and the recogniser driver of TTerminal.
// The actions of the recognised sequences are in TerminalActions.cpp.
#include "emulation/Terminal.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/EventEngine.h"

namespace quv {
namespace {

constexpr uint8_t kBEL = 7, kBS = 8, kTAB = 9, kLF = 10, kFF = 12, kCR = 13, kSO = 14, kSI = 15;
constexpr uint8_t kENQ = 5, kETX = 3, kACK = 6, kCAN = 24, kSUB = 26, kESC = 27, kDEL = 127;

// Line-drawing codes 0x5F..0x7E to the code page 437 codes the screen font
// draws.
constexpr uint8_t kGraphicsMap[32] = {0x20, 0x04, 0x08, 0x09, 0x0C, 0x0D, 0x0A, 0xF8, 0xF1, 0x0A, 0x0B,
                                      0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4, 0xC4, 0xC4, 0x2D, 0x5F, 0xC3,
                                      0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0x1D, 0x9C, 0xFA};

const std::string kBlanks(kMaxCols, ' ');
// A new line gets one blank beyond the last column: the buffer pads the lines
// it writes into to that length, so the first write then fits in place.
const std::string kNewLine(kMaxCols + 1, ' ');
const std::string kNuls(kMaxCols, '\0');

std::string_view View(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// Length of the leading run of bytes 0x20..0x7E, eight bytes at a time
// (plain text for every terminal type).
size_t AsciiRun(const uint8_t* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    const uint64_t below = (x - kOnes * 0x20) & ~x & kHigh;           // a byte below 0x20
    const uint64_t above = ((x + kOnes * (127 - 0x7E)) | x) & kHigh;  // a byte above 0x7E
    if (const uint64_t hit = below | above) {
      // A borrow or carry only runs upwards from a byte that is a hit
      // itself: the lowest flag is the first such byte.
      if constexpr (std::endian::native == std::endian::little) i += static_cast<size_t>(std::countr_zero(hit)) / 8;
      return i;
    }
  }
  return i;
}

}  // namespace

uint8_t GraphicsMap(uint8_t ch) { return ch >= 0x5F && ch <= 0x7E ? kGraphicsMap[ch - 0x5F] : ch; }

uint8_t GraphicsCell(uint8_t hostCh) {
  switch (hostCh) {
    case 'd': return lineend::CR;
    case 'e': return lineend::LF;
    case 'h': return lineend::NL;
    default: return GraphicsMap(hostCh);
  }
}

const uint8_t* CellFileCodes() {
  static const std::array<uint8_t, 256> kCodes = [] {
    std::array<uint8_t, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    a[lineend::CR] = 'd';
    a[lineend::LF] = 'e';
    a[lineend::NL] = 'h';
    return a;
  }();
  return kCodes.data();
}

TTerminal::TTerminal(TBrowseModel& screen, TSettingsRec& settings, TEventEngine& engine, TErrorReporter& reporter)
    : ScreenRef(screen), SettingsRef(settings), EngineRef(engine), ReporterRef(reporter) {}

TTerminal::~TTerminal() = default;

int TTerminal::RuntimeEmulation() const {
  if (HostEmulation && SettingsRef.Emulation == HostEmulationBase) return *HostEmulation;
  // A settings file may hold the VT52 mode itself (4); other values are unknown.
  return SettingsRef.Emulation <= kTypeVT52 ? SettingsRef.Emulation : kTypeKestal;
}

// ------------------------------------------------------------ lifecycle

void TTerminal::Reset() {
  TTerminalState& s = State;
  s.LineFlags.fill(ls::Normal);
  s.G0Graphics = s.G1Graphics = false;
  s.ShiftIn = true;
  s.SavedCursor.G0Graphics = s.SavedCursor.G1Graphics = false;
  s.SavedCursor.ShiftIn = true;
  s.OriginMode = false;
  s.KeyboardLocked = false;
  s.EscActive = false;
  s.EscLength = 0;
  s.Params = {};
  s.TransferNameCapture = false;
  s.TransferName.clear();
  EngineRef.CursorKeysApplication = false;
  EngineRef.KeypadApplication = false;
  // The reset brings back the configured terminal type and modes.
  HostEmulation.reset();
  RestoreUserModes();

  TTextAttributeRec rec;
  rec.ForeColor = SettingsRef.ForegroundColor;
  rec.BackColor = SettingsRef.BackgroundColor;
  rec.Size = static_cast<uint8_t>(std::clamp<int>(SettingsRef.FontSize, 1, 255));
  rec.FontName = SettingsRef.FontName.str();
  rec.Style = SettingsRef.FontStyle;
  s.CurAttr = ScreenRef.AddAttribute(rec);
  const TAttrEntry* entries[9] = {&SettingsRef.IEAttr,    &SettingsRef.DSS1MsgAttr, &SettingsRef.SndRcvAttr,
                                  &SettingsRef.MbidAttr,  &SettingsRef.VmiAttr,     &SettingsRef.DataAttr,
                                  &SettingsRef.ErrorAttr, &SettingsRef.MsgAttr,     &SettingsRef.IndicatorAttr};
  for (size_t i = 0; i < 9; ++i) {
    TTextAttributeRec a = rec;
    a.ForeColor = entries[i]->Foreground;
    a.BackColor = entries[i]->Background;
    a.Style = entries[i]->Style;
    a.Size = entries[i]->Size ? entries[i]->Size : rec.Size;
    TraceAttrs[i] = ScreenRef.AddAttribute(a);
  }
  DoubledFrom = -1;
  SetScreenWidth(SettingsRef.WideScreen != 0);
  RepaintArea(1, s.HomeRow, s.LineWidth, s.ScreenRows);
}

void TTerminal::EnsureScreenLines() {
  while (ScreenRef.Count() < State.ScreenRows) ScreenRef.AddLine(kBlanks, State.CurAttr, false);
}

void ResetTerminalState(TTerminal& terminal) { terminal.Reset(); }

std::optional<std::string> KestalOnlyRefusal(const TTerminal& terminal) {
  if (terminal.RuntimeEmulation() == kTypeKestal) return std::nullopt;
  return std::string(kKestalOnlyText);
}

bool RefuseUnlessKestal(const TTerminal& terminal, TErrorReporter& reporter) {
  const std::optional<std::string> text = KestalOnlyRefusal(terminal);
  if (!text) return false;
  reporter.Show(OptionErrorBox(*text));
  return true;
}

uint32_t TTerminal::SetEscapeLogOn(bool on, const std::string& folder) {
  if (!on) {
    EscapeLog.Close();
    return 0;
  }
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return EscapeLog.Open(path + kEscapeLogName);
}

// ------------------------------------------------------- run-time modes

void TTerminal::BeforeHostChange(unsigned bits) {
  const unsigned fresh = bits & ~HostChanged;
  if (fresh & hm::Wrap) UserModes.Wrap = SettingsRef.Wrap;
  if (fresh & hm::NewLine) UserModes.NewLine = SettingsRef.NewLine;
  if (fresh & hm::LocalEcho) UserModes.LocalEcho = SettingsRef.LocalEcho;
  if (fresh & hm::Wide) UserModes.WideScreen = SettingsRef.WideScreen;
  if (fresh & hm::Tabs) UserModes.TabStops = SettingsRef.TabStops;
}

void TTerminal::AfterHostChange(unsigned bits) {
  HostChanged |= bits;
  if (bits & hm::Wrap) HostModes.Wrap = SettingsRef.Wrap;
  if (bits & hm::NewLine) HostModes.NewLine = SettingsRef.NewLine;
  if (bits & hm::LocalEcho) HostModes.LocalEcho = SettingsRef.LocalEcho;
  if (bits & hm::Wide) HostModes.WideScreen = SettingsRef.WideScreen;
  if (bits & hm::Tabs) HostModes.TabStops = SettingsRef.TabStops;
}

void TTerminal::UserValuesInto(TSettingsRec& rec) const {
  // A value the user changed after the host keeps the user's change.
  if ((HostChanged & hm::Wrap) && rec.Wrap == HostModes.Wrap) rec.Wrap = UserModes.Wrap;
  if ((HostChanged & hm::NewLine) && rec.NewLine == HostModes.NewLine) rec.NewLine = UserModes.NewLine;
  if ((HostChanged & hm::LocalEcho) && rec.LocalEcho == HostModes.LocalEcho) rec.LocalEcho = UserModes.LocalEcho;
  if ((HostChanged & hm::Wide) && rec.WideScreen == HostModes.WideScreen) rec.WideScreen = UserModes.WideScreen;
  if ((HostChanged & hm::Tabs) && rec.TabStops == HostModes.TabStops) rec.TabStops = UserModes.TabStops;
}

void TTerminal::RestoreUserModes() {
  UserValuesInto(SettingsRef);
  HostChanged = 0;
}

void TTerminal::AcceptSettings() { HostChanged = 0; }

TSettingsRec TTerminal::SettingsForSaving(const TSettingsRec& live) const {
  TSettingsRec rec = live;
  UserValuesInto(rec);
  return rec;
}

// ---------------------------------------------------------------- intake

void TTerminal::RebuildPlainTable(int type) {
  Plain.fill(false);
  PlainType = type;
  // TN3270: terminal codes, looked at after the inbound map.
  for (int b = 32; b < 127; ++b) Plain[static_cast<size_t>(b)] = true;
  if (type == kTypeKestal) {
    for (int b = 128; b < 256; ++b) Plain[static_cast<size_t>(b)] = true;
  } else if (type != kTypeVT100) {
    for (int b = 0xA0; b < 256; ++b) Plain[static_cast<size_t>(b)] = true;
  }
}

void TTerminal::ToDisplay(uint8_t ch) {
  if (DisplayByteOut)
    DisplayByteOut(ch);
  else
    DisplayChar(ch);
}

size_t TTerminal::PlainRun(const uint8_t* p, size_t n) const {
  size_t j = AsciiRun(p, n);
  while (j < n && Plain[p[j]]) ++j;
  return j;
}

void TTerminal::ShowRun(const uint8_t* data, size_t size) {
  if (DisplayDiverted && DisplayDiverted()) {
    if (DisplayBlockOut)
      DisplayBlockOut(data, size);
    else
      for (size_t k = 0; k < size; ++k) ToDisplay(data[k]);
  } else {
    DisplayText(data, size);
  }
}

size_t TTerminal::InboundRun(const uint8_t* data, size_t size) {
  // The host's codes become terminal codes first; a run of plain terminal
  // codes is shown as one.
  uint8_t codes[256];
  size_t i = 0;
  while (i < size) {
    size_t k = 0;
    while (k < sizeof codes && i + k < size) {
      const uint8_t ch = Ebcdic ? Ebcdic->Inbound(data[i + k]) : data[i + k];
      if (!Plain[ch]) break;
      codes[k++] = ch;
    }
    if (k == 0) break;
    ShowRun(codes, k);
    i += k;
    if (k < sizeof codes) break;
  }
  return i;
}

size_t TTerminal::TerminalBlock(const uint8_t* data, size_t size) {
  // A transfer that starts (or ends) here takes the bytes after the step
  // that started it: the caller chooses their road again.
  const bool transfer = EngineRef.TransferActive;
  size_t i = 0;
  while (i < size) {
    if (!State.EscActive && !State.TransferNameCapture) {
      const int type = RuntimeEmulation();
      if (type != PlainType) RebuildPlainTable(type);
      if (type == kTypeTN3270) {
        i += InboundRun(data + i, size - i);
        if (i == size) break;
      } else {
        size_t j = i + AsciiRun(data + i, size - i);
        while (j < size && Plain[data[j]]) ++j;
        if (j > i) {
          if (DisplayDiverted && DisplayDiverted()) {
            ShowRun(data + i, j - i);
          } else if (const size_t used = j < size && data[j] == kESC ? DisplayRow(data + i, size - i, j - i) : 0) {
            // Text and SGR sequences known from the cache, as far as they
            // stay on the cursor's row; more plain text is for the top.
            j = i + used;
            if (j < size && Plain[data[j]]) {
              i = j;
              continue;
            }
          } else {
            DisplayText(data + i, j - i);
          }
          i = j;
          if (i == size) break;
        }
        if (data[i] == kESC) {
          if (const size_t used = WholeCsi(data + i, size - i)) {
            i += used;
            if (EngineRef.TransferActive != transfer) return i;
            continue;
          }
        } else if ((data[i] == kCR || data[i] == kLF) && !(DisplayDiverted && DisplayDiverted())) {
          // Line ends go to the screen as TerminalByte would send them
          // there, without the display hooks on the way.
          DisplayChar(data[i++]);
          if (EngineRef.TransferActive != transfer) return i;
          continue;
        }
      }
    }
    TerminalByte(data[i++]);
    if (EngineRef.TransferActive != transfer) return i;
    // Parameter bytes of a sequence being collected go straight into the
    // buffer, as Interpret would take them one by one.
    TTerminalState& s = State;
    if (s.EscActive && s.EscParamsLength != 0 && s.EscParamsLength == s.EscLength && !s.TransferNameCapture) {
      const int type = RuntimeEmulation();
      if (type == s.EscParamsType && type != kTypeTN3270) {
        while (i < size && s.EscLength + 1 < kMaxSequenceLength && s.EscLength < s.EscBuffer.size() &&
               ((data[i] >= '0' && data[i] <= '9') || data[i] == ';')) {
          s.EscBuffer[s.EscLength++] = data[i++];
          s.EscParamsLength = s.EscLength;
        }
      }
    }
  }
  return size;
}

void TTerminal::TerminalByte(uint8_t ch) {
  const int type = RuntimeEmulation();
  if (type == kTypeTN3270) {
    if (Ebcdic) ch = Ebcdic->Inbound(ch);
  } else if (type == kTypeVT100) {
    ch &= 0x7F;  // an 8-bit CSI becomes ESC
  }
  if (ch == kESC) {
    State.EscActive = true;
    State.EscLength = 0;
    return;
  }
  if (type >= kTypeVT220) {
    uint8_t seven = 0;
    switch (ch) {
      case 0x84:
        seven = 'D';
        break;
      case 0x85:
        seven = 'E';
        break;
      case 0x88:
        seven = 'H';
        break;
      case 0x8D:
        seven = 'M';
        break;
      case 0x8E:
        seven = 'N';
        break;
      case 0x8F:
        seven = 'O';
        break;
      case 0x90:
        seven = 'P';
        break;
      case 0x9B:
        seven = '[';
        break;
      case 0x9C:
        seven = '/';
        break;
      default:
        break;
    }
    if (seven) {
      State.EscActive = true;
      State.EscLength = 0;
      Interpret(seven);
      return;
    }
  }
  if (State.TransferNameCapture) {
    CaptureTransferName(ch);
    return;
  }
  switch (ch) {
    case kSO:
      State.ShiftIn = false;
      return;
    case kSI:
      State.ShiftIn = true;
      return;
    case kBEL:
      Beep();
      return;
    case kENQ:
      if (!RepliesOff) EngineRef.StartStringSend('&', SettingsRef.AnswerBack.str());
      return;
    case kETX:
      if (SettingsRef.ETXSendAck && !RepliesOff) EngineRef.SendByte(kACK);
      if (OnLineEnd) OnLineEnd();
      return;
    case kFF:
      if (type == kTypeKestal) {
        EraseArea(State.LeftCol, State.ScrollTop, State.RightCol, State.ScrollBottom, State.CurAttr, true);
        State.CursorCol = State.LeftCol;
        State.CursorRow = State.ScrollTop;
        UpdateCursor();
      } else {
        ToDisplay(kLF);
      }
      return;
    default:
      break;
  }
  if (State.EscActive) {
    Interpret(ch);
    return;
  }
  ToDisplay(ch);
}

TMatchResult TTerminal::MatchShort(int type, const uint8_t* buf, size_t n) {
  // The tables never change: the results of the buffers that begin most
  // sequences are kept.
  if (type < 0 || type >= kShortTypes || n == 0 || n > 2) return MatchSequence(SequenceTable(type), buf, n);
  int slot = -1;
  if (n == 1)
    slot = buf[0];
  else if (buf[0] == '[' && buf[1] >= '0' && buf[1] <= '9')
    slot = 256 + buf[1] - '0';
  else if (buf[0] == '[' && buf[1] == ';')
    slot = 266;
  if (slot < 0) return MatchSequence(SequenceTable(type), buf, n);
  TShortMatch& m = ShortMatches[static_cast<size_t>(type)][static_cast<size_t>(slot)];
  if (!m.Known) {
    m.Result = MatchSequence(SequenceTable(type), buf, n);
    m.Known = true;
  }
  return m.Result;
}

void TTerminal::Interpret(uint8_t ch) {
  TTerminalState& s = State;
  if (ch == kCAN || ch == kSUB) {
    s.EscActive = false;
    s.EscLength = 0;
    return;
  }
  if (s.EscLength < s.EscBuffer.size()) s.EscBuffer[s.EscLength++] = ch;
  // One more parameter byte keeps a sequence whose parameters are being
  // collected partial: the matcher would find the same entry again.
  const int type = RuntimeEmulation();
  TMatchResult r;
  if (s.EscParamsLength != 0 && s.EscParamsLength + 1 == s.EscLength && s.EscParamsType == type &&
      s.EscLength < kMaxSequenceLength) {
    // The bytes so far are the parameters of one entry: the matcher would
    // come to that entry again, so only this byte is looked at.
    if ((ch >= '0' && ch <= '9') || ch == ';') {
      s.EscParamsLength = s.EscLength;
      return;
    }
    r = MatchFinal(s.EscParamsClass, ch);
  } else {
    r = MatchShort(type, s.EscBuffer.data(), s.EscLength);
  }
  s.EscParamsLength = r.Kind == TMatch::Partial && r.InParams ? s.EscLength : 0;
  s.EscParamsType = type;
  s.EscParamsClass = r.FinalClass;
  if (r.Kind == TMatch::Partial) return;
  EndSequence(r);
}

void TTerminal::EndSequence(const TMatchResult& r) {
  TTerminalState& s = State;
  s.EscActive = false;
  s.Params = {};
  Act(r.Kind == TMatch::Complete ? r.Code : ac::None);
  if (EscapeLog.IsOpen())
    EscapeLog.Write(s.EscBuffer.data(), s.EscLength, r.Code, s.Params.Count > 0 ? &s.Params : nullptr);
  s.EscLength = 0;
}

size_t TTerminal::CachedSgr(const uint8_t* p, size_t n, TSgrPending& pending) {
  if (n < 3 || p[0] != kESC || p[1] != '[') return 0;
  size_t k = 2;
  while (k < n && ((p[k] >= '0' && p[k] <= '9') || p[k] == ';')) ++k;
  if (k >= n || p[k] != 'm' || k >= kMaxSequenceLength) return 0;
  const int type = RuntimeEmulation();
  if (type == kTypeTN3270) return 0;
  const int slot = SgrLookUp(type, p + 1, k, n - 1);
  if (slot < 0) return 0;
  // Nothing between the sequences of one call changes the attributes or
  // settings the entries were made from: one check is enough.
  if (!pending.BasisChecked) {
    if (!SgrBasisCheck()) return 0;
    pending.BasisChecked = true;
  }
  // A sequence seen before: the matcher gave SGR for these bytes.
  State.CurAttr = SgrCache[static_cast<size_t>(slot)].To;
  pending.Bytes = p + 1;
  pending.Length = k;
  pending.Slot = slot;
  pending.Type = type;
  if (EscapeLog.IsOpen()) FinishSgr(pending);
  return k + 1;
}

void TTerminal::FinishSgr(TSgrPending& pending) {
  if (pending.Slot < 0) return;
  TTerminalState& s = State;
  s.Params = SgrParams[static_cast<size_t>(pending.Slot)];
  std::memcpy(s.EscBuffer.data(), pending.Bytes, pending.Length);
  s.EscLength = pending.Length;
  s.EscParamsLength = 0;
  s.EscParamsType = pending.Type;
  s.EscParamsClass = 0;
  s.EscActive = false;
  if (EscapeLog.IsOpen())
    EscapeLog.Write(s.EscBuffer.data(), s.EscLength, ac::SGR, s.Params.Count > 0 ? &s.Params : nullptr);
  s.EscLength = 0;
  pending.Slot = -1;
}

size_t TTerminal::WholeCsi(const uint8_t* p, size_t n) {
  // ESC [ parameters final, all here: what Interpret would do byte by byte,
  // with the same matcher decisions, in one step.
  TSgrPending pending;
  if (const size_t used = CachedSgr(p, n, pending)) {
    FinishSgr(pending);
    return used;
  }
  if (n < 3 || p[0] != kESC || p[1] != '[') return 0;
  size_t k = 2;
  while (k < n && ((p[k] >= '0' && p[k] <= '9') || p[k] == ';')) ++k;
  if (k >= n || p[k] < 0x40 || p[k] > 0x7E || k >= kMaxSequenceLength) return 0;
  const int type = RuntimeEmulation();
  if (type == kTypeTN3270) return 0;
  TTerminalState& s = State;
  const TMatchResult r1 = MatchShort(type, p + 1, 1);
  if (r1.Kind != TMatch::Partial) return 0;
  TMatchResult r;
  if (k > 2) {
    const TMatchResult r2 = MatchShort(type, p + 1, 2);
    if (r2.Kind != TMatch::Partial || !r2.InParams) return 0;
    r = MatchFinal(r2.FinalClass, p[k]);
  } else {
    r = MatchShort(type, p + 1, 2);
    if (r.Kind == TMatch::Partial) return 0;
  }
  std::memcpy(s.EscBuffer.data(), p + 1, k);
  s.EscLength = k;
  s.EscParamsLength = 0;
  s.EscParamsType = type;
  s.EscParamsClass = r.FinalClass;
  EndSequence(r);
  return k + 1;
}

// ------------------------------------------------------ screen operations

void TTerminal::UpdateCursor() { ScreenRef.SetCaret(State.CursorCol, State.CursorRow); }

void TTerminal::Beep() {
  if (OnBeep) OnBeep();
}

void TTerminal::RefreshStatusBar() { EngineRef.Host().RefreshStatusBar(); }

int TTerminal::NormalAttr() {
  TTextAttributeRec rec = ScreenRef.GetAttribute(static_cast<AttrIndex>(State.CurAttr));
  rec.ForeColor = SettingsRef.ForegroundColor;
  rec.BackColor = SettingsRef.BackgroundColor;
  rec.Size = static_cast<uint8_t>(std::clamp<int>(SettingsRef.FontSize, 1, 255));
  rec.FontName = SettingsRef.FontName.str();
  rec.Style = 0;
  return ScreenRef.AddAttribute(rec);
}

int TTerminal::SizedAttr(int attr, int size) {
  TTextAttributeRec rec = ScreenRef.GetAttribute(static_cast<AttrIndex>(attr));
  rec.Size = static_cast<uint8_t>(std::clamp(size, 1, 255));
  return ScreenRef.AddAttribute(rec);
}

int TTerminal::DoubledAttr(int attr) {
  if (attr != DoubledFrom) {
    DoubledTo = SizedAttr(attr, 2 * SettingsRef.FontSize);
    DoubledFrom = attr;
  }
  return DoubledTo;
}

int TTerminal::ColoursAttr(int attr, TColor fore, TColor back) {
  TTextAttributeRec rec = ScreenRef.GetAttribute(static_cast<AttrIndex>(attr));
  rec.ForeColor = fore;
  rec.BackColor = back;
  return ScreenRef.AddAttribute(rec);
}

void TTerminal::LogBytes(const uint8_t* data, size_t size) {
  if (Capture && Capture->LogOpen()) Capture->LogPut(data, size);
}

void TTerminal::ShiftLineSizesUp() {
  auto& f = State.LineFlags;
  const size_t top = static_cast<size_t>(State.ScrollTop), bottom = static_cast<size_t>(State.ScrollBottom);
  // Nearly always every row below the top is of normal size: then only the
  // top row can change. Moving the flags at every line feed reads back bytes
  // that the last move has just written, which stalls the processor.
  bool sized = false;
  for (size_t r = top + 1; r <= bottom; ++r) sized |= f[r] != ls::Normal;
  if (!sized) {
    f[top] = ls::Normal;
    return;
  }
  for (size_t r = top; r < bottom; ++r) f[r] = f[r + 1];
  f[bottom] = ls::Normal;
}

void TTerminal::BottomCheck(bool& pendingLF) {
  TTerminalState& s = State;
  // Only a line feed from the bottom row of the region scrolls it; below the
  // region the cursor just moves down to the last screen row.
  if (pendingLF && s.CursorRow == s.ScrollBottom + 1) {
    LineFeedScroll(s.ScrollBottom);
    s.CursorRow = s.ScrollBottom;
  } else if (s.CursorRow > s.ScreenRows) {
    s.CursorRow = s.ScreenRows;
  }
  pendingLF = false;
}

void TTerminal::WrapBeforePrint(bool& pendingLF) {
  TTerminalState& s = State;
  if (s.CursorCol > s.RightCol) {
    if (SettingsRef.Wrap) {
      s.CursorRow += 1;
      s.CursorCol = s.LeftCol;
      pendingLF = true;
    } else {
      s.CursorCol = s.RightCol;
    }
  }
  BottomCheck(pendingLF);
}

void TTerminal::PrintSized(uint8_t ch) {
  TTerminalState& s = State;
  const uint8_t size = s.LineFlags[static_cast<size_t>(s.CursorRow)];
  if (size == ls::Normal) {
    ScreenRef.WriteText(View(&ch, 1), s.CursorCol, s.CursorRow, s.CurAttr, true);
    s.CursorCol += 1;
    return;
  }
  // Double size: one cell per two columns (see the header).
  int row = s.CursorRow;
  if (size == ls::DoubleBottom && row > 1 && s.LineFlags[static_cast<size_t>(row - 1)] == ls::DoubleTop) row -= 1;
  ScreenRef.WriteText(View(&ch, 1), (s.CursorCol + 1) / 2, row, DoubledAttr(s.CurAttr), true);
  // Without wrap the cursor stays on the last column, and a character there
  // leaves it just past the margin, as on a normal line.
  s.CursorCol = std::min(s.CursorCol + 2, s.RightCol + 1);
}

void TTerminal::DisplayChar(uint8_t ch) {
  TTerminalState& s = State;
  bool pendingLF = false;
  if (GraphicsActive() && ch > 0x5E && ch != kDEL) {
    WrapBeforePrint(pendingLF);
    ch = GraphicsCell(ch);
    PrintSized(ch);
    ch = CellFileCodes()[ch];
  } else if (ch < 32 || ch == kDEL) {
    switch (ch) {
      case kBS:
        if (s.CursorCol > s.LeftCol) s.CursorCol -= 1;
        break;
      case kTAB: {
        WrapBeforePrint(pendingLF);
        for (int c = s.CursorCol + 1; c <= s.RightCol - 2 && c <= kMaxCols; ++c) {
          if (SettingsRef.TabStops[static_cast<size_t>(c - 1)]) {
            s.CursorCol = c;
            break;
          }
        }
        break;
      }
      case kLF:
        s.CursorRow += 1;
        pendingLF = true;
        break;
      case kCR:
        s.CursorCol = s.LeftCol;
        break;
      case kDEL:
        if (s.CursorCol > s.LeftCol) {
          s.CursorCol -= 1;
          PutCell(' ', s.CursorCol, s.CursorRow, s.CurAttr, true);
        }
        break;
      default:
        break;  // other controls are not shown
    }
  } else {
    WrapBeforePrint(pendingLF);
    PrintSized(ch);
  }
  if (Capture) {
    const bool text = ch == kTAB || ch == kLF || ch == kCR || ch >= 32;
    if (text) LogBytes(&ch, 1);
    if (Capture->ReceiveTextActive() && (text || ch == kSUB)) {
      Capture->ReceiveText(ch);
      RefreshStatusBar();
    }
  }
  BottomCheck(pendingLF);
  UpdateCursor();
}

void TTerminal::DisplayText(const uint8_t* data, size_t size) {
  TTerminalState& s = State;
  if (Capture && Capture->ReceiveTextActive()) {
    for (size_t i = 0; i < size; ++i) DisplayChar(data[i]);
    return;
  }
  size_t i = 0;
  while (i < size) {
    if (GraphicsActive() || s.LineFlags[static_cast<size_t>(s.CursorRow)] != ls::Normal) {
      DisplayChar(data[i++]);
      continue;
    }
    bool pendingLF = false;
    WrapBeforePrint(pendingLF);
    if (s.LineFlags[static_cast<size_t>(s.CursorRow)] != ls::Normal) continue;
    const size_t room = static_cast<size_t>(s.RightCol - s.CursorCol + 1);
    const size_t k = std::min(size - i, room);
    ScreenRef.WriteText(View(data + i, k), s.CursorCol, s.CursorRow, s.CurAttr, true);
    LogBytes(data + i, k);
    s.CursorCol += static_cast<int>(k);
    i += k;
    if (!SettingsRef.Wrap && i < size) {
      // Without wrap every further character lands in the last column.
      ScreenRef.WriteText(View(data + size - 1, 1), s.RightCol, s.CursorRow, s.CurAttr, true);
      LogBytes(data + i, size - i);
      s.CursorCol = s.RightCol + 1;
      i = size;
    }
  }
  UpdateCursor();
}

size_t TTerminal::DisplayRow(const uint8_t* data, size_t size, size_t run) {
  // The bytes go to the screen as DisplayText of each run would write them,
  // as one write of the row with the runs' attributes.
  TTerminalState& s = State;
  if (Capture && Capture->ReceiveTextActive()) return 0;
  if (GraphicsActive() || s.CursorCol > s.RightCol || s.CursorCol < 1) return 0;
  bool pendingLF = false;
  WrapBeforePrint(pendingLF);  // the cursor row kept on the screen
  if (s.LineFlags[static_cast<size_t>(s.CursorRow)] != ls::Normal) return 0;
  const size_t room = static_cast<size_t>(s.RightCol - s.CursorCol + 1);
  // The text of one run is taken where it is; more runs are gathered.
  const uint8_t* text = data;
  uint8_t gathered[kMaxCols];
  TBrowseModel::TSpan spans[kMaxCols];
  size_t len = 0, count = 0, i = 0;
  TSgrPending pending;
  for (;;) {
    if (len + run > room || len + run > kMaxCols) break;  // a wrap: DisplayText
    if (len > 0) {
      if (text == data) {
        std::memcpy(gathered, data, len);
        text = gathered;
      }
      std::memcpy(gathered + len, data + i, run);
    }
    const AttrIndex attr = static_cast<AttrIndex>(std::max(s.CurAttr, 0));
    if (count > 0 && spans[count - 1].Attr == attr)
      spans[count - 1].Length = static_cast<uint16_t>(spans[count - 1].Length + run);
    else
      spans[count++] = TBrowseModel::TSpan{static_cast<uint16_t>(run), attr};
    len += run;
    i += run;
    if (i == size || data[i] != kESC) break;
    const size_t used = CachedSgr(data + i, size - i, pending);
    if (used == 0) break;
    i += used;
    run = PlainRun(data + i, size - i);
    if (run == 0) break;
  }
  FinishSgr(pending);
  if (len > 0) {
    ScreenRef.WriteSpans(View(text, len), spans, count, s.CursorCol, s.CursorRow, true);
    LogBytes(text, len);
    s.CursorCol += static_cast<int>(len);
    UpdateCursor();
  }
  return i;
}

void TTerminal::DisplayLine(std::string_view text, int attr, int row) {
  TTerminalState& s = State;
  if (LineDiversion && LineDiversion(std::string(text))) return;
  if (text.size() > kMaxCols) text = text.substr(0, kMaxCols);
  if (row > 0) {
    ScreenRef.WriteText(text, 1, row, attr, true);
    return;
  }
  if (s.CursorRow == s.ScrollBottom) {
    ScreenRef.AddTextLine(text, attr, true);
    // Rows 2..ScreenRows move up one (ScreenRows is at most kMaxScreenRows).
    auto& f = s.LineFlags;
    const int rows = std::clamp(s.ScreenRows, 1, kMaxScreenRows);
    std::memmove(f.data() + 1, f.data() + 2, static_cast<size_t>(rows - 1));
    f[static_cast<size_t>(rows)] = ls::Normal;
  } else if (!text.empty()) {
    ScreenRef.WriteText(text, 1, s.CursorRow, attr, true);
  }
  s.CursorCol = s.LeftCol;
  if (OnLineCount) OnLineCount();
  s.CursorRow += 1;
  if (s.CursorRow > s.ScrollBottom && s.CursorRow == s.ScrollBottom + 1) s.CursorRow = s.ScrollBottom;
  if (s.CursorRow > s.ScreenRows) s.CursorRow = s.ScreenRows;
  const bool logging = Capture && Capture->LogOpen();
  const bool receiving = Capture && Capture->ReceiveTextActive();
  if (logging || receiving) {
    // The line and its line end in one piece (the text is at most 132).
    uint8_t bytes[kMaxCols + 2];
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\r';
    bytes[text.size() + 1] = '\n';
    const size_t size = text.size() + 2;
    // A failing log write switches logging off and is reported once, as for
    // every other byte shown.
    if (logging) Capture->LogPut(bytes, size);
    if (receiving) {
      for (size_t i = 0; i < size; ++i) Capture->ReceiveText(bytes[i]);
      RefreshStatusBar();
    }
  }
  UpdateCursor();
}

void TTerminal::ScrollRegion(bool up, int count, int attr, int left, int top, int right, int bottom, bool repaint) {
  const int height = bottom - top + 1;
  if (height <= 0 || count <= 0) return;
  if (count >= height) {
    EraseArea(left, top, right, bottom, attr, repaint);
    return;
  }
  auto& f = State.LineFlags;
  const bool fullRows = left <= 1;
  if (up) {
    if (!ScreenRef.ScrollScreenRows(top, bottom, count, true, left, right))
      ScreenRef.CopyBlock(TCellRect{left, top, right, bottom - count}, TCellRect{left, top + count, right, bottom},
                          true, false);
    if (fullRows)
      for (int r = top; r <= bottom - count; ++r) f[static_cast<size_t>(r)] = f[static_cast<size_t>(r + count)];
    EraseArea(left, bottom - count + 1, right, bottom, attr, false);
  } else {
    if (!ScreenRef.ScrollScreenRows(top, bottom, count, false, left, right))
      ScreenRef.CopyBlock(TCellRect{left, top + count, right, bottom}, TCellRect{left, top, right, bottom - count},
                          true, false);
    if (fullRows)
      for (int r = bottom; r >= top + count; --r) f[static_cast<size_t>(r)] = f[static_cast<size_t>(r - count)];
    EraseArea(left, top, right, top + count - 1, attr, false);
  }
  if (repaint) RepaintArea(left, top, right, bottom);
}

void TTerminal::LineFeedScroll(int row) {
  TTerminalState& s = State;
  if (s.LeftCol == 1 && s.RightCol >= 80 && s.ScrollTop == 1 && s.ScrollBottom == s.ScreenRows && row >= s.ScreenRows) {
    ScreenRef.AddLine(std::string_view(kNewLine).substr(0, static_cast<size_t>(s.LineWidth) + 1), s.CurAttr, true);
    ShiftLineSizesUp();
    if (OnLineCount) OnLineCount();
    return;
  }
  // Inside a region lines leave without entering the scroll-back.
  ScrollRegion(true, 1, s.CurAttr, s.LeftCol, s.ScrollTop, s.RightCol, s.ScrollBottom, true);
}

void TTerminal::EraseArea(int startCol, int startRow, int endCol, int endRow, int attr, bool repaint) {
  TTerminalState& s = State;
  startRow = std::max(startRow, 1);
  endRow = std::min(endRow, s.ScreenRows);
  if (endRow < startRow) return;
  // After a width change and a restored cursor the end may lie before the
  // start: nothing to erase then.
  if (startRow == endRow && endCol < startCol) return;
  auto blanks = [](int from, int to) -> std::string_view {
    from = std::max(from, 1);
    to = std::min(to, kMaxCols);
    return to < from ? std::string_view() : std::string_view(kBlanks).substr(0, static_cast<size_t>(to - from + 1));
  };
  for (int r = startRow; r <= endRow; ++r) {
    s.LineFlags[static_cast<size_t>(r)] = ls::Normal;
    const int from = r == startRow ? startCol : 1;
    const int to = r == endRow ? endCol : s.LineWidth;
    const std::string_view b = blanks(from, to);
    if (!b.empty()) ScreenRef.WriteText(b, std::max(from, 1), r, attr, false);
  }
  if (repaint) RepaintArea(1, startRow, s.LineWidth, endRow);
}

void TTerminal::RepaintArea(int col1, int row1, int col2, int row2) {
  ScreenRef.InvalidateArea(col1, row1, col2, row2);
}

void TTerminal::SetScreenWidth(bool wide) {
  TTerminalState& s = State;
  s.HomeCol = 1;
  s.HomeRow = 1;
  s.LineWidth = kMaxCols;
  s.ScreenRows = 24;
  s.LeftCol = 1;
  s.RightCol = wide ? 132 : 80;
  s.ScrollTop = 1;
  s.ScrollBottom = 24;
  SettingsRef.WideScreen = wide ? 1 : 0;
  ScreenRef.SetCols(s.RightCol);
  ScreenRef.SetRows(s.ScreenRows);
  UpdateCursor();
  s.CursorCol = std::min(s.CursorCol, s.RightCol);
  if (s.CursorRow > s.ScrollBottom) s.CursorRow = s.ScreenRows;
  RefreshStatusBar();
  UpdateCursor();
}

namespace {
int CellOf(uint8_t size, int col) { return size == ls::DoubleWidth || size == ls::DoubleTop ? (col + 1) / 2 : col; }
}  // namespace

void TTerminal::PutCell(uint8_t ch, int col, int row, int attr, bool paint) {
  if (row < 1 || row > kMaxScreenRows) return;
  ScreenRef.WriteText(View(&ch, 1), CellOf(State.LineFlags[static_cast<size_t>(row)], col), row, attr, paint);
}

uint8_t TTerminal::GetCellChar(int col, int row) const {
  if (row < 1 || row > kMaxScreenRows) return 0;
  return ScreenRef.GetScreenChar(CellOf(State.LineFlags[static_cast<size_t>(row)], col), row);
}

int TTerminal::GetCellAttr(int col, int row) const {
  if (row < 1 || row > kMaxScreenRows) return 0;
  return ScreenRef.GetScreenAttributeIndex(CellOf(State.LineFlags[static_cast<size_t>(row)], col), row);
}

void TTerminal::SetCellAttr(int col, int row, int attr) {
  if (row < 1 || row > kMaxScreenRows) return;
  ScreenRef.SetScreenAttributeIndex(CellOf(State.LineFlags[static_cast<size_t>(row)], col), row, attr);
}

void TTerminal::ResizeRow(int row, int size) {
  const int32_t line = ScreenRef.ScreenLine(row);
  if (!ScreenRef.ValidLine(line)) return;
  TAttrLine attrs = ScreenRef.GetLineAttributes(line);
  int from = -1, to = 0;
  for (AttrIndex& a : attrs) {
    if (a != from) {
      from = a;
      to = SizedAttr(a, size);
    }
    a = static_cast<AttrIndex>(to);
  }
  ScreenRef.SetLineAttributes(line, attrs);
}

void TTerminal::MakeRowDoubleHeight(int row) {
  ResizeRow(row, 2 * SettingsRef.FontSize);
  if (row < State.ScrollBottom) ScreenRef.WriteLine(kNuls, row + 1, State.CurAttr, true);
  RepaintArea(1, row, State.RightCol, row);
}

void TTerminal::MakeRowDoubleWidth(int row) {
  // The cells stay where they are: each one is now painted two columns wide.
  ResizeRow(row, 2 * SettingsRef.FontSize);
  RepaintArea(1, row, State.RightCol, row);
}

void TTerminal::MakeRowSingle(int row, uint8_t previousSize) {
  TTerminalState& s = State;
  ResizeRow(row, SettingsRef.FontSize);
  if (previousSize == ls::Normal) {
    RepaintArea(1, row, s.RightCol, row);
    return;  // a single row stays as it is
  }
  const int from = s.RightCol / 2 + 1;
  ScreenRef.WriteText(std::string_view(kBlanks).substr(0, static_cast<size_t>(s.RightCol - from + 1)), from, row,
                      s.CurAttr, false);
  if (previousSize == ls::DoubleTop && row < s.ScrollBottom) {
    // The bottom half below goes with its top half.
    ScreenRef.WriteText(std::string_view(kBlanks).substr(0, static_cast<size_t>(s.RightCol - s.LeftCol + 1)), s.LeftCol,
                        row + 1, s.CurAttr, false);
    s.LineFlags[static_cast<size_t>(row + 1)] = ls::Normal;
    RepaintArea(1, row, s.RightCol, row + 1);
  } else {
    RepaintArea(1, row, s.RightCol, row);
  }
}

void TTerminal::ClearRegionAttr() {
  TTerminalState& s = State;
  for (int r = s.ScrollTop; r <= s.ScrollBottom; ++r) {
    const int32_t line = ScreenRef.ScreenLine(r);
    if (!ScreenRef.ValidLine(line)) continue;
    TAttrLine attrs = ScreenRef.GetLineAttributes(line);
    for (int c = s.LeftCol; c <= s.RightCol && c <= kMaxCols; ++c)
      attrs[static_cast<size_t>(c - 1)] = static_cast<AttrIndex>(s.CurAttr);
    ScreenRef.SetLineAttributes(line, attrs);
  }
  RepaintArea(s.LeftCol, s.ScrollTop, s.RightCol, s.ScrollBottom);
}

void TTerminal::ShowVmiName(uint16_t number, uint8_t indent) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(number));
  std::string text(4u * indent + 1u, ' ');
  text += "VMI_";
  text += digits;
  text += "_";
  if (VmiName) {
    if (auto name = VmiName(number); name && name->size() == 25) text += *name;
  }
  DisplayLine(text, TraceAttrs[4], 0);
}

}  // namespace quv
