// The main of pg_tests. A skip is the program's own decision, never read from its
// output: only a run that needed the server, could not start one and had no case
// failing ends with VTQ_PG_SKIP_EXIT_CODE, the test's SKIP_RETURN_CODE (the cases that
// need no server still ran, and passed). Any failure fails the run, server or not.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/pg/PgTestServer.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result != 0 || !VTQ_TEST::PgServerMissing())
        return result;
    std::fprintf(stderr, "PostgreSQL tests skipped: no server could be started (%s); the cases that need none passed\n",
                 VTQ_TEST::PgSkipReason().c_str());
    return VTQ_PG_SKIP_EXIT_CODE;
}
