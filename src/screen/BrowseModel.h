// TBrowseModel: the screen buffer without any display. It holds every line
// the terminal ever received (no line limit), their per-column attributes,
// the four mark layers, the attribute and mark tables and the backing file.
// The widget TBrowse paints it; headless tools and the terminal emulation
// drive it directly.
//
// Coordinates
//   - Buffer lines are 0 .. Count() - 1; columns are 1 .. 132.
//   - The terminal screen is the last Rows() lines: screen row r (1-based)
//     is buffer line Count() - Rows() - 1 + r, recomputed on every call, so
//     AddLine moves the screen down the buffer by one line. Operations whose
//     line does not exist do nothing and return empty values (empty text,
//     attribute 0, flags 0).
//   - An attribute argument of -1 means index 0.
//
// Writing terminal output (the emulation layer)
//   AddLine(text, attr, paint)          line feed at the bottom of the screen
//   WriteText(text, col, row, attr, p)  overwrite cells; columns outside
//                                       1..132 are ignored
//   WriteLine(text, row, attr, p)       replace a screen line
//   CopyBlock(dst, src, relative, p)    scroll regions, insert/delete; the
//                                       source is read before the
//                                       destination is written
//   Get/SetScreenChar/AttributeIndex    cell accessors, no repaint
//   InvalidateArea(l, t, r, b)          repaint screen cells now
//   SetCaret(col, row)                  the terminal caret
//   Paint false means the caller repaints later through InvalidateArea.
//
// Views follow the model through IBrowseObserver: one call per operation,
// never per character. Painting only reads the model.
//
// Memory: a line record is 24 bytes; texts live in a shared text arena, a
// line with one attribute keeps it inline (no run buffer), a file-backed
// line keeps only its 64-bit offset and length.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/AttributeManager.h"
#include "screen/MarkManager.h"
#include "screen/TextAttribute.h"

namespace quv {

inline constexpr int kMaxCols = 132;
inline constexpr int32_t kInitialLineCapacity = 2708;

// Attribute index of every column 1..132 (element 0 is column 1).
using TAttrLine = std::array<AttrIndex, kMaxCols>;

// Line flag bits.
namespace lf {
inline constexpr uint8_t InMemory = 1;
inline constexpr uint8_t Changed = 2;
inline constexpr uint8_t Hidden = 4;
inline constexpr uint8_t ShowHidden = 8;
inline constexpr uint8_t IndicatorMask = 0xF0;
}  // namespace lf

enum class TFile { ftBinary, ftText, ftRTF };
enum class TMedium { mtMemoryOnly, mtMemoryDisk, mtDiskReadOnly, mtDiskReadWrite };
enum class TStreamState { None, ReadOnly, ReadWrite };

// Options of the control (painting and the browse cursor use them).
namespace bo {
inline constexpr uint32_t AutoTracking = 1u << 0;
inline constexpr uint32_t LazyWrite = 1u << 1;
inline constexpr uint32_t FixedPitchOnly = 1u << 2;
inline constexpr uint32_t MarkCursorLine = 1u << 3;
inline constexpr uint32_t ListBox = 1u << 4;
inline constexpr uint32_t Editor = 1u << 5;
inline constexpr uint32_t SuppressCursor = 1u << 6;
}  // namespace bo
using TBrowserOptions = uint32_t;

struct TCellRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What a view hears from the model.
class IBrowseObserver {
 public:
  virtual ~IBrowseObserver() = default;
  // Terminal output is about to change the screen: bring the view to the end
  // (force: also carry out a deferred scroll at once).
  virtual void ScrollToEnd(bool force) = 0;
  // A line was appended; paint: show it now (scroll, follow the caret).
  virtual void LineAppended(int32_t line, bool paint) = 0;
  // Buffer lines first..last changed and should show now.
  virtual void LinesChanged(int32_t first, int32_t last) = 0;
  // Repaint these screen cells now.
  virtual void InvalidateArea(int left, int top, int right, int bottom) = 0;
  // The terminal caret moved.
  virtual void CaretChanged() = 0;
  // Everything changed (Clear, Load): re-measure and show from the top.
  virtual void BufferReset() = 0;
  // Mark colours or slots changed outside a line operation.
  virtual void MarksChanged() = 0;
};

// Long loads and saves show progress and can be cancelled.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void Start(const std::string& title, int64_t max) = 0;
  virtual void SetPosition(int64_t pos) = 0;
  // Let the message queue run; true when the user cancelled.
  virtual bool Pump() = 0;
  virtual void Finish() = 0;
};

class TBrowseModel {
 public:
  explicit TBrowseModel(IFontMetrics* metrics = nullptr);
  ~TBrowseModel();
  TBrowseModel(const TBrowseModel&) = delete;
  TBrowseModel& operator=(const TBrowseModel&) = delete;

  void SetObserver(IBrowseObserver* observer) { Observer = observer; }
  // Told (once per backing file) when a line of the file cannot be read
  // while the screen writes on it; the write goes on over blanks.
  std::function<void(const std::string&)> OnStoreFailure;
  void SetFontMetrics(IFontMetrics* metrics) { Attributes.SetFontMetrics(metrics); }

  // --- Properties ---
  int32_t Count() const { return LineCount; }
  int32_t Capacity() const { return LineCapacity; }
  int Rows() const { return RowsValue; }
  int Cols() const { return ColsValue; }
  void SetRows(int rows) { RowsValue = rows; }
  void SetCols(int cols) { ColsValue = cols; }
  int ScreenXSizeMax = 132;
  int ScreenYSizeMax = 24;
  int MaxLineLength = 0;
  bool HiddenLineOverride = true;
  int LeftStatusBarSize = 0;
  uint32_t ForeColor = 0x000000;
  uint32_t BackColor = 0xFFFFFF;
  TBrowserOptions Options = 0;
  std::string FileName;
  TFile FileType = TFile::ftText;
  TMedium Medium = TMedium::mtMemoryOnly;

  uint32_t MarkForegroundColor() const;
  uint32_t MarkBackgroundColor() const;
  void SetMarkForegroundColor(uint32_t color);
  void SetMarkBackgroundColor(uint32_t color);

  // Buffer line of screen row r.
  int32_t ScreenLine(int row) const { return LineCount - RowsValue - 1 + row; }
  bool ValidLine(int32_t line) const { return line >= 0 && line < LineCount; }
  // Hidden lines count only with a left status bar and the override off.
  bool IsLineShown(int32_t line) const;

  // --- Line level ---
  // Index of the new line. With fileOffset -1 the text is kept in memory,
  // otherwise only its length. Raises "Out of Memory creating a new Line ".
  int32_t StoreLine(std::string_view text, int64_t fileOffset, int attr, uint8_t flags);
  int32_t AddFileLine(std::string_view text, int64_t fileOffset, int attr, uint8_t flags);
  std::string GetLineText(int32_t line) const;
  // Length of the line's text (in memory or in the file).
  uint32_t GetLineLength(int32_t line) const;
  void SetLineText(int32_t line, std::string_view text);
  void ReplaceLineText(int32_t line, std::string_view text);
  uint8_t GetLineFlags(int32_t line) const;
  // -1 when the text is held in memory.
  int64_t GetLineFileOffset(int32_t line) const;
  TAttrLine GetLineAttributes(int32_t line) const;
  void SetLineAttributes(int32_t line, const TAttrLine& attrs);
  void GetLine(int32_t line, std::string& text, TAttrLine& attrs) const;
  AttrIndex GetAttributeAt(int32_t line, int col) const;
  void SetAttributeAt(int32_t line, int col, int attr);
  // The encoded runs: 3-byte entries (index low, index high, start column).
  std::string GetLineRuns(int32_t line) const;
  // True when the line has one attribute in all columns (it is then given).
  bool IsUniformLine(int32_t line, AttrIndex* attr = nullptr) const;
  void Clear();

  // --- Attribute table ---
  AttrIndex AddAttribute(const TTextAttributeRec& rec) { return Attributes.AddAttribute(rec); }
  const TTextAttributeRec& GetAttribute(AttrIndex index) const { return Attributes.GetAttribute(index); }
  const TAttributeManager& AttributeTable() const { return Attributes; }
  // Rewrites attribute entries in place (see TAttributeManager) and repaints
  // every line; the number of entries changed.
  size_t RemapAttributes(const std::function<bool(TTextAttributeRec&)>& change);

  // --- Screen level ---
  void AddLine(std::string_view text, int attr, bool paint);
  // AddLine for a finished line of text (not a blank row to be written on):
  // kept without its trailing blanks from the start, as it would keep it
  // once it leaves the screen.
  void AddTextLine(std::string_view text, int attr, bool paint);
  void WriteText(std::string_view text, int col, int row, int attr, bool paint);
  // Text written from col of row in spans of attributes: the same as
  // WriteText of each span in turn, with one notification of the view.
  struct TSpan {
    uint16_t Length;
    AttrIndex Attr;
  };
  void WriteSpans(std::string_view text, const TSpan* spans, size_t count, int col, int row, bool paint);
  void WriteLine(std::string_view text, int row, int attr, bool paint);
  void CopyBlock(const TCellRect& dst, const TCellRect& src, bool relative, bool paint);
  // Scrolls screen rows top..bottom by count rows (up or down) within
  // columns left..right by moving line records instead of cells, when that
  // gives the same cells as CopyBlock; false (nothing done) otherwise. The
  // rows left behind hold other rows' cells in left..right: the caller
  // erases them.
  bool ScrollScreenRows(int top, int bottom, int count, bool up, int left, int right);
  void InvalidateArea(int left, int top, int right, int bottom);
  uint8_t GetScreenChar(int col, int row) const;
  AttrIndex GetScreenAttributeIndex(int col, int row) const;
  void SetScreenAttributeIndex(int col, int row, int attr);
  TTextAttributeRec GetScreenAttribute(int col, int row) const;
  void SetScreenAttribute(int col, int row, const TTextAttributeRec& rec);

  // The terminal caret (screen cell); clamped to Cols x Rows in terminal
  // mode, to 132 columns otherwise (the view clamps rows to its height).
  void SetCaret(int col, int row) {
    if (TerminalMode()) {
      CaretColValue = std::clamp(col, 1, std::max(1, ColsValue));
      CaretRowValue = std::clamp(row, 1, std::max(1, RowsValue));
    } else {
      CaretColValue = std::clamp(col, 1, kMaxCols);
      CaretRowValue = std::max(1, row);
    }
    if (Observer) Observer->CaretChanged();
  }
  int CaretCol() const { return CaretColValue; }
  int CaretRow() const { return CaretRowValue; }
  bool TerminalMode() const { return (Options & (bo::ListBox | bo::Editor | bo::MarkCursorLine)) == 0; }

  // --- Marks ---
  TMarkAttributes* GetMark(MarkId id) { return Marks.GetMark(id); }
  const TMarkAttributes* GetMark(MarkId id) const { return Marks.GetMark(id); }
  MarkId AddMark(const TMarkAttributes& rec) { return Marks.AddMark(rec); }
  void FreeMark(MarkId id) { Marks.FreeMark(id); }
  const TMarkManager& MarkTable() const { return Marks; }
  // The bookmarks' ids in the order they were added (the bookmark window's
  // rows 2 and up); emptied with the buffer.
  std::vector<MarkId> BookmarkRows;
  void SetMarkStart(int col, int32_t line, MarkId id);
  void SetMarkEnd(int col, int32_t line, MarkId id);
  void ClearLineMark(int32_t line, MarkId id);
  // Clears the layer's slot on every line of an active mark, then makes it
  // inactive.
  void ClearMark(MarkId id);
  void SetLineMarkSlot(int32_t line, int layer, MarkId id);
  bool IsLineMarked(int32_t line, int layer) const { return GetLineMarkId(line, layer) != 0; }
  MarkId GetLineMarkId(int32_t line, int layer) const;
  // First and last marked column of the line in a layer; 0 = not marked.
  int GetMarkStartCol(int32_t line, int layer) const;
  int GetMarkEndCol(int32_t line, int layer) const;
  // Tells the views that marks changed (they repaint).
  void MarksUpdated() {
    if (Observer) Observer->MarksChanged();
  }

  // --- Backing file ---
  // 0 success, 1 the file could not be opened, -1 FileName empty.
  int OpenFile();
  // Reads the open stream into file-backed lines; nothing without a stream.
  // The file is mapped into memory for the scan, or read in blocks when it
  // cannot be mapped (or MapLoadOff is set).
  void LoadFile(IProgress* progress = nullptr);
  bool MapLoadOff = false;
  // LoadFile for text files, then the views start from the top.
  void Load(IProgress* progress = nullptr);
  void CloseFile();
  TStreamState StreamState() const { return Stream; }
  // 0 done or cancelled, 1 the file could not be created, -1 a write fell
  // short or the name is empty. The file is written beside the target and
  // then renamed over it, so saving onto the backing file keeps the lines
  // that are read from it.
  // mode: the new file's permissions (-1: those of the file replaced, 0600
  // for a new one).
  int SaveToFile(const std::string& fileName, IProgress* progress = nullptr, int mode = -1);
  // Cell codes written to the file as another byte (256 entries; null: as
  // they are). The terminal's line-drawing codes for line ends go out as
  // the host's letters, so that they never end a line in the file.
  const uint8_t* SaveCodeMap = nullptr;

  // --- Write-through of the backing file (BrowseDayFile.cpp) ---
  // The read-write backing file (the day file) takes the lines as they
  // leave the screen: AppendScrolledLines writes them after what the file
  // holds (trailing blanks removed, CR LF, as SaveToFile writes them) and
  // they become file-backed lines, their text no longer in memory. False
  // when there is no read-write stream.
  bool StartWriteThrough();
  void StopWriteThrough() { WriteThrough = false; }
  bool WriteThroughActive() const { return WriteThrough; }
  // Appends the lines above the screen (all lines with all set). False,
  // with errno in err, when a write failed: the file is cut back to what
  // it held, the lines stay in memory and the next call tries again.
  bool AppendScrolledLines(bool all, int& err);
  // The same for the lines above the screen, written by a thread of its own
  // while lines go on arriving: the lines stay in memory until a later
  // call finds the write done and reads them from the file from then on
  // (a line changed in the meantime keeps its new text). False, with errno
  // in err, when the previous write failed, as above. Every other use of
  // the file waits for the write first.
  bool StartAppendScrolledLines(int& err);
  // Waits for the write started above and takes its lines; false, with
  // errno in err, when it failed.
  bool FinishAppendScrolledLines(int& err);
  // The appended lines reach the disk (fdatasync), waited for (the exit).
  bool SyncWriteThrough(int& err);
  // The same without waiting: the disk is synced by a thread of its own
  // while lines go on arriving. False, with errno in err, when the previous
  // sync had failed; one sync runs at a time.
  bool StartSyncWriteThrough(int& err);
  // The file holds exactly the lines above the written mark, in order,
  // none of them changed since: appending the rest completes it. False
  // when a written line was rewritten (a taller screen): the file then
  // needs a full save.
  bool WriteThroughConsistent() const;
  // Lines on the file so far.
  int32_t WrittenLines() const { return WrittenUpTo; }
  // A write started by StartAppendScrolledLines still runs.
  bool AppendRunning() const;
  // The open backing file (device, inode, size) against the size the
  // written lines give it. False without a read-write file.
  struct TBackingFileState {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0, Expected = 0;
  };
  bool BackingFileState(TBackingFileState& state) const;
  // The lines on the file so far are written anew into a new file at path
  // (beside it first, then renamed over it, readable by the owner alone),
  // which becomes the backing file: they are read from it from then on and
  // the next lines are appended to it. Lines that the old file can no
  // longer show are written empty and counted: the count is returned, or -1
  // with errno in err when the new file could not be written (write-through
  // then stops, and the exit saves the buffer whole).
  int32_t RewriteBackingFile(const std::string& path, int& err);

  // Bytes of line text held in memory and of text space lost to rewrites.
  uint64_t TextBytesLive() const;
  uint64_t TextBytesGarbage() const;

 private:
  struct TLineRec;
  class TTextArena;
  class TRunStore;

  TLineRec* Rec(int32_t line);
  const TLineRec* Rec(int32_t line) const;
  void Grow();
  void StoreText(TLineRec& r, std::string_view text);
  void ReleaseText(TLineRec& r);
  void ReleaseRuns(TLineRec& r);
  void SetRuns(TLineRec& r, const TAttrLine& attrs);
  void SetUniformRuns(TLineRec& r, AttrIndex attr);
  TAttrLine DecodeRuns(const TLineRec& r) const;
  // Columns first..last take attribute a; runs re-encoded once.
  void SpliceRuns(TLineRec& r, int first, int last, AttrIndex a);
  // The single attributes of columns 1..left-1 and right+1..132; false when
  // either holds more than one.
  bool OuterAttrs(const TLineRec& r, int left, int right, AttrIndex& head, AttrIndex& tail) const;
  std::string ReadFileText(int64_t offset, uint32_t length) const;
  // Text padded with blanks to at least 133 characters, for cell writes.
  std::string PaddedText(int32_t line) const;
  void MaybeCompactText();
  void TrimScrolledLine(int32_t line);
  void WriteTextCells(std::string_view text, int col, int row, int attr, bool paint);
  void CopyCells(const TCellRect& dst, const TCellRect& src, bool relative, bool paint);
  struct TLoadState;
  void FeedLoad(TLoadState& st, const uint8_t* p, size_t n, int64_t pos);
  void EndLoadLine(TLoadState& st);
  static AttrIndex AttrOf(int attr) { return attr < 0 ? 0 : static_cast<AttrIndex>(attr); }

  IBrowseObserver* Observer = nullptr;
  mutable bool StoreFailureTold = false;
  TAttributeManager Attributes;
  TMarkManager Marks;

  TLineRec* Lines = nullptr;
  int32_t LineCount = 0;
  int32_t LineCapacity = 0;
  std::unique_ptr<TTextArena> Arena;
  // Run buffers of lines with more than one attribute; free slots reused.
  std::unique_ptr<TRunStore> RunTable;

  int RowsValue = 0;
  int ColsValue = 0;
  int CaretColValue = 1;
  int CaretRowValue = 1;

  int Fd = -1;
  TStreamState Stream = TStreamState::None;
  // Write-through: lines below WrittenUpTo are on the file (from WriteStart
  // on appended by this run, each at its offset, CR LF after it); the next
  // line goes to AppendOffset. A file that ended without a line end gets
  // one first.
  bool WriteThrough = false;
  int32_t WriteStart = 0;
  int32_t WrittenUpTo = 0;
  int64_t AppendOffset = 0;
  std::string LineEndFirst;
  // The bytes of one append, kept between appends: a piece of a second of
  // received text, still in the cache when it is copied to the file. While
  // a write runs, it is the writer's.
  std::string AppendBuffer;
  // Each line of the append: its offset in the file (-1: stays in memory)
  // and length.
  std::vector<std::pair<int64_t, uint32_t>> AppendPlaces;
  int32_t AppendEnd = 0;  // the lines of the running write: WrittenUpTo..AppendEnd
  struct TAppendResult {
    int Err = 0;             // errno of a failed write, 0 when it worked
    bool CutBack = true;     // a failed write left the file as it was
    int64_t CachedFrom = 0;  // the written file before this is out of the page cache
  };
  // Where the day file's pages in the system's cache begin: those before
  // are on the disk and were given back (a day of output would otherwise
  // fill the cache with pages that are seldom read again).
  int64_t CachedFrom = 0;
  // Declared after the buffer it writes: destroyed (waited for) first.
  std::future<TAppendResult> AppendJob;
  static TAppendResult WriteAt(int fd, const std::string& bytes, int64_t at);
  static int64_t ReleaseWritten(int fd, int64_t from, int64_t end);
  // The lines to append in AppendBuffer and AppendPlaces; the end of
  // them, or -1 with errno in err when a line could not be read.
  int32_t BuildAppend(bool all, int& err);
  int32_t BuildAppendLines(bool all);
  bool WriteDone(const TAppendResult& result, int& err);
  void TakeAppend(int32_t end, bool verify);
  // Every line that holds its text in memory is at or above InMemoryFloor
  // or, written through, listed in LowInMemory: the arena's compaction
  // visits only those (written through, the lines in memory are the last
  // few thousand of millions). LowInMemory holds lines below WrittenUpTo:
  // those there before the file took over, those whose text the file
  // cannot show, those taken into memory again; it may repeat a line.
  int32_t InMemoryFloor = 0;
  std::vector<int32_t> LowInMemory;
  std::future<int> SyncJob;  // errno of a sync running or done, 0 when it worked
  void WaitForSync();
};

}  // namespace quv
