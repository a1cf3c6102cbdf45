/*
 * Builds a sample trace set that covers many mode kinds, from bins, ranges, sets and synonyms to
 * arrays and a structure with tagged variant fields, together with the message, user buffer, MBID
 * and name tables that point at them. TTraceSample's constructor registers modes before the
 * arrays, structures and tables that use them, since the values earlier builder calls return are
 * passed to later ones. The free helpers turn a base path into settings, count open descriptors,
 * write a built sample into a temp directory and render a trace error as text.
 */
#include "trace/TraceSample.h"

#include <filesystem>

namespace quvtest {

using namespace quv;

// Exactly 40 characters, counting the trailing underscore.
const char* const kFortyCharName = "A_MODE_NAME_OF_EXACTLY_FORTY_CHARACTERS_";

TTraceSample::TTraceSample() {
  Byte = B.Bin("BYTE", 8);
  Word = B.Int("WORD");
  Long = B.LongInt("LONG");
  Flag = B.Bool("FLAG");
  Ext = B.ExtentionBit("EXT_BIT");
  Bits3 = B.Bit("BITS3", 3);
  Letter = B.Char("LETTER");
  Pointer = B.Ptr("POINTER");
  Reference = B.Ref("REFERENCE");
  LongReference = B.LongRef("LONG_REFERENCE");
  LongPointer = B.LongPtr("LONG_POINTER");
  Count = B.Range("COUNT", 0, 99, 7);
  // Value 2 of the range 0 to 3 is left without a name.
  State = B.NamedRange("STATE", 0, 3, 2, {{"IDLE", 0}, {"BUSY", 1}, {"GONE", 3}});
  // The third member's name is empty.
  Colour = B.Set("COLOUR", {"RED", "GREEN", "", "BLUE", "BLACK"});
  Alias = B.Synonym("STATE_ALIAS", State, modeflag::ValueByName);
  ColourAlias = B.Synonym("COLOUR_ALIAS", Colour);
  DayBlock = B.SetBlock("WEEKDAY", {"MON", "TUE", "WED"});
  SlotChain = B.SynonymChain({{"SLOT_A", 1}, {"SLOT_B", 2, "SLOT NUMBER"}}, "SLOT");
  // Two index ranges: 0 to 2 named by DayBlock, and 1 to 2 named by SlotChain with the extra flag
  // set.
  Table = B.Array("TABLE", Byte, {0, 2, DayBlock}, {1, 2, SlotChain, true});
  Grid = B.Array("GRID", Flag, {0, 3});
  // Grid is changed through its mode record after creation, setting a pack of 1 and the RevPack
  // flag.
  B.ModeRecord(Grid).Pack = 1;
  B.ModeRecord(Grid).ModeFlags |= modeflag::RevPack;
  Header = B.Structure("HEADER", {{.Name = "LEN", .Mode = Byte, .Byte = 0}, {.Name = "KIND", .Mode = Byte, .Byte = 1}});
  Setup = B.Structure("SETUP_MSG",
                      {
                          {.Name = "HDR", .Mode = Header, .Byte = 0},
                          {.Name = "SELECT", .Mode = Byte, .Byte = 2, .Pack = 1, .Flags = fieldflag::RevPack},
                          {.Name = "A", .Mode = Word, .Byte = 3, .Tag = "SELECT", .CaseValue = 1},
                          {.Name = "B", .Mode = Colour, .Byte = 3, .Bit = 2, .Flags = fieldflag::Else, .Tag = "SELECT"},
                          {.Name = "SIZE", .Mode = Byte, .Byte = 5},
                          {.Name = "DATA",
                           .Mode = Table,
                           .Byte = 6,
                           .Flags = fieldflag::VarLength | fieldflag::ByteBoundary,
                           .Tag = "SIZE",
                           .CaseValue = 2},
                          {.Name = "STATE", .Mode = State, .Byte = 12, .Bit = 4},
                          {.Name = "ODD", .Byte = 13, .Bits = 8, .Kind = 0x33, .DomainName = "ODD_MODE"},
                      });
  LongName = B.Int(kFortyCharName);

  B.Message(0, Setup);
  B.Message(1, msgentry::NoMode);
  B.Message(2, msgentry::MbidList);
  B.Message(3, msgentry::Dss1);
  B.Message(5, msgentry::DataKind5);  // 4 stays without a mode
  B.UserBuffer(0, Header);
  B.UserBuffer(1, msgentry::DataKind3);
  B.UserBuffer(2, msgentry::DataKind4);
  B.Mbid(0, true, Header);
  // Takes the Ref from Colour's mode record rather than the value Set returned.
  B.Mbid(1, false, B.ModeRecord(Colour).Ref);
  B.Mbid(3, true, Setup);  // 2 has no description

  B.MessageName(0, "SETUP");
  B.MessageName(1, "RELEASE");
  B.MessageName(5, "0123456789");
  B.VmiName(0, "VMI_ZERO");
  B.VmiName(2, "VMI_TWO");
  B.MbidName(1, "MBID_ONE");
  B.ErrorText(3, "LINE FAULT");
}

// Every other field keeps the defaults of a plain TSettingsRec.
TSettingsRec TraceSettings(const std::string& base, const std::string& vardoFolder) {
  TSettingsRec s;
  s.TraceFileName.assign(base);
  s.VardoDirectory.assign(vardoFolder);
  return s;
}

// Counts the entries in /proc/self/fd, so it works only where that directory exists; two counts
// taken the same way can be compared to see descriptors left open.
size_t OpenFileCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The image is built once from the sample's builder and written at construction.
TWrittenSample::TWrittenSample() : Image(Sample.B.Build()), Base(Dir.file("set")), Vardo(Dir.file("vardo/")) {
  Write();
}

// For example, a Report error of kind 3 with text x gives "report 3: x"; a Way outside the three
// cases gives "?".
std::string Describe(const quv::TTraceError& e) {
  switch (e.Way) {
    case quv::TTraceError::TWay::None:
      return "none";
    case quv::TTraceError::TWay::Box:
      return "box: " + e.Text;
    case quv::TTraceError::TWay::Report:
      return "report " + std::to_string(e.Kind) + ": " + e.Text;
  }
  return "?";
}

}  // namespace quvtest
