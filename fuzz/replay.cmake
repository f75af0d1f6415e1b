# The committed fuzz corpora as tests: each target's sources built with
# fuzz/replay.cpp instead of libFuzzer, with this build's compiler and
# flags, and run over every file of fuzz/corpus/<target>/. Included from
# tests/CMakeLists.txt.
set(RASTEROUT_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)

# The targets read their input through LLVM's FuzzedDataProvider.h, a
# header of its own that any C++17 compiler takes (Debian's libclang-rt-dev).
# It sits among clang's own C headers, which other compilers must not see:
# the build folder gets a folder holding a link to that one header.
file(GLOB RASTEROUT_LLVM_INCLUDE_DIRS /usr/lib/llvm-*/lib/clang/*/include)
find_file(RASTEROUT_FUZZED_DATA_PROVIDER fuzzer/FuzzedDataProvider.h PATHS ${RASTEROUT_LLVM_INCLUDE_DIRS} NO_DEFAULT_PATH)
set(RASTEROUT_FUZZED_DATA_PROVIDER_DIR ${CMAKE_BINARY_DIR}/fuzz_include)
if(RASTEROUT_FUZZED_DATA_PROVIDER)
  file(MAKE_DIRECTORY ${RASTEROUT_FUZZED_DATA_PROVIDER_DIR}/fuzzer)
  file(CREATE_LINK ${RASTEROUT_FUZZED_DATA_PROVIDER} ${RASTEROUT_FUZZED_DATA_PROVIDER_DIR}/fuzzer/FuzzedDataProvider.h
       SYMBOLIC COPY_ON_ERROR)
endif()

function(rasterout_fuzz_replay name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(replay_${name} ${RASTEROUT_FUZZ_DIR}/replay.cpp ${ARG_SOURCES})
  # The targets drive internal operations (PackBits, the allocation hook)
  # as the tests do, and start from the tests' shared cases.
  target_include_directories(replay_${name} PRIVATE ${RASTEROUT_FUZZ_DIR} ${PROJECT_SOURCE_DIR}/src
                             ${PROJECT_SOURCE_DIR}/tests)
  target_include_directories(replay_${name} SYSTEM PRIVATE ${RASTEROUT_FUZZED_DATA_PROVIDER_DIR})
  target_link_libraries(replay_${name} PRIVATE ${ARG_LIBRARIES})
  target_compile_options(replay_${name} PRIVATE ${RASTEROUT_WARNINGS})
  # The interface target arms allocation failures.
  set_target_properties(replay_${name} PROPERTIES RASTEROUT_ALLOC_HOOK ON)
  add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${RASTEROUT_FUZZ_DIR}/corpus/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 900)
endfunction()

if(NOT RASTEROUT_FUZZED_DATA_PROVIDER)
  message(WARNING "fuzz/corpus is not replayed: fuzzer/FuzzedDataProvider.h not found (install libclang-rt-dev)")
  return()
endif()

rasterout_fuzz_replay(packbits SOURCES ${RASTEROUT_FUZZ_DIR}/packbits_fuzzer.cpp LIBRARIES rasterout_static)
if(TARGET rasterout_stream)
  rasterout_fuzz_replay(api SOURCES ${RASTEROUT_FUZZ_DIR}/api_fuzzer.cpp ${RASTEROUT_FUZZ_DIR}/job_stream.cpp
                        LIBRARIES rasterout_static rasterout_stream)
  rasterout_fuzz_replay(stream SOURCES ${RASTEROUT_FUZZ_DIR}/stream_fuzzer.cpp
                        LIBRARIES rasterout_static rasterout_printer)
endif()
if(TARGET rasterout_toolkit)
  rasterout_fuzz_replay(image SOURCES ${RASTEROUT_FUZZ_DIR}/image_fuzzer.cpp LIBRARIES rasterout_toolkit)
endif()
