# Profile-guided optimisation of the host build: the simulator's hot paths (exception delivery,
# the event loop, the register bus, the writers) are a few short functions called hundreds of
# times a simulated second, and a profile of a real run lays them out and inlines them better
# (about 1.4 times the speed here).
#
# With POTLAMP_PGO on, the build first configures this same source tree again in
# <build>/pgo/build with POTLAMP_PGO_GENERATE_DIR set, builds an instrumented potlamp there,
# runs it on the examples (cmake/pgo_train.cmake: a few seconds), and then compiles every target
# of this build with the profile. The training runs in virtual time, so the profile is the same
# on every machine with the same compiler, but for the waits between the run's thread and the
# writers' (the counters are updated atomically, since the writers run on threads of their own).

option(POTLAMP_PGO "Optimise with a profile from a training run of the examples (host build)" OFF)
set(POTLAMP_PGO_GENERATE_DIR "" CACHE PATH "Instrument the build, writing its profile here (set by the training build)")

if(POTLAMP_PGO AND CMAKE_CROSSCOMPILING)
  message(STATUS "Profile-guided build off: the training run cannot run on this machine")
  set(POTLAMP_PGO OFF)
endif()

if(POTLAMP_PGO_GENERATE_DIR)
  # Profile file names are taken relative to the build folder, so they match in the other build.
  add_compile_options(-fprofile-generate=${POTLAMP_PGO_GENERATE_DIR} -fprofile-update=prefer-atomic
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  add_link_options(-fprofile-generate=${POTLAMP_PGO_GENERATE_DIR})
elseif(POTLAMP_PGO)
  include(ExternalProject)
  set(PGO_DIR ${CMAKE_BINARY_DIR}/pgo)
  # Code that the training never runs (tests, benchmarks) is optimised as without a profile.
  add_compile_options(-fprofile-use=${PGO_DIR}/profile -fprofile-partial-training
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR} -Wno-missing-profile)
  # Once the profile has inlined libstdc++'s string concatenation, GCC 12's link-time pass reports
  # impossible copy sizes in it (a known false positive); the build without a profile (sanitize)
  # keeps the warning.
  add_link_options(-Wno-stringop-overflow)
endif()

# What the packages found decide in the code: a profile fits only code compiled as it was in the
# training build, so that build is configured with the same results (valgrind's client requests
# in the context switch, for one, change its functions' shape), and configured again when they
# change. Without that, a build that found valgrind only later stopped for good with
# -Werror=coverage-mismatch.
set(POTLAMP_PGO_PACKAGE_RESULTS VALGRIND_FOUND VALGRIND_VERSION UNICORN_VERSION RE2_VERSION)

function(potlamp_pgo_package_results var)
  set(results)
  foreach(name ${POTLAMP_PGO_PACKAGE_RESULTS})
    list(APPEND results "${name}=${${name}}")
  endforeach()
  list(JOIN results "," joined)
  set(${var} "${joined}" PARENT_SCOPE)
endfunction()

# Every target that compiles code waits for the profile (call once every target exists). In the
# training build: checks that it found what the build it trains for found
# (POTLAMP_PGO_PACKAGES, set by that build).
function(potlamp_pgo_wait_for_profile)
  potlamp_pgo_package_results(results)
  if(POTLAMP_PGO_GENERATE_DIR AND POTLAMP_PGO_PACKAGES AND NOT POTLAMP_PGO_PACKAGES STREQUAL results)
    message(FATAL_ERROR "The training build found other packages than the build it trains for:\n"
      "  here:  ${results}\n  there: ${POTLAMP_PGO_PACKAGES}\n"
      "That build keeps what it found in its CMakeCache.txt: remove the file and configure it again.")
  endif()
  if(NOT POTLAMP_PGO OR POTLAMP_PGO_GENERATE_DIR)
    return()
  endif()
  set(PGO_POTLAMP ${PGO_DIR}/build/tools/potlamp/potlamp)
  if(CMAKE_GENERATOR MATCHES "Make")
    set(PGO_BUILD_COMMAND $(MAKE) potlamp)  # shares this build's job slots
  else()
    set(PGO_BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target potlamp)
  endif()
  ExternalProject_Add(potlamp_pgo_instrumented
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${PGO_DIR}/build
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=${CMAKE_INTERPROCEDURAL_OPTIMIZATION}
      -DPOTLAMP_BOARD=host
      -DPOTLAMP_PGO=OFF
      -DPOTLAMP_PGO_GENERATE_DIR=${PGO_DIR}/profile
      -DPOTLAMP_INCLUDE_VIEWS=${POTLAMP_INCLUDE_VIEWS}
      -DPOTLAMP_PGO_PACKAGES=${results}
    BUILD_COMMAND ${PGO_BUILD_COMMAND}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${PGO_POTLAMP}
    INSTALL_COMMAND "")
  add_custom_command(OUTPUT ${PGO_DIR}/trained.stamp
    COMMAND ${CMAKE_COMMAND} -DPOTLAMP=${PGO_POTLAMP} -DEXAMPLES=${CMAKE_SOURCE_DIR}/examples
            -DPROFILE_DIR=${PGO_DIR}/profile -DWORK_DIR=${PGO_DIR}/work -P ${CMAKE_SOURCE_DIR}/cmake/pgo_train.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${PGO_DIR}/trained.stamp
    DEPENDS potlamp_pgo_instrumented ${PGO_POTLAMP} ${CMAKE_SOURCE_DIR}/cmake/pgo_train.cmake
    COMMENT "Training run of the examples for the profile-guided build"
    VERBATIM)
  add_custom_target(potlamp_pgo_profile DEPENDS ${PGO_DIR}/trained.stamp)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
        add_dependencies(${target} potlamp_pgo_profile)
      endif()
    endforeach()
  endwhile()
endfunction()
