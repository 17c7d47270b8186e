# Shared helpers for Vexlin's targets.

function(vexlin_apply_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(VEXLIN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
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
  # Globbed files added after the first configure must still reach moc.
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${sources})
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
  target_link_libraries(${name} PRIVATE vexlin_test_support ${ARG_LIBS})
  vexlin_apply_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
