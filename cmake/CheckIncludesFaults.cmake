# The include check itself: run on a small tree with one fault of each kind, it must name each of them
# and nothing that is sound. Run with -DCHECK=<CheckIncludes.cmake> -DTREE=<fixture folder>.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${CHECK} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out
                ERROR_VARIABLE _err)
string(REGEX REPLACE "[ \n]+" " " _all "${_out} ${_err}")
set(_expected
    "src/services/e.h: not in one of the subsystem folders"
    "src/services/loose/d.h: not in one of the subsystem folders"
    "src/services/sync/a.h: includes files that include it back"
    "src/services/sync/b.h: includes files that include it back"
    "src/models/f.h: includes services/sync/c.h, a higher room"
    "src/utils/h.h: includes models/g.h, a higher room")
set(_sound "src/models/g.h:" "src/services/sync/c.h: includes files")
if(_rc EQUAL 0)
  message(FATAL_ERROR "the include check passed a tree with faults")
endif()
foreach(_e ${_expected})
  string(FIND "${_all}" "${_e}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "the include check did not report: ${_e}\n${_all}")
  endif()
endforeach()
foreach(_s ${_sound})
  string(FIND "${_all}" "${_s}" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "the include check reported a sound file: ${_s}\n${_all}")
  endif()
endforeach()
