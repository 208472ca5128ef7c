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
