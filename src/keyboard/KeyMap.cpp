#include "keyboard/KeyMap.h"

#include <cctype>
#include <cstdio>

#include "base/FileIo.h"
#include "base/StringHelpers.h"

namespace quv {

namespace {

constexpr size_t kMaxResult = 255;

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

std::string Bracket(uint16_t code) { return "[" + Hex2(code) + "]"; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char* BareKeyName(uint16_t code) {
  static const char* const kLow[] = {
      nullptr,    "VK_LBUTTON", "VK_RBUTTON", "VK_CANCEL",  "VK_MBUTTON",  nullptr,     nullptr,     nullptr,
      "VK_BACK",  "VK_TAB",     nullptr,      nullptr,      "VK_CLEAR",    "VK_RETURN", nullptr,     nullptr,
      "VK_SHIFT", "VK_CONTROL", "VK_MENU",    "VK_PAUSE",   "VK_CAPITAL",  nullptr,     nullptr,     nullptr,
      nullptr,    nullptr,      nullptr,      "VK_ESCAPE",  nullptr,       nullptr,     nullptr,     nullptr,
      "VK_SPACE", "VK_PRIOR",   "VK_NEXT",    "VK_END",     "VK_HOME",     "VK_LEFT",   "VK_UP",     "VK_RIGHT",
      "VK_DOWN",  "VK_SELECT",  nullptr,      "VK_EXECUTE", "VK_SNAPSHOT", "VK_INSERT", "VK_DELETE", "VK_HELP"};
  if (code < sizeof kLow / sizeof kLow[0]) return kLow[code];
  static const char* const kRest[] = {
      "VK_LWIN",    "VK_RWIN",     "VK_APPS",    nullptr,        nullptr,       "VK_NUMPAD0", "VK_NUMPAD1",
      "VK_NUMPAD2", "VK_NUMPAD3",  "VK_NUMPAD4", "VK_NUMPAD5",   "VK_NUMPAD6",  "VK_NUMPAD7", "VK_NUMPAD8",
      "VK_NUMPAD9", "VK_MULTIPLY", "VK_ADD",     "VK_SEPARATOR", "VK_SUBTRACT", "VK_DECIMAL", "VK_DIVIDE"};
  static_assert(sizeof kRest / sizeof kRest[0] == 111 - 91 + 1);
  if (code >= 91 && code <= 111) return kRest[code - 91];
  static const char* const kAttn[] = {"VK_ATTN", "VK_CRSEL",  "VK_EXSEL", "VK_EREOF",    "VK_PLAY",
                                      "VK_ZOOM", "VK_NONAME", "VK_PA1",   "VK_OEM_CLEAR"};
  if (code >= 246 && code <= 254) return kAttn[code - 246];
  if (code == 144) return "VK_NUMLOCK";
  if (code == 145) return "VK_SCROLL";
  return nullptr;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

std::string KeyName(uint16_t code) {
  std::string name;
  if (const char* bare = BareKeyName(code)) {
    name = bare;
  } else if (code >= 48 && code <= 57) {
    name = std::string("VK_") + static_cast<char>(code);
  } else if (code >= 65 && code <= 90) {
    name = std::string("VK_") + static_cast<char>(code);
  } else if (code >= 112 && code <= 135) {
    name = "VK_F" + std::to_string(code - 111);
  } else {
    name = "Undef_" + Hex2(code);
  }
  return name + Bracket(code);
}

std::string KeyPart(const TKeyMapEntry& e, TLineForm form) {
  std::string s;
  if (e.Ctrl) s += "vk_Ctrl ";
  if (e.Alt) s += "vk_Alt ";
  if (e.Shift) s += "vk_Shift ";
  if (e.Numpad) s += "vk_Numpad ";
  if (e.VirtualKey) s += "vk_VirtualKey ";
  const bool byName = e.Ctrl || e.Alt || (form == TLineForm::List && e.VirtualKey);
  const uint16_t bareUpTo = form == TLineForm::List ? 50 : 32;
  if (byName) {
    s += KeyName(e.KeyCode);
  } else if (e.KeyCode <= bareUpTo || e.KeyCode > 255) {
    s += Bracket(e.KeyCode);
  } else {
    s += static_cast<char>(e.KeyCode);
    s += Bracket(e.KeyCode);
  }
  return s;
}

std::string CodesPart(const std::string& result) {
  std::string s;
  for (unsigned char c : result) s += "(" + Hex2(c) + ")";
  return s;
}

std::string TextPart(const std::string& result) {
  std::string s;
  char buf[8];
  for (unsigned char c : result) {
    if (c < 32) {
      std::snprintf(buf, sizeof buf, "<%03u>", static_cast<unsigned>(c));
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

std::string EntryToLine(const TKeyMapEntry& e, TLineForm form) {
  return KeyPart(e, form) + "#" + CodesPart(e.Result) + "#" + TextPart(e.Result);
}

bool IsBlankLine(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return false;
  return true;
}

std::optional<TKeyMapEntry> ParseLine(const std::string& line) {
  // The key bracket: "[" + 1..4 hex digits + "]", then (blanks and) the
  // "#" that ends the key part. Only the key's own character may stand
  // between the modifier words and the bracket, so a "#" earlier on means
  // the bracket belongs to a later part.
  size_t open = std::string::npos, hash = std::string::npos;
  uint32_t code = 0;
  for (size_t i = line.find('['); i != std::string::npos; i = line.find('[', i + 1)) {
    size_t j = i + 1;
    uint32_t v = 0;
    while (j < line.size() && j - i <= 4 && HexValue(line[j]) >= 0)
      v = v * 16 + static_cast<uint32_t>(HexValue(line[j++]));
    if (j == i + 1 || j - i > 5 || j >= line.size() || line[j] != ']') continue;
    size_t k = j + 1;
    while (k < line.size() && line[k] == ' ') ++k;
    if (k >= line.size() || line[k] != '#') continue;
    if (i > 0 && line.substr(0, i - 1).find('#') != std::string::npos) return std::nullopt;
    open = i;
    hash = k;
    code = v;
    break;
  }
  if (open == std::string::npos) return std::nullopt;
  TKeyMapEntry e;
  const std::string keyPart = line.substr(0, open);
  e.Ctrl = Has(keyPart, "vk_Ctrl");
  e.Alt = Has(keyPart, "vk_Alt");
  e.Shift = Has(keyPart, "vk_Shift");
  e.Numpad = Has(keyPart, "vk_Numpad");
  e.VirtualKey = Has(keyPart, "vk_VirtualKey");
  e.KeyCode = static_cast<uint16_t>(code);
  // The codes part, up to the next "#" (the text part is for display only).
  size_t end = line.find('#', hash + 1);
  if (end == std::string::npos) end = line.size();
  size_t p = hash + 1;
  while (p < end) {
    if (line[p] == ' ') {
      ++p;
      continue;
    }
    if (line[p] != '(') return std::nullopt;
    size_t q = p + 1;
    unsigned v = 0;
    while (q < end && q - p <= 2 && HexValue(line[q]) >= 0) v = v * 16 + static_cast<unsigned>(HexValue(line[q++]));
    if (q == p + 1 || q >= end || line[q] != ')') return std::nullopt;
    if (e.Result.size() >= kMaxResult) return std::nullopt;
    e.Result.push_back(static_cast<char>(v));
    p = q + 1;
  }
  return e;
}

std::optional<std::string> TranslateKey(const TKeyMapList& list, TKeyEvent& ev) {
  const bool ctrl = ev.Shift & ks::Ctrl;
  const bool alt = ev.Shift & ks::Alt;
  const bool shift = ev.Shift & ks::Shift;
  for (const TKeyMapEntry& e : list) {
    if (e.KeyCode != ev.Code || e.Ctrl != ctrl || e.Alt != alt || e.Numpad != ev.IsNumeric ||
        e.VirtualKey != ev.IsVirtual)
      continue;
    // For plain characters the case is already in the code.
    if ((e.Ctrl || e.Alt || ev.IsVirtual) && e.Shift != shift) continue;
    ev.IsVirtual = false;
    ev.IsNumeric = false;
    ev.IsSpare = false;
    return e.Result;
  }
  return std::nullopt;
}

TKeyMapEntry EntryOfKey(const TKeyEvent& ev) {
  TKeyMapEntry e;
  e.Ctrl = ev.Shift & ks::Ctrl;
  e.Alt = ev.Shift & ks::Alt;
  e.Shift = ev.Shift & ks::Shift;
  e.Numpad = ev.IsNumeric;
  e.VirtualKey = ev.IsVirtual;
  e.KeyCode = ev.Code;
  return e;
}

TKeyMapLoad LoadKeyMapFile(const std::string& fileName, TKeyMapList& list) {
  TKeyMapLoad r;
  list.clear();
  const std::string name = TrimBlanks(fileName);
  if (name.empty()) return r;
  std::vector<std::string> lines;
  r.Error = ReadTextLines(FindFileAnyCase(name), lines);
  if (r.Error != 0) return r;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsBlankLine(lines[i])) continue;
    auto e = ParseLine(lines[i]);
    if (!e) {
      r.BadLine = static_cast<int>(i + 1);
      r.BadText = lines[i];
      break;
    }
    list.push_back(std::move(*e));
  }
  return r;
}

uint32_t SaveKeyMapFile(const std::string& fileName, const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& l : lines) data += l + "\r\n";
  return WriteFileReplacing(TrimBlanks(fileName), data.data(), data.size(), kDefaultFileMode);
}

void TResultEntry::Type(uint8_t ch) {
  if (ch < 32) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "<%03u>", static_cast<unsigned>(ch));
    Text += buf;
  } else {
    Text.push_back(static_cast<char>(ch));
  }
  if (InNumber) {
    if (ch == '<' && JustOpened) {
      Codes += "(3C)";
      InNumber = false;
    } else if (ch >= '0' && ch <= '9') {
      Number = Number * 10 + (ch - '0');
      JustOpened = false;
    } else if (ch == '>') {
      Codes += "(" + Hex2(Number & 0xFF) + ")";
      InNumber = false;
    } else {
      Codes += "(" + Hex2(ch) + ")";
      InNumber = false;
    }
    return;
  }
  if (ch == '<') {
    InNumber = true;
    JustOpened = true;
    Number = 0;
    return;
  }
  Codes += "(" + Hex2(ch) + ")";
}

void TResultEntry::Erase() {
  Text.clear();
  Codes.clear();
  InNumber = false;
  JustOpened = false;
  Number = 0;
}

}  // namespace quv
