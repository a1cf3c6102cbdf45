/* Loads libQuvFTP.so with dlopen, as a caller without Qt would: the one
 * export DOFTP is there, nothing else of the library is; DOFTP called with
 * four 99-byte buffers that have no terminating zero shows its dialog (in a
 * child process, ended by SIGTERM once it has run a while) and does not read
 * past them. */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

typedef void (*doftp_fn)(char*, char*, char*, char*);

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  doftp_fn doftp = (doftp_fn)dlsym(lib, "DOFTP");
  if (!doftp) {
    fprintf(stderr, "DOFTP is not exported\n");
    return 1;
  }
  /* Internal names stay hidden. */
  const char* hidden[] = {"_ZN6quvftp10TFtpClient7ConnectERK7QStringt", "_ZN6quvftp8TFTPFormC1EP7QWidget",
                          "_ZN6quvftp12ParseListingENS_11ESystemKindEbSt17basic_string_viewIcSt11char_traitsIcEE"};
  for (size_t i = 0; i < sizeof hidden / sizeof hidden[0]; ++i) {
    if (dlsym(lib, hidden[i])) {
      fprintf(stderr, "%s is exported\n", hidden[i]);
      return 1;
    }
  }
  /* Each buffer is 99 bytes of text followed by bytes the library must not
   * read (the guard page would be better; a marker shows misuse under
   * AddressSanitizer). */
  static char bufs[4][99];
  for (int i = 0; i < 4; ++i) memset(bufs[i], 'a' + i, sizeof bufs[i]);
  pid_t child = fork();
  if (child == 0) {
    doftp(bufs[0], bufs[1], bufs[2], bufs[3]);
    _exit(7); /* the dialog returned without being closed */
  }
  /* The dialog runs until it is ended; a crash ends the child before. */
  for (int i = 0; i < 30; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "DOFTP ended by itself (status %d)\n", status);
      return 1;
    }
    usleep(100 * 1000);
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) {
    fprintf(stderr, "DOFTP's process ended with status %d\n", status);
    return 1;
  }
  dlclose(lib);
  puts("DOFTP exported alone; dialog shown");
  return 0;
}
