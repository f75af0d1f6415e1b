# Fails unless `nm -D --defined-only` of the library lists exactly the ten
# entry points.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected OutputClose OutputComplete OutputFlush OutputFormFeed OutputInit OutputInitPart OutputInitTwo
    OutputOpen OutputProduce OutputProduceTwo)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ: ${names}")
endif()
