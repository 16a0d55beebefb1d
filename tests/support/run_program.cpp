// Child-process runner for command-line tests: fork, exec without a shell,
// drain stdout and stderr through pipes, wait with a deadline.
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

extern char** environ;

namespace {

// A pipe whose two ends close themselves on exec and on scope exit.
struct Pipe {
  int fd[2] = {-1, -1};
  bool Open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void Close(int end) {
    if (fd[end] >= 0) close(fd[end]);
    fd[end] = -1;
  }
  ~Pipe() {
    Close(0);
    Close(1);
  }
};

// The child's environment: this process's, with removals and additions.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& name : options.unset_environment) vars.erase(name);
  for (const auto& [name, value] : options.environment) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

std::string ProgramPath() { return RECTILUX_BIN; }

ProgramResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  ProgramResult result;
  const std::string program = options.program.empty() ? ProgramPath() : options.program;

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> argv_text;
  argv_text.push_back(options.argv0.empty() ? program : options.argv0);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ChildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in, out, err, exec_status;
  if (!in.Open() || !out.Open() || !err.Open() || !exec_status.Open()) {
    result.started = false;
    result.err = "RunProgram: pipe failed";
    return result;
  }

  const pid_t pid = fork();
  if (pid < 0) {
    result.started = false;
    result.err = "RunProgram: fork failed";
    return result;
  }
  if (pid == 0) {
    // Its own process group, so that a timeout also ends the child's children.
    setpgid(0, 0);
    if (options.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      signal(SIGXFSZ, SIG_DFL);  // the program meets the limit as a fresh process would
    }
    // dup2 clears close-on-exec on the new descriptors 0, 1 and 2.
    if (dup2(in.fd[0], 0) < 0 || dup2(out.fd[1], 1) < 0 || dup2(err.fd[1], 2) < 0) _exit(127);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
      const int e = errno;
      (void)!write(exec_status.fd[1], &e, sizeof e);
      _exit(127);
    }
    execve(program.c_str(), argv.data(), envp.data());
    const int e = errno;
    (void)!write(exec_status.fd[1], &e, sizeof e);
    _exit(127);
  }

  in.Close(0);
  out.Close(1);
  err.Close(1);
  exec_status.Close(1);

  // Feed the input, then close it so that a reading child sees end of file.
  // Written before the output is drained: meant for small texts. A child
  // that exits without reading would raise SIGPIPE here, so it is ignored
  // (for this process, from then on) when there is input to write.
  if (!options.input.empty()) signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < options.input.size()) {
    const ssize_t n =
        write(in.fd[1], options.input.data() + written, options.input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  in.Close(1);

  using Clock = std::chrono::steady_clock;
  const bool has_deadline = options.timeout_seconds > 0;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.timeout_seconds));
  char buffer[65536];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[2];
    int count = 0;
    if (out.fd[0] >= 0) fds[count++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[count++] = {err.fd[0], POLLIN, 0};
    int wait_ms = -1;
    if (has_deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    const int ready = poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < count && ready > 0; ++k) {
      if (fds[k].revents == 0) continue;
      const bool is_out = fds[k].fd == out.fd[0];
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (is_out ? out : err).Close(0);
      }
    }
  }

  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kb = usage.ru_maxrss;
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }

  int exec_errno = 0;
  if (read(exec_status.fd[0], &exec_errno, sizeof exec_errno) ==
      static_cast<ssize_t>(sizeof exec_errno)) {
    result.started = false;
    result.err += "RunProgram: cannot execute " + program + ": " + std::strerror(exec_errno);
  }
  return result;
}
