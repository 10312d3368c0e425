# Cross-builds for macOS with the zig compiler 0.11, whose C and C++
# headers and libraries include macOS's (Debian has no such toolchain).
# ZIG_TARGET is x86_64-macos or aarch64-macos; ZIG is the zig program, by its
# path or by a name on the PATH (default zig):
#
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/zig-macos.cmake \
#     -DZIG=/path/to/zig -DZIG_TARGET=aarch64-macos
#
# Nothing here can run what it builds: the program and every test are
# compiled and linked, and ctest has nothing to run.
set(CMAKE_SYSTEM_NAME Darwin)
if(ZIG_TARGET STREQUAL "aarch64-macos")
  set(CMAKE_SYSTEM_PROCESSOR arm64)  # as uname -m says on the Mac itself
elseif(ZIG_TARGET STREQUAL "x86_64-macos")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  message(FATAL_ERROR "ZIG_TARGET must be x86_64-macos or aarch64-macos, not \"${ZIG_TARGET}\"")
endif()
if(NOT ZIG)
  set(ZIG zig)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG ZIG_TARGET)

# CMake takes one program for each tool, so each is a script that runs zig
# with the target, made in the build folder.  zig's linker takes no -v, which
# CMake passes when it asks what the compiler links; without it CMake learns
# the rest.  zig ar writes the index itself, and the program links no
# library whose path an install would rewrite, so ranlib and
# install_name_tool do nothing.  The checks that CMake compiles meanwhile
# use the scripts the build folder has by then.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
  find_program(zig_program NAMES ${ZIG} REQUIRED NO_DEFAULT_PATH PATHS ENV PATH)
  set(tools ${CMAKE_BINARY_DIR}/zig-${ZIG_TARGET})
  foreach(tool c++ cc)
    file(WRITE ${tools}/${tool} "#!/bin/sh\n"
      "for arg; do shift; [ \"$arg\" = -Wl,-v ] || set -- \"$@\" \"$arg\"; done\n"
      "exec '${zig_program}' ${tool} -target ${ZIG_TARGET} \"$@\"\n")
  endforeach()
  file(WRITE ${tools}/ar "#!/bin/sh\nexec '${zig_program}' ar \"$@\"\n")
  file(WRITE ${tools}/nothing "#!/bin/sh\n")
  file(CHMOD ${tools}/c++ ${tools}/cc ${tools}/ar ${tools}/nothing
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CXX_COMPILER ${tools}/c++)
  set(CMAKE_C_COMPILER ${tools}/cc)
  set(CMAKE_AR ${tools}/ar CACHE FILEPATH "")
  set(CMAKE_RANLIB ${tools}/nothing CACHE FILEPATH "")
  set(CMAKE_INSTALL_NAME_TOOL ${tools}/nothing CACHE FILEPATH "")
endif()

# GoogleTest is built from its sources for the target, never the host's
# library; the tests are listed when they are run, not when they are built.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
