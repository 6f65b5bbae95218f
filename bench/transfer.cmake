# The transfer benchmark: a 24C16 read and write+verify on the simulated chip over
# the system clock, measured against the floor the protocol itself sets.
add_executable(vtq_bench_transfer ${CMAKE_CURRENT_LIST_DIR}/transfer_bench.cpp)
target_link_libraries(vtq_bench_transfer PRIVATE vtq_transfer vtq_sim vtq_warnings)
