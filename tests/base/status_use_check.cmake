# Status misuse is refused at compile time: the check source compiles as it stands and fails
# with each misuse switched on, for the reason named (not for an unrelated error).
# Called with -DCXX=<compiler> -DROOT=<source tree> -DSOURCE=<check source>.
set(_base ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${ROOT} ${SOURCE})
execute_process(COMMAND ${_base} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the check source does not compile as it stands:\n${_out}")
endif()
foreach(_case "DROPPED;nodiscard" "NEGATED;operator bool" "TESTED;operator bool")
  list(GET _case 0 _name)
  list(GET _case 1 _reason)
  execute_process(COMMAND ${_base} -DVORN_CHECK_${_name} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _out)
  if(_rc EQUAL 0)
    message(FATAL_ERROR "a Status misuse (${_name}) compiles")
  endif()
  string(FIND "${_out}" "${_reason}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "the misuse ${_name} fails without naming \"${_reason}\":\n${_out}")
  endif()
endforeach()
