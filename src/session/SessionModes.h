// The mode listing (DM, "Display a Mode") and the conversion of a marked
// trace dump (CW, CB, the KESTAL double click) as the session runs them:
// the mode name dialog, the temporary files, the memo viewer or the tree
// window, and the commands of both.
//
// Both read the trace file set through their own TTraceFiles and convert
// with their own decoder: the live conversion (CM) keeps its files, its
// TraceMode and a message half collected, whatever happens here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/Commands.h"
#include "trace/ModeListing.h"

namespace quv {

class TSession;

// A temporary file in a folder, unique to this process and run, readable
// by its owner only (0600); erased when the object goes.
class TTempFile {
 public:
  TTempFile() = default;
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  // False when it cannot be made.
  bool Create(const std::string& folder, const std::string& stem);
  // Writes the lines and closes the file; false on a failure.
  bool WriteLines(const std::vector<std::string>& lines);
  const std::string& Path() const { return Name; }

 private:
  int Fd = -1;
  std::string Name;
};

class TSessionModes {
 public:
  explicit TSessionModes(TSession& session);
  ~TSessionModes();
  TSessionModes(const TSessionModes&) = delete;
  TSessionModes& operator=(const TSessionModes&) = delete;

  void BuildCommands(TCommandTable& t);

  // --- the mode name dialog ---
  // DM: the dialog (modeless, on top) with LastModeName, marked so that OK
  // runs the display.
  void DisplayModeSelect();
  // OK with the edit box's text: empty does nothing more; else
  // LastModeName := the text in upper case and, marked, the display runs.
  void ModeDialogOk(const std::string& text);
  void ModeDialogCancel();
  // Browse: the mode name list (".mnt") in the list viewer; the chosen line
  // trimmed, or nothing (cancelled, or the list could not be shown).
  std::optional<std::string> BrowseModeNames();

  // --- the listing ---
  // Lists LastModeName: with show the text is written to the temporary file
  // and shown in the viewer, or the tree window with UseTreeview (modal).
  // printed: the lines as listed (the tree, two blanks per depth, with
  // UseTreeview). False when refused or failed (the box was shown).
  bool DisplayMode(bool show, std::vector<std::string>* printed);
  bool TreeOpen() const { return TreeIsOpen; }
  void CloseTree();
  // The reason of the last refusal (the text of its box).
  const std::string& LastFailure() const { return Failure; }

  // --- the marked conversion ---
  struct TConvertRequest {
    int Mode = 0;  // 0 the double click, 2 words, 3 bytes
    int Column = 1;
    int32_t Line = 0;
    // The answer to the name dialog; nothing: the view asks (a command of
    // the control socket takes the preset).
    std::optional<std::string> ModeName;
    // The answer to the alignment question: nothing: the box asks.
    std::optional<bool> Yes;
    // The lines of the selection (MINI): from the first to the last.
    int32_t LastLine = -1;
  };
  // Converts from the line and column: the lines into printed, and the
  // viewer (modeless) shown when show is set. False when refused.
  bool ConvertMarked(const TConvertRequest& request, bool show, std::vector<std::string>* printed);
  // The double click on the main screen (KESTAL only): from the clicked line.
  void DoubleClick(int col, int32_t line);

 private:
  bool Fail(const std::string& text);
  bool OpenFiles(TTraceFiles& files);

  bool ConvertCommand(int mode, const TCommandArgs& args);

  TSession& S;
  // The file of the last conversion, shown in the viewer (modeless); erased
  // at the next conversion and at the end.
  std::unique_ptr<TTempFile> ConvertFile;
  bool DialogMarked = false;
  // The running command prints what it lists.
  bool Replying = false;
  bool TreeIsOpen = false;
  std::string Failure;
};

}  // namespace quv
