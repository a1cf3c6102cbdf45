// The pages of a print and how often each goes out, as the print dialog
// leaves them.
#pragma once

namespace quv {

struct TPageChoice {
  int FromPage = 0, ToPage = 0;  // 1-based, both included; 0: every page
  int Copies = 1;
  bool Collate = true;   // copies as whole sets (1 2 3 1 2 3), else 1 1 2 2 3 3
  bool Reverse = false;  // the last page first
};

}  // namespace quv
