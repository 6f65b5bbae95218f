# Warning flags shared by every target of the project (vtq_warnings).
add_library(vtq_warnings INTERFACE)
target_compile_options(vtq_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# GCC 12 warns of overlapping copies inside libstdc++'s own string concatenation at
# -O3 (a false positive of its restrict analysis); the Windows build is optimised so.
if(WIN32)
  target_compile_options(vtq_warnings INTERFACE -Wno-restrict)
endif()
if(VTQ_WERROR)
  target_compile_options(vtq_warnings INTERFACE -Werror)
endif()
