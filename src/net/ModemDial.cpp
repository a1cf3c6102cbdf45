/*
 * Reads the hand-written dial list and turns its lines into numbers, and starts the dial, hang-up
 * and init-modem strings. All three commands go through StartModemString: with the serial port
 * closed it reports kNoComportText and returns false, otherwise it hands the text to the engine's
 * string sender as source '%'.
 */
#include "net/ModemDial.h"

#include "base/ErrorReport.h"
#include "engine/EventEngine.h"
#include "base/FileIo.h"
#include "settings/SettingsRec.h"

namespace quv {

namespace {

// Strips every byte at or below space (blanks and control characters) from both ends, so "\t123
// \r" gives "123" and a line of only such bytes gives "".
std::string TrimControls(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// The port check comes first, so nothing is handed to the string sender while the port is closed.
bool StartModemString(TEventEngine& engine, const std::string& text, TErrorReporter& reporter) {
  if (!engine.Host().SerialIsOpen()) {
    reporter.ReportError(rk::Plain, 0, kNoComportText);
    return false;
  }
  engine.StartStringSend('%', text);
  return true;
}

}  // namespace

std::string DialListPath(const std::string& programDir) { return FindFileAnyCase(programDir + kDialListFileName); }

uint32_t ReadDialList(const std::string& path, std::vector<std::string>& lines) {
  return ReadTextLines(FindFileAnyCase(path), lines);
}

// Only the first "=" splits: "A = 123\r" gives "123" and "A=B=C" gives "B=C".
std::optional<std::string> DialListNumber(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TrimControls(line.substr(eq + 1));
}

// DialString "ATDT" and DialNumber "123" give "ATDT123\r".
std::string DialText(const TSettingsRec& settings) {
  return settings.DialString.str() + settings.DialNumber.str() + '\r';
}

bool ModemDial(TEventEngine& engine, const TSettingsRec& settings, TErrorReporter& reporter) {
  return StartModemString(engine, DialText(settings), reporter);
}

bool ModemHangUp(TEventEngine& engine, const TSettingsRec& settings, TErrorReporter& reporter) {
  return StartModemString(engine, settings.HangUpString.str(), reporter);
}

bool ModemInit(TEventEngine& engine, const TSettingsRec& settings, TErrorReporter& reporter) {
  return StartModemString(engine, settings.InitModemString.str(), reporter);
}

}  // namespace quv
