/*
 * Turns operating-system errors into the Windows-style numeric codes that the program's messages
 * use, and turns those codes into message texts. An errno value is looked up in kErrnoMap, and
 * anything the map lacks becomes GenFailure. The resulting code is looked up in kErrorTexts when a
 * message needs words. Both tables are scanned in order and the first matching entry is used. A
 * mapped code can be absent from the text table, so it can still print as its bare number.
 */
#include "base/SysError.h"

#include <cerrno>
#include <utility>

namespace quv {

namespace {

// One row of the text table: a code and its fixed English message.
struct TErrorText {
  uint32_t Code;
  const char* Text;
};

// The lookup scans every row in order, so the rows need no sorting, and a code listed twice would
// show only its first text.
constexpr TErrorText kErrorTexts[] = {
    {2, "The system cannot find the file specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {8, "Not enough storage is available to process this command."},
    {12, "The access code is invalid."},
    {15, "The system cannot find the specified drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The drive is not ready."},
    {22, "The device does not recognize the command."},
    {23, "Data error (cyclic redundancy check)."},
    {26, "The specified disk cannot be accessed."},
    {28, "The printer is out of paper."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {39, "The disk is full."},
    {52, "A duplicate name exists on the network."},
    {54, "The network is busy."},
    {55, "The specified network resource is no longer available."},
    {57, "A network adapter hardware error occurred."},
    {61, "The printer queue is full."},
    {63, "File waiting to be printed was deleted."},
    {65, "Network access is denied."},
    {66, "The network resource type is incorrect."},
    {72, "The specified printer or disk device has been paused."},
    {80, "The file exists."},
    {85, "The local device name is already in use."},
    {107, "Program stopped because alternate disk was not inserted."},
    {108, "The disk is in use or locked by another process."},
    {110, "The system cannot open the specified device or file."},
    {112, "There is not enough space on the disk."},
    {123, "The file name, directory name, or volume label is syntactically incorrect."},
    {130, "Attempt to use a file handle to an open disk partition for an operation other than raw disk I/O."},
    {161, "The specified path name is invalid."},
    {170, "The requested resource is in use."},
    {183, "Attempt to create file that already exists."},
    {234, "More data is available."},
    {267, "The directory name is invalid."},
    {995, "The I/O operation was aborted due to either thread exit or application request."},
    {1001, "Recursion too deep, stack overflowed."},
    {1006, "The volume for a file was externally altered and the opened file is no longer valid."},
    {1115, "A system shutdown is in progress."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1118, "No serial device was successfully initialized. The serial driver will unload."},
    {1120, "A serial I/O operation was completed by another write to the serial port."},
    {1124, "The floppy disk controller reported an error that is not recognized by the floppy disk driver."},
    {1125, "The floppy disk controller returned inconsistent results in its registers."},
    {1127, "While accessing the hard disk, a disk operation failed even after retries."},
    {1200, "The specified device name is invalid."},
    {1201, "The device is not currently connected but is a remembered connection."},
    {1214, "The format of the specified network name is invalid."},
    {1222, "The network is not present or not started."},
    {1379, "The specified alias already exists."},
    {1392, "The file or directory is damaged and nonreadable."},
    {1393, "The disk structure is damaged and nonreadable."},
    {1801, "The printer name is invalid."},
    {1803, "The printer command is invalid."},
    {2250, "This network connection does not exist."},
    {2401, "There are open files or requests pending on this connection."},
    {2404, "The device is in use by an active process and cannot be disconnected."},
};

// errno -> Windows code of the same meaning. Codes the text table lacks are
// still the right numbers: the user sees the number and can look it up.
constexpr std::pair<int, uint32_t> kErrnoMap[] = {
    {ENOENT, winerr::FileNotFound},
    {ENOTDIR, winerr::PathNotFound},
    {EPERM, winerr::AccessDenied},
    {EACCES, winerr::AccessDenied},
    {EBADF, winerr::InvalidHandle},
    {ENOMEM, winerr::NotEnoughMemory},
    {EROFS, winerr::WriteProtect},
    {EBUSY, winerr::Busy},
    {ETXTBSY, winerr::SharingViolation},
    {EWOULDBLOCK, winerr::SharingViolation},  // a lock held by another instance
    {EEXIST, winerr::FileExists},
    {EINVAL, winerr::InvalidParameter},
    {EPIPE, winerr::BrokenPipe},
    {ENOSPC, winerr::DiskFull},
    {EDQUOT, winerr::DiskFull},
    {EFBIG, winerr::HandleDiskFull},
    {ENAMETOOLONG, winerr::FilenameTooLong},
    {EILSEQ, winerr::InvalidName},
    {ENOTEMPTY, winerr::DirNotEmpty},
    {EISDIR, winerr::AccessDenied},
    {ENXIO, winerr::BadDevice},
    {ENODEV, winerr::BadDevice},
    {ENOTTY, winerr::NotSupported},
    {EOPNOTSUPP, winerr::NotSupported},
    {EIO, winerr::IoDevice},
    {EINTR, winerr::OperationAborted},
    {ECANCELED, winerr::OperationAborted},
    {EMFILE, 4},   // too many open files: "cannot open the file"
    {ENFILE, 4},
    {ENOTCONN, winerr::NotConnected},
    {ECONNRESET, 64},   // the specified network name is no longer available
    {ENETDOWN, 1222},
    {ENETUNREACH, 1231},
    {EHOSTUNREACH, 1232},
    {ECONNREFUSED, 1225},
    {ETIMEDOUT, 121},
};

}  // namespace

std::string SystemErrorText(uint32_t code) {
  for (const auto& entry : kErrorTexts) {
    // Exact match only; 3, which ENOTDIR maps to, has no row here and comes back as "3".
    if (entry.Code == code) {
      std::string text(entry.Text);
      // Texts shorter than kSystemErrorTextWidth are padded with blanks up to it; a text of that
      // length or longer is returned unchanged.
      if (text.size() < kSystemErrorTextWidth) text.resize(kSystemErrorTextWidth, ' ');
      return text;
    }
  }
  // Unknown codes give plain decimal digits, without padding.
  return std::to_string(code);
}

// Counts the rows of kErrorTexts.
size_t SystemErrorTextCount() { return std::size(kErrorTexts); }

uint32_t WinCodeFromErrno(int err) {
  // The first match wins, so where two errno names share one value on a platform, the earlier
  // entry decides the code.
  for (const auto& [e, code] : kErrnoMap) {
    if (e == err) return code;
  }
  // Every errno value without an entry, 0 included, becomes GenFailure.
  return winerr::GenFailure;
}

// Reads errno at the moment of the call, so it has to come straight after the failing call, before
// anything else can change errno.
uint32_t LastSystemError() { return WinCodeFromErrno(errno); }

}  // namespace quv
