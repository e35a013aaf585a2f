// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace ltctest {

// Forks a child whose output goes to files, waits for it to end, then reads them back; with files
// instead of pipes, much output cannot fill a pipe and stall the child.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ProgramResult run_program(const std::vector<std::string>& words, const std::filesystem::path& dir,
                          const std::string& input) {
    // The caller's process id keeps test processes sharing `dir` apart; successive calls in one
    // process reuse the names.
    const std::string tag = "run_" + std::to_string(getpid());
    const std::filesystem::path out = dir / (tag + ".out"), err = dir / (tag + ".err");
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int i = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails: 127 is the shell's status for a command not found, and
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

}  // namespace ltctest
