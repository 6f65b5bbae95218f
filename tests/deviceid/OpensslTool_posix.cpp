/*
 * Runs the openssl command as a child process and returns what it prints, which gives the DES
 * tests data from a second implementation. RunProgram does the process work over two pipes, one
 * for the child's input and one for its output; the child's error text is discarded. The functions
 * after it prepare arguments and check results. OpensslEncipherIdentity takes the raw cipher from
 * OpensslDesCbc and runs openssl a second time for the Base64 form.
 */
#include "tests/deviceid/OpensslTool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

extern char** environ;

namespace VTQ_TEST {
namespace {

void CloseBoth(int fds[2])
{
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) {
            close(fds[i]);
            fds[i] = -1;
        }
    }
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output)
{
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // The close-on-exec flag keeps the pipe ends themselves out of the child, which gets only the
    // copies made by adddup2. A child holding the write end of its own input would never see that
    // input end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        CloseBoth(toChild);
        CloseBoth(fromChild);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // Unless the parent gives up its copy of the write end, read never reports the end of the
    // output and the loop below does not finish.
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }

    // Feed and drain together so that neither pipe can fill up and stall the child.
    std::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = toChild[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    output.clear();
    for (;;) {
        pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, inFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            // The count in written marks how far the input has gone. The close after the last byte
            // is what tells the child that its input is complete.
            const ssize_t put = write(inFd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<size_t>(put);
            }
            if (put <= 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char chunk[4096];
            const ssize_t got = read(fromChild[0], chunk, sizeof chunk);
            // Zero means that the child's output has ended; bytes still in the pipe at a hang-up
            // are read before that.
            if (got <= 0) {
                break;
            }
            output.append(chunk, static_cast<size_t>(got));
        }
    }
    if (inFd >= 0) {
        close(inFd);
    }
    close(fromChild[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpensslAvailable()
{
    // Runs openssl once per process; later calls return the stored answer.
    static const bool bAvailable = [] {
        std::string version;
        return RunProgram({"openssl", "version"}, "", version) && !version.empty();
    }();
    return bAvailable;
}

std::string KeyHex(const std::string& passphrase)
{
    std::string hex;
    char digits[3];
    for (const char ch : passphrase) {
        // The cast keeps a byte above 0x7F from being sign-extended to more than two digits. "k3"
        // gives "6B33".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(ch));
        hex += digits;
    }
    return hex;
}

// The -K option passes the key bytes directly, so openssl derives nothing and writes no salt
// header. An empty plain text still gives one 8-byte block of padding, so an empty output means
// failure.
bool OpensslDesCbc(const std::string& plain, const std::string& passphrase, std::string& cipher)
{
    // OpenSSL 3 keeps single DES in its legacy provider.
    return RunProgram({"openssl", "enc", "-des-cbc", "-K", KeyHex(passphrase), "-iv", "0000000000000000", "-provider",
                       "legacy", "-provider", "default"},
                      plain, cipher) &&
           !cipher.empty();
}

bool OpensslEncipherIdentity(const std::string& identity, const std::string& passphrase, std::string& base64)
{
    std::string cipher;
    if (!OpensslDesCbc(identity, passphrase, cipher) || !RunProgram({"openssl", "base64", "-A"}, cipher, base64)) {
        return false;
    }
    while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r')) {
        base64.pop_back();
    }
    return !base64.empty();
}

}  // namespace VTQ_TEST
