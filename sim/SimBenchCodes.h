// Results of the simulated bench and its files.
#pragma once

namespace VTQ_SIM {

constexpr int kBenchOk = 0;
constexpr int kBenchBadArgument = 1;  // a name, identity or content the bench cannot take
constexpr int kBenchDirectory = 2;    // the bench directory cannot be created or opened
constexpr int kBenchIo = 3;           // a file cannot be opened, read, written, renamed or mapped
constexpr int kBenchMalformed = 4;    // a file of the bench is not a chip file
constexpr int kBenchExists = 5;       // a chip of that name is there already
constexpr int kBenchNotFound = 6;     // no chip of that name
constexpr int kBenchNotOpen = 7;      // no directory opened yet

}  // namespace VTQ_SIM
