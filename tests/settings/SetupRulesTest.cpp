// The configuration dialog's rules without widgets: Char To Wait For, the
// Browse filters and the file name limit.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "settings/ui/SetupRules.h"
#include "support/TempDir.h"

using namespace quv;

TEST(SetupRules, WaitCharTextBothWays) {
  struct Case {
    uint8_t Code;
    const char* Shown;
  };
  const Case shown[] = {{3, "<03>"}, {32, " "}, {'A', "A"}, {'z', "z"}, {'{', "<7B>"}, {255, "<FF>"}, {0, "<00>"}};
  for (const Case& c : shown) {
    EXPECT_EQ(WaitCharText(c.Code), c.Shown) << int(c.Code);
    if (c.Code != 32) {
      EXPECT_EQ(ParseWaitCharText(c.Shown), c.Code) << c.Shown;
    }
  }
  struct Typed {
    const char* Text;
    uint8_t Code;
  };
  const Typed typed[] = {{"  <0d>  ", 13}, {"<D", 13},   {"<1", 1}, {"<123>", 0x12},
                         {"<>", 0},        {"xyz", 'x'}, {"", '>'}, {"   ", '>'}};
  for (const Typed& t : typed) EXPECT_EQ(ParseWaitCharText(t.Text), t.Code) << t.Text;
}

TEST(SetupRules, BrowseFiltersListLowerCaseNamesToo) {
  EXPECT_EQ(QtFileFilter(BrowseFilter(btLog)),
            "Log/TRC Files(*.LOG,*.TRC) (*.LOG *.log *.TRC *.trc);;TXT Files    (*.TXT) (*.TXT *.txt);;"
            "All File Types(*.*) (*)");
  EXPECT_EQ(QtFileFilter(BrowseFilter(btMode)), "All File Types (*.*) (*)");
  EXPECT_EQ(QtFileFilter(BrowseFilter(btDirectory)), "");
  EXPECT_EQ(QtFileFilter(BrowseFilter(btBid)),
            "MBID Files(*.BID,*.MBI) (*.BID *.bid *.MBI *.mbi);;All File Types (*.*) (*)");
  EXPECT_EQ(BrowseFilter(99), "");

  // The patterns of each first filter, as the file dialog takes them from the
  // last parentheses, matched case-sensitively as on Linux file systems, pick
  // the upper- and lower-case names of a folder.
  quvtest::TempDir dir;
  for (const char* name :
       {"a.LOG", "b.log", "c.Trc", "d.txt", "e.FIL", "f.fil", "g.qma", "h.QMA", "i.vmi", "j.mbi", "noext"})
    quvtest::WriteWholeFile(dir.file(name), "x");
  struct Case {
    int Target;
    QStringList Files;
  };
  const Case cases[] = {
      {btLog, {"a.LOG", "b.log"}},
      {btSimulate, {"a.LOG", "b.log"}},
      {btCommand, {"e.FIL", "f.fil"}},
      {btEbcdicMap, {"g.qma", "h.QMA"}},
      {btVmi, {"i.vmi"}},
      {btBid, {"j.mbi"}},
  };
  const QRegularExpression last(QStringLiteral("\\(([^()]*)\\)$"));
  for (const Case& c : cases) {
    const QString first = QString::fromStdString(QtFileFilter(BrowseFilter(c.Target))).split(";;").first();
    const auto m = last.match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    QDir d(QString::fromStdString(dir.path()));
    d.setSorting(QDir::Name);
    EXPECT_EQ(d.entryList(m.captured(1).split(' '), QDir::Files | QDir::CaseSensitive, QDir::Name), c.Files)
        << c.Target;
  }
  // "All File Types" lists names without an extension too.
  QDir d(QString::fromStdString(dir.path()));
  EXPECT_TRUE(d.entryList({"*"}, QDir::Files).contains("noext"));
}

TEST(SetupRules, TooLongMessageNamesTheFieldAndTheLimit) {
  const std::string name(81, 'n');
  const std::string text = FileNameTooLongText("Log File Name", name);
  EXPECT_NE(text.find("Log File Name"), std::string::npos);
  EXPECT_NE(text.find("at most 80 characters"), std::string::npos);
  EXPECT_NE(text.find(name), std::string::npos);
}
