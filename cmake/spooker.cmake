# Folder libraries and the include rules between them.
#
# Every library sees the headers of exactly the libraries it links: the include
# root of a folder target is a directory in the build tree that holds one link
# back to the folder, so `#include "engine/runtime/x.h"` only resolves for code
# that links the engine runtime. Game code links `platform` and game targets
# only, so it cannot reach engine/, services/, net/ or server/.

set(SPOOKER_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Werror=return-type
    -Werror=non-virtual-dtor -Werror=unused-result)
if(SPOOKER_WERROR)
  list(APPEND SPOOKER_WARNINGS -Werror)
endif()
if(SPOOKER_SANITIZE)
  # The sanitizers' instrumentation gives GCC's flow analysis false positives of this
  # one (inside the standard library's regex and function); the default build keeps it.
  list(APPEND SPOOKER_WARNINGS -Wno-maybe-uninitialized)
endif()

# spooker_include_root(<target> <scope> <folder relative to the source root>)
function(spooker_include_root target scope folder)
  string(REPLACE "/" "_" slug "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include_roots/${slug}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${root}/${folder}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# spooker_library(<name> FOLDER <dir> [SOURCES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# With no SOURCES the folder's *.cpp files are taken.
function(spooker_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/*.cpp")
  endif()
  if(NOT ARG_SOURCES)
    # A folder of headers only (or not yet filled in): nothing to compile.
    add_library(${name} INTERFACE)
    spooker_include_root(${name} INTERFACE "${ARG_FOLDER}")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SPOOKER_WARNINGS})
  spooker_include_root(${name} PUBLIC "${ARG_FOLDER}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# spooker_game_layer(<name> FOLDERS <dir>... [DEPS <target>...])
# One compile layer of the game: an object library over its folders' *.cpp files, each
# folder with its own include root (`#include "world/door.h"`). A layer sees the headers
# of its own folders and of the layers it names in DEPS, nothing above it; the layers
# are archived together by spooker_game_archive, so link order never matters.
function(spooker_game_layer name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(sources)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_compile_options(${name} PRIVATE ${SPOOKER_WARNINGS})
  foreach(folder ${ARG_FOLDERS})
    spooker_include_root(${name} PUBLIC "${folder}")
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# spooker_game_archive(<name> LAYERS <layer>...)
# One static library of every layer's objects. The player and the monster reference
# each other and the online twins will reach both, so one archive keeps the link free
# of order; whoever links it sees every layer's headers, as scenes and tests need.
function(spooker_game_archive name)
  cmake_parse_arguments(ARG "" "" "LAYERS" ${ARGN})
  set(objects)
  foreach(layer ${ARG_LAYERS})
    list(APPEND objects $<TARGET_OBJECTS:${layer}>)
  endforeach()
  add_library(${name} STATIC ${objects})
  # INTERFACE only: for a consumer an object library is its usage requirements, so the
  # objects are archived once, here.
  target_link_libraries(${name} INTERFACE ${ARG_LAYERS})
endfunction()

# Adds every direct subfolder of the current source dir that has a CMakeLists.txt,
# so a new engine part or test area needs no edit of its parent.
function(spooker_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# spooker_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest program; its cases are registered with ctest one by one.
include(GoogleTest)
find_package(GTest REQUIRED)
function(spooker_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SPOOKER_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  # Where the sources and the built programs are, for tests that read assets or start
  # the game.
  target_compile_definitions(${name} PRIVATE SPOOKER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             SPOOKER_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Tests never ping anything but loopback.
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "SPOOKER_PING_ADDRESS=127.0.0.1"
    DISCOVERY_TIMEOUT 60)
endfunction()

# The layer check over the link graph (spooker_check_layers).
include(${CMAKE_CURRENT_LIST_DIR}/spooker_layers.cmake)
