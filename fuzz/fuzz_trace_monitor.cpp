// Monitor text with trace decoding on, through the assembled session: the
// line collector, the three header layouts, DATA/BUFF/UBUF/WOR/BYT lines and
// the conversion of what they collect, with a small trace file set of every
// kind of mode, DSS1 and MBID messages, and as the first byte chooses MINI
// trace, the trigger and error conversion. The terminal must stay sound, as
// for any received text.
#include <algorithm>

#include "FuzzSupport.h"
#include "session/HeadlessTerminal.h"
#include "trace/TraceSetBuilder.h"

namespace {

std::string TraceSet() {
  static const std::string base = [] {
    quvtest::TTraceSetBuilder b;
    const int32_t byte = b.Bin("BYTE", 8);
    const int32_t word = b.Int("WORD");
    const int32_t state = b.NamedRange("STATE", 0, 3, 8, {{"IDLE", 0}, {"BUSY", 1}, {"", 2}});
    const int32_t service = b.Set("SERVICE", {"VOICE", "DATA", "", "FAX"});
    const int32_t list = b.Array("LIST", word, {0, 7});
    const int32_t inner = b.Structure("INNER", {{.Name = "A", .Mode = byte, .Byte = 0}, {.Name = "S", .Mode = state, .Byte = 1}});
    const int32_t table = b.Array("TABLE", inner, {0, 3});
    const int32_t msg = b.Structure("MSG", {
                                               {.Name = "KIND", .Mode = byte, .Byte = 0},
                                               {.Name = "ONE", .Mode = word, .Byte = 2, .Tag = "KIND", .CaseValue = 1},
                                               {.Name = "TWO", .Mode = service, .Byte = 2, .Tag = "KIND", .CaseValue = 2},
                                               {.Name = "LIST", .Mode = list, .Byte = 4},
                                               {.Name = "TABLE", .Mode = table, .Byte = 20},
                                           });
    for (uint32_t n = 1; n <= 4; ++n) b.Message(n, msg);
    b.UserBuffer(3, table);
    b.Message(5, quv::msgentry::Dss1);
    b.Message(6, quv::msgentry::MbidList);
    b.Message(7, quv::msgentry::NoMode);
    b.Mbid(114, true, msg);
    b.Mbid(115, false, -1);
    b.MbidName(114, "MBID_114");
    b.MessageName(5, "DSS1_MSG");
    b.ErrorText(0x42, "A SAMPLE ERROR");
    const std::string dir = quvfuzz::Folder().File("");
    b.Build().Write(dir + "set", dir + "vardo/");
    return dir + "set";
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  quv::TReplyHost host;
  quv::TSession s(host);
  s.Settings.Emulation = quv::etKestal;
  s.Settings.TraceFileName.assign(TraceSet());
  s.Settings.VardoDirectory.assign(quvfuzz::Folder().File("vardo/"));
  s.Settings.DisplayMsgHeader = 1;
  s.Settings.DisplayMsgBuffer = data[0] & 1;
  s.Settings.DisplayUserBuffer = (data[0] >> 1) & 1;
  s.Settings.VerboseConversion = (data[0] >> 2) & 1;
  quv::StartHeadlessTerminal(s);
  if (!s.SetTraceConversion(true)) std::abort();
  if (data[0] & 0x40) s.SetMiniTrace(true);
  if (data[0] & 0x80) s.SetErrorConversion(true);
  if ((data[0] & 0xC0) == 0xC0) s.SetTrigger(true);
  const size_t block = 1 + static_cast<size_t>((data[0] >> 3) & 7) * 97;
  int32_t lines = s.Screen.Count();
  for (size_t at = 1; at < size; at += block) {
    quv::FeedReceived(s, data + at, std::min(block, size - at));
    const quv::TTerminalState& st = s.Terminal.State;
    QUV_FUZZ_CHECK(st.CursorCol >= 1 && st.CursorCol <= std::max(st.RightCol, st.LineWidth) + 1, "cursor column %d",
                   st.CursorCol);
    QUV_FUZZ_CHECK(st.CursorRow >= 1 && st.CursorRow <= st.ScreenRows, "cursor row %d", st.CursorRow);
    QUV_FUZZ_CHECK(s.Screen.Count() >= lines, "line count fell");
    lines = s.Screen.Count();
  }
  // The idle timer shows what is left.
  for (int tick = 0; tick < 30; ++tick) s.TimerTick();
  s.SetMiniTrace(false);
  s.SetErrorConversion(false);
  s.SetTraceConversion(false);
  return 0;
}
