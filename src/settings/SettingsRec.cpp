/*
 * Converts TSettingsRec to and from its fixed little-endian byte image, and supplies the default
 * record and a few values derived from fields. VisitSettingsFields hands over each field with its
 * byte offset. Decode and encode place a fresh TReader or TWriter at that offset, so each field's
 * position comes from the visitor, not from the order of the reads. SettingsLayout measures each
 * field by encoding it into scratch space. Bytes that no field covers are written as zero.
 */
#include "settings/SettingsRec.h"

#include <type_traits>

namespace quv {

namespace {

// Little-endian codec for each field type of the record.
struct TReader {
  const uint8_t* P;

  void Get(uint8_t& v) { v = *P++; }
  void Get(uint16_t& v) {
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    v = static_cast<uint16_t>(P[0] | (P[1] << 8));
    P += 2;
  }
  void Get(uint32_t& v) {
    v = static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
        (static_cast<uint32_t>(P[3]) << 24);
    P += 4;
  }
  // Read as unsigned and then converted, so the bytes FF FF FF FF give -1.
  void Get(int32_t& v) {
    uint32_t u;
    Get(u);
    v = static_cast<int32_t>(u);
  }
  template <size_t N>
  void Get(TShortString<N>& s) {
    // The length is read, then every element of Chars regardless of its value, so a string's
    // encoded size is fixed whatever its length.
    Get(s.Len);
    for (auto& c : s.Chars) Get(c);
  }
  void Get(TAttrEntry& a) {
    Get(a.Foreground);
    Get(a.Background);
    Get(a.Style);
    Get(a.Size);
    for (auto& b : a.Reserved) Get(b);
  }
  void Get(TTriggerEntry& t) {
    Get(t.MsgNumber);
    Get(t.DataOffset);
    Get(t.Mask);
    Get(t.Value);
  }
  // Arrays are coded element by element in index order, using each element's own overload.
  template <class T, size_t N>
  void Get(std::array<T, N>& a) {
    for (auto& e : a) Get(e);
  }
};

struct TWriter {
  uint8_t* P;

  // Mirrors TReader field for field, so encoding and then decoding a record reproduces it.
  void Put(uint8_t v) { *P++ = v; }
  void Put(uint16_t v) {
    *P++ = static_cast<uint8_t>(v);
    *P++ = static_cast<uint8_t>(v >> 8);
  }
  void Put(uint32_t v) {
    for (int i = 0; i < 4; ++i) *P++ = static_cast<uint8_t>(v >> (8 * i));
  }
  void Put(int32_t v) { Put(static_cast<uint32_t>(v)); }
  template <size_t N>
  void Put(const TShortString<N>& s) {
    Put(s.Len);
    for (auto c : s.Chars) Put(c);
  }
  void Put(const TAttrEntry& a) {
    Put(a.Foreground);
    Put(a.Background);
    Put(a.Style);
    Put(a.Size);
    for (auto b : a.Reserved) Put(b);
  }
  void Put(const TTriggerEntry& t) {
    Put(t.MsgNumber);
    Put(t.DataOffset);
    Put(t.Mask);
    Put(t.Value);
  }
  template <class T, size_t N>
  void Put(const std::array<T, N>& a) {
    for (const auto& e : a) Put(e);
  }
};

// Encoded size of a field, measured by encoding it once.
template <class T>
size_t EncodedSizeOf(const T& field) {
  // The scratch buffer is as large as the whole record, so any single field of it fits.
  std::array<uint8_t, kSettingsRecSize> scratch{};
  TWriter w{scratch.data()};
  w.Put(field);
  return static_cast<size_t>(w.P - scratch.data());
}

TAttrEntry Attr(TColor fg, TColor bg, uint8_t style, uint8_t size) {
  TAttrEntry a;
  a.Foreground = fg;
  a.Background = bg;
  a.Style = style;
  a.Size = size;
  return a;
}

}  // namespace

TSettingsRec DefaultSettings() {
  TSettingsRec s;  // every field starts at 0
  s.ComPort = 0;
  s.BaudRate = 6;  // 9600
  s.DataBits = 4;  // 8 bits
  s.Reserved253 = 3;
  s.Wrap = 1;
  s.BackSpaceSends = 1;
  // Stops every eight columns from 9 to 129 (indices 8, 16 … 128), sixteen in all.
  for (int col = 9; col <= 129; col += 8) s.TabStops[static_cast<size_t>(col - 1)] = 1;
  s.DisplayMsgBuffer = 1;
  s.DisplayUserBuffer = 1;
  s.VerboseConversion = 1;
  s.Reserved556 = {1, 1};
  s.ConvertSetElements = 1;
  s.ColTurnsMiniTrace = 1;
  s.ForegroundColor = clBlack;
  s.BackgroundColor = clWhite;
  s.BlinkColor = clRed;
  s.ReservedColor884 = 255;
  s.MarkForegroundColor = clWhite;
  s.MarkBackgroundColor = clBlue;
  s.ReservedColor896 = clWhite;
  s.ReservedColor900 = clYellow;
  s.BookmarkForegroundColor = clWhite;
  s.BookmarkBackgroundColor = clGreen;
  s.FontStyle = 0;
  s.FontName.assign("Courier New", 40);
  s.FontSize = 8;
  // The attribute entries copy the font size and colours set just above, so those fields have to
  // be assigned first.
  const uint8_t size = static_cast<uint8_t>(s.FontSize);
  const TColor bg = s.BackgroundColor;
  const TColor fg = s.ForegroundColor;
  s.IEAttr = Attr(clBlue, bg, fsBold, size);
  s.DSS1MsgAttr = Attr(clGreen, bg, fsBold, size);
  s.SndRcvAttr = Attr(fg, bg, 0, size);
  s.MbidAttr = Attr(clBlue, bg, fsBold, size);
  s.VmiAttr = Attr(clGreen, bg, fsBold, size);
  s.DataAttr = Attr(fg, bg, 0, size);
  s.ErrorAttr = Attr(clRed, bg, fsBold, size);
  s.MsgAttr = Attr(fg, bg, fsBold, size);
  s.IndicatorAttr = Attr(fg, bg, fsBold, size);
  s.TriggerMode = 2;
  s.Reserved745 = 1;
  // Each trigger entry gets mask 0xFFFF with the other fields 0.
  for (auto& t : s.TriggerEntry) t = TTriggerEntry{0, 0, 0xFFFF, 0};
  s.TriggerAction = 9;
  s.CharDelay = 0;
  s.LineDelay = 1;
  s.WaitChar = 3;  // ETX
  s.EndOfLine = 2;
  s.Reserved1120 = 9;
  s.Reserved1121 = 15;
  s.MaxEchoDelay = 6;
  s.PadsRetries = 3;
  s.PadsDelay = 2;
  s.ImprovedProtocol = 1;
  s.DialString.assign("ATDP 9,");
  s.HangUpString.assign("<P:20>+++<P:20>ATH<CR>");
  s.VardoDirectory.assign("C:\\VARDO\\");
  s.PortIndex = 5;  // Telnet
  s.StatusBarVisible = 1;
  s.ToolBarVisible = 1;
  s.KestalToolBarVisible = 1;
  s.SoftKeyBarVisible = 1;
  s.WindowLeft = 5;
  s.WindowTop = 5;
  s.WindowHeight = 492;
  s.WindowWidth = 825;
  s.PrintRangeSetting = 1;
  s.LazyScroll = 1;
  s.AnswerBack.assign("<2>AIVT@@   <13><4>");
  s.TelnetPort = 23;
  s.ReservedColors13884.fill(clWhite);
  return s;
}

TSettingsRec DecodeSettings(const TSettingsBytes& bytes) {
  TSettingsRec rec;
  // The field name is not needed here; each field is decoded from its own offset.
  VisitSettingsFields(rec, [&](size_t offset, const char*, auto& field) {
    TReader r{bytes.data() + offset};
    r.Get(field);
  });
  return rec;
}

TSettingsBytes EncodeSettings(const TSettingsRec& rec) {
  // Zero-initialised, so the gaps between fields encode as zero.
  TSettingsBytes bytes{};
  VisitSettingsFields(rec, [&](size_t offset, const char*, const auto& field) {
    TWriter w{bytes.data() + offset};
    w.Put(field);
  });
  return bytes;
}

std::vector<TFieldSpan> SettingsLayout() {
  std::vector<TFieldSpan> spans;
  TSettingsRec rec;
  // The default record only supplies field types and offsets; the values themselves do not affect
  // the sizes measured.
  VisitSettingsFields(rec, [&](size_t offset, const char* name, const auto& field) {
    spans.push_back(TFieldSpan{offset, EncodedSizeOf(field), name});
  });
  return spans;
}

uint32_t BaudRateValue(const TSettingsRec& s) {
  // An index past the table falls back to 9600.
  return s.BaudRate < kBaudRates.size() ? kBaudRates[s.BaudRate] : 9600;
}

// Codes 0..4 mean 4..8 bits (the default 4 means 8). Any larger code also gives 8.
unsigned DataBitsValue(const TSettingsRec& s) { return s.DataBits <= 4 ? 4u + s.DataBits : 8u; }

// Only the exact value 1 selects 132 columns; any other value gives 80.
unsigned ScreenColumns(const TSettingsRec& s) { return s.WideScreen == 1 ? 132u : 80u; }

bool TabStopAt(const TSettingsRec& s, int column) {
  // Columns are 1-based. Anything outside 1..132 is reported as no stop, without indexing the
  // array.
  return column >= 1 && column <= 132 && s.TabStops[static_cast<size_t>(column - 1)] != 0;
}

}  // namespace quv
