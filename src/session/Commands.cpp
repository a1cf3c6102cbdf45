#include "session/Commands.h"

namespace quv {

TCommand& TCommandTable::Add(TCommand command) {
  Commands.push_back(std::move(command));
  return Commands.back();
}

const TCommand* TCommandTable::Find(const std::string& id) const {
  for (const TCommand& c : Commands)
    if (!c.Id.empty() && c.Id == id) return &c;
  return nullptr;
}

const TCommand* TCommandTable::FindByName(const std::string& name) const {
  for (const TCommand& c : Commands)
    if (c.Name == name) return &c;
  return nullptr;
}

const TPopUpMenu* TCommandTable::PopUpOf(const std::string& button) const {
  for (const TPopUpMenu& m : PopUpMenus)
    if (m.Button == button) return &m;
  return nullptr;
}

bool TCommandTable::Run(const std::string& id, const TCommandArgs& args) {
  const TCommand* c = Find(id);
  if (!c || !IsEnabled(*c)) return false;
  // The table may not change while a command runs, but copy the action so
  // that a command that rebuilds state cannot pull it from under itself.
  auto action = c->Run;
  return action(args);
}

}  // namespace quv
