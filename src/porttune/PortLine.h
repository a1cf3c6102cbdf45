// The port tool's own access to a serial line: its device control block read
// from and written to the kernel's termios settings (termios2, so that any
// rate can be set).
#pragma once

#include <cstdint>

#include "serial/Dcb.h"

namespace quv::porttune {

// Opens for reading and writing without becoming the controlling terminal,
// and keeps other openers out while open. -1 and the Windows code on
// failure; 5 when another program holds the line.
int OpenLine(const char* path, uint32_t& error);
void CloseLine(int fd);

uint32_t GetLineDcb(int fd, TDCB& dcb);

// 87 for what a serial driver refuses, including a rate or character format
// the device does not take (the old settings then stay).
uint32_t SetLineDcb(int fd, const TDCB& dcb);

}  // namespace quv::porttune
