/*
 * Checks the pure connection rules with no sockets: how a port index and a telnet port become port
 * text, how two flags become a result code and which codes each check accepts, and when a settings
 * change must ask the user first.
 */
#include <gtest/gtest.h>

#include "net/NetworkConnection.h"
#include "settings/SettingsRec.h"

using namespace quv;

// The table shows an index at 128 or above is looked up as its value less 128 (128 gives "7", 134
// takes the telnet port), and the index-6 entry gives "" for a telnet port of 0, -5 or 70000.
TEST(NetworkRules, PortTable) {
  struct Case {
    uint8_t Index;
    int32_t TelnetPort;
    const char* Port;
  };
  const Case cases[] = {
      {0, 23, "7"},      {1, 23, "9"},        {2, 23, "13"},   {3, 23, "15"},  {4, 23, "19"},  {5, 2323, "23"},
      {6, 2323, "2323"}, {6, 23, "23"},       {6, 0, ""},      {6, -5, ""},    {6, 70000, ""}, {7, 23, "21"},
      {8, 23, "1"},      {9, 23, "11"},       {10, 23, "20"},  {11, 23, "25"}, {12, 23, "37"}, {13, 23, "43"},
      {14, 23, "53"},    {15, 23, "101"},     {16, 23, "111"}, {17, 23, ""},   {127, 23, ""},  {128, 23, "7"},
      {133, 23, "23"},   {134, 8023, "8023"}, {255, 23, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PortText(c.Index, c.TelnetPort), c.Port) << int(c.Index);
}

// Code 2 passes both checks and 3 passes neither; 1 passes only the network check and 0 only the
// serial check.
TEST(NetworkRules, ConnectionResultCodes) {
  EXPECT_EQ(ConnectionResult(true, true), 2);
  EXPECT_EQ(ConnectionResult(true, false), 0);
  EXPECT_EQ(ConnectionResult(false, true), 1);
  EXPECT_EQ(ConnectionResult(false, false), 3);
  EXPECT_TRUE(NetworkResultOk(1) && NetworkResultOk(2) && !NetworkResultOk(0) && !NetworkResultOk(3));
  EXPECT_TRUE(SerialResultOk(0) && SerialResultOk(2) && !SerialResultOk(1) && !SerialResultOk(3));
  auto open = NetworkCommandState(true);
  EXPECT_FALSE(open.ConnectEnabled);
  EXPECT_TRUE(open.DisconnectEnabled);
}

TEST(NetworkRules, ConfigurationChangeQuestion) {
  TSettingsRec s = DefaultSettings();
  s.HostName.assign("switch1");
  s.PortIndex = 5;
  EXPECT_FALSE(NetworkChangeNeedsQuestion(s, "switch1", 5, true));  // only FTP fields changed
  EXPECT_TRUE(NetworkChangeNeedsQuestion(s, "switch2", 5, true));
  EXPECT_TRUE(NetworkChangeNeedsQuestion(s, "switch1", 6, true));
  // With the last argument false, even a changed host and a changed index ask no question.
  EXPECT_FALSE(NetworkChangeNeedsQuestion(s, "switch2", 6, false));
}
