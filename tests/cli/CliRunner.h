// Runs the built vtq4620 binary in a temporary directory and collects its exit code,
// stdout and stderr.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSystem.h"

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
        VTQ_TEST::SetEnv(VTQ_TEST::kUserDataEnv, File("data"));
    }

    std::string File(const std::string& name) const { return m_Dir.File(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(VTQ_COMMON::FsPath(File(name))); }

    // Runs the tool with `args`, the sandbox as its working directory.
    RUN Run(const std::vector<std::string>& args) const
    {
        RUN run;
        const std::string outPath = File(".stdout"), errPath = File(".stderr");
        std::vector<std::string> argv{VTQ4620_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        run.nExit = VTQ_TEST::RunToFiles(argv, m_Dir.Path(), outPath, errPath);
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
