// Runs the built vtq4620 binary in a temporary directory and collects its exit code,
// stdout and stderr.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace VTQ_CLI_TEST {

struct RUN {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

class CCliSandbox {
public:
    CCliSandbox()
    {
        // Whatever the tool keeps per user (backups above all) stays in the sandbox.
        ::setenv("XDG_DATA_HOME", File("data").c_str(), 1);
    }

    std::string File(const std::string& name) const { return m_Dir.File(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

    // Runs the tool with `args`, the sandbox as its working directory.
    RUN Run(const std::vector<std::string>& args) const
    {
        RUN run;
        const std::string outPath = File(".stdout"), errPath = File(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, m_Dir.Path().c_str());
        std::vector<std::string> argv{VTQ4620_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, VTQ4620_CLI, &actions, nullptr, cargv.data(), environ) == 0) {
            int status = 0;
            if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
                run.nExit = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.strOut = ReadText(outPath);
        run.strErr = ReadText(errPath);
        return run;
    }

    std::vector<uint8_t> Read(const std::string& name) const
    {
        std::ifstream in(File(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    VTQ_TEST::CTempDir m_Dir{"vtq-cli"};
};

}  // namespace VTQ_CLI_TEST
