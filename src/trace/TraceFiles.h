// The trace file set and the name files, read only. The set shares one base
// path (the setting TraceFileName) with a fixed extension per file:
//
//   .ver  version text, checked first      .mna  mode name index (sorted)
//   .mod  109-byte mode and field records  .sen  set name index (sorted)
//   .sem  set element blocks               .sna  value name index (sorted)
//   .syn  87-byte value name records       .mnt  mode name list (text)
//   .msg  message index      (optional)
//   .usb  user buffer index  (optional)
//   .bid  MBID index         (optional)
//
// The name files "VDNF.MSG", "VDNF.VMI", "VDNF.BID" and "VDNF.ERR" live in
// the folder VardoDirectory. Each name is tried as given first, then in any
// case in the same folder. The files stay open from Open to Close (while
// conversion is on); the name indexes are opened around each lookup. All
// reads are positioned, so no lookup disturbs another.
//
// Nothing here shows anything: a failure comes back as a TTraceError which
// the caller shows (ShowTraceError) and acts on (TraceMode is the caller's).
// Every file is untrusted; damage gives an error, never a hang: every walk
// over records is bounded by the file's record count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ErrorReport.h"
#include "trace/TraceRecords.h"

namespace quv {

struct TSettingsRec;

// A failure to show: ReportError(Kind, Code, Text) for a report, or a
// message box with Text for a box.
struct TTraceError {
  enum class TWay : uint8_t { None, Report, Box };
  TWay Way = TWay::None;
  int Kind = 0;  // rk:: kind of a report
  uint32_t Code = 0;
  std::string Text;

  static TTraceError Report(int kind, uint32_t code, std::string text);
  static TTraceError Box(std::string text);
  explicit operator bool() const { return Way != TWay::None; }
};

// The message box of an error: the report kind's box, or an error box with
// OK for a direct box; nothing for no error.
std::optional<TMessageBox> TraceErrorBox(const TTraceError& error);
// Shows an error through the reporter; the button pressed, 0 for no error.
int ShowTraceError(TErrorReporter& reporter, const TTraceError& error);

struct TTraceOpenResult {
  bool Ok = false;  // the set is open (also when it was already)
  // To show in this order: the failure that stopped the opening, or the
  // name files that did not open.
  std::vector<TTraceError> Errors;
};

// The major number of a version line ("VERSION = VERSION 2.01"; upper case
// and surrounding blanks do not matter; a number ending in "H" is
// hexadecimal, at most four digits). Nothing for any other line.
std::optional<uint32_t> ParseVersionLine(std::string_view line);

// TraceFileName as a path: blanks trimmed, "\" read as "/".
std::string TraceBasePath(const TSettingsRec& settings);
// VardoDirectory as a folder: blanks trimmed, "\" read as "/", a "/" added
// when missing; empty when the setting is empty.
std::string VardoFolder(const TSettingsRec& settings);
// The file of the set with an extension (".mna"), as it will be opened.
std::string TraceSetFileName(const TSettingsRec& settings, std::string_view ext);
// Opens a file for reading and closes it again: a report of kind 14 with the
// name when it cannot be opened (a conversion of a named mode checks the
// mode name index this way before it opens the set).
TTraceError CheckFileOpens(const std::string& path);
// The lines of the mode name list (".mnt"); a report of kind 1 with the
// file name when it cannot be read.
TTraceError ReadModeNameList(const TSettingsRec& settings, std::vector<std::string>& names);

// One file open for positioned reads. A file of up to kTraceFileCacheLimit
// bytes is read whole when it opens and served from memory: conversion
// reads mode, field and value name records by the hundred per message, and
// the set does not change while conversion is on.
inline constexpr uint64_t kTraceFileCacheLimit = 256u << 20;

class TTraceFileHandle {
 public:
  TTraceFileHandle() = default;
  ~TTraceFileHandle() { Close(); }
  TTraceFileHandle(const TTraceFileHandle&) = delete;
  TTraceFileHandle& operator=(const TTraceFileHandle&) = delete;

  // 0 or an error code; only regular files open.
  uint32_t Open(const std::string& path);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  const std::string& Path() const { return Name; }

  // Reads exactly `size` bytes at `offset`: 0, the error code, or 38 (end of
  // file) when fewer bytes are there. `got` receives the bytes read.
  uint32_t ReadAt(uint64_t offset, void* data, size_t size, size_t* got = nullptr) const;
  // The size in bytes (as read at the open for a file held in memory); 0
  // for a closed file.
  uint64_t Size() const;

 private:
  int Fd = -1;
  std::string Name;
  bool Cached = false;
  std::vector<uint8_t> Content;
};

struct TModeLookup {
  bool Found = false;
  int32_t ModeIndex = -1;
  TModeRecord Mode;
};

struct TSetLookup {
  bool Found = false;
  int32_t Offset = -1;  // byte offset of the set element block
};

struct TSynonymLookup {
  bool Found = false;
  int32_t Index = -1;  // record index in ".syn"
  TSynRecord Syn;      // SynValue and SynText (and SynName)
};

struct TSetElement {
  uint16_t Count = 0;  // N, the number of elements of the set
  bool Named = false;  // the value is below N and its name is not empty
  std::string Name;    // as stored (bit 7 of the length byte cleared)
};

class TTraceFiles {
 public:
  TTraceFiles() = default;
  ~TTraceFiles() = default;
  TTraceFiles(const TTraceFiles&) = delete;
  TTraceFiles& operator=(const TTraceFiles&) = delete;

  // --- The set -------------------------------------------------------------

  // Does nothing when the set is open. Otherwise checks the version file,
  // opens the set and then the name files (OpenNameFiles). On failure nothing
  // stays open; the caller sets TraceMode to 0. On success the caller clears
  // DataBuffer and the collection state.
  TTraceOpenResult Open(const TSettingsRec& settings);
  // Closes the files of the set (not the name files).
  void Close();
  bool IsOpen() const { return TraceFilesOpen; }
  bool MessageIndexOpen() const { return MessageIndexFile.IsOpen(); }
  bool UserBufferIndexOpen() const { return UserBufferIndexFile.IsOpen(); }
  bool MbidIndexOpen() const { return MbidIndexFile.IsOpen(); }
  // The base path of the set last opened.
  const std::string& BasePath() const { return Base; }
  // Changes at every Open and Close: what was read from the files before
  // may no longer hold.
  uint64_t Generation() const { return OpenCount; }
  // The path of a file of the set last opened (resolved in any case).
  std::string FileName(std::string_view ext) const;

  // Loops over records stop (without error, with nothing found) when this
  // tells so; the caller hands in its CancelFlag.
  void SetCancelCheck(std::function<bool()> check) { Cancelled = std::move(check); }

  // --- Mode file (".mod") --------------------------------------------------

  // Complete 109-byte records in the file.
  uint32_t ModeRecordCount() const;
  // A record as stored. Errors: kind 1 "Mode File. Mode index = " + the
  // index as 8 hexadecimal digits (38 for a record beyond the end or cut
  // short).
  TTraceError ReadRawModeRecord(int32_t index, TModeRecordBytes& out) const;
  // The record as a mode record, a field record or a tag. A name longer than
  // its field: kind 13 with the file name.
  TTraceError ReadModeRecord(int32_t index, TModeRecord& out) const;
  TTraceError ReadFieldRecord(int32_t index, TFieldRecord& out) const;
  TTraceError ReadTagRecord(int32_t index, TTagRecord& out) const;
  // The field records that follow the mode record at `index` and carry its
  // StructKey, in file order; ends at another key or the end of the file.
  // After an error `out` is empty.
  TTraceError ReadFieldRecords(int32_t index, std::vector<TFieldRecord>& out) const;

  // --- Set element file (".sem") -------------------------------------------

  // Element count N of the block at `offset`. Read errors: kind 1 "Unable to
  // read Set Element File. File Index = " + the offset as 8 hexadecimal
  // digits.
  TTraceError ReadSetCount(int32_t offset, uint16_t& count) const;
  // The name of `value` in the block at `offset` (SetElementName without its
  // output form). A name or a skip running past the block's name area: kind
  // 13 with the file name.
  TTraceError SetElementName(int32_t offset, uint32_t value, TSetElement& out) const;
  // All names of a block in order of their values (for listings).
  TTraceError ReadSetElements(int32_t offset, std::vector<std::string>& names) const;

  // --- Value name file (".syn") --------------------------------------------

  uint32_t SynonymRecordCount() const;
  TTraceError ReadSynRecord(int32_t index, TSynRecord& out) const;
  // The first record of the chain at `chainStart` whose SynValue is `value`
  // (SynonymName without its output form). A chain start below 0 or beyond
  // the end: no names. Read errors: kind 1 "Unable to read Syn-Mode-File.
  // File Index = " + the chain start as 8 hexadecimal digits; a chain that
  // returns to a record: kind 13.
  TTraceError SynonymName(int32_t chainStart, uint16_t value, TSynonymLookup& out) const;
  // The whole chain in order (for listings).
  TTraceError ReadSynonymChain(int32_t chainStart, std::vector<TSynRecord>& out) const;
  // Walks a chain from its start, each record to `stop` (its index and the
  // record), until `stop` says so or the chain ends; bounded and guarded
  // against cycles. Errors as SynonymName's.
  TTraceError WalkChain(int32_t chainStart, const std::function<bool(int32_t, const TSynRecord&)>& stop) const;

  // --- Message, user buffer and MBID indexes -------------------------------

  // The entry of a number, or nothing when the file holds none. When the
  // index did not open: kind 14 with its name.
  TTraceError MessageModeEntry(uint32_t number, std::optional<int32_t>& entry) const;
  TTraceError UserBufferModeEntry(uint32_t number, std::optional<int32_t>& entry) const;
  // Nothing when the file holds no record for the number; a record cut short:
  // kind 1 "MBID Index File". When the index did not open: nothing.
  TTraceError MbidEntry(uint32_t number, std::optional<TMbidEntry>& entry) const;

  // --- Name indexes (".mna", ".sen", ".sna") -------------------------------

  // `name` is trimmed by the caller; it is compared in upper case, padded
  // with blanks to the key length (a longer name is never found). Errors:
  // kind 1 with the file that failed.
  TTraceError FindModeByName(std::string_view name, TModeLookup& out) const;
  TTraceError FindSetByName(std::string_view name, TSetLookup& out) const;
  TTraceError FindSynonymByName(std::string_view name, TSynonymLookup& out) const;

  // --- Name files ----------------------------------------------------------

  // When VardoDirectory is set, opens each of "VDNF.MSG", "VDNF.VMI" and
  // "VDNF.BID" that is not open; each that fails gives a report of kind 14
  // with its name and stays closed.
  std::vector<TTraceError> OpenNameFiles(const TSettingsRec& settings);
  void CloseNameFiles();
  // "VDNF.ERR" alone (error conversion). No error with VardoDirectory empty.
  TTraceError OpenErrorFile(const TSettingsRec& settings);
  void CloseErrorFile();
  bool MsgNamesOpen() const { return MsgNames.IsOpen(); }
  bool VmiNamesOpen() const { return VmiNames.IsOpen(); }
  bool MbidNamesOpen() const { return MbidNames.IsOpen(); }
  bool ErrorNamesOpen() const { return ErrorNames.IsOpen(); }

  // Record `number` of a name file as stored (10, 25, 25 or 17 characters);
  // nothing when the file is not open or the record is not all there.
  std::optional<std::string> MessageName(uint32_t number) const;
  std::optional<std::string> VmiName(uint32_t number) const;
  std::optional<std::string> MbidName(uint32_t number) const;
  std::optional<std::string> ErrorText(uint32_t number) const;

 private:
  TTraceError OpenSet(const TSettingsRec& settings);
  void CloseSet();
  bool IsCancelled() const { return Cancelled && Cancelled(); }
  TTraceError IndexEntry(const TTraceFileHandle& file, const char* ext, uint32_t number,
                         std::optional<int32_t>& entry) const;
  TTraceError ReadSetBlock(int32_t offset, uint16_t& count, std::vector<uint8_t>& names) const;
  TTraceError SearchIndex(const char* ext, size_t recordSize, size_t keySize, std::string_view name, bool& found,
                          int32_t& payload) const;

  bool TraceFilesOpen = false;
  uint64_t OpenCount = 0;
  std::string Base;
  TTraceFileHandle ModeFile, SetElementFile, SynonymFile;
  TTraceFileHandle MessageIndexFile, UserBufferIndexFile, MbidIndexFile;
  TTraceFileHandle MsgNames, VmiNames, MbidNames, ErrorNames;
  std::function<bool()> Cancelled;
  // Value name chains already read whole, by their start (emptied when the
  // set closes).
  mutable std::unordered_map<int32_t, std::vector<std::pair<int32_t, TSynRecord>>> ChainCache;
};

}  // namespace quv
