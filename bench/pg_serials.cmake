# The PostgreSQL record's serial numbers per second with 1, 4 and 16 stations at once,
# on a server the tests' harness starts.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTQ_LIBPQ_BENCH REQUIRED IMPORTED_TARGET libpq)
add_executable(vtq_bench_pg_serials pg_serial_bench.cpp ${PROJECT_SOURCE_DIR}/tests/pg/PgTestServer.cpp)
target_include_directories(vtq_bench_pg_serials PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vtq_bench_pg_serials PRIVATE vtq_production vtq_test_tree PkgConfig::VTQ_LIBPQ_BENCH vtq_warnings)
