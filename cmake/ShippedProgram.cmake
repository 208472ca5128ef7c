# shipped_program(TARGET DESCRIPTION text [ICON])
# Marks a program that the project ships. In the Windows build it gets a version resource
# (product name and version, its description, copyright) and, with ICON, the updater's icon as
# icon resource 1, which Explorer shows for the file and the UI kit sets on its windows' class.
# Its path goes to shipped/TARGET.txt in the build, from which cmake/windows.sh checks that it
# imports statically only DLLs that Windows always takes from the system directory.
set(UPDATER_ICON_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/icon/make_icon.py)
set(UPDATER_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(shipped_program target)
  cmake_parse_arguments(A "ICON" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(SHIPPED_TARGET ${target})
  set(SHIPPED_FILE_NAME ${target}.exe)
  set(SHIPPED_DESCRIPTION "${A_DESCRIPTION}")
  string(REPLACE "." "," SHIPPED_VERSION_COMMAS "${PROJECT_VERSION}")
  set(SHIPPED_ICON_LINE "")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  if(A_ICON)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(icon ${CMAKE_BINARY_DIR}/icon/updater.ico)
    if(NOT TARGET updater_icon)
      add_custom_command(OUTPUT ${icon}
        COMMAND ${Python3_EXECUTABLE} ${UPDATER_ICON_SCRIPT} ${icon}
        DEPENDS ${UPDATER_ICON_SCRIPT}
        COMMENT "Drawing the updater's icon")
      add_custom_target(updater_icon DEPENDS ${icon})
    endif()
    set(SHIPPED_ICON_LINE "1 ICON \"${icon}\"")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${icon})
    add_dependencies(${target} updater_icon)
  endif()
  configure_file(${UPDATER_VERSION_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/shipped/${target}.txt CONTENT "$<TARGET_FILE:${target}>\n")
endfunction()
