// The pages of a print spool on a QPrinter (a printer queue or a PDF file):
// 15 mm margins, the screen font at fixed pitch, each run in its colours
// (the pen its ForeColor, the cells behind it filled with its BackColor), a
// double-width attribute at its doubled size, lines wrapped at the printable
// width, and the page number alone, right-aligned, at the foot of each page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen/PageChoice.h"

class QPrinter;

namespace quv {

class TPrintSpool;

struct TPrintFont {
  std::string Name = "Courier New";
  int Size = 10;  // points
};

// The document's name and the page layout a print starts from: 15 mm
// margins on the printer's own page size and orientation.
void PreparePrinter(QPrinter& printer);

// The pages a print puts out, in order: those of the choice's range
// (limited to pageCount), last first when reversed, each set of copies whole
// (collated) or each page's copies together.
std::vector<int> PagesToPrint(int pageCount, const TPageChoice& choice);

// Lays the spool's lines out on the printer's pages and draws the pages of
// the choice. pump (may be empty) is called every kSpoolPumpEvery lines
// with the lines done and the total; true cancels (a native job is aborted).
// False with the reason when the printer could not be opened, the job was
// cancelled ("cancelled"), no page is in the range or a page failed. A PDF
// that was not completed is left as it is: its writer removes it.
bool RenderSpool(const TPrintSpool& spool, QPrinter& printer, const TPrintFont& font, const TPageChoice& choice,
                 const std::function<bool(int64_t, int64_t)>& pump, std::string& error);

}  // namespace quv
