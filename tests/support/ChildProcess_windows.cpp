/*
 * Starts programs with CreateProcessW and collects their exit codes. SpawnToFiles and
 * CChildProcess::Start prepare inheritable handles, pass them to Launch and keep the process
 * handle it returns; WaitProcess waits on that handle and closes it, after which the owner goes
 * back to -1. Windows keeps no signal in an exit status, so a successful kill is noted in the
 * object and Wait turns the note into 128 + N.
 */
#include <windows.h>

#include <utility>

#include "common/WinText.h"
#include "tests/support/ChildProcess.h"

namespace VTQ_TEST {

namespace {

using VTQ_COMMON::WideFromUtf8;

HANDLE H(intptr_t v) { return reinterpret_cast<HANDLE>(v); }

// One argument as the C runtime of the child splits its command line again.
std::wstring Quote(const std::wstring& arg)
{
    // An empty argument must get its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. One backslash before a quote becomes 3
        // and then the quote: two stand for the backslash, the third escapes the quote. Before any
        // other character the count stays as it is.
        out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += ch;
    }
    // Trailing backslashes stand before the closing quote and are doubled so that they do not
    // escape it: one at the end of a path with a space becomes two.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& argv)
{
    std::wstring line;
    // Quote never returns an empty string, so only the first argument goes without a space in
    // front.
    for (const std::string& arg : argv)
        line += (line.empty() ? L"" : L" ") + Quote(WideFromUtf8(arg));
    return line;
}

HANDLE OpenInherited(const std::string& path, bool bWrite)
{
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(WideFromUtf8(path).c_str(), bWrite ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       bWrite ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program with the three handles; the process handle, or nullptr.
HANDLE Launch(const std::vector<std::string>& argv, const std::string& dir, HANDLE in, HANDLE out, HANDLE err)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it needs a string of its own that can be
    // changed.
    std::wstring line = CommandLine(argv);
    const std::wstring wideDir = WideFromUtf8(dir);
    // The program is given by its path, so PATH is not searched. The new process group has the
    // child's process ID as its own, which is what the interrupt in CChildProcess::Kill addresses.
    if (!CreateProcessW(WideFromUtf8(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, dir.empty() ? nullptr : wideDir.c_str(), &startup, &info))
        return nullptr;
    // Only the process handle is needed later; the caller owns it and has to close it, through
    // WaitProcess.
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Closes the handle, so the caller must forget it afterwards. Only the low byte of an exit code is
// kept, as on POSIX: 259 (0x103) comes out as 3.
int WaitProcess(HANDLE process, bool bKilled, int signal)
{
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return bKilled ? 128 + signal : static_cast<int>(code & 0xFF);
}

}  // namespace

// Terminates before waiting, because the wait has no time limit.
CSpawned::~CSpawned()
{
    if (m_nHandle != -1) {
        Kill(kKillSignal);
        Wait();
    }
}

// The kill note goes along with the handle it belongs to; the source is left empty, so only one
// object closes the handle.
CSpawned::CSpawned(CSpawned&& other) noexcept
    : m_nHandle(other.m_nHandle), m_bKilled(other.m_bKilled), m_nKillSignal(other.m_nKillSignal)
{
    other.m_nHandle = -1;
}

// The process held here before passes to `other` with its note, and ends when that object is
// destroyed.
CSpawned& CSpawned::operator=(CSpawned&& other) noexcept
{
    std::swap(m_nHandle, other.m_nHandle);
    std::swap(m_bKilled, other.m_bKilled);
    std::swap(m_nKillSignal, other.m_nKillSignal);
    return *this;
}

int CSpawned::Wait()
{
    if (m_nHandle == -1)
        return -1;
    const int code = WaitProcess(H(m_nHandle), m_bKilled, m_nKillSignal);
    m_nHandle = -1;
    return code;
}

// Takes kKillSignal alone. The note is set only after TerminateProcess has succeeded, so a child
// that had already ended keeps its own exit code.
bool CSpawned::Kill(int signal)
{
    if (m_nHandle == -1 || signal != kKillSignal || !TerminateProcess(H(m_nHandle), 128 + signal))
        return false;
    m_bKilled = true;
    m_nKillSignal = signal;
    return true;
}

CSpawned SpawnToFiles(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
                      const std::string& errPath, const std::string& inPath)
{
    CSpawned spawned;
    HANDLE in = OpenInherited(inPath.empty() ? "NUL" : inPath, false);
    HANDLE out = OpenInherited(outPath, true);
    HANDLE err = OpenInherited(errPath, true);
    // All three must open, or nothing is started and the result stays at -1.
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        if (HANDLE process = Launch(argv, dir, in, out, err))
            spawned.m_nHandle = reinterpret_cast<intptr_t>(process);
    }
    // The child has inherited handles of its own. Ours are closed whether or not it started, so
    // that they neither hold the files open nor pass to later children.
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return spawned;
}

int RunToFiles(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
               const std::string& errPath, const std::string& inPath)
{
    return SpawnToFiles(argv, dir, outPath, errPath, inPath).Wait();
}

CChildProcess::~CChildProcess()
{
    if (m_nProcess != -1) {
        Kill(kKillSignal);
        Wait();
    }
    CloseStdin();
    if (m_nStdout != -1)
        CloseHandle(H(m_nStdout));
}

bool CChildProcess::Start(const std::vector<std::string>& argv)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, toChild = nullptr, fromChild = nullptr, childOut = nullptr;
    // CreatePipe gives both ends the same inheritance, so our two are made private again below. A
    // child with the write end of its own stdin would never see its input end.
    if (!CreatePipe(&childIn, &toChild, &inherit, 0))
        return false;
    if (!CreatePipe(&fromChild, &childOut, &inherit, 0)) {
        CloseHandle(childIn);
        CloseHandle(toChild);
        return false;
    }
    // Our ends stay ours.
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    // The empty directory means the test's own, and the child's errors go to the test's stderr.
    HANDLE process = Launch(argv, {}, childIn, childOut, GetStdHandle(STD_ERROR_HANDLE));
    // With our copy of the write end gone, the peek in ReadLine fails once the child has closed
    // its output.
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (process == nullptr) {
        CloseHandle(toChild);
        CloseHandle(fromChild);
        return false;
    }
    m_nProcess = reinterpret_cast<intptr_t>(process);
    m_nStdin = reinterpret_cast<intptr_t>(toChild);
    m_nStdout = reinterpret_cast<intptr_t>(fromChild);
    return true;
}

bool CChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    // One deadline for the whole line, however many pieces it arrives in.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        const size_t newline = m_strPending.find('\n');
        if (newline != std::string::npos) {
            line = m_strPending.substr(0, newline);
            m_strPending.erase(0, newline + 1);
            // Text output ends its lines in "\r\n" here; dropping the '\r' gives tests the same
            // line as on POSIX.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        // An anonymous pipe cannot be waited on: look at it until the time is up.
        DWORD available = 0;
        if (!PeekNamedPipe(H(m_nStdout), nullptr, 0, nullptr, &available, nullptr))
            return false;  // the child's end is closed
        // The clock is looked at only when the pipe is empty, so output that is already there is
        // read even with a timeout of 0.
        if (available == 0) {
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(5);
            continue;
        }
        char chunk[256];
        DWORD got = 0;
        if (!ReadFile(H(m_nStdout), chunk, sizeof chunk, &got, nullptr) || got == 0)
            return false;
        m_strPending.append(chunk, got);
    }
}

void CChildProcess::CloseStdin()
{
    if (m_nStdin != -1) {
        CloseHandle(H(m_nStdin));
        m_nStdin = -1;
    }
}

// An interrupt leaves no kill note, so Wait then gives the exit code the child chose itself. Only
// a termination is reported as 128 + 9 = 137.
bool CChildProcess::Kill(int signal)
{
    if (m_nProcess == -1)
        return false;
    if (signal == kInterruptSignal) {
        // Needs a console shared with the child, which a test run has not.
        return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(H(m_nProcess))) != 0;
    }
    if (signal != kKillSignal || !TerminateProcess(H(m_nProcess), 128 + signal))
        return false;
    m_bKilled = true;
    m_nKillSignal = signal;
    return true;
}

int CChildProcess::Wait()
{
    if (m_nProcess == -1)
        return -1;
    const int code = WaitProcess(H(m_nProcess), m_bKilled, m_nKillSignal);
    m_nProcess = -1;
    return code;
}

}  // namespace VTQ_TEST
