# Warnings every project target builds with; VANTREL_WERROR turns them into errors (CI does).
add_library(vantrel_warnings INTERFACE)
if(MSVC)
  target_compile_options(vantrel_warnings INTERFACE /W4 $<$<BOOL:${VANTREL_WERROR}>:/WX>)
else()
  target_compile_options(vantrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough
    $<$<BOOL:${VANTREL_WERROR}>:-Werror>)
endif()
