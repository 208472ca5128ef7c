# Included right after the updater's project() call in the Windows build (see the mingw
# toolchain file). Provides what Debian ships only for the host: GoogleTest built from its
# sources, RapidJSON's headers without the rest of the host's /usr/include.

# GoogleTest from the sources that libgtest-dev ships, built here with the cross compiler
# before the project's own warning flags and execution charset apply.
if((NOT DEFINED UPDATER_TESTS OR UPDATER_TESTS) AND NOT TARGET gtest)
  set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # find_package(GTest) then takes these targets through a config file of ours.
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/gtest CACHE PATH "" FORCE)
endif()

# RapidJSON is header-only and the same for every target; adding /usr/include would shadow
# mingw's own C headers, so only its folder is made visible, through a private directory.
set(UPDATER_PRIVATE_INCLUDE ${CMAKE_BINARY_DIR}/include-private)
file(MAKE_DIRECTORY ${UPDATER_PRIVATE_INCLUDE})
if(EXISTS /usr/include/rapidjson AND NOT EXISTS ${UPDATER_PRIVATE_INCLUDE}/rapidjson)
  file(CREATE_LINK /usr/include/rapidjson ${UPDATER_PRIVATE_INCLUDE}/rapidjson SYMBOLIC)
endif()
include_directories(SYSTEM ${UPDATER_PRIVATE_INCLUDE})
set(RapidJSON_DIR ${CMAKE_CURRENT_LIST_DIR}/rapidjson CACHE PATH "" FORCE)

# Servers for the tests: cpp-httplib, built for Windows by build-deps.sh (Debian ships it
# compiled for the host only). Its target httplib::httplib is then visible to every folder.
find_package(httplib CONFIG QUIET)
if(TARGET httplib::httplib)
  # Its package names the certificate dialogs' library for its TLS side, which this build
  # leaves out and mingw does not have.
  get_target_property(httplib_libs httplib::httplib INTERFACE_LINK_LIBRARIES)
  list(FILTER httplib_libs EXCLUDE REGEX "cryptui")
  set_target_properties(httplib::httplib PROPERTIES INTERFACE_LINK_LIBRARIES "${httplib_libs}")
endif()

# Resources (version, icon, manifest) of the programs: cmake/ShippedProgram.cmake.
enable_language(RC)

# Only KnownDLLs may be imported statically: Windows takes those from the system directory
# whatever is beside the program, while any other DLL named in the import table is looked for in
# the program's folder first, and one planted there would run inside the program before its
# entry. libcurl's bcrypt and crypt32 are therefore delay-loaded, through import libraries made
# here from mingw's own, and loaded from the system directory by delay_load_system32.c. The
# targets take the names that libcurl's link interface uses, so that every program linking
# libcurl gets them.
set(UPDATER_DELAY_IMPORT_DIR ${CMAKE_BINARY_DIR}/delay-import)
file(MAKE_DIRECTORY ${UPDATER_DELAY_IMPORT_DIR})
find_program(UPDATER_DLLTOOL ${MINGW_TRIPLET}-dlltool REQUIRED)
find_program(UPDATER_NM ${MINGW_TRIPLET}-nm REQUIRED)
# The hook is a library of its own, linked wherever a delay-loading library is (a source file
# of an interface target would not reach programs that get libcurl's libraries as link-only
# dependencies); asking for its symbol by name makes ld take it before mingw's empty default.
add_library(delay_load_system32 STATIC ${CMAKE_CURRENT_LIST_DIR}/delay_load_system32.c)
target_link_options(delay_load_system32 INTERFACE "LINKER:-u,___pfnDliNotifyHook2")
foreach(dll IN ITEMS bcrypt crypt32)
  set(import_lib /usr/${MINGW_TRIPLET}/lib/lib${dll}.a)
  set(delay_lib ${UPDATER_DELAY_IMPORT_DIR}/lib${dll}_delayed.a)
  if(NOT EXISTS ${delay_lib} OR NOT EXISTS ${UPDATER_DELAY_IMPORT_DIR}/${dll}.keep
     OR ${import_lib} IS_NEWER_THAN ${delay_lib})
    # The functions mingw's import library names, with their stdcall argument sizes.
    execute_process(COMMAND ${UPDATER_NM} -g ${import_lib} OUTPUT_VARIABLE symbols
      COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "__imp__[A-Za-z0-9_]+@[0-9]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    list(TRANSFORM imports REPLACE "^__imp__" "")
    list(JOIN imports "\n" exports)
    file(WRITE ${UPDATER_DELAY_IMPORT_DIR}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    list(TRANSFORM imports PREPEND "-u _")
    list(JOIN imports "\n" keep)
    file(WRITE ${UPDATER_DELAY_IMPORT_DIR}/${dll}.keep "${keep}\n")
    execute_process(COMMAND ${UPDATER_DLLTOOL} --kill-at --input-def ${dll}.def
      --dllname ${dll}.dll --output-delaylib ${delay_lib}
      WORKING_DIRECTORY ${UPDATER_DELAY_IMPORT_DIR} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(${dll} INTERFACE)
  target_link_libraries(${dll} INTERFACE ${delay_lib} delay_load_system32)
  # ld drops the loading thunk of a function that code reaches only through its __imp_ pointer
  # (as code compiled against the SDK's dllimport declarations does), which leaves that pointer
  # null: each thunk is asked for by name, so that it stays.
  target_link_options(${dll} INTERFACE "LINKER:@${UPDATER_DELAY_IMPORT_DIR}/${dll}.keep")
endforeach()
