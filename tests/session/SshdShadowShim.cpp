// Loaded into the test's own sshd (LD_PRELOAD) only: the shadow entry of
// the user the tests log in as carries the hash of the test password, so
// that password and keyboard-interactive logins work in a temporary sshd
// without touching the system's accounts.
#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>
#include <unistd.h>

// The test password is "quv-test-pass".
namespace {
const char kHash[] =
    "$6$quvtestsalt$YR8qoAqd7l4nwF1IadQ3sEvq/KO.RzJzszbudReedRNfUWNCr68N6wKZ5vJjmWKjEZyG3b4/0.CpJuRdwvbSj.";

int IsTestUser(const char* name) {
  struct passwd* pw = getpwuid(getuid());
  return name != nullptr && pw != nullptr && strcmp(name, pw->pw_name) == 0;
}

void Fill(struct spwd* e, const char* name) {
  memset(e, 0, sizeof *e);
  e->sp_namp = const_cast<char*>(name);
  e->sp_lstchg = 20000;
  e->sp_min = 0;
  e->sp_max = 99999;
  e->sp_warn = 7;
  e->sp_inact = -1;
  e->sp_expire = -1;
  e->sp_flag = static_cast<unsigned long>(-1);
}

}  // namespace

extern "C" struct spwd* getspnam(const char* name) {
  static struct spwd e;
  static char user[256];
  if (!IsTestUser(name)) {
    struct spwd* (*real)(const char*) = reinterpret_cast<struct spwd* (*)(const char*)>(dlsym(RTLD_NEXT, "getspnam"));
    return real ? real(name) : nullptr;
  }
  strncpy(user, name, sizeof user - 1);
  Fill(&e, user);
  e.sp_pwdp = const_cast<char*>(kHash);
  return &e;
}

extern "C" int getspnam_r(const char* name, struct spwd* sp, char* buf, size_t len, struct spwd** res) {
  if (!IsTestUser(name)) {
    int (*real)(const char*, struct spwd*, char*, size_t, struct spwd**) =
        reinterpret_cast<int (*)(const char*, struct spwd*, char*, size_t, struct spwd**)>(
            dlsym(RTLD_NEXT, "getspnam_r"));
    return real ? real(name, sp, buf, len, res) : ENOENT;
  }
  const size_t n = strlen(name) + 1, h = sizeof kHash;
  if (n + h > len) {
    *res = nullptr;
    return ERANGE;
  }
  memcpy(buf, name, n);
  memcpy(buf + n, kHash, h);
  Fill(sp, buf);
  sp->sp_pwdp = buf + n;
  *res = sp;
  return 0;
}
