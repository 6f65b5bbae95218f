// Times of the production record: Unix milliseconds in the code, ISO 8601 UTC text
// ("2026-12-21T09:30:05.120Z") in the stores and the report.
#pragma once

#include <cstdint>
#include <string>

namespace VTQ_PRODUCTION {

// The wall clock now, Unix milliseconds.
int64_t NowUnixMs();
// "YYYY-MM-DDTHH:MM:SS.mmmZ"; empty for 0.
std::string FormatUtcMs(int64_t qwMs);
// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS[.mmm]" (a space may
// stand for the T; an optional trailing Z), always UTC. false for anything else.
bool ParseUtcTime(const std::string& szText, int64_t& qwMs);

}  // namespace VTQ_PRODUCTION
