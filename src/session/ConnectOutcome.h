// How the network connect under way ends, for a script that waits for it
// (quvctl run --wait connect-network): the session up, or the connect
// failed with its reason (refused, host key refused, login failed, ...).
#pragma once

#include <string>

namespace quv {

class TConnectOutcome {
 public:
  // A connect starts; its number.
  unsigned Started() {
    ++Attempt;
    Failed = false;
    UpNow = false;
    Why.clear();
    return Attempt;
  }
  // The session of the connect under way is up.
  void Up() { UpNow = true; }
  bool UpAt(unsigned attempt) const { return attempt == Attempt && UpNow; }
  // The connect under way failed; the first reason stays.
  void Fail(const std::string& why) {
    if (Failed || UpNow) return;
    Failed = true;
    Why = why.empty() ? std::string("the connection was not made") : why;
  }
  unsigned Current() const { return Attempt; }
  // The reason the connect of that number failed; empty while it has not.
  std::string FailureOf(unsigned attempt) const {
    if (attempt != Attempt) return "another connect replaced this one";
    return Failed ? Why : std::string();
  }

 private:
  unsigned Attempt = 0;
  bool Failed = false;
  bool UpNow = false;
  std::string Why;
};

}  // namespace quv
