// The configuration dialog's rules that need no widgets: the text of the
// "Char To Wait For" field, the file filters of "Browse...", and the limit
// of file name fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quv {

// File name fields hold at most 80 bytes.
inline constexpr size_t kFileNameCapacity = 80;

// "Char To Wait For": the character itself for codes 32..122, else "<" and
// two hexadecimal digits and ">".
std::string WaitCharText(uint8_t code);
// Read back trimmed: "<" followed by at most two hexadecimal digits gives
// their value, any other text its first character, an empty text ">".
uint8_t ParseWaitCharText(const std::string& text);

// The file edits "Browse..." can serve, in BrowseTarget order.
enum TBrowseTarget : int {
  btLog = 0,
  btMode = 1,
  btSimulate = 2,
  btSendReceive = 3,
  btDirectory = 4,
  btVmi = 5,
  btBid = 6,
  btCommand = 7,
  btEbcdicMap = 8,
  btCount = 9
};

// The filter of each target in the "Description|pattern;pattern|..." form;
// empty for the directory.
const std::string& BrowseFilter(int target);

// A filter of that form for Qt's file dialog: "Description (patterns)"
// entries joined by ";;". Every "*.EXT" pattern also matches "*.ext" (file
// names on Linux differ by case), and "*.*" becomes "*" so that names
// without an extension are listed under "All File Types".
std::string QtFileFilter(const std::string& vclFilter);

// The refusal of a file name too long for its field.
std::string FileNameTooLongText(const std::string& label, const std::string& name);

}  // namespace quv
