/*
 * Turns a mode, set or value name looked up in the trace files into depth-tagged listing lines
 * passed to the sink. List resets the per-listing state and tries the name as a mode, a set, then
 * a value name. PrintMode dispatches on the mode's kind and recurses through PrintStructure and
 * PrintArray, which call PrintMode again for synonym fields and elements; SetList and ChainList
 * print members one level deeper between Enter and Leave. PrintLine counts the lines and emits the
 * cut line once at the limit, after which Stopped makes every loop end. AliasRoad holds the
 * synonyms being followed, so a synonym that leads back to itself is reported instead of
 * recursing.
 */
#include "trace/ModeListing.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/ErrorReport.h"

namespace quv {

namespace {

// The value is masked to 4 bits per digit, so negative numbers fit the width: Hex(-1, 4) masks to
// 0xFFFF and gives "FFFF". At 16 digits or more the mask is all ones, which avoids a 64-bit shift.
std::string Hex(int64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits,
                static_cast<unsigned long long>(value) & ((digits >= 16) ? ~0ull : ((1ull << (4 * digits)) - 1)));
  return text;
}

// Zero-padded to at least digits characters, with a minus sign counted in the width; longer values
// are never truncated here.
std::string Dec(int64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", digits, static_cast<long long>(value));
  return text;
}

// Only blanks are stripped, not tabs; a text of blanks only gives an empty string.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// ASCII letters only; other bytes pass unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A read error of the files as the listing reports it.
TTraceError ModeReadError(const TTraceError& e, int32_t index) {
  // Only file-access reports are reworded to name the mode index in 8 hex digits; every other
  // error passes through unchanged.
  if (e.Way == TTraceError::TWay::Report && e.Kind == rk::FileAccess)
    return TTraceError::Report(rk::Plain, e.Code, "Unable to read in the mode file. Mode index = " + Hex(index, 8));
  return e;
}

TTraceError SetReadError(const TTraceError& e, int32_t offset) {
  if (e.Way == TTraceError::TWay::Report && e.Kind == rk::FileAccess)
    return TTraceError::Report(rk::Plain, e.Code, "Unable to read in Set element file. File Index = " + Hex(offset, 8));
  return e;
}

// Returns nullptr for Synonym, Set and unknown kinds. PrintStructure handles Synonym and Set
// before calling this, and turns the null into its "UNDEFINED" text.
const char* FieldKindText(uint8_t kind) {
  switch (kind) {
    case modekind::Bit:
      return " = BIT";
    case modekind::Bool:
      return " = BOOL";
    case modekind::Int:
      return " = INT";
    case modekind::Ptr:
      return " = PTR";
    case modekind::Ref:
      return " = REF";
    case modekind::Range:
    case modekind::NamedRange:
      return " = RANGE";
    case modekind::Structure:
      return " = STRUCTURE";
    case modekind::Array:
      return " = ARRAY";
    case modekind::Bin:
      return " = BIN";
    case modekind::Char:
      return " = CHAR";
    case modekind::ExtentionBit:
      return " = EXTENTIONBIT";
    case modekind::LongInt:
      return " = LONG_INT";
    case modekind::LongRef:
      return " = LONG_REF";
    case modekind::LongPtr:
      return " = LONG_PTR";
    default:
      return nullptr;
  }
}

}  // namespace

TModeListing::TModeListing(const TTraceFiles& files, bool verbose, TListingOutput output)
    : Files(files), Verbose(verbose), Out(std::move(output)) {}

bool TModeListing::Stopped() {
  // Once the cut line is out, every loop ends here without asking the cancel callback again.
  if (CutDone) return true;
  return Out.Cancelled && Out.Cancelled();
}

void TModeListing::Report(const TTraceError& error) {
  // Errors that test false are ignored. The key joins kind and text, so the same failure met at
  // each array element is reported only once per listing.
  if (!error) return;
  const std::string key = std::to_string(error.Kind) + ":" + error.Text;
  if (std::find(Reported.begin(), Reported.end(), key) != Reported.end()) return;
  Reported.push_back(key);
  if (Out.Report) Out.Report(error);
}

void TModeListing::PrintLine(const std::string& text) {
  if (CutDone) return;
  // The call that finds the limit reached prints the cut text instead of its own line and is not
  // counted. For example, with Count at 1000000 the next line becomes "*** listing cut", and later
  // calls print nothing.
  if (Count >= kMaxListingLines) {
    CutDone = true;
    if (Out.Line) Out.Line({Depth, std::string(kListingCutText), false});
    return;
  }
  ++Count;
  if (Out.Line) Out.Line({Depth, text, false});
}

void TModeListing::Enter() {
  // Depth is raised before the marker, so the empty node sits on the new level. Markers are never
  // counted against the limit.
  ++Depth;
  if (!CutDone && Out.Line) Out.Line({Depth, std::string(), true});
}

void TModeListing::Leave() {
  // Keeps Depth at zero or above even when Leave calls outnumber Enter calls.
  if (Depth > 0) --Depth;
}

std::string TModeListing::SetElementText(int32_t offset, int32_t value) {
  TSetElement e;
  // A negative value never reaches the file and gives no text.
  if (value < 0) return {};
  if (TTraceError error = Files.SetElementName(offset, static_cast<uint32_t>(value), e)) {
    Report(SetReadError(error, offset));
    return {};
  }
  // A value at or above the element count has no text (the names end there).
  if (static_cast<uint32_t>(value) >= e.Count) return {};
  if (e.Named && Verbose) return e.Name;
  // The width follows the element count: with 300 elements, value 5 gives "0005 "; with 10
  // elements it gives "05 ". The trailing blank separates it from what follows.
  return Hex(value, e.Count < 256 ? 2 : 4) + " ";
}

std::string TModeListing::ValueNameText(int32_t chainStart, int32_t value) {
  const std::string hex = Hex(value, 4);
  // A chain start below zero means no value names, so only the hex is shown.
  if (chainStart < 0) return hex;
  TSynonymLookup found;
  // The lookup takes the low 16 bits of the value, the same bits the 4-digit hex shows.
  if (TTraceError error = Files.SynonymName(chainStart, static_cast<uint16_t>(value), found)) {
    Report(error);
    return hex;
  }
  if (!found.Found) return hex;
  return hex + "_" + Trim(found.Syn.SynName);
}

void TModeListing::SetList(int32_t offset, const std::string& indent) {
  Enter();
  std::vector<std::string> names;
  // A read error is reported, and whatever names the call left in the vector are still listed,
  // each with its index in 4 hex digits.
  if (TTraceError error = Files.ReadSetElements(offset, names)) Report(SetReadError(error, offset));
  for (size_t i = 0; i < names.size() && !Stopped(); ++i)
    PrintLine(indent + "  " + Hex(static_cast<int64_t>(i), 4) + " " + names[i]);
  Leave();
}

void TModeListing::ChainList(int32_t chainStart, const std::string& indent) {
  Enter();
  // The walk of the value names above it: a chain that returns to a record
  // ends with the same report, told once.
  TTraceError error = Files.WalkChain(chainStart, [&](int32_t, const TSynRecord& syn) {
    // Returning Stopped() from the callback ends the walk on the cut or on Esc.
    PrintLine(indent + "  " + Hex(syn.SynValue, 4) + " " + Trim(syn.SynName));
    return Stopped();
  });
  Report(error);
  Leave();
}

std::string TModeListing::IndexText(int32_t value, const TArrayDim& dim, uint16_t flags, int dimension) {
  // Names == -1 marks a plain numeric dimension. Otherwise the flag bit of the dimension chooses
  // the name source: dimension 2 tests bit 0x0002, set meaning value names, clear meaning set
  // elements.
  if (dim.Names == -1) return Dec(value, 5);
  const uint16_t bit = static_cast<uint16_t>(1u << (dimension - 1));
  if (flags & bit) return ValueNameText(dim.Names, value);
  return SetElementText(dim.Names, value);
}

bool TModeListing::List(std::string_view rawName) {
  const std::string name = Upper(Trim(rawName));
  // The state is reset before the empty-name check, so LinesListed and Cut never carry over from
  // an earlier listing.
  Depth = 0;
  Count = 0;
  CutDone = false;
  Reported.clear();
  AliasRoad.clear();
  if (name.empty()) return false;
  // The root node of the tree.
  if (Out.Line) Out.Line({0, std::string(), true});
  TModeLookup mode;
  if (TTraceError e = Files.FindModeByName(name, mode)) Report(e);
  if (mode.Found) {
    PrintMode(mode.ModeIndex, 0, 0, 0, name);
    return true;
  }
  TSetLookup set;
  if (TTraceError e = Files.FindSetByName(name, set)) Report(e);
  if (set.Found) {
    PrintLine(name + " = SET ");
    SetList(set.Offset, "");
    return true;
  }
  TSynonymLookup syn;
  if (TTraceError e = Files.FindSynonymByName(name, syn)) Report(e);
  if (syn.Found) {
    PrintLine(name + " = " + Trim(syn.Syn.SynText) + " (" + Dec(syn.Syn.SynValue, 5) + ")");
    return true;
  }
  return false;
}

void TModeListing::PrintMode(int32_t index, int64_t byteBase, int64_t bitBase, int level, const std::string& nameLine) {
  // Level 10 is the deepest nesting listed, which bounds recursion through structures, arrays and
  // synonyms. The indent is two blanks per level plus two.
  if (level > 10 || Stopped()) return;
  const std::string indent(static_cast<size_t>(2 * (level + 1)), ' ');
  TModeRecord m;
  if (TTraceError error = Files.ReadModeRecord(index, m)) {
    Report(ModeReadError(error, index));
    return;
  }
  const std::string pack = m.Pack == 1 ? " PACK" : "";
  std::string line = nameLine;
  switch (m.Kind) {
    case modekind::Synonym:
      if (m.SubKind == modekind::Set) {
        PrintLine(nameLine + pack + "  " + m.ModeName + "    SET");
        // A synonym of a set lists the set's members, not a mode it stands for.
        SetList(m.Ref, indent);
      } else if (m.Ref == index || std::find(AliasRoad.begin(), AliasRoad.end(), m.Ref) != AliasRoad.end()) {
        // A synonym that stands for itself, at once or through others,
        // never reaches a mode to list.
        Report(TTraceError::Report(rk::Plain, 0,
                                   "Mode " + Trim(m.ModeName) + " is a synonym of itself: it names no mode to list.\r" +
                                       "File = " + Files.FileName(".mod") + "\rMode index = " + Hex(index, 8)));
      } else {
        // The index is pushed only while its target is listed and popped afterwards, so the road
        // holds just the current chain of synonyms.
        AliasRoad.push_back(index);
        // Each synonym name is appended to the name line, so the final kind line shows the whole
        // chain.
        PrintMode(m.Ref, byteBase, bitBase, level + 1, nameLine + "    " + m.ModeName);
        AliasRoad.pop_back();
      }
      return;
    case modekind::Bit:
      line += " = BIT(" + Dec(m.SizeBits, 10) + ")";
      break;
    case modekind::Bool:
      line += " = Boolean";
      break;
    case modekind::Int:
      line += " = INT";
      break;
    case modekind::Ptr:
      line += " = PTR";
      break;
    case modekind::Ref:
      line += " = REF";
      break;
    case modekind::Set:
      // The members first, then the name line.
      SetList(m.Ref, indent);
      break;
    case modekind::Range:
      if (m.SubKind == modekind::Set)
        line += " = RANGE (" + SetElementText(m.Ref, m.Low) + ":" + SetElementText(m.Ref, m.High) + ")";
      else
        line += " = RANGE (" + Hex(m.Low, 4) + ":" + Hex(m.High, 4) + ")";
      break;
    case modekind::Structure:
      PrintLine(line + pack);
      {
        // The synonyms of a field's mode are a road of their own.
        std::vector<int32_t> outer = std::exchange(AliasRoad, {});
        // The fields' own depth and indent come from level inside PrintStructure.
        PrintStructure(index, m, byteBase, bitBase, level);
        AliasRoad = std::move(outer);
      }
      return;
    case modekind::Array: {
      PrintLine(line + " = ARRAY" + pack);
      // The mode record is repacked into the same descriptor that structure fields use, so
      // PrintArray serves both.
      TArrayDesc a;
      a.Kind = m.SubKind;
      a.SubKind = m.ElemSubKind;
      a.Low = m.Low;
      a.High = m.High;
      a.SynChain = m.SynChain;
      a.Dims[0] = m.Dim1;
      a.Dims[1] = m.Dim2;
      a.Dims[2] = m.Dim3;
      a.ElemSizeBits = m.ElemSizeBits;
      a.Flags = m.ModeFlags;
      a.ElemMode = m.Ref;
      a.Packed = m.Pack == 1;
      std::vector<int32_t> outer = std::exchange(AliasRoad, {});
      PrintArray(a, byteBase, bitBase, level, indent);
      AliasRoad = std::move(outer);
      return;
    }
    case modekind::Bin:
      line += " = BIN(" + Dec(m.SizeBits, 10) + ")";
      break;
    case modekind::Char:
      line += " = CHAR";
      break;
    case modekind::NamedRange:
      PrintLine(line + " = RANGE (" + ValueNameText(m.SynChain, m.Low) + ":" + ValueNameText(m.SynChain, m.High) + ")" +
                pack);
      ChainList(m.SynChain, indent);
      return;
    case modekind::LongInt:
      line += " = LONG_INT";
      break;
    case modekind::LongRef:
      line += " = LONG_REF";
      break;
    case modekind::LongPtr:
      line += " = LONG_PTR";
      break;
    default:
      // An unknown kind is shown with its number in 2 hex digits, appended to the name line.
      line += "  *** UNDEFINED = " + Hex(m.Kind, 2);
      break;
  }
  PrintLine(line + pack);
}

void TModeListing::PrintStructure(int32_t index, const TModeRecord&, int64_t byteBase, int64_t bitBase, int level) {
  std::vector<TFieldRecord> fields;
  TTraceError error = Files.ReadFieldRecords(index, fields);
  // A read error is reported, and whatever fields the call left are still listed.
  if (error) Report(ModeReadError(error, index));
  Enter();
  // l and indent track an open variant part: a run of fields with a tag is listed one level and
  // two blanks deeper, and a field without a tag, or with VARLENGTH, closes it.
  int l = level;
  std::string indent(static_cast<size_t>(2 * (level + 1)), ' ');
  bool caseOpen = false;
  bool haveCase = false;
  uint16_t lastCase = 0;
  for (const TFieldRecord& f : fields) {
    if (Stopped()) break;
    std::string lengthText;
    const bool varLength = (f.FieldFlags & fieldflag::VarLength) != 0;
    if (f.TagRef == -1 || varLength) {
      if (caseOpen) {
        caseOpen = false;
        --l;
        indent.resize(indent.size() - 2);
      }
      haveCase = false;
      if (varLength) {
        TFieldRecord tag;
        if (TTraceError e = Files.ReadFieldRecord(f.TagRef, tag)) Report(ModeReadError(e, f.TagRef));
        // The length tag's name, plus CaseValue as an addend when it is non-zero; for example,
        // CaseValue 4 gives "VARLENGTH ( LEN + 00004 )" for a tag named LEN. A tag read error is
        // reported and the default record's name is used.
        lengthText = indent.substr(2) + "VARLENGTH ( " + tag.FieldName +
                     (f.CaseValue != 0 ? " + " + Dec(f.CaseValue, 5) : std::string()) + " )";
      }
    } else {
      if (!caseOpen) {
        caseOpen = true;
        ++l;
        indent += "  ";
      }
      // A new CASE header is printed only when the case value changes. For example, fields tagged
      // with case values 1, 1, 2 give the header for 1, two fields, then the header for 2 and one
      // field.
      if (!haveCase || f.CaseValue != lastCase) {
        TFieldRecord tag;
        if (TTraceError e = Files.ReadFieldRecord(f.TagRef, tag)) Report(ModeReadError(e, f.TagRef));
        std::string value;
        if (f.FieldFlags & fieldflag::Else)
          value = "ELSE)";
        else if (tag.FieldKind == modekind::Set)
          value = SetElementText(tag.FieldMode, f.CaseValue) + ")";
        else
          value = Dec(f.CaseValue, 5) + ")";
        // substr(2) places the header one step to the left of the variant fields it heads.
        PrintLine(indent.substr(2) + "CASE " + tag.FieldName + " OF (" + value);
        haveCase = true;
        lastCase = f.CaseValue;
      }
    }

    // Bits are not carried into bytes here; the offsets add to the bases separately.
    const int64_t fieldByte = byteBase + f.WordOffset;
    const int64_t fieldBit = bitBase + f.BitOffset;
    const std::string size = Dec(f.FieldSizeBits, 10);
    std::string kindText;
    if (f.FieldKind == modekind::Synonym)
      kindText = f.DomainName;
    else if (f.FieldKind == modekind::Set)
      kindText = f.DomainName + " = SET";
    else if (const char* text = FieldKindText(f.FieldKind))
      kindText = text;
    else
      kindText = "*** UNDEFINED = " + Hex(f.FieldKind, 2);
    const std::string packText =
        f.FieldPack == 1 ? ((f.FieldFlags & fieldflag::RevPack) ? "RevPack" : "Pack") : std::string();
    // For example, byte 0x12, bit 3 and a size of 16 give "0012@3 000016 NAME". The size keeps the
    // last six of its ten digits, and the bit shows only its low 4 bits.
    std::string line = indent + Hex(fieldByte, 4) + "@" + Hex(fieldBit, 1) + " " + size.substr(size.size() - 6) + " " +
                       f.FieldName + "    " + kindText + " " + packText;
    if (f.FieldFlags & fieldflag::AdjustOffset) line += " Adjust Offset";
    if (f.FieldFlags & fieldflag::VarPar) line += " VARPAR ";
    if (f.FieldFlags & fieldflag::OptPar) line += " OPTPAR ";
    if (varLength) line += lengthText;

    // The Range and default cases only extend the line and leave printing to the check after the
    // switch.
    bool printed = false;
    switch (f.FieldKind) {
      case modekind::Synonym:
        // The field line becomes the name line, so PrintMode appends the kind of the mode it
        // resolves to and prints them as one line.
        PrintMode(f.FieldMode, fieldByte, fieldBit, l + 1, line);
        printed = true;
        break;
      case modekind::Set:
        PrintLine(line);
        SetList(f.FieldMode, indent);
        printed = true;
        break;
      case modekind::Range:
        // With no mode record (-1), the range bounds are left out of the line.
        if (f.FieldMode != -1) {
          TModeRecord r;
          if (TTraceError e = Files.ReadModeRecord(f.FieldMode, r)) {
            Report(ModeReadError(e, f.FieldMode));
          } else if (r.SubKind == modekind::Set) {
            line += " = RANGE (" + SetElementText(r.Ref, r.Low) + ":" + SetElementText(r.Ref, r.High) + ")";
          } else {
            line += " = RANGE (" + Dec(r.Low, 5) + ":" + Dec(r.High, 5) + ")";
          }
        }
        break;
      case modekind::Array: {
        PrintLine(line);
        printed = true;
        TArrayDesc a;
        a.Kind = f.ElemKind;
        a.SubKind = f.ElemSubKind;
        a.Low = f.ElemLow;
        a.High = f.ElemHigh;
        a.SynChain = f.ElemSynChain;
        a.Dims[0] = f.Dim1;
        a.Dims[1] = f.Dim2;
        a.Dims[2] = f.Dim3;
        a.ElemSizeBits = f.ElemSizeBits;
        a.Flags = f.FieldFlags;
        a.ElemMode = f.FieldMode;
        a.Packed = f.FieldPack == 1;
        PrintArray(a, fieldByte, fieldBit, l, indent);
        break;
      }
      case modekind::NamedRange: {
        TModeRecord r;
        if (TTraceError e = Files.ReadModeRecord(f.FieldMode, r)) {
          Report(ModeReadError(e, f.FieldMode));
          break;
        }
        PrintLine(line + " = RANGE (" + ValueNameText(r.SynChain, r.Low) + ":" + ValueNameText(r.SynChain, r.High) +
                  ")");
        printed = true;
        // The value names are indented two blanks past the field.
        ChainList(r.SynChain, "  " + indent);
        break;
      }
      default:
        break;
    }
    if (!printed) PrintLine(line);
  }
  Leave();
}

void TModeListing::PrintArray(const TArrayDesc& a, int64_t byteBase, int64_t bitBase, int level,
                              const std::string& indent) {
  // A dimension whose low equals its high is left out of the index text; the third is shown only
  // when the second is.
  const bool second = a.Dims[1].Low != a.Dims[1].High;
  const bool third = second && a.Dims[2].Low != a.Dims[2].High;
  int64_t elemBits = a.ElemSizeBits;
  // Unpacked elements take at least a byte, and above 8 bits a multiple of 16: for example, 12
  // bits take 16 and 20 bits take 32.
  if (!a.Packed) elemBits = elemBits <= 8 ? 8 : (elemBits + 15) / 16 * 16;
  // pos is the element's absolute bit position. A synonym element at pos 40 is listed at byte 5,
  // bit 0.
  int64_t pos = byteBase * 8 + bitBase;
  // The element mode: a set's block, a synonym's set.
  int32_t setBlock = -1;
  if (a.Kind == modekind::Set || (a.Kind == modekind::Synonym && a.SubKind == modekind::Set)) {
    TModeRecord e;
    // A failed read leaves setBlock at -1, and that value is passed on to SetList for each
    // element.
    if (TTraceError error = Files.ReadModeRecord(a.ElemMode, e))
      Report(ModeReadError(error, a.ElemMode));
    else
      setBlock = e.Ref;
  }
  // The lines are bounded by the listing's line limit, whatever the ranges.
  for (int32_t i1 = a.Dims[0].Low; i1 <= a.Dims[0].High && !Stopped(); ++i1) {
    for (int32_t i2 = a.Dims[1].Low; i2 <= a.Dims[1].High && !Stopped(); ++i2) {
      for (int32_t i3 = a.Dims[2].Low; i3 <= a.Dims[2].High && !Stopped(); ++i3) {
        std::string line = indent + "(" + IndexText(i1, a.Dims[0], a.Flags, 1);
        if (second) line += "," + IndexText(i2, a.Dims[1], a.Flags, 2);
        if (third) line += "," + IndexText(i3, a.Dims[2], a.Flags, 3);
        line += ")";
        switch (a.Kind) {
          case modekind::Synonym:
            if (a.SubKind == modekind::Set) {
              PrintLine(line);
              SetList(setBlock, indent);
            } else {
              PrintMode(a.ElemMode, pos / 8, pos % 8, level + 1, line);
            }
            break;
          case modekind::Set:
            PrintLine(line);
            SetList(setBlock, indent);
            break;
          case modekind::NamedRange: {
            line += " = RANGE (" + ValueNameText(a.SynChain, a.Low) + ":" + ValueNameText(a.SynChain, a.High) + ")";
            PrintLine(line);
            // The value names are indented by blanks as wide as the element's line.
            ChainList(a.SynChain, std::string(line.size(), ' '));
            break;
          }
          // The element's own size; the place it takes (elemBits) may be
          // more when the array is not packed.
          case modekind::Bit:
            PrintLine(line + " = BIT(" + Dec(a.ElemSizeBits, 10) + ")");
            break;
          case modekind::Bin:
            PrintLine(line + " = BIN(" + Dec(a.ElemSizeBits, 10) + ")");
            break;
          case modekind::Bool:
            PrintLine(line + " = BOOL");
            break;
          case modekind::Int:
            PrintLine(line + " = INT");
            break;
          case modekind::Ptr:
            PrintLine(line + " = PTR");
            break;
          case modekind::Ref:
            PrintLine(line + " = REF");
            break;
          case modekind::Range:
            PrintLine(line + " = RANGE (" + Hex(a.Low, 4) + ":" + Hex(a.High, 4) + ")");
            break;
          case modekind::Char:
            PrintLine(line + " = CHAR");
            break;
          case modekind::ExtentionBit:
            PrintLine(line + " = EXTENTIONBIT");
            break;
          case modekind::LongInt:
            PrintLine(line + " = LONG_INT");
            break;
          case modekind::LongRef:
            PrintLine(line + " = LONG_REF");
            break;
          case modekind::LongPtr:
            PrintLine(line + " = LONG_PTR");
            break;
          default:
            PrintLine(line + " *** UNDEFINED = " + Hex(a.Kind, 2));
            break;
        }
        // Advancing once per innermost step gives every combination of indices its own slot.
        pos += elemBits;
      }
    }
  }
}

std::vector<std::string> ListingText(const std::vector<TListingLine>& lines, bool tree) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const TListingLine& l : lines) {
    // The file form drops the markers and keeps each text untrimmed.
    if (!tree) {
      if (!l.Marker) out.push_back(l.Text);
      continue;
    }
    // The tree form keeps the markers as empty lines and indents two blanks per depth, treating a
    // negative depth as zero.
    std::string text(static_cast<size_t>(2 * std::max(0, l.Depth)), ' ');
    text += Trim(l.Text);
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace quv
