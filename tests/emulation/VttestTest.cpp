// vttest as the host: it runs under a pty whose output feeds a headless
// VT100 session; the session's replies go back to it. At every
// "Push <RETURN>" prompt the screen is captured and compared with the golden
// screens of menus 1 (cursor movements) and 2 (screen features), which were
// reviewed by eye. QUV_UPDATE_GOLDEN=1 rewrites them.
//
// Where this terminal deliberately differs from a VT100 (its own rules for
// ESC # 8, the deferred wrap with BS, TAB near the right margin and control
// characters inside sequences), the golden screens show the difference and
// their header lists it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TermHarness.h"
#include "support/TempDir.h"

namespace {

const char* kVttest = "/usr/bin/vttest";

std::string Visible(const std::string& row) {
  std::string out;
  for (unsigned char c : row) {
    if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Snapshot(quvtest::Term& t, int index) {
  std::ostringstream s;
  s << "=== screen " << index << ": " << t.St().RightCol << " columns, cursor " << t.Col() << " " << t.RowPos() << "\n";
  const std::vector<std::string> rows = t.Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    char num[24];
    std::snprintf(num, sizeof num, "%02zu|", r + 1);
    s << num << Visible(rows[r]) << "\n";
  }
  return s.str();
}

bool ScreenHas(quvtest::Term& t, const std::string& text) {
  for (const std::string& row : t.Rows())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Runs vttest, chooses the given main menu items in turn and captures the
// screen at each "Push <RETURN>". Returns the captures per menu.
std::vector<std::string> RunVttest(const std::vector<std::string>& menus) {
  quvtest::Term t(1);
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "vt100", 1);
    execl(kVttest, "vttest", "24x80.132", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<std::string> captures(menus.size());
  if (pid < 0) return captures;
  size_t menu = 0;
  int screen = 0;
  bool fresh = true;  // output arrived since the last key
  bool inMenu = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto type = [&](const std::string& keys) {
    if (write(master, keys.data(), keys.size()) < 0) return;
    fresh = false;
  };
  std::vector<uint8_t> buf(8192);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, 400);
    if (ready > 0) {
      const ssize_t n = read(master, buf.data(), buf.size());
      if (n <= 0) break;  // vttest ended
      t.Feed(std::string_view(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n)));
      if (!t.Host.Replies.empty()) {
        if (write(master, t.Host.Replies.data(), t.Host.Replies.size()) < 0) break;
        t.Host.Replies.clear();
      }
      fresh = true;
      continue;
    }
    if (!fresh) continue;  // the last key has not been answered yet
    // Quiet: vttest waits for a key.
    if (ScreenHas(t, "Enter choice number")) {
      if (menu < menus.size() && !inMenu) {
        inMenu = true;
        screen = 0;
        type(menus[menu] + "\r");
      } else if (inMenu) {
        inMenu = false;
        ++menu;
        if (menu >= menus.size())
          type("0\r");
        else {
          inMenu = true;
          screen = 0;
          type(menus[menu] + "\r");
        }
      }
    } else if (ScreenHas(t, "Push <RETURN>") && inMenu) {
      captures[menu] += Snapshot(t, ++screen);
      type("\r");
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(20000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return captures;
}

std::string GoldenPath(const std::string& name) {
  return std::string(QUV_FIXTURE_DIR) + "/emulation/vttest/" + name + ".txt";
}

// The golden file without its leading comment lines ("#").
std::string ReadGolden(const std::string& name) {
  std::ifstream in(GoldenPath(name), std::ios::binary);
  std::string line, out;
  bool header = true;
  while (std::getline(in, line)) {
    if (header && !line.empty() && line[0] == '#') continue;
    header = false;
    out += line + "\n";
  }
  return out;
}

}  // namespace

TEST(Vttest, MenusOneAndTwoMatchTheReviewedScreens) {
  if (access(kVttest, X_OK) != 0) GTEST_SKIP() << "vttest is not installed (scripts/deps.sh)";
  const std::vector<std::string> captures = RunVttest({"1", "2"});
  const char* names[] = {"menu1", "menu2"};
  const bool update = std::getenv("QUV_UPDATE_GOLDEN") != nullptr;
  for (size_t i = 0; i < 2; ++i) {
    if (update) {
      std::ofstream(GoldenPath(names[i]) + ".new", std::ios::binary) << captures[i];
      continue;
    }
    EXPECT_FALSE(captures[i].empty()) << names[i];
    EXPECT_EQ(captures[i], ReadGolden(names[i])) << names[i];
  }
}
