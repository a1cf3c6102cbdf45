// Trace conversion throughput through the assembled session, headless: a
// trace file set of a few message modes of the kinds a switch sends, then
// monitor text (an 80-column header per message, its DATA lines and, for one
// mode, its UBUF lines) fed in 64 KiB blocks with conversion on, and the same
// text with conversion off for comparison. Prints figures; asserts nothing.
// Then each kind alone (an eighth of the size each), to show which costs.
//   bench_trace [MiB] [on | 0..4]   (default 64 MiB; on: the mixed conversion
//   run only; a digit: that kind alone, conversion on, for a profiler)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "session/HeadlessTerminal.h"
#include "session/Session.h"
#include "trace/TraceSetBuilder.h"

using quvtest::TFieldSpec;
using quvtest::TTraceSetBuilder;

namespace {

// Monitor text is handed to the session in blocks of this size, so a header or dump line can be
// split across two calls, and the last block is shorter (size - at).
constexpr size_t kBlockSize = 64 * 1024;

// Reads the second field of /proc/self/statm (resident pages) and multiplies it by the page size;
// if the file cannot be read, both fields stay 0 and the result is 0.
long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// ------------------------------------------------------------ the trace file set

// The kinds of message in the text, in about equal shares.
enum TKind : int { kWordsBytes, kNamedRangeSet, kArrayOfStructures, kCase, kUserBuffer, kKindCount };

// Indexed by TKind; main prints these and uses them to label a single-kind run chosen by a digit.
const char* const kKindNames[kKindCount] = {
    "TRUNK_REPORT  structure of 192 WORD/BYTE fields",
    "LINE_STATUS   named range (synonym), set, array of named range values",
    "ROUTE_TABLE   array of 32 eight-byte structures",
    "CALL_EVENT    CASE on its first byte, then an array of words",
    "ALARM_MSG     8-byte header + user buffer (array of structures)",
};

// Four message numbers per kind: 100..103 for the first, 200..203, ...
constexpr uint32_t kNumbersPerKind = 4;
// For example, kind 2 and j 3 give 303; MakeText prints the number with %05u, so it must stay
// within five digits.
uint32_t MessageNumber(int kind, uint32_t j) { return 100u * static_cast<uint32_t>(kind + 1) + j; }

// Dir is the temporary folder that main removes at the end, Base is the path passed to the
// builder's Write as the set's base, and Vardo is a folder path ending in '/'.
struct TSet {
  std::string Dir;
  std::string Base;
  std::string Vardo;
};

// Exits the program if the temporary folder cannot be made. Each builder call returns a mode id,
// so a mode must be built before any array, structure or message that uses it.
TSet WriteTraceSet() {
  char folder[] = "/tmp/bench_trace.XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  TSet set{folder, std::string(folder) + "/set", std::string(folder) + "/vardo/"};

  TTraceSetBuilder b;
  const int32_t byte = b.Bin("BYTE", 8);
  const int32_t word = b.Int("WORD");
  const int32_t longWord = b.LongInt("LONG_WORD");
  // Seven names for the values 0..7, so 7 is left without a name; MakeText draws states with
  // below(8) to hit that case too.
  const int32_t state = b.NamedRange("LINE_STATE", 0, 7, 8,
                                     {{"IDLE", 0},
                                      {"SEIZED", 1},
                                      {"DIALLING", 2},
                                      {"RINGING", 3},
                                      {"CONNECTED", 4},
                                      {"RELEASING", 5},
                                      {"BLOCKED", 6}});
  const int32_t stateName = b.Synonym("LINE_STATE_NAME", state);
  const int32_t service = b.Set("SERVICE", {"VOICE", "DATA", "FAX", "", "VIDEO", "TELEX", "PACKET", "ISDN"});

  // A structure of words and bytes: 64 groups of a word and two bytes.
  std::vector<TFieldSpec> trunk;
  // Each group takes four bytes, so 64 groups fill bytes 0..255 with 192 fields: for g = 5,
  // CIRCUIT_05 is at byte 20, SLOT_05 at 22 and CAUSE_05 at 23.
  for (uint16_t g = 0; g < 64; ++g) {
    char n[8];
    std::snprintf(n, sizeof n, "%02u", g);
    trunk.push_back({.Name = std::string("CIRCUIT_") + n, .Mode = word, .Byte = static_cast<uint16_t>(4 * g)});
    trunk.push_back({.Name = std::string("SLOT_") + n, .Mode = byte, .Byte = static_cast<uint16_t>(4 * g + 2)});
    trunk.push_back({.Name = std::string("CAUSE_") + n, .Mode = byte, .Byte = static_cast<uint16_t>(4 * g + 3)});
  }
  const int32_t trunkReport = b.Structure("TRUNK_REPORT", trunk);

  // Named range values (through their synonym) and set elements.
  const int32_t history = b.Array("STATE_HISTORY", state, {0, 249});
  const int32_t lineStatus = b.Structure("LINE_STATUS", {
                                                            {.Name = "LINE", .Mode = word, .Byte = 0},
                                                            {.Name = "STATE", .Mode = stateName, .Byte = 2},
                                                            {.Name = "SERVICE", .Mode = service, .Byte = 3},
                                                            {.Name = "PREVIOUS", .Mode = stateName, .Byte = 4},
                                                            {.Name = "MASK", .Mode = byte, .Byte = 5},
                                                            {.Name = "HISTORY", .Mode = history, .Byte = 6},
                                                        });

  // An array of structures.
  const int32_t routeEntry = b.Structure("ROUTE_ENTRY", {
                                                            {.Name = "DEST", .Mode = word, .Byte = 0},
                                                            {.Name = "TRUNK_GROUP", .Mode = byte, .Byte = 2},
                                                            {.Name = "STATE", .Mode = stateName, .Byte = 3},
                                                            {.Name = "COST", .Mode = word, .Byte = 4},
                                                            {.Name = "SERVICE", .Mode = service, .Byte = 6},
                                                            {.Name = "HOPS", .Mode = byte, .Byte = 7},
                                                        });
  // 32 entries of eight bytes each, 256 bytes in all.
  const int32_t routeTable = b.Array("ROUTE_TABLE", routeEntry, {0, 31});

  // A CASE structure: its first byte selects the variant at byte 2.
  const int32_t params = b.Array("EVENT_PARAMS", word, {0, 123});
  // The variants all start at byte 2, and EVENT chooses among them: 1, 2 or 3 pick a named
  // variant, and any other value falls to RAW; MakeText writes 1..4 into byte 0.
  const int32_t callEvent = b.Structure(
      "CALL_EVENT", {
                        {.Name = "EVENT", .Mode = byte, .Byte = 0},
                        {.Name = "SEQUENCE", .Mode = byte, .Byte = 1},
                        {.Name = "CALLED_NUMBER", .Mode = longWord, .Byte = 2, .Tag = "EVENT", .CaseValue = 1},
                        {.Name = "RELEASE_CAUSE", .Mode = word, .Byte = 2, .Tag = "EVENT", .CaseValue = 2},
                        {.Name = "NEW_STATE", .Mode = stateName, .Byte = 2, .Tag = "EVENT", .CaseValue = 3},
                        {.Name = "RAW", .Mode = longWord, .Byte = 2, .Flags = quv::fieldflag::Else, .Tag = "EVENT"},
                        {.Name = "CALL_REF", .Mode = word, .Byte = 6},
                        {.Name = "PARAMS", .Mode = params, .Byte = 8},
                    });

  // A message with a user buffer.
  const int32_t alarmHeader = b.Structure("ALARM_HEADER", {
                                                              {.Name = "ALARM_NO", .Mode = word, .Byte = 0},
                                                              {.Name = "SEVERITY", .Mode = byte, .Byte = 2},
                                                              {.Name = "UNIT", .Mode = byte, .Byte = 3},
                                                              {.Name = "RAISED_AT", .Mode = longWord, .Byte = 4},
                                                          });
  const int32_t alarmEntry = b.Structure("ALARM_ENTRY", {
                                                            {.Name = "CODE", .Mode = word, .Byte = 0},
                                                            {.Name = "COUNT", .Mode = word, .Byte = 2},
                                                            {.Name = "STATE", .Mode = stateName, .Byte = 4},
                                                            {.Name = "SPARE", .Mode = byte, .Byte = 5},
                                                            {.Name = "VALUE", .Mode = word, .Byte = 6},
                                                        });
  // Read from the user buffer of the ALARM messages: 32 eight-byte entries.
  const int32_t alarmList = b.Array("ALARM_LIST", alarmEntry, {0, 31});

  // Both arrays are indexed by TKind, so their order must follow the enum.
  const int32_t modes[kKindCount] = {trunkReport, lineStatus, routeTable, callEvent, alarmHeader};
  const char* const names[kKindCount] = {"TRUNK_REP", "LINE_STAT", "ROUTES", "CALL_EVENT", "ALARM"};  // 10 at most
  // Each kind's four numbers all share one mode and one name; only the ALARM numbers also get a
  // user buffer mode.
  for (int k = 0; k < kKindCount; ++k) {
    for (uint32_t j = 0; j < kNumbersPerKind; ++j) {
      b.Message(MessageNumber(k, j), modes[k]);
      b.MessageName(MessageNumber(k, j), names[k]);
      if (k == kUserBuffer) b.UserBuffer(MessageNumber(k, j), alarmList);
    }
  }
  // Feed points the session at these two paths through TraceFileName and VardoDirectory.
  b.Build().Write(set.Base, set.Vardo);
  return set;
}

// ------------------------------------------------------------ the monitor text

std::string Columns(std::initializer_list<std::pair<size_t, std::string>> parts) {
  // Columns are 1-based. Each text overwrites exactly its own width: for example, the 11-character
  // time at column 70 fills indexes 69..79, the last ones of the line.
  std::string line(80, ' ');
  for (const auto& [col, text] : parts) line.replace(col - 1, text.size(), text);
  return line;
}

// Uppercase and zero-padded to at least `digits`; a wider value keeps all of its digits.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Dump lines of eight words each (low byte first), the last one shorter.
void AppendDump(std::string& out, const char* keyword, const std::vector<uint8_t>& bytes, size_t& lines) {
  // Reads bytes in pairs (w and w + 1), so the byte count must be even, and every size MakeText
  // makes is. For example, 50 bytes give three full lines and one line of a single word.
  for (size_t i = 0; i < bytes.size(); i += 16) {
    out += keyword;
    for (size_t w = i; w < bytes.size() && w < i + 16; w += 2) {
      if (w > i) out += ' ';
      out += Hex(static_cast<uint32_t>(bytes[w] | (bytes[w + 1] << 8)), 4);
    }
    out += "\r\n";
    ++lines;
  }
}

// PerKind counts messages of each kind, and BytesPerKind counts their bytes, header line included.
struct TText {
  std::string Bytes;
  size_t Messages = 0;
  size_t DumpLines = 0;
  size_t HeaderLines = 0;
  std::array<size_t, kKindCount> PerKind{};
  std::array<size_t, kKindCount> BytesPerKind{};
};

// onlyKind >= 0: every message of that kind.
TText MakeText(size_t target, int onlyKind = -1) {
  TText t;
  t.Bytes.reserve(target + 4096);
  // A fixed seed gives the same text on every run, so figures from different runs can be compared.
  std::mt19937 rng(20240611);
  auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  uint32_t centiseconds = 0;
  std::vector<uint8_t> data, userBuffer;
  // Stops only once the target is reached, so the text ends up to one message past it; the extra
  // 4096 reserved bytes cover that.
  while (t.Bytes.size() < target) {
    const int drawn = static_cast<int>(below(kKindCount));
    const int kind = onlyKind >= 0 ? onlyKind : drawn;
    const uint32_t number = MessageNumber(kind, below(kNumbersPerKind));
    // 4 to 16 dump lines: the header's length has two hexadecimal digits.
    const uint32_t lines = 4 + below(13);
    // With 16 lines, a full last line would make 16 * 15 + 16 = 256 bytes, or 0x100, which is
    // three hex digits; capping at 7 words keeps the largest at 254 (FE).
    const auto wordsOnLast = [&](uint32_t n) { return n == 16 ? 1 + below(7) : 1 + below(8); };
    size_t dataBytes = 0, bufferBytes = 0;
    if (kind == kUserBuffer) {
      dataBytes = 8;
      // Example: lines = 5 gives 48 + 2..16 bytes, which is four UBUF lines, and the header length
      // is 8 + 8 = 16, written as "10".
      bufferBytes = 16 * (lines - 2) + 2 * (1 + below(8));  // lines - 1 UBUF lines
    } else {
      // Example: lines = 4 gives 48 + 2..16 bytes, which is 50..64 bytes in four DATA lines; a
      // 50-byte message shows length "32".
      dataBytes = 16 * (lines - 1) + 2 * wordsOnLast(lines);
    }
    data.resize(dataBytes);
    for (uint8_t& x : data) x = static_cast<uint8_t>(rng());
    userBuffer.resize(bufferBytes);
    for (uint8_t& x : userBuffer) x = static_cast<uint8_t>(rng());
    if (kind == kCase) data[0] = static_cast<uint8_t>(1 + below(4));  // 4: the ELSE variant
    // Named range values mostly named: below 8, one of them without a name.
    auto stateAt = [&](std::vector<uint8_t>& v, size_t at) {
      if (at < v.size()) v[at] = static_cast<uint8_t>(below(8));
    };
    // Bytes 2 and 4 are STATE and PREVIOUS, and byte 6 onward is HISTORY.
    if (kind == kNamedRangeSet) {
      for (size_t i = 6; i < data.size(); ++i) stateAt(data, i);
      stateAt(data, 2);
      stateAt(data, 4);
    }
    // STATE sits at byte 3 of each route entry, and in an alarm entry it sits at byte 4.
    if (kind == kArrayOfStructures)
      for (size_t i = 3; i < data.size(); i += 8) stateAt(data, i);
    if (kind == kUserBuffer)
      for (size_t i = 4; i < userBuffer.size(); i += 8) stateAt(userBuffer, i);

    const uint32_t length = static_cast<uint32_t>(dataBytes + (kind == kUserBuffer ? 8 : 0));
    ++centiseconds;
    // Wraps after a day of centiseconds; for example, 370105 prints as 01:01:41.05.
    const uint32_t cs = centiseconds % 8640000u;
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u.%02u", cs / 360000u, cs / 6000u % 60u, cs / 100u % 60u, cs % 100u);
    char src[16], dst[16];
    std::snprintf(src, sizeof src, "%04X_%04X", below(0x10000), below(0x10000));
    std::snprintf(dst, sizeof dst, "%04X_%04X", below(0x10000), below(0x10000));
    const bool buffer = kind == kUserBuffer;
    char name[8];
    std::snprintf(name, sizeof name, "%05u", number);
    // The 80-column header: number, source, destination, a two-hex-digit length followed by "10",
    // then the buffer fields, filled only for ALARM, a direction that alternates with the counter,
    // and the time.
    t.Bytes += Columns({{1, name},
                        {14, src},
                        {24, dst},
                        {34, Hex(length, 2) + "10"},
                        {39, "2800"},
                        {44, "...."},
                        {49, buffer ? "0042:" + Hex(below(0x10000), 4) : "....:...."},
                        {59, buffer ? Hex(static_cast<uint32_t>(bufferBytes), 4) : "...."},
                        {65, centiseconds % 2 ? "SND" : "RCV"},
                        {70, time}});
    t.Bytes += "\r\n";
    ++t.HeaderLines;
    // Taken after the header, so the difference counts only dump lines; the 82 added below stands
    // for the 80 columns plus CRLF.
    const size_t before = t.Bytes.size();
    AppendDump(t.Bytes, "DATA = ", data, t.DumpLines);
    if (buffer) AppendDump(t.Bytes, "UBUF ", userBuffer, t.DumpLines);
    ++t.Messages;
    ++t.PerKind[static_cast<size_t>(kind)];
    t.BytesPerKind[static_cast<size_t>(kind)] += t.Bytes.size() - before + 82;
  }
  return t;
}

// ------------------------------------------------------------ runs

struct TRun {
  double Seconds = 0;
  double CpuSeconds = 0;
  int32_t BufferLines = 0;
  // Counted over the whole buffer, not only the sampled message.
  size_t Identities = 0;  // "Message identity" lines in the buffer
  // Holds up to kSampleLines lines of one message; SampleLeft counts the lines of that message
  // past that limit.
  std::vector<std::string> Sample;
  size_t SampleLeft = 0;
  std::vector<std::string> Boxes;
  long long Resident = 0;
};

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

constexpr int kSampleKind = kNamedRangeSet;
constexpr size_t kSampleLines = 40;

// Builds a new session for each run, so every run starts with an empty buffer. With set null, no
// trace settings are made and conversion is never switched on, which gives the comparison run.
// Only the feeding loop is timed.
TRun Feed(const TText& text, const TSet* set) {
  TRun r;
  quv::TReplyHost host;
  quv::TSession session(host);
  session.Settings.Emulation = quv::etKestal;
  if (set) {
    session.Settings.TraceFileName.assign(set->Base);
    session.Settings.VardoDirectory.assign(set->Vardo);
    session.Settings.DisplayMsgHeader = 1;
    session.Settings.DisplayMsgBuffer = 1;
  }
  session.StartHeadless();
  // Conversion is switched on after StartHeadless. If it fails, the program exits and reports the
  // first message the host collected, if there is one.
  if (set && !session.SetTraceConversion(true)) {
    std::fprintf(stderr, "bench_trace: conversion did not go on (%zu boxes%s%s)\n", host.Messages.size(),
                 host.Messages.empty() ? "" : ": ", host.Messages.empty() ? "" : host.Messages.front().c_str());
    std::exit(1);
  }
  const auto* data = reinterpret_cast<const uint8_t*>(text.Bytes.data());
  const size_t size = text.Bytes.size();
  const auto t0 = std::chrono::steady_clock::now();
  // std::clock counts this process's CPU time, while steady_clock counts wall time.
  const std::clock_t c0 = std::clock();
  for (size_t at = 0; at < size; at += kBlockSize)
    quv::FeedReceived(session, data + at, std::min(kBlockSize, size - at));
  const std::clock_t c1 = std::clock();
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.CpuSeconds = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC;
  // Measured while the session and its buffer are still alive.
  r.Resident = ResidentBytes();
  r.BufferLines = session.Screen.Count();
  r.Boxes = host.Messages;

  // One whole message from the buffer, of the kind with names to show: its
  // header lines and its values, up to the next message.
  char wanted[40];
  // Example: kind 1, j 0 gives "Message identity       = 00200". Only number 200 matches, not
  // 201..203.
  std::snprintf(wanted, sizeof wanted, "Message identity       = %05u", MessageNumber(kSampleKind, 0));
  bool inMessage = false, sampled = false;
  // The sample starts at the first matching identity line and ends at the next identity line, or
  // at the end of the buffer; once it is taken, the loop only goes on counting identities.
  for (int32_t i = 0; i < r.BufferLines; ++i) {
    const std::string line = quv::TrimmedLine(session.Screen, i);
    const bool identity = StartsWith(line, "Message identity");
    if (identity) ++r.Identities;
    if (sampled) continue;
    if (identity && inMessage) {
      sampled = true;
      continue;
    }
    if (identity && StartsWith(line, wanted)) inMessage = true;
    if (inMessage) {
      if (r.Sample.size() < kSampleLines)
        r.Sample.push_back(line);
      else
        ++r.SampleLeft;
    }
  }
  // Switched off before the session goes out of scope; the result was already taken.
  if (set) session.SetTraceConversion(false);
  return r;
}

// Megabytes here are decimal (1e6 bytes), and the CPU rate prints 0 when the clock shows no CPU
// time.
void Print(const char* name, const TText& text, const TRun& r) {
  const double mb = static_cast<double>(text.Bytes.size()) / 1e6;
  std::printf(
      "%-16s %7.1f MB in %7.3f s: %7.1f MB/s wall, %7.1f MB/s CPU, %9.0f messages/s, %d buffer lines, "
      "resident %.0f MiB\n",
      name, mb, r.Seconds, mb / r.Seconds, r.CpuSeconds > 0 ? mb / r.CpuSeconds : 0.0,
      static_cast<double>(text.Messages) / r.Seconds, static_cast<int>(r.BufferLines),
      static_cast<double>(r.Resident) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
  // The size is in MiB, so the text target is mib << 20 bytes; for example, 64 gives 67108864.
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 64;
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool onOnly = mode == "on";
  const TSet set = WriteTraceSet();
  // A single digit 0..4 runs only that kind, with conversion on, and returns before the mixed and
  // off runs.
  if (mode.size() == 1 && mode[0] >= '0' && mode[0] < '0' + kKindCount) {
    const TText alone = MakeText(mib << 20, mode[0] - '0');
    const TRun r = Feed(alone, &set);
    Print(kKindNames[mode[0] - '0'], alone, r);
    std::filesystem::remove_all(set.Dir);
    return 0;
  }

  // Generation is timed apart from the runs, so it does not enter their rates.
  const auto g0 = std::chrono::steady_clock::now();
  const TText text = MakeText(mib << 20);
  const double generated = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
  std::printf("monitor text: %.1f MB (%.1f MiB), %zu messages, %zu header lines, %zu dump lines, made in %.2f s\n",
              static_cast<double>(text.Bytes.size()) / 1e6, static_cast<double>(text.Bytes.size()) / (1 << 20),
              text.Messages, text.HeaderLines, text.DumpLines, generated);
  for (int k = 0; k < kKindCount; ++k)
    std::printf("  %6zu messages (%4.1f%%, %5.1f MB) %s\n", text.PerKind[static_cast<size_t>(k)],
                100.0 * static_cast<double>(text.PerKind[static_cast<size_t>(k)]) / static_cast<double>(text.Messages),
                static_cast<double>(text.BytesPerKind[static_cast<size_t>(k)]) / 1e6, kKindNames[k]);

  const TRun on = Feed(text, &set);
  Print("conversion on", text, on);
  // Compares the decoded message headers in the buffer with the messages that were sent, and gives
  // the buffer lines per message.
  std::printf("  %zu decoded message headers in the buffer (of %zu messages sent); %.1f buffer lines per message\n",
              on.Identities, text.Messages, static_cast<double>(on.BufferLines) / static_cast<double>(text.Messages));
  if (!on.Boxes.empty()) std::printf("  %zu message boxes, the first: %s\n", on.Boxes.size(), on.Boxes.front().c_str());
  // Judged by the process's own CPU time: on a shared machine the wall time
  // also counts what other programs took.
  const double cpuRate = on.CpuSeconds > 0 ? static_cast<double>(text.Bytes.size()) / 1e6 / on.CpuSeconds : 0.0;
  std::printf("  target: 50 MB/s of monitor text with conversion on (CPU time): %s\n",
              cpuRate >= 50.0 ? "reached" : "NOT reached");
  std::printf("  one decoded message from the buffer:\n");
  for (const std::string& line : on.Sample) std::printf("    |%s\n", line.c_str());
  if (on.SampleLeft > 0) std::printf("    ... and %zu more lines of this message\n", on.SampleLeft);

  // With "on", the run stops here and skips the off run and the per-kind runs.
  if (!onOnly) {
    const TRun off = Feed(text, nullptr);
    Print("conversion off", text, off);

    std::printf("each kind alone, conversion on:\n");
    for (int k = 0; k < kKindCount; ++k) {
      // Each kind gets a new text of one eighth of the size; the seed is the same, but only that
      // kind is written.
      const TText alone = MakeText((mib << 20) / 8, k);
      const TRun r = Feed(alone, &set);
      const double mb = static_cast<double>(alone.Bytes.size()) / 1e6;
      std::printf("  %-12.12s %6.1f MB: %6.1f MB/s wall, %6.1f MB/s CPU, %8.0f messages/s, %6.1f lines per message\n",
                  kKindNames[k], mb, mb / r.Seconds, r.CpuSeconds > 0 ? mb / r.CpuSeconds : 0.0,
                  static_cast<double>(alone.Messages) / r.Seconds,
                  static_cast<double>(r.BufferLines) / static_cast<double>(alone.Messages));
    }
  }
  std::error_code ignored;
  // With an error_code, a failure to remove the folder is reported there and is not thrown.
  std::filesystem::remove_all(set.Dir, ignored);
  return 0;
}
