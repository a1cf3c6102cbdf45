// System error codes as the terminal shows them. Messages carry the Windows
// error code numbers (the texts below are keyed by them, and users quote them
// as "H'..." codes), so operating-system errno values are mapped onto the code
// with the same meaning before they reach a message.
#pragma once

#include <cstdint>
#include <string>

namespace quv {

// Width every table text is padded to with blanks.
inline constexpr size_t kSystemErrorTextWidth = 96;

// The text of a known code, padded with blanks to 96 characters; any other
// code gives its decimal number.
std::string SystemErrorText(uint32_t code);

// Number of codes the text table knows.
size_t SystemErrorTextCount();

// The Windows code with the meaning of an errno value. Values without an
// equivalent map to ERROR_GEN_FAILURE-like 31 ("device not functioning"),
// which the table renders as its number.
uint32_t WinCodeFromErrno(int err);

// The code of the calling thread's current errno.
uint32_t LastSystemError();

// Codes the program refers to by name.
namespace winerr {
inline constexpr uint32_t FileNotFound = 2;
inline constexpr uint32_t PathNotFound = 3;
inline constexpr uint32_t AccessDenied = 5;
inline constexpr uint32_t InvalidHandle = 6;
inline constexpr uint32_t NotEnoughMemory = 8;
inline constexpr uint32_t WriteProtect = 19;
inline constexpr uint32_t GenFailure = 31;
inline constexpr uint32_t SharingViolation = 32;
inline constexpr uint32_t HandleEof = 38;
inline constexpr uint32_t HandleDiskFull = 39;
inline constexpr uint32_t NotSupported = 50;
inline constexpr uint32_t FileExists = 80;
inline constexpr uint32_t InvalidParameter = 87;
inline constexpr uint32_t BrokenPipe = 109;
inline constexpr uint32_t OpenFailed = 110;
inline constexpr uint32_t DiskFull = 112;
inline constexpr uint32_t InvalidName = 123;
inline constexpr uint32_t DirNotEmpty = 145;
inline constexpr uint32_t Busy = 170;
inline constexpr uint32_t AlreadyExists = 183;
inline constexpr uint32_t FilenameTooLong = 206;
inline constexpr uint32_t DirectoryInvalid = 267;
inline constexpr uint32_t OperationAborted = 995;
inline constexpr uint32_t IoPending = 997;
inline constexpr uint32_t IoDevice = 1117;
inline constexpr uint32_t BadDevice = 1200;
inline constexpr uint32_t NotConnected = 2250;
}  // namespace winerr

}  // namespace quv
