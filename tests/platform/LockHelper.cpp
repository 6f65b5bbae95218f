// A second process for the lock tests.
//   vtq_lock_helper hold <dir> <name>
//     takes the lock (twice, it is recursive), prints "locked", holds it until its
//     stdin ends, releases it and prints "released".
//   vtq_lock_helper count <dir> <name> <counter file> <rounds>
//     adds 1 to the number in the counter file, rounds times, each under the lock.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/FlockMutexProvider.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoLock = 3;
constexpr int kExitIo = 4;

int Hold(VTQ_PLATFORM::CFlockMutexProvider& provider, const char* name)
{
    auto lock = provider.CreateLock(name);
    if (!lock || !lock->Lock() || !lock->Lock()) {
        return kExitNoLock;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    int ch;
    while ((ch = std::getchar()) != EOF) {}
    lock->Unlock();
    lock->Unlock();
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}

int Count(VTQ_PLATFORM::CFlockMutexProvider& provider, const char* name, const char* counterFile, long rounds)
{
    auto lock = provider.CreateLock(name);
    if (!lock) {
        return kExitNoLock;
    }
    for (long i = 0; i < rounds; ++i) {
        if (!lock->Lock()) {
            return kExitNoLock;
        }
        long value = 0;
        {
            std::ifstream in(counterFile);
            in >> value;
        }
        // Widen the window between read and write, so that a lock that does not
        // exclude the other process loses updates.
        sched_yield();
        {
            std::ofstream out(counterFile, std::ios::trunc);
            out << value + 1 << '\n';
            if (!out.flush()) {
                lock->Unlock();
                return kExitIo;
            }
        }
        lock->Unlock();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
        VTQ_PLATFORM::CFlockMutexProvider provider(argv[2]);
        return Hold(provider, argv[3]);
    }
    if (argc == 6 && std::strcmp(argv[1], "count") == 0) {
        VTQ_PLATFORM::CFlockMutexProvider provider(argv[2]);
        return Count(provider, argv[3], argv[4], std::strtol(argv[5], nullptr, 10));
    }
    std::fprintf(stderr, "usage: vtq_lock_helper hold DIR NAME | count DIR NAME FILE ROUNDS\n");
    return kExitUsage;
}
