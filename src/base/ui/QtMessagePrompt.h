// Message boxes for the error reports, shown with QMessageBox.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

#include "base/ErrorReport.h"

class QWidget;

namespace quv {

// Box texts are bytes in the locale's 8-bit encoding (file names are the
// bytes the file system knows). Bytes that are not valid in that encoding
// still show, each as its Latin-1 character.
QString DecodeLocalBytes(std::string_view bytes);

// The places the user guide (docs/user-guide.html) is looked for, in order:
// the program directory, the executable's folder, the source tree's docs/
// seen from a build's bin/ folder, then the installed package's folder
// (share/doc/quvwin32 beside the executable's bin/, then /usr/share/doc/quvwin32).
QStringList UserGuideCandidates();
// Opens the first of the files that exists in the desktop's browser; false
// when none opens.
bool OpenUserGuide(const QStringList& candidates = UserGuideCandidates());

inline constexpr const char* kNoHelpFileText =
    "Unable to open Help File.\r\nMake sure QuvWin32.HLP is located in the QUVWIN32 directory";

class TQtMessagePrompt : public IMessagePrompt {
 public:
  explicit TQtMessagePrompt(QWidget* parent = nullptr) : Parent(parent) {}
  int ShowMessage(const TMessageBox& box) override;
  // Called with the help context when the user presses Help, in place of
  // opening the user guide.
  void SetHelpHandler(void (*handler)(int context)) { HelpHandler = handler; }
  // Where Help looks for the user guide; empty (the default): the places of
  // UserGuideCandidates. When none opens, a box says so.
  void SetHelpFiles(const QStringList& files) { HelpFiles = files; }

  // For an orderly end of the program (main thread only): closes every box
  // that a prompt is showing, each giving its DefaultAnswer.
  static void CloseOpenBoxes();
  // Closes the innermost box a prompt is showing with that result (mr::),
  // as if its button had been pressed.
  static void AnswerInnermostBox(int result);
  // While set, ShowMessage shows nothing and gives the box's DefaultAnswer.
  static void SetRefuseBoxes(bool refuse);
  static bool RefusingBoxes();

  // The answer of a box closed from outside or refused: Cancel, No or OK,
  // the first of them it has; Cancel when it has none of them.
  static int DefaultAnswer(const TMessageBox& box);

 private:
  void ShowHelp(int context);

  QWidget* Parent;
  void (*HelpHandler)(int) = nullptr;
  QStringList HelpFiles;
};

}  // namespace quv
