# The production benchmark: program's path against the described write+verify, and
# boards at once against one after another, on the simulated bench.
add_executable(vtq_bench_production ${CMAKE_CURRENT_LIST_DIR}/production_bench.cpp)
target_link_libraries(vtq_bench_production PRIVATE vtq_production vtq_sim vtq_test_tree vtq_warnings)
