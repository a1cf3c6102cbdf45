#include "engine/ui/LockKeys.h"

#include <QGuiApplication>

// X11 only, and only with the X keyboard extension's library.
#if defined(QUV_HAVE_XCB_XKB) && QT_CONFIG(xcb)
#define QUV_READ_X11_LOCKS 1
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// The extension's header names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#endif

namespace quv {

#ifdef QUV_READ_X11_LOCKS

namespace {

// The X server's keyboard extension names its indicators; the lock keys'
// ones are the same in every keymap.
bool ReadIndicators(xcb_connection_t* conn, bool& caps, bool& num, bool& scroll) {
  // A request of an extension the server lacks would end the connection.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_xkb_id);
  if (!ext || !ext->present) return false;
  xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
      conn, xcb_xkb_use_extension(conn, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
  const bool supported = use && use->supported;
  std::free(use);
  if (!supported) return false;

  static const char* const kNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
  bool* const flags[3] = {&caps, &num, &scroll};
  xcb_intern_atom_cookie_t atomCookies[3];
  for (int i = 0; i < 3; ++i)
    atomCookies[i] = xcb_intern_atom(conn, 1, static_cast<uint16_t>(std::strlen(kNames[i])), kNames[i]);
  xcb_atom_t atoms[3] = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
  for (int i = 0; i < 3; ++i) {
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, atomCookies[i], nullptr)) {
      atoms[i] = r->atom;
      std::free(r);
    }
  }
  xcb_xkb_get_named_indicator_cookie_t cookies[3];
  bool asked[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    if (atoms[i] == XCB_ATOM_NONE) continue;
    cookies[i] = xcb_xkb_get_named_indicator(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                             XCB_XKB_ID_DFLT_XI_ID, atoms[i]);
    asked[i] = true;
  }
  bool state[3] = {false, false, false};
  bool found = false;
  for (int i = 0; i < 3; ++i) {
    if (!asked[i]) continue;
    xcb_generic_error_t* error = nullptr;
    xcb_xkb_get_named_indicator_reply_t* r = xcb_xkb_get_named_indicator_reply(conn, cookies[i], &error);
    std::free(error);
    if (r && r->found) {
      state[i] = r->on != 0;
      found = true;
    }
    std::free(r);
  }
  // A keyboard without any of the three indicators tells nothing.
  if (!found) return false;
  for (int i = 0; i < 3; ++i) *flags[i] = state[i];
  return true;
}

}  // namespace

bool ReadLockKeys(bool& caps, bool& num, bool& scroll) {
  if (!qGuiApp) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
  if (!conn || xcb_connection_has_error(conn)) return false;
  return ReadIndicators(conn, caps, num, scroll);
}

#else

bool ReadLockKeys(bool&, bool&, bool&) { return false; }

#endif

}  // namespace quv
