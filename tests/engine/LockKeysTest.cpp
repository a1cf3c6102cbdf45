// The lock keys' state at start. Under the offscreen platform nothing can be
// read and the flags stay. Under an X server (run the program with
// QT_QPA_PLATFORM=xcb, e.g. in xvfb-run) the state set on the server's
// keyboard is read back.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "engine/ui/LockKeys.h"

#if defined(QUV_HAVE_XCB_XKB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// The extension's header names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#define QUV_TEST_X11_LOCKS 1
#endif

using namespace quv;

namespace {
bool OnX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }
}  // namespace

TEST(LockKeys, WithoutADisplayServerNothingIsReadAndTheFlagsStay) {
  if (OnX11()) GTEST_SKIP() << "an X server can tell";
  struct Case {
    bool Caps, Num, Scroll;
  };
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    bool caps = c.Caps, num = c.Num, scroll = c.Scroll;
    EXPECT_FALSE(ReadLockKeys(caps, num, scroll));
    EXPECT_EQ(caps, c.Caps);
    EXPECT_EQ(num, c.Num);
    EXPECT_EQ(scroll, c.Scroll);
  }
}

#ifdef QUV_TEST_X11_LOCKS

namespace {

// Locks or unlocks modifiers on the server's core keyboard, as pressing
// the lock keys does.
void LockModifiers(xcb_connection_t* conn, uint8_t mods, bool on) {
  xcb_void_cookie_t cookie = xcb_xkb_latch_lock_state_checked(conn, XCB_XKB_ID_USE_CORE_KBD, mods, on ? mods : 0, 0,
                                                              XCB_XKB_GROUP_1, 0, 0, 0);
  std::free(xcb_request_check(conn, cookie));
}

// The modifier a keymap binds to Num Lock (Mod2 on the usual keymaps).
uint8_t NumLockModifier(xcb_connection_t* conn) {
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, 8, "Num Lock"), nullptr);
  uint8_t mods = 0;
  if (atom) {
    xcb_xkb_get_named_indicator_reply_t* r = xcb_xkb_get_named_indicator_reply(
        conn,
        xcb_xkb_get_named_indicator(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                    XCB_XKB_ID_DFLT_XI_ID, atom->atom),
        nullptr);
    if (r && r->found) mods = r->map_mods;
    std::free(r);
  }
  std::free(atom);
  return mods;
}

}  // namespace

TEST(LockKeys, UnderX11TheServersIndicatorsAreRead) {
  if (!OnX11()) GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
  xcb_connection_t* conn = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  ASSERT_NE(conn, nullptr);
  const uint8_t numMods = NumLockModifier(conn);
  for (bool on : {true, false}) {
    LockModifiers(conn, XCB_MOD_MASK_LOCK, on);
    if (numMods) LockModifiers(conn, numMods, on);
    bool caps = !on, num = !on, scroll = true;
    ASSERT_TRUE(ReadLockKeys(caps, num, scroll));
    EXPECT_EQ(caps, on);
    if (numMods) {
      EXPECT_EQ(num, on);
    }
    EXPECT_FALSE(scroll);  // never locked here
  }
}

#endif
