# Fails when the shared library LIB holds a data object of its own in a
# writable section (.data, .bss and their thread-local forms): the library
# keeps no state outside its instances. Tables of pointers in .data.rel.ro
# are written once by the loader and read-only afterwards. The objects the
# toolchain's start files bring along are allowed, and so are the markers a
# sanitizer build adds beside each global (__odr_asan.NAME and the like).
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -t ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIB}")
endif()
set(toolchain completed.0 __dso_handle __TMC_END__)
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-f]+ ......O (\\.data|\\.bss|\\.tdata|\\.tbss)\t[0-9a-f]+ +(.+)$")
    set(name ${CMAKE_MATCH_2})
    if(NOT name IN_LIST toolchain AND NOT name MATCHES "^__(odr_asan|asan|ubsan|tsan|sancov)")
      list(APPEND found "${CMAKE_MATCH_1}: ${name}")
    endif()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "writable data in ${LIB}: ${found}")
endif()
