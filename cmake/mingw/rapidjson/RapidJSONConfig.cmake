# find_package(RapidJSON) in the Windows build: the headers through the private include
# directory that project.cmake beside this file sets up.
set(RapidJSON_FOUND TRUE)
set(RAPIDJSON_INCLUDE_DIRS ${UPDATER_PRIVATE_INCLUDE})
set(RapidJSON_INCLUDE_DIRS ${UPDATER_PRIVATE_INCLUDE})
if(NOT TARGET RapidJSON::RapidJSON)
  add_library(RapidJSON::RapidJSON INTERFACE IMPORTED)
  set_target_properties(RapidJSON::RapidJSON PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${UPDATER_PRIVATE_INCLUDE})
endif()
