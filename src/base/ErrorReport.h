// The one way failures reach the user as a message box. Core code builds the
// box (text, type, buttons, help context); the window layer shows it through
// IMessagePrompt. While a box is open the event engine is suspended, so that
// received bytes wait instead of being processed under the box.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quv {

enum class TMsgDlgType { Warning, Error, Information, Confirmation };

// Button set bits.
namespace mb {
inline constexpr uint32_t Yes = 1u << 0;
inline constexpr uint32_t No = 1u << 1;
inline constexpr uint32_t Ok = 1u << 2;
inline constexpr uint32_t Cancel = 1u << 3;
inline constexpr uint32_t Abort = 1u << 4;
inline constexpr uint32_t Retry = 1u << 5;
inline constexpr uint32_t Ignore = 1u << 6;
inline constexpr uint32_t All = 1u << 7;
inline constexpr uint32_t NoToAll = 1u << 8;
inline constexpr uint32_t YesToAll = 1u << 9;
inline constexpr uint32_t Help = 1u << 10;
}  // namespace mb

// Box results; closing the box counts as Cancel.
namespace mr {
inline constexpr int None = 0;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
inline constexpr int All = 8;
inline constexpr int NoToAll = 9;
inline constexpr int YesToAll = 10;
}  // namespace mr

struct TMessageBox {
  std::string Text;
  TMsgDlgType Type = TMsgDlgType::Error;
  uint32_t Buttons = mb::Ok;
  int HelpContext = 0;
};

// Report kinds.
namespace rk {
inline constexpr int FileAccess = 1;
inline constexpr int System = 2;
inline constexpr int TraceFileRead = 13;
inline constexpr int FileOpen = 14;
inline constexpr int DiskFull = 15;
inline constexpr int Plain = 16;
inline constexpr int AppendExisting = 17;
inline constexpr int Network = 18;
}  // namespace rk

// Shows a box modally and returns the button pressed. Implemented by the
// window layer with a real message box, by tests with a fake.
class IMessagePrompt {
 public:
  virtual ~IMessagePrompt() = default;
  virtual int ShowMessage(const TMessageBox& box) = 0;
};

// The box of a report kind, or nothing for an unknown kind. Only the low 16
// bits of Code are used.
std::optional<TMessageBox> BuildErrorReport(int kind, uint32_t code, const std::string& text);

// Common forms of the direct boxes.
TMessageBox OptionErrorBox(const std::string& text);            // error, OK + Help
TMessageBox QuestionBox(const std::string& text);               // warning, Yes + No
TMessageBox ConfirmBox(const std::string& text);                // confirmation, OK + Cancel
TMessageBox RetryBox(const std::string& text);                  // error, Cancel + Retry

// Reports through a prompt and brackets the box with the suspend hook.
class TErrorReporter {
 public:
  // OnSuspend(true) when a box opens, OnSuspend(false) when it closes; the
  // event engine sets its Suspended flag from it.
  void SetPrompt(IMessagePrompt* prompt) { Prompt = prompt; }
  void SetSuspendHook(std::function<void(bool)> hook) { OnSuspend = std::move(hook); }

  // The button pressed; 0 for an unknown kind or without a prompt.
  int ReportError(int kind, uint32_t code, const std::string& text);
  // Any box, with the same suspend bracket.
  int Show(const TMessageBox& box);

 private:
  IMessagePrompt* Prompt = nullptr;
  std::function<void(bool)> OnSuspend;
  int Depth = 0;  // boxes can nest (a report from inside a pumped loop)
};

}  // namespace quv
