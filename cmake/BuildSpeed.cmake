# vtq_share_compile_work(): work that most translation units repeat, done once. Called
# once from the top-level file, after every folder is added; each part has an option so
# that a build can do without it (to check that a file includes what it uses, say).
#  - The command-line library in unity batches: its files include CLI11, whose
#    namespace-scope validators are compiled again in every file that includes it.
#  - Precompiled headers: the Qt headers for the window and its tests, GoogleTest for
#    the other tests when clang compiles them (one header built once, every test target
#    takes it).
option(VTQ_UNITY_CLI "Compile the command-line library in unity batches" ON)
option(VTQ_PCH "Precompile the headers the tests and the window include everywhere" ON)

function(vtq_share_compile_work)
  if(VTQ_UNITY_CLI AND TARGET vtq_cli_core)
    set_target_properties(vtq_cli_core PROPERTIES UNITY_BUILD ON)
    # Its helpers share names with those of other files of the library.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/cli/DoctorCommand.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/cli
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(NOT VTQ_PCH)
    return()
  endif()
  set(std_headers <algorithm> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory>
      <set> <sstream> <string> <thread> <vector>)
  set(qt_headers <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QPushButton> <QString>
      <QTimer> <QWidget>)
  if(TARGET vtq_window)
    target_precompile_headers(vtq_window PRIVATE ${qt_headers} ${std_headers})
  endif()
  # The tests but the window's: one precompiled header for all of them, with clang only:
  # GCC 12 at -O2 then finds a false out-of-bounds copy in a test's string concatenation,
  # and its precompiled header saves little there.
  get_property(unit_tests GLOBAL PROPERTY VTQ_TEST_TARGETS_unit)
  get_property(integration_tests GLOBAL PROPERTY VTQ_TEST_TARGETS_integration)
  set(first "")
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(unit_tests "")
    set(integration_tests "")
  endif()
  foreach(t ${unit_tests} ${integration_tests})
    if(first)
      target_precompile_headers(${t} REUSE_FROM ${first})
    else()
      set(first ${t})
      target_precompile_headers(${t} PRIVATE <gtest/gtest.h>)
    endif()
  endforeach()
  get_property(gui_tests GLOBAL PROPERTY VTQ_TEST_TARGETS_gui)
  foreach(t ${gui_tests})
    target_precompile_headers(${t} PRIVATE <gtest/gtest.h> <QTest> ${qt_headers} ${std_headers})
  endforeach()
endfunction()
