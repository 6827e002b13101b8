# The strict warnings that every project target compiles with. Treating them as errors is the
# developers' choice (the presets and CI turn it on): a user's newer or older compiler may warn
# where ours does not, and that must not break their build.
option(PONDMARK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(pondmark_warnings INTERFACE)
target_compile_options(pondmark_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${PONDMARK_WARNINGS_AS_ERRORS}>:-Werror>)
