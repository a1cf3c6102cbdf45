// The state of the three lock keys when the program starts. Afterwards the
// keyboard path follows them from the key events; only the starting state
// has to be asked of the display server.
#pragma once

namespace quv {

// Caps Lock, Num Lock and Scroll Lock as the display server's keyboard
// indicators show them. True when the state could be read; false on
// platforms that cannot tell (offscreen, Wayland, a build without the X
// keyboard extension's library), which leave the three flags as they are.
// Needs a QGuiApplication.
bool ReadLockKeys(bool& caps, bool& num, bool& scroll);

}  // namespace quv
