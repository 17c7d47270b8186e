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

# vexlin_precompile_headers(<target> [WIDGETS] [FILES] [GTEST])
# Every source starts with Qt's core headers and the standard library's; with
# VEXLIN_PRECOMPILED_HEADERS on, those are parsed once per target, with Qt's
# widget headers (WIDGETS), its file classes (FILES; the tests' and
# benchmarks' only: the layers above the platform make no file calls) and
# GoogleTest's (GTEST; not for the benchmarks, whose vexlin::testing helpers
# its ::testing would make ambiguous). A layer's few large translation units
# and its moc file share them; the test and benchmark executables, which
# compile each of their many sources on its own (their files share helper
# names in anonymous namespaces), gain the most. Each source still names its
# own includes, which scripts/check-includes checks for the layers without
# the precompiled ones. Off by default where a compiler cache is the
# launcher, which caches a source compiled against a precompiled header only
# when told to be sloppy about it.
function(vexlin_precompile_headers target)
  cmake_parse_arguments(ARG "WIDGETS;FILES;GTEST" "" "" ${ARGN})
  if(NOT VEXLIN_PRECOMPILED_HEADERS)
    return()
  endif()
  if(ARG_GTEST)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  endif()
  if(ARG_WIDGETS)
    target_precompile_headers(${target} PRIVATE <QApplication> <QPainter> <QWidget>)
  endif()
  if(ARG_FILES)
    target_precompile_headers(${target} PRIVATE <QDir> <QFile> <QFileInfo>)
  endif()
  target_precompile_headers(${target} PRIVATE
    <QByteArray> <QHash> <QList> <QObject> <QString> <QStringList> <QTimer>
    <algorithm> <chrono> <functional> <map> <memory> <optional> <set> <string> <vector>)
endfunction()

# vexlin_claim(<target> <path>)
# The target owns the folder or file at path (relative to the current source
# folder), except where a deeper claim takes over.
function(vexlin_claim target path)
  get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(DIRECTORY APPEND PROPERTY VEXLIN_CLAIMED_PATHS "${absolute}")
  set_property(DIRECTORY APPEND PROPERTY VEXLIN_CLAIMING_TARGETS "${target}")
endfunction()

# The layer table, cmake/Layers.txt: VEXLIN_LAYER_ROWS holds its rows (folders
# under src/), VEXLIN_LAYER_MAY_INCLUDE_<row> the folders each may include
# besides its own. Read once, when this file is included.
set(VEXLIN_LAYER_TABLE "${PROJECT_SOURCE_DIR}/cmake/Layers.txt")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VEXLIN_LAYER_TABLE}")
file(STRINGS "${VEXLIN_LAYER_TABLE}" vexlin_layer_lines)
set(VEXLIN_LAYER_ROWS "")
foreach(line IN LISTS vexlin_layer_lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([a-z0-9_]+(/[a-z0-9_]+)*):([ \ta-z0-9_/]*)$")
    message(FATAL_ERROR "cmake/Layers.txt: not a row (\"<folder>: <folders>\"): ${line}")
  endif()
  set(row "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_3}" allowed)
  string(REGEX REPLACE "[ \t]+" ";" allowed "${allowed}")
  if(row IN_LIST VEXLIN_LAYER_ROWS)
    message(FATAL_ERROR "cmake/Layers.txt: two rows for ${row}")
  endif()
  list(APPEND VEXLIN_LAYER_ROWS "${row}")
  set(VEXLIN_LAYER_MAY_INCLUDE_${row} "${allowed}")
endforeach()
# A header of a layer below is compiled with its includer's include roots, so
# a row holds the whole row of every folder it names.
foreach(row IN LISTS VEXLIN_LAYER_ROWS)
  foreach(below IN LISTS VEXLIN_LAYER_MAY_INCLUDE_${row})
    if(NOT below IN_LIST VEXLIN_LAYER_ROWS)
      message(FATAL_ERROR "cmake/Layers.txt: ${row} may include ${below}, which has no row")
    endif()
    foreach(further IN LISTS VEXLIN_LAYER_MAY_INCLUDE_${below})
      if(NOT further IN_LIST VEXLIN_LAYER_MAY_INCLUDE_${row})
        message(FATAL_ERROR "cmake/Layers.txt: ${row} may include ${below}, which may include "
          "${further}: the row of ${row} needs ${further} too")
      endif()
    endforeach()
  endforeach()
endforeach()

# Sets out_var to the row holding path (relative to src/): the longest row
# that is the path or a folder above it; empty when none is.
function(vexlin_row_of path out_var)
  set(found "")
  foreach(row IN LISTS VEXLIN_LAYER_ROWS)
    string(LENGTH "${row}" row_length)
    string(LENGTH "${found}" found_length)
    string(FIND "${path}/" "${row}/" at)
    if(at EQUAL 0 AND row_length GREATER found_length)
      set(found "${row}")
    endif()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Links, under root, what of src/<path> the rows in visible may see: a whole
# folder when all of it is visible, else a folder of links to its visible
# entries.
function(vexlin_link_visible root path visible)
  set(source "${PROJECT_SOURCE_DIR}/src/${path}")
  vexlin_row_of("${path}" owner)
  set(all_visible FALSE)
  set(any_visible FALSE)
  if(owner IN_LIST visible)
    set(all_visible TRUE)
    set(any_visible TRUE)
  endif()
  foreach(row IN LISTS VEXLIN_LAYER_ROWS)
    string(FIND "${row}" "${path}/" at)
    if(at EQUAL 0)
      if(row IN_LIST visible)
        set(any_visible TRUE)
      else()
        set(all_visible FALSE)
      endif()
    endif()
  endforeach()
  if(all_visible)
    file(CREATE_LINK "${source}" "${root}/${path}" SYMBOLIC)
  elseif(any_visible)
    file(MAKE_DIRECTORY "${root}/${path}")
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${source}/${entry}")
        vexlin_link_visible("${root}" "${path}/${entry}" "${visible}")
      elseif(owner IN_LIST visible)
        file(CREATE_LINK "${source}/${entry}" "${root}/${path}/${entry}" SYMBOLIC)
      endif()
    endforeach()
  endif()
endfunction()

# vexlin_layer_target(<target> <row> <PUBLIC|PRIVATE>)
# Makes target the code of a row: it links the layers its row may include, and
# its include root is a folder of links to theirs and its own folders only, so
# that an include of any other layer's header fails to compile.
function(vexlin_layer_target target row scope)
  if(NOT row IN_LIST VEXLIN_LAYER_ROWS)
    message(FATAL_ERROR "src/${row} has no row in cmake/Layers.txt")
  endif()
  set(visible "${row}" ${VEXLIN_LAYER_MAY_INCLUDE_${row}})
  string(REPLACE "/" "-" key "${row}")
  set(root "${PROJECT_BINARY_DIR}/layer-include-roots/${key}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  file(GLOB tops LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/src/*")
  foreach(top IN LISTS tops)
    if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${top}")
      vexlin_link_visible("${root}" "${top}" "${visible}")
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}")

  foreach(below IN LISTS VEXLIN_LAYER_MAY_INCLUDE_${row})
    get_property(below_target GLOBAL PROPERTY VEXLIN_LAYER_TARGET_${below})
    if(NOT below_target)
      message(FATAL_ERROR "${target} (src/${row}) may include src/${below}, whose layer is not "
        "declared yet: declare the layers bottom up")
    endif()
    target_link_libraries(${target} ${scope} ${below_target})
  endforeach()
  set_property(GLOBAL PROPERTY VEXLIN_LAYER_TARGET_${row} ${target})
  set_property(GLOBAL APPEND PROPERTY VEXLIN_LAYER_TARGETS "${target}:${row}")
endfunction()

# vexlin_write_layer_targets()
# Writes layer-targets.txt in the build folder: each layer's target, its row,
# its include roots and what its code is linked from (a layer's static
# library; the objects of the program and of the build tool), for
# scripts/check-layers.
function(vexlin_write_layer_targets)
  get_property(entries GLOBAL PROPERTY VEXLIN_LAYER_TARGETS)
  set(content "")
  foreach(entry IN LISTS entries)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 row)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      set(code "$<TARGET_FILE:${target}>")
    else()
      set(code "$<TARGET_OBJECTS:${target}>")
    endif()
    string(APPEND content "${target}\t${row}\t$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\t${code}\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/layer-targets.txt" CONTENT "${content}")
endfunction()

# vexlin_layer(<target> <folder> [PUBLIC <libs...>] [PRIVATE <libs...>])
# One static library per layer, its sources every .cpp/.h under the folder.
# It links the layers its row in cmake/Layers.txt names; PUBLIC and PRIVATE
# name the other libraries. Link one PUBLIC only when a header of the layer
# needs it.
function(vexlin_layer target folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC)
  vexlin_layer_target(${target} "${folder}" PUBLIC)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  vexlin_apply_warnings(${target})
  if("Qt6::Widgets" IN_LIST ARG_PUBLIC OR "ui" IN_LIST VEXLIN_LAYER_MAY_INCLUDE_${folder})
    vexlin_precompile_headers(${target} WIDGETS)
  else()
    vexlin_precompile_headers(${target})
  endif()
  vexlin_claim(${target} "${folder}")
  if(VEXLIN_BUILD_TESTS)
    # What the library defines and needs, recorded as it is made, for the
    # layer check's test: it then reads only the libraries built otherwise.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E env "NM=${CMAKE_NM}"
        "${PROJECT_SOURCE_DIR}/scripts/check-layers" --record-symbols "$<TARGET_FILE:${target}>"
      VERBATIM)
  endif()
endfunction()

# vexlin_test(<name> <folder> [MAIN <target>] [SKIP_RETURN_CODE <code>]
#             [LABELS <labels...>] [EXECUTABLE <executable>] [PARTS <count>]
#             LIBS <libs...>)
# The tests of a folder, registered with CTest as a single test named <name>,
# or with PARTS as that many, <name>.1 to <name>.<count>, each running every
# count-th of the folder's tests (GoogleTest's shards): CTest runs them side
# by side, and none of a slow folder's takes long on its own.
# They are compiled into <executable> (by default one named <name>), which
# several folders with the same MAIN may share: linking a few executables
# instead of one per folder saves most of the linking. Such an executable
# runs, for each CTest test, only the tests of that folder's sources
# (VEXLIN_TEST_SOURCES, read by the test mains). It is made when the folder
# is finished, and only when some folder of it holds sources.
function(vexlin_test name folder)
  cmake_parse_arguments(ARG "" "MAIN;SKIP_RETURN_CODE;EXECUTABLE;PARTS" "LIBS;LABELS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN vexlin_test_main)
  endif()
  if(NOT ARG_EXECUTABLE)
    set(ARG_EXECUTABLE ${name})
  endif()
  vexlin_claim(${name} "${folder}")
  set_property(DIRECTORY APPEND PROPERTY VEXLIN_PENDING_TESTS "${name}")
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_MAIN ${ARG_MAIN})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_LIBS ${ARG_LIBS})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_LABELS ${ARG_LABELS})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_EXECUTABLE ${ARG_EXECUTABLE})
  set_property(DIRECTORY PROPERTY VEXLIN_TEST_${name}_PARTS ${ARG_PARTS})
endfunction()

# vexlin_make_tests(<executable> <names...>)
# The executable of the named tests, whose sources are in
# sources_of_<name> in the caller's scope, and their CTest tests.
function(vexlin_make_tests executable)
  set(names ${ARGN})
  set(sources "")
  set(libs "")
  set(main "")
  foreach(name IN LISTS names)
    get_property(test_main DIRECTORY PROPERTY VEXLIN_TEST_${name}_MAIN)
    get_property(test_libs DIRECTORY PROPERTY VEXLIN_TEST_${name}_LIBS)
    if(main AND NOT main STREQUAL test_main)
      message(FATAL_ERROR "The tests in ${executable} need one MAIN: ${name} has ${test_main}, not ${main}")
    endif()
    set(main ${test_main})
    list(APPEND sources ${sources_of_${name}})
    list(APPEND libs ${test_libs})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  add_executable(${executable} ${sources})
  # Test files share fixture and helper names in anonymous namespaces.
  set_target_properties(${executable} PROPERTIES UNITY_BUILD OFF)
  vexlin_precompile_headers(${executable} WIDGETS FILES GTEST)
  target_link_libraries(${executable} PRIVATE vexlin_test_support ${main} ${libs})
  vexlin_apply_warnings(${executable})

  list(LENGTH names count)
  foreach(name IN LISTS names)
    get_property(labels DIRECTORY PROPERTY VEXLIN_TEST_${name}_LABELS)
    get_property(skip_code DIRECTORY PROPERTY VEXLIN_TEST_${name}_SKIP_RETURN_CODE)
    set(environment "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=*.debug=false")
    if(count GREATER 1)
      set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.sources")
      list(JOIN sources_of_${name} "\n" listing)
      file(CONFIGURE OUTPUT "${list_file}" CONTENT "${listing}\n" @ONLY)
      list(APPEND environment "VEXLIN_TEST_SOURCES=${list_file}")
    endif()
    get_property(parts DIRECTORY PROPERTY VEXLIN_TEST_${name}_PARTS)
    if(NOT parts)
      set(parts 1)
    endif()
    foreach(part RANGE 1 ${parts})
      set(test ${name})
      set(part_environment ${environment})
      if(parts GREATER 1)
        set(test ${name}.${part})
        math(EXPR shard "${part} - 1")
        list(APPEND part_environment "GTEST_TOTAL_SHARDS=${parts}" "GTEST_SHARD_INDEX=${shard}")
      endif()
      add_test(NAME ${test} COMMAND ${executable})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${part_environment}" TIMEOUT 300)
      if(labels)
        set_tests_properties(${test} PROPERTIES LABELS "${labels}")
      endif()
      if(skip_code)
        set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${skip_code})
      endif()
    endforeach()
  endforeach()
endfunction()

# vexlin_check_includes(<target> <sources>)
# Where a layer is compiled as unity translation units, a source that misses
# an include can compile on a neighbour's. With VEXLIN_CHECK_INCLUDES on, each
# of its sources is also preprocessed on its own, with the layer's include
# roots and definitions, and checked by scripts/check-includes.
function(vexlin_check_includes target sources)
  get_property(layers GLOBAL PROPERTY VEXLIN_LAYER_TARGETS)
  get_target_property(unity ${target} UNITY_BUILD)
  set(is_layer FALSE)
  foreach(entry IN LISTS layers)
    if(entry MATCHES "^${target}:")
      set(is_layer TRUE)
    endif()
  endforeach()
  if(NOT VEXLIN_CHECK_INCLUDES OR NOT unity OR NOT is_layer)
    return()
  endif()
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 2)
    return()
  endif()
  set(check ${target}_includes)
  add_library(${check} OBJECT ${sources})
  set_target_properties(${check} PROPERTIES
    UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/check-includes")
  target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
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
  set(test_executables "")
  foreach(target IN LISTS targets)
    if(target IN_LIST pending)
      if(sources_of_${target} AND VEXLIN_BUILD_TESTS)
        get_property(executable DIRECTORY PROPERTY VEXLIN_TEST_${target}_EXECUTABLE)
        list(APPEND test_executables ${executable})
        list(APPEND tests_in_${executable} ${target})
      endif()
    elseif(NOT TARGET ${target})
      # Claimed, but not built in this configuration.
    elseif(sources_of_${target})
      target_sources(${target} PRIVATE ${sources_of_${target}})
      vexlin_check_includes(${target} "${sources_of_${target}}")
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
  list(REMOVE_DUPLICATES test_executables)
  foreach(executable IN LISTS test_executables)
    vexlin_make_tests(${executable} ${tests_in_${executable}})
  endforeach()
endfunction()
