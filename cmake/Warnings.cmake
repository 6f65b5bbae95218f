# Warning flags shared by every target of the project (vtq_warnings).
add_library(vtq_warnings INTERFACE)
target_compile_options(vtq_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# GCC 12 of mingw warns of overlapping copies and of bounds inside libstdc++'s own
# string and vector code (false positives of its restrict and bounds analyses, GCC
# bugs 105651 and 105329); the Linux build keeps both warnings.
if(WIN32)
  target_compile_options(vtq_warnings INTERFACE -Wno-restrict -Wno-array-bounds)
endif()
if(VTQ_WERROR)
  target_compile_options(vtq_warnings INTERFACE -Werror)
endif()
