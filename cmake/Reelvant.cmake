# Build settings and helpers shared by every area.

set(REELVANT_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (ASan+UBSan) or 'thread'")
option(REELVANT_WERROR "Treat warnings as errors" OFF)

# Link-time optimisation lets the linker compare the definitions of a name across units: it
# refuses two that differ (scripts/build odr).
option(REELVANT_ODR_CHECK "Refuse different definitions of one name at link time" OFF)

find_program(REELVANT_CCACHE ccache)
if(REELVANT_CCACHE)
  # Beside this file, not beside the top project: the fuzz build's top is tools/fuzz.
  get_filename_component(reelvant_launcher ${CMAKE_CURRENT_LIST_DIR}/../scripts/compile-launcher ABSOLUTE)
  set(CMAKE_C_COMPILER_LAUNCHER ${reelvant_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${reelvant_launcher})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(REELVANT_WERROR)
  add_compile_options(-Werror)
endif()

if(REELVANT_ODR_CHECK)
  add_compile_options(-flto=auto)
  add_link_options(-flto=auto -Werror=odr -Werror=lto-type-mismatch)
else()
  # lld links the large sanitized test binaries in half the time of the default linker. The
  # ODR check keeps the default one: only it loads the compiler's link-time optimiser.
  find_program(REELVANT_LLD ld.lld)
  if(REELVANT_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(REELVANT_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(REELVANT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT REELVANT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "REELVANT_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The lock-order checker (core/runtime/LockOrder.h): on in every build but Release.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(reelvant_lock_order_default OFF)
else()
  set(reelvant_lock_order_default ON)
endif()
option(REELVANT_LOCK_ORDER_CHECK "Check the order in which the core's locks are taken" ${reelvant_lock_order_default})

# Unity builds: each area library compiles as a few large units, so the precompiled header is
# loaded and the shared inline code is compiled once per unit instead of once per file; it more
# than halves the build. Names internal to a file must therefore be unique within its library.
# `-DREELVANT_UNITY=OFF` compiles one unit per file, which shows a file that does not include
# what it uses; no build of the test command does, for its time on two cores.
option(REELVANT_UNITY "Compile each area library in a few large units" ON)
set(REELVANT_UNITY_BATCH 16 CACHE STRING "Files per unit of a unity build (0: one unit per library)")

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# reelvant_area_library(<target> [DEPS <targets...>] [PRECOMPILE <headers...>] [OWN_DEFINES])
# A static library from every .cpp directly in the calling folder. Headers are included
# by their path from the source root ("core/runtime/StdStr.h"). PRECOMPILE names heavy
# headers that most of the library's files include (a user interface's Qt headers): they
# are parsed once per build. The core's libraries otherwise share one precompiled header
# of the standard library and the device base, which nearly all their files include: it
# takes about a third off their compile time. OWN_DEFINES: the library compiles with
# definitions of its own, which a shared header may not be built without.
function(reelvant_area_library target)
  cmake_parse_arguments(ARG "OWN_DEFINES" "" "DEPS;PRECOMPILE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/core/" core_position)
  if(ARG_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${ARG_PRECOMPILE})
  elseif(core_position EQUAL 0 AND NOT ARG_OWN_DEFINES)
    if(NOT TARGET reelvant_core_header)
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/reelvant_core_header.cpp
           CONTENT "// Owns the core libraries' precompiled header.\n")
      add_library(reelvant_core_header STATIC ${CMAKE_BINARY_DIR}/reelvant_core_header.cpp)
      target_include_directories(reelvant_core_header PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(reelvant_core_header PRIVATE Threads::Threads)
      target_precompile_headers(reelvant_core_header PRIVATE
        <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
        <map> <memory> <mutex> <string> <thread> <utility> <vector>
        "${PROJECT_SOURCE_DIR}/core/device/Device.h" "${PROJECT_SOURCE_DIR}/core/runtime/LogRouter.h"
        "${PROJECT_SOURCE_DIR}/core/runtime/StructuredElement.h")
    endif()
    target_precompile_headers(${target} REUSE_FROM reelvant_core_header)
  endif()
  if(REELVANT_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${REELVANT_UNITY_BATCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY REELVANT_LIBRARIES ${target})
endfunction()

# A binary that makes the stand-ins of the core's process-wide objects it needs: it links its
# own definition of the name through which Initialize pulls in the real ones, so that the
# linker leaves them out (core/api/ObvCoreProcessObjectsPresent.h).
function(reelvant_without_core_process_objects target)
  if(NOT TARGET reelvant_process_objects_stand_in)
    add_library(reelvant_process_objects_stand_in OBJECT
                ${PROJECT_SOURCE_DIR}/core/api/tests/standin/ProcessObjectsStandIn.cpp)
    target_include_directories(reelvant_process_objects_stand_in PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(reelvant_process_objects_stand_in PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_link_libraries(${target} PRIVATE reelvant_process_objects_stand_in)
endfunction()

# What every test binary is compiled with. Qt makes its users' code position-independent
# (-fPIC); the test binaries all are, so that one precompiled header serves every one of them.
function(reelvant_test_settings target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  reelvant_without_core_process_objects(${target})
  target_compile_definitions(${target} PRIVATE
    REELVANT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" REELVANT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${target} PRIVATE -fPIC)
  reelvant_plain_in_sanitized_builds(${target})
endfunction()

# Optimising sanitized test bodies costs compile time and speeds up nothing; their failures
# name file and line themselves, the code under test keeps its line tables. The code under
# test also keeps its undefined-behaviour checks: in the test bodies they took about two fifths
# of the compile time and checked nothing of the product. Benchmarks, which are run from the
# release build, are compiled the same way: the sanitized build only checks that they build.
function(reelvant_plain_in_sanitized_builds target)
  if(NOT REELVANT_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
  if(REELVANT_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# reelvant_area_tests(<target> [DEPS <targets...>])
# One GoogleTest binary from every .cpp in the calling folder's tests/ folder. Its tests run in a
# few processes (shards), not one process each: starting a sanitized binary costs more than most
# tests, and a small machine has to build and run all of them.
function(reelvant_area_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(NOT TARGET reelvant_test_header)
    # The GoogleTest header, precompiled once for all test binaries.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/reelvant_test_header.cpp
         CONTENT "// Owns the test binaries' precompiled header.\n")
    add_executable(reelvant_test_header EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/reelvant_test_header.cpp)
    reelvant_test_settings(reelvant_test_header)
    target_precompile_headers(reelvant_test_header PRIVATE <gmock/gmock.h> <gtest/gtest.h> <string> <vector>)
  endif()
  add_executable(${target} ${sources})
  reelvant_test_settings(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${target} REUSE_FROM reelvant_test_header)
  if(REELVANT_UNITY)
    # Test files compile in units as the libraries do: most of a test file's compile time is
    # loading the GoogleTest header and parsing the headers under test, once per unit then.
    # Names internal to a test file must be unique within its binary. A fixture in an unnamed
    # namespace is fine in its own file; that file then only looks like a header to the compiler.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${REELVANT_UNITY_BATCH})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  list(LENGTH sources count)
  math(EXPR shards "(${count} + 5) / 6")
  if(shards GREATER 6)
    set(shards 6)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.${index} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}.${index} PROPERTIES TIMEOUT 1200
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
