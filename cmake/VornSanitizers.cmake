# Sanitizers apply to the whole build so that every library and test is instrumented alike.
if(VORN_SANITIZE)
  list(JOIN VORN_SANITIZE "," _vorn_sanitizers)
  add_compile_options(-fsanitize=${_vorn_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_vorn_sanitizers})
  if("undefined" IN_LIST VORN_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  # Not part of "undefined": a double converted to an integer type that cannot hold it.
  if("float-cast-overflow" IN_LIST VORN_SANITIZE)
    add_compile_options(-fno-sanitize-recover=float-cast-overflow)
  endif()
  add_compile_definitions(VORN_SANITIZED=1)
endif()

# The fuzz preset: every library is instrumented for libFuzzer's coverage; the fuzz targets link
# the fuzzer itself (tests/fuzz).
option(VORN_FUZZ "Build the libFuzzer targets (clang) instead of their corpus replay" OFF)
if(VORN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
