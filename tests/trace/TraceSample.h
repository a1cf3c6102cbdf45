// A small trace file set with one mode of every kind, a structure with CASE
// and VARLENGTH fields, arrays with named indexes, messages, user buffers,
// MBIDs and name files; and helpers to write it and point settings at it.
#pragma once

#include <string>

#include "settings/SettingsRec.h"
#include "support/TempDir.h"
#include "trace/TraceFiles.h"
#include "trace/TraceSetBuilder.h"

namespace quvtest {

struct TTraceSample {
  TTraceSetBuilder B;
  int32_t Byte = -1, Word = -1, Long = -1, Flag = -1, Ext = -1, Bits3 = -1, Letter = -1, Pointer = -1, Reference = -1,
          LongReference = -1, LongPointer = -1, Count = -1, State = -1, Colour = -1, Alias = -1, ColourAlias = -1,
          Header = -1, Table = -1, Grid = -1, Setup = -1, LongName = -1;
  int32_t DayBlock = -1;   // a set element block without a mode
  int32_t SlotChain = -1;  // a value name chain without a mode
  TTraceSample();
};

// A mode name of exactly 40 characters.
extern const char* const kFortyCharName;

// Settings with TraceFileName and VardoDirectory.
quv::TSettingsRec TraceSettings(const std::string& base, const std::string& vardoFolder);

// A trace error as a short text for comparisons: "none", "box: ...",
// "report KIND: ...".
std::string Describe(const quv::TTraceError& e);

// Number of open file descriptors of this process.
size_t OpenFileCount();

// A sample set written into a temporary folder: dir/set.* and dir/vardo/.
struct TWrittenSample {
  TempDir Dir;
  TTraceSample Sample;
  TTraceSetImage Image;
  std::string Base;
  std::string Vardo;
  TWrittenSample();
  quv::TSettingsRec Settings() const { return TraceSettings(Base, Vardo); }
  // Writes the image (again, after a test changed it).
  void Write() const { Image.Write(Base, Vardo); }
};

}  // namespace quvtest
