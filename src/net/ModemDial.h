// Modem dialling: the dial list file and the three modem strings. Dial, hang
// up and init modem each hand one string to the event engine's string sender
// (the one-off source '%'), so pauses ("<P:20>") and control characters
// ("<CR>") written into the strings take effect. The toolbar widget
// (net/ui/ModemToolbar) is the only caller in the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quv {

struct TSettingsRec;
class TEventEngine;
class TErrorReporter;

inline constexpr const char* kDialListFileName = "QUVWIN.TEL";
inline constexpr const char* kNoComportText = "No Comport connected";

// The dial list in a folder (with its trailing "/"): the exact name first,
// then a name differing only in case, since the user writes the file by hand.
std::string DialListPath(const std::string& programDir);

// Every line of the dial list, in file order; a file whose name differs from
// path only in case is read as well (FindFileAnyCase). 0, or the Windows
// error code of a file that cannot be read (the caller reports it with the
// name).
uint32_t ReadDialList(const std::string& path, std::vector<std::string>& lines);

// The number a dial list line selects: the text after its first "=",
// trimmed; nothing for a line without "=".
std::optional<std::string> DialListNumber(const std::string& line);

// The strings handed to the sender.
std::string DialText(const TSettingsRec& settings);  // DialString + DialNumber + CR

// The three commands. Each needs the serial port open (a network session
// does not count: the modem sits on the serial line); without it the user
// is told "No Comport connected". True when the string was started.
bool ModemDial(TEventEngine& engine, const TSettingsRec& settings, TErrorReporter& reporter);
bool ModemHangUp(TEventEngine& engine, const TSettingsRec& settings, TErrorReporter& reporter);
bool ModemInit(TEventEngine& engine, const TSettingsRec& settings, TErrorReporter& reporter);

}  // namespace quv
