/*
 * Makes one chosen I/O call of a tool run fail, for the fault-injection
 * tests. Preloaded (LD_PRELOAD) into useredit or daily, it wraps the C
 * library's file and terminal calls and counts, per kind of call, only those
 * that concern the game: calls on paths that are relative (the tools work in
 * the game's directory), inside VARNHOLT_FAULT_DIR, or /dev/tty, and calls on
 * descriptors that were opened on such a path. The loader, the locale files
 * and standard output are never counted, so the Nth call of a kind is the
 * same call from one run to the next.
 *
 * The kinds and the calls each counts:
 *   open     open, openat (and their 64-bit and checked forms), mkostemp,
 *            mkstemp, opendir
 *   read     read, pread          write    write, pwrite
 *   seek     lseek                stat     fstat, stat, lstat, fstatat
 *   sync     fsync, fdatasync     lock     fcntl F_SETLK(W), F_OFD_SETLK(W)
 *   rename   rename, renameat(2)  unlink   unlink, unlinkat
 *   close    close                poll     poll, ppoll: the wait for a key
 *   termios  tcgetattr, tcflush, tcsetattr (logged as tcsetattr(raw) or
 *            tcsetattr(cooked), by the modes it sets)
 *   attr     fchmod, fchown
 *   ids      setuid, setgid, setgroups, initgroups (every call, whatever it
 *            concerns: a change of who the tool runs as)
 *
 * Set up by the environment:
 *   VARNHOLT_FAULT_KIND     one of the kinds above
 *   VARNHOLT_FAULT_CALL     N: the Nth counted call of that kind is made to fail
 *   VARNHOLT_FAULT_ERROR    EIO, ENOSPC, EACCES or EINTR: the call does nothing
 *                           and fails with that error (close still releases
 *                           the descriptor, as Linux's does);
 *                           short: a read or write moves half of what it was
 *                           asked to, and succeeds;
 *                           torn: a write stops part-way, inside a record,
 *                           and the next counted write fails with ENOSPC: a
 *                           disk filling up mid-write;
 *                           SIGTERM, SIGINT, SIGQUIT or SIGHUP: the call is
 *                           made as usual, and once it has returned the tool
 *                           gets that signal, as if sent at that very moment;
 *                           SIGSTOP: the same, so that a test can act while
 *                           the tool stands still at a known point and then
 *                           let it go on with SIGCONT;
 *                           regular: a stat call is made as usual but says
 *                           the file is a regular file, whatever it is (what
 *                           a file swapped in just after the look would do);
 *                           pretend: a change of ids does nothing and says it
 *                           succeeded (a kernel that did not do what it said);
 *                           way-back: a setuid changes the real and effective
 *                           user ids but keeps the saved one, so that the
 *                           way back to it stays open.
 *   VARNHOLT_FAULT_TORN_AT  where in its 128-byte record a torn write stops
 *                           (default 1): inside the field being changed, so
 *                           that a record left torn shows.
 *   VARNHOLT_FAULT_DIR      the game's directory, as an absolute path
 *   VARNHOLT_FAULT_LOG      file to which each failure made is appended, one
 *                           line "kind call target error"; no line: the run
 *                           was untouched (N is past the last call of the kind)
 *   VARNHOLT_FAULT_TRACE    file to which every counted call is appended, one
 *                           line "kind call target", failed or not: the order
 *                           in which a run did things; a write's line adds
 *                           the bytes it was asked to move, and a pwrite's
 *                           where: "write pwrite Varnholt.dat 512@131072"
 *   VARNHOLT_FAULT_STOP     "KIND N": once the Nth counted call of that kind
 *                           has returned the tool stops (SIGSTOP), whatever
 *                           else the plan does, so that a test can act at
 *                           that point of a run that then meets its failure
 *   VARNHOLT_FAULT_SKIP_SYNC  N: the Nth flush (sync) of the game's files does
 *                           nothing and says it succeeded, whatever else the
 *                           plan does: the run as if that flush were not in
 *                           the code (logged as "sync CALL TARGET skip")
 *   VARNHOLT_FAULT_OPS      file to which every change a run made to the
 *                           game's files and directories is appended, as the
 *                           disk would see it, files and directories named by
 *                           device and inode (D:I):
 *                             create DIR NAME FILE   a name made for a new file
 *                             rename DIR NAME DIR NAME FILE
 *                             unlink DIR NAME
 *                             write FILE OFFSET HEX  bytes that reached the file
 *                             trunc FILE SIZE
 *                             sync FILE              fsync or fdatasync (a
 *                                                    directory's too)
 *
 * With EINTR only the calls whose POSIX description lists EINTR count: open
 * (and so mkostemp), read, write, close, fsync/fdatasync, poll, fcntl's
 * waiting lock, tcsetattr, fchmod and fchown. With short and torn only
 * transfers of two bytes or more count. Unset variables leave every call alone.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum kind {
  K_OPEN,
  K_READ,
  K_WRITE,
  K_SEEK,
  K_STAT,
  K_SYNC,
  K_LOCK,
  K_RENAME,
  K_UNLINK,
  K_CLOSE,
  K_POLL,
  K_TERMIOS,
  K_ATTR,
  K_IDS,
  K_NONE
};
static const char* const kind_names[] = {"open",   "read",   "write", "seek", "stat",    "sync", "lock",
                                         "rename", "unlink", "close", "poll", "termios", "attr", "ids"};

enum mode { M_OFF, M_ERROR, M_SHORT, M_TORN, M_SIGNAL, M_REGULAR, M_PRETEND, M_WAY_BACK };
enum action { PASS, FAIL, SHORTEN, PRETEND };

static struct {
  int loaded;
  enum kind kind;
  enum mode mode;
  int error;
  char error_name[16];
  unsigned long call;
  unsigned long seen;
  int torn_pending; /* the write after a torn one fails */
  int signal;       /* with M_SIGNAL: the signal to raise */
  int signal_due;   /* the chosen call is under way: raise once it returns */
  size_t torn_at;
  char dir[4096];
  size_t dir_len;
  char log[4096];
  char trace[4096];
  char ops[4096];
  unsigned long skip_sync; /* the flush to leave out, from 1; 0: none */
  enum kind stop_kind;     /* VARNHOLT_FAULT_STOP */
  unsigned long stop_call, stop_seen;
  int stop_due;
  unsigned long syncs;     /* flushes of the game's files so far */
} cfg;

#define RECORD_SIZE 128

/* The descriptors opened on the game's files or the terminal, with the path. */
#define MAX_FD 1024
#define NAME_MAX_LEN 64
static char fd_names[MAX_FD][NAME_MAX_LEN];

/* Where the write being considered goes in its file; -1: at the descriptor's
 * own position (write). */
static long long write_offset = -1;

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

/* The wrapped function's own definition in the C library, found once. */
#define REAL(ret, name, params)                 \
  static ret(*real_##name) params;              \
  if (real_##name == NULL) {                    \
    void* found = next_symbol(#name);           \
    memcpy(&real_##name, &found, sizeof found); \
  }

static void load_config(void) {
  if (cfg.loaded) return;
  cfg.loaded = 1;
  cfg.kind = K_NONE;
  cfg.mode = M_OFF;
  const char* kind = getenv("VARNHOLT_FAULT_KIND");
  const char* call = getenv("VARNHOLT_FAULT_CALL");
  const char* error = getenv("VARNHOLT_FAULT_ERROR");
  const char* dir = getenv("VARNHOLT_FAULT_DIR");
  const char* log = getenv("VARNHOLT_FAULT_LOG");
  const char* torn_at = getenv("VARNHOLT_FAULT_TORN_AT");
  const char* trace = getenv("VARNHOLT_FAULT_TRACE");
  if (trace != NULL && strlen(trace) < sizeof cfg.trace) strcpy(cfg.trace, trace);
  const char* ops = getenv("VARNHOLT_FAULT_OPS");
  if (ops != NULL && strlen(ops) < sizeof cfg.ops) strcpy(cfg.ops, ops);
  cfg.stop_kind = K_NONE;
  const char* stop = getenv("VARNHOLT_FAULT_STOP");
  char stop_kind[16];
  if (stop != NULL && sscanf(stop, "%15s %lu", stop_kind, &cfg.stop_call) == 2) {
    for (int k = 0; k < K_NONE; ++k) {
      if (strcmp(stop_kind, kind_names[k]) == 0) cfg.stop_kind = (enum kind)k;
    }
  }
  const char* skip_sync = getenv("VARNHOLT_FAULT_SKIP_SYNC");
  if (skip_sync != NULL) cfg.skip_sync = strtoul(skip_sync, NULL, 10);
  cfg.torn_at = torn_at != NULL ? strtoul(torn_at, NULL, 10) % RECORD_SIZE : 1;
  if (cfg.torn_at == 0) cfg.torn_at = 1;
  if (dir != NULL && strlen(dir) < sizeof cfg.dir) {
    strcpy(cfg.dir, dir);
    cfg.dir_len = strlen(dir);
    while (cfg.dir_len > 1 && cfg.dir[cfg.dir_len - 1] == '/') cfg.dir[--cfg.dir_len] = '\0';
  }
  if (log != NULL && strlen(log) < sizeof cfg.log) strcpy(cfg.log, log);
  if (kind == NULL || call == NULL || error == NULL) return;
  for (int k = 0; k < K_NONE; ++k) {
    if (strcmp(kind, kind_names[k]) == 0) cfg.kind = (enum kind)k;
  }
  cfg.call = strtoul(call, NULL, 10);
  static const struct {
    const char* name;
    int error;
  } errors[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EINTR", EINTR}};
  for (size_t i = 0; i < sizeof errors / sizeof errors[0]; ++i) {
    if (strcmp(error, errors[i].name) == 0) {
      cfg.mode = M_ERROR;
      cfg.error = errors[i].error;
    }
  }
  static const struct {
    const char* name;
    int signal;
  } signals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGHUP", SIGHUP},
                 {"SIGSTOP", SIGSTOP}};
  for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
    if (strcmp(error, signals[i].name) == 0) {
      cfg.mode = M_SIGNAL;
      cfg.signal = signals[i].signal;
    }
  }
  if (strcmp(error, "short") == 0) cfg.mode = M_SHORT;
  if (strcmp(error, "regular") == 0) cfg.mode = M_REGULAR;
  if (strcmp(error, "pretend") == 0) cfg.mode = M_PRETEND;
  if (strcmp(error, "way-back") == 0) cfg.mode = M_WAY_BACK;
  if (strcmp(error, "torn") == 0) cfg.mode = M_TORN;
  if (strlen(error) < sizeof cfg.error_name) strcpy(cfg.error_name, error);
}

/* Appends `len` bytes of `text` to `file`, errno as it was. */
static void append_to(const char* file, const char* text, size_t len) {
  REAL(int, open, (const char*, int, ...))
  REAL(ssize_t, write, (int, const void*, size_t))
  REAL(int, close, (int))
  const int saved = errno;
  const int fd = real_open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    while (len > 0) {
      const ssize_t put = real_write(fd, text, len);
      if (put <= 0) break;
      text += put;
      len -= (size_t)put;
    }
    real_close(fd);
  }
  errno = saved;
}

/* Appends "kind call target[ error]" to `file`, if one is set. */
static void append_line(const char* file, const char* kind, const char* call, const char* target, const char* error) {
  if (file[0] == '\0') return;
  char line[512];
  const int n = snprintf(line, sizeof line, "%s %s %s%s%s\n", kind, call, target[0] != '\0' ? target : "-",
                         error != NULL ? " " : "", error != NULL ? error : "");
  if (n <= 0) return;
  append_to(file, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static int path_is_ours(const char* path) {
  if (path == NULL) return 0;
  if (path[0] != '/') return 1;
  if (strcmp(path, "/dev/tty") == 0) return 1;
  return cfg.dir_len > 0 && strncmp(path, cfg.dir, cfg.dir_len) == 0 &&
         (path[cfg.dir_len] == '/' || path[cfg.dir_len] == '\0');
}

static int fd_is_ours(int fd) { return fd >= 0 && fd < MAX_FD && fd_names[fd][0] != '\0'; }

static int at_path_is_ours(int dirfd, const char* path) {
  if (path != NULL && path[0] != '/' && dirfd != AT_FDCWD) return fd_is_ours(dirfd);
  return path_is_ours(path);
}

static void remember(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FD) return;
  strncpy(fd_names[fd], path, NAME_MAX_LEN - 1);
  fd_names[fd][NAME_MAX_LEN - 1] = '\0';
}

static void forget(int fd) {
  if (fd >= 0 && fd < MAX_FD) fd_names[fd][0] = '\0';
}

static const char* name_of(int fd) { return fd_is_ours(fd) ? fd_names[fd] : "-"; }

/* --- the record of operations -------------------------------------------------- */

#define IDENT_LEN 48

static int ops_on(void) {
  load_config();
  return cfg.ops[0] != '\0';
}

/* Appends `len` bytes, one whole line, to the record of operations. */
static void ops_append(const char* text, size_t len) { append_to(cfg.ops, text, len); }

static void ops_line(const char* format, ...) {
  char line[8192];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0 && (size_t)n < sizeof line) ops_append(line, (size_t)n);
}

static void ident_text(const struct stat* st, char* out) {
  snprintf(out, IDENT_LEN, "%lu:%lu", (unsigned long)st->st_dev, (unsigned long)st->st_ino);
}

static int ident_of_fd(int fd, char* out, int* regular) {
  REAL(int, fstat, (int, struct stat*))
  struct stat st;
  if (real_fstat(fd, &st) != 0) return -1;
  ident_text(&st, out);
  if (regular != NULL) *regular = S_ISREG(st.st_mode);
  return 0;
}

static int ident_at(int dirfd, const char* path, int flags, char* out) {
  REAL(int, fstatat, (int, const char*, struct stat*, int))
  struct stat st;
  if (real_fstatat(dirfd, path, &st, flags) != 0) return -1;
  ident_text(&st, out);
  return 0;
}

/* The directory `path` lies in, reached from `dirfd`, and the name in it. */
static int parent_of(int dirfd, const char* path, char* dir, const char** base) {
  const char* slash = strrchr(path, '/');
  if (slash == NULL) {
    *base = path;
    return dirfd == AT_FDCWD ? ident_at(AT_FDCWD, ".", 0, dir) : ident_of_fd(dirfd, dir, NULL);
  }
  *base = slash + 1;
  char parent[4096];
  const size_t n = (size_t)(slash - path);
  if (n >= sizeof parent) return -1;
  memcpy(parent, path, n);
  parent[n] = '\0';
  return ident_at(dirfd, n == 0 ? "/" : parent, 0, dir);
}

static void ops_created(int dirfd, const char* path, int fd) {
  char dir[IDENT_LEN], file[IDENT_LEN];
  const char* base;
  if (parent_of(dirfd, path, dir, &base) == 0 && ident_of_fd(fd, file, NULL) == 0)
    ops_line("create %s %s %s\n", dir, base, file);
}

static void ops_truncated(int fd, long long size) {
  char file[IDENT_LEN];
  int regular = 0;
  if (ident_of_fd(fd, file, &regular) == 0 && regular) ops_line("trunc %s %lld\n", file, size);
}

/* Bytes that reached a regular file of the game at `offset`. */
static void ops_wrote(int fd, const void* buffer, ssize_t count, long long offset) {
  char file[IDENT_LEN];
  int regular = 0;
  if (count <= 0 || ident_of_fd(fd, file, &regular) != 0 || !regular) return;
  const size_t head = IDENT_LEN + 40;
  char* line = malloc(head + 2 * (size_t)count + 2);
  if (line == NULL) return;
  int n = snprintf(line, head, "write %s %lld ", file, offset);
  static const char digits[] = "0123456789abcdef";
  const unsigned char* bytes = buffer;
  for (ssize_t i = 0; i < count; ++i) {
    line[n++] = digits[bytes[i] >> 4];
    line[n++] = digits[bytes[i] & 15];
  }
  line[n++] = '\n';
  ops_append(line, (size_t)n);
  free(line);
}

static void ops_synced(int fd) {
  char file[IDENT_LEN];
  if (ident_of_fd(fd, file, NULL) == 0) ops_line("sync %s\n", file);
}

static void ops_renamed(int from_dir, const char* from, int to_dir, const char* to) {
  char a[IDENT_LEN], b[IDENT_LEN], file[IDENT_LEN];
  const char *from_base, *to_base;
  if (parent_of(from_dir, from, a, &from_base) == 0 && parent_of(to_dir, to, b, &to_base) == 0 &&
      ident_at(to_dir, to, AT_SYMLINK_NOFOLLOW, file) == 0)
    ops_line("rename %s %s %s %s %s\n", a, from_base, b, to_base, file);
}

static void ops_unlinked(int dirfd, const char* path) {
  char dir[IDENT_LEN];
  const char* base;
  if (parent_of(dirfd, path, dir, &base) == 0) ops_line("unlink %s %s\n", dir, base);
}

/* Whether `path` names nothing yet: an open that creates makes a name. */
static int is_absent(int dirfd, const char* path) {
  char ignored[IDENT_LEN];
  return ident_at(dirfd, path, AT_SYMLINK_NOFOLLOW, ignored) != 0;
}

/* Decides what happens to one counted call. `interruptible`: the call may
 * fail with EINTR; `transfer`: the bytes a read or write was asked to move. */
static enum action consider(enum kind kind, const char* call, const char* target, int interruptible, size_t transfer) {
  load_config();
  char where[48] = "";
  if (kind == K_WRITE && write_offset >= 0) snprintf(where, sizeof where, "%zu@%lld", transfer, write_offset);
  if (kind == K_WRITE && write_offset < 0) snprintf(where, sizeof where, "%zu", transfer);
  append_line(cfg.trace, kind_names[kind], call, target, where[0] != '\0' ? where : NULL);
  if (cfg.torn_pending && kind == K_WRITE) {
    cfg.torn_pending = 0;
    append_line(cfg.log, kind_names[kind], call, target, "ENOSPC-after-torn");
    errno = ENOSPC;
    return FAIL;
  }
  if (kind == cfg.stop_kind && ++cfg.stop_seen == cfg.stop_call) cfg.stop_due = 1;
  if (cfg.kind != kind || cfg.mode == M_OFF) return PASS;
  if (cfg.mode == M_ERROR && cfg.error == EINTR && !interruptible) return PASS;
  if ((cfg.mode == M_SHORT || cfg.mode == M_TORN) && transfer < 2) return PASS;
  if (++cfg.seen != cfg.call) return PASS;
  append_line(cfg.log, kind_names[kind], call, target, cfg.error_name);
  if (cfg.mode == M_SIGNAL) {
    cfg.signal_due = 1;
    return PASS;
  }
  if (cfg.mode == M_SHORT) return SHORTEN;
  if (cfg.mode == M_REGULAR || cfg.mode == M_PRETEND || cfg.mode == M_WAY_BACK) return PRETEND;
  if (cfg.mode == M_TORN) {
    cfg.torn_pending = 1;
    return SHORTEN;
  }
  errno = cfg.error;
  return FAIL;
}

/* How much a shortened transfer moves: half; a torn write stops torn_at
 * bytes into the record in its middle (or, when shorter than that, at an odd
 * count). */
static size_t shortened(size_t count) {
  if (cfg.mode != M_TORN) return count / 2;
  const size_t cut = count / 2 / RECORD_SIZE * RECORD_SIZE + cfg.torn_at;
  return cut < count ? cut : (count / 2) | 1;
}

/* The signal chosen to follow the call just made, raised now that the call
 * has returned; the call's result and errno are handed on untouched. */
static void raise_if_due(void) {
  if (cfg.stop_due) {
    cfg.stop_due = 0;
    const int saved = errno;
    raise(SIGSTOP);
    errno = saved;
  }
  if (!cfg.signal_due) return;
  cfg.signal_due = 0;
  const int saved = errno;
  raise(cfg.signal);
  errno = saved;
}

/* Returns `result` of a wrapped call after raising a signal due after it. */
#define RETURN_AFTER(type, expression) \
  do {                                 \
    type const result_ = (expression); \
    raise_if_due();                    \
    return result_;                    \
  } while (0)

/* --- open ------------------------------------------------------------------ */

static int open_at(const char* call, int dirfd, const char* path, int flags, mode_t mode) {
  REAL(int, openat, (int, const char*, int, ...))
  if (!at_path_is_ours(dirfd, path)) return real_openat(dirfd, path, flags, mode);
  if (consider(K_OPEN, call, path, 1, 0) == FAIL) return -1;
  const int creates = ops_on() && (flags & O_CREAT) != 0 && is_absent(dirfd, path);
  const int fd = real_openat(dirfd, path, flags, mode);
  if (fd >= 0) remember(fd, path);
  if (fd >= 0 && creates) ops_created(dirfd, path, fd);
  if (fd >= 0 && !creates && ops_on() && (flags & O_TRUNC) != 0) ops_truncated(fd, 0);
  RETURN_AFTER(int, fd);
}

static mode_t mode_argument(int flags, va_list args) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return (mode_t)va_arg(args, unsigned int);
  return 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_at("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_at("open64", AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_at("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_at("openat64", dirfd, path, flags | O_LARGEFILE, mode);
}

/* The checked forms a fortified build calls when no mode is given. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);
int __open_2(const char* path, int flags) { return open_at("open", AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return open_at("open64", AT_FDCWD, path, flags | O_LARGEFILE, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return open_at("openat", dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) {
  return open_at("openat64", dirfd, path, flags | O_LARGEFILE, 0);
}

/* The C library opens a temporary file through its own internal open, so the
 * temporary file functions are wrapped themselves. */
static int make_temporary(const char* call, char* name_template, int flags) {
  REAL(int, mkostemp, (char*, int))
  if (!path_is_ours(name_template)) return real_mkostemp(name_template, flags);
  if (consider(K_OPEN, call, name_template, 1, 0) == FAIL) return -1;
  const int fd = real_mkostemp(name_template, flags);
  if (fd >= 0) remember(fd, name_template);
  if (fd >= 0 && ops_on()) ops_created(AT_FDCWD, name_template, fd);
  RETURN_AFTER(int, fd);
}

int mkostemp(char* name_template, int flags) { return make_temporary("mkostemp", name_template, flags); }
int mkostemp64(char* name_template, int flags) { return make_temporary("mkostemp64", name_template, flags); }
int mkstemp(char* name_template) { return make_temporary("mkstemp", name_template, 0); }
int mkstemp64(char* name_template) { return make_temporary("mkstemp64", name_template, 0); }

DIR* opendir(const char* path) {
  REAL(DIR*, opendir, (const char*))
  if (path_is_ours(path) && consider(K_OPEN, "opendir", path, 0, 0) == FAIL) return NULL;
  RETURN_AFTER(DIR*, real_opendir(path));
}

/* --- read and write ---------------------------------------------------------- */

ssize_t read(int fd, void* buffer, size_t count) {
  REAL(ssize_t, read, (int, void*, size_t))
  if (!fd_is_ours(fd)) return real_read(fd, buffer, count);
  switch (consider(K_READ, "read", name_of(fd), 1, count)) {
    case FAIL:
      return -1;
    case SHORTEN:
      return real_read(fd, buffer, shortened(count));
    case PASS:
    case PRETEND:
      break;
  }
  RETURN_AFTER(ssize_t, real_read(fd, buffer, count));
}

static ssize_t read_at(const char* call, int fd, void* buffer, size_t count, off_t offset) {
  REAL(ssize_t, pread, (int, void*, size_t, off_t))
  if (!fd_is_ours(fd)) return real_pread(fd, buffer, count, offset);
  switch (consider(K_READ, call, name_of(fd), 1, count)) {
    case FAIL:
      return -1;
    case SHORTEN:
      return real_pread(fd, buffer, shortened(count), offset);
    case PASS:
    case PRETEND:
      break;
  }
  RETURN_AFTER(ssize_t, real_pread(fd, buffer, count, offset));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) { return read_at("pread", fd, buffer, count, offset); }
ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return read_at("pread64", fd, buffer, count, (off_t)offset);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size);
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t buffer_size);
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t offset, size_t buffer_size);
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size) {
  if (count > buffer_size) abort();
  return read(fd, buffer, count);
}
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t buffer_size) {
  if (count > buffer_size) abort();
  return read_at("pread", fd, buffer, count, offset);
}
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t offset, size_t buffer_size) {
  if (count > buffer_size) abort();
  return read_at("pread64", fd, buffer, count, (off_t)offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  REAL(ssize_t, write, (int, const void*, size_t))
  if (!fd_is_ours(fd)) return real_write(fd, buffer, count);
  ssize_t put;
  write_offset = -1;
  switch (consider(K_WRITE, "write", name_of(fd), 1, count)) {
    case FAIL:
      return -1;
    case SHORTEN:
      put = real_write(fd, buffer, shortened(count));
      break;
    case PASS:
    case PRETEND:
    default:
      put = real_write(fd, buffer, count);
      break;
  }
  if (put > 0 && ops_on()) {
    REAL(off_t, lseek, (int, off_t, int))
    ops_wrote(fd, buffer, put, (long long)real_lseek(fd, 0, SEEK_CUR) - put);
  }
  RETURN_AFTER(ssize_t, put);
}

static ssize_t write_at(const char* call, int fd, const void* buffer, size_t count, off_t offset) {
  REAL(ssize_t, pwrite, (int, const void*, size_t, off_t))
  if (!fd_is_ours(fd)) return real_pwrite(fd, buffer, count, offset);
  ssize_t put;
  write_offset = (long long)offset;
  switch (consider(K_WRITE, call, name_of(fd), 1, count)) {
    case FAIL:
      return -1;
    case SHORTEN:
      put = real_pwrite(fd, buffer, shortened(count), offset);
      break;
    case PASS:
    case PRETEND:
    default:
      put = real_pwrite(fd, buffer, count, offset);
      break;
  }
  if (put > 0 && ops_on()) ops_wrote(fd, buffer, put, (long long)offset);
  RETURN_AFTER(ssize_t, put);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return write_at("pwrite", fd, buffer, count, offset);
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return write_at("pwrite64", fd, buffer, count, (off_t)offset);
}

/* --- seek and size ------------------------------------------------------------- */

off_t lseek(int fd, off_t offset, int whence) {
  REAL(off_t, lseek, (int, off_t, int))
  if (fd_is_ours(fd) && consider(K_SEEK, "lseek", name_of(fd), 0, 0) == FAIL) return -1;
  RETURN_AFTER(off_t, real_lseek(fd, offset, whence));
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  REAL(off64_t, lseek64, (int, off64_t, int))
  if (fd_is_ours(fd) && consider(K_SEEK, "lseek64", name_of(fd), 0, 0) == FAIL) return -1;
  RETURN_AFTER(off64_t, real_lseek64(fd, offset, whence));
}

/* A stat that found something reports it as a regular file. */
static int as_regular(int result, struct stat* st) {
  if (result == 0) st->st_mode = (st->st_mode & ~(mode_t)S_IFMT) | S_IFREG;
  return result;
}

int fstat(int fd, struct stat* st) {
  REAL(int, fstat, (int, struct stat*))
  const enum action action = fd_is_ours(fd) ? consider(K_STAT, "fstat", name_of(fd), 0, 0) : PASS;
  if (action == FAIL) return -1;
  if (action == PRETEND) return as_regular(real_fstat(fd, st), st);
  RETURN_AFTER(int, real_fstat(fd, st));
}

int fstat64(int fd, struct stat64* st) {
  REAL(int, fstat64, (int, struct stat64*))
  if (fd_is_ours(fd) && consider(K_STAT, "fstat64", name_of(fd), 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_fstat64(fd, st));
}

int stat(const char* path, struct stat* st) {
  REAL(int, stat, (const char*, struct stat*))
  if (path_is_ours(path) && consider(K_STAT, "stat", path, 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_stat(path, st));
}

int stat64(const char* path, struct stat64* st) {
  REAL(int, stat64, (const char*, struct stat64*))
  if (path_is_ours(path) && consider(K_STAT, "stat64", path, 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_stat64(path, st));
}

int lstat(const char* path, struct stat* st) {
  REAL(int, lstat, (const char*, struct stat*))
  if (path_is_ours(path) && consider(K_STAT, "lstat", path, 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_lstat(path, st));
}

int lstat64(const char* path, struct stat64* st) {
  REAL(int, lstat64, (const char*, struct stat64*))
  if (path_is_ours(path) && consider(K_STAT, "lstat64", path, 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_lstat64(path, st));
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  REAL(int, fstatat, (int, const char*, struct stat*, int))
  const int ours = path[0] == '\0' ? fd_is_ours(dirfd) : at_path_is_ours(dirfd, path);
  const enum action action = ours ? consider(K_STAT, "fstatat", path, 0, 0) : PASS;
  if (action == FAIL) return -1;
  if (action == PRETEND) return as_regular(real_fstatat(dirfd, path, st, flags), st);
  RETURN_AFTER(int, real_fstatat(dirfd, path, st, flags));
}

/* --- who the tool runs as -------------------------------------------------------- */

#define IDS_CALL(name, params, args)                              \
  int name params {                                               \
    REAL(int, name, params)                                       \
    const enum action action = consider(K_IDS, #name, "-", 0, 0); \
    if (action == FAIL) return -1;                                \
    if (action == PRETEND) return 0;                              \
    RETURN_AFTER(int, real_##name args);                          \
  }

int setuid(uid_t uid) {
  REAL(int, setuid, (uid_t))
  const enum action action = consider(K_IDS, "setuid", "-", 0, 0);
  if (action == FAIL) return -1;
  if (action == PRETEND && cfg.mode == M_WAY_BACK) RETURN_AFTER(int, setresuid(uid, uid, (uid_t)-1));
  if (action == PRETEND) return 0;
  RETURN_AFTER(int, real_setuid(uid));
}
IDS_CALL(setgid, (gid_t gid), (gid))
IDS_CALL(setgroups, (size_t size, const gid_t* list), (size, list))
IDS_CALL(initgroups, (const char* user, gid_t group), (user, group))

/* --- sync, locks, attributes ------------------------------------------------------ */

/* A flush made is recorded; the one to leave out is neither made nor recorded. */
static int flushed(int fd, const char* call, int (*real)(int)) {
  const enum action action = fd_is_ours(fd) ? consider(K_SYNC, call, name_of(fd), 1, 0) : PASS;
  if (action == FAIL) return -1;
  if (fd_is_ours(fd) && ++cfg.syncs == cfg.skip_sync) {
    append_line(cfg.log, "sync", call, name_of(fd), "skip");
    RETURN_AFTER(int, 0);
  }
  const int result = real(fd);
  if (result == 0 && fd_is_ours(fd) && ops_on()) ops_synced(fd);
  RETURN_AFTER(int, result);
}

int fsync(int fd) {
  REAL(int, fsync, (int))
  return flushed(fd, "fsync", real_fsync);
}

int fdatasync(int fd) {
  REAL(int, fdatasync, (int))
  return flushed(fd, "fdatasync", real_fdatasync);
}

/* Not a kind of its own: recorded, never made to fail. */
int ftruncate(int fd, off_t size) {
  REAL(int, ftruncate, (int, off_t))
  const int result = real_ftruncate(fd, size);
  if (result == 0 && fd_is_ours(fd) && ops_on()) ops_truncated(fd, (long long)size);
  return result;
}

static int is_lock_command(int command) {
  return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

static int is_waiting_lock(int command) { return command == F_SETLKW || command == F_OFD_SETLKW; }

static const char* lock_call_name(int command, const void* argument) {
  const struct flock* lock = argument;
  const int unlock = lock != NULL && lock->l_type == F_UNLCK;
  switch (command) {
    case F_OFD_SETLKW:
      return unlock ? "fcntl(F_OFD_SETLKW,unlock)" : "fcntl(F_OFD_SETLKW)";
    case F_OFD_SETLK:
      return unlock ? "fcntl(F_OFD_SETLK,unlock)" : "fcntl(F_OFD_SETLK)";
    case F_SETLKW:
      return unlock ? "fcntl(F_SETLKW,unlock)" : "fcntl(F_SETLKW)";
    default:
      return unlock ? "fcntl(F_SETLK,unlock)" : "fcntl(F_SETLK)";
  }
}

/* fcntl's third argument is a pointer or an int; like the C library itself,
 * it is passed on as a pointer-sized word. */
static int control(int (*real)(int, int, ...), int fd, int command, void* argument) {
  if (fd_is_ours(fd) && is_lock_command(command) &&
      consider(K_LOCK, lock_call_name(command, argument), name_of(fd), is_waiting_lock(command), 0) == FAIL)
    return -1;
  RETURN_AFTER(int, real(fd, command, argument));
}

int fcntl(int fd, int command, ...) {
  REAL(int, fcntl, (int, int, ...))
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  return control(real_fcntl, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  REAL(int, fcntl64, (int, int, ...))
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  return control(real_fcntl64, fd, command, argument);
}

int fchmod(int fd, mode_t mode) {
  REAL(int, fchmod, (int, mode_t))
  if (fd_is_ours(fd) && consider(K_ATTR, "fchmod", name_of(fd), 1, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_fchmod(fd, mode));
}

int fchown(int fd, uid_t owner, gid_t group) {
  REAL(int, fchown, (int, uid_t, gid_t))
  if (fd_is_ours(fd) && consider(K_ATTR, "fchown", name_of(fd), 1, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_fchown(fd, owner, group));
}

/* --- names in the directory -------------------------------------------------------- */

int rename(const char* from, const char* to) {
  REAL(int, rename, (const char*, const char*))
  const int ours = path_is_ours(from) || path_is_ours(to);
  if (ours && consider(K_RENAME, "rename", to, 0, 0) == FAIL) return -1;
  const int result = real_rename(from, to);
  if (result == 0 && ours && ops_on()) ops_renamed(AT_FDCWD, from, AT_FDCWD, to);
  RETURN_AFTER(int, result);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(int, renameat, (int, const char*, int, const char*))
  const int ours = at_path_is_ours(from_dir, from) || at_path_is_ours(to_dir, to);
  if (ours && consider(K_RENAME, "renameat", to, 0, 0) == FAIL) return -1;
  const int result = real_renameat(from_dir, from, to_dir, to);
  if (result == 0 && ours && ops_on()) ops_renamed(from_dir, from, to_dir, to);
  RETURN_AFTER(int, result);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  REAL(int, renameat2, (int, const char*, int, const char*, unsigned int))
  const int ours = at_path_is_ours(from_dir, from) || at_path_is_ours(to_dir, to);
  if (ours && consider(K_RENAME, "renameat2", to, 0, 0) == FAIL) return -1;
  const int result = real_renameat2(from_dir, from, to_dir, to, flags);
  if (result == 0 && ours && ops_on()) ops_renamed(from_dir, from, to_dir, to);
  RETURN_AFTER(int, result);
}

int unlink(const char* path) {
  REAL(int, unlink, (const char*))
  const int ours = path_is_ours(path);
  if (ours && consider(K_UNLINK, "unlink", path, 0, 0) == FAIL) return -1;
  const int result = real_unlink(path);
  if (result == 0 && ours && ops_on()) ops_unlinked(AT_FDCWD, path);
  RETURN_AFTER(int, result);
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(int, unlinkat, (int, const char*, int))
  const int ours = at_path_is_ours(dirfd, path);
  if (ours && consider(K_UNLINK, "unlinkat", path, 0, 0) == FAIL) return -1;
  const int result = real_unlinkat(dirfd, path, flags);
  if (result == 0 && ours && ops_on()) ops_unlinked(dirfd, path);
  RETURN_AFTER(int, result);
}

/* --- close ----------------------------------------------------------------------------- */

/* On Linux a close that reports an error has released the descriptor all the
 * same, so a failed close still closes. */
int close(int fd) {
  REAL(int, close, (int))
  if (!fd_is_ours(fd)) return real_close(fd);
  const enum action action = consider(K_CLOSE, "close", name_of(fd), 1, 0);
  const int error = errno;
  forget(fd);
  const int result = real_close(fd);
  raise_if_due();
  if (action == FAIL) {
    errno = error;
    return -1;
  }
  return result;
}

/* --- the terminal ------------------------------------------------------------------------ */

static int any_ours(const struct pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) {
    if (fd_is_ours(fds[i].fd)) return 1;
  }
  return 0;
}

static const char* first_ours(const struct pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) {
    if (fd_is_ours(fds[i].fd)) return name_of(fds[i].fd);
  }
  return "-";
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  REAL(int, poll, (struct pollfd*, nfds_t, int))
  if (any_ours(fds, count) && consider(K_POLL, "poll", first_ours(fds, count), 1, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_poll(fds, count, timeout));
}

int __poll_chk(struct pollfd* fds, nfds_t count, int timeout, size_t fds_size);
int __poll_chk(struct pollfd* fds, nfds_t count, int timeout, size_t fds_size) {
  if (count > fds_size / sizeof *fds) abort();
  return poll(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  REAL(int, ppoll, (struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))
  if (any_ours(fds, count) && consider(K_POLL, "ppoll", first_ours(fds, count), 1, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_ppoll(fds, count, timeout, mask));
}

int tcgetattr(int fd, struct termios* modes) {
  REAL(int, tcgetattr, (int, struct termios*))
  if (fd_is_ours(fd) && consider(K_TERMIOS, "tcgetattr", name_of(fd), 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_tcgetattr(fd, modes));
}

/* Named by what it sets, so that the driver can tell the call that gives the
 * operator back a line-by-line terminal from the one that leaves it. */
int tcsetattr(int fd, int when, const struct termios* modes) {
  REAL(int, tcsetattr, (int, int, const struct termios*))
  const char* call = (modes->c_lflag & ICANON) != 0 ? "tcsetattr(cooked)" : "tcsetattr(raw)";
  if (fd_is_ours(fd) && consider(K_TERMIOS, call, name_of(fd), 1, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_tcsetattr(fd, when, modes));
}

int tcflush(int fd, int queue) {
  REAL(int, tcflush, (int, int))
  if (fd_is_ours(fd) && consider(K_TERMIOS, "tcflush", name_of(fd), 0, 0) == FAIL) return -1;
  RETURN_AFTER(int, real_tcflush(fd, queue));
}
