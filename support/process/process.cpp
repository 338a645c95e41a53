#include <parprimes/process.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

extern char** environ;

namespace parprimes {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The current environment with the changes of `env` applied.
std::vector<std::string> merged_environment(const std::vector<std::string>& env) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) merged.emplace_back(*e);
  for (const std::string& change : env) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(merged, [&](const std::string& v) {
      return v.compare(0, name.size(), name) == 0 && v.size() > name.size() &&
             v[name.size()] == '=';
    });
    if (change.find('=') != std::string::npos) merged.push_back(change);
  }
  return merged;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the two ends of a pipe and closes whatever is still open.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

// What both runners hand to posix_spawn: the argument and environment arrays (whose strings
// it owns), the two output pipes, and file actions that give the child /dev/null as standard
// input and the pipes' write ends as standard output and error.
struct SpawnSetup {
  std::vector<std::string> argv_strings;
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  Pipe out, err;
  posix_spawn_file_actions_t actions;

  SpawnSetup(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env)
      : argv_strings{path}, env_strings(merged_environment(env)) {
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    argv = c_strings(argv_strings);
    envp = c_strings(env_strings);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  }
  ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Appends what is ready on `fd` to `sink`; false at end of file or on an error.
bool read_some(int fd, std::string& sink) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// The process groups of the supervised children now running, for kill_running_children.
constexpr int kMaxChildren = 16;
std::atomic<pid_t> running_groups[kMaxChildren];
// Set for good by kill_running_children. The signal that calls it may be handled on another
// thread (an OpenMP worker) while this one has just started a child and not yet registered
// it; the starter checks the flag after registering, so one of the two always kills it.
std::atomic<bool> children_stopped{false};

int register_group(pid_t group) {
  for (int i = 0; i < kMaxChildren; ++i) {
    pid_t expected = 0;
    if (running_groups[i].compare_exchange_strong(expected, group)) return i;
  }
  return -1;
}

void unregister_group(int slot) {
  if (slot >= 0) running_groups[slot].store(0);
}

// The signals a supervising program handles: blocked while a child is started and
// registered, so that a handler never misses a child that already exists.
sigset_t supervisor_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// Threads of `pid` and of every descendant (through /proc/<pid>/task/<tid>/children).
int count_threads(pid_t pid, int depth = 0) {
  const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(task_dir.c_str());
  if (dir == nullptr) return 0;
  int threads = 0;
  std::vector<pid_t> children;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    ++threads;
    if (depth >= 8) continue;
    FILE* list = std::fopen((task_dir + "/" + entry->d_name + "/children").c_str(), "r");
    if (list == nullptr) continue;
    long child = 0;
    while (std::fscanf(list, "%ld", &child) == 1) children.push_back(static_cast<pid_t>(child));
    std::fclose(list);
  }
  closedir(dir);
  for (const pid_t child : children) threads += count_threads(child, depth + 1);
  return threads;
}

double cpu_seconds(const rusage& usage) {
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void record_status(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else {
    result.exit_status = -1;
    result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// How long output may stay open after the child's exit before it counts as held by a
// process left behind: far longer than the kernel takes to close a dead process's pipes.
constexpr double kOutputGrace = 0.1;
// The thread count is sampled this often while the child runs.
constexpr double kThreadSampleEvery = 0.004;

// The read ends of a child's standard output and error, each until it reaches end of file,
// and the strings their bytes go to. fds[2] is left for whatever else the caller polls.
struct OutputReader {
  pollfd fds[3];
  std::string* sinks[2];

  OutputReader(SpawnSetup& spawn, ProcessResult& result)
      : fds{{spawn.out.fd[0], POLLIN, 0}, {spawn.err.fd[0], POLLIN, 0}, {-1, POLLIN, 0}},
        sinks{&result.out, &result.err} {
    // The child has its own copies of the write ends; a pipe ends once every copy is closed.
    spawn.out.close_end(1);
    spawn.err.close_end(1);
  }

  bool open() const { return fds[0].fd >= 0 || fds[1].fd >= 0; }

  // Waits up to `wait_ms` (-1: no limit) for something to read or for fds[2]; false when a
  // signal interrupted the wait.
  bool poll_for(int wait_ms) {
    if (poll(fds, 3, wait_ms) >= 0) return true;
    if (errno != EINTR) throw_errno(errno, "poll");
    return false;
  }

  // Reads what the last poll found ready; a pipe at its end is dropped from the polling.
  void read_ready() {
    for (int i = 0; i < 2; ++i)
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_some(fds[i].fd, *sinks[i])) fds[i].fd = -1;
  }
};

// A supervised child once started: its pid (also its process group id), its slot among the
// running groups, a pidfd that becomes readable at its exit (-1 without pidfds) and the time
// it was started. Until reap() has waited for it, the destructor kills its group and reaps
// it, so that no way out of run_supervised (an exception from poll, a read or wait4) leaves
// the child running, a zombie, registered, or its pidfd open.
struct SupervisedChild {
  pid_t pid = 0;
  int slot = -1;
  int pidfd = -1;
  bool reaped = false;
  Clock::time_point start;

  SupervisedChild() = default;
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;
  ~SupervisedChild() {
    if (pidfd >= 0) close(pidfd);
    if (pid > 0 && !reaped) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    unregister_group(slot);  // after the reaping: until then the group id cannot be reused
  }
};

// Starts the child in a process group of its own, every signal unblocked and at its default
// action, and registers the group for kill_running_children. The supervisor's signals stay
// blocked from the spawn to the registration, so that a handler never misses the child. With
// kMaxChildren groups registered already the child is killed and this throws: a child that
// kill_running_children could not reach would outlive the supervisor's signal.
void start_in_group(const std::string& path, SpawnSetup& spawn, SupervisedChild& child) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults = supervisor_signals();
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  const sigset_t blocked = supervisor_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  child.start = Clock::now();
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, path.c_str(), &spawn.actions, &attr, spawn.argv.data(), spawn.envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    child.pid = pid;
    child.slot = register_group(pid);
    if (child.slot < 0 || children_stopped.load()) kill(-pid, SIGKILL);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (rc != 0) throw_errno(rc, "cannot run " + path);
  if (child.slot < 0)
    throw_errno(EAGAIN, "cannot run " + path + ": " + std::to_string(kMaxChildren) +
                            " supervised children are running already, the most at once");

  // The pidfd ends the child's time at its exit even when a descendant keeps the pipes open.
  // Without pidfds (kernels before 5.3), wait_for_exit checks every millisecond instead.
  child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Reads the child's output until the child exits, killing its group at the time limit and
// sampling its threads on the way; returns the time of the exit. The child is not reaped.
Clock::time_point wait_for_exit(const SupervisedChild& child, const Supervision& supervision,
                                OutputReader& output, ProcessResult& result) {
  output.fds[2].fd = child.pidfd;
  auto next_sample = child.start;
  for (;;) {
    const auto now = Clock::now();
    if (supervision.timeout_seconds > 0 && !result.timed_out &&
        seconds_between(child.start, now) >= supervision.timeout_seconds) {
      result.timed_out = true;
      kill(-child.pid, SIGKILL);
    }
    if (supervision.count_threads && now >= next_sample) {
      result.peak_threads = std::max(result.peak_threads, count_threads(child.pid));
      ++result.thread_samples;
      next_sample = now + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(kThreadSampleEvery));
    }
    if (child.pidfd < 0) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child.pid)
        break;
    }

    // Wake for output, the exit, the next thread sample or the time limit.
    double wait = 1.0;
    if (supervision.count_threads) wait = std::min(wait, kThreadSampleEvery);
    if (supervision.timeout_seconds > 0 && !result.timed_out)
      wait = std::min(wait, supervision.timeout_seconds - seconds_between(child.start, now));
    if (child.pidfd < 0) wait = std::min(wait, 1e-3);
    if (!output.poll_for(static_cast<int>(std::max(0.0, wait) * 1000) + 1)) continue;
    output.read_ready();
    if (child.pidfd >= 0 && output.fds[2].revents != 0) break;
  }
  output.fds[2].fd = -1;
  return Clock::now();
}

// Reads what is left of the output after the child's exit. True when a pipe was still open
// kOutputGrace after `exit_time`: a process left behind holds it, and it is given up.
bool drain_output(OutputReader& output, Clock::time_point exit_time) {
  while (output.open()) {
    const double left = kOutputGrace - seconds_between(exit_time, Clock::now());
    if (left <= 0) return true;
    if (output.poll_for(static_cast<int>(left * 1000) + 1)) output.read_ready();
  }
  return false;
}

// Reaps the exited child, recording how it ended and its processor time and that of the
// descendants it waited for. The child's pid, and so its group id, cannot be reused until it
// is reaped: whatever else of the group still runs is killed first when it held the output,
// and afterwards in any case (flagged as left behind).
void reap(SupervisedChild& child, ProcessResult& result) {
  if (result.output_left_open) kill(-child.pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (wait4(child.pid, &status, 0, &usage) < 0)
    if (errno != EINTR) throw_errno(errno, "wait4");  // the destructor kills and reaps
  child.reaped = true;
  if (kill(-child.pid, 0) == 0) {
    result.left_processes = true;
    kill(-child.pid, SIGKILL);
  }
  result.cpu_seconds = cpu_seconds(usage);
  record_status(status, result);
}

}  // namespace

ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  SpawnSetup spawn(path, args, env);
  ProcessResult result;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &spawn.actions, nullptr, spawn.argv.data(),
                             spawn.envp.data());
  if (rc != 0) throw_errno(rc, "cannot run " + path);

  // Reads both pipes until every process holding them has closed them, so that neither can
  // fill up and block the child.
  OutputReader output(spawn, result);
  while (output.open())
    if (output.poll_for(-1)) output.read_ready();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno(errno, "waitpid");
  }
  result.seconds = seconds_between(start, Clock::now());
  record_status(status, result);
  return result;
}

ProcessResult run_supervised(const std::string& path, const std::vector<std::string>& args,
                             const Supervision& supervision) {
  SpawnSetup spawn(path, args, supervision.env);
  ProcessResult result;
  SupervisedChild child;
  start_in_group(path, spawn, child);
  OutputReader output(spawn, result);
  const auto exit_time = wait_for_exit(child, supervision, output, result);
  result.seconds = seconds_between(child.start, exit_time);
  result.output_left_open = drain_output(output, exit_time);
  reap(child, result);
  return result;
}

void kill_running_children() noexcept {
  children_stopped.store(true);
  for (auto& group : running_groups) {
    const pid_t g = group.load();
    if (g > 0) kill(-g, SIGKILL);
  }
}

}  // namespace parprimes
