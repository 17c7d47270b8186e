# Shared helpers for Vexlin's targets.

function(vexlin_apply_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(VEXLIN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# moc only re-scans a target when a file it already knows changes; a header
# added to a globbed layer after the first build would never reach it. When
# the layer's file list changes, drop moc's stamp so the next build re-scans.
function(vexlin_refresh_moc_on_new_sources target sources)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  string(JOIN "\n" content ${sources})
  set(previous "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE "${list_file}" "${content}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()

# vexlin_layer(<target> <directory> [RECURSE] LIBS <libs...>)
# One static library per layer; its sources are every .cpp/.h of the directory.
function(vexlin_layer target directory)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      "${directory}/*.cpp" "${directory}/*.h")
  else()
    file(GLOB sources CONFIGURE_DEPENDS
      "${directory}/*.cpp" "${directory}/*.h")
  endif()
  if(NOT sources)
    # A layer without code yet still links as a (empty) library.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(WRITE "${placeholder}" "// no sources yet\n")
    set(sources "${placeholder}")
  endif()
  add_library(${target} STATIC ${sources})
  vexlin_refresh_moc_on_new_sources(${target} "${sources}")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  vexlin_apply_warnings(${target})
endfunction()

# vexlin_test(<name> <directory> LIBS <libs...>)
# One test executable per layer, registered with CTest as a single test.
function(vexlin_test name directory)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${directory}/*.cpp" "${directory}/*.h")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Test files share fixture and helper names in anonymous namespaces.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE vexlin_test_support ${ARG_LIBS})
  vexlin_apply_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
