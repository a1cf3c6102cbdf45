/*
 * Helpers for the setup dialog that need no widgets. They turn the wait character's code into its
 * field text and back, look up each Browse target's filter in the "Description|patterns" form, and
 * rewrite such a filter into Qt's syntax. QtFileFilter takes BrowseFilter's result as its input.
 * FileNameTooLongText composes the refusal for a file name that is too long.
 */
#include "settings/ui/SetupRules.h"

#include <cctype>
#include <vector>

namespace quv {

namespace {

// Bytes at or below a blank are stripped from both ends, control characters included; a text of
// only such bytes becomes empty.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Empty parts are kept: "a||b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string WaitCharText(uint8_t code) {
  if (code >= 32 && code <= 122) return std::string(1, static_cast<char>(code));
  static const char* digits = "0123456789ABCDEF";
  // Other codes are split into their two nibbles: 13 gives "<0D>" and 200 gives "<C8>".
  return std::string{'<', digits[code >> 4], digits[code & 15], '>'};
}

uint8_t ParseWaitCharText(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return '>';
  if (t[0] != '<') return static_cast<uint8_t>(t[0]);
  unsigned value = 0;
  // Only the two characters after '<' are read, and the first non-digit stops the loop: "<0D>"
  // gives 13, "<5>" gives 5, and "<" or "<X" gives 0.
  for (size_t i = 1; i < t.size() && i <= 2; ++i) {
    int d = HexValue(t[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<uint8_t>(value);
}

const std::string& BrowseFilter(int target) {
  static const std::array<std::string, btCount> filters = {
      "Log/TRC Files(*.LOG,*.TRC)|*.LOG;*.TRC|TXT Files    (*.TXT)|*.TXT|All File Types(*.*)|*.*",
      "All File Types (*.*)|*.*",
      "Log/TRC Files  (*.LOG,*.TRC)|*.LOG;*.TRC|TXT Files      (*.TXT)|*.TXT|All File Types (*.*)|*.*",
      "Log/TRC Files(*.LOG,*.TRC)|*.LOG;*.TRC|TXT Files    (*.TXT)|*.TXT|All File Types (*.*)|*.*",
      "",
      "VMI Files      (*.VMI)|*.VMI|All File Types (*.*)|*.*",
      "MBID Files(*.BID,*.MBI)|*.BID;*.MBI|All File Types (*.*)|*.*",
      "Command Files  (*.FIL)|*.FIL|All File Types (*.*)|*.*",
      "Map Files      (*.QMA)|*.QMA|All File Types (*.*)|*.*",
  };
  // Out-of-range targets get this static empty string, so the returned reference stays valid just
  // like the table's entries.
  static const std::string none;
  if (target < 0 || target >= btCount) return none;
  return filters[static_cast<size_t>(target)];
}

std::string QtFileFilter(const std::string& vclFilter) {
  if (vclFilter.empty()) return {};
  const std::vector<std::string> parts = Split(vclFilter, '|');
  std::string out;
  // Parts are taken in description/pattern pairs, and an unpaired trailing part is ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::vector<std::string> patterns;
    auto add = [&](const std::string& p) {
      for (const auto& q : patterns)
        if (q == p) return;
      patterns.push_back(p);
    };
    for (const std::string& raw : Split(parts[i + 1], ';')) {
      const std::string p = Trim(raw);
      if (p.empty()) continue;
      if (p == "*.*") {
        add("*");
        continue;
      }
      // Each pattern is kept as given and also in lower case, with duplicates dropped: "*.LOG"
      // adds "*.LOG" and "*.log", while "*.log" adds only itself.
      add(p);
      std::string lower = p;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      add(lower);
    }
    std::string joined;
    for (const auto& q : patterns) joined += (joined.empty() ? "" : " ") + q;
    if (!out.empty()) out += ";;";
    // Example: "Map Files      (*.QMA)|*.QMA" becomes "Map Files      (*.QMA) (*.QMA *.qma)", and
    // the blanks inside the description are kept.
    out += Trim(parts[i]) + " (" + joined + ")";
  }
  return out;
}

std::string FileNameTooLongText(const std::string& label, const std::string& name) {
  return label + " is too long: a file name can have at most " + std::to_string(kFileNameCapacity) +
         " characters, this one has " + std::to_string(name.size()) + ".\r" + name +
         "\rChoose a shorter name or a folder nearer the root.";
}

}  // namespace quv
