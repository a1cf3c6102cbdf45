// The rules of "ssh://" host names and the terminal type the host is given.
#include <gtest/gtest.h>

#include "engine/EventEngine.h"
#include "net/SshTarget.h"
#include "settings/SettingsRec.h"

using namespace quv;

TEST(SshTarget, HostNames) {
  struct Case {
    const char* Text;
    bool Ok;
    const char* User;
    const char* Host;
    uint16_t Port;
  };
  const Case cases[] = {
      {"ssh://switch-gw", true, "", "switch-gw", 22},
      {"SSH://me@switch-gw", true, "me", "switch-gw", 22},
      {"ssh://me@10.0.0.1:2222", true, "me", "10.0.0.1", 2222},
      {"ssh://me@[2001:db8::1]:2200", true, "me", "2001:db8::1", 2200},
      {"ssh://[::1]", true, "", "::1", 22},
      {"ssh://fe80::1", true, "", "fe80::1", 22},
      {"ssh://host:0", false, "", "", 0},
      {"ssh://host:65536", false, "", "", 0},
      {"ssh://host:22x", false, "", "", 0},
      {"ssh://@host", false, "", "", 0},
      {"ssh://", false, "", "", 0},
      {"ssh://[::1", false, "", "", 0},
      {"ssh://a b", false, "", "", 0},
      {"switch-gw", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto t = ParseSshHost(c.Text, error);
    ASSERT_EQ(t.has_value(), c.Ok) << c.Text;
    if (!c.Ok) {
      EXPECT_FALSE(error.empty()) << c.Text;
      continue;
    }
    EXPECT_EQ(t->User, c.User) << c.Text;
    EXPECT_EQ(t->Host, c.Host) << c.Text;
    EXPECT_EQ(t->Port, c.Port) << c.Text;
  }
  EXPECT_TRUE(IsSshHostName("Ssh://x"));
  EXPECT_FALSE(IsSshHostName("telnet://x"));
  EXPECT_EQ(SshTargetText({"", "2001:db8::1", 22}), "[2001:db8::1]:22");
  EXPECT_EQ(SshTargetText({"me", "gw", 2222}), "gw:2222");
}

TEST(SshTarget, TerminalTypes) {
  // Lower-case terminfo names; VT52 mode wins over the settings' type.
  EXPECT_STREQ(SshTerminalType(etKestal, etKestal), "vt100");
  EXPECT_STREQ(SshTerminalType(etVT100, etVT100), "vt100");
  EXPECT_STREQ(SshTerminalType(etVT220, etVT220), "vt220");
  EXPECT_STREQ(SshTerminalType(kEmulationVT52, etVT100), "vt52");
  EXPECT_STREQ(SshTerminalType(kEmulationVT52, etVT220), "vt52");
}

TEST(SshTarget, SecretIsWiped) {
  std::string text = "secret";
  WipeText(text);
  EXPECT_TRUE(text.empty());
  TSecret a("pw");
  TSecret b(std::move(a));
  EXPECT_EQ(b.str(), "pw");
  EXPECT_TRUE(a.str().empty());
  // No byte of the secret is left in what it was moved from or what it was
  // made of: a short text lives in the object itself, beyond its length
  // once moved.
  const auto holds = [](const std::string& t, const std::string& what) {
    return std::string(t.data(), t.capacity()).find(what) != std::string::npos;
  };
  for (const std::string secret : {std::string("short-pw"), std::string("a password longer than a short text")}) {
    SCOPED_TRACE(secret);
    TSecret first{std::string_view(secret)};
    TSecret second(std::move(first));
    EXPECT_EQ(second.str(), secret);
    EXPECT_FALSE(holds(first.str(), secret.substr(0, 5)));
    TSecret third;
    third = std::move(second);
    EXPECT_EQ(third.str(), secret);
    EXPECT_FALSE(holds(second.str(), secret.substr(0, 5)));
    std::string source = secret;
    TSecret fourth(std::move(source));
    EXPECT_EQ(fourth.str(), secret);
    EXPECT_FALSE(holds(source, secret.substr(0, 5)));
    // Shortened first: the old bytes beyond the length go too.
    std::string text = secret;
    text.resize(2);
    WipeText(text);
    EXPECT_FALSE(holds(text, secret.substr(2, 3)));
  }
}
