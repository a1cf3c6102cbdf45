// The message boxes under the offscreen platform: texts in the locale's
// encoding, the Help button, and closing or refusing every box from outside
// as an orderly end does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

#include "base/ui/QtMessagePrompt.h"
#include "support/TempDir.h"

using namespace quv;

// Takes the URLs the desktop would open.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  // URLs in the order they were handed to Open.
  QList<QUrl> Opened;
 public slots:
  // Must stay a slot named Open, since QDesktopServices::setUrlHandler calls it by that name.
  void Open(const QUrl& url) { Opened << url; }
};

namespace {

// Null when no modal widget is active or the active one is not a QMessageBox.
QMessageBox* ShownBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Compares the full button text including any & mnemonic; callers dereference the result directly,
// so a missing button crashes the test.
QAbstractButton* ButtonOf(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

// Runs one step for each box that shows, in order; every box shown after
// the last step is closed and counted as unexpected.
class TBoxScript {
 public:
  // A 0 ms timer fires whenever the event loop is idle, including the nested loop a modal box
  // runs, so steps run while ShowMessage blocks; build the script before calling ShowMessage.
  explicit TBoxScript(std::vector<std::function<void(QMessageBox*)>> steps) : Steps(std::move(steps)) {
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start(0);
  }
  size_t StepsRun = 0;
  int Unexpected = 0;

 private:
  // Each poll that finds a visible box runs one step, so a step that leaves the box open has the
  // next step act on that same box.
  void Poll() {
    QMessageBox* box = ShownBox();
    if (!box || !box->isVisible()) return;
    if (StepsRun < Steps.size()) {
      Steps[StepsRun++](box);
    } else {
      ++Unexpected;
      // Rejecting closes the extra box, so an unexpected box still lets ShowMessage return.
      box->reject();
    }
  }
  std::vector<std::function<void(QMessageBox*)>> Steps;
  // Destroyed with the script, which stops polling when the script goes out of scope.
  QTimer Timer;
};

// Global because the help handler lambda captures nothing; -1 means the handler was never called.
int HelpContextSeen = -1;

struct PromptFixture : ::testing::Test {
  TQtMessagePrompt Prompt;
  TUrlCatcher Catcher;
  // The refuse flag and the file URL handler are process-wide, so they are reset so that later
  // tests see real boxes and the real desktop.
  void TearDown() override {
    TQtMessagePrompt::SetRefuseBoxes(false);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  }
};

}  // namespace

// Each case pairs raw bytes with the QString expected; bytes that are not valid in the locale's
// encoding fall back to Latin-1 one byte at a time, and empty input gives a null QString.
TEST(QtMessagePrompt, LocaleBytesWithLatin1ForInvalidOnes) {
  struct Case {
    const char* Bytes;
    QString Text;
  };
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral(u"Grüße")},
      {"Gr\xFC\xDF" "e", QStringLiteral(u"Grüße")},  // Latin-1 bytes
      {"\xE2\x82\xAC 5 / \xFC", QStringLiteral(u"€ 5 / ü")},  // both in one text
      {"\xC3" "A", QStringLiteral(u"ÃA")},  // a sequence broken off
      {"ab\xE2\x82", QStringLiteral(u"abâ\u0082")},  // cut at the end
      {"\xEF\xBB\xBFX", QStringLiteral(u"\uFEFFX")},  // a leading byte order mark is kept
      {"plain", QStringLiteral("plain")},
      {"", QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeLocalBytes(c.Bytes), c.Text) << c.Bytes;
}

TEST_F(PromptFixture, ShowsTheTextAsTheLocaleEncodesIt) {
  QString shown;
  TBoxScript script({[&](QMessageBox* box) {
    shown = box->text();
    box->reject();
  }});
  // The \r in the text is expected to show as \n, and <a> as literal characters.
  TMessageBox box{"File access error. File = /home/j\xC3\xBCrgen/<a>.log\rGr\xC3\xBC\xC3\x9F" "e", TMsgDlgType::Error,
                  mb::Ok, 0};
  // Rejected without any button, the box answers mr::Cancel even though it offers only Ok.
  EXPECT_EQ(Prompt.ShowMessage(box), mr::Cancel);  // closed without a button
  EXPECT_EQ(shown, QStringLiteral(u"File access error. File = /home/jürgen/<a>.log\nGrüße"));
  EXPECT_EQ(script.Unexpected, 0);
}

TEST_F(PromptFixture, CloseOpenBoxesEndsEachWithItsDefaultAnswer) {
  struct Case {
    uint32_t Buttons;
    int Answer;
  };
  // The default answer per button set: Ok for Ok|Help, No for Yes|No, and Cancel for the sets that
  // hold Cancel and for Abort|Retry|Ignore.
  const Case cases[] = {
      {mb::Ok | mb::Help, mr::Ok},
      {mb::Yes | mb::No, mr::No},
      {mb::Ok | mb::Cancel | mb::Ignore, mr::Cancel},
      {mb::Cancel | mb::Retry, mr::Cancel},
      {mb::Abort | mb::Retry | mb::Ignore, mr::Cancel},
  };
  for (const Case& c : cases) {
    // CloseOpenBoxes is static and is called from inside the box's own modal loop.
    TBoxScript script({[](QMessageBox*) { TQtMessagePrompt::CloseOpenBoxes(); }});
    EXPECT_EQ(Prompt.ShowMessage({"Question", TMsgDlgType::Warning, c.Buttons, 0}), c.Answer) << c.Buttons;
    EXPECT_EQ(script.StepsRun, 1u);
    EXPECT_EQ(script.Unexpected, 0);
    // No modal widget is left behind once the box has ended.
    EXPECT_EQ(ShownBox(), nullptr);
  }
}

TEST_F(PromptFixture, RefusedBoxesShowNothingAndGiveTheDefaultAnswer) {
  {
    // No steps, so any box that does show is counted as unexpected.
    TBoxScript script({});
    TQtMessagePrompt::SetRefuseBoxes(true);
    EXPECT_EQ(Prompt.ShowMessage({"Save?", TMsgDlgType::Warning, mb::Yes | mb::No, 0}), mr::No);
    EXPECT_EQ(Prompt.ShowMessage({"Append?", TMsgDlgType::Confirmation, mb::Ok | mb::Cancel | mb::Ignore, 0}),
              mr::Cancel);
    EXPECT_EQ(Prompt.ShowMessage({"Failed", TMsgDlgType::Error, mb::Ok | mb::Help, 2}), mr::Ok);
    // Lets the timer poll once, so a box that somehow showed would be caught.
    QApplication::processEvents();
    EXPECT_EQ(script.Unexpected, 0);
  }

  // Ending while the help box of a box is open ends both.
  TQtMessagePrompt::SetRefuseBoxes(false);
  // The only help file does not exist, so pressing Help opens the help error box as a second modal
  // box.
  Prompt.SetHelpFiles({QStringLiteral("/nonexistent/user-guide.html")});
  QString helpText;
  TBoxScript nested({
      [](QMessageBox* box) { ButtonOf(box, QStringLiteral("&Help"))->click(); },
      [&](QMessageBox* box) {
        helpText = box->text();
        // Refusing before closing keeps the outer box from being shown again once its help box
        // ends, and the zero Unexpected count below checks that.
        TQtMessagePrompt::SetRefuseBoxes(true);
        TQtMessagePrompt::CloseOpenBoxes();
      },
  });
  EXPECT_EQ(Prompt.ShowMessage({"Failed", TMsgDlgType::Error, mb::Ok | mb::Help, 2}), mr::Ok);
  EXPECT_EQ(nested.StepsRun, 2u);
  EXPECT_EQ(nested.Unexpected, 0);
  EXPECT_EQ(helpText, QStringLiteral("Unable to open Help File.\nMake sure QuvWin32.HLP is located in the QUVWIN32 directory"));
}

TEST_F(PromptFixture, HelpOpensTheUserGuideAndKeepsTheBoxOpen) {
  quvtest::TempDir dir;
  quvtest::WriteWholeFile(dir.file("guide.html"), "<html></html>");
  // File URLs go to Catcher.Open instead of the desktop for the rest of this test, until TearDown
  // unsets the handler.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &Catcher, "Open");
  // The first file is missing, so the second one, which exists, is the one that must be opened.
  Prompt.SetHelpFiles({QString::fromStdString(dir.file("missing.html")), QString::fromStdString(dir.file("guide.html"))});
  // Help, then OK on the same box shown again; once with the user guide,
  // once with a help handler in its place.
  for (bool handler : {false, true}) {
    Catcher.Opened.clear();
    HelpContextSeen = -1;
    // The loop runs false first, so the handler is set only for the second pass.
    if (handler) Prompt.SetHelpHandler([](int context) { HelpContextSeen = context; });
    TBoxScript script({
        [](QMessageBox* box) { ButtonOf(box, QStringLiteral("&Help"))->click(); },
        [](QMessageBox* box) { ButtonOf(box, QStringLiteral("OK"))->click(); },
    });
    EXPECT_EQ(Prompt.ShowMessage({"File access error", TMsgDlgType::Error, mb::Ok | mb::Help, 2}), mr::Ok);
    EXPECT_EQ(script.StepsRun, 2u);
    EXPECT_EQ(script.Unexpected, 0);
    if (handler) {
      EXPECT_EQ(HelpContextSeen, 2);
      // With a handler set, no user guide URL is opened at all.
      EXPECT_TRUE(Catcher.Opened.isEmpty());
    } else {
      EXPECT_EQ(HelpContextSeen, -1);
      // Exactly one URL is opened, for the guide file that exists.
      EXPECT_EQ(Catcher.Opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir.file("guide.html")))});
    }
  }
}

TEST(QtMessagePrompt, UserGuideIsLookedForBesideTheProgram) {
  const QStringList places = UserGuideCandidates();
  const QString exeDir = QCoreApplication::applicationDirPath();
  EXPECT_TRUE(places.contains(QDir::cleanPath(exeDir + QStringLiteral("/docs/user-guide.html"))));
  EXPECT_TRUE(places.contains(QDir::cleanPath(exeDir + QStringLiteral("/../../docs/user-guide.html"))));
  // Every candidate path ends in the same file name, wherever it points.
  for (const QString& p : places) EXPECT_TRUE(p.endsWith(QStringLiteral("user-guide.html"))) << p.toStdString();
}

TEST(QtMessagePrompt, InstalledUserGuideIsLookedForAfterTheProgramsOwn) {
  const QStringList places = UserGuideCandidates();
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString beside = QDir::cleanPath(exeDir + QStringLiteral("/docs/user-guide.html"));
  const QString unpacked = QDir::cleanPath(exeDir + QStringLiteral("/../share/doc/quvwin32/user-guide.html"));
  const QString installed = QStringLiteral("/usr/share/doc/quvwin32/user-guide.html");
  ASSERT_TRUE(places.contains(unpacked));
  ASSERT_TRUE(places.contains(installed));
  // Copies beside the program are tried before the unpacked share path, which is tried before the
  // system path.
  EXPECT_LT(places.indexOf(beside), places.indexOf(unpacked));
  EXPECT_LT(places.indexOf(unpacked), places.indexOf(installed));
  // The system-wide path comes last of all.
  EXPECT_EQ(places.last(), installed);
}

#include "QtMessagePromptTest.moc"
