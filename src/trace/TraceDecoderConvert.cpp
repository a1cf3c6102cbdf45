// Conversion of collected message data and user buffers, the hexadecimal
// dump, switching conversion on and off, and the trace display toggles.
#include <algorithm>

#include "base/ErrorReport.h"
#include "base/StringHelpers.h"
#include "trace/TraceDecoder.h"

namespace quv {

namespace {

// Monitor types (setting KestalType).
constexpr uint8_t kTq32 = 1;
constexpr uint8_t kTq34 = 2;

// Index entry codes.
constexpr int32_t kEntryDump = -1;
constexpr int32_t kEntryMbid = -2;
constexpr int32_t kEntryLastKind = -6;

bool InRange(uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; }

}  // namespace

// ------------------------------------------------------------ state

void TTraceDecoder::ClearData() {
  const size_t written = std::min(std::max<size_t>(DataHigh, DataLength), DataBuffer.size());
  std::fill_n(DataBuffer.begin(), written, uint8_t{0});
  DataHigh = 0;
  DataLength = 0;
  TooLongShown = false;
}

void TTraceDecoder::Reset() {
  TracePos = 1;
  LineCutPending = false;
  PendingMsgName.clear();
  MsgNumber = 0;
  ExpectedLength = 0;
  UserBufferSize = 0;
  UbufDone = true;
  HeaderShown = false;
  NewHeaderFormat = false;
  MsgSource.clear();
  MsgDest.clear();
  MsgLlra = "0000";
  MsgPtff.clear();
  MsgPath.clear();
  MsgBufPtr.clear();
  MsgSize.clear();
  MsgDirection.clear();
  MsgTime.clear();
  HeaderLine.clear();
  DataKind = dk::ByMode;
  ClearData();
}

// ------------------------------------------------------------ on and off

void TTraceDecoder::TraceOn() {
  if (TraceMode == 0) {
    TraceMode = 2;
    if (!Files.OpenTraceFiles()) TraceMode = 0;
    if (TraceMode == 2) Files.OpenNameFiles();
  } else {
    TraceMode = 2;
    Files.OpenNameFiles();
  }
  // Text collected before belongs to the terminal's past, not to a message.
  Reset();
  Trigger.ResetTrigger();
  if (Trigger.TriggerOn() && TraceMode == 2 && Out.SetScrollTop) Out.SetScrollTop(2);
  if (Out.ClearCancel) Out.ClearCancel();
}

void TTraceDecoder::TraceOff() {
  // What is still collected is shown while the files are open.
  IdleTimeout();
  FlushUserBuffer();
  Files.CloseTraceFiles();
  if (!(Out.MiniTraceOn && Out.MiniTraceOn())) Files.CloseNameFiles();
  TraceMode = 0;
}

void TTraceDecoder::TraceCancel() {
  if (TraceMode == 0) return;
  if (TracePos > 1) Show(CollectedText(), TTraceAttr::Data);
  Reset();
  Files.CloseTraceFiles();
  if (!(Out.MiniTraceOn && Out.MiniTraceOn())) Files.CloseNameFiles();
  TraceMode = 0;
  if (Trigger.TriggerOn() && Out.SetScrollTop) Out.SetScrollTop(1);
}

void TTraceDecoder::TraceSelect() {
  if (TraceMode != 0)
    TraceOff();
  else
    TraceOn();
  if (Out.ClearCancel) Out.ClearCancel();
}

// ------------------------------------------------------------ user buffer

void TTraceDecoder::FlushUserBuffer() {
  if (DataLength > 0 && !UbufDone) {
    if (Settings.DisplayUserBuffer) {
      UserBufferSize = DataLength;
      ConvertCollected(kWhichUserBuffer);
    }
    ClearData();
  }
  UbufDone = true;
}

void TTraceDecoder::FinishUserBuffer() {
  if (Settings.DisplayUserBuffer) ConvertCollected(kWhichUserBuffer);
  ClearData();
  UbufDone = true;
}

// ------------------------------------------------------------ conversion

uint16_t TTraceDecoder::DataEnd() const {
  const uint16_t end = std::min<uint16_t>(DataLength, static_cast<uint16_t>(DataBuffer.size()));
  return ContentLength >= 0 && ContentLength < end ? static_cast<uint16_t>(ContentLength) : end;
}

void TTraceDecoder::ConvertCollected(int which) {
  const bool userBuffer = which == kWhichUserBuffer;
  // The bytes that belong to the message or user buffer: its length when
  // known. (A user buffer of unknown size is what was collected.)
  const int32_t length = userBuffer ? UserBufferSize : ExpectedLength;
  ContentLength = length > 0 ? length : -1;
  struct TEnd {
    int32_t& Length;
    ~TEnd() { Length = -1; }
  } end{ContentLength};
  // Message data keeps the kind its caller chose (the MINI capture marks
  // MBID records); a user buffer starts from its mode.
  if (userBuffer) DataKind = dk::ByMode;
  if (MsgNumber == 0) {
    DataLength = 0;
    return;
  }
  if (!Trigger.TriggerCheck(userBuffer ? 2 : 1)) {
    // Held back by the trigger: nothing of this message is shown.
    MsgNumber = 0;
    PendingMsgName.clear();
    DataLength = 0;
    return;
  }
  const bool errorConversion = Converter.ErrorConversionOn();
  if (errorConversion && (MsgNumber == 119 || MsgNumber == 2777)) {
    if (!Converter.DecodeErrorMessage()) DumpCollected(which);
    DataLength = 0;
    return;
  }
  if (TraceMode != 2) {
    if (errorConversion) {
      if (!HeaderShown) ShowMsgHeader(false);
      DumpCollected(which);
    }
    DataLength = 0;
    return;
  }
  if (!HeaderShown) ShowMsgHeader(false);

  // Whether the data has the form of an MBID list on this monitor type.
  bool mbidShaped = true;
  const uint8_t monitor = Settings.KestalType;
  if (monitor == kTq34) {
    mbidShaped = DataLength > 4 && DataBuffer[0] == 0x80 && DataBuffer[1] == 0xFF && DataBuffer[4] == 0x78 &&
                 DataBuffer[5] == 0xFF;
    DataKind = mbidShaped ? dk::MbidList : dk::ByMode;
  }

  const TModeEntry entry = userBuffer ? Files.UserBufferModeEntry(MsgNumber) : Files.MessageModeEntry(MsgNumber);
  switch (entry.Status) {
    case TModeEntry::Found:
      break;
    case TModeEntry::NotOpen:
      if (Out.ReportError) Out.ReportError(rk::FileOpen, 0, entry.FileName);
      DataLength = 0;
      return;
    case TModeEntry::NoEntry:
      DataLength = 0;
      return;
    case TModeEntry::ReadError:
      if (Out.ReportError)
        Out.ReportError(rk::FileAccess, entry.ErrorCode, userBuffer ? "Userbuffer Index File" : "MSG Index File");
      DataLength = 0;
      return;
  }

  if (monitor == kTq32 && DataLength > 4 &&
      !(InRange(DataBuffer[0], 0x80, 0x8F) && InRange(DataBuffer[1], 0x80, 0x8F))) {
    mbidShaped = false;
    DataKind = dk::ByMode;
  }
  if (entry.Entry == kEntryDump && DataKind == dk::ByMode) {
    DumpCollected(which);
    return;
  }
  // An MBID message whose data does not look like one is dumped.
  if (entry.Entry == kEntryMbid && (monitor == kTq32 || monitor == kTq34) && !mbidShaped) {
    DumpCollected(which);
    return;
  }
  if (entry.Entry <= kEntryMbid && entry.Entry >= kEntryLastKind) DataKind = static_cast<uint8_t>(-entry.Entry - 1);
  if (DataLength > 0) ConvertData(which, entry.Entry);
  DataLength = 0;
}

void TTraceDecoder::ConvertData(int which, int32_t entry) {
  switch (DataKind) {
    case dk::MbidList:
      if (Settings.KestalType == kTq34)
        Converter.DecodeMbidRecords();
      else
        Converter.DecodeMbidList();
      return;
    case dk::Dss1:
      Converter.DecodeDss1();
      return;
    case dk::NotDecoded3:
    case dk::NotDecoded4:
      return;
    default:
      break;
  }
  // No mode record to convert with (kind 5, or a code the index should not
  // hold): the data is shown as it came.
  if (DataKind != dk::ByMode || entry < 0) {
    DumpCollected(which);
    return;
  }
  const int32_t length = std::max<int32_t>(which == kWhichUserBuffer ? UserBufferSize : ExpectedLength, 0);
  Converter.ConvertMode(entry, 0, 0, false, static_cast<uint32_t>(length) * 8u, 0, 0, std::string(), length);
}

void TTraceDecoder::DumpCollected(int which) {
  const std::string label = which == kWhichUserBuffer ? "           UBUF" : "           DATA";
  // Up to the message's (or user buffer's) length: a padding byte is no data.
  const size_t length = DataEnd();
  std::string line = label;
  int words = 0;
  for (size_t i = 0; i < length; i += 2) {
    // An odd last byte stands alone in its word.
    const uint16_t high = i + 1 < length ? DataBuffer[i + 1] : 0;
    line += " " + WordToHex4(static_cast<uint16_t>(DataBuffer[i] | (high << 8)));
    if (++words == 8) {
      if (Cancelled()) break;
      Show(line, TTraceAttr::Data);
      line = label;
      words = 0;
    }
  }
  if (words > 0 && !Cancelled()) Show(line, TTraceAttr::Data);
  DataLength = 0;
}

// ------------------------------------------------------------ toggles

const TTraceButton& TraceOptionButton(TTraceOption option) { return kTraceOptionButtons[static_cast<size_t>(option)]; }

namespace {
TBool8 TSettingsRec::*OptionMember(TTraceOption option) {
  switch (option) {
    case TTraceOption::MsgHeader:
      return &TSettingsRec::DisplayMsgHeader;
    case TTraceOption::MsgBuffer:
      return &TSettingsRec::DisplayMsgBuffer;
    case TTraceOption::UserBuffer:
      return &TSettingsRec::DisplayUserBuffer;
    case TTraceOption::SetElements:
      break;
  }
  return &TSettingsRec::ConvertSetElements;
}
}  // namespace

bool TraceOptionOn(const TSettingsRec& settings, TTraceOption option) { return settings.*OptionMember(option) != 0; }

bool ToggleTraceOption(TSettingsRec& settings, TTraceOption option) {
  TBool8& field = settings.*OptionMember(option);
  field = field ? 0 : 1;
  return field != 0;
}

}  // namespace quv
