// vtq4620 program and report end to end on a simulated bench: serials, backups, the
// record and its three formats; bad input that touches no board; boards that lose
// bytes; running out of serials; one board unplugged while others run; Ctrl-C; kill -9
// of the run; and a run whose end cannot be recorded.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "common/Clock.h"
#include "production/ImageSerial.h"
#include "production/ProgramMgr.h"
#include "production/Sha256.h"
#include "production/SqliteRecordStore.h"
#include "sim/SimChipFile.h"
#include "sim/SimHidBackend.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSystem.h"

namespace {

using VTQ_CLI_TEST::CCliSandbox;
using VTQ_CLI_TEST::RUN;

class ProgramCli : public testing::Test {
protected:
    void SetUp() override
    {
        VTQ_TEST::SetEnv(VTQ_TEST::kUserDataEnv, m_Box.File("data"));
        ASSERT_EQ(m_Box.Run({"new", "-o", "img.bin"}).nExit, 0);
    }
    RUN Tool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "--simulate=" + m_Box.File("bench"));
        return m_Box.Run(args);
    }
    void AddChips(int n, const std::string& latencyUs = "0") const
    {
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(Tool({"sim", "add", "--name", "b" + std::to_string(i), "--latency-us", latencyUs}).nExit, 0);
    }
    // The EEPROM content of a chip file of the bench.
    std::vector<uint8_t> Eeprom(const std::string& name) const
    {
        const std::vector<uint8_t> file = m_Box.Read("bench/" + name + ".chip");
        VTQ_SIM::SIM_CHIP_FILE chip;
        size_t header = 0;
        std::string error;
        if (!VTQ_SIM::ParseChipHeader(reinterpret_cast<const char*>(file.data()), file.size(), chip, header, error))
            return {};
        return std::vector<uint8_t>(file.begin() + long(header), file.begin() + long(header + chip.dwEepromSize));
    }
    nlohmann::json Report() const
    {
        const RUN r = m_Box.Run({"report", "--db", m_Box.File("p.db"), "--json"});
        EXPECT_EQ(r.nExit, 0) << r.strErr;
        return nlohmann::json::parse(r.strOut, nullptr, false);
    }
    // The tool in the background, with its stdout on a pipe (paths must be absolute).
    bool Start(VTQ_TEST::CChildProcess& child, const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{VTQ4620_CLI, "--simulate=" + m_Box.File("bench")};
        argv.insert(argv.end(), args.begin(), args.end());
        return child.Start(argv);
    }

    CCliSandbox m_Box;
};

// Every global option that `write` honours means the same for `program`: one table,
// each option's observable effect on both (the diagnostic log's values, the trace's
// register lines, a lock that cannot be had).
TEST_F(ProgramCli, EveryGlobalOptionMeansTheSameForWriteAndProgram)
{
    // write takes b1; program takes the first board it gets, and b2 when b1 is held.
    AddChips(2);
    struct CASE {
        std::vector<std::string> vOptions;
        const char* pszInLog;     // in the diagnostic log
        const char* pszInStderr;  // on stderr (the trace)
        bool bHoldBoard;          // another program holds the board's lock
    };
    const CASE cases[] = {
        {{"--log", "--read-timeout", "77"}, "[Read]readTimeOut        = 77", nullptr, false},
        {{"--log", "--write-timeout", "78"}, "[Write]WriteTimeOut      = 78", nullptr, false},
        {{"--log", "--read-pause", "1"}, "[Read]continueSleepTime  = 1", nullptr, false},
        {{"--log", "--write-pause", "3"}, "[Write]continueSleepTime = 3", nullptr, false},
        {{"--trace", "--i2c-speed", "40"}, nullptr, "btData2[0]=0x40) OK!", false},
        {{"--trace"}, nullptr, "[trace] ", false},
        {{"--lock-timeout", "0.5"}, nullptr, "held by another program", true},
    };
    const std::string chip = m_Box.File("bench/b1.chip");
    for (const CASE& c : cases) {
        for (const bool bProgram : {false, true}) {
            SCOPED_TRACE(c.vOptions.back() + (bProgram ? " program" : " write"));
            for (const auto& e : std::filesystem::directory_iterator(m_Box.File(""))) {
                if (e.path().filename().string().find("_LogFile.txt") != std::string::npos)
                    std::filesystem::remove(e.path());
            }
            // The held board needs flock(1) to hold it from outside; Windows has none.
            if (c.bHoldBoard && !VTQ_TEST::kHasLinuxCommands)
                continue;
            VTQ_TEST::CChildProcess holder;
            if (c.bHoldBoard) {
                ASSERT_TRUE(holder.Start({"/usr/bin/flock", chip, "sleep", "5"}));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            std::vector<std::string> args = c.vOptions;
            if (bProgram) {
                args.insert(args.end(),
                            {"program", "img.bin", "--size", "24C02", "--count", "1", "--db", m_Box.File("p.db")});
            } else {
                args.insert(args.end(), {"--port", "sim:b1", "write", "img.bin", "--size", "24C02"});
            }
            const RUN run = Tool(args);
            if (c.bHoldBoard) {
                holder.Kill(SIGTERM);
                holder.Wait();
                EXPECT_EQ(run.nExit, bProgram ? 1 : 6) << run.strOut << run.strErr;
            } else {
                EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
            }
            if (c.pszInStderr != nullptr) {
                EXPECT_NE((run.strErr + run.strOut).find(c.pszInStderr), std::string::npos) << run.strErr;
            }
            if (c.pszInLog != nullptr) {
                std::string log;
                for (const auto& e : std::filesystem::directory_iterator(m_Box.File(""))) {
                    if (e.path().filename().string().find("_LogFile.txt") != std::string::npos) {
                        const std::vector<uint8_t> bytes = m_Box.Read(e.path().filename().string());
                        log.assign(bytes.begin(), bytes.end());
                    }
                }
                EXPECT_NE(log.find(c.pszInLog), std::string::npos) << log;
            }
        }
    }
}

TEST_F(ProgramCli, EveryBoardGetsItsOwnSerialBackupAndRow)
{
    AddChips(3);
    // The type typed in lower case is recorded as the table names it.
    const RUN r = Tool({"program", "img.bin", "--size", "24c02", "--serial-start", "00a0b0c0d0e0", "--count", "3",
                        "--db", m_Box.File("p.db")});
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_NE(r.strOut.find("program: 3 passed, 0 failed"), std::string::npos) << r.strOut;

    const nlohmann::json rows = Report();
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> serials;
    const std::vector<uint8_t> image = m_Box.Read("img.bin");
    for (const auto& row : rows) {
        EXPECT_EQ(row["result"], "passed");
        EXPECT_EQ(row["eeprom_type"], "24C02");
        EXPECT_TRUE(row["serial_from_counter"].get<bool>());
        serials.insert(row["serial"].get<std::string>());
        // The line of the board names its place, serial and result.
        EXPECT_NE(r.strOut.find(row["place"].get<std::string>() + "  " + row["serial"].get<std::string>() + "  passed"),
                  std::string::npos);
        // The backup holds what the board held (erased) and its digest is recorded.
        const std::string backup = row["backup_path"];
        const std::vector<uint8_t> erased(256, 0xFF);
        std::ifstream in(backup, std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), erased)
            << backup;
        EXPECT_EQ(row["backup_sha256"], VTQ_PRODUCTION::Sha256Hex(erased.data(), erased.size()));
        EXPECT_FALSE(row["ended_at"].is_null());
    }
    EXPECT_EQ(serials, (std::set<std::string>{"00A0B0C0D0E0", "00A0B0C0D0E1", "00A0B0C0D0E2"}));
    // Each chip holds the image with its own serial switched on, as recorded.
    std::set<uint64_t> held;
    for (const char* chip : {"b1", "b2", "b3"}) {
        std::vector<uint8_t> eeprom = Eeprom(chip);
        ASSERT_EQ(eeprom.size(), 256u);
        const uint64_t serial = VTQ_PRODUCTION::GetSerial(eeprom.data());
        held.insert(serial);
        std::vector<uint8_t> expected = image;
        expected.resize(256, 0xFF);
        VTQ_PRODUCTION::PutSerial(expected.data(), serial);
        EXPECT_EQ(eeprom, expected) << chip;
        bool recorded = false;
        for (const auto& row : rows)
            recorded |= row["serial"] == VTQ_PRODUCTION::FormatSerial(serial) &&
                        row["written_sha256"] == VTQ_PRODUCTION::Sha256Hex(expected.data(), expected.size());
        EXPECT_TRUE(recorded) << chip;
    }
    EXPECT_EQ(held.size(), 3u);

    // CSV: a header with the row's fields, then one line per board.
    const RUN csv = m_Box.Run({"report", "--db", m_Box.File("p.db"), "--csv"});
    ASSERT_EQ(csv.nExit, 0);
    EXPECT_EQ(csv.strOut.rfind("id,run_id,station,place,serial,", 0), 0u) << csv.strOut;
    EXPECT_EQ(std::count(csv.strOut.begin(), csv.strOut.end(), '\n'), 4);
    // --since after the run lists nothing; a time that is none is refused.
    EXPECT_EQ(m_Box.Run({"report", "--db", m_Box.File("p.db"), "--since", "2999-01-01", "--json"}).strOut, "[]\n");
    // With no rows the CSV is its header alone, the same one.
    EXPECT_EQ(m_Box.Run({"report", "--db", m_Box.File("p.db"), "--since", "2999-01-01", "--csv"}).strOut,
              csv.strOut.substr(0, csv.strOut.find('\n') + 1));
    EXPECT_EQ(m_Box.Run({"report", "--db", m_Box.File("p.db"), "--since", "yesterday"}).nExit, 2);
}

// report reads and never makes: a record that is not there says so, and stays not there.
TEST_F(ProgramCli, ReportMakesNoRecordAndCountsInWords)
{
    const RUN none = m_Box.Run({"report", "--db", m_Box.File("none.db")});
    EXPECT_EQ(none.nExit, 5);
    EXPECT_NE(none.strErr.find("none.db does not exist"), std::string::npos) << none.strErr;
    EXPECT_EQ(none.strErr.find("unable to open"), std::string::npos) << none.strErr;
    EXPECT_FALSE(m_Box.Exists("none.db"));
    // An empty file (touched, or made by another program before it wrote anything) is
    // left as empty as it was.
    m_Box.Write("empty.db", {});
    const RUN empty = m_Box.Run({"report", "--db", m_Box.File("empty.db")});
    EXPECT_EQ(empty.nExit, 5);
    EXPECT_NE(empty.strErr.find("does not exist"), std::string::npos) << empty.strErr;
    EXPECT_TRUE(m_Box.Read("empty.db").empty());
    EXPECT_FALSE(m_Box.Exists("empty.db-wal"));
    // Nor is the default record made.
    EXPECT_EQ(m_Box.Run({"report"}).nExit, 5);
    EXPECT_FALSE(m_Box.Exists("data/vtq4620/production.db"));

    // record init makes it, once.
    const RUN init = m_Box.Run({"record", "init", "--db", m_Box.File("r.db")});
    EXPECT_EQ(init.nExit, 0) << init.strErr;
    EXPECT_NE(init.strOut.find("schema version 2, made now"), std::string::npos) << init.strOut;
    EXPECT_NE(m_Box.Run({"record", "init", "--db", m_Box.File("r.db")}).strOut.find("already there"),
              std::string::npos);
    EXPECT_NE(m_Box.Run({"report", "--db", m_Box.File("r.db")}).strOut.find("report: 0 boards: 0 passed"),
              std::string::npos);

    AddChips(1);
    ASSERT_EQ(Tool({"program", "img.bin", "--size", "24C02", "--count", "1", "--db", m_Box.File("r.db")}).nExit, 0);
    const RUN one = m_Box.Run({"report", "--db", m_Box.File("r.db")});
    EXPECT_NE(one.strOut.find("report: 1 board: 1 passed, 0 failed, 0 unfinished"), std::string::npos) << one.strOut;
}

TEST_F(ProgramCli, BadInputTouchesNoBoard)
{
    AddChips(1);
    std::vector<uint8_t> big(512, 0x11);
    m_Box.Write("big.bin", big);
    m_Box.Write("junk.db", std::vector<uint8_t>(200, 'x'));
    ASSERT_EQ(Tool({"program", "img.bin", "--size", "24C02", "--count", "1", "--db", m_Box.File("newer.db")}).nExit, 0);
    // A newer tool's record: raise its schema version.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_Box.File("newer.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::vector<uint8_t> before = Eeprom("b1");
    struct CASE {
        std::vector<std::string> vArgs;
        int nExit;
        const char* pszError;
    } cases[] = {
        {{"--serial-start", "12345"}, 2, "12 hexadecimal digits"},
        {{"--serial-start", "00000000000G"}, 2, "12 hexadecimal digits"},
        {{"--count", "0"}, 2, "--count 0"},
        {{"--db", m_Box.File("junk.db")}, 5, "junk.db"},
        {{"--db", m_Box.File("no/such/dir/p.db")}, 5, "p.db"},
        {{"--db", m_Box.File("newer.db")}, 5, "newer"},
    };
    for (const CASE& c : cases) {
        std::vector<std::string> args{"program", "img.bin", "--size", "24C02"};
        args.insert(args.end(), c.vArgs.begin(), c.vArgs.end());
        if (c.vArgs[0] != "--db") {
            args.push_back("--db");
            args.push_back(m_Box.File("p.db"));
        }
        const RUN r = Tool(args);
        EXPECT_EQ(r.nExit, c.nExit) << c.vArgs[0] << " " << c.vArgs[1] << ": " << r.strErr;
        EXPECT_NE(r.strErr.find(c.pszError), std::string::npos) << r.strErr;
    }
    const RUN tooBig = Tool({"program", "big.bin", "--size", "24C02", "--db", m_Box.File("p.db")});
    EXPECT_EQ(tooBig.nExit, 2);
    EXPECT_NE(tooBig.strErr.find("does not fit"), std::string::npos) << tooBig.strErr;
    EXPECT_EQ(Eeprom("b1"), before);
}

TEST_F(ProgramCli, RunningOutOfSerialsStopsBeforeTheBoardWithoutOne)
{
    AddChips(3);
    const RUN r = Tool({"program", "img.bin", "--size", "24C02", "--serial-start", "FFFFFFFFFFFE", "--parallel", "1",
                        "--db", m_Box.File("p.db")});
    EXPECT_EQ(r.nExit, 2) << r.strOut << r.strErr;
    EXPECT_NE(r.strErr.find("no serial number left"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strOut.find("program: 2 passed, 0 failed"), std::string::npos) << r.strOut;
    const nlohmann::json rows = Report();
    ASSERT_EQ(rows.size(), 2u);
    int erased = 0;
    for (const char* chip : {"b1", "b2", "b3"})
        erased += Eeprom(chip) == std::vector<uint8_t>(256, 0xFF);
    EXPECT_EQ(erased, 1);
}

TEST_F(ProgramCli, AnUnpluggedBoardFailsAloneAndCtrlCLetsTheOthersFinish)
{
    AddChips(3, "300");
    VTQ_TEST::CChildProcess child;
    ASSERT_TRUE(Start(child, {"program", m_Box.File("img.bin"), "--size", "24C02", "--serial-start", "000000000100",
                              "--db", m_Box.File("p.db")}));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(Tool({"sim", "remove", "b2"}).nExit, 0);
    // The boards under way finish, then the run stops.
    if (!child.Kill(VTQ_TEST::kInterruptSignal))
        GTEST_SKIP() << "this system cannot send Ctrl-C to a child without a console (the Windows test run has none; "
                        "scripts/test-windows.sh sends it to the tool under wine)";
    std::string out, line;
    while (child.ReadLine(line, 30000))
        out += line + "\n";
    const int code = child.Wait();
    ASSERT_LT(code, 128) << out;
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("program: 2 passed, 1 failed"), std::string::npos) << out;
    const nlohmann::json rows = Report();
    ASSERT_EQ(rows.size(), 3u);
    int failed = 0;
    for (const auto& row : rows) {
        if (row["result"] != "failed") {
            EXPECT_EQ(row["result"], "passed") << row.dump();
            continue;
        }
        ++failed;
        EXPECT_FALSE(row["error"].get<std::string>().empty());
    }
    EXPECT_EQ(failed, 1);
}

// A second Ctrl-C ends the run at once, by the signal, and still says what was done
// and that the boards under way may be partly written.
TEST_F(ProgramCli, ASecondCtrlCStillPrintsTheSummary)
{
    AddChips(2, "300");
    VTQ_TEST::CChildProcess child;
    ASSERT_TRUE(Start(child, {"program", m_Box.File("img.bin"), "--size", "24C02", "--parallel", "1", "--all-bytes",
                              "--db", m_Box.File("p.db")}));
    std::string out, line;
    // The first board's line, then two Ctrl-Cs while the second is under way.
    while (out.find("passed") == std::string::npos && child.ReadLine(line, 30000))
        out += line + "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!child.Kill(VTQ_TEST::kInterruptSignal))
        GTEST_SKIP() << "this system cannot send Ctrl-C to a child without a console (the Windows test run has none)";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.Kill(VTQ_TEST::kInterruptSignal);
    while (child.ReadLine(line, 30000))
        out += line + "\n";
    EXPECT_EQ(child.Wait(), 128 + VTQ_TEST::kInterruptSignal) << out;
    EXPECT_NE(out.find("program: 1 passed, 0 failed; stopped at once: the boards under way may be partly written"),
              std::string::npos)
        << out;
}

// A board whose EEPROM does not end up holding the image is never recorded as passed:
// a chip smaller than --size loses every byte of the blocks it lacks, and pauses shorter
// than the part's write cycle lose the bytes sent while it is busy.
TEST_F(ProgramCli, ABoardThatLosesBytesIsRecordedAsFailed)
{
    // A 24C04 image whose last byte is all that a board holding the first block lacks.
    std::vector<uint8_t> twoBlocks = m_Box.Read("img.bin");
    twoBlocks.resize(512, 0xFF);
    twoBlocks[0x1FF] = 0x3C;
    m_Box.Write("img512.bin", twoBlocks);
    struct CASE {
        const char* pszName;
        std::string strHolds;  // what the board's EEPROM holds before; empty: erased
        std::vector<std::string> vArgs;
    } cases[] = {
        {"a 24C02 programmed as a 24C04",
         m_Box.File("img.bin"),
         {"--write-pause", "4", "program", m_Box.File("img512.bin"), "--size", "24C04"}},
        {"no pause after a byte", "", {"--write-pause", "0", "program", m_Box.File("img.bin"), "--size", "24C02"}},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string chip = "short" + std::to_string(n), db = m_Box.File("p" + std::to_string(n) + ".db");
        ++n;
        std::vector<std::string> add = {"sim", "add", "--name", chip, "--eeprom", "24C02"};
        if (!c.strHolds.empty())
            add.insert(add.end(), {"--from", c.strHolds});
        ASSERT_EQ(Tool(add).nExit, 0);
        std::vector<std::string> args = {"--read-pause", "0"};
        args.insert(args.end(), c.vArgs.begin(), c.vArgs.end());
        args.insert(args.end(), {"--db", db});
        VTQ_TEST::CChildProcess child;
        ASSERT_TRUE(Start(child, args));
        // The run waits for more boards once this one is done: Ctrl-C ends it then.
        std::string out, line;
        while (out.find("sim:" + chip) == std::string::npos && child.ReadLine(line, 30000))
            out += line + "\n";
        if (!child.Kill(VTQ_TEST::kInterruptSignal))
            GTEST_SKIP() << "this system cannot send Ctrl-C to a child without a console (the Windows test run has "
                            "none)";
        while (child.ReadLine(line, 30000))
            out += line + "\n";
        const int code = child.Wait();
        ASSERT_LT(code, 128) << out;
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find("sim:" + chip + "  "), std::string::npos) << out;
        EXPECT_NE(out.find("  failed  "), std::string::npos) << out;
        EXPECT_NE(out.find("program: 0 passed, 1 failed"), std::string::npos) << out;
        ASSERT_EQ(Tool({"sim", "remove", chip}).nExit, 0);

        const RUN r = m_Box.Run({"report", "--db", db, "--json"});
        ASSERT_EQ(r.nExit, 0) << r.strErr;
        const nlohmann::json rows = nlohmann::json::parse(r.strOut, nullptr, false);
        ASSERT_TRUE(rows.is_array() && rows.size() == 1u) << r.strOut;
        EXPECT_EQ(rows[0]["result"], "failed");
        EXPECT_EQ(rows[0]["error"].get<std::string>().rfind("verify: ", 0), 0u) << rows[0].dump();
    }
}

// kill -9 at several moments of a run (taking serials, backing up, writing, reading
// back), then a run to the end: no serial is ever on two rows, the cut-off boards stay
// unfinished with their serials spent, and every board ends with a serial of its own.
TEST_F(ProgramCli, KilledRunsNeverGiveASerialTwice)
{
    AddChips(3, "100");
    // The moments count from the tool's start up to its first look at the bench, which
    // takes far longer on some systems (a program under wine, a busy machine): twice
    // what a listing of the bench takes shifts them all.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Tool({"list"}).nExit, 0);
    const int startMs =
        2 * static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    for (int delayMs : {50, 250, 700, 1200}) {
        delayMs += startMs;
        VTQ_TEST::CChildProcess child;
        ASSERT_TRUE(Start(child, {"program", m_Box.File("img.bin"), "--size", "24C02", "--serial-start", "000000000100",
                                  "--db", m_Box.File("p.db")}));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        child.Kill(VTQ_TEST::kKillSignal);
        child.Wait();
    }
    {
        // And once the first board has passed, one board after another.
        VTQ_TEST::CChildProcess child;
        ASSERT_TRUE(Start(child, {"program", m_Box.File("img.bin"), "--size", "24C02", "--serial-start", "000000000100",
                                  "--parallel", "1", "--db", m_Box.File("p.db")}));
        std::string line;
        while (child.ReadLine(line, 30000) && line.find("passed") == std::string::npos) {}
        child.Kill(VTQ_TEST::kKillSignal);
        child.Wait();
    }
    const RUN last = Tool({"program", "img.bin", "--size", "24C02", "--serial-start", "000000000100", "--count", "3",
                           "--db", m_Box.File("p.db")});
    ASSERT_EQ(last.nExit, 0) << last.strOut << last.strErr;
    const nlohmann::json rows = Report();
    std::set<std::string> serials;
    int unfinished = 0;
    for (const auto& row : rows) {
        EXPECT_TRUE(serials.insert(row["serial"].get<std::string>()).second) << "twice: " << row.dump();
        unfinished += row["result"] == "unfinished";
    }
    EXPECT_GT(unfinished, 0);
    // Every run, the killed ones too, counts what its boards' rows say.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_Box.File("p.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT r.id, r.passed, r.failed, r.ended_at IS NULL,"
                                 " (SELECT count(*) FROM boards b WHERE b.run_id = r.id AND b.result = 'passed'),"
                                 " (SELECT count(*) FROM boards b WHERE b.run_id = r.id AND b.result = 'failed')"
                                 " FROM runs r",
                                 -1, &st, nullptr),
              SQLITE_OK);
    int runs = 0, cutOff = 0, passedInCutOff = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++runs;
        cutOff += sqlite3_column_int(st, 3);
        passedInCutOff += sqlite3_column_int(st, 3) * sqlite3_column_int(st, 4);
        EXPECT_EQ(sqlite3_column_int(st, 1), sqlite3_column_int(st, 4))
            << "passed of run " << sqlite3_column_int(st, 0);
        EXPECT_EQ(sqlite3_column_int(st, 2), sqlite3_column_int(st, 5))
            << "failed of run " << sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(cutOff, 5);
    EXPECT_GT(passedInCutOff, 0);
    std::set<uint64_t> held;
    for (const char* chip : {"b1", "b2", "b3"}) {
        const uint64_t serial = VTQ_PRODUCTION::GetSerial(Eeprom(chip).data());
        held.insert(serial);
        bool passedRow = false;
        for (const auto& row : rows)
            passedRow |= row["serial"] == VTQ_PRODUCTION::FormatSerial(serial) && row["result"] == "passed";
        EXPECT_TRUE(passedRow) << chip;
    }
    EXPECT_EQ(held.size(), 3u);
}

// A record that takes everything but the run's end.
class CNoRunEndStore final : public VTQ_PRODUCTION::IRecordStore {
public:
    explicit CNoRunEndStore(const std::string& path) : m_Store(path, "test") {}
    int Open() override { return m_Store.Open(); }
    int SchemaVersion() const override { return m_Store.SchemaVersion(); }
    bool MadeSchema() const override { return m_Store.MadeSchema(); }
    int StartRun(VTQ_PRODUCTION::RUN_RECORD& run) override { return m_Store.StartRun(run); }
    int BeginBoard(int64_t run, bool take, VTQ_PRODUCTION::BOARD_RECORD& board) override
    {
        // A server that stays away while a board waits for its serial.
        return m_bServerAway ? VTQ_PRODUCTION::STORE_UNREACHABLE : m_Store.BeginBoard(run, take, board);
    }
    int FinishBoard(const VTQ_PRODUCTION::BOARD_RECORD& board) override { return m_Store.FinishBoard(board); }
    int RecordUntouchedBoard(int64_t run, VTQ_PRODUCTION::BOARD_RECORD& board) override
    {
        return m_Store.RecordUntouchedBoard(run, board);
    }
    int FinishRun(const VTQ_PRODUCTION::RUN_RECORD&) override { return VTQ_PRODUCTION::STORE_FAILED; }
    int ListBoards(int64_t since, std::vector<VTQ_PRODUCTION::BOARD_RECORD>& boards) override
    {
        return m_Store.ListBoards(since, boards);
    }
    int ListRuns(int64_t since, std::vector<VTQ_PRODUCTION::RUN_RECORD>& runs) override
    {
        return m_Store.ListRuns(since, runs);
    }
    std::string LastError() const override
    {
        return m_bServerAway ? "the server stayed away" : "the run's end cannot be stored";
    }

    bool m_bServerAway = false;
    VTQ_PRODUCTION::CSqliteRecordStore m_Store;
};

class CNoOutput final : public VTQ_PRODUCTION::IProgramOutput {
public:
    void BoardDone(const VTQ_PRODUCTION::BOARD_RECORD& board) override
    {
        m_vBoards.push_back(board);
        if (m_pStopOnBoard != nullptr)
            *m_pStopOnBoard = true;
    }
    void Note(const std::string&) override {}

    std::vector<VTQ_PRODUCTION::BOARD_RECORD> m_vBoards;
    std::atomic<bool>* m_pStopOnBoard = nullptr;
};

TEST(ProgramRun, AnEndThatCannotBeRecordedIsNoSuccess)
{
    CCliSandbox box;
    VTQ_SIM::CSimHidBackend sim(VTQ_COMMON::CSystemClock::Instance());
    CNoRunEndStore store(box.File("p.db"));
    ASSERT_EQ(store.Open(), VTQ_PRODUCTION::STORE_OK) << store.LastError();
    VTQ_PRODUCTION::RUN_RECORD run;
    ASSERT_EQ(store.StartRun(run), VTQ_PRODUCTION::STORE_OK) << store.LastError();
    VTQ_PRODUCTION::PROGRAM_SETTINGS settings;
    settings.dwSize = 256;
    settings.vImage.assign(256, 0xFF);
    CNoOutput output;
    VTQ_PRODUCTION::CProgramMgr mgr(sim, nullptr, store, output);
    const std::atomic<bool> stop{true};
    VTQ_PRODUCTION::PROGRAM_SUMMARY summary;
    mgr.Run(settings, run, stop, summary);
    EXPECT_EQ(summary.nEnd, VTQ_PRODUCTION::PROGRAM_STORE_FAILED);
    EXPECT_EQ(summary.szEndReason, "the run's end cannot be stored");
}

// A board that waited for its serial while the record's server stayed away is counted
// failed, untouched, with its row (the journal's, on a server's store), and not lost.
TEST(ProgramRun, ABoardWithoutASerialFromAnAbsentServerIsCountedFailedUntouched)
{
    CCliSandbox box;
    VTQ_SIM::CSimHidBackend sim(VTQ_COMMON::CSystemClock::Instance());
    VTQ_SIM::SIM_DEVICE_CONFIG config;
    config.wVID = 0x3A70;
    config.wPID = 0x4620;
    config.bAnnounce = false;
    const VTQ_SIM::SimDeviceId board = sim.AddDevice(config);
    CNoRunEndStore store(box.File("p.db"));
    ASSERT_EQ(store.Open(), VTQ_PRODUCTION::STORE_OK) << store.LastError();
    VTQ_PRODUCTION::RUN_RECORD run;
    run.bSerialFromCounter = true;
    ASSERT_EQ(store.StartRun(run), VTQ_PRODUCTION::STORE_OK) << store.LastError();
    store.m_bServerAway = true;
    VTQ_PRODUCTION::PROGRAM_SETTINGS settings;
    settings.dwSize = 256;
    settings.vImage.assign(256, 0x5A);
    settings.bSerialFromCounter = true;
    settings.szBackupDir = box.File("backups");
    settings.dwPollMs = 5;
    std::atomic<bool> stop{false};
    CNoOutput output;
    output.m_pStopOnBoard = &stop;
    VTQ_PRODUCTION::CProgramMgr mgr(sim, nullptr, store, output);
    VTQ_PRODUCTION::PROGRAM_SUMMARY summary;
    mgr.Run(settings, run, stop, summary);
    EXPECT_EQ(summary.nFailed, 1);
    EXPECT_EQ(summary.nPassed, 0);
    ASSERT_EQ(output.m_vBoards.size(), 1u);
    EXPECT_NE(output.m_vBoards[0].szError.find("the server stayed away"), std::string::npos)
        << output.m_vBoards[0].szError;
    EXPECT_EQ(output.m_vBoards[0].qwSerial, 0u) << "no serial of the counter was spent";
    std::vector<VTQ_PRODUCTION::BOARD_RECORD> rows;
    ASSERT_EQ(store.ListBoards(0, rows), VTQ_PRODUCTION::STORE_OK);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].nResult, VTQ_PRODUCTION::BOARD_FAILED);
    EXPECT_TRUE(rows[0].szWrittenSha256.empty());
    for (uint32_t a = 0; a < 256; ++a)
        ASSERT_EQ(sim.Chip(board)->Eeprom().Peek(a), 0xFF) << "the board was written at " << a;
}

}  // namespace

namespace {

// --confirm on the bench: a bench chip restarts with the identity its EEPROM holds.
TEST_F(ProgramCli, ConfirmedBoardsComeBackAsTheImageSaysOrFail)
{
    AddChips(2);
    ASSERT_EQ(m_Box
                  .Run({"set", "img.bin", "-o", "mine.bin", "--pid", "4623", "--serial-enable", "1", "--product",
                        "Confirm Board"})
                  .nExit,
              0);
    const RUN r = Tool({"program", "mine.bin", "--size", "24C02", "--serial-start", "000000000100", "--count", "2",
                        "--db", m_Box.File("p.db"), "--confirm"});
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_NE(r.strOut.find("passed  "), std::string::npos) << r.strOut;
    std::set<std::string> seen;
    for (const auto& row : Report()) {
        EXPECT_EQ(row["result"], "passed");
        seen.insert(row["enumerated_as"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"3A70:4623 product \"Confirm Board\" serial 000000000100",
                                           "3A70:4623 product \"Confirm Board\" serial 000000000101"}));
    const RUN list = Tool({"list"});
    EXPECT_EQ(std::count(list.strOut.begin(), list.strOut.end(), '\n'), 2);
    EXPECT_EQ(list.strOut.find("4620"), std::string::npos) << list.strOut;

    // write --confirm with an image the chip cannot start from: it comes back with its
    // built-in identity, and the write fails (exit 1) with the reason.
    std::vector<uint8_t> broken = m_Box.Read("mine.bin");
    broken[0] = 0x00;
    m_Box.Write("broken.bin", broken);
    const RUN bad = Tool({"--port", "sim:b1", "write", "broken.bin", "--size", "24C02", "--no-backup", "--confirm"});
    EXPECT_EQ(bad.nExit, 1) << bad.strOut << bad.strErr;
    EXPECT_NE(bad.strOut.find("confirm: the board at sim:b1: FAILED: the board came back as 3A70:4620 product \"USB "
                              "Audio Device\": PID 4620, not 4623"),
              std::string::npos)
        << bad.strOut;
    const RUN good = Tool({"--port", "sim:b1", "write", "mine.bin", "--size", "24C02", "--no-backup", "--confirm"});
    EXPECT_EQ(good.nExit, 0) << good.strOut << good.strErr;
    EXPECT_NE(good.strOut.find("confirm: the board at sim:b1 came back as 3A70:4623 product \"Confirm Board\" serial "
                               "000000000000 after a port power cycle: OK"),
              std::string::npos)
        << good.strOut;
}

}  // namespace
