# Cross build for Windows on x86-64 with Debian's mingw-w64 (packages
# g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64):
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread model of the compiler, so that the tests can use
# std::thread; every program is linked statically (C++ runtime, libgcc and
# the thread library inside the .exe), so that it runs with nothing but
# system DLLs beside it. The DLL links the C++ runtime statically itself.
# Programs run through Wine when CTest runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RASTEROUT_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RASTEROUT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RASTEROUT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RASTEROUT_MINGW}-windres)
set(CMAKE_OBJDUMP ${RASTEROUT_MINGW}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${RASTEROUT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(RASTEROUT_WINE wine)
if(RASTEROUT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RASTEROUT_WINE})
endif()
