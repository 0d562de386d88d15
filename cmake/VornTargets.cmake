# Helpers that give every library, test and benchmark of the project the same shape.
#
#   vorn_add_library(<name> [OBJECT | WHOLE_ARCHIVE] SOURCES ... [LIBS ...])
#       WHOLE_ARCHIVE: every executable that links <name>, directly or through other libraries,
#       takes all of its object files, also those that nothing references: units whose only work
#       runs from static initialisers (descriptor registrations) stay in. <name> is then an
#       interface target over the archive <name>_archive, which links LIBS (set compile
#       properties on the archive). Such archives must not link each other in a cycle: the
#       linker would see each archive twice.
#   vorn_add_test(<name> [FIXED_PORTS] SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES <name> <value> ...])
#       A GoogleTest executable registered with CTest, each case a test of its own with the
#       time-out VORN_TEST_TIMEOUT: a hung case fails with its name long before the run's limit.
#       LABELS "concurrency" also puts it into the concurrency_tests target. PROPERTIES are set
#       on every test case it holds (RESOURCE_LOCK, for instance, or a TIMEOUT of its own). FIXED_PORTS: its
#       tests start subsystems, which bind the process root's fixed ports; as root each test
#       process has a network of its own (tests/support/test_main.cpp), otherwise they take
#       turns under one lock.
#   vorn_add_bench(<name> [OWN_MAIN] SOURCES ... [LIBS ...])
#       A Google Benchmark program with the shared main (bench/bench_main.cpp), or with a main of
#       its own among its SOURCES (OWN_MAIN), which sets the floating-point mode first as well.
#   vorn_place_service_plugins(<executable> <module>...)
#       After each build of <executable>, copies the plug-in modules into the folder "Services"
#       beside it, where the service registry looks for them. Every executable that starts the
#       run time and needs service plug-ins names them here.
#
# At the end of the configuration, <build>/vorn_target_folders.txt lists every target with the
# folder that defines it ("." for the root), which the layering check (tests/layering) maps to
# the areas of scripts/layering.txt.

function(vorn_add_library name)
  cmake_parse_arguments(ARG "OBJECT;WHOLE_ARCHIVE" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_WHOLE_ARCHIVE)
    add_library(${name}_archive STATIC ${ARG_SOURCES})
    target_link_libraries(${name}_archive PUBLIC vorn_warnings Threads::Threads ${ARG_LIBS})
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>")
    return()
  endif()
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC vorn_warnings Threads::Threads ${ARG_LIBS})
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE _vorn_uid OUTPUT_STRIP_TRAILING_WHITESPACE)

# Seconds one test case may take before CTest stops it; the sanitizer presets set more.
set(VORN_TEST_TIMEOUT 60 CACHE STRING "Time-out of one test case, in seconds")

function(vorn_add_test name)
  cmake_parse_arguments(ARG "FIXED_PORTS;WHOLE" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(ARG_FIXED_PORTS AND NOT _vorn_uid STREQUAL "0")
    list(APPEND ARG_PROPERTIES RESOURCE_LOCK vorn_fixed_ports)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorn_warnings vorn_test_support ${ARG_LIBS} GTest::gtest)
  set(_labels ${ARG_LABELS})
  if(NOT _labels)
    set(_labels unit)
  endif()
  # NO_PRETTY_VALUES: every parameterised test names its case (a name generator); the value's
  # printed bytes would otherwise stay in the CTest name after it.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${_labels}" TIMEOUT ${VORN_TEST_TIMEOUT} ${ARG_PROPERTIES})
  # WHOLE: the program also runs as one process, every test in order, so that a test which leans
  # on what another left behind fails here (the tests above run one per process).
  if(ARG_WHOLE)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES LABELS "${_labels}" TIMEOUT ${VORN_TEST_TIMEOUT} ${ARG_PROPERTIES})
  endif()
  if("concurrency" IN_LIST _labels)
    add_dependencies(concurrency_tests ${name})
  endif()
endfunction()

function(vorn_add_bench name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorn_warnings ${ARG_LIBS} vorn_os benchmark::benchmark)
  if(NOT ARG_OWN_MAIN)
    # The shared main is compiled once for all the programs.
    if(NOT TARGET vorn_bench_main)
      add_library(vorn_bench_main OBJECT ${CMAKE_SOURCE_DIR}/bench/bench_main.cpp)
      target_link_libraries(vorn_bench_main PRIVATE vorn_warnings vorn_os benchmark::benchmark)
    endif()
    target_link_libraries(${name} PRIVATE vorn_bench_main)
  endif()
endfunction()

function(vorn_place_service_plugins executable)
  set(folder "$<TARGET_FILE_DIR:${executable}>/Services")
  foreach(module IN LISTS ARGN)
    add_dependencies(${executable} ${module})
    add_custom_command(TARGET ${executable} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${module}>" "${folder}/"
      VERBATIM)
  endforeach()
endfunction()

function(_vorn_target_folders directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${directory})
  if(folder STREQUAL "")
    set(folder ".")
  endif()
  set(text "")
  foreach(target IN LISTS targets)
    string(APPEND text "${target} ${folder}\n")
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _vorn_target_folders(${subdirectory} below)
    string(APPEND text "${below}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(vorn_write_target_folders)
  _vorn_target_folders(${CMAKE_SOURCE_DIR} text)
  file(WRITE ${CMAKE_BINARY_DIR}/vorn_target_folders.txt "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorn_write_target_folders)
