# Host build: firmware + platform + simulated board, the potlamp program, tests, benchmarks.
find_package(PkgConfig REQUIRED)

if(POTLAMP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

include(cmake/pgo.cmake)

set(PORT_DIR ${CMAKE_SOURCE_DIR}/platform/port/host)
set(POTLAMP_LAYER_KIND STATIC)
include(cmake/layers.cmake)
target_sources(potlamp_app PRIVATE $<TARGET_OBJECTS:main>)

# The host port: stackful context switch, critical sections, interrupt delivery, register bus.
# It reaches the simulated board only through host_machine.h, which sim/ implements.
# The context switch is written for each processor the host may have: x86-64 and aarch64 Linux.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  message(FATAL_ERROR "The host build runs on 64-bit Linux (x86-64 or aarch64), not on "
    "${CMAKE_SYSTEM_NAME} with ${CMAKE_SIZEOF_VOID_P}-byte pointers. The board image builds anywhere: "
    "cmake --preset board")
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(POTLAMP_HOST_PROCESSOR x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(POTLAMP_HOST_PROCESSOR aarch64)
else()
  message(FATAL_ERROR "The host build has a context switch for x86-64 and aarch64 only, not for "
    "'${CMAKE_SYSTEM_PROCESSOR}' (see platform/port/host/context_switch_*.S). The board image builds "
    "anywhere: cmake --preset board")
endif()
file(GLOB PORT_SOURCES CONFIGURE_DEPENDS ${PORT_DIR}/*.cpp)
list(APPEND PORT_SOURCES ${PORT_DIR}/context_switch_${POTLAMP_HOST_PROCESSOR}.S)
add_library(potlamp_port_host STATIC ${PORT_SOURCES})
target_link_libraries(potlamp_port_host PRIVATE potlamp_api potlamp_port_contract potlamp_core_facts)
pkg_check_modules(VALGRIND QUIET valgrind)
if(VALGRIND_FOUND)
  target_compile_definitions(potlamp_port_host PRIVATE POTLAMP_HAVE_VALGRIND=1)
  target_include_directories(potlamp_port_host PRIVATE ${VALGRIND_INCLUDE_DIRS})
endif()

# The simulated board, one target per concern, each seeing only the folders below it:
#   sim/engine     virtual time, the event queue, the register bus, run control
#   sim/cortex_m4  the core's NVIC and SysTick                     -> engine, core facts
#   sim/k64        the chip's peripheral models                    -> cortex_m4, chip facts
#   sim/board      the tower board around the chip, the harness    -> k64, board facts, platform API
#   sim/host       the host port's side of the board               -> board, port contract
# Headers are named by their folders ("sim/engine/machine.h"); see potlamp_export_folders.
# potlamp_sim_layer(name folder PUBLIC deps... PRIVATE deps...)
function(potlamp_sim_layer name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  potlamp_export_folders(${name} PUBLIC ${folder})
  target_link_libraries(${name} ${ARGN})
endfunction()

potlamp_sim_layer(potlamp_sim_engine sim/engine)
potlamp_sim_layer(potlamp_sim_cortex_m4 sim/cortex_m4 PUBLIC potlamp_sim_engine potlamp_core_facts_by_folder)
potlamp_sim_layer(potlamp_sim_k64 sim/k64 PUBLIC potlamp_sim_cortex_m4 potlamp_chip_facts)
# The board's users see the board, not the models inside it: its headers name only the pins' terms.
add_library(potlamp_sim_pins INTERFACE)
potlamp_export_folder_as(potlamp_sim_pins INTERFACE sim/k64/pins.h sim/k64/pins.h)
potlamp_sim_layer(potlamp_sim_board sim/board PUBLIC potlamp_sim_engine potlamp_sim_pins potlamp_board_facts
  potlamp_api potlamp_port_contract PRIVATE potlamp_sim_k64)
potlamp_sim_layer(potlamp_sim_host sim/host PUBLIC potlamp_sim_board PRIVATE potlamp_sim_k64)
# Everything the simulated board is made of, for the layers above it (image mode, scenarios, the
# host program, tests).
add_library(potlamp_sim INTERFACE)
target_link_libraries(potlamp_sim INTERFACE potlamp_sim_host)
# ... and, for those that look inside the chip too (image mode, the host program's writers, tests),
# its models.
add_library(potlamp_sim_models INTERFACE)
target_link_libraries(potlamp_sim_models INTERFACE potlamp_sim potlamp_sim_k64)

# Scenarios: the script format and its expectations. RE2 runs the scenarios' regular
# expressions: its matching takes linear time, so no pattern can stall a run the way a
# backtracking engine can.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# With POTLAMP_STATIC_RUNTIME every program takes RE2 from its archive, and potlamp also takes
# the C++ runtime from its own (see tools/potlamp): a run then maps only the C library, and the
# loader binds none of libstdc++'s ~1,800 symbols at every start.
add_library(potlamp_re2 INTERFACE)
if(POTLAMP_STATIC_RUNTIME)
  find_library(POTLAMP_RE2_ARCHIVE NAMES libre2.a HINTS ${RE2_LIBRARY_DIRS})
  if(NOT POTLAMP_RE2_ARCHIVE)
    message(STATUS "libre2.a not found: potlamp links RE2 and the C++ runtime as shared libraries")
    set(POTLAMP_STATIC_RUNTIME OFF)
  endif()
endif()
if(POTLAMP_STATIC_RUNTIME)
  target_include_directories(potlamp_re2 SYSTEM INTERFACE ${RE2_INCLUDE_DIRS})
  target_compile_options(potlamp_re2 INTERFACE ${RE2_CFLAGS_OTHER})
  target_link_libraries(potlamp_re2 INTERFACE ${POTLAMP_RE2_ARCHIVE})
  target_link_options(potlamp_re2 INTERFACE ${RE2_LDFLAGS_OTHER})
else()
  target_link_libraries(potlamp_re2 INTERFACE PkgConfig::RE2)
endif()
file(GLOB SCENARIO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/scenario/*.cpp)
add_library(potlamp_scenario STATIC ${SCENARIO_SOURCES})
potlamp_export_folders(potlamp_scenario PUBLIC sim/scenario)
target_link_libraries(potlamp_scenario PUBLIC potlamp_sim PRIVATE potlamp_re2)

# The simulated board running the firmware: every layer below the host program. The layers call
# each other through their contracts (the kernel calls the port, the port calls back into the
# kernel and into the board model), so the archives are searched together.
add_library(potlamp_simulated_board INTERFACE)
target_link_libraries(potlamp_simulated_board INTERFACE
  "$<LINK_GROUP:RESCAN,potlamp_sim_host,potlamp_sim_board,potlamp_sim_k64,potlamp_sim_cortex_m4,potlamp_sim_engine,potlamp_port_host,potlamp_bsp,potlamp_drivers,potlamp_cpu,potlamp_kernel,potlamp_app>")

# libFuzzer harnesses (scripts/fuzz.sh configures a clang build with this on).
option(POTLAMP_FUZZ "Build the libFuzzer harnesses in fuzz/ (clang only)" OFF)
if(POTLAMP_FUZZ)
  add_subdirectory(fuzz)
endif()

add_subdirectory(sim/image)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/potlamp/CMakeLists.txt)
  add_subdirectory(tools/potlamp)
  include(cmake/install.cmake)
endif()

# The suites need GoogleTest. AUTO builds them when it is found, so the demo builds without it;
# the ci and sanitize presets say ON, where a missing GoogleTest stops the configure.
set(POTLAMP_TESTS AUTO CACHE STRING "Build the test suites: ON, OFF or AUTO (when GoogleTest is found)")
if(POTLAMP_TESTS STREQUAL "ON")
  find_package(GTest REQUIRED)
elseif(POTLAMP_TESTS STREQUAL "AUTO")
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(STATUS "GoogleTest not found: the test suites are left out (scripts/test.sh installs it)")
  endif()
endif()

enable_testing()
include(GoogleTest)
# One GoogleTest executable per folder of tests/, each test run as its own process by ctest.
# Every suite gets what any suite needs: the simulated board with the firmware and the scenarios
# (an object is linked only where something names it), the support headers, and the paths of
# the potlamp program, the `main` object, the examples and the board build. A folder with a CMakeLists.txt of its own
# calls this with its extra SOURCES, INCLUDES or LIBRARIES.
# Suites start potlamp as a child process. In a cross build (cmake/aarch64-linux-gnu.cmake) they
# start it through a script that runs it in the emulator, as ctest runs the suites themselves.
# potlamp_test_program(VAR target) sets VAR to the path by which a test starts `target`.
function(potlamp_test_program var target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The script is made once, however many suites start the program.
    get_property(made GLOBAL PROPERTY potlamp_emulated_${target})
    if(NOT made)
      set_property(GLOBAL PROPERTY potlamp_emulated_${target} TRUE)
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
      file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/${target}-emulated
        CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
    set(${var} ${CMAKE_BINARY_DIR}/${target}-emulated PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
potlamp_test_program(POTLAMP_TEST_PROGRAM potlamp)
# Each suite's CTest label (`ctest --preset ci -L tool`): image runs images of the board build,
# tool starts the potlamp program, unit tests the layers in the process; slow (minutes) is given
# where such a test is added.
set(POTLAMP_IMAGE_SUITES board conformance image image_board)
set(POTLAMP_TOOL_SUITES expectations install interactive misuse outputs report speed terminal tool vcd writers)
function(potlamp_test_suite concern)
  cmake_parse_arguments(SUITE "" "" "SOURCES;INCLUDES;LIBRARIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${concern}/*.cpp)
  add_executable(test_${concern} ${sources} ${SUITE_SOURCES})
  target_link_libraries(test_${concern} PRIVATE potlamp_scenario potlamp_simulated_board potlamp_core_facts
    potlamp_sim_models
   
    ${SUITE_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests may look inside every layer (the kernel's data, the chip's facts by folder).
  target_include_directories(test_${concern} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${PLATFORM_DIR} ${SUITE_INCLUDES})
  target_compile_definitions(test_${concern} PRIVATE
    POTLAMP_BIN="${POTLAMP_TEST_PROGRAM}"
    MAIN_OBJECT="$<TARGET_OBJECTS:main>"
    POTLAMP_EXAMPLES="${CMAKE_SOURCE_DIR}/examples"
    POTLAMP_BOARD_BUILD_DIR="${CMAKE_SOURCE_DIR}/build/board"
    # Under an emulator the program's address space holds the emulator's own code buffers too.
    $<$<BOOL:${CMAKE_CROSSCOMPILING_EMULATOR}>:POTLAMP_EMULATED=1>)
  add_dependencies(test_${concern} potlamp main)
  set(label unit)
  if(concern IN_LIST POTLAMP_IMAGE_SUITES)
    set(label image)
  elseif(concern IN_LIST POTLAMP_TOOL_SUITES)
    set(label tool)
  endif()
  gtest_discover_tests(test_${concern} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS ${label})
endfunction()

if(POTLAMP_TESTS AND GTest_FOUND)
  file(GLOB TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(dir ${TEST_DIRS})
    get_filename_component(concern ${dir} NAME)
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT IS_DIRECTORY ${dir} OR NOT test_sources)
      continue()
    endif()
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    else()
      potlamp_test_suite(${concern})
    endif()
  endforeach()
endif()

# The set-up: demo, test, demo on a fresh machine keeps building (tests/setup); minutes of
# building, so labelled slow.
if(POTLAMP_TESTS AND GTest_FOUND AND POTLAMP_PGO AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME SetUp.TheProfileGuidedBuildFollowsThePackagesFound
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/setup/pgo_packages.sh ${CMAKE_SOURCE_DIR} ${CMAKE_C_COMPILER}
            ${CMAKE_CXX_COMPILER})
  set_tests_properties(SetUp.TheProfileGuidedBuildFollowsThePackagesFound PROPERTIES
    LABELS slow SKIP_RETURN_CODE 77 TIMEOUT 1800)
endif()

find_package(benchmark QUIET)
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  # Benchmarks may boot the firmware itself (the soak) and share the tests' support headers.
  target_link_libraries(${name} PRIVATE potlamp_scenario potlamp_simulated_board potlamp_sim_models)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${PLATFORM_DIR})
  # ... and may run the potlamp program built beside them (speed).
  target_compile_definitions(${name} PRIVATE POTLAMP_BIN="$<TARGET_FILE:potlamp>")
  add_dependencies(${name} potlamp)
endforeach()
# Image mode's benchmark runs the board build's images, in the process and through potlamp.
target_link_libraries(image_speed PRIVATE potlamp_image)
target_compile_definitions(image_speed PRIVATE POTLAMP_BOARD_BUILD_DIR="${CMAKE_SOURCE_DIR}/build/board")
target_compile_definitions(gdb_speed PRIVATE POTLAMP_BOARD_BUILD_DIR="${CMAKE_SOURCE_DIR}/build/board")
target_compile_definitions(compare_sweep PRIVATE POTLAMP_BOARD_BUILD_DIR="${CMAKE_SOURCE_DIR}/build/board")
add_subdirectory(bench/image_programs)

potlamp_pgo_wait_for_profile()
