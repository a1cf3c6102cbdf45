// The program directory: the folder every fixed file name of the program is
// relative to ("QuvWin32.qse", "QuvWin.INI", the day's screen file, ...).
#pragma once

#include <string>

namespace quv {

// With a trailing "/". QUVWIN32_HOME when set (created if missing), else the
// executable's folder when it is writable and not a system program folder
// (/usr/bin, /usr/local/bin, ...), else the user's data folder.
// Needs a QCoreApplication.
std::string ProgramDir();

}  // namespace quv
