#include "keyboard/KeyMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "base/SysError.h"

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

TKeyMapEntry ParseLine(const std::string& line) {
  TKeyMapEntry e;
  // The modifier words count wherever they stand, except in the text
  // part: that shows the result, which may hold such a word as text.
  const auto words = [&e](const std::string& text) {
    e.Ctrl = Has(text, "vk_Ctrl");
    e.Alt = Has(text, "vk_Alt");
    e.Shift = Has(text, "vk_Shift");
    e.Numpad = Has(text, "vk_Numpad");
    e.VirtualKey = Has(text, "vk_VirtualKey");
  };
  // The key bracket: "[" + 1..4 hex digits + "]", then (blanks and) the
  // "#" that ends the key part, with no "#" before the key's character.
  // That finds the bracket of the keys "[" and "#" too.
  size_t codesFrom = std::string::npos;
  for (size_t i = line.find('['); i != std::string::npos; i = line.find('[', i + 1)) {
    size_t j = i + 1;
    uint32_t v = 0;
    while (j < line.size() && j - i <= 4 && HexValue(line[j]) >= 0)
      v = v * 16 + static_cast<uint32_t>(HexValue(line[j++]));
    if (j == i + 1 || j - i > 5 || j >= line.size() || line[j] != ']') continue;
    size_t k = j + 1;
    while (k < line.size() && line[k] == ' ') ++k;
    if (k >= line.size() || line[k] != '#') continue;
    if (i > 0 && line.substr(0, i - 1).find('#') != std::string::npos) break;
    e.KeyCode = static_cast<uint16_t>(v);
    codesFrom = k + 1;
    break;
  }
  if (codesFrom == std::string::npos) {
    // Any other line: the hex digits after the first "[" are the key code
    // (none: 0), the codes part follows the next "#" (none: no result).
    size_t p = line.find('[');
    if (p == std::string::npos) {
      p = 0;
    } else {
      uint32_t v = 0;
      for (++p; p < line.size() && HexValue(line[p]) >= 0; ++p)
        v = (v * 16 + static_cast<uint32_t>(HexValue(line[p]))) & 0xFFFF;
      e.KeyCode = static_cast<uint16_t>(v);
      if (p < line.size()) ++p;  // the character after the digits
    }
    const size_t hash = line.find('#', p);
    if (hash == std::string::npos) {
      words(line);
      return e;
    }
    codesFrom = hash + 1;
  }
  // The codes part, up to the next "#" (the text part is for display
  // only): each "(" followed by hex digits is one byte.
  size_t end = line.find('#', codesFrom);
  if (end == std::string::npos) end = line.size();
  words(line.substr(0, end));
  for (size_t p = line.find('(', codesFrom); p < end && e.Result.size() < kMaxResult; p = line.find('(', p)) {
    ++p;
    unsigned v = 0;
    size_t q = p;
    for (; q < end && HexValue(line[q]) >= 0; ++q) v = (v * 16 + static_cast<unsigned>(HexValue(line[q]))) & 0xFF;
    if (q > p) e.Result.push_back(static_cast<char>(v));
    p = q;
  }
  return e;
}

namespace {
// The virtual-key code of the key that typed a character with Ctrl or Alt
// held: the letter keys (Ctrl+A types 1), the digit keys and the space bar
// (Ctrl+Space types 0). 0 when the character tells no key.
uint16_t VirtualKeyOfCharacter(uint16_t ch) {
  if (ch >= 1 && ch <= 26) return static_cast<uint16_t>('A' + ch - 1);
  if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return ch;
  if (ch == 0 || ch == ' ') return vk::Space;
  return 0;
}
}  // namespace

std::optional<std::string> TranslateKey(const TKeyMapList& list, TKeyEvent& ev) {
  const bool ctrl = ev.Shift & ks::Ctrl;
  const bool alt = ev.Shift & ks::Alt;
  const bool shift = ev.Shift & ks::Shift;
  // Ctrl and Alt combinations are written with the key's virtual-key code
  // (vk_Ctrl VK_A[41]); the event of a plain key carries the character it
  // typed, so both codes are compared.
  const uint16_t byKey = (ctrl || alt) && !ev.IsVirtual && !ev.IsNumeric ? VirtualKeyOfCharacter(ev.Code) : 0;
  for (const TKeyMapEntry& e : list) {
    const bool sameKey = e.KeyCode == ev.Code || (byKey != 0 && (e.Ctrl || e.Alt) && e.KeyCode == byKey);
    if (!sameKey || e.Ctrl != ctrl || e.Alt != alt || e.Numpad != ev.IsNumeric || e.VirtualKey != ev.IsVirtual)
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
  // A Ctrl or Alt combination is kept by its virtual-key code. Backspace,
  // Tab and Enter type the codes of their own keys (as Ctrl+H, Ctrl+I and
  // Ctrl+M do); those stay.
  if ((e.Ctrl || e.Alt) && !ev.IsVirtual && !ev.IsNumeric && ev.Code != vk::Back && ev.Code != vk::Tab &&
      ev.Code != vk::Return)
    if (const uint16_t key = VirtualKeyOfCharacter(ev.Code)) e.KeyCode = key;
  return e;
}

TKeyMapLoad LoadKeyMapFile(const std::string& fileName, TKeyMapList& list) {
  TKeyMapLoad r;
  list.clear();
  const std::string name = TrimBlanks(fileName);
  if (name.empty()) return r;
  // Not blocking: a FIFO without a writer must not hold the program.
  const int fd = ::open(FindFileAnyCase(name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    r.Error = LastSystemError();
    return r;
  }
  struct stat st {};
  std::string data;
  if (::fstat(fd, &st) != 0) {
    r.Error = LastSystemError();
  } else if (!S_ISREG(st.st_mode)) {
    r.Refused = "is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxKeyMapFile) {
    r.Refused = "is larger than " + std::to_string(kMaxKeyMapFile) + " bytes";
  } else {
    // One byte more than allowed tells a file that grew meanwhile.
    data.resize(kMaxKeyMapFile + 1);
    size_t have = 0;
    while (have < data.size()) {
      const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.Error = LastSystemError();
        break;
      }
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    data.resize(have);
    if (r.Error == 0 && have > kMaxKeyMapFile)
      r.Refused = "is larger than " + std::to_string(kMaxKeyMapFile) + " bytes";
  }
  ::close(fd);
  if (r.Error != 0 || !r.Refused.empty()) return r;
  // Lines end with CR LF, CR or LF.
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
      pending = false;
      continue;
    }
    if (line.size() >= kMaxKeyMapLine) {
      r.Refused = "has a line longer than " + std::to_string(kMaxKeyMapLine) + " bytes (line " +
                  std::to_string(lines.size() + 1) + ")";
      return r;
    }
    line.push_back(c);
    pending = true;
  }
  if (pending) lines.push_back(std::move(line));
  for (const std::string& l : lines)
    if (!IsBlankLine(l)) list.push_back(ParseLine(l));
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
