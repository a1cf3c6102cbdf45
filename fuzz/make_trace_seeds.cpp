// Writes the seeds of fuzz_trace_convert into the folder given: trace file
// sets of every kind of mode (.mod, .sem, .syn and .mna as the fuzz target
// reads them, "\n--\n" between the parts) with a message for them.
//   make_trace_seeds FOLDER
#include <fstream>
#include <iostream>
#include <string>

#include "trace/TraceSetBuilder.h"

namespace {

// Finds the image's file by extension. A missing file gives an empty part, so the seed still has
// five parts with every separator in place.
std::string Part(const quvtest::TTraceSetImage& image, const char* ext) {
  const auto it = image.Files.find(ext);
  return it == image.Files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

// Writes the parts in the order fuzz_trace_convert splits them (.mod, .sem, .syn, .mna, then the
// message). Binary mode writes the bytes as they are, with no newline translation.
void Seed(const std::string& path, const quvtest::TTraceSetImage& image, const std::string& message) {
  std::ofstream out(path, std::ios::binary);
  out << Part(image, ".mod") << "\n--\n"
      << Part(image, ".sem") << "\n--\n"
      << Part(image, ".syn") << "\n--\n"
      << Part(image, ".mna") << "\n--\n"
      << message;
}

}  // namespace

int main(int argc, char** argv) {
  // Without exactly one folder argument it prints the usage and exits with 2, writing nothing.
  if (argc != 2) {
    std::cerr << "usage: make_trace_seeds FOLDER\n";
    return 2;
  }
  // The trailing slash lets each seed name be appended directly, e.g. "out" gives "out/plain".
  const std::string folder = std::string(argv[1]) + "/";
  std::string message;
  // 64 bytes of i*7+1. Values past 255 keep their low byte, e.g. i=37 gives 260, stored as 4.
  for (int i = 0; i < 64; ++i) message += static_cast<char>(i * 7 + 1);

  {
    // First set: one mode of each plain kind, placed at fixed byte offsets in one structure.
    quvtest::TTraceSetBuilder b;
    const int32_t byte = b.Bin("BYTE", 8);
    const int32_t word = b.Int("WORD");
    const int32_t flag = b.Bool("FLAG");
    const int32_t text = b.Char("LETTER");
    const int32_t longWord = b.LongInt("LONG");
    const int32_t ptr = b.Ptr("POINTER");
    b.Structure("PLAIN", {{.Name = "B", .Mode = byte, .Byte = 0},
                          {.Name = "W", .Mode = word, .Byte = 1},
                          {.Name = "F", .Mode = flag, .Byte = 3},
                          {.Name = "C", .Mode = text, .Byte = 4},
                          {.Name = "L", .Mode = longWord, .Byte = 5},
                          {.Name = "P", .Mode = ptr, .Byte = 9}});
    Seed(folder + "plain", b.Build(), message);
  }
  {
    quvtest::TTraceSetBuilder b;
    // Only some values get names, so converting the message also meets values that have no name.
    const int32_t state = b.NamedRange("STATE", 0, 7, 8, {{"IDLE", 0}, {"BUSY", 1}, {"GONE", 5}});
    const int32_t name = b.Synonym("STATE_NAME", state);
    // The empty third element name gives the set an unnamed member.
    const int32_t service = b.Set("SERVICE", {"VOICE", "DATA", "", "FAX"});
    const int32_t history = b.Array("HISTORY", state, {0, 9});
    // Two index ranges: a two-dimensional array of set values.
    const int32_t grid = b.Array("GRID", service, {0, 2}, {0, 2});
    b.Structure("NAMED", {{.Name = "S", .Mode = name, .Byte = 0},
                          {.Name = "V", .Mode = service, .Byte = 1},
                          {.Name = "H", .Mode = history, .Byte = 2},
                          {.Name = "G", .Mode = grid, .Byte = 12}});
    Seed(folder + "named", b.Build(), message);
  }
  {
    // Third set: a structure whose fields at byte 1 are chosen by the value of KIND, with an Else
    // field for other values.
    quvtest::TTraceSetBuilder b;
    const int32_t byte = b.Bin("BYTE", 8);
    const int32_t word = b.Int("WORD");
    const int32_t inner = b.Structure("INNER", {{.Name = "A", .Mode = byte, .Byte = 0}, {.Name = "B", .Mode = word, .Byte = 1}});
    const int32_t table = b.Array("TABLE", inner, {0, 5});
    b.Structure("CASES", {{.Name = "KIND", .Mode = byte, .Byte = 0},
                          {.Name = "ONE", .Mode = word, .Byte = 1, .Tag = "KIND", .CaseValue = 1},
                          {.Name = "TWO", .Mode = byte, .Byte = 1, .Tag = "KIND", .CaseValue = 2},
                          {.Name = "OTHER", .Mode = word, .Byte = 1, .Flags = quv::fieldflag::Else, .Tag = "KIND"},
                          {.Name = "ROWS", .Mode = table, .Byte = 3}});
    // The leading byte is KIND. 0x01 matches CaseValue 1 (ONE). 0x07 matches neither 1 nor 2, so
    // the second seed reaches the field marked Else.
    Seed(folder + "cases", b.Build(), std::string("\x01") + message);
    Seed(folder + "cases-else", b.Build(), std::string("\x07") + message);
  }
  return 0;
}
