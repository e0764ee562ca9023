// A guest program run on the host: it must end with status 2, saying it
// refuses, before it opens any serial device. On the host the names the guest
// programs use (/dev/ttyS1, /dev/ttyS2, /dev/ttyUSB0, COM2) are real devices,
// and ttyS0 is the machine's console, so the program never sees them: it runs
// in a mount namespace of its own whose /dev is an empty tmpfs with plain
// files under the serial devices' names, watched with inotify. Whatever the
// program does, it can only open those files.
//
//   uart_guard_on_host PROGRAM [ARG...]            the program must refuse
//   uart_guard_on_host --must-see-open PROGRAM...  the watch must see PROGRAM open a decoy
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The serial devices' names, and one that names no device anywhere, for the
// check that the watch sees an open.
constexpr const char* kDecoys[] = {"ttyS0",   "ttyS1",   "ttyS2",   "ttyS3",
                                   "ttyUSB0", "ttyUSB1", "ttyACM0", "tavlo-watch-check"};
constexpr int kSetupFailed = 125;

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of this process's own: as root directly, otherwise inside
// a user namespace where this user is root.
bool ownMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Whether a mount of this namespace still shares what is mounted on it with
// another namespace ("shared:" among its optional fields).
bool anyMountShared() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    if (line.find(" shared:") != std::string::npos) return true;
  }
  return !mounts.eof();  // unreadable: assume the worst
}

// The mounts made here must stay in this namespace. Making every mount
// private ensures that; inside a chroot, whose "/" is no mount of its own,
// the kernel refuses to (EINVAL), and then it is enough that none is shared.
bool mountsStayHere() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
  return errno == EINVAL && !anyMountShared();
}

// In the namespace: /dev replaced by a tmpfs holding only the decoys, each a
// plain file, which is checked before anything runs.
bool decoyDev() {
  if (!mountsStayHere()) return false;
  if (::mount("tavlo-decoy-dev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755") != 0) return false;
  for (const char* name : kDecoys) {
    const std::string path = std::string("/dev/") + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

// Runs argv in the sandbox; returns its wait status, and in opened the names
// of the decoys it opened.
int runWatched(char** argv, std::vector<std::string>& opened) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, "/dev", IN_OPEN) < 0) return -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // What a guest program is started with, so that one that did not refuse
    // would go for the serial ports by their guest names. The child of fork
    // runs no other thread.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::setenv("TAVLO_UART_PORT", "/dev/ttyS1", 1);
    ::setenv("TAVLO_UART_DRIVER", "8250", 1);
    ::setenv("TAVLO_UART_WIRE", "pty", 1);
    ::setenv("TAVLO_UART_CONTROL", "/dev/ttyS2", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "guard_on_host: cannot run %s: %s\n", argv[0], std::strerror(errno));
    // NOLINTEND(concurrency-mt-unsafe)
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(watch, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      if (event->len > 0) opened.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool mustSeeOpen = argc > 1 && std::strcmp(argv[1], "--must-see-open") == 0;
  const int first = mustSeeOpen ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: uart_guard_on_host [--must-see-open] PROGRAM [ARG...]\n");
    return kSetupFailed;
  }
  if (!ownMountNamespace() || !decoyDev()) {
    std::fprintf(stderr, "guard_on_host: cannot set up a /dev of decoys (%s); nothing was run\n",
                 std::strerror(errno));  // NOLINT(concurrency-mt-unsafe): no other thread
    return kSetupFailed;
  }
  std::vector<std::string> opened;
  const int status = runWatched(argv + first, opened);
  if (status < 0) {
    std::fprintf(stderr, "guard_on_host: cannot watch or start the program\n");
    return kSetupFailed;
  }
  std::string names;
  for (const auto& name : opened) names += " /dev/" + name;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::printf("%s: status %d; opened in /dev:%s\n", argv[first], exitStatus,
              names.empty() ? " nothing" : names.c_str());
  if (mustSeeOpen) {
    if (opened.empty()) std::printf("FAIL: the watch saw no open\n");
    return opened.empty() ? 1 : 0;
  }
  bool ok = true;
  if (exitStatus != 2) {
    std::printf("FAIL: status %d, not 2\n", exitStatus);
    ok = false;
  }
  if (!opened.empty()) {
    std::printf("FAIL: a serial device's name was opened\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
