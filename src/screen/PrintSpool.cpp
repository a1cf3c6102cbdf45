/*
 * Spool fills the glyph table, walks the model's lines in range and, for each printed line,
 * records in LineStarts where its runs begin, then cuts its cells into runs wherever the attribute
 * index changes. Each run's bytes are appended to Text, and its offset, length and index go into
 * RunRecs. An attribute is copied into the map the first time its index is seen. Runs and LineText
 * later turn a line's bytes into UTF-16 through that table, so they read what the last Spool left;
 * a cancel clears it.
 */
#include "screen/PrintSpool.h"

#include <algorithm>

#include "screen/Selection.h"

namespace quv {

namespace {

char16_t CellGlyph(uint8_t ch, const std::array<char16_t, 256>* glyphs) {
  // With no table the byte value is taken as its code point.
  const char16_t g = glyphs ? (*glyphs)[ch] : static_cast<char16_t>(ch);
  // Not drawn on the screen: a blank on paper, in its column.
  return g < 32 || g == 127 ? u' ' : g;
}

}  // namespace

void TPrintSpool::Clear() {
  Text.clear();
  Text.shrink_to_fit();
  RunRecs.clear();
  RunRecs.shrink_to_fit();
  LineStarts.clear();
  LineStarts.shrink_to_fit();
  Attributes.clear();
}

void TPrintSpool::AddRun(std::string_view cells, AttrIndex attr, const TBrowseModel& model, int baseSize) {
  if (cells.empty()) return;
  if (Attributes.find(attr) == Attributes.end()) {
    const TTextAttributeRec& rec = model.GetAttribute(attr);
    TPrintAttribute a;
    // The mask keeps only the low 24 bits, the colour bytes of 0x00BBGGRR.
    a.ForeColor = rec.ForeColor & 0xFFFFFFu;
    a.BackColor = rec.BackColor & 0xFFFFFFu;
    a.Style = rec.Style;
    a.Size = rec.Size;
    // With a base of 10 points, a size of 20 or more is double width; a base of 0 makes none so.
    a.DoubleWidth = baseSize > 0 && rec.Size >= 2 * baseSize;
    a.FontName = rec.FontName;
    Attributes.emplace(attr, std::move(a));
  }
  RunRecs.push_back(TRunRec{static_cast<uint32_t>(Text.size()), static_cast<uint16_t>(cells.size()), attr});
  Text.append(cells);
}

TSpoolResult TPrintSpool::Spool(const TBrowseModel& model, const TPrintSpoolOptions& options) {
  Clear();
  for (int b = 0; b < 256; ++b) Glyphs[static_cast<size_t>(b)] = CellGlyph(static_cast<uint8_t>(b), options.Glyphs);
  int32_t first = 0, last = model.Count() - 1;
  if (options.MarkedOnly) {
    if (!HasSelection(model)) return TSpoolResult::NoSelection;
    const TMarkAttributes* m = model.GetMark(mark::Selection);
    first = std::min(m->FirstLine, m->LastLine);
    last = std::max(m->FirstLine, m->LastLine);
  }
  // An empty model gives last = -1, so total is 0 rather than negative.
  const int64_t total = last >= first ? int64_t{last} - first + 1 : 0;
  std::string text;
  TAttrLine attrs{};
  std::string cells;
  int64_t done = 0;
  for (int32_t line = first; line <= last; ++line) {
    if (model.IsLineShown(line)) {
      int from = 1, to = kMaxCols;
      bool printed = true;
      if (options.MarkedOnly) {
        printed = model.IsLineMarked(line, mark::LayerSelection);
        from = model.GetMarkStartCol(line, mark::LayerSelection);
        to = model.GetMarkEndCol(line, mark::LayerSelection);
        if (from < 1 || to < from) printed = false;  // column 0: not marked
      }
      if (printed) {
        try {
          model.GetLine(line, text, attrs);
        } catch (const EOutOfResources&) {
          text.clear();  // a line the backing file cannot give prints empty
        }
        // An all-blank line trims to end 0, so to falls below from and the line gets no runs, yet
        // its LineStarts entry still makes it a printed empty line.
        size_t end = std::min<size_t>(text.size(), kMaxCols);
        while (end > 0 && text[end - 1] == ' ') --end;
        to = std::min<int>(to, static_cast<int>(end));
        LineStarts.push_back(static_cast<uint32_t>(RunRecs.size()));
        // Each pass collects the next stretch of columns sharing one attribute index; col advances
        // in the inner loop, so the outer loop has no increment.
        for (int col = from; col <= to;) {
          const AttrIndex attr = attrs[static_cast<size_t>(col - 1)];
          cells.clear();
          while (col <= to && attrs[static_cast<size_t>(col - 1)] == attr) {
            cells += text[static_cast<size_t>(col - 1)];
            ++col;
          }
          AddRun(cells, attr, model, options.BaseFontSize);
        }
      }
    }
    ++done;
    if (options.Pump && done % kSpoolPumpEvery == 0 && options.Pump(done, total)) {
      Clear();
      return TSpoolResult::Cancelled;
    }
  }
  return TSpoolResult::Done;
}

std::vector<TPrintRun> TPrintSpool::Runs(size_t line) const {
  std::vector<TPrintRun> out;
  if (line >= LineStarts.size()) return out;
  const size_t begin = LineStarts[line];
  // The last line's runs reach to the end of RunRecs.
  const size_t end = line + 1 < LineStarts.size() ? LineStarts[line + 1] : RunRecs.size();
  out.reserve(end - begin);
  for (size_t k = begin; k < end; ++k) {
    const TRunRec& r = RunRecs[k];
    TPrintRun run{std::u16string(r.Length, u' '), r.Attr};
    // The cast to uint8_t keeps a byte above 0x7F in a signed char from indexing below the table.
    for (uint16_t k = 0; k < r.Length; ++k) run.Text[k] = Glyphs[static_cast<uint8_t>(Text[r.Offset + k])];
    out.push_back(std::move(run));
  }
  return out;
}

std::u16string TPrintSpool::LineText(size_t line) const {
  std::u16string s;
  for (const TPrintRun& r : Runs(line)) s.append(r.Text);
  return s;
}

const TPrintAttribute& TPrintSpool::Attribute(AttrIndex index) const {
  // An index never spooled gets the default attribute: black on white, 10 points.
  static const TPrintAttribute kNone;
  auto it = Attributes.find(index);
  return it == Attributes.end() ? kNone : it->second;
}

size_t TPrintSpool::MemoryBytes() const {
  // Capacities are counted because that is what stays allocated; the attribute map and the glyph
  // table are left out.
  return Text.capacity() + RunRecs.capacity() * sizeof(TRunRec) + LineStarts.capacity() * sizeof(uint32_t);
}

}  // namespace quv
