// The keyboard map: keys (with modifiers) replaced by strings of bytes.
// Mappings are kept in list order (the first match wins), written as
// mapping lines of three parts separated by "#":
//
//   vk_VirtualKey VK_F1[70]#(1B)(78)#<027>x
//
// the key part (modifier words, then the key and its code in brackets), the
// codes part (each result byte as "(" + two hex digits + ")") and the text
// part (for reading only). A keymap file (*.QKM) holds one line per mapping,
// ended by CR LF, without a header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineTypes.h"

namespace quv {

struct TKeyMapEntry {
  bool Ctrl = false;
  bool Alt = false;
  bool Shift = false;       // compared only with Ctrl or Alt, or for virtual keys
  bool Numpad = false;      // a keypad key (IsNumeric)
  bool VirtualKey = false;  // a function or cursor key (IsVirtual)
  uint16_t KeyCode = 0;     // virtual-key code for keypad and virtual keys, else the character
  std::string Result;       // at most 255 bytes

  bool operator==(const TKeyMapEntry&) const = default;
};

// In list order; the first match wins.
using TKeyMapList = std::vector<TKeyMapEntry>;

// The Windows virtual-key name of a code followed by "[" + two hex digits +
// "]": "VK_F1[70]"; codes without a name are "Undef_2A[2A]".
std::string KeyName(uint16_t code);

// The two written forms of a mapping line. Entry: the key by name only with
// Ctrl or Alt, the character in front of the bracket from code 33 on. List
// (the keymap window and the files it saves): the key by name also for
// virtual keys, the character in front only from code 51 on. Both read back
// to the same entry.
enum class TLineForm { Entry, List };

std::string KeyPart(const TKeyMapEntry& entry, TLineForm form);
std::string CodesPart(const std::string& result);
std::string TextPart(const std::string& result);
std::string EntryToLine(const TKeyMapEntry& entry, TLineForm form = TLineForm::Entry);

// A mapping line read back; every line reads. The modifier words count
// anywhere in the line but in the text part. The key code is in the key's bracket "[" + hex
// digits + "]" that the first "#" follows (so a "[" or "#" key reads as
// itself), else in the hex digits after the first "["; none gives 0. The
// result bytes are the hex digits after each "(" between the "#" after the
// key and the next "#", at most 255; the text part is for display only.
TKeyMapEntry ParseLine(const std::string& line);

// A blank line carries no mapping (files may end with one).
bool IsBlankLine(const std::string& line);

// The replacement of a key, or nothing when no entry matches. A match
// clears the event's IsVirtual, IsNumeric and IsSpare: the result is typed
// as plain characters. An entry with Ctrl or Alt matches a typed character
// by its code or by the virtual-key code of the key that typed it
// (vk_Ctrl VK_A[41] is Ctrl+A, which types 1).
std::optional<std::string> TranslateKey(const TKeyMapList& list, TKeyEvent& event);

// The entry a key event record would match (for capturing a key); Ctrl and
// Alt combinations by the virtual-key code of the key.
TKeyMapEntry EntryOfKey(const TKeyEvent& event);

// A keymap file is a regular file of at most 1 MiB with lines of at most
// 4 KiB; anything else is no keymap file (a device would never end).
inline constexpr size_t kMaxKeyMapFile = 1024 * 1024;
inline constexpr size_t kMaxKeyMapLine = 4096;

struct TKeyMapLoad {
  uint32_t Error = 0;   // 0, or the error code of opening or reading the file
  std::string Refused;  // why the file is no keymap file; empty when it loaded
};

// Replaces list by the mappings of a file (name trimmed; an empty name
// leaves the list empty), one per line that is not blank. A file that is
// not read leaves the list empty.
TKeyMapLoad LoadKeyMapFile(const std::string& fileName, TKeyMapList& list);
// Writes the lines, each ended by CR LF, in one go (a failed write keeps the
// old file). 0 or an error code.
uint32_t SaveKeyMapFile(const std::string& fileName, const std::vector<std::string>& lines);

// The result box of the add dialog: typed characters become the text line
// (codes below 32 as "<" + three digits + ">") and the codes line, where
// "<" starts a decimal number that ">" ends ("<13>" is the byte 13, its low
// byte for larger numbers), "<<" is "<" itself, and any other character
// inside a number drops the number and counts as itself.
class TResultEntry {
 public:
  void Type(uint8_t ch);
  void Erase();
  const std::string& TextLine() const { return Text; }
  const std::string& CodesLine() const { return Codes; }

 private:
  std::string Text, Codes;
  bool InNumber = false;
  bool JustOpened = false;
  unsigned Number = 0;
};

}  // namespace quv
