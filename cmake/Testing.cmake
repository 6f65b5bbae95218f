# vtq_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABEL unit|gui|integration])
# One GoogleTest executable; its cases are registered with ctest one by one. Every one
# has the shared test support (tests/support: the temporary directory).
include(GoogleTest)
function(vtq_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vtq_test_support GTest::gtest GTest::gmock GTest::gtest_main vtq_warnings)
  target_compile_definitions(${T_NAME} PRIVATE VTQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Windows: the test programs carry the manifest (UTF-8 code page) as the tool does,
  # and their cases are listed under wine when ctest runs, not at build time.
  set(T_DISCOVERY POST_BUILD)
  if(WIN32)
    target_link_libraries(${T_NAME} PRIVATE vtq_version_note)
    set(T_DISCOVERY PRE_TEST)
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${T_DISCOVERY})
endfunction()
