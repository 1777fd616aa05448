#pragma once
// Permission bits do not stop the superuser, so a test of what they refuse runs its step in a
// child process that first becomes the ordinary user nobody (65534) when the tests run as root,
// and stays who it is otherwise. Nothing is skipped either way.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace varrow::testutil {

// Runs step in a forked child and returns the text it returned. The files the step touches must be
// reachable by nobody (a folder of the superuser's needs its bits opened for others).
inline std::string inChildAsOrdinaryUser(const std::function<std::string()>& step) {
  int ends[2];
  if (::pipe(ends) != 0) return "(no pipe to the child)";
  const pid_t pid = ::fork();
  if (pid < 0) return "(no child)";
  if (pid == 0) {
    ::close(ends[0]);
    const bool root = ::geteuid() == 0;
    const std::string text = root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                                 ? "(could not become nobody)"
                                 : step();
    const bool sent = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (the child failed)";
  return text;
}

}  // namespace varrow::testutil
