// A chaos run: its bench and files, the tool's process, and the checks of the promise.
#include "tests/chaos/ChaosRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "production/ImageSerial.h"
#include "sim/SimChipFile.h"

namespace VTQ_CHAOS {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened leaves the stream in a failed state; the write then does nothing
// and the result is false.
bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// False means that the file could not be opened, and bytes then keeps what it held. An empty file
// gives true with no bytes.
bool ReadFile(const fs::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The EEPROM content of a chip file, straight from the file.
bool ChipContent(const fs::path& file, std::vector<uint8_t>& content, std::string& why)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, bytes)) {
        why = "the chip file cannot be read";
        return false;
    }
    VTQ_SIM::SIM_CHIP_FILE chip;
    size_t header = 0;
    if (!VTQ_SIM::ParseChipHeader(reinterpret_cast<const char*>(bytes.data()), bytes.size(), chip, header, why))
        return false;
    // The header tells the EEPROM size, so the length must match exactly: a file cut short and one
    // with bytes left over both count as damaged.
    if (bytes.size() != header + chip.dwEepromSize) {
        why = "the chip file has " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    content.assign(bytes.begin() + long(header), bytes.end());
    return true;
}

// What Spawn brings back. nStatus is the raw status from waitpid, which RunPlan takes apart into
// an exit code or a signal; bStopped tells that Ctrl-C was sent, which CheckProgram needs to judge
// an exit 0 without a passed board.
struct PROCESS {
    int nStatus = -1;
    bool bKilled = false;  // by the watchdog
    bool bStopped = false;
    std::string strOut, strErr;
};

// Runs argv in dir with stdout and stderr on pipes. stopWhen: words of a line of either
// that make the run send Ctrl-C (once). Past killAfter the watchdog kills it.
PROCESS Spawn(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& stopWhen,
              double killAfter)
{
    PROCESS p;
    int out[2], err[2];
    // Close-on-exec matters because several workers fork at the same time: a write end inherited
    // by another run's tool would hold this pipe open, and its end would not be seen until that
    // other tool had ended too.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return p;
    const pid_t pid = fork();
    if (pid == 0) {
        // Short sleeps as short as asked: the wire time of the simulated reports.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        // The copies made by dup2 do not carry the close-on-exec flag, so the tool keeps its
        // standard streams while the pipe ends themselves are closed at execv.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        // With /dev/null as its input the tool meets the end of file at once instead of waiting on
        // the caller's terminal.
        dup2(null, STDIN_FILENO);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // Each run has its own home and data directory, so that runs side by side share no files
        // there and leave the user's own alone.
        const std::string data = (dir / "data").string();
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        unsetenv("VTQ4620_TRACE");
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise be written twice. No row of kExitTexts has
        // code 127, so RunPlan reports it as a violation.
        _exit(127);
    }
    // The parent must give up its own write ends, or the reads below would never see the end of
    // the output.
    close(out[1]);
    close(err[1]);
    const auto start = Clock::now();
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    size_t scanned[2] = {0, 0};
    while (open > 0) {
        const double left = killAfter - std::chrono::duration<double>(Clock::now() - start).count();
        // The kill is sent once. The loop then goes on until both pipes have ended, so what the
        // tool printed before it was killed is still collected.
        if (left <= 0 && !p.bKilled) {
            kill(pid, SIGKILL);
            p.bKilled = true;
        }
        // The added millisecond rounds the wait up: with 0.4 ms left the cast gives 0, and poll
        // would spin without waiting. Once the time is over, it wakes every 100 ms. An interrupted
        // poll is simply tried again.
        if (poll(fds, 2, left > 0 ? static_cast<int>(left * 1000) + 1 : 100) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN, so it has to lead to a read as well: that read
            // returns 0, and only then is the pipe closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll passes over a negative descriptor, so the other pipe can be served alone
                // with the same array.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? p.strOut : p.strErr).append(buf, static_cast<size_t>(n));
        }
        // Whole lines only, of stdout (the boards) and stderr (the notes).
        for (int i = 0; i < 2 && !p.bStopped; ++i) {
            const std::string& text = i == 0 ? p.strOut : p.strErr;
            const size_t end = text.rfind('\n');
            if (end == std::string::npos || end + 1 <= scanned[i])
                continue;
            // scanned is the offset after the last whole line already searched. For "boards\nwai"
            // the search covers "boards\n", scanned becomes 7, and "wai" waits for its newline, so
            // a word split between two reads is still found.
            const std::string lines = text.substr(scanned[i], end + 1 - scanned[i]);
            scanned[i] = end + 1;
            for (const auto& word : stopWhen)
                if (lines.find(word) != std::string::npos) {
                    kill(pid, SIGINT);
                    // Ends the scan of both streams for the rest of the run, so a second matching
                    // line sends no second signal.
                    p.bStopped = true;
                    break;
                }
        }
    }
    // Collects the ended process, which would otherwise stay a zombie, and gives the status.
    waitpid(pid, &p.nStatus, 0);
    return p;
}

// Pads to three hex digits, enough for the largest part of 2048 bytes: 26 becomes 0x01A, and the
// last address is 0x7FF.
std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%03X", v);
    return buf;
}

// Where two contents first differ, for a violation's text.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Sizes go first, so that the loop below can index both contents by the length of one.
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "first at " + Hex(static_cast<uint32_t>(i));
    return "equal";
}

// The journal of the faults the chip met, by kind.
void CountFaults(const fs::path& journal, uint64_t (&faults)[VTQ_SIM::kFaultKinds])
{
    // Without a journal the loop does not run and the counts stay as they were.
    std::ifstream in(journal);
    std::string event, index, kind;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        words >> event >> index >> kind;
        for (size_t k = 0; k < VTQ_SIM::kFaultKinds; ++k)
            if (kind == VTQ_SIM::FaultKindName(static_cast<VTQ_SIM::SIM_FAULT_KIND>(k)))
                ++faults[k];
    }
}

// The message the exit codes table (docs/cli.md) gives for each exit code, as the tool prints it.
struct EXIT_TEXT {
    int nCode;
    CHAOS_COMMAND nCommand;
    const char* szText;
};
// A pair of code and command that has no row here is itself a violation, such as exit 1 from read
// or exit 3 from program. A new outcome of the tool therefore needs a row. With several rows for
// one pair, any one of their texts would do.
constexpr EXIT_TEXT kExitTexts[] = {
    {0, kChaosRead, "OK, saved to"},     {0, kChaosWrite, "OK, written and verified"},
    {0, kChaosVerify, "OK, equal to"},   {0, kChaosProgram, "program: "},
    {1, kChaosWrite, "VERIFY MISMATCH"}, {1, kChaosVerify, "MISMATCH with"},
    {1, kChaosProgram, " failed"},       {3, kChaosRead, "no chip found"},
    {3, kChaosWrite, "no chip found"},   {3, kChaosVerify, "no chip found"},
    {4, kChaosRead, "FAILED"},           {4, kChaosWrite, "FAILED"},
    {4, kChaosVerify, "FAILED"},
};

struct BOARD_ROW {
    int64_t nId = 0;
    uint64_t qwSerial = 0;
    std::string szResult;
    std::string szBackup;
};

// Opens the record read-only, so the check can neither create nor change what it judges. Rows are
// appended in the order of their ids, and CheckProgram relies on that: it takes the first as the
// first board and the last as the present state of the chip.
bool ReadRecord(const fs::path& db, std::vector<BOARD_ROW>& rows, std::string& why)
{
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        why = "the record cannot be opened";
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too;
        // closing a null handle does nothing.
        sqlite3_close(h);
        return false;
    }
    sqlite3_stmt* st = nullptr;
    // COALESCE turns a missing backup path into an empty text, because a NULL column would come
    // back as a null pointer, from which no std::string can be made.
    const char* sql = "SELECT id, serial, result, COALESCE(backup_path, '') FROM boards ORDER BY id";
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
        why = std::string("the record cannot be read: ") + sqlite3_errmsg(h);
        sqlite3_close(h);
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        BOARD_ROW r;
        r.nId = sqlite3_column_int64(st, 0);
        r.qwSerial = static_cast<uint64_t>(sqlite3_column_int64(st, 1));
        r.szResult = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        r.szBackup = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        rows.push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return true;
}

// Holds the record against the chip and the exit code. It is called after the tool has ended and
// the chip file has been read, and adds its findings to r without stopping at the first, except
// when there is no readable record.
void CheckProgram(const CHAOS_PLAN& plan, const fs::path& dir, const std::vector<uint8_t>& after, CHAOS_RESULT& r)
{
    auto violation = [&](const std::string& what) { r.vViolations.push_back(what); };
    std::vector<BOARD_ROW> rows;
    std::string why;
    if (!fs::exists(dir / "record.db")) {
        violation("program made no record");
        return;
    }
    if (!ReadRecord(dir / "record.db", rows, why)) {
        violation(why);
        return;
    }
    int passed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const BOARD_ROW& row = rows[i];
        if (row.szResult == "unfinished")
            violation("row " + std::to_string(row.nId) + " is left unfinished after the run ended");
        if (row.szResult == "passed") {
            ++passed;
            std::vector<uint8_t> expected = plan.vImage;
            // Each board gets its own serial, so the plan's image alone is not what the chip
            // should hold: the serial of the row is put into a copy before the comparison.
            VTQ_PRODUCTION::PutSerial(expected.data(), row.qwSerial);
            // Only the last row can hold the board as it is now.
            if (i + 1 == rows.size() && expected != after)
                violation("row " + std::to_string(row.nId) +
                          " passed, but the chip does not hold the image with serial " +
                          VTQ_PRODUCTION::FormatSerial(row.qwSerial) + " (" + FirstDifference(expected, after) + ")");
            // The run asks for one board, so nothing may follow a pass. Rows failed, passed are in
            // order; rows passed, failed are a violation.
            if (i + 1 != rows.size())
                violation("row " + std::to_string(row.nId) + " passed, and the board was programmed again after it");
        }
        // The first board's backup is the chip before the run.
        if (i == 0 && !row.szBackup.empty()) {
            std::vector<uint8_t> backup;
            if (!ReadFile(row.szBackup, backup))
                violation("the backup " + row.szBackup + " of row 1 is missing");
            else if (backup != plan.vBefore)
                violation("the backup of row 1 is not the chip before the run (" +
                          FirstDifference(backup, plan.vBefore) + ")");
        }
    }
    // Ending with 0 and no pass is accepted only after Ctrl-C, as when no board was ever
    // recognised.
    if (r.nExit == 0 && passed == 0 && !r.bStopped)
        violation("program ended 0 without a board passed and without being stopped");
    if (r.nExit == 0 && rows.size() != static_cast<size_t>(passed))
        violation("program ended 0 with a failed board in the record");
    // An empty record counts here too: no rows and no passes are equal, so exit 1 without a row is
    // a violation.
    if (r.nExit == 1 && rows.size() == static_cast<size_t>(passed))
        violation("program ended 1 with no failed board in the record");
}

}  // namespace

// Plays one plan from start to end: it makes a directory and a simulated chip, runs the tool on
// it, then compares what the tool said with the files it left. Broken promises are collected in
// vViolations, so one run can report several; only a failed set-up or a damaged chip file returns
// early.
CHAOS_RESULT RunPlan(const CHAOS_PLAN& plan, const std::string& cliPath, const std::string& workRoot, bool keep)
{
    CHAOS_RESULT r;
    auto violation = [&](const std::string& what) { r.vViolations.push_back(what); };
    char name[64];
    std::snprintf(name, sizeof name, "run-%llu-XXXXXX", static_cast<unsigned long long>(plan.qwSeed));
    std::string templ = (fs::path(workRoot) / name).string();
    // mkdtemp replaces the six X in place, so templ holds the real name afterwards. The random
    // part lets the same seed run again beside a directory that was kept.
    if (mkdtemp(templ.data()) == nullptr) {
        violation("cannot make the run's directory under " + workRoot);
        return r;
    }
    const fs::path dir = templ;
    const fs::path bench = dir / "bench";
    fs::create_directories(bench);
    fs::create_directories(dir / "data");

    // The bench as `sim add` makes it (DescribePlan gives that command line).
    VTQ_SIM::SIM_CHIP_FILE chip;
    // The name decides the files read after the run: c.chip and the fault journal that begins with
    // c.
    chip.strName = "c";
    chip.wVID = 0x3A70;
    chip.btReportType = plan.btReportType;
    chip.dwEepromSize = plan.dwSize;
    chip.dwBusyPolls = plan.dwBusyPolls;
    chip.dwLatencyUs = plan.dwLatencyUs;
    chip.Faults = plan.Faults;
    std::string why;
    VTQ_SIM::CSimBenchDir benchDir;
    const int made = benchDir.Open(bench.string(), why)
                         ? VTQ_SIM::CreateChipFile(benchDir, chip, plan.vBefore.data(), plan.vBefore.size(), why)
                         : VTQ_SIM::kBenchDirectory;
    // The order counts: the two files are written only when the bench was made, and the first
    // failure ends the set-up.
    if (made != VTQ_SIM::kBenchOk || !WriteFile(dir / "before.bin", plan.vBefore) ||
        !WriteFile(dir / "image.bin", plan.vImage)) {
        violation("cannot set the bench up: " + why);
        return r;
    }

    const std::string t = std::to_string(plan.dwTimeoutMs);
    std::vector<std::string> argv{
        cliPath,         "--simulate=" + bench.string(),     "--read-timeout", t, "--write-timeout", t,
        "--write-pause", std::to_string(plan.dwWritePauseMs)};
    std::vector<std::string> stopWhen;
    argv.push_back(CommandName(plan.nCommand));
    if (plan.nCommand != kChaosRead)
        argv.push_back("image.bin");
    argv.insert(argv.end(), {"--size", plan.szType});
    switch (plan.nCommand) {
    case kChaosRead:
        argv.insert(argv.end(), {"-o", "out.bin"});
        break;
    case kChaosWrite:
        argv.insert(argv.end(), {"--backup", "backup.bin"});
        break;
    case kChaosProgram: {
        char serial[16];
        // Twelve hex digits hold the 48 bits a plan's serial can have, and with the closing zero
        // they fit into the 16 bytes.
        std::snprintf(serial, sizeof serial, "%012llX", static_cast<unsigned long long>(plan.qwSerialStart));
        argv.insert(argv.end(), {"--serial-start", serial, "--count", "1", "--db", "record.db"});
        // A failed board, or a board that is none, leaves program waiting for the next:
        // Ctrl-C as the person at the bench would.
        stopWhen = {"  failed", "waiting for boards"};
        break;
    }
    default:
        break;
    }
    // The plan may draw these two for any command, but only write and program are given them.
    // DescribePlan follows the same rule, so its text matches the command run here.
    if (plan.nCommand == kChaosWrite || plan.nCommand == kChaosProgram) {
        if (plan.bAllBytes)
            argv.push_back("--all-bytes");
        if (plan.bLean)
            argv.push_back("--lean");
    }

    // The watchdog: well past the limit, so that the time a run outlives it by is seen.
    const uint64_t none[VTQ_SIM::kFaultKinds] = {};
    // The faults to come are not known yet, so the limit is reckoned from a run without any: a
    // nominal 1.5 s gives 4 * 1.5 + 10 = 16 s.
    const double worst = 4 * NominalSeconds(plan, none) + 10;
    const auto start = Clock::now();
    PROCESS p = Spawn(argv, dir, stopWhen, worst);
    r.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.strOut = std::move(p.strOut);
    r.strErr = std::move(p.strErr);
    r.bStopped = p.bStopped;
    // At most one of the two is set, so a signal number other than 0 tells that there is no exit
    // code to judge.
    if (WIFEXITED(p.nStatus))
        r.nExit = WEXITSTATUS(p.nStatus);
    else if (WIFSIGNALED(p.nStatus))
        r.nSignal = WTERMSIG(p.nStatus);
    CountFaults(bench / ("c" + std::string(VTQ_SIM::kFaultJournalSuffix)), r.qwFaults);
    // Must come after CountFaults: every fault met lengthens the time allowed. With the 20 ms
    // limit each adds at least 2 * 20 = 40 ms to the nominal time, and twice that to the bound
    // checked below.
    r.dNominalSeconds = NominalSeconds(plan, r.qwFaults);

    // The promise.
    if (p.bKilled)
        violation("hung: killed after " + std::to_string(worst) + " s");
    else if (r.nSignal != 0)
        violation("ended by signal " + std::to_string(r.nSignal) + " (" + strsignal(r.nSignal) + ")");
    if (r.dSeconds > 2 * r.dNominalSeconds)
        violation("took " + std::to_string(r.dSeconds) + " s, more than twice its nominal " +
                  std::to_string(r.dNominalSeconds) + " s");
    // A killed run has no exit code of its own, so only a run that ended by itself is held against
    // the table.
    if (r.nSignal == 0 && !p.bKilled) {
        bool known = false, said = false;
        for (const EXIT_TEXT& e : kExitTexts)
            if (e.nCode == r.nExit && e.nCommand == plan.nCommand) {
                known = true;
                said = said || r.strOut.find(e.szText) != std::string::npos ||
                       r.strErr.find(e.szText) != std::string::npos;
            }
        if (!known)
            violation("exit " + std::to_string(r.nExit) + " is not an outcome " + CommandName(plan.nCommand) +
                      " may have here");
        else if (!said)
            violation("exit " + std::to_string(r.nExit) + " without the message the exit codes table gives for it");
    }

    std::vector<uint8_t> after;
    // The chip is read from its file and not through the tool, so the checks below do not rest on
    // what the tool says. Nothing can be compared with a damaged file, hence the early return,
    // which also leaves the directory in place.
    if (!ChipContent(bench / "c.chip", after, why)) {
        violation("the chip file is damaged: " + why);
        return r;
    }
    switch (plan.nCommand) {
    case kChaosRead: {
        std::vector<uint8_t> saved;
        const bool exists = ReadFile(dir / "out.bin", saved);
        if (r.nExit == 0 && (!exists || saved != after))
            violation("read ended 0, but the saved file is not the chip (" +
                      (exists ? FirstDifference(saved, after) : std::string("no file")) + ")");
        // A read that fails must leave no out.bin, since a partial file could be taken for a good
        // one.
        if (r.nExit != 0 && exists)
            violation("read ended " + std::to_string(r.nExit) + " and still saved a file");
        // Holds for every exit code: reading may fail, but it may not write.
        if (after != plan.vBefore)
            violation("read changed the chip (" + FirstDifference(after, plan.vBefore) + ")");
        break;
    }
    case kChaosVerify:
        // Only a claim of equality is tested here; a mismatch or a failure reported by verify is
        // not checked against the chip.
        if (r.nExit == 0 && after != plan.vImage)
            violation("verify ended 0, but the chip is not the image (" + FirstDifference(after, plan.vImage) + ")");
        if (after != plan.vBefore)
            violation("verify changed the chip (" + FirstDifference(after, plan.vBefore) + ")");
        break;
    case kChaosWrite: {
        // After any other exit the chip may hold a half-written image, so its content is judged
        // only on exit 0.
        if (r.nExit == 0 && after != plan.vImage)
            violation("write ended 0, but the chip is not the image (" + FirstDifference(after, plan.vImage) + ")");
        std::vector<uint8_t> backup;
        // A backup that exists must be right even when the write failed, because it is then what
        // the old content is restored from.
        if (ReadFile(dir / "backup.bin", backup) && backup != plan.vBefore)
            violation("the backup is not the chip before the run (" + FirstDifference(backup, plan.vBefore) + ")");
        // backup stays empty when the file could not be opened, so this covers a missing file as
        // well as an empty one.
        if (r.nExit == 0 && backup.empty())
            violation("write ended 0 without a backup");
        break;
    }
    case kChaosProgram:
        CheckProgram(plan, dir, after, r);
        break;
    default:
        break;
    }
    // A run with a violation keeps its directory even without --keep, so that the chip, the images
    // and the journal can be looked at.
    if (!keep && r.vViolations.empty())
        fs::remove_all(dir);
    return r;
}

}  // namespace VTQ_CHAOS
