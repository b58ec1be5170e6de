// The flash configuration field at 0x400..0x40F, which the K64 reads at reset: backdoor key and
// program flash protection all ones (no key, nothing protected), FSEC 0xFE (unsecured, mass erase
// allowed), FOPT, FEPROT and FDPROT all ones (their defaults).
#include <cstdint>

[[gnu::used, gnu::section(".flash_config")]] constinit const std::uint8_t flash_config[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // backdoor comparison key
    0xFF, 0xFF, 0xFF, 0xFF,                          // FPROT3..FPROT0
    0xFE,                                            // FSEC
    0xFF,                                            // FOPT
    0xFF,                                            // FEPROT
    0xFF,                                            // FDPROT
};
