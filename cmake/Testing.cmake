# vtq_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABEL unit|gui|integration])
# One GoogleTest executable; its cases are registered with ctest one by one. Every one
# has the shared test support (tests/support: the temporary directory).
include(GoogleTest)
# With VTQ_PRECOMPILED_HEADERS (cli/CMakeLists.txt) the test programs share one
# precompiled googletest, made once for all of them (at the first test program, once
# GoogleTest has been found). googletest alone: nlohmann-json and CLI11 beside it made
# a file so large that loading it cost the many small test files more than it saved
# the few that use them (mingw: 8.8 s against 3.6 s without, 1.8 s with googletest's).
# VTQ_TEST_OPTIMIZE gives the test programs' own files an optimisation level of their
# own (scripts/build-windows.sh: -O1); the libraries they test keep the build's.
set(VTQ_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag for the test programs' own files (empty: the build type's)")
function(vtq_test_pch)
  if(TARGET vtq_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/vtq_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The test programs' precompiled headers.\n")
  endif()
  add_library(vtq_test_pch OBJECT ${source})
  target_link_libraries(vtq_test_pch PRIVATE GTest::gtest GTest::gmock vtq_warnings)
  target_compile_definitions(vtq_test_pch PRIVATE VTQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(VTQ_TEST_OPTIMIZE)
    target_compile_options(vtq_test_pch PRIVATE ${VTQ_TEST_OPTIMIZE})
  endif()
  target_precompile_headers(vtq_test_pch PRIVATE <gtest/gtest.h>)
  # As for vtq_cli_core: GCC 12's false positive inside libstdc++ (bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vtq_test_pch PRIVATE -Wno-stringop-overflow)
  endif()
endfunction()

function(vtq_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vtq_test_support GTest::gtest GTest::gmock GTest::gtest_main vtq_warnings)
  target_compile_definitions(${T_NAME} PRIVATE VTQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(VTQ_TEST_OPTIMIZE)
    target_compile_options(${T_NAME} PRIVATE ${VTQ_TEST_OPTIMIZE})
  endif()
  if(VTQ_PRECOMPILED_HEADERS)
    vtq_test_pch()
    target_precompile_headers(${T_NAME} REUSE_FROM vtq_test_pch)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${T_NAME} PRIVATE -Wno-stringop-overflow)
    endif()
  endif()
  # Windows: the test programs carry the manifest (UTF-8 code page) as the tool does,
  # and their cases are listed under wine when ctest runs, not at build time.
  set(T_DISCOVERY POST_BUILD)
  if(WIN32)
    target_link_libraries(${T_NAME} PRIVATE vtq_version_note)
    set(T_DISCOVERY PRE_TEST)
  endif()
  # Each label's executables, for the target that builds only them (cmake/TestTargets.cmake).
  set_property(GLOBAL APPEND PROPERTY VTQ_TEST_TARGETS_${T_LABEL} ${T_NAME})
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${T_DISCOVERY})
endfunction()
