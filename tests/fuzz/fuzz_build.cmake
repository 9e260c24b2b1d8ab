# The fuzz build (CORVA_FUZZ): clang with coverage for libFuzzer and the address and undefined-behaviour
# checks on every library, at -O1 with line tables only. scripts/fuzz configures it in build/fuzz.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "CORVA_FUZZ needs clang (scripts/fuzz configures clang-19)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
set(CMAKE_C_FLAGS_FUZZ "-O1 -g1")
set(CMAKE_CXX_FLAGS_FUZZ "-O1 -g1")

# The warnings stay on, but only the product's own compiler (GCC) turns them into errors.
function(corva_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
