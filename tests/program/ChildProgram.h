#pragma once
// This test program again, in a child process, for the one child road of a
// suite (its test `<suite>.ChildStation`), told by its environment what to
// do. The roads that need a station they can stop, kill or take the display
// from start one:
//
//   class ChildStation : public program::ChildProgram {
//   public:
//       ChildStation(const std::string& road, const fs::path& start)
//           : ChildProgram("MySuite", {std::string(kChildRoad) + "=" + road},
//                          start.parent_path() / ("child-" + road + ".log")) {}
//       // waits of the suite's own on pid_
//   };
//
// The child is killed, if it still runs, when the object goes, and its own
// test folder (which its fixture never got to remove) goes with it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace program {

class ChildProgram {
public:
    // The child runs with this process's environment, less every
    // HALVORN_TEST_CHILD_ entry and every entry `settings` (NAME=value) sets
    // anew, and with `settings`; its output, standard and error, goes to
    // `log`, for a failure to show.
    ChildProgram(const std::string& suite, const std::vector<std::string>& settings, std::filesystem::path log)
        : suite_(suite), log_(std::move(log))
    {
        std::error_code ec;
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool keep = entry.rfind("HALVORN_TEST_CHILD_", 0) != 0;
            for (const std::string& s : settings)
                keep = keep && entry.rfind(s.substr(0, s.find('=') + 1), 0) != 0;
            if (keep)
                env.push_back(entry);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=" + suite_ + ".ChildStation";
        char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        spawned_ = pid_;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProgram() { Kill(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // SIGKILL: the child ends where it stands; then its test folder goes.
    void Kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (spawned_ > 0) {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("halvorn-program-" + std::to_string(spawned_) + "-" + suite_ +
                                             "-ChildStation"),
                                        ec);
        }
    }

    // A signal to the running child, as the system would send it.
    void Signal(int signal) const
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

    // What the child wrote so far.
    std::string Report() const { return ReadText(log_); }

    static std::string ReadText(const std::filesystem::path& file)
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

protected:
    // The child while it runs and has not been waited for; -1 after.
    pid_t pid_ = -1;

private:
    std::string suite_;
    std::filesystem::path log_;
    pid_t spawned_ = -1;
};

}  // namespace program
