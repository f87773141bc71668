/*
 * Runs the orvamail command as a child process and returns its output, exit status and signal.
 * RunOrvamail builds the argument and environment lists, makes three pipes and forks; the child
 * applies the setup and becomes the command. The parent passes its pipe ends to Exchange, which
 * moves data until both outputs are closed. Only then does it wait for the child, because a child
 * blocked on a full pipe would not exit.
 */
#include "tools/run_command.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

extern char** environ;

namespace orvamail::testing {
namespace {

// Feeds standard input and drains both outputs together, so that no pipe
// fills up while the other is waited on.
void Exchange(pid_t child, int in, int out, int err, const CommandSetup& setup, CommandRun& run) {
  const std::string& input = setup.input;
  bool interrupted = false;
  size_t written = 0;
  // Closing at once gives the command an immediate end of input. From then on -1 marks the pipe as
  // done, and poll skips negative descriptors.
  if (input.empty()) {
    close(in);
    in = -1;
  }
  std::string* sinks[] = {&run.out, &run.err};
  int sources[] = {out, err};
  while (in >= 0 || sources[0] >= 0 || sources[1] >= 0) {
    pollfd fds[3] = {{in, POLLOUT, 0}, {sources[0], POLLIN, 0}, {sources[1], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) break;
    if (in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in);
        in = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (sources[i] < 0 || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(sources[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        // The text may arrive split over several reads, so all of the collected error output is
        // searched. The flag keeps the signal to a single one.
        if (!interrupted && !setup.interrupt_when.empty() &&
            run.err.find(setup.interrupt_when) != std::string::npos) {
          kill(child, SIGINT);
          interrupted = true;
        }
      } else {
        close(sources[i]);
        sources[i] = -1;
      }
    }
  }
}

}  // namespace

CommandRun RunOrvamail(const std::vector<std::string>& args, const CommandSetup& setup) {
  std::vector<std::string> argv_text = {ORVAMAIL_COMMAND_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argv_text is complete, since a later insertion could move the
  // strings.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // getenv takes the first entry of a name, so the test's own ones go.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its "=", so that replacing A= does not also remove AB=.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(setup.environment.begin(), setup.environment.end(),
                                      [&](const std::string& s) { return s.rfind(name, 0) == 0; });
    if (!replaced) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), setup.environment.begin(), setup.environment.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A command that exits before reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // With O_CLOEXEC the command keeps only the copies made by dup2. If it also held the writing end
  // of its own input, it would never see the end of that input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (!setup.output_path.empty()) {
      const int file = open(setup.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(126);
    }
    if (setup.file_size_limit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(setup.file_size_limit),
                            static_cast<rlim_t>(setup.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    dup2(err[1], STDERR_FILENO);
    // The order matters: after setuid the process may no longer change its groups. Without root
    // the option has no effect.
    if (setup.as_nobody && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(126);
    }
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // 127 means the command could not be started, 126 that the setup failed. _exit leaves out the
    // exit handlers and buffers inherited from the test.
    _exit(127);
  }
  // The parent must drop its writing ends of both outputs, or Exchange would wait forever for
  // their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  CommandRun run;
  Exchange(child, in[1], out[0], err[0], setup, run);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives status -1 and the signal's number; one that exited gives its
  // status and signal 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

}  // namespace orvamail::testing
