/*
 * Turns a key name with optional Shift/Ctrl/Alt prefixes into the record a keyboard would give for
 * that key press. Prefixes are peeled off into shift bits. The rest is tried as a function key, a
 * named key from the table, Break, a keypad digit or a single character, ignoring letter case. An
 * unknown name gives nothing; a known key that Alt keeps from the terminal gives an empty list.
 */
#include "engine/KeyNames.h"

#include <cctype>
#include <cstring>

namespace quv {

namespace {

TKeyEvent Rec(bool isVirtual, bool numeric, uint16_t code, uint8_t shift) {
  TKeyEvent k;
  k.IsVirtual = isVirtual;
  k.IsNumeric = numeric;
  k.Code = code;
  k.Shift = shift;
  return k;
}

// Lengths must match before the letters are compared, so "Up" does not match "UpX".
bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::vector<TKeyEvent>> KeyRecordsOf(const std::string& given) {
  std::string name = given;
  uint8_t shift = 0;
  // Modifiers in front, in any order; a lone "+" is the plus character.
  for (;;) {
    const size_t plus = name.find('+');
    // The loop stops at a "+" that is first or last: "Ctrl++" leaves the name "+", while "Shift+"
    // stays whole and is later rejected as unknown.
    if (plus == std::string::npos || plus == 0 || plus + 1 >= name.size()) break;
    const std::string mod = name.substr(0, plus);
    if (SameText(mod, "Shift"))
      shift |= ks::Shift;
    else if (SameText(mod, "Ctrl"))
      shift |= ks::Ctrl;
    else if (SameText(mod, "Alt"))
      shift |= ks::Alt;
    else
      return std::nullopt;
    name = name.substr(plus + 1);
  }
  if (name.empty()) return std::nullopt;
  const bool ctrl = shift & ks::Ctrl;
  std::vector<TKeyEvent> out;

  // Function keys.
  if ((name[0] == 'F' || name[0] == 'f') && name.size() >= 2 && name.size() <= 3 &&
      std::isdigit(static_cast<unsigned char>(name[1])) &&
      (name.size() == 2 || std::isdigit(static_cast<unsigned char>(name[2])))) {
    // At most two digits get here, so stoi cannot overflow; "F25" or "F0" is then refused by the
    // range check.
    const int n = std::stoi(name.substr(1));
    if (n < 1 || n > 24) return std::nullopt;
    // A known F key under Alt yields an empty list rather than nothing, telling callers the name
    // was valid.
    if ((shift & ks::Alt) && n != 10) return std::vector<TKeyEvent>{};
    // Function key codes are taken as contiguous: "F3" gives vk::F1 + 2.
    out.push_back(Rec(true, false, static_cast<uint16_t>(vk::F1 + n - 1), shift));
    return out;
  }
  // With Alt only F10 reaches the terminal; the rest belongs to the menus.
  if (shift & ks::Alt) return std::vector<TKeyEvent>{};

  struct TNamed {
    const char* Name;
    bool Virtual, Numeric;
    uint16_t Code;
  };
  static const TNamed kNamed[] = {
      {"Up", true, false, vk::Up},
      {"Down", true, false, vk::Down},
      {"Left", true, false, vk::Left},
      {"Right", true, false, vk::Right},
      {"Home", true, false, vk::Home},
      {"End", true, false, vk::End},
      {"PageUp", true, false, vk::Prior},
      {"PageDown", true, false, vk::Next},
      {"Insert", true, false, vk::Insert},
      {"Delete", true, false, vk::Delete},
      {"KPEnter", false, true, vk::Return},
      {"KPPlus", false, true, vk::Add},
      {"KPMinus", false, true, vk::Subtract},
      {"KPMultiply", false, true, vk::Multiply},
      {"KPDivide", false, true, vk::Divide},
      {"KPDecimal", false, true, vk::Decimal},
      {"Esc", false, false, 27},
      {"Enter", false, false, 13},
      {"Tab", false, false, 9},
      {"Backspace", false, false, 8},
      {"Space", false, false, 32},
  };
  for (const TNamed& n : kNamed) {
    if (!SameText(name, n.Name)) continue;
    out.push_back(Rec(n.Virtual, n.Numeric, n.Code, shift));
    return out;
  }
  if (SameText(name, "Break")) {
    // Break is Ctrl+Break on the keyboard: the cancel key.
    out.push_back(Rec(true, false, vk::Cancel, static_cast<uint8_t>(shift | ks::Ctrl)));
    return out;
  }
  // Runs after the table, so "KPEnter" and the like have already matched; "KP7" gives vk::Numpad0
  // + 7.
  if (name.size() == 3 && (name[0] == 'K' || name[0] == 'k') && (name[1] == 'P' || name[1] == 'p') &&
      std::isdigit(static_cast<unsigned char>(name[2]))) {
    out.push_back(Rec(false, true, static_cast<uint16_t>(vk::Numpad0 + (name[2] - '0')), shift));
    return out;
  }
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    // Space (32) is not accepted here and is reachable only as "Space".
    if (!((c >= 33 && c <= 126) || c >= 160)) return std::nullopt;
    if (ctrl && std::isalpha(c)) {
      // "Ctrl+c" gives 'C' - 'A' + 1 = 3.
      out.push_back(Rec(false, false, static_cast<uint16_t>(std::toupper(c) - 'A' + 1), shift));
    } else if (ctrl && c >= '[' && c <= '_') {
      // '[' through '_' map to 27..31, so "Ctrl+\" gives 28.
      out.push_back(Rec(false, false, static_cast<uint16_t>(c - '[' + 27), shift));
    } else if (ctrl && c == '@') {
      out.push_back(Rec(false, false, 0, shift));
    } else {
      // Shift with a letter types the capital, as the keyboard does.
      const unsigned char typed =
          (shift & ks::Shift) && std::islower(c) ? static_cast<unsigned char>(std::toupper(c)) : c;
      out.push_back(Rec(false, false, typed, shift));
    }
    return out;
  }
  // Longer names not found above are unknown.
  return std::nullopt;
}

}  // namespace quv
