# Shared helpers for Vexlin's targets.
#
# Every source file under src/, tests/ and bench/ belongs to exactly one
# target: the one that claims the folder (or file) holding it most closely. A
# target's sources are found when its folder is finished
# (vexlin_assign_sources), so a new file or subfolder joins its layer by
# itself, and a file that no target claims fails the configuration instead of
# going unbuilt. The globs are CONFIGURE_DEPENDS, and AUTOMOC sees the new
# list on the next build.

function(vexlin_apply_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(VEXLIN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vexlin_claim(<target> <path>)
# The target owns the folder or file at path (relative to the current source
# folder), except where a deeper claim takes over.
function(vexlin_claim target path)
  get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(DIRECTORY APPEND PROPERTY VEXLIN_CLAIMED_PATHS "${absolute}")
  set_property(DIRECTORY APPEND PROPERTY VEXLIN_CLAIMING_TARGETS "${target}")
endfunction()

# vexlin_layer(<target> <folder> [PUBLIC <libs...>] [PRIVATE <libs...>])
# One static library per layer, its sources every .cpp/.h under the folder.
# Link a dependency PUBLIC only when a header of the layer needs it.
function(vexlin_layer target folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  vexlin_apply_warnings(${target})
  vexlin_claim(${target} "${folder}")
endfunction()

# vexlin_test(<name> <folder> [MAIN <target>] [SKIP_RETURN_CODE <code>]
#             [LABELS <labels...>] LIBS <libs...>)
# One test executable per folder, registered with CTest as a single test. It
# is made when the folder is finished, and only when the folder holds sources.
function(vexlin_test name folder)
  cmake_parse_arguments(ARG "" "MAIN;SKIP_RETURN_CODE" "LIBS;LABELS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN vexlin_test_main)
  endif()
  vexlin_claim(${name} "${folder}")
  set_property(DIRECTORY APPEND PROPERTY VEXLIN_PENDING_TESTS "${name}")
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_LIBS ${ARG_MAIN} ${ARG_LIBS})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_LABELS ${ARG_LABELS})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
endfunction()

function(vexlin_make_test name sources)
  get_property(libs DIRECTORY PROPERTY VEXLIN_TEST_${name}_LIBS)
  get_property(labels DIRECTORY PROPERTY VEXLIN_TEST_${name}_LABELS)
  get_property(skip_code DIRECTORY PROPERTY VEXLIN_TEST_${name}_SKIP_RETURN_CODE)
  add_executable(${name} ${sources})
  # Test files share fixture and helper names in anonymous namespaces.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE vexlin_test_support ${libs})
  vexlin_apply_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(skip_code)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${skip_code})
  endif()
endfunction()

# vexlin_assign_sources()
# Hands every .cpp/.h under the current source folder to the target claiming
# it most closely, makes the pending tests, and fails on unclaimed files. A
# claiming target that this configuration does not build keeps its files
# unbuilt.
function(vexlin_assign_sources)
  get_property(paths DIRECTORY PROPERTY VEXLIN_CLAIMED_PATHS)
  get_property(targets DIRECTORY PROPERTY VEXLIN_CLAIMING_TARGETS)
  get_property(pending DIRECTORY PROPERTY VEXLIN_PENDING_TESTS)
  list(LENGTH paths claim_count)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(unclaimed "")
  set(owners "")
  foreach(file IN LISTS files)
    set(owner "")
    set(owner_length -1)
    if(claim_count GREATER 0)
      math(EXPR last "${claim_count} - 1")
      foreach(index RANGE ${last})
        list(GET paths ${index} path)
        string(LENGTH "${path}/" length)
        string(SUBSTRING "${file}" 0 ${length} head)
        if((file STREQUAL path OR head STREQUAL "${path}/") AND length GREATER owner_length)
          list(GET targets ${index} owner)
          set(owner_length ${length})
        endif()
      endforeach()
    endif()
    if(owner STREQUAL "")
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${file}")
      list(APPEND unclaimed "${relative}")
    else()
      list(APPEND sources_of_${owner} "${file}")
      list(APPEND owners ${owner})
    endif()
  endforeach()
  if(unclaimed)
    list(JOIN unclaimed "\n  " listing)
    message(FATAL_ERROR "These sources belong to no target; claim their folder with vexlin_claim, "
      "vexlin_layer or vexlin_test:\n  ${listing}")
  endif()

  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    if(target IN_LIST pending)
      if(sources_of_${target} AND VEXLIN_BUILD_TESTS)
        vexlin_make_test(${target} "${sources_of_${target}}")
      endif()
    elseif(NOT TARGET ${target})
      # Claimed, but not built in this configuration.
    elseif(sources_of_${target})
      target_sources(${target} PRIVATE ${sources_of_${target}})
    else()
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        # A layer without code yet still links as an (empty) library.
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
        file(CONFIGURE OUTPUT "${placeholder}" CONTENT "// no sources yet\n")
        target_sources(${target} PRIVATE "${placeholder}")
      endif()
    endif()
  endforeach()
endfunction()
