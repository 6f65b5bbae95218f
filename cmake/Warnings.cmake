# Warning flags shared by every target of the project (vtq_warnings).
add_library(vtq_warnings INTERFACE)
target_compile_options(vtq_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(VTQ_WERROR)
  target_compile_options(vtq_warnings INTERFACE -Werror)
endif()
