/*
 * Runs this test program a second time so that a separate process tries to open a port. The parent
 * passes the path as an argument and the user in an environment variable, then blocks until the
 * child ends. The child gives up root if a user is named, tries the open, and answers through its
 * exit status, which the parent hands back.
 */
#include "second_opener.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "com_port.h"

extern char** environ;

namespace uart_test {

namespace {

constexpr const char* kUserVariable = "TAVLO_SECOND_OPENER_USER";

// An ordinary user who may use serial ports: in the dialout group, not root.
bool becomeUser(const char* name) {
  // The child runs no other thread.
  const passwd* user = getpwnam(name);         // NOLINT(concurrency-mt-unsafe)
  const group* dialout = getgrnam("dialout");  // NOLINT(concurrency-mt-unsafe)
  if (user == nullptr || dialout == nullptr) return false;
  const gid_t groups[] = {dialout->gr_gid};
  // Groups go first and the user id last: after setuid the process is no longer root and could not
  // change its groups. A name whose uid is 0 fails the final check.
  return setgroups(1, groups) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0 && getuid() != 0;
}

}  // namespace

int openAsSecondProcess(const std::string& path) {
  const char* user = std::getenv(kUserVariable);  // NOLINT(concurrency-mt-unsafe): no thread runs yet
  if (user != nullptr && *user != '\0' && !becomeUser(user)) {
    std::printf("second process: cannot become %s\n", user);
    return static_cast<int>(SecondOpen::NoUser);
  }
  TComPort second;
  second.SetPort(path);
  try {
    second.Open();
  } catch (const EComError& e) {
    std::printf("second process: %s\n", e.what());
    const bool busy = std::string(e.what()).find("Device or resource busy") != std::string::npos;
    return static_cast<int>(busy ? SecondOpen::Busy : SecondOpen::OtherError);
  }
  second.Close();
  std::printf("second process: opened %s\n", path.c_str());
  return static_cast<int>(SecondOpen::Opened);
}

int runSecondOpener(const std::string& path, const std::string& user) {
  std::fflush(stdout);
  const std::string self = "/proc/self/exe";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kUserVariable) + "=" + user);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  // These pointers reach into env's strings, so env must not change from here until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string flag = kSecondOpenerFlag;
  std::string target = path;
  std::string program = self;
  char* argv[] = {program.data(), flag.data(), target.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  // A child killed by a signal gives -1, not 0, which would read as Busy.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace uart_test
