// The conversion of trace text already on the screen (CW, CB and the KESTAL
// double click): the lines from the chosen one on are recognised (a message
// header, an MBID, words or bytes, a mail ...), their dumped bytes gathered
// and converted like the live trace does, or into a mode the user names.
//
// Plain C++ with three doors: the lines come from a TMarkedSource (the
// screen buffer), the questions and the mode name dialog go to a
// TMarkedPrompt, the converted lines to a TMarkedOutput. The conversion
// has its own decoder, protocol decoders, mode converter and MINI capture
// over trace files its caller opened for it: the live conversion's message
// state and DataBuffer (a message half collected with CM on) are never
// touched.
//
// Everything read is untrusted: positions before column 1 are blanks and no
// parse starts there, every store is bounded by the decoder's 4077-byte
// limit, and gathering stops at the last line of the buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ErrorReport.h"
#include "trace/TraceDecoder.h"
#include "trace/TraceFiles.h"

namespace quv {

struct TSettingsRec;

struct TMarkedSource {
  std::function<int32_t()> Count;
  // The text of a line as stored.
  std::function<std::string(int32_t line)> Line;
};

struct TMarkedPrompt {
  // An OK / Cancel question; true for OK.
  std::function<bool(const std::string& text)> Question;
  // The mode name dialog (modal) with the preset; nothing on Cancel.
  std::function<std::optional<std::string>(const std::string& preset)> ModeName;
  // An error or warning box.
  std::function<void(const TMessageBox& box)> Box;
};

struct TMarkedOutput {
  std::function<void(const std::string& text, TTraceAttr kind)> Line;
  std::function<void(const TTraceError& error)> Report;
};

// Texts of the conversion's boxes.
inline constexpr const char* kNotOnWordOrByte =
    "Your mark didn't start on a Word or Byte. Please Correct your marked area";
inline constexpr const char* kNotOnByteQuestion =
    "Your mark didn't start on a Byte. OK to start from the beginning of the Line ?";
inline constexpr const char* kNotOnWordQuestion =
    "Your mark didn't start on a Word. OK to start from the beginning of the Line ?";
inline constexpr const char* kModeNameNotFound = "Mode Name not found !";

// Conversion modes.
namespace markmode {
inline constexpr int DoubleClick = 0;
inline constexpr int Word = 2;
inline constexpr int Byte = 3;
}  // namespace markmode

class TMarkedConversion {
 public:
  // settings: LastModeName is updated from the name dialog. files: open.
  TMarkedConversion(TTraceFiles& files, TSettingsRec& settings, TMarkedSource source, TMarkedPrompt prompt,
                    TMarkedOutput output);
  ~TMarkedConversion();
  TMarkedConversion(const TMarkedConversion&) = delete;
  TMarkedConversion& operator=(const TMarkedConversion&) = delete;

  struct TResult {
    bool Converted = false;  // lines were written (possibly none)
    int Kind = 0;            // the start kind recognised
    std::string Refusal;     // the box text when refused or given up
  };
  // From column (1-based) of line; lastLine: the selection's last line
  // (the lines MINI takes), -1 for line alone.
  TResult Convert(int mode, int column, int32_t line, int32_t lastLine = -1);

  // The start kind of a first line (upper case, blanks at its end removed).
  static int Classify(std::string_view line, uint8_t kestalType);

 private:
  class TFilesView;
  struct TParts;

  int AlignedStart(const std::string& line, int column, bool byteMode);
  void Gather(int kind, int32_t& next, int maxLines);
  void GatherFirst(int kind, const std::string& line);
  bool ConvertNamed(int kind, int32_t first, int32_t last);
  void ConvertMessage(int kind, int32_t& next);
  void MsgHeader();
  void Mail(const std::string& line, int32_t& next);
  std::string LineAt(int32_t line) const;
  void Show(const std::string& text, TTraceAttr kind);

  TTraceFiles& Files;
  TSettingsRec& Settings;
  TMarkedSource Source;
  TMarkedPrompt Prompt;
  TMarkedOutput Out;
  std::unique_ptr<TParts> P;
  std::string Refused;
};

}  // namespace quv
