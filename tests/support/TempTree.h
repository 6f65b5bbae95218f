// Making and removing a temporary directory tree, without any test framework: the
// fuzz targets and the benchmarks use it as they are, the tests through CTempDir.
#pragma once

#include <string>

namespace VTQ_TEST {

// $TMPDIR when set and not empty, else /tmp.
std::string TempBase();

// Makes a new directory "<base>/<prefix>-XXXXXX" (mkdtemp, mode 0700); an empty base
// is TempBase(). The path; on failure an empty string, with `error` saying why.
std::string MakeTempTree(const std::string& prefix, std::string& error, const std::string& base = {});

// Removes the directory and everything in it. false, with `error`, when some of it stays.
bool RemoveTempTree(const std::string& path, std::string& error);

}  // namespace VTQ_TEST
