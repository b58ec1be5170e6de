# Host build: firmware + platform + simulated board, the potlamp program, tests, benchmarks.

if(POTLAMP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set(PORT_DIR ${CMAKE_SOURCE_DIR}/platform/port/host)

# Everything below app/: the platform (kernel, cpu, drivers, board support, host port) and the
# simulated board form one library, since the host port and the board model call each other.
file(GLOB KERNEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/kernel/*.cpp)
file(GLOB CPU_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/cpu/*.cpp)
file(GLOB DRIVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/drivers/*.cpp)
file(GLOB BSP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/bsp/twrk64f120m/*.cpp)
list(FILTER BSP_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")  # the board's C main; the host program has its own
file(GLOB PORT_SOURCES CONFIGURE_DEPENDS ${PORT_DIR}/*.cpp ${PORT_DIR}/*.S)
file(GLOB SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/*.cpp)

add_library(potlamp_platform STATIC
  ${KERNEL_SOURCES} ${CPU_SOURCES} ${DRIVER_SOURCES} ${BSP_SOURCES} ${PORT_SOURCES} ${SIM_SOURCES})
target_include_directories(potlamp_platform PUBLIC
  ${PLATFORM_INCLUDE}
  ${CMAKE_SOURCE_DIR}/platform/port
  ${PORT_DIR}
  ${CMAKE_SOURCE_DIR}/platform
  ${CMAKE_SOURCE_DIR})
target_compile_definitions(potlamp_platform PUBLIC POTLAMP_NO_PRINTF_MACRO)
# RE2 runs the scenarios' regular expressions: its matching takes linear time, so no pattern
# can stall a run the way a backtracking engine can.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
target_link_libraries(potlamp_platform PUBLIC PkgConfig::RE2)
pkg_check_modules(VALGRIND QUIET valgrind)
if(VALGRIND_FOUND)
  target_compile_definitions(potlamp_platform PRIVATE POTLAMP_HAVE_VALGRIND=1)
  target_include_directories(potlamp_platform PRIVATE ${VALGRIND_INCLUDE_DIRS})
endif()

# The deliverable `main`: the relocatable object of app/main.cpp alone.
add_library(main OBJECT ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_include_directories(main PRIVATE ${PLATFORM_INCLUDE} ${CMAKE_SOURCE_DIR}/app)
target_compile_options(main PRIVATE ${POTLAMP_FIRMWARE_FLAGS})

file(GLOB APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(FILTER APP_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(potlamp_app STATIC ${APP_SOURCES} $<TARGET_OBJECTS:main>)
target_include_directories(potlamp_app PUBLIC ${PLATFORM_INCLUDE} ${CMAKE_SOURCE_DIR}/app)
target_compile_options(potlamp_app PRIVATE ${POTLAMP_FIRMWARE_FLAGS})

# libFuzzer harnesses (scripts/fuzz.sh configures a clang build with this on).
option(POTLAMP_FUZZ "Build the libFuzzer harnesses in fuzz/ (clang only)" OFF)
if(POTLAMP_FUZZ)
  add_subdirectory(fuzz)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/potlamp/CMakeLists.txt)
  add_subdirectory(tools/potlamp)
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
# One GoogleTest executable per folder of tests/, each test run as its own process by ctest.
# Every suite gets what any suite needs: the platform and the firmware (an object is linked only
# where something names it), the support headers, and the paths of the potlamp program, the
# `main` object, the examples and the board build. A folder with a CMakeLists.txt of its own
# calls this with its extra SOURCES, INCLUDES or LIBRARIES.
function(potlamp_test_suite concern)
  cmake_parse_arguments(SUITE "" "" "SOURCES;INCLUDES;LIBRARIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${concern}/*.cpp)
  add_executable(test_${concern} ${sources} ${SUITE_SOURCES})
  target_link_libraries(test_${concern} PRIVATE "$<LINK_GROUP:RESCAN,potlamp_platform,potlamp_app>"
    ${SUITE_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${concern} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${SUITE_INCLUDES})
  target_compile_definitions(test_${concern} PRIVATE
    POTLAMP_BIN="$<TARGET_FILE:potlamp>"
    MAIN_OBJECT="$<TARGET_OBJECTS:main>"
    POTLAMP_EXAMPLES="${CMAKE_SOURCE_DIR}/examples"
    POTLAMP_BOARD_BUILD_DIR="${CMAKE_SOURCE_DIR}/build/board")
  add_dependencies(test_${concern} potlamp main)
  gtest_discover_tests(test_${concern} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
endfunction()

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

find_package(benchmark QUIET)
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  # Benchmarks may boot the firmware itself (the soak) and share the tests' support headers.
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,potlamp_platform,potlamp_app>")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endforeach()
