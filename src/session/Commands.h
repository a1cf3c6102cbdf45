// The window commands: one entry per menu item, toolbar button or shortcut,
// with its enabled rule and its action. Menus, toolbars, shortcuts and the
// control server's `run` verb are all built from this table, so a command
// that exists is reachable in every one of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quv {

using TCommandArgs = std::vector<std::string>;

struct TCommand {
  std::string Id;        // the automation name: "connect-serial"
  std::string Name;      // the menu item's name: "SerialPortSel"
  std::string Caption;   // "Connect &Serial Port"; "&" marks the access key
  std::string Menu;      // "&File", "&Edit", ...; empty: in no menu
  std::string Shortcut;  // "Ctrl+Alt+S"; empty: none
  bool SeparatorBefore = false;
  // A command with a check mark; Checked gives its state.
  bool Toggle = false;
  std::function<bool()> Enabled;  // empty: always enabled
  std::function<bool()> Checked;  // toggles only
  // The action with its arguments (a file name for commands that would ask
  // for one, "on"/"off" for toggles). Empty: the command is shown disabled
  // and does nothing. Returns false when the command was refused.
  std::function<bool(const TCommandArgs&)> Run;
};

// A toolbar button that runs a command of the table.
struct TToolButton {
  std::string Bar;  // "QuvToolBar", "KESTALToolBar"
  std::string Name;
  std::string Caption;
  std::string Tip;
  std::string CommandId;  // empty: a button without action
};

// A pop-up menu that a toolbar button opens at its bottom right corner;
// its items are commands of the table.
struct TPopUpMenu {
  std::string Name;    // "SendPopUp"
  std::string Button;  // the toolbar button that opens it: "TransmitSelect"
  std::vector<std::string> CommandIds;
};

class TCommandTable {
 public:
  TCommand& Add(TCommand command);
  void AddButton(TToolButton button) { Buttons.push_back(std::move(button)); }
  void AddPopUp(TPopUpMenu menu) { PopUpMenus.push_back(std::move(menu)); }

  const std::vector<TCommand>& All() const { return Commands; }
  const std::vector<TToolButton>& ToolButtons() const { return Buttons; }
  const std::vector<TPopUpMenu>& PopUps() const { return PopUpMenus; }
  // The pop-up a button opens, or null.
  const TPopUpMenu* PopUpOf(const std::string& button) const;
  const TCommand* Find(const std::string& id) const;
  const TCommand* FindByName(const std::string& name) const;
  bool IsEnabled(const TCommand& c) const { return c.Run && (!c.Enabled || c.Enabled()); }
  bool IsChecked(const TCommand& c) const { return c.Toggle && c.Checked && c.Checked(); }

  // Runs a command by id when it is enabled; false when it is unknown,
  // disabled or refused.
  bool Run(const std::string& id, const TCommandArgs& args = {});

 private:
  std::vector<TCommand> Commands;
  std::vector<TToolButton> Buttons;
  std::vector<TPopUpMenu> PopUpMenus;
};

}  // namespace quv
