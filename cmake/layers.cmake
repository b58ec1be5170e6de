# The platform's layers, one target each, for both builds. A layer sees only the headers of the
# contracts it is declared to use, so an include of a layer above it does not compile:
#
#   app      -> platform API (platform/include)
#   kernel   -> platform API, port contract (platform/port and the port's own folder)
#   cpu      -> platform API, port contract, core facts (platform/cpu)
#   drivers  -> platform API, port contract (register accessors, busy-wait), chip facts
#   bsp      -> platform API, port contract (board.h), drivers' interface
#
# Implementation layers never link each other: they call one another only through contracts,
# and each program links the layers it is made of (see host.cmake and board.cmake).
#
# Expects PORT_DIR (the port's folder) and POTLAMP_LAYER_KIND (STATIC on the host, where a test
# links only what it names; OBJECT on the board, where the image takes every object).

# Code that builds for both boards: no exceptions or RTTI.
set(POTLAMP_FIRMWARE_FLAGS -fno-exceptions -fno-rtti)

# Marks `target` as firmware: the firmware's flags, and printf is the platform's (see fio.h).
function(potlamp_firmware target)
  target_compile_options(${target} PRIVATE ${POTLAMP_FIRMWARE_FLAGS})
  target_compile_definitions(${target} PRIVATE POTLAMP_FIRMWARE)
endfunction()

set(PLATFORM_DIR ${CMAKE_SOURCE_DIR}/platform)

# Gives `target` the headers of `folder` under the name `as` ("cpu/cortex_m4_registers.h" for
# platform/cpu), without putting the repository's root itself on the include path: the folder is
# linked into a directory of the build that holds only what this target exports. So a layer
# cannot include a folder it was not given. (POTLAMP_INCLUDE_VIEWS: see the top-level list file.)
function(potlamp_export_folder_as target scope folder as)
  set(view ${POTLAMP_INCLUDE_VIEWS}/${target})
  get_filename_component(parent ${view}/${as} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${as} SYMBOLIC)
  target_include_directories(${target} ${scope} ${view})
endfunction()

# The same for each folder under its own path from the root ("sim/engine/machine.h").
function(potlamp_export_folders target scope)
  foreach(folder ${ARGN})
    potlamp_export_folder_as(${target} ${scope} ${folder} ${folder})
  endforeach()
endfunction()

# Contracts: headers only.
add_library(potlamp_api INTERFACE)
target_include_directories(potlamp_api INTERFACE ${PLATFORM_DIR}/include)

add_library(potlamp_port_contract INTERFACE)
target_include_directories(potlamp_port_contract INTERFACE ${PLATFORM_DIR}/port ${PORT_DIR})

add_library(potlamp_core_facts INTERFACE)
target_include_directories(potlamp_core_facts INTERFACE ${PLATFORM_DIR}/cpu)
# The same, named by their folder ("cpu/cortex_m4_registers.h"), for the simulated core.
add_library(potlamp_core_facts_by_folder INTERFACE)
potlamp_export_folder_as(potlamp_core_facts_by_folder INTERFACE platform/cpu cpu)

# The K64's facts: register map, interrupt numbers, memory map, clock limits (k64/*.h).
add_library(potlamp_chip_facts INTERFACE)
target_include_directories(potlamp_chip_facts INTERFACE ${PLATFORM_DIR}/chip)

# The board's facts (pins, console, clocks: bsp/twrk64f120m/board_facts.h, clock_setup.h), for the
# simulated board and the host program.
add_library(potlamp_board_facts INTERFACE)
potlamp_export_folder_as(potlamp_board_facts INTERFACE platform/bsp/twrk64f120m bsp/twrk64f120m)
target_link_libraries(potlamp_board_facts INTERFACE potlamp_chip_facts potlamp_api)

# What the board support installs from the drivers (serial_polled.h).
add_library(potlamp_driver_api INTERFACE)
target_include_directories(potlamp_driver_api INTERFACE ${PLATFORM_DIR}/drivers)

# Implementations.
file(GLOB KERNEL_SOURCES CONFIGURE_DEPENDS ${PLATFORM_DIR}/kernel/*.cpp)
add_library(potlamp_kernel ${POTLAMP_LAYER_KIND} ${KERNEL_SOURCES})
target_link_libraries(potlamp_kernel PRIVATE potlamp_api potlamp_port_contract)
potlamp_firmware(potlamp_kernel)

file(GLOB CPU_SOURCES CONFIGURE_DEPENDS ${PLATFORM_DIR}/cpu/*.cpp)
add_library(potlamp_cpu ${POTLAMP_LAYER_KIND} ${CPU_SOURCES})
target_link_libraries(potlamp_cpu PRIVATE potlamp_api potlamp_port_contract potlamp_core_facts)
potlamp_firmware(potlamp_cpu)

file(GLOB DRIVER_SOURCES CONFIGURE_DEPENDS ${PLATFORM_DIR}/drivers/*.cpp)
add_library(potlamp_drivers ${POTLAMP_LAYER_KIND} ${DRIVER_SOURCES})
target_link_libraries(potlamp_drivers PRIVATE potlamp_api potlamp_port_contract potlamp_chip_facts)
potlamp_firmware(potlamp_drivers)

# The board support without the board's C main (the host program has its own).
file(GLOB BSP_SOURCES CONFIGURE_DEPENDS ${PLATFORM_DIR}/bsp/twrk64f120m/*.cpp)
list(FILTER BSP_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(potlamp_bsp ${POTLAMP_LAYER_KIND} ${BSP_SOURCES})
target_link_libraries(potlamp_bsp PRIVATE potlamp_api potlamp_port_contract potlamp_chip_facts potlamp_driver_api)
potlamp_firmware(potlamp_bsp)

# The deliverable `main`: the relocatable object of app/main.cpp alone.
add_library(main OBJECT ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(main PRIVATE potlamp_api)
potlamp_firmware(main)

file(GLOB APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(FILTER APP_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(potlamp_app ${POTLAMP_LAYER_KIND} ${APP_SOURCES})
target_include_directories(potlamp_app PUBLIC ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(potlamp_app PUBLIC potlamp_api)
potlamp_firmware(potlamp_app)
