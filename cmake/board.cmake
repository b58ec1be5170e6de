# Board build (POTLAMP_BOARD=board, toolchain cmake/arm-none-eabi.cmake):
#   potlamp.elf / .bin / .srec / .map / .size.txt  the image for the TWR-K64F120M
#   main.o                                         the deliverable `main` object, cross-built
#   conformance_mps2.elf                           the kernel conformance program for QEMU's
#                                                  mps2-an386, with the same kernel and port
#   conformance_k64.elf                            the same program for the TWR-K64F120M, with
#                                                  its start-up and console (for potlamp --image)
#   busy_loop_k64.elf                              a CPU-bound program for image mode's benchmark
# Never sim/ or platform/port/host/.

set(TARGET_DIR ${CMAKE_SOURCE_DIR}/target)
set(PORT_DIR ${CMAKE_SOURCE_DIR}/platform/port/cortex_m4)

set(POTLAMP_LAYER_KIND OBJECT)
include(cmake/layers.cmake)

# The Cortex-M4 port: PendSV switch, BASEPRI masking, exception entry.
file(GLOB PORT_SOURCES CONFIGURE_DEPENDS ${PORT_DIR}/*.cpp ${PORT_DIR}/*.S)
add_library(potlamp_port_cortex_m4 OBJECT ${PORT_SOURCES})
target_link_libraries(potlamp_port_cortex_m4 PRIVATE potlamp_api potlamp_port_contract)
potlamp_firmware(potlamp_port_cortex_m4)

# The run-time start-up both images share (data and bss set-up, the C library's stubs, the
# semihosting exit of test programs).
add_library(potlamp_startup OBJECT ${TARGET_DIR}/startup.cpp ${TARGET_DIR}/newlib_stubs.cpp
  ${TARGET_DIR}/semihosting.cpp)
target_include_directories(potlamp_startup PRIVATE ${PLATFORM_DIR})
target_link_libraries(potlamp_startup PRIVATE potlamp_api potlamp_port_contract)
potlamp_firmware(potlamp_startup)

file(GLOB K64_SOURCES CONFIGURE_DEPENDS ${TARGET_DIR}/k64/*.cpp)
file(GLOB MPS2_SOURCES CONFIGURE_DEPENDS ${TARGET_DIR}/mps2/*.cpp)

# Links `target` with the linker script `script` (which includes target/cortex_m_sections.ld)
# and writes its link map next to it.
function(potlamp_board_image target script)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS
    "${script};${TARGET_DIR}/cortex_m_sections.ld;${PLATFORM_DIR}/chip/k64/memory.ld")
  # What both images share: the kernel, the Cortex-M4 code, the port and the start-up.
  target_link_libraries(${target} PRIVATE potlamp_kernel potlamp_cpu potlamp_port_cortex_m4 potlamp_startup)
  target_include_directories(${target} PRIVATE ${PLATFORM_DIR} ${TARGET_DIR})
  target_link_libraries(${target} PRIVATE potlamp_api potlamp_port_contract potlamp_chip_facts)
  potlamp_firmware(${target})
  target_link_options(${target} PRIVATE
    -T${script} -L${TARGET_DIR} -L${PLATFORM_DIR}/chip/k64 -Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map -Wl,--print-memory-usage)
endfunction()

# The application passes uint32_t values to "%d" and "%x" in its fixed report texts. Here
# uint32_t is unsigned long, as wide as int, so -Wformat would flag only the type's name; the
# host build (uint32_t is unsigned int) keeps checking the very same formats.
set_source_files_properties(${APP_SOURCES} ${CMAKE_SOURCE_DIR}/app/main.cpp PROPERTIES COMPILE_OPTIONS -Wno-format)

add_executable(potlamp $<TARGET_OBJECTS:main> ${PLATFORM_DIR}/bsp/twrk64f120m/main.cpp ${K64_SOURCES})
target_link_libraries(potlamp PRIVATE potlamp_app potlamp_drivers potlamp_bsp)
potlamp_board_image(potlamp ${TARGET_DIR}/k64/k64f120m.ld)
add_custom_command(TARGET potlamp POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary potlamp.elf potlamp.bin
  COMMAND ${CMAKE_OBJCOPY} -O srec potlamp.elf potlamp.srec
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:main> main.o
  COMMAND sh -c "${CMAKE_SIZE} -A -d potlamp.elf > potlamp.size.txt"
  COMMAND ${CMAKE_SIZE} potlamp.elf
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/potlamp.bin ${CMAKE_BINARY_DIR}/potlamp.srec ${CMAKE_BINARY_DIR}/main.o
             ${CMAKE_BINARY_DIR}/potlamp.size.txt
  VERBATIM)

# The conformance program, ending the emulator run with its verdict.
set(CONFORMANCE_SOURCES ${TARGET_DIR}/conformance/conformance.cpp ${TARGET_DIR}/conformance/semihosting_finish.cpp)

# On the mps2-an386, with that board's own support (platform/bsp/mps2_an386).
file(GLOB MPS2_BSP_SOURCES CONFIGURE_DEPENDS ${PLATFORM_DIR}/bsp/mps2_an386/*.cpp)
add_executable(conformance_mps2 ${MPS2_SOURCES} ${MPS2_BSP_SOURCES} ${CONFORMANCE_SOURCES})
target_compile_definitions(conformance_mps2 PRIVATE POTLAMP_BOARD_NAME="MPS2-AN386")
potlamp_board_image(conformance_mps2 ${TARGET_DIR}/mps2/mps2_an386.ld)

# On the TWR-K64F120M: the board's own start-up, clock set-up, board support and console driver.
add_executable(conformance_k64 ${CONFORMANCE_SOURCES} ${PLATFORM_DIR}/bsp/twrk64f120m/main.cpp ${K64_SOURCES})
target_link_libraries(conformance_k64 PRIVATE potlamp_drivers potlamp_bsp)
potlamp_board_image(conformance_k64 ${TARGET_DIR}/k64/k64f120m.ld)

# A program that never sleeps, for the image-mode benchmark (bench/image_speed.cpp).
add_executable(busy_loop_k64 ${TARGET_DIR}/bench/busy_loop.cpp ${K64_SOURCES})
potlamp_board_image(busy_loop_k64 ${TARGET_DIR}/k64/k64f120m.ld)

# Firmwares that misuse the kernel, and one that uses a known depth of its stack, for image mode's
# tests of the seam to the image's kernel (tests/image_board/firmware/).
foreach(firmware sw2_delay stack_overflow stack_depth startup_failure)
  add_executable(${firmware}_k64 ${CMAKE_SOURCE_DIR}/tests/image_board/firmware/${firmware}.cpp
    ${PLATFORM_DIR}/bsp/twrk64f120m/main.cpp ${K64_SOURCES})
  target_link_libraries(${firmware}_k64 PRIVATE potlamp_drivers potlamp_bsp)
  potlamp_board_image(${firmware}_k64 ${TARGET_DIR}/k64/k64f120m.ld)
endforeach()

# The board image built with link-time optimisation (potlamp_lto.elf): every source of
# potlamp.elf compiled again into one target, so that the layers' objects stay as they are.
# Image mode must see its task switches, kernel errors and halts all the same (image_seam.h).
get_target_property(PORT_LTO_SOURCES potlamp_port_cortex_m4 SOURCES)
add_executable(potlamp_lto ${CMAKE_SOURCE_DIR}/app/main.cpp ${APP_SOURCES} ${KERNEL_SOURCES} ${CPU_SOURCES}
  ${DRIVER_SOURCES} ${BSP_SOURCES} ${PORT_LTO_SOURCES} ${TARGET_DIR}/startup.cpp ${TARGET_DIR}/newlib_stubs.cpp
  ${TARGET_DIR}/semihosting.cpp ${PLATFORM_DIR}/bsp/twrk64f120m/main.cpp ${K64_SOURCES})
set_target_properties(potlamp_lto PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
target_include_directories(potlamp_lto PRIVATE ${PLATFORM_DIR}/include ${PLATFORM_DIR}/port ${PORT_DIR}
  ${PLATFORM_DIR}/cpu ${PLATFORM_DIR}/chip ${PLATFORM_DIR}/drivers ${CMAKE_SOURCE_DIR}/app)
set_target_properties(potlamp_lto PROPERTIES SUFFIX .elf LINK_DEPENDS
  "${TARGET_DIR}/k64/k64f120m.ld;${TARGET_DIR}/cortex_m_sections.ld;${PLATFORM_DIR}/chip/k64/memory.ld")
target_include_directories(potlamp_lto PRIVATE ${PLATFORM_DIR} ${TARGET_DIR})
potlamp_firmware(potlamp_lto)
target_link_options(potlamp_lto PRIVATE -T${TARGET_DIR}/k64/k64f120m.ld -L${TARGET_DIR} -L${PLATFORM_DIR}/chip/k64
  -Wl,-Map=${CMAKE_BINARY_DIR}/potlamp_lto.map)
add_custom_command(TARGET potlamp_lto POST_BUILD
  COMMAND sh -c "${CMAKE_SIZE} -A -d potlamp_lto.elf > potlamp_lto.size.txt"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} BYPRODUCTS ${CMAKE_BINARY_DIR}/potlamp_lto.size.txt VERBATIM)
