# One warning list for the library's own code; -Werror when PELTOOLS_WERROR is on (CI).
function(peltools_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${PELTOOLS_WERROR}>:-Werror>)
endfunction()
