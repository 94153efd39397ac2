# One warning list for the project's own code; -Werror when PELTOOLS_WERROR is on (CI).
# -Wlogical-op and -Wduplicated-cond are GCC's; clang (the fuzzer build) does not know them.
set(PELTOOLS_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wnull-dereference
  $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op -Wduplicated-cond>)

# peltools_warnings(<target> [SIGN_CONVERSION])
#
# SIGN_CONVERSION adds -Wsign-conversion: the library's own sources are built
# with it, the tests, benchmarks, fuzzers and peltool without.
function(peltools_warnings target)
  cmake_parse_arguments(W "SIGN_CONVERSION" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${PELTOOLS_WARNING_FLAGS}
    $<$<BOOL:${W_SIGN_CONVERSION}>:-Wsign-conversion>
    $<$<BOOL:${PELTOOLS_WERROR}>:-Werror>)
endfunction()
