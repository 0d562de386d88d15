# One warning set for every target of the project.
add_library(vorn_warnings INTERFACE)
target_compile_options(vorn_warnings INTERFACE
  -Wall -Wextra
  # The fuzz preset's clang sees what the g++ presets already hold to -Werror: it only warns.
  $<$<NOT:$<BOOL:${VORN_FUZZ}>>:-Werror>
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
