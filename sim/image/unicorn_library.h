// The Unicorn engine's C functions that image mode calls, from libunicorn loaded at its first
// use. A run without --image never maps the library: binding its ~23,000 symbols (the Debian
// build is linked BIND_NOW) is about half of a plain run's start-up. The header still comes from
// libunicorn-dev, for the types and constants. Image mode needs Unicorn 2.1 or newer: 2.0 takes
// a slow path on every store to RAM.
#pragma once

#include <unicorn/unicorn.h>

#include <optional>
#include <string>

namespace potlamp::sim::image {

struct UnicornLibrary {
  decltype(&::uc_open) open;
  decltype(&::uc_close) close;
  decltype(&::uc_ctl) ctl;
  decltype(&::uc_strerror) strerror;
  decltype(&::uc_emu_start) emu_start;
  decltype(&::uc_emu_stop) emu_stop;
  decltype(&::uc_hook_add) hook_add;
  decltype(&::uc_hook_del) hook_del;
  decltype(&::uc_mem_map) mem_map;
  decltype(&::uc_mmio_map) mmio_map;
  decltype(&::uc_mem_read) mem_read;
  decltype(&::uc_mem_write) mem_write;
  decltype(&::uc_reg_read) reg_read;
  decltype(&::uc_reg_read_batch) reg_read_batch;
  decltype(&::uc_reg_write) reg_write;
  decltype(&::uc_reg_write_batch) reg_write_batch;
  decltype(&::uc_version) version;
};

// Unicorn 2's soname: what linking -lunicorn would have recorded.
inline constexpr const char *kUnicornSoname = "libunicorn.so.2";
// The oldest engine image mode accepts, as uc_version() numbers it (major << 24 | minor << 16).
inline constexpr unsigned kUnicornMinimumVersion = 2u << 24 | 1u << 16;

// Opens `file`, resolves every function above and checks the engine's version; nothing, and the
// reason in *why (the file, the loader's own message or the version, and how to get the engine),
// when the file or a function is missing or the engine is older than the minimum.
std::optional<UnicornLibrary> open_unicorn_library(const char *file, std::string *why);

// The process's engine library, opened at the first call; later calls give the first answer.
// The library the build was configured with (its full path) comes first, so a system's older
// libunicorn.so.2 cannot take its place; the soname only when that file is gone.
const UnicornLibrary *unicorn_library(std::string *why = nullptr);

// The engine's functions, for code that runs once image mode has started. Without the library
// it prints the reason and aborts: potlamp checks unicorn_library() before it builds a core.
const UnicornLibrary &unicorn();

// For the engine calls that only a broken installation fails: prints what failed, with the
// engine's reason, and aborts unless `err` is UC_ERR_OK.
void check_engine(uc_err err, const char *what);

}  // namespace potlamp::sim::image
