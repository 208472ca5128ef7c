# Cross build for 32-bit Windows with mingw-w64 (i686). The -posix compilers are the ones whose
# C++ runtime has std::thread; the -win32 ones lack it. cmake/windows.sh uses this file after
# building the libraries under UPDATER_WINDOWS_DEPS (cmake/mingw/build-deps.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries built here from Debian's source packages (libcurl) live under this prefix.
if(NOT UPDATER_WINDOWS_DEPS)
  set(UPDATER_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix)
endif()
get_filename_component(UPDATER_WINDOWS_DEPS ${UPDATER_WINDOWS_DEPS} ABSOLUTE)
set(UPDATER_WINDOWS_DEPS ${UPDATER_WINDOWS_DEPS} CACHE PATH "Prefix of the libraries cross-built for Windows")

# Look for target libraries and headers only in the mingw sysroot and our own prefix, never in
# the host's /usr (whose headers would shadow mingw's).
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${UPDATER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program is linked statically: take zlib's archive, not its import library.
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs run under Wine, through a wrapper that sets up the prefix and the environment.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/mingw/wine-run.sh)
# List a test program's cases when ctest starts, not at build time: building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# What the project needs on top of the compiler (GoogleTest from source, RapidJSON's headers),
# set up right after the project() call of the updater.
set(CMAKE_PROJECT_qrvupdater_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw/project.cmake)
