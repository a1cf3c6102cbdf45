// The keyboard map, the soft keys and the answerback as the session runs
// them: the active mapping list, its files, the keymap window's actions,
// the definition dialogs and their commands.
#include "base/ErrorReport.h"
#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "session/Session.h"

namespace quv {

namespace {

const char* const kKeymapFilter = "QUV Keymap File (*.QKM *.qkm)";
const char* const kKeymapOpenFilter = "QUV Keyboard Map (*.QKM *.qkm)";

std::string WithKeymapExtension(const std::string& name) {
  if (name.empty() || HasExtension(name)) return name;
  return name + ".QKM";
}

}  // namespace

std::vector<std::string> TSession::KeyMapLines(TLineForm form) const {
  std::vector<std::string> lines;
  lines.reserve(KeyMapList.size());
  for (const TKeyMapEntry& e : KeyMapList) lines.push_back(EntryToLine(e, form));
  return lines;
}

void TSession::ReloadKeyMap() {
  const std::string name = Settings.KeymapFileName.str();
  ReportKeyMapLoad(name, LoadKeyMapFile(name, KeyMapList));
}

void TSession::ReportKeyMapLoad(const std::string& name, const TKeyMapLoad& r) {
  if (r.Error != 0) {
    Reporter.ReportError(rk::FileAccess, r.Error, TrimBlanks(name));
  } else if (!r.Refused.empty()) {
    Reporter.ReportError(rk::Plain, 0, "Keymap file " + TrimBlanks(name) + " " + r.Refused + "; no keys are mapped.");
  }
}

// The settings keep at most 80 characters of the name: a longer one would
// name another file at the next start, so it is not kept and the user told.
void TSession::NameKeymapFile(const std::string& name) {
  if (name.size() > 80) {
    TMessageBox box;
    box.Type = TMsgDlgType::Warning;
    box.Text = "The keymap file name is longer than 80 characters; the settings keep the name they had:\r\n" + name;
    Reporter.Show(box);
    return;
  }
  Settings.KeymapFileName.assign(name, 80);
}

bool TSession::LoadKeyMap(const std::string& name) {
  const std::string trimmed = TrimBlanks(name);
  if (trimmed.empty()) return false;
  const TKeyMapLoad r = LoadKeyMapFile(trimmed, KeyMapList);
  ReportKeyMapLoad(trimmed, r);
  // A file that is no keymap file is not named for the next start.
  if (!r.Refused.empty()) return false;
  NameKeymapFile(trimmed);
  return r.Error == 0;
}

bool TSession::SaveKeyMap(const std::string& name, const std::vector<std::string>& lines) {
  const std::string trimmed = WithKeymapExtension(TrimBlanks(name));
  if (trimmed.empty()) return false;
  const uint32_t code = SaveKeyMapFile(trimmed, lines);
  if (code != 0) {
    Reporter.ReportError(rk::FileAccess, code, trimmed);
    return false;
  }
  NameKeymapFile(trimmed);
  return true;
}

void TSession::KeyMapWindowOk(const std::vector<std::string>& lines) {
  KeyMapList.clear();
  if (Reporter.Show(ConfirmBox("Save changes to MappingFile?")) == mr::Ok) {
    const std::string current = Settings.KeymapFileName.str();
    if (auto chosen = ViewRef.ChooseFile(TFileChoice::Save, "Save keyboard mapping", kKeymapFilter,
                                         current.empty() ? ProgDir : current))
      SaveKeyMap(*chosen, lines);
  }
  for (const std::string& line : lines)
    if (!IsBlankLine(line)) KeyMapList.push_back(ParseLine(line));
}

std::optional<std::vector<std::string>> TSession::KeyMapWindowLoad() {
  const std::string current = Settings.KeymapFileName.str();
  auto chosen = ViewRef.ChooseFile(TFileChoice::Open, "Open QUV Keyboard Map File", kKeymapOpenFilter,
                                   current.empty() ? ProgDir : DirectoryOf(current));
  if (!chosen) return std::nullopt;
  LoadKeyMap(WithKeymapExtension(*chosen));
  return KeyMapLines(TLineForm::Entry);
}

bool TSession::DefineSoftKeys(int row, const TCommandArgs& args) {
  static const char* const kCaptions[] = {"Define Function Keys F1 to F12", "Define Shift-Function Keys F1 to F12",
                                          "Define Cntrl-Function Keys F1 to F12", "Define Answer back string"};
  if (row < 0 || row > 3) return false;
  std::vector<std::string> texts;
  if (row == 3) {
    texts.push_back(Settings.AnswerBack.str());
  } else {
    for (int i = 0; i < 12; ++i) texts.push_back(Settings.SoftKeyStrings[static_cast<size_t>(row * 12 + i)].str());
  }
  if (!args.empty()) {
    // From automation: the texts from the first key on; the others stay.
    if (args.size() > texts.size()) return false;
    for (size_t i = 0; i < args.size(); ++i) texts[i] = args[i];
  } else if (!ViewRef.EditSoftKeys(kCaptions[row], texts) || texts.size() != (row == 3 ? 1u : 12u)) {
    return false;
  }
  if (row == 3) {
    Settings.AnswerBack.assign(texts[0], 255);
  } else {
    for (int i = 0; i < 12; ++i)
      Settings.SoftKeyStrings[static_cast<size_t>(row * 12 + i)].assign(texts[static_cast<size_t>(i)], 255);
    // The bars show the new texts.
    ApplySettingsToView();
  }
  return true;
}

void TSession::BuildKeyCommands() {
  TCommandTable& t = Commands;
  // Keymap files without the window; without a name the file is asked for.
  t.Add({"keymap-load", "", "Load Keymap", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           std::string name;
           if (!a.empty()) {
             name = a[0];
           } else if (auto chosen = ViewRef.ChooseFile(TFileChoice::Open, "Open QUV Keyboard Map File",
                                                       kKeymapOpenFilter, ProgDir)) {
             name = *chosen;
           }
           return LoadKeyMap(name);
         }});
  t.Add({"keymap-save", "", "Save Keymap", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           std::string name;
           if (!a.empty()) {
             name = a[0];
           } else if (auto chosen = ViewRef.ChooseFile(
                          TFileChoice::Save, "Save keyboard mapping", kKeymapFilter,
                          Settings.KeymapFileName.str().empty() ? ProgDir : Settings.KeymapFileName.str())) {
             name = *chosen;
           }
           return SaveKeyMap(name, KeyMapLines(TLineForm::List));
         }});
  // A soft key as if its button were clicked: 1..12 F, 13..24 Shift-F, 25..36 Cntrl-F.
  t.Add({"softkey", "", "Soft Key", "", "", false, false, nullptr, nullptr, [this](const TCommandArgs& a) {
           if (a.size() != 1) return false;
           const TParsedNumber n = ParseNumberH(a[0]);
           if (!n.Ok || n.Value < 1 || n.Value > 36) return false;
           SoftKey(static_cast<int>(n.Value));
           return true;
         }});
}

}  // namespace quv
