// Mapping lines, keymap files and the key lookup, without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "keyboard/KeyMap.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;

namespace {

TKeyMapEntry E(std::initializer_list<const char*> mods, uint16_t code, std::string result) {
  TKeyMapEntry e;
  for (const char* m : mods) {
    const std::string s = m;
    if (s == "Ctrl") e.Ctrl = true;
    if (s == "Alt") e.Alt = true;
    if (s == "Shift") e.Shift = true;
    if (s == "Numpad") e.Numpad = true;
    if (s == "Virtual") e.VirtualKey = true;
  }
  e.KeyCode = code;
  e.Result = std::move(result);
  return e;
}

TKeyEvent Key(uint16_t code, uint8_t shift = 0, bool isVirtual = false, bool numeric = false) {
  TKeyEvent k;
  k.Code = code;
  k.Shift = shift;
  k.IsVirtual = isVirtual;
  k.IsNumeric = numeric;
  return k;
}

}  // namespace

// Each line reads to its entry and is written back byte for byte.
TEST(KeyMapLines, GoldenLinesReadAndWriteBackTheSame) {
  struct TCase {
    TLineForm Form;
    std::string Line;
    TKeyMapEntry Entry;
  };
  const TCase cases[] = {
      // Letters: the case is in the code.
      {TLineForm::List, "a[61]#(41)#A", E({}, 0x61, "A")},
      {TLineForm::List, "vk_Shift A[41]#(62)(63)#bc", E({"Shift"}, 0x41, "bc")},
      // "[" and "#" as keys.
      {TLineForm::List, "[[5B]#(1B)(5B)#<027>[", E({}, 0x5B, "\x1b[")},
      {TLineForm::Entry, "#[23]#(23)##", E({}, 0x23, "#")},
      {TLineForm::Entry, "vk_Shift #[23]#(7E)#~", E({"Shift"}, 0x23, "~")},
      // Ctrl, Alt and Shift combinations: the key by its name.
      {TLineForm::List, "vk_Ctrl VK_LBUTTON[01]#(03)#<003>", E({"Ctrl"}, 0x01, "\x03")},
      {TLineForm::List, "vk_Ctrl vk_Shift vk_VirtualKey VK_F5[74]#(1B)(4F)(32)#<027>O2",
       E({"Ctrl", "Shift", "Virtual"}, 0x74, "\x1bO2")},
      {TLineForm::List, "vk_Alt vk_VirtualKey VK_F10[79]#(41)(42)#AB", E({"Alt", "Virtual"}, 0x79, "AB")},
      {TLineForm::Entry, "vk_Ctrl vk_Alt VK_DELETE[2E]#(7F)#\x7f", E({"Ctrl", "Alt"}, 0x2E, "\x7f")},
      {TLineForm::Entry, "vk_Ctrl Undef_2A[2A]#(2A)#*", E({"Ctrl"}, 0x2A, "*")},
      // Keypad keys.
      {TLineForm::List, "vk_Numpad `[60]#(30)(30)#00", E({"Numpad"}, 0x60, "00")},
      {TLineForm::List, "vk_Numpad [0D]#(0D)(0A)#<013><010>", E({"Numpad"}, 0x0D, "\r\n")},
      {TLineForm::Entry, "vk_Ctrl vk_Numpad VK_ADD[6B]#(2B)#+", E({"Ctrl", "Numpad"}, 0x6B, "+")},
      // Virtual keys: by name in the list, as a character in the entry form.
      {TLineForm::List, "vk_VirtualKey VK_F1[70]#(1B)(78)#<027>x", E({"Virtual"}, 0x70, "\x1bx")},
      {TLineForm::Entry, "vk_VirtualKey p[70]#(1B)(78)#<027>x", E({"Virtual"}, 0x70, "\x1bx")},
      {TLineForm::List, "vk_VirtualKey VK_PRIOR[21]#(1B)(5B)(35)(7E)#<027>[5~", E({"Virtual"}, 0x21, "\x1b[5~")},
      {TLineForm::List, "vk_Shift vk_VirtualKey VK_F24[87]##", E({"Shift", "Virtual"}, 0x87, "")},
      // Codes up to 32 (entry form) or 50 (list form) as the bracket alone.
      {TLineForm::Entry, "[0D]#(0D)#<013>", E({}, 0x0D, "\r")},
      {TLineForm::Entry, "2[32]#(32)(32)#22", E({}, 0x32, "22")},
      {TLineForm::List, "[32]#(32)(32)#22", E({}, 0x32, "22")},
      {TLineForm::List, "3[33]#(00)(1F)#<000><031>", E({}, 0x33, std::string("\0\x1f", 2))},
      // Result bytes above 127 stand as themselves in the text part.
      {TLineForm::List, "z[7A]#(E9)(FF)(80)#\xe9\xff\x80", E({}, 0x7A, "\xe9\xff\x80")},
      {TLineForm::List, "\xe9[E9]#(65)#e", E({}, 0xE9, "e")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const TKeyMapEntry read = ParseLine(c.Line);
    EXPECT_EQ(read, c.Entry);
    EXPECT_EQ(EntryToLine(read, c.Form), c.Line);
    // The other form reads back to the same entry as well.
    const TLineForm other = c.Form == TLineForm::List ? TLineForm::Entry : TLineForm::List;
    EXPECT_EQ(ParseLine(EntryToLine(read, other)), c.Entry) << EntryToLine(read, other);
  }
}

TEST(KeyMapLines, KeyNames) {
  const std::pair<uint16_t, const char*> names[] = {
      {1, "VK_LBUTTON[01]"},   {3, "VK_CANCEL[03]"},   {13, "VK_RETURN[0D]"}, {20, "VK_CAPITAL[14]"},
      {27, "VK_ESCAPE[1B]"},   {32, "VK_SPACE[20]"},   {41, "VK_SELECT[29]"}, {42, "Undef_2A[2A]"},
      {47, "VK_HELP[2F]"},     {48, "VK_0[30]"},       {57, "VK_9[39]"},      {58, "Undef_3A[3A]"},
      {65, "VK_A[41]"},        {90, "VK_Z[5A]"},       {93, "VK_APPS[5D]"},   {94, "Undef_5E[5E]"},
      {96, "VK_NUMPAD0[60]"},  {111, "VK_DIVIDE[6F]"}, {112, "VK_F1[70]"},    {135, "VK_F24[87]"},
      {144, "VK_NUMLOCK[90]"}, {145, "VK_SCROLL[91]"}, {246, "VK_ATTN[F6]"},  {254, "VK_OEM_CLEAR[FE]"},
      {255, "Undef_FF[FF]"},   {0, "Undef_00[00]"}};
  for (const auto& [code, name] : names) EXPECT_EQ(KeyName(code), name) << code;
}

// What the modifier words, the first key bracket and the codes part carry.
TEST(KeyMapLines, OnlyTheWordsTheKeyAndTheCodesPartCarryMeaning) {
  // Modifier words count wherever they stand, but in the text part, which
  // shows the result: a result that reads "vk_Alt" stays a result.
  EXPECT_EQ(ParseLine("vk_VirtualKey VK_F2[71]#(41)#vk_Ctrl vk_Alt vk_Shift vk_Numpad"), E({"Virtual"}, 0x71, "A"));
  EXPECT_EQ(ParseLine("VK_F2[71] vk_Ctrl#(41)#"), E({"Ctrl"}, 0x71, "A"));
  EXPECT_EQ(ParseLine("a[61]#(41) vk_Alt vk_Numpad#"), E({"Alt", "Numpad"}, 0x61, "A"));
  const TKeyMapEntry text = E({}, 'v', "vk_Alt vk_Shift");
  EXPECT_EQ(ParseLine(EntryToLine(text)), text);
  // "(" and "[" in the text part are text.
  EXPECT_EQ(ParseLine("b[62]#(41)#x(42)[43]#(44)"), E({}, 0x62, "A"));
  // Lower-case hex digits and blanks between the groups are read.
  EXPECT_EQ(ParseLine("vk_Ctrl VK_K[6b] # (0d) (0A) #"), E({"Ctrl"}, 0x6B, "\r\n"));
  // A line without its text part.
  EXPECT_EQ(ParseLine("c[63]#(43)"), E({}, 0x63, "C"));
}

// Every line reads: what is missing or malformed is empty.
TEST(KeyMapLines, MalformedLinesReadWithTheirMissingPiecesEmpty) {
  struct TCase {
    std::string Line;
    TKeyMapEntry Entry;
  };
  const TCase cases[] = {
      {"hello", E({}, 0, "")},
      {"", E({}, 0, "")},
      {"a[61]", E({}, 0x61, "")},
      {"a[61](41)#A", E({}, 0x61, "")},
      {"a[]#(41)#", E({}, 0, "A")},
      {"a[6G]#(41)#", E({}, 0x06, "A")},
      {"a[61]#(4G)#", E({}, 0x61, "\x04")},
      {"a[61]#41#A", E({}, 0x61, "")},
      {"a[61]#(141)#", E({}, 0x61, "A")},
      {"a[61]#(41#", E({}, 0x61, "A")},
      {"a[61]#()(42)#", E({}, 0x61, "B")},
      {"#x#a[61]#(41)#", E({}, 0x61, "A")},
      {"a[12345]#(41)#", E({}, 0x2345, "A")},
      {"vk_Ctrl x", E({"Ctrl"}, 0, "")},
      {"x vk_Shift[41]", E({"Shift"}, 0x41, "")},
      {"[41]vk_Alt#(42)", E({"Alt"}, 0x41, "B")},
      {"(41)#(42)#", E({}, 0, "B")},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseLine(c.Line), c.Entry) << c.Line;
  // At most 255 result bytes.
  std::string codes;
  for (int i = 0; i < 255; ++i) codes += "(41)";
  EXPECT_EQ(ParseLine("a[61]#" + codes + "#").Result, std::string(255, 'A'));
  EXPECT_EQ(ParseLine("a[61]#" + codes + "(42)#").Result, std::string(255, 'A'));
}

TEST(KeyMapLookup, FirstMatchWinsAndFlagsMustAgree) {
  const TKeyMapList list = {
      E({}, 'e', "plain e"),
      E({"Virtual"}, 0x70, "F1"),
      E({"Shift", "Virtual"}, 0x70, "Shift F1"),
      E({}, 'A', "capital"),
      E({}, 'a', "small"),
      E({}, 'a', "second a"),
      E({"Ctrl"}, 0x01, "ctrl a"),
      E({"Numpad"}, 0x0D, "keypad enter"),
  };
  struct TCase {
    TKeyEvent Key;
    std::optional<std::string> Want;
  };
  const TCase cases[] = {
      {Key('e'), "plain e"},
      // The keypad key with the same code is another key.
      {Key(0x65, 0, false, true), std::nullopt},
      {Key(0x70, 0, true), "F1"},
      {Key(0x70, ks::Shift, true), "Shift F1"},
      {Key(0x70, ks::Ctrl, true), std::nullopt},
      // Plain characters: Shift is in the code, not compared.
      {Key('A', ks::Shift), "capital"},
      {Key('a'), "small"},
      {Key('a', ks::Shift), "small"},
      {Key(0x01, ks::Ctrl), "ctrl a"},
      {Key(0x01, ks::Ctrl | ks::Shift), std::nullopt},
      {Key(0x01), std::nullopt},
      {Key(0x0D, 0, false, true), "keypad enter"},
      {Key(0x0D), std::nullopt},
      {Key('b'), std::nullopt},
  };
  for (const TCase& c : cases) {
    TKeyEvent k = c.Key;
    const auto got = TranslateKey(list, k);
    EXPECT_EQ(got, c.Want) << c.Key.Code;
    if (got) {
      // The result is typed as plain characters.
      EXPECT_FALSE(k.IsVirtual || k.IsNumeric || k.IsSpare);
    }
  }
}

// Ctrl and Alt combinations are written with the key's virtual-key code;
// the key types a control character (Ctrl+A types 1) or the letter.
TEST(KeyMapLookup, CtrlAndAltCombinationsMatchByTheVirtualKeyCode) {
  const TKeyMapList list = {
      ParseLine("vk_Ctrl VK_A[41]#(61)#a"), ParseLine("vk_Ctrl vk_Shift VK_Z[5A]#(7A)#z"),
      ParseLine("vk_Ctrl VK_5[35]#(35)#5"), ParseLine("vk_Ctrl VK_SPACE[20]#(20)# "),
      ParseLine("vk_Alt VK_Q[51]#(71)#q"),  ParseLine("vk_Ctrl VK_BACK[08]#(62)#b"),
  };
  struct TCase {
    TKeyEvent Key;
    std::optional<std::string> Want;
  };
  const TCase cases[] = {
      {Key(0x01, ks::Ctrl), "a"},
      {Key(0x01, ks::Ctrl | ks::Shift), std::nullopt},
      {Key(0x1A, ks::Ctrl | ks::Shift), "z"},
      {Key('5', ks::Ctrl), "5"},
      {Key(0x00, ks::Ctrl), " "},
      {Key('q', ks::Alt), "q"},
      {Key('Q', ks::Alt), "q"},
      {Key(0x08, ks::Ctrl), "b"},
      // Without the modifier the same characters are other keys.
      {Key(0x01), std::nullopt},
      {Key('A'), std::nullopt},
      {Key('q'), std::nullopt},
      // A keypad or virtual key with the same code is another key.
      {Key(0x41, ks::Ctrl, true), std::nullopt},
      {Key(0x35, ks::Ctrl, false, true), std::nullopt},
  };
  for (const TCase& c : cases) {
    TKeyEvent k = c.Key;
    EXPECT_EQ(TranslateKey(list, k), c.Want) << c.Key.Code << " " << int(c.Key.Shift);
  }
  // A captured Ctrl+A is kept by its key.
  EXPECT_EQ(EntryToLine(EntryOfKey(Key(0x01, ks::Ctrl))), "vk_Ctrl VK_A[41]##");
}

TEST(KeyMapResultBox, NumberNotation) {
  struct TCase {
    std::string Typed, Codes, Text;
  };
  const TCase cases[] = {
      {"<13>", "(0D)", "<13>"},
      {"<<", "(3C)", "<<"},
      {"a<<b", "(61)(3C)(62)", "a<<b"},
      {"<300>", "(2C)", "<300>"},
      {"<27>x", "(1B)(78)", "<27>x"},
      {"<1x", "(78)", "<1x"},
      {std::string("\r\t", 2), "(0D)(09)", "<013><009>"},
      {"\xe9", "(E9)", "\xe9"},
  };
  for (const TCase& c : cases) {
    TResultEntry r;
    for (char ch : c.Typed) r.Type(static_cast<uint8_t>(ch));
    EXPECT_EQ(r.CodesLine(), c.Codes) << c.Typed;
    EXPECT_EQ(r.TextLine(), c.Text) << c.Typed;
    // The line the add dialog makes reads to these bytes.
    const TKeyMapEntry e = ParseLine("vk_VirtualKey VK_F5[74]#" + r.CodesLine() + "#" + r.TextLine());
    EXPECT_EQ(CodesPart(e.Result), c.Codes);
    r.Erase();
    EXPECT_TRUE(r.CodesLine().empty() && r.TextLine().empty());
  }
}

TEST(KeyMapFiles, SavedByteForByteAndLoadedInOrder) {
  TempDir dir;
  const std::vector<std::string> lines = {"vk_VirtualKey VK_F1[70]#(1B)(78)#<027>x", "[[5B]#(7B)#{",
                                          "#[23]#(80)(FF)#\x80\xff"};
  ASSERT_EQ(SaveKeyMapFile(dir.file("k.QKM"), lines), 0u);
  EXPECT_EQ(quvtest::ReadWholeFile(dir.file("k.QKM")),
            "vk_VirtualKey VK_F1[70]#(1B)(78)#<027>x\r\n[[5B]#(7B)#{\r\n#[23]#(80)(FF)#\x80\xff\r\n");
  TKeyMapList list = {E({}, 'q', "old")};
  // The name is trimmed.
  const TKeyMapLoad r = LoadKeyMapFile("  " + dir.file("k.QKM") + " ", list);
  EXPECT_EQ(r.Error, 0u);
  EXPECT_EQ(r.Refused, "");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], E({"Virtual"}, 0x70, "\x1bx"));
  EXPECT_EQ(list[1], E({}, 0x5B, "{"));
  EXPECT_EQ(list[2], E({}, 0x23, "\x80\xff"));
  std::vector<std::string> written;
  for (const auto& e : list) written.push_back(EntryToLine(e, TLineForm::List));
  EXPECT_EQ(written[0], lines[0]);
  EXPECT_EQ(written[1], lines[1]);
}

TEST(KeyMapFiles, EveryLineThatIsNotBlankIsAMapping) {
  TempDir dir;
  quvtest::WriteWholeFile(dir.file("bad.qkm"),
                          "a[61]#(41)#A\r\n\r\nb[62]#(42)#B\r\nthis is no mapping\r\nc[63]#(43)#C\n  \rd[64]#(44)#D");
  TKeyMapList list;
  const TKeyMapLoad r = LoadKeyMapFile(dir.file("bad.qkm"), list);
  EXPECT_EQ(r.Error, 0u);
  EXPECT_EQ(r.Refused, "");
  EXPECT_EQ(list, (TKeyMapList{E({}, 'a', "A"), E({}, 'b', "B"), E({}, 0, ""), E({}, 'c', "C"), E({}, 'd', "D")}));

  // A missing file: the error code, an empty list; an empty name: nothing.
  list = {E({}, 'x', "x")};
  EXPECT_EQ(LoadKeyMapFile(dir.file("missing.qkm"), list).Error, 2u);
  EXPECT_TRUE(list.empty());
  list = {E({}, 'x', "x")};
  EXPECT_EQ(LoadKeyMapFile("   ", list).Error, 0u);
  EXPECT_TRUE(list.empty());
  // A folder that does not exist cannot take a file.
  EXPECT_NE(SaveKeyMapFile(dir.file("no/such/dir/k.qkm"), {"a[61]#(41)#A"}), 0u);
}

// Only a regular file of at most 1 MiB with lines of at most 4 KiB is read:
// a device or a pipe would never end, a huge file is no keymap.
TEST(KeyMapFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.qkm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string full;
  while (full.size() + 14 <= kMaxKeyMapFile) full += "a[61]#(41)#A\r\n";
  full.append(kMaxKeyMapFile - full.size(), ' ');
  quvtest::WriteWholeFile(dir.file("full.qkm"), full);
  quvtest::WriteWholeFile(dir.file("over.qkm"), full + "\n");
  quvtest::WriteWholeFile(dir.file("longline.qkm"), "a[61]#(41)#A\r\n" + std::string(4097, 'x') + "\r\n");
  quvtest::WriteWholeFile(dir.file("line4k.qkm"), "a[61]#(41)#" + std::string(4096 - 11, 'x') + "\r\n");
  struct TCase {
    std::string Name, Refused;
    size_t Entries;
  };
  const TCase cases[] = {
      {"/dev/zero", "is not a regular file", 0},
      {fifo, "is not a regular file", 0},
      {dir.path(), "is not a regular file", 0},
      {dir.file("over.qkm"), "is larger than 1048576 bytes", 0},
      {dir.file("longline.qkm"), "has a line longer than 4096 bytes (line 2)", 0},
      {dir.file("full.qkm"), "", full.size() / 14},
      {dir.file("line4k.qkm"), "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKeyMapList list = {E({}, 'x', "x")};
    const TKeyMapLoad r = LoadKeyMapFile(c.Name, list);
    EXPECT_EQ(r.Error, 0u);
    EXPECT_EQ(r.Refused, c.Refused);
    EXPECT_EQ(list.size(), c.Entries);
  }
}
