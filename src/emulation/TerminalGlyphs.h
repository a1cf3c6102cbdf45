// The glyph table of the terminal screen: the byte stored in a cell to the
// character the widget draws. The screen font is an OEM (code page 437)
// font, so bytes 0x80..0xFF show their code page 437 characters, and the
// codes that the line-drawing set produces below 0x20 show line-drawing and
// control-picture glyphs. Other control bytes map to themselves and are not
// drawn. Give it to the widget: QuvScreen->GlyphMap = TerminalGlyphMap();
#pragma once

#include <array>

namespace quv {

std::array<char16_t, 256> TerminalGlyphMap();

}  // namespace quv
