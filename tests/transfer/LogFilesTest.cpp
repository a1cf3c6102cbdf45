// The log file, the background log, the debug capture and the transfer file
// on real files, a full disk (/dev/full) included; the command file as the
// session reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "session/Session.h"
#include "support/TempDir.h"
#include "transfer/LocalCommands.h"
#include "transfer/LogFiles.h"

using namespace quv;
using quvtest::ReadWholeFile;
using quvtest::TempDir;
using quvtest::WriteWholeFile;

namespace {

// Answers every box with a given button and keeps the texts.
struct Answering : IMessagePrompt {
  // Each box is recorded and answered with Answer, which defaults to mr::Ok, so tests count the
  // boxes shown through Texts.size().
  int Answer = mr::Ok;
  std::vector<std::string> Texts;
  int ShowMessage(const TMessageBox& box) override {
    Texts.push_back(box.Text);
    return Answer;
  }
};

// Prompt is declared before Reporter, so it exists before the constructor hands its address over
// and outlives Reporter. A copy would keep pointing at the original's Prompt.
struct Reporting {
  Answering Prompt;
  TErrorReporter Reporter;
  Reporting() { Reporter.SetPrompt(&Prompt); }
};

// Only the permission bits, masked with 0777; a failed stat gives 0, so a missing file never
// matches 0600.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

// --- the log file ---

TEST(LogFile, OpeningByTheAnswerToAnExistingFile) {
  struct Case {
    const char* Name;
    bool Exists;
    std::string Before;
    int Answer;
    bool Open;
    std::string After;  // after "new" is logged and the log closed
  };
  // Ok appends, dropping a single final Ctrl-Z but keeping one inside the text. Ignore creates the
  // file anew. Cancel leaves the old text, and the LogPut that follows writes nothing.
  const Case cases[] = {
      {"new file", false, "", mr::Ok, true, "new"},
      {"append", true, "old\r\n", mr::Ok, true, "old\r\nnew"},
      {"append over a final Ctrl-Z", true, "old\x1a", mr::Ok, true, "oldnew"},
      {"Ctrl-Z inside stays", true, "o\x1al", mr::Ok, true, "o\x1alnew"},
      {"ignore: created anew", true, "old", mr::Ignore, true, "new"},
      {"cancel: no log", true, "old", mr::Cancel, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Reporting r;
    r.Prompt.Answer = c.Answer;
    const std::string name = dir.file("session.log");
    if (c.Exists) WriteWholeFile(name, c.Before);
    TLogFile log(r.Reporter, nullptr);
    EXPECT_EQ(log.LogOpenFile(name), c.Open);
    log.LogPut(reinterpret_cast<const uint8_t*>("new"), 3);
    log.LogCloseFile();
    EXPECT_EQ(ReadWholeFile(name), c.After);
    // Only an existing file brings up the question, exactly once.
    EXPECT_EQ(r.Prompt.Texts.size(), c.Exists ? 1u : 0u);
    if (c.Exists) {
      EXPECT_EQ(r.Prompt.Texts[0], "File " + name + " already exist!\rDo you wish to append to the existing file?");
    }
  }
}

// The mode must be 0600 both for a new file and for a file recreated, through Ignore, over one
// left at 0644.
TEST(LogFile, NewLogsAreReadableByTheirOwnerOnly) {
  TempDir dir;
  Reporting r;
  TLogFile log(r.Reporter, nullptr);
  ASSERT_TRUE(log.LogOpenFile(dir.file("a.log")));
  log.LogCloseFile();
  EXPECT_EQ(ModeOf(dir.file("a.log")), 0600u);
  // Created anew over a file others could read.
  WriteWholeFile(dir.file("b.log"), "x");
  ::chmod(dir.file("b.log").c_str(), 0644);
  r.Prompt.Answer = mr::Ignore;
  ASSERT_TRUE(log.LogOpenFile(dir.file("b.log")));
  log.LogCloseFile();
  EXPECT_EQ(ModeOf(dir.file("b.log")), 0600u);
}

// Exactly kLogBufferSize bytes fill the buffer without writing it. The next byte makes the full
// buffer go to the file while that byte itself stays buffered, and closing writes it.
TEST(LogFile, TheBufferIsWrittenWhenTheByteAfterAFullOneArrives) {
  TempDir dir;
  Reporting r;
  TLogFile log(r.Reporter, nullptr);
  const std::string name = dir.file("b.log");
  ASSERT_TRUE(log.LogOpenFile(name));
  const std::string block(kLogBufferSize, 'x');
  log.LogPut(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  EXPECT_EQ(ReadWholeFile(name).size(), 0u);
  log.LogPut('y');
  EXPECT_EQ(ReadWholeFile(name), block);
  EXPECT_EQ(log.Buffered(), 1u);
  log.LogCloseFile();
  EXPECT_EQ(ReadWholeFile(name), block + "y");
}

// /dev/full opens but every write fails for lack of space. Three buffers of data plus one byte
// cause repeated flushes, yet logging switches off after the first failure with one box and one
// callback, and closing adds no second box.
TEST(LogFile, AFullDiskSwitchesLoggingOffWithOneMessage) {
  Reporting r;
  int changed = 0;
  TLogFile log(r.Reporter, [&] { ++changed; });
  ASSERT_TRUE(log.LogOpenFile("/dev/full"));
  const std::string block(3 * kLogBufferSize, 'x');
  log.LogPut(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  log.LogPut('z');
  EXPECT_FALSE(log.LogOpen());
  ASSERT_EQ(r.Prompt.Texts.size(), 1u);
  EXPECT_EQ(r.Prompt.Texts[0], "Disk FULL !");
  EXPECT_EQ(changed, 1);
  log.LogCloseFile();
  EXPECT_EQ(r.Prompt.Texts.size(), 1u);
}

// A stamp comes before the first byte of each line, empty lines included, and not once per call:
// "thre" and "e", which arrive in two calls, get a single stamp.
TEST(LogFile, TimeStampsBeginEveryLine) {
  TempDir dir;
  Reporting r;
  TLogFile log(r.Reporter, nullptr);
  log.TimeStamps = true;
  log.StampText = [] { return std::string("[12:34:56.789] "); };
  ASSERT_TRUE(log.LogOpenFile(dir.file("t.log")));
  const std::string shown = "one\r\n\r\ntwo\r\nthre";
  log.LogPut(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
  log.LogPut('e');
  log.LogCloseFile();
  EXPECT_EQ(ReadWholeFile(dir.file("t.log")),
            "[12:34:56.789] one\r\n[12:34:56.789] \r\n[12:34:56.789] two\r\n[12:34:56.789] three");
}

// The default stamp is 15 characters, "[", time fields with ':' at 3 and 6 and '.' at 9, then "]
// ". Only the layout is checked, not the time.
TEST(LogFile, TheLocalTimeStampHasItsFormat) {
  TempDir dir;
  Reporting r;
  TLogFile log(r.Reporter, nullptr);
  log.TimeStamps = true;
  ASSERT_TRUE(log.LogOpenFile(dir.file("t.log")));
  log.LogPut(reinterpret_cast<const uint8_t*>("a\r\n"), 3);
  log.LogCloseFile();
  const std::string text = ReadWholeFile(dir.file("t.log"));
  ASSERT_EQ(text.size(), 15u + 3u);
  EXPECT_EQ(text[0], '[');
  EXPECT_EQ(text[3], ':');
  EXPECT_EQ(text[6], ':');
  EXPECT_EQ(text[9], '.');
  EXPECT_EQ(text.substr(13), "] a\r\n");
}

// --- the background log ---

TEST(BackgroundLog, StartResumeCloseAndTheSetting) {
  // BglStart empties the existing file and gives mode 2. BglClose gives 0, BglResume appends, and
  // opening for playback gives mode 1. The test expects BglStart to follow the setting as changed
  // after construction.
  TempDir dir;
  Reporting r;
  TSettingsRec settings = DefaultSettings();
  settings.BackgroundLogging = 1;
  TBackgroundLog bgl(r.Reporter, settings);
  bgl.Path = dir.file(kBackgroundLogName);
  WriteWholeFile(bgl.Path, "before");
  bgl.BglStart();
  EXPECT_EQ(bgl.BglMode(), 2);
  EXPECT_TRUE(bgl.BglActive());
  EXPECT_EQ(ReadWholeFile(bgl.Path), "");
  EXPECT_EQ(ModeOf(bgl.Path), 0600u);
  bgl.BglPut(reinterpret_cast<const uint8_t*>("abc"), 3);
  bgl.BglClose();
  EXPECT_EQ(ReadWholeFile(bgl.Path), "abc");
  EXPECT_EQ(bgl.BglMode(), 0);
  bgl.BglResume();
  bgl.BglPut(reinterpret_cast<const uint8_t*>("def"), 3);
  bgl.BglClose();
  EXPECT_EQ(ReadWholeFile(bgl.Path), "abcdef");
  // Playback reads the same file.
  const int fd = bgl.BglOpenForPlayback();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(bgl.BglMode(), 1);
  bgl.BglClose();
  // Off: COL does nothing.
  settings.BackgroundLogging = 0;
  bgl.BglStart();
  EXPECT_FALSE(bgl.BglActive());
  EXPECT_EQ(ReadWholeFile(bgl.Path), "abcdef");
  EXPECT_TRUE(r.Prompt.Texts.empty());
}

// More than one buffer of data forces a write within the first BglPut. That failure switches the
// log off, and later puts and the close add no box.
TEST(BackgroundLog, AWriteErrorIsReportedOnce) {
  Reporting r;
  TSettingsRec settings = DefaultSettings();
  settings.BackgroundLogging = 1;
  TBackgroundLog bgl(r.Reporter, settings);
  bgl.Path = "/dev/full";
  bgl.BglStart();
  ASSERT_TRUE(bgl.BglActive());
  const std::string block(kLogBufferSize + 10, 'x');
  bgl.BglPut(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  EXPECT_FALSE(bgl.BglActive());
  bgl.BglPut(reinterpret_cast<const uint8_t*>("more"), 4);
  bgl.BglClose();
  ASSERT_EQ(r.Prompt.Texts.size(), 1u);
  EXPECT_EQ(r.Prompt.Texts[0], "Disk FULL !");
}

// The folder is missing, so opening fails and the mode stays 0. The box names the file by a fixed
// label and its base name, not by its path.
TEST(BackgroundLog, AFileThatCannotBeMadeIsNamed) {
  TempDir dir;
  Reporting r;
  TSettingsRec settings = DefaultSettings();
  settings.BackgroundLogging = 1;
  TBackgroundLog bgl(r.Reporter, settings);
  bgl.Path = dir.file("missing/QUVWIN.BGL");
  bgl.BglStart();
  EXPECT_EQ(bgl.BglMode(), 0);
  ASSERT_EQ(r.Prompt.Texts.size(), 1u);
  EXPECT_EQ(r.Prompt.Texts[0],
            "File access error when trying to open a file.\rThe file = Back ground logging file ( QUVWIN.BGL )");
}

// --- the debug capture ---

TEST(DebugCapture, TheLogHoldsAtMostItsCapacityInItsLayout) {
  struct Case {
    size_t Bytes;
    uint16_t Count;
  };
  // 5 and 16376 bytes are all kept, while 32741 bytes keep 32740. The file holds a 16-bit count,
  // the data bytes, the sent map and two tick arrays. Data byte i holds i, so out[6] is 4, and
  // bytes 0 and 3 were sent (i % 3 == 0), which sets map bits 0 and 3.
  for (const Case c : {Case{5, 5}, Case{16376, 16376}, Case{32741, 32740}}) {
    SCOPED_TRACE(c.Bytes);
    TempDir dir;
    TDebugCapture cap;
    ASSERT_TRUE(cap.CaptureStart());
    EXPECT_FALSE(cap.CaptureStart());
    for (size_t i = 0; i < c.Bytes; ++i)
      cap.CaptureByte(static_cast<uint8_t>(i), i % 3 == 0, static_cast<uint32_t>(1000 + i));
    EXPECT_EQ(cap.CaptureCount(), c.Count);
    EXPECT_EQ(cap.CaptureStop(dir.file(kDebugLogName)), 0u);
    EXPECT_EQ(cap.CaptureState(), 0);
    EXPECT_EQ(ModeOf(dir.file(kDebugLogName)), 0600u);
    const std::string out = ReadWholeFile(dir.file(kDebugLogName));
    ASSERT_EQ(out.size(), 2 + c.Count + kCaptureSentBytes + 2 * kCaptureTicksBytes);
    EXPECT_EQ(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8, c.Count);
    EXPECT_EQ(static_cast<uint8_t>(out[2 + 4]), 4);
    // Byte 3 was sent: bit 3 of the first map byte.
    EXPECT_EQ(static_cast<uint8_t>(out[2 + c.Count]) & 0x0F, 0x09);
    // The tick of the last byte: in the second array from byte 16375 on.
    const size_t last = c.Count - 1u;
    // With 5 bytes, last is 4, so the tick sits 16 bytes into the first array.
    const size_t at = 2 + c.Count + kCaptureSentBytes +
                      (last < kCaptureTicksFirst ? 4 * last : kCaptureTicksBytes + 4 * (last - kCaptureTicksFirst));
    uint32_t tick = 0;
    for (int b = 0; b < 4; ++b) tick |= static_cast<uint32_t>(static_cast<uint8_t>(out[at + b])) << (8 * b);
    EXPECT_EQ(tick, 1000u + last);
  }
}

// --- the transfer file ---

TEST(TransferFile, NewNamesTakeTheFirstFreeDigit) {
  struct Case {
    const char* Name;
    std::vector<std::string> Existing;
    bool Ok;
    std::string Chosen;
  };
  // The last character of the extension becomes the first digit from 0 to 9 with no existing file,
  // and that file is created empty. When all ten exist, the call fails with one box.
  const Case cases[] = {
      {"only the 0 exists", {"data.tx0"}, true, "data.tx1"},
      {"none exists", {}, true, "data.tx0"},
      {"all ten exist", {"data.tx0", "data.tx1", "data.tx2", "data.tx3", "data.tx4", "data.tx5", "data.tx6",
                         "data.tx7", "data.tx8", "data.tx9"},
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Reporting r;
    for (const std::string& e : c.Existing) WriteWholeFile(dir.file(e), "x");
    TTransferFile t(r.Reporter);
    t.TransferName = dir.file("data.txt");
    EXPECT_EQ(t.NewTransferName(), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(t.TransferName, dir.file(c.Chosen));
      EXPECT_TRUE(quvtest::ReadWholeFile(dir.file(c.Chosen)).empty());
    } else {
      ASSERT_EQ(r.Prompt.Texts.size(), 1u);
      EXPECT_EQ(r.Prompt.Texts[0], " Can't rename transfer file. Too many files with the same name.");
    }
    t.TransferClose();
  }
}

// Mode 0 sends an existing file and gives its size. A second open while one is open is refused
// with a box. A file to send that is missing is also reported.
TEST(TransferFile, SendAndReceiveExcludeEachOther) {
  TempDir dir;
  Reporting r;
  WriteWholeFile(dir.file("a.mac"), "abc");
  TTransferFile t(r.Reporter);
  t.TransferName = dir.file("a.mac");
  ASSERT_TRUE(t.TransferOpen(0));
  EXPECT_EQ(t.TransferSize, 3u);
  EXPECT_FALSE(t.TransferOpen(1));
  ASSERT_EQ(r.Prompt.Texts.size(), 1u);
  EXPECT_EQ(r.Prompt.Texts[0], "Snd and rcv can't take place at the same time. Close log file first (LOFF)");
  t.TransferClose();
  t.TransferName = dir.file("none.mac");
  EXPECT_FALSE(t.TransferOpen(0));
  EXPECT_EQ(r.Prompt.Texts.back(), " File " + dir.file("none.mac") + " not found.");
}

TEST(TransferFile, AReceiveIntoAnExistingFile) {
  struct Case {
    const char* Name;
    bool HostStarted;
    THostFileChoice Choice;
    int Answer;
    bool Ok;
    std::string Opened;  // the name written to
    std::string After;   // its content after "new" is written
  };
  // Without a host start, the answer decides: Ok appends over the final Ctrl-Z, Ignore overwrites,
  // and Cancel refuses and leaves the file. With a host start, Ask plus Ok takes a new digit name,
  // and Overwrite or NewName succeed even though Cancel is the answer.
  const Case cases[] = {
      {"append over a final Ctrl-Z", false, THostFileChoice::Ask, mr::Ok, true, "rx.txt", "oldnew"},
      {"overwrite", false, THostFileChoice::Ask, mr::Ignore, true, "rx.txt", "new"},
      {"cancel", false, THostFileChoice::Ask, mr::Cancel, false, "rx.txt", "old\x1a"},
      {"host: OK gives a new name", true, THostFileChoice::Ask, mr::Ok, true, "rx.tx0", "new"},
      {"host: overwrite", true, THostFileChoice::Overwrite, mr::Cancel, true, "rx.txt", "new"},
      {"host: a new name", true, THostFileChoice::NewName, mr::Cancel, true, "rx.tx0", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Reporting r;
    r.Prompt.Answer = c.Answer;
    WriteWholeFile(dir.file("rx.txt"), "old\x1a");
    TTransferFile t(r.Reporter);
    t.TransferName = dir.file("rx.txt");
    ASSERT_EQ(t.TransferOpen(1, c.HostStarted, c.Choice), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(t.TransferState(), 2);
      EXPECT_EQ(t.TransferName, dir.file(c.Opened));
      EXPECT_EQ(::write(t.Descriptor(), "new", 3), 3);
    }
    t.TransferClose();
    // For the cancelled case Opened is rx.txt, whose content must be unchanged.
    EXPECT_EQ(ReadWholeFile(dir.file(c.Opened)), c.After);
  }
}

// --- the command file ---

TEST(CommandFile, EntriesAndTheLinesThatAreRefused) {
  TempDir dir;
  // Fields are split at commas. Leading blanks go, but the blank after "pre:" stays. Name, prefix
  // and skip are upper-cased, the data file is not, the empty line is skipped, and "14H" is read
  // as hexadecimal. Lines with zero length, method 7 or "1x" are refused, one box each, yet
  // loading still succeeds with three entries.
  WriteWholeFile(dir.file("cmd.fil"),
                 "dis, data.dat, 0, 20, pre: , skip\r\n"
                 "\r\n"
                 "num,data.dat,2,14H\r\n"
                 "txt,notes.txt,3,x\r\n"
                 "zero,data.dat,0,0\r\n"
                 "bad,data.dat,7,10\r\n"
                 "nan,data.dat,1,1x\r\n");
  THeadlessHost host;
  Answering prompt;
  host.Answers = &prompt;
  TSession s(host);
  EXPECT_TRUE(s.LoadCommandFile(dir.file("cmd.fil")));
  const auto& e = s.Local->Entries;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].Name, "DIS");
  EXPECT_EQ(e[0].DataFile, "data.dat");
  EXPECT_EQ(e[0].Method, 0);
  EXPECT_EQ(e[0].RecordLength, 20);
  EXPECT_EQ(e[0].Prefix, "PRE: ");
  EXPECT_EQ(e[0].Skip, "SKIP");
  EXPECT_EQ(e[1].RecordLength, 0x14);
  EXPECT_EQ(e[2].Method, 3);
  EXPECT_EQ(e[2].RecordLength, 1);
  const std::string start = "An error occurred processing the information in " + dir.file("cmd.fil") + ".\r";
  ASSERT_EQ(prompt.Texts.size(), 3u);
  EXPECT_EQ(prompt.Texts[0], start + "Zero length defined for array element --> zero,data.dat,0,0");
  EXPECT_EQ(prompt.Texts[1], start + "Wrong search method value --> bad,data.dat,7,10");
  EXPECT_EQ(prompt.Texts[2], start + "Not valid decimal input --> nan,data.dat,1,1x");
}

TEST(CommandFile, IncludeTextEndsLinesWithCR) {
  // CR LF, LF and CR each become CR, and the text ends at the first Ctrl-Z, so "zz" is dropped.
  EXPECT_EQ(TLocalCommands::IncludeText("a\r\nb\nc\rd\x1azz"), "a\rb\rc\rd");
}
