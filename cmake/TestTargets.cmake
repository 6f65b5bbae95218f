# vtq_add_test_label_targets(): one target per test label, vtq_tests_<label>, that builds
# the test executables of that label and what they need, and nothing else. The asan
# preset builds vtq_tests_unit, the only tests it runs. Called once, after every test
# folder is added.
function(vtq_add_test_label_targets)
  foreach(label unit integration gui)
    get_property(targets GLOBAL PROPERTY VTQ_TEST_TARGETS_${label})
    add_custom_target(vtq_tests_${label})
    if(targets)
      add_dependencies(vtq_tests_${label} ${targets})
    endif()
  endforeach()
endfunction()
