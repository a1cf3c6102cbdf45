// The exported HTML page as a browser draws it: headless Chromium takes a
// screenshot of a page quvreplay wrote, and cells show their runs' colours.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace {

// The page's geometry: 4 pixels of padding, lines 20 pixels high.
constexpr int kPadding = 4, kLineHeight = 20;

int MiddleOfRow(int row) { return kPadding + kLineHeight * (row - 1) + kLineHeight / 2; }

TEST(HtmlExportBrowser, CellsShowTheirRunsColours) {
  const char* browser = "/usr/bin/chromium";
  if (access(browser, X_OK) != 0) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
  quvtest::TempDir dir;
  // Row 1: red cells 1-40, green 41-79; row 3: three full blocks in yellow.
  std::string in = "\x1b[41m" + std::string(40, ' ') + "\x1b[42m" + std::string(39, ' ') + "\x1b[0m\r\n\r\n";
  in += "\x1b[33m\xDB\xDB\xDB\x1b[0m end";
  quvtest::WriteWholeFile(dir.file("in"), in);
  const std::string page = dir.file("page.html"), shot = dir.file("shot.png");
  const std::string replay = std::string(QUV_BIN_DIR) + "/quvreplay --emulation vt220 --screen --html " + page + " " +
                             dir.file("in") + " >/dev/null";
  ASSERT_EQ(std::system(replay.c_str()), 0);
  const std::string take = "timeout 60 " + std::string(browser) +
                           " --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" +
                           dir.file("profile") + " --window-size=1000,200 --screenshot=" + shot + " file://" + page +
                           " >/dev/null 2>&1";
  const int status = std::system(take.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << take;
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());

  const int y1 = MiddleOfRow(1);
  EXPECT_EQ(image.pixelColor(kPadding + 2, y1), QColor(0xFF, 0x00, 0x00));
  // The last coloured pixel of the row belongs to the green run.
  int right = image.width() - 1;
  while (right > 0 && image.pixelColor(right, y1) == QColor(0xFF, 0xFF, 0xFF)) --right;
  ASSERT_GT(right, kPadding + 40);
  EXPECT_EQ(image.pixelColor(right - 2, y1), QColor(0x00, 0x80, 0x00));
  // Between the runs: red left of the middle of the coloured part, green right of it.
  EXPECT_EQ(image.pixelColor(kPadding + (right - kPadding) * 45 / 100, y1), QColor(0xFF, 0x00, 0x00));
  EXPECT_EQ(image.pixelColor(kPadding + (right - kPadding) * 55 / 100, y1), QColor(0x00, 0x80, 0x00));
  // Row 2 is the page's background; row 3 starts with a yellow block.
  EXPECT_EQ(image.pixelColor(kPadding + 2, MiddleOfRow(2)), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(image.pixelColor(kPadding + 2, MiddleOfRow(3)), QColor(0xFF, 0xFF, 0x00));
}

}  // namespace
