# Build settings and helpers shared by every area.

set(REELVANT_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (ASan+UBSan) or 'thread'")
option(REELVANT_WERROR "Treat warnings as errors" OFF)

# Two definitions of one name (a type laid out two ways) pass an ordinary link unseen. With
# this on, the player's units also carry the compiler's intermediate code, and one more step
# merges it as link-time optimisation does (reelvant_odr_check): the compiler compares every
# type defined in more than one unit there and refuses two that differ.
option(REELVANT_ODR_CHECK "Refuse different definitions of one name in the player" OFF)
if(REELVANT_ODR_CHECK)
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    message(FATAL_ERROR "REELVANT_ODR_CHECK names the x86-64 object format")
  endif()
  # An archive's index says which member defines a name. Read through the optimiser's plug-in, a
  # member that carries intermediate code also claims the inline functions its machine code left
  # out; a link that still wants one takes the member again from a later mention of the archive,
  # with two definitions of everything in it. Indexed as plain objects, it claims what it defines.
  foreach(language C CXX)
    set(CMAKE_${language}_ARCHIVE_FINISH "<CMAKE_AR> --target=elf64-x86-64 s <TARGET>")
  endforeach()
endif()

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

# lld links the large sanitized test binaries in half the time of the default linker.
find_program(REELVANT_LLD ld.lld)
if(REELVANT_LLD)
  add_link_options(-fuse-ld=lld)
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
# A test binary's units take as many files as a library's: one unit of the runtime's 31 test files
# took a sixth less compile time than two.
set(REELVANT_UNITY_BATCH 32 CACHE STRING "Files per unit of a test binary's unity build (0: one unit per binary)")
# A library's units are larger: each unit compiles again the inline code its files share, which
# in the optimised sanitized build is most of a unit's time. Merging two units of sixteen saved
# a fifth of their time.
set(REELVANT_UNITY_LIBRARY_BATCH 32 CACHE STRING "Files per unit of a library's unity build (0: one unit per library)")

# ctest starts the tests it has no times for in the order they were added, which puts the longest
# shards (the upper areas, added last) at the end of a fresh build's run, each alone on the machine
# at the end. A new build folder therefore starts from the times of an earlier run, in ctest's
# own format (copy Testing/Temporary/CTestCostData.txt of a full run, less its failures, to renew
# them); ctest keeps them up to date from then on.
if(NOT EXISTS ${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/Testing/Temporary)
  file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/TestCosts.txt ${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt)
endif()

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
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${REELVANT_UNITY_LIBRARY_BATCH})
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
  if(NOT TARGET reelvant_hang_report)
    # Every test program reports a hang and takes the processes it started with it when it ends.
    add_library(reelvant_hang_report OBJECT ${PROJECT_SOURCE_DIR}/platform/os/tests/hang/HangReport.cpp
                ${PROJECT_SOURCE_DIR}/platform/os/tests/hang/PeersEndWithProgram.cpp)
    target_include_directories(reelvant_hang_report PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(reelvant_hang_report PRIVATE GTest::gtest)
    set_target_properties(reelvant_hang_report PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main reelvant_hang_report)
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
# release build, are compiled the same way when a sanitized build is asked for one. Their memory
# accesses are checked through calls into the sanitizer rather than checks written out in place:
# the same checks, a fourth less compile time for a test unit, and test code is not where the
# time of a run goes.
function(reelvant_plain_in_sanitized_builds target)
  if(NOT REELVANT_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
  if(REELVANT_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined --param=asan-instrumentation-with-call-threshold=0)
  endif()
endfunction()

# The other test code (support libraries, plug-ins and programs that tests load or start: every
# target with a source in a tests/ folder) compiles as the test bodies do. Run once every area has
# added its targets.
function(reelvant_plain_test_code)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND folders ${subfolders})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(sources ${target} SOURCES)
      if(NOT type MATCHES "INTERFACE_LIBRARY|UTILITY" AND sources MATCHES "(^|;|/)tests/")
        reelvant_plain_in_sanitized_builds(${target})
      endif()
    endforeach()
  endwhile()
endfunction()
if(NOT REELVANT_SANITIZE STREQUAL "")
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL reelvant_plain_test_code)
endif()

# A test binary runs in as many shards as its recorded time (TestCosts.txt: AddressSanitizer on a
# busy machine; sized by quiet times, shards of the Release suite on four busy cores ran into the
# limit) asks for, each of at most REELVANT_SHARD_SECONDS: on busy cores a shard takes several
# times its recorded time and must still end well within the suite's time-out. ThreadSanitizer
# slows some tests far more than others (a shard of pixel work took over thirteen times its recorded
# time, one of sockets and peers three and a half): its binaries are sized by their own measured
# time (TsanCosts.txt, in ctest's format: three cores shared with three busy processes and a build),
# each shard REELVANT_TSAN_SHARD_SECONDS of it at most on average; a binary's shards are not even
# (the longest took half again the average), and each must stay well within the limit of a test.
# A binary with no recorded time yet takes a shard for every six test files.
set(REELVANT_SHARD_SECONDS 40 CACHE STRING "Recorded seconds of one test shard at most")
set(REELVANT_TSAN_SHARD_SECONDS 60 CACHE STRING "Seconds under ThreadSanitizer of one test shard at most")
function(reelvant_shard_count target sources_variable result)
  list(LENGTH ${sources_variable} count)
  math(EXPR shards "(${count} + 5) / 6")
  if(shards GREATER 6)
    set(shards 6)
  endif()
  set(costs TestCosts.txt)
  set(budget ${REELVANT_SHARD_SECONDS})
  if(REELVANT_SANITIZE STREQUAL "thread")
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TsanCosts.txt measured REGEX "^${target}\\.[0-9]+ ")
    if(measured)
      set(costs TsanCosts.txt)
      set(budget ${REELVANT_TSAN_SHARD_SECONDS})
    else()
      # Not measured yet: its recorded time as slowed five times, as most shards were here.
      math(EXPR budget "${budget} / 5")
    endif()
  endif()
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${costs} recorded REGEX "^${target}\\.[0-9]+ ")
  set(seconds 0)
  foreach(line IN LISTS recorded)
    # "<name> <runs> <seconds>"; ctest may write the seconds with a fraction.
    string(REGEX REPLACE "^[^ ]+ [0-9]+ ([0-9]+).*$" "\\1" whole "${line}")
    math(EXPR seconds "${seconds} + ${whole}")
  endforeach()
  math(EXPR by_time "(${seconds} + ${budget} - 1) / ${budget}")
  if(by_time GREATER shards)
    set(shards ${by_time})
  endif()
  set(${result} ${shards} PARENT_SCOPE)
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
  reelvant_shard_count(${target} sources shards)
  math(EXPR last "${shards} - 1")
  # No time-out of their own: a test's TIMEOUT would win over the command line's --timeout,
  # which is to bound every shard (scripts/test). The recordings that tests make with the fixture
  # makers (tools/fixtures) share the media ffmpeg made for them once in this build.
  foreach(index RANGE ${last})
    add_test(NAME ${target}.${index} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}.${index} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};REELFIX_FFMPEG_CACHE=${CMAKE_BINARY_DIR}/Testing/ffmpeg")
  endforeach()
endfunction()

# reelvant_odr_check(<program>): with REELVANT_ODR_CHECK, the target <program>_odr merges the
# intermediate code of the program's units and of the area libraries it links. The units keep
# their machine code beside it, which every other link uses, so the check needs no build of its
# own. The merge is an incremental link (-r) that generates no code; only the default linker
# loads the compiler's link-time optimiser. From the archives it takes what the program's link
# takes: the members that define a name still wanted.
function(reelvant_odr_check program)
  if(REELVANT_ODR_CHECK)
    # Once every area has added its libraries.
    # A deferred call reads its arguments when it runs: the name goes in as a literal.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL reelvant_odr_check_now [[${program}]])")
  endif()
endfunction()

function(reelvant_odr_check_now program)
  get_property(area_libraries GLOBAL PROPERTY REELVANT_LIBRARIES)
  set(pending ${program})
  set(visited)
  set(libraries)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST visited)
      continue()
    endif()
    list(APPEND visited ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST area_libraries AND NOT link IN_LIST libraries)
        list(APPEND libraries ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(archives)
  foreach(target IN LISTS program libraries)
    target_compile_options(${target} PRIVATE -flto -ffat-lto-objects)
    if(NOT target STREQUAL program)
      list(APPEND archives $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  get_target_property(folder ${program} BINARY_DIR)
  set(merged ${folder}/${program}_odr.o)
  add_custom_command(OUTPUT ${merged}
    COMMAND ${CMAKE_CXX_COMPILER} -r -flinker-output=rel -nostdlib -fuse-ld=bfd -flto
            -Werror=odr -Werror=lto-type-mismatch
            $<TARGET_OBJECTS:${program}> -Wl,--start-group ${archives} -Wl,--end-group -o ${merged}
    DEPENDS ${program} ${archives}
    COMMENT "Checking the units of ${program} for two definitions of one name"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${program}_odr ALL DEPENDS ${merged})
endfunction()
