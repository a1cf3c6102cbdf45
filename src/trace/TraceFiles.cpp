/*
 * Opens and reads a set of trace definition files named by a base path in the settings: a version
 * file is checked first, then the required mode, set element and value name files are opened,
 * along with optional message, MBID and user buffer indexes. Name files and an error text file
 * come from a separate folder setting. Each file is a TTraceFileHandle that accepts only regular
 * files and keeps the whole content in memory when it is small enough, so ReadAt serves cached and
 * uncached files the same way. Records are found by number times record size; name indexes are
 * searched by binary search over blank-padded uppercase keys; value name chains follow SynNext
 * links and are cached per chain start in ChainCache, which Open and Close clear. Failures come
 * back as TTraceError values that carry either a report kind and code or plain message box text.
 */
#include "trace/TraceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "base/SysError.h"
#include "settings/SettingsRec.h"

namespace quv {

namespace {

// A version file is a few lines of text; more than this is not read.
constexpr size_t kMaxVersionFileBytes = 1u << 20;

const char* const kNoTraceFile = "No trace file specified. Enter the file name in the Configure|Files window";
const char* const kCorrectInFiles = " doesn't exist. Correct in the Configure|Files window";
const char* const kTooOld = "The Version of the trace File is too old";

// Only the ASCII letters a to z change, so index keys compare the same bytes whatever the locale;
// other bytes, including non-ASCII ones, pass through unchanged.
std::string UpperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Backslashes become forward slashes so a path entered with backslashes works as a POSIX path,
// e.g. "trace\\set" becomes "trace/set".
std::string Slashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// The value is cast to uint32_t first, so a negative index is shown as its unsigned 32-bit pattern
// rather than with a minus sign.
std::string Hex8(int32_t value) { return LongToHex8(static_cast<uint32_t>(value)); }

std::string ModeReadText(int32_t index) { return "Mode File. Mode index = " + Hex8(index); }
std::string SetReadText(int32_t offset) { return "Unable to read Set Element File. File Index = " + Hex8(offset); }
std::string SynReadText(int32_t start) { return "Unable to read Syn-Mode-File. File Index = " + Hex8(start); }

// A file whose content contradicts itself.
TTraceError Damaged(const std::string& path, const std::string& what) {
  // The path and the explanation are joined with a carriage return between them; the code is 0
  // because no system call failed.
  return TTraceError::Report(rk::TraceFileRead, 0, path + "\r" + what);
}

// Reads the fixed-size record at number * recordSize. A closed file, a read error or a record cut
// short by the end of the file all give nullopt, because ReadAt returns nonzero unless every byte
// was read. The text is returned untrimmed.
std::optional<std::string> ReadNameRecord(const TTraceFileHandle& file, size_t recordSize, uint32_t number) {
  if (!file.IsOpen()) return std::nullopt;
  std::string text(recordSize, ' ');
  if (file.ReadAt(static_cast<uint64_t>(number) * recordSize, text.data(), recordSize) != 0) return std::nullopt;
  return text;
}

// CR, LF and CRLF each end one line; a CR followed by LF counts once. For example "a\r\nb\n\nc"
// gives "a", "b", "" and "c". A final line without a terminator is kept only if it is not empty.
std::vector<std::string> SplitLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// --- Errors ------------------------------------------------------------------

TTraceError TTraceError::Report(int kind, uint32_t code, std::string text) {
  TTraceError e;
  e.Way = TWay::Report;
  e.Kind = kind;
  e.Code = code;
  e.Text = std::move(text);
  return e;
}

// A Box error carries only text; Kind and Code keep whatever the default object holds.
TTraceError TTraceError::Box(std::string text) {
  TTraceError e;
  e.Way = TWay::Box;
  e.Text = std::move(text);
  return e;
}

// A Report error has its box built by BuildErrorReport from kind, code and text. A Box error
// becomes an error box with an OK button. A None error yields no box.
std::optional<TMessageBox> TraceErrorBox(const TTraceError& error) {
  switch (error.Way) {
    case TTraceError::TWay::Report:
      return BuildErrorReport(error.Kind, error.Code, error.Text);
    case TTraceError::TWay::Box:
      return TMessageBox{error.Text, TMsgDlgType::Error, mb::Ok, 0};
    case TTraceError::TWay::None:
      break;
  }
  return std::nullopt;
}

// When there is no box, nothing is shown and mr::None is returned in place of the reporter's
// answer.
int ShowTraceError(TErrorReporter& reporter, const TTraceError& error) {
  auto box = TraceErrorBox(error);
  return box ? reporter.Show(*box) : mr::None;
}

// --- Names and paths -----------------------------------------------------------

std::optional<uint32_t> ParseVersionLine(std::string_view line) {
  // Accepts "VERSION = VERSION <number>" in any letter case, with the blanks around '=' optional.
  // For "Version = Version 3.12", s is "VERSION = VERSION 3.12": p moves past VERSION to 7, past
  // the blank to 8, past '=' to 9, to 10, then past VERSION to 17 and 18. That leaves "3.12",
  // which is cut at the '.' to give 3.
  const std::string s = UpperAscii(TrimBlanks(line));
  size_t p = 0;
  auto word = [&](std::string_view w) {
    if (s.compare(p, w.size(), w) != 0) return false;
    p += w.size();
    return true;
  };
  auto blanks = [&] {
    while (p < s.size() && s[p] == ' ') ++p;
  };
  if (!word("VERSION")) return std::nullopt;
  blanks();
  if (!word("=")) return std::nullopt;
  blanks();
  if (!word("VERSION")) return std::nullopt;
  blanks();
  // number views s, which lives until the function returns.
  std::string_view number = std::string_view(s).substr(p);
  number = number.substr(0, number.find('.'));
  while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
  if (number.empty()) return std::nullopt;
  uint32_t value = 0;
  // A trailing H marks hexadecimal: "1AH" gives 0x1A = 26. At most four digits are allowed, so the
  // largest value is 0xFFFF, the same bound as the decimal form.
  if (number.back() == 'H') {
    number.remove_suffix(1);
    if (number.empty() || number.size() > 4) return std::nullopt;
    for (char c : number) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 16 + HexDigitValue(c);
    }
    return value;
  }
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // The check runs after each digit, so value never exceeds 0xFFFF * 10 + 9 and the uint32_t
    // cannot overflow.
    if (value > 0xFFFF) return std::nullopt;  // a 16-bit version number
  }
  return value;
}

// The result has no extension; each file of the set is found by appending its extension to it.
std::string TraceBasePath(const TSettingsRec& settings) { return Slashes(TrimBlanks(settings.TraceFileName.str())); }

std::string VardoFolder(const TSettingsRec& settings) {
  std::string folder = Slashes(TrimBlanks(settings.VardoDirectory.str()));
  // A trailing slash is added so that file names can be appended directly. An empty folder stays
  // empty, and callers treat that as no folder configured.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string TraceSetFileName(const TSettingsRec& settings, std::string_view ext) {
  return FindFileAnyCase(TraceBasePath(settings) + std::string(ext));
}

TTraceError CheckFileOpens(const std::string& path) {
  TTraceFileHandle file;
  // The handle is local, so only the open's result code is kept; 0 means the open succeeded and an
  // empty error is returned.
  if (uint32_t code = file.Open(path)) return TTraceError::Report(rk::FileOpen, code, path);
  return {};
}

TTraceError ReadModeNameList(const TSettingsRec& settings, std::vector<std::string>& names) {
  names.clear();
  const std::string path = TraceSetFileName(settings, ".mnt");
  // Existence is checked first so that a missing file is reported as FileNotFound with its path,
  // before any read error could arise.
  if (!FileExists(path)) return TTraceError::Report(rk::FileAccess, winerr::FileNotFound, path);
  if (uint32_t code = ReadTextLines(path, names)) return TTraceError::Report(rk::FileAccess, code, path);
  return {};
}

// --- One file --------------------------------------------------------------------

uint32_t TTraceFileHandle::Open(const std::string& path) {
  // Closing first lets a reused handle drop its old descriptor and cached content before Name is
  // replaced.
  Close();
  Name = path;
  // Non-blocking, so that a FIFO in the place of a file cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LastSystemError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const uint32_t code = LastSystemError();
    ::close(fd);
    return code;
  }
  // Only regular files are accepted; a directory, device or FIFO is closed again and refused with
  // AccessDenied.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return winerr::AccessDenied;
  }
  Fd = fd;
  // Files of at most kTraceFileCacheLimit bytes are loaded whole. Larger files, and files whose
  // size is negative, stay uncached.
  if (st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= kTraceFileCacheLimit) {
    // Read whole; a file that cannot be read whole is read record by record.
    try {
      std::vector<uint8_t> content(static_cast<size_t>(st.st_size));
      size_t got = 0;
      // Cached must be false while loading, because ReadAt checks it: with it false, the content
      // is read through pread from the descriptor just stored in Fd.
      Cached = false;
      // A short read leaves Cached false. Fd stays open in every case, so the file can still be
      // read record by record.
      if (ReadAt(0, content.data(), content.size(), &got) == 0 && got == content.size()) {
        Content = std::move(content);
        Cached = true;
      }
    } catch (const std::bad_alloc&) {
      Cached = false;
    }
  }
  return 0;
}

void TTraceFileHandle::Close() {
  // Close may be called repeatedly or on a handle that was never opened. shrink_to_fit releases
  // the memory of a cached file.
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Cached = false;
  Content.clear();
  Content.shrink_to_fit();
}

// Returns 0 only when all size bytes were read. A partial read returns HandleEof, with *got
// telling how many bytes were copied.
uint32_t TTraceFileHandle::ReadAt(uint64_t offset, void* data, size_t size, size_t* got) const {
  if (got) *got = 0;
  if (Fd < 0) return winerr::InvalidHandle;
  // An offset so large that offset + size would pass the largest off_t is treated as past the end.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - size) return winerr::HandleEof;
  if (Cached) {
    const uint64_t have = Content.size();
    // An offset at or beyond the cached size copies nothing. In that case, or when fewer than size
    // bytes remain, HandleEof is returned (unless size is 0).
    const size_t n = offset >= have ? 0 : static_cast<size_t>(std::min<uint64_t>(size, have - offset));
    if (n > 0) std::memcpy(data, Content.data() + offset, n);
    if (got) *got = n;
    return n == size ? 0 : winerr::HandleEof;
  }
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // pread can return fewer bytes than asked, so it is called until the request is filled. EINTR
    // is retried, and 0 means the end of the file.
    const ssize_t n = ::pread(Fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      return LastSystemError();
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (got) *got = done;
  return done == size ? 0 : winerr::HandleEof;
}

// The size comes from the cache when the file is cached, otherwise from fstat; a closed file or a
// failed fstat gives 0.
uint64_t TTraceFileHandle::Size() const {
  if (Fd >= 0 && Cached) return Content.size();
  struct stat st {};
  if (Fd < 0 || ::fstat(Fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// --- Opening and closing ---------------------------------------------------------

TTraceOpenResult TTraceFiles::Open(const TSettingsRec& settings) {
  // Every call clears the chain cache and changes OpenCount, even when the files are already open.
  // In that case Ok is returned without opening the name files again.
  TTraceOpenResult result;
  ChainCache.clear();
  ++OpenCount;
  if (TraceFilesOpen) {
    result.Ok = true;
    return result;
  }
  if (TTraceError error = OpenSet(settings)) {
    result.Errors.push_back(std::move(error));
    return result;
  }
  result.Ok = true;
  // The set opened, so Ok stays true even when name files fail; their errors are returned
  // alongside it.
  result.Errors = OpenNameFiles(settings);
  return result;
}

TTraceError TTraceFiles::OpenSet(const TSettingsRec& settings) {
  const std::string base = TraceBasePath(settings);
  // No base path: nothing is opened, and the user is told where to enter it.
  if (base.empty()) return TTraceError::Box(kNoTraceFile);
  Base = base;

  const std::string ver = FindFileAnyCase(base + ".ver");
  if (!FileExists(ver)) return TTraceError::Box("The file = " + ver + kCorrectInFiles);
  std::vector<uint8_t> text;
  // At most kMaxVersionFileBytes of the version file are read.
  if (uint32_t code = ReadFileBytes(ver, text, kMaxVersionFileBytes))
    return TTraceError::Report(rk::FileOpen, code, ver);
  std::optional<uint32_t> major;
  // The first line that parses gives the version; all other lines are ignored.
  for (const std::string& line : SplitLines(text)) {
    major = ParseVersionLine(line);
    if (major) break;
  }
  if (!major) return TTraceError::Box("The Version file = " + ver + " didn't contain the correct information");
  // Only version 0 is refused; any nonzero version is accepted.
  if (*major == 0) return TTraceError::Report(rk::Plain, 0, kTooOld);

  // All three required files are checked for existence before anything is opened, so a missing one
  // is reported in a box that names its path.
  for (const char* ext : {".mod", ".sem", ".syn"}) {
    const std::string path = FindFileAnyCase(base + ext);
    if (!FileExists(path)) return TTraceError::Box("The file = " + path + kCorrectInFiles);
  }

  // The optional indexes may be absent; only what needs them is disabled.
  MessageIndexFile.Open(FindFileAnyCase(base + ".msg"));
  // The open results are ignored: a missing index only leaves its handle closed, and the look-ups
  // report that later.
  MbidIndexFile.Open(FindFileAnyCase(base + ".bid"));
  const std::pair<TTraceFileHandle*, const char*> required[] = {
      {&ModeFile, ".mod"}, {&SetElementFile, ".sem"}, {&SynonymFile, ".syn"}};
  for (auto [file, ext] : required) {
    // A required file that fails to open closes the whole set, including the optional indexes
    // already opened. Its path is saved in a local before CloseSet runs.
    if (uint32_t code = file->Open(FindFileAnyCase(base + ext))) {
      const std::string path = file->Path();
      CloseSet();
      return TTraceError::Report(rk::FileOpen, code, path);
    }
  }
  // The user buffer index is opened only once all the required files have opened.
  UserBufferIndexFile.Open(FindFileAnyCase(base + ".usb"));
  TraceFilesOpen = true;
  return {};
}

// Name files and the error file are not touched here; they have their own close methods.
void TTraceFiles::CloseSet() {
  MessageIndexFile.Close();
  MbidIndexFile.Close();
  ModeFile.Close();
  SetElementFile.Close();
  SynonymFile.Close();
  UserBufferIndexFile.Close();
  TraceFilesOpen = false;
}

// The cache is cleared here too, because cached chains hold record indexes of the value name file
// being closed.
void TTraceFiles::Close() {
  ChainCache.clear();
  ++OpenCount;
  CloseSet();
}

std::string TTraceFiles::FileName(std::string_view ext) const { return FindFileAnyCase(Base + std::string(ext)); }

// Files already open are skipped, so a repeated call retries only the ones that failed. One
// failure does not stop the others; an empty folder opens nothing and reports nothing.
std::vector<TTraceError> TTraceFiles::OpenNameFiles(const TSettingsRec& settings) {
  std::vector<TTraceError> errors;
  const std::string folder = VardoFolder(settings);
  if (folder.empty()) return errors;
  const std::pair<TTraceFileHandle*, const char*> files[] = {
      {&MsgNames, "VDNF.MSG"}, {&VmiNames, "VDNF.VMI"}, {&MbidNames, "VDNF.BID"}};
  for (auto [file, name] : files) {
    if (file->IsOpen()) continue;
    if (uint32_t code = file->Open(FindFileAnyCase(folder + name)))
      errors.push_back(TTraceError::Report(rk::FileOpen, code, file->Path()));
  }
  return errors;
}

void TTraceFiles::CloseNameFiles() {
  MsgNames.Close();
  VmiNames.Close();
  MbidNames.Close();
}

TTraceError TTraceFiles::OpenErrorFile(const TSettingsRec& settings) {
  const std::string folder = VardoFolder(settings);
  // This is a no-op when no folder is configured or the error file is already open.
  if (folder.empty() || ErrorNames.IsOpen()) return {};
  if (uint32_t code = ErrorNames.Open(FindFileAnyCase(folder + "VDNF.ERR")))
    return TTraceError::Report(rk::FileOpen, code, ErrorNames.Path());
  return {};
}

void TTraceFiles::CloseErrorFile() { ErrorNames.Close(); }

// --- Mode file -------------------------------------------------------------------

uint32_t TTraceFiles::ModeRecordCount() const {
  // A trailing partial record is not counted. The count is clamped to the int32_t maximum because
  // record indexes are int32_t.
  const uint64_t n = ModeFile.Size() / kModeRecordSize;
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<uint32_t>(n);
}

TTraceError TTraceFiles::ReadRawModeRecord(int32_t index, TModeRecordBytes& out) const {
  if (!ModeFile.IsOpen()) return TTraceError::Report(rk::FileAccess, winerr::InvalidHandle, ModeReadText(index));
  // A negative index cannot name a record and is reported as HandleEof, like a read past the end.
  if (index < 0) return TTraceError::Report(rk::FileAccess, winerr::HandleEof, ModeReadText(index));
  if (uint32_t code = ModeFile.ReadAt(static_cast<uint64_t>(index) * kModeRecordSize, out.data(), out.size()))
    return TTraceError::Report(rk::FileAccess, code, ModeReadText(index));
  return {};
}

TTraceError TTraceFiles::ReadModeRecord(int32_t index, TModeRecord& out) const {
  TModeRecordBytes bytes{};
  if (TTraceError error = ReadRawModeRecord(index, bytes)) return error;
  // A record that fails to decode is reported as damage to the mode file, not as an access error.
  if (!DecodeModeRecord(bytes, out))
    return Damaged(ModeFile.Path(), "Name longer than 40 characters. Mode index = " + Hex8(index));
  return {};
}

TTraceError TTraceFiles::ReadFieldRecord(int32_t index, TFieldRecord& out) const {
  TModeRecordBytes bytes{};
  if (TTraceError error = ReadRawModeRecord(index, bytes)) return error;
  if (!DecodeFieldRecord(bytes, out))
    return Damaged(ModeFile.Path(), "Name longer than 40 characters. Mode index = " + Hex8(index));
  return {};
}

TTraceError TTraceFiles::ReadTagRecord(int32_t index, TTagRecord& out) const {
  TModeRecordBytes bytes{};
  if (TTraceError error = ReadRawModeRecord(index, bytes)) return error;
  out = DecodeTagRecord(bytes);
  return {};
}

// Collects the run of records after index whose StructKey equals the key of the record at index.
// The record at index itself is not included. Collection stops at the first different key or the
// end of the file. On a read or decode error, out is cleared so the caller never sees a partial
// list; a cancel returns the records gathered so far without an error.
TTraceError TTraceFiles::ReadFieldRecords(int32_t index, std::vector<TFieldRecord>& out) const {
  out.clear();
  TModeRecordBytes bytes{};
  if (TTraceError error = ReadRawModeRecord(index, bytes)) return error;
  const uint16_t key = GetU16(&bytes[modeoff::StructKey]);
  const uint64_t size = ModeFile.Size();
  // Bounded by the file: each step reads the next record.
  for (int64_t i = static_cast<int64_t>(index) + 1;
       i <= std::numeric_limits<int32_t>::max() && static_cast<uint64_t>(i) * kModeRecordSize < size; ++i) {
    // i is 64-bit, so the test against the int32_t maximum cannot overflow.
    if (IsCancelled()) break;
    if (TTraceError error = ReadRawModeRecord(static_cast<int32_t>(i), bytes)) {
      out.clear();
      return error;
    }
    if (GetU16(&bytes[modeoff::StructKey]) != key) break;
    TFieldRecord field;
    if (!DecodeFieldRecord(bytes, field)) {
      out.clear();
      return Damaged(ModeFile.Path(), "Name longer than 40 characters. Mode index = " + Hex8(static_cast<int32_t>(i)));
    }
    out.push_back(std::move(field));
  }
  return {};
}

// --- Set element file --------------------------------------------------------------

TTraceError TTraceFiles::ReadSetBlock(int32_t offset, uint16_t& count, std::vector<uint8_t>& names) const {
  // A block at a byte offset holds a 16-bit element count, then the 16-bit byte length of the
  // names, then the names. A failure of either read leaves count and names as far as they were
  // filled.
  count = 0;
  names.clear();
  if (!SetElementFile.IsOpen()) return TTraceError::Report(rk::FileAccess, winerr::InvalidHandle, SetReadText(offset));
  if (offset < 0) return TTraceError::Report(rk::FileAccess, winerr::HandleEof, SetReadText(offset));
  uint8_t head[4];
  if (uint32_t code = SetElementFile.ReadAt(static_cast<uint64_t>(offset), head, sizeof head))
    return TTraceError::Report(rk::FileAccess, code, SetReadText(offset));
  count = GetU16(head);
  names.resize(GetU16(head + 2));
  if (uint32_t code = SetElementFile.ReadAt(static_cast<uint64_t>(offset) + 4, names.data(), names.size()))
    return TTraceError::Report(rk::FileAccess, code, SetReadText(offset));
  return {};
}

TTraceError TTraceFiles::ReadSetCount(int32_t offset, uint16_t& count) const {
  std::vector<uint8_t> names;
  return ReadSetBlock(offset, count, names);
}

// Each name is a length byte, whose low 7 bits give the length, followed by its characters. For
// the bytes [3,'R','E','D',4,'B','L','U','E'] and value 1, the loop moves pos from 0 to 0 + 3 + 1
// = 4. Then len is 4, and 4 + 1 + 4 = 9 fits within the 9 bytes, so the name is "BLUE". A value at
// or above Count returns no error and an unnamed element.
TTraceError TTraceFiles::SetElementName(int32_t offset, uint32_t value, TSetElement& out) const {
  out = TSetElement{};
  std::vector<uint8_t> names;
  if (TTraceError error = ReadSetBlock(offset, out.Count, names)) return error;
  if (value >= out.Count) return {};
  auto pastEnd = [&] {
    return Damaged(SetElementFile.Path(), "Set element names run past their block. File Index = " + Hex8(offset));
  };
  // Each skip moves by a length byte and its characters; value < Count bounds it.
  size_t pos = 0;
  for (uint32_t i = 0; i < value; ++i) {
    if (pos >= names.size()) return pastEnd();
    pos += (names[pos] & 0x7Fu) + 1u;
  }
  if (pos >= names.size()) return pastEnd();
  const size_t len = names[pos] & 0x7Fu;
  if (pos + 1 + len > names.size()) return pastEnd();
  out.Name.assign(reinterpret_cast<const char*>(names.data() + pos + 1), len);
  // An entry of length 0 holds a place in the block but counts as unnamed.
  out.Named = len > 0;
  return {};
}

// Reads all Count names in order. Any overrun clears out and reports damage; bytes after the last
// name are ignored.
TTraceError TTraceFiles::ReadSetElements(int32_t offset, std::vector<std::string>& out) const {
  out.clear();
  uint16_t count = 0;
  std::vector<uint8_t> names;
  if (TTraceError error = ReadSetBlock(offset, count, names)) return error;
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t len = pos < names.size() ? names[pos] & 0x7Fu : 0;
    if (pos >= names.size() || pos + 1 + len > names.size()) {
      out.clear();
      return Damaged(SetElementFile.Path(), "Set element names run past their block. File Index = " + Hex8(offset));
    }
    out.emplace_back(reinterpret_cast<const char*>(names.data() + pos + 1), len);
    pos += len + 1;
  }
  return {};
}

// --- Value name file ---------------------------------------------------------------

uint32_t TTraceFiles::SynonymRecordCount() const {
  const uint64_t n = SynonymFile.Size() / kSynRecordSize;
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<uint32_t>(n);
}

// When the file is closed, the report names the path the set would use.
TTraceError TTraceFiles::ReadSynRecord(int32_t index, TSynRecord& out) const {
  const std::string path = SynonymFile.IsOpen() ? SynonymFile.Path() : FileName(".syn");
  if (!SynonymFile.IsOpen()) return TTraceError::Report(rk::FileAccess, winerr::InvalidHandle, path);
  TSynRecordBytes bytes{};
  if (index < 0) return TTraceError::Report(rk::FileAccess, winerr::HandleEof, path);
  if (uint32_t code = SynonymFile.ReadAt(static_cast<uint64_t>(index) * kSynRecordSize, bytes.data(), bytes.size()))
    return TTraceError::Report(rk::FileAccess, code, path);
  out = DecodeSynRecord(bytes);
  return {};
}

TTraceError TTraceFiles::WalkChain(int32_t chainStart,
                                   const std::function<bool(int32_t, const TSynRecord&)>& stop) const {
  if (!SynonymFile.IsOpen()) return TTraceError::Report(rk::FileAccess, winerr::InvalidHandle, SynReadText(chainStart));
  // A chain start of -1, or one beyond the end: the range has no names.
  if (chainStart < 0 || static_cast<uint64_t>(chainStart) * kSynRecordSize >= SynonymFile.Size()) return {};
  // A chain without a cycle visits each record at most once: a walk longer
  // than the file's record count has come back to a record.
  const uint64_t records = SynonymFile.Size() / kSynRecordSize + 1;
  uint64_t steps = 0;
  int32_t index = chainStart;
  while (!IsCancelled()) {
    // With a file of 3 records, records is 4, so the fifth step fails even though a chain without
    // a cycle needs at most 3 steps.
    if (++steps > records)
      return Damaged(SynonymFile.Path(), "Value name chain returns to a record. File Index = " + Hex8(chainStart));
    TSynRecordBytes bytes{};
    // The -1 end marker stops the walk below, so any other negative link lands here and is
    // reported as HandleEof.
    if (index < 0) return TTraceError::Report(rk::FileAccess, winerr::HandleEof, SynReadText(chainStart));
    if (uint32_t code = SynonymFile.ReadAt(static_cast<uint64_t>(index) * kSynRecordSize, bytes.data(), bytes.size()))
      return TTraceError::Report(rk::FileAccess, code, SynReadText(chainStart));
    const TSynRecord record = DecodeSynRecord(bytes);
    // Returning true from stop ends the walk early without an error.
    if (stop(index, record) || record.SynNext == -1) break;
    index = record.SynNext;
  }
  return {};
}

TTraceError TTraceFiles::SynonymName(int32_t chainStart, uint16_t value, TSynonymLookup& out) const {
  out = TSynonymLookup{};
  // A chain read whole once serves every later look-up in it: conversion
  // asks for the names of the same ranges again and again.
  auto cached = ChainCache.find(chainStart);
  if (cached == ChainCache.end()) {
    std::vector<std::pair<int32_t, TSynRecord>> chain;
    TTraceError error = WalkChain(chainStart, [&](int32_t index, const TSynRecord& record) {
      chain.emplace_back(index, record);
      return false;
    });
    // A damaged chain is never cached. The second walk stops at the first match, so a value that
    // comes before the damage is found with no error; otherwise the walk's error is returned.
    if (error) {
      // A damaged chain is walked as far as it goes, every time.
      return WalkChain(chainStart, [&](int32_t index, const TSynRecord& record) {
        if (record.SynValue != value) return false;
        out.Found = true;
        out.Index = index;
        out.Syn = record;
        return true;
      });
    }
    // A cancelled walk returns no error with only part of the chain. That part is not cached, so a
    // later look-up reads the chain again.
    if (IsCancelled()) return {};
    // The cache is bounded by emptying it completely once it holds more than 4096 chains.
    if (ChainCache.size() > 4096) ChainCache.clear();
    cached = ChainCache.emplace(chainStart, std::move(chain)).first;
  }
  // The first record with the value wins; later duplicates in the chain are never returned.
  for (const auto& [index, record] : cached->second) {
    if (record.SynValue != value) continue;
    out.Found = true;
    out.Index = index;
    out.Syn = record;
    break;
  }
  return {};
}

TTraceError TTraceFiles::ReadSynonymChain(int32_t chainStart, std::vector<TSynRecord>& out) const {
  out.clear();
  TTraceError error = WalkChain(chainStart, [&](int32_t, const TSynRecord& record) {
    out.push_back(record);
    return false;
  });
  // On an error the partial chain is dropped; a cancel returns the records read so far with no
  // error.
  if (error) out.clear();
  return error;
}

// --- Message, user buffer and MBID indexes -------------------------------------------

TTraceError TTraceFiles::IndexEntry(const TTraceFileHandle& file, const char* ext, uint32_t number,
                                    std::optional<int32_t>& entry) const {
  // Each entry is a 32-bit value at number * kIndexEntrySize. A closed index is reported as a
  // FileNotFound open error that names the file the set would use.
  entry.reset();
  if (!file.IsOpen()) return TTraceError::Report(rk::FileOpen, winerr::FileNotFound, FileName(ext));
  uint8_t bytes[kIndexEntrySize];
  size_t got = 0;
  const uint32_t code = file.ReadAt(static_cast<uint64_t>(number) * kIndexEntrySize, bytes, sizeof bytes, &got);
  // A file too short for the number has no entry for it.
  if (code == winerr::HandleEof) return {};
  if (code) return TTraceError::Report(rk::FileAccess, code, file.Path());
  entry = GetI32(bytes);
  return {};
}

TTraceError TTraceFiles::MessageModeEntry(uint32_t number, std::optional<int32_t>& entry) const {
  return IndexEntry(MessageIndexFile, ".msg", number, entry);
}

TTraceError TTraceFiles::UserBufferModeEntry(uint32_t number, std::optional<int32_t>& entry) const {
  return IndexEntry(UserBufferIndexFile, ".usb", number, entry);
}

TTraceError TTraceFiles::MbidEntry(uint32_t number, std::optional<TMbidEntry>& entry) const {
  entry.reset();
  // The MBID index is optional, so a closed file is no error and gives no entry.
  if (!MbidIndexFile.IsOpen()) return {};
  uint8_t bytes[kMbidRecordSize];
  size_t got = 0;
  const uint32_t code =
      MbidIndexFile.ReadAt(static_cast<uint64_t>(number) * kMbidRecordSize, bytes, sizeof bytes, &got);
  // Only a read that found no bytes at all means no record. A record cut short at the end is
  // reported as an access error.
  if (code == winerr::HandleEof && got == 0) return {};  // no record for the number
  if (code) return TTraceError::Report(rk::FileAccess, code, "MBID Index File");
  entry = DecodeMbidEntry(bytes);
  return {};
}

// --- Name indexes ----------------------------------------------------------------------

TTraceError TTraceFiles::SearchIndex(const char* ext, size_t recordSize, size_t keySize, std::string_view name,
                                     bool& found, int32_t& payload) const {
  // The index holds fixed-size records sorted by key: keySize bytes of uppercase, blank-padded
  // name followed by a 32-bit payload. A name longer than the key cannot match. Each search opens
  // its own handle, and a not-found name returns no error with found false.
  found = false;
  payload = -1;
  std::string key = UpperAscii(name);
  if (key.size() > keySize) return {};  // no key holds it
  key.resize(keySize, ' ');
  TTraceFileHandle index;
  const std::string path = FileName(ext);
  if (uint32_t code = index.Open(path)) return TTraceError::Report(rk::FileAccess, code, path);
  // A record cut short at the end counts: reading it is an error.
  const int64_t count = static_cast<int64_t>((index.Size() + recordSize - 1) / recordSize);
  std::vector<uint8_t> record(recordSize);
  int64_t low = 0;
  int64_t high = count - 1;
  while (low <= high && !IsCancelled()) {
    const int64_t mid = (low + high) / 2;
    if (uint32_t code = index.ReadAt(static_cast<uint64_t>(mid) * recordSize, record.data(), recordSize))
      return TTraceError::Report(rk::FileAccess, code, path);
    // memcmp compares the bytes as unsigned char, so the search depends on the file being sorted
    // in that byte order.
    const int cmp = std::memcmp(key.data(), record.data(), keySize);
    if (cmp < 0) {
      high = mid - 1;
    } else if (cmp > 0) {
      low = mid + 1;
    } else {
      found = true;
      payload = GetI32(record.data() + keySize);
      break;
    }
  }
  return {};
}

// The payload is a mode record index. A failed read is reported again as FileAccess with the mode
// file's path, keeping the original code.
TTraceError TTraceFiles::FindModeByName(std::string_view name, TModeLookup& out) const {
  out = TModeLookup{};
  bool found = false;
  int32_t index = -1;
  if (TTraceError error = SearchIndex(".mna", kModeNameIndexRecordSize, kModeNameKeySize, name, found, index))
    return error;
  if (!found) return {};
  TModeRecord mode;
  TModeRecordBytes bytes{};
  if (TTraceError error = ReadRawModeRecord(index, bytes)) {
    return TTraceError::Report(rk::FileAccess, error.Code, ModeFile.IsOpen() ? ModeFile.Path() : FileName(".mod"));
  }
  if (!DecodeModeRecord(bytes, mode))
    return Damaged(ModeFile.Path(), "Name longer than 40 characters. Mode index = " + Hex8(index));
  out.Found = true;
  out.ModeIndex = index;
  out.Mode = std::move(mode);
  return {};
}

// The payload is a byte offset into the set element file; it is returned without being checked
// against that file.
TTraceError TTraceFiles::FindSetByName(std::string_view name, TSetLookup& out) const {
  out = TSetLookup{};
  bool found = false;
  int32_t offset = -1;
  if (TTraceError error = SearchIndex(".sen", kSetNameIndexRecordSize, kSetNameKeySize, name, found, offset))
    return error;
  out.Found = found;
  out.Offset = offset;
  return {};
}

// The payload is a value name record index, and that record is read and returned with it.
TTraceError TTraceFiles::FindSynonymByName(std::string_view name, TSynonymLookup& out) const {
  out = TSynonymLookup{};
  bool found = false;
  int32_t index = -1;
  if (TTraceError error = SearchIndex(".sna", kSynonymNameIndexRecordSize, kSynonymNameKeySize, name, found, index))
    return error;
  if (!found) return {};
  TSynRecord record;
  if (TTraceError error = ReadSynRecord(index, record)) return error;
  out.Found = true;
  out.Index = index;
  out.Syn = std::move(record);
  return {};
}

// --- Name files ----------------------------------------------------------------------

std::optional<std::string> TTraceFiles::MessageName(uint32_t number) const {
  // Each name file is read as fixed-size records indexed by number; a closed file or a short
  // record gives nullopt.
  return ReadNameRecord(MsgNames, kMsgNameRecordSize, number);
}
std::optional<std::string> TTraceFiles::VmiName(uint32_t number) const {
  return ReadNameRecord(VmiNames, kVmiNameRecordSize, number);
}
std::optional<std::string> TTraceFiles::MbidName(uint32_t number) const {
  return ReadNameRecord(MbidNames, kMbidNameRecordSize, number);
}
std::optional<std::string> TTraceFiles::ErrorText(uint32_t number) const {
  return ReadNameRecord(ErrorNames, kErrorTextRecordSize, number);
}

}  // namespace quv
