// Damaged files: every lookup ends with a report (or with nothing found where
// the format allows that), never with a hang or a crash. Each case damages
// one file of a freshly written sample set.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/StringHelpers.h"
#include "base/SysError.h"
#include "trace/TraceFiles.h"
#include "trace/TraceSample.h"

using namespace quv;
using namespace quvtest;

namespace {

using TBytes = std::vector<uint8_t>;

// The cast to uint32_t keeps only the low 32 bits, so a value like 100000 prints as "000186A0",
// which is the text the set block case expects.
std::string Hex8(int64_t v) { return LongToHex8(static_cast<uint32_t>(v)); }

// Each case is one damage step, the lookup that meets it and the text that lookup must give. What
// is streamed with any failed assertion so the failing case can be found.
struct Case {
  const char* What;
  // Runs on the in-memory image before Write, so every byte it edits lands in the files that Open
  // then reads.
  std::function<void(TWrittenSample&)> Damage;
  // The lookup; its result as text.
  std::function<std::string(const TTraceFiles&, const TTraceSample&)> Look;
  // The expected text; "@" stands for the base path.
  std::function<std::string(const TTraceSample&)> Expected;
};

TBytes& File(TWrittenSample& w, const char* ext) { return w.Image.Files[ext]; }
// These helpers read indices from the sample's builder. The damage step and the expected text then
// agree on the same record without hard-coded numbers.
int32_t FieldAt(const TTraceSample& s, const char* name) { return s.B.FieldIndex(s.Setup, name); }
int32_t ColourBlock(const TTraceSample& s) { return s.B.ModeRecord(s.Colour).Ref; }
int32_t StateChain(const TTraceSample& s) { return s.B.ModeRecord(s.State).SynChain; }

// The record itself is dropped. Only the error, as text, is compared.
std::string ModeLook(const TTraceFiles& f, int32_t index) {
  TModeRecord m;
  return Describe(f.ReadModeRecord(index, m));
}
// Appends " with fields" when any records came back. This lets a case tell a report that left
// partial results from one that left none.
std::string FieldsLook(const TTraceFiles& f, int32_t index) {
  std::vector<TFieldRecord> fields;
  TTraceError e = f.ReadFieldRecords(index, fields);
  return Describe(e) + (fields.empty() ? "" : " with fields");
}
// Appends the name only when the lookup marks it Named, so the text shows both the report and
// whether a name was still read.
std::string SetLook(const TTraceFiles& f, int32_t block, uint32_t value) {
  TSetElement e;
  TTraceError error = f.SetElementName(block, value, e);
  return Describe(error) + (e.Named ? " named " + e.Name : "");
}
// The found name is trimmed on the right before it is compared with a plain name such as GONE.
std::string SynLook(const TTraceFiles& f, int32_t chain, uint16_t value) {
  TSynonymLookup l;
  TTraceError e = f.SynonymName(chain, value, l);
  return Describe(e) + (l.Found ? " found " + TrimRight(l.Syn.SynName) : "");
}
// Here the mode is sought through the name index rather than by index, so damage is met on a
// different path.
std::string ModeByName(const TTraceFiles& f, const std::string& name) {
  TModeLookup l;
  TTraceError e = f.FindModeByName(name, l);
  return Describe(e) + (l.Found ? " found" : "");
}

// Cases expecting report 1 are the cut or out-of-range reads. Report 13 is used for values that
// are in range for the file but break the format's own rules.
const std::string kReport1 = "report 1: ";
const std::string kReport13 = "report 13: ";

// Cases whose expected text is "none" are lookups that must end without any report.
const Case kCases[] = {
    {"mode file cut inside its last record",
     [](TWrittenSample& w) { File(w, ".mod").resize(File(w, ".mod").size() - 10); },
     [](const TTraceFiles& f, const TTraceSample& s) { return ModeLook(f, s.LongName); },
     [](const TTraceSample& s) { return kReport1 + "Mode File. Mode index = " + Hex8(s.LongName); }},
    {"mode file cut inside a field of a structure",
     [](TWrittenSample& w) { File(w, ".mod").resize(FieldAt(w.Sample, "ODD") * 109 + 50); },
     [](const TTraceFiles& f, const TTraceSample& s) { return FieldsLook(f, s.Setup); },
     [](const TTraceSample& s) { return kReport1 + "Mode File. Mode index = " + Hex8(FieldAt(s, "ODD")); }},
    {"mode name length byte past its field", [](TWrittenSample& w) { File(w, ".mod")[w.Sample.Setup * 109 + 6] = 200; },
     [](const TTraceFiles& f, const TTraceSample& s) { return ModeLook(f, s.Setup); },
     [](const TTraceSample& s) {
       // Report 13 texts give the file path, then a carriage return, then the message and the
       // index of the damaged record.
       return kReport13 + "@.mod\rName longer than 40 characters. Mode index = " + Hex8(s.Setup);
     }},
    {"mode name length byte past its field, found by name",
     [](TWrittenSample& w) { File(w, ".mod")[w.Sample.Setup * 109 + 6] = 41; },
     [](const TTraceFiles& f, const TTraceSample&) { return ModeByName(f, "SETUP_MSG"); },
     [](const TTraceSample& s) {
       // The same bad length byte is met through the name search. It must give the same report,
       // with the index of the record that holds the name.
       return kReport13 + "@.mod\rName longer than 40 characters. Mode index = " + Hex8(s.Setup);
     }},
    {"field name length byte past its field",
     [](TWrittenSample& w) { File(w, ".mod")[FieldAt(w.Sample, "A") * 109 + 6] = 41; },
     [](const TTraceFiles& f, const TTraceSample& s) { return FieldsLook(f, s.Setup); },
     [](const TTraceSample& s) {
       // The index reported is the field's own record, not the structure being read.
       return kReport13 + "@.mod\rName longer than 40 characters. Mode index = " + Hex8(FieldAt(s, "A"));
     }},
    {"domain name length byte past its field",
     [](TWrittenSample& w) { File(w, ".mod")[FieldAt(w.Sample, "SIZE") * 109 + 54] = 255; },
     [](const TTraceFiles& f, const TTraceSample& s) { return FieldsLook(f, s.Setup); },
     [](const TTraceSample& s) {
       return kReport13 + "@.mod\rName longer than 40 characters. Mode index = " + Hex8(FieldAt(s, "SIZE"));
     }},
    {"byte 54 of an ARRAY field is not a name",
     [](TWrittenSample& w) { File(w, ".mod")[FieldAt(w.Sample, "DATA") * 109 + 54] = 255; },
     [](const TTraceFiles& f, const TTraceSample& s) { return FieldsLook(f, s.Setup); },
     [](const TTraceSample&) { return std::string("none with fields"); }},
    {"set element name running past its block",
     [](TWrittenSample& w) { File(w, ".sem")[ColourBlock(w.Sample) + 4 + 4 + 6 + 1 + 5] = 20; },  // BLACK
     [](const TTraceFiles& f, const TTraceSample& s) { return SetLook(f, ColourBlock(s), 4); },
     [](const TTraceSample& s) {
       // The damaged byte is in the set's name area. Seeking value 4 reaches it and reports; the
       // next case shows value 3 is still read.
       return kReport13 + "@.sem\rSet element names run past their block. File Index = " + Hex8(ColourBlock(s));
     }},
    {"names before the damaged one still read",
     [](TWrittenSample& w) { File(w, ".sem")[ColourBlock(w.Sample) + 4 + 4 + 6 + 1 + 5] = 20; },
     [](const TTraceFiles& f, const TTraceSample& s) { return SetLook(f, ColourBlock(s), 3); },
     [](const TTraceSample&) { return std::string("none named BLUE"); }},
    {"set name skip past the end of the block",
     [](TWrittenSample& w) { PutU16(File(w, ".sem"), ColourBlock(w.Sample), 60000); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SetLook(f, ColourBlock(s), 59999); },
     [](const TTraceSample& s) {
       // The skip written at the block start sends the reader past the block, which is reported
       // rather than read.
       return kReport13 + "@.sem\rSet element names run past their block. File Index = " + Hex8(ColourBlock(s));
     }},
    {"set element list past the end of the block",
     [](TWrittenSample& w) { PutU16(File(w, ".sem"), ColourBlock(w.Sample), 6); },
     [](const TTraceFiles& f, const TTraceSample& s) {
       // The list read shares the block check with single lookups.
       std::vector<std::string> names;
       TTraceError e = f.ReadSetElements(ColourBlock(s), names);
       // The count is appended to show whether any names leaked out alongside the report.
       return Describe(e) + " " + std::to_string(names.size());
     },
     [](const TTraceSample& s) {
       // " 0" means the list comes back empty when the report is raised.
       return kReport13 + "@.sem\rSet element names run past their block. File Index = " + Hex8(ColourBlock(s)) + " 0";
     }},
    {"set block beyond the end of the file", [](TWrittenSample&) {},
     [](const TTraceFiles& f, const TTraceSample&) { return SetLook(f, 100000, 0); },
     [](const TTraceSample&) { return kReport1 + "Unable to read Set Element File. File Index = 000186A0"; }},
    {"set name area running past the end of the file",
     [](TWrittenSample& w) { PutU16(File(w, ".sem"), w.Sample.DayBlock + 2, 50000); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SetLook(f, s.DayBlock, 0); },
     [](const TTraceSample& s) {
       // The value written at DayBlock + 2 makes the name area reach past the end of the file.
       // This is an unreadable read (report 1), not a format report.
       return kReport1 + "Unable to read Set Element File. File Index = " + Hex8(s.DayBlock);
     }},
    {"value name chain returning to its start",
     [](TWrittenSample& w) { PutU32(File(w, ".syn"), (StateChain(w.Sample) + 2) * 87 + 83, StateChain(w.Sample)); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SynLook(f, StateChain(s), 2); },
     [](const TTraceSample& s) {
       // A link in the record two after the chain start is pointed back at the start. Seeking
       // value 2 must detect the loop and report the chain's first index, not hang.
       return kReport13 + "@.syn\rValue name chain returns to a record. File Index = " + Hex8(StateChain(s));
     }},
    {"value name pointing to itself",
     [](TWrittenSample& w) { PutU32(File(w, ".syn"), (StateChain(w.Sample) + 1) * 87 + 83, StateChain(w.Sample) + 1); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SynLook(f, StateChain(s), 3); },
     [](const TTraceSample& s) {
       // A record linking to itself is the shortest loop and gets the same report.
       return kReport13 + "@.syn\rValue name chain returns to a record. File Index = " + Hex8(StateChain(s));
     }},
    {"a value found before the cycle",
     [](TWrittenSample& w) { PutU32(File(w, ".syn"), (StateChain(w.Sample) + 2) * 87 + 83, StateChain(w.Sample)); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SynLook(f, StateChain(s), 3); },
     [](const TTraceSample&) { return std::string("none found GONE"); }},
    {"value name chain listed with a cycle",
     [](TWrittenSample& w) { PutU32(File(w, ".syn"), (StateChain(w.Sample) + 2) * 87 + 83, StateChain(w.Sample)); },
     [](const TTraceFiles& f, const TTraceSample& s) {
       // A full chain listing over the same loop must stop as well.
       std::vector<TSynRecord> chain;
       TTraceError e = f.ReadSynonymChain(StateChain(s), chain);
       return Describe(e) + " " + std::to_string(chain.size());
     },
     [](const TTraceSample& s) {
       // " 0" means no records are returned with the cycle report.
       return kReport13 + "@.syn\rValue name chain returns to a record. File Index = " + Hex8(StateChain(s)) + " 0";
     }},
    {"value name chain pointing past the end",
     [](TWrittenSample& w) { PutU32(File(w, ".syn"), (StateChain(w.Sample) + 2) * 87 + 83, 1000); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SynLook(f, StateChain(s), 2); },
     [](const TTraceSample& s) {
       // A link to record 1000 lies beyond the file. It is reported as unreadable, with the chain
       // start as the index.
       return kReport1 + "Unable to read Syn-Mode-File. File Index = " + Hex8(StateChain(s));
     }},
    {"value name chain pointing below zero",
     [](TWrittenSample& w) { PutU32(File(w, ".syn"), StateChain(w.Sample) * 87 + 83, static_cast<uint32_t>(-5)); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SynLook(f, StateChain(s), 2); },
     [](const TTraceSample& s) {
       // -5 becomes 0xFFFFFFFB as uint32_t. A link with that value must also end as an unreadable
       // read, not wrap around.
       return kReport1 + "Unable to read Syn-Mode-File. File Index = " + Hex8(StateChain(s));
     }},
    {"value name file cut inside a chain",
     [](TWrittenSample& w) { File(w, ".syn").resize((StateChain(w.Sample) + 2) * 87 + 40); },
     [](const TTraceFiles& f, const TTraceSample& s) { return SynLook(f, StateChain(s), 3); },
     [](const TTraceSample& s) {
       // Cutting the file inside the third record makes the walk meet a short read partway along
       // the chain.
       return kReport1 + "Unable to read Syn-Mode-File. File Index = " + Hex8(StateChain(s));
     }},
    {"MBID index cut inside a record", [](TWrittenSample& w) { File(w, ".bid").resize(3 * 5 + 2); },
     [](const TTraceFiles& f, const TTraceSample&) {
       // The file ends two bytes into entry 3. The partial entry must raise a report and leave
       // entry empty.
       std::optional<TMbidEntry> entry;
       return Describe(f.MbidEntry(3, entry)) + (entry ? " entry" : "");
     },
     [](const TTraceSample&) { return kReport1 + "MBID Index File"; }},
    {"message index cut inside an entry: no entry", [](TWrittenSample& w) { File(w, ".msg").resize(5 * 4 + 2); },
     [](const TTraceFiles& f, const TTraceSample&) {
       // The cut falls inside entry 5, yet the expected text is "none": a short message index
       // means nothing found, with no report and no entry.
       std::optional<int32_t> entry;
       return Describe(f.MessageModeEntry(5, entry)) + (entry ? " entry" : "");
     },
     [](const TTraceSample&) { return std::string("none"); }},
    {"mode name index cut inside its last record",
     [](TWrittenSample& w) { File(w, ".mna").resize(File(w, ".mna").size() - 3); },
     [](const TTraceFiles& f, const TTraceSample&) { return ModeByName(f, "ZZZZ"); },
     [](const TTraceSample&) { return kReport1 + "@.mna"; }},
    {"mode name index pointing past the mode file",
     [](TWrittenSample& w) { PutU32(File(w, ".mna"), 40, 99999); },  // the first key: the 40-character name
     [](const TTraceFiles& f, const TTraceSample&) { return ModeByName(f, kFortyCharName); },
     [](const TTraceSample&) { return kReport1 + "@.mod"; }},
    {"mode name index of unsorted noise",
     [](TWrittenSample& w) {
       // Every byte of the name index is overwritten with deterministic noise. Repeated runs then
       // damage it identically.
       TBytes& mna = File(w, ".mna");
       uint32_t x = 12345;
       // Each step advances a linear congruential state and keeps its top byte.
       for (uint8_t& b : mna) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
     },
     [](const TTraceFiles& f, const TTraceSample&) { return ModeByName(f, "SETUP_MSG"); },
     [](const TTraceSample&) { return std::string("none"); }},
    {"set name index cut inside a record",
     [](TWrittenSample& w) { File(w, ".sen").resize(File(w, ".sen").size() - 1); },
     [](const TTraceFiles& f, const TTraceSample&) {
       // The name index loses its last byte, so the search must report rather than read a partial
       // record.
       TSetLookup l;
       return Describe(f.FindSetByName("WEEKDAY", l)) + (l.Found ? " found" : "");
     },
     [](const TTraceSample&) { return kReport1 + "@.sen"; }},
    {"value name index pointing past the value name file",
     [](TWrittenSample& w) { PutU32(File(w, ".sna"), 40, 5000); },  // the first key: "BUSY"
     [](const TTraceFiles& f, const TTraceSample&) {
       // The first key's record pointer is set to 5000, beyond the value name file. Following it
       // must report on that file.
       TSynonymLookup l;
       return Describe(f.FindSynonymByName("BUSY", l)) + (l.Found ? " found" : "");
     },
     [](const TTraceSample&) { return kReport1 + "@.syn"; }},
    {"name file cut inside a record: no name",
     [](TWrittenSample& w) { w.Image.NameFiles["VDNF.MSG"].resize(5 * 10 + 4); },
     [](const TTraceFiles& f, const TTraceSample&) { return f.MessageName(5).value_or("no name"); },
     [](const TTraceSample&) { return std::string("no name"); }},
};

}  // namespace

// Each case gets a fresh TWrittenSample, so damage from one case never carries into the next.
TEST(TraceDamage, EveryDamageEndsInAReportOrNothingFound) {
  for (const Case& c : kCases) {
    TWrittenSample w;
    // Damage must come before Write. After Write, edits to the image would not reach the files.
    c.Damage(w);
    w.Write();
    TTraceFiles files;
    TTraceOpenResult r = files.Open(w.Settings());
    // ASSERT returns from the whole test. If one case fails to open, the later cases do not run.
    ASSERT_TRUE(r.Ok) << c.What;
    std::string expected = c.Expected(w.Sample);
    // Only the first '@' is replaced, which is all that any expected text holds.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, w.Base);
    // The lookup takes the sample's indices, which are the positions the damage step used.
    EXPECT_EQ(c.Look(files, w.Sample), expected) << c.What;
  }
}

// Cutting the last byte leaves the final mode record partial. The record count drops by one, and a
// read of that record hits end of file.
TEST(TraceDamage, ReportsCarryTheEndOfFileCode) {
  TWrittenSample w;
  File(w, ".mod").resize(File(w, ".mod").size() - 1);
  w.Write();
  TTraceFiles files;
  ASSERT_TRUE(files.Open(w.Settings()).Ok);
  EXPECT_EQ(files.ModeRecordCount(), w.Sample.B.RecordCount() - 1);
  TModeRecord m;
  // As the first case shows, LongName is the index of the last record, the one left partial by the
  // cut.
  TTraceError e = files.ReadModeRecord(w.Sample.LongName, m);
  EXPECT_EQ(e.Code, winerr::HandleEof);
  // Reported as a file access error with the system text of the code.
  auto box = TraceErrorBox(e);
  ASSERT_TRUE(box);
  // rfind with position 0 is a prefix test. The system text after the prefix is not compared.
  EXPECT_EQ(box->Text.rfind("File access error. File = Mode File. Mode index = ", 0), 0u);
}

// The message index is replaced by a FIFO, which a plain open for reading would wait on until a
// writer appears.
TEST(TraceDamage, AFifoInPlaceOfAnOptionalIndexDoesNotHoldTheOpening) {
  TWrittenSample w;
  // The real file is removed first, because mkfifo fails on a path that already exists.
  std::filesystem::remove(w.Base + ".msg");
  ASSERT_EQ(mkfifo((w.Base + ".msg").c_str(), 0600), 0);
  TTraceFiles files;
  TTraceOpenResult r = files.Open(w.Settings());
  // Open must still succeed, with the optional index simply left closed.
  EXPECT_TRUE(r.Ok);
  EXPECT_FALSE(files.MessageIndexOpen());
}
