#include "sim/image/unicorn_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace potlamp::sim::image {

namespace {

// Stores null for an absent symbol and lets the caller go on; `missing` keeps the first absent
// name, so with uc_ctl and uc_hook_add both absent it stays "uc_ctl".
template <typename Function>
bool resolve(void *handle, const char *name, Function *to, std::string *missing) {
  *to = reinterpret_cast<Function>(dlsym(handle, name));
  if (*to == nullptr && missing->empty()) *missing = name;
  return *to != nullptr;
}

std::string install_hint() {
  return "; image mode needs the Unicorn engine 2.1 or newer: scripts/demo.sh fetches Debian 13's into "
         "build/deps, "
         "or install the package libunicorn2t64 2.1 or newer (libunicorn-dev to build potlamp)";
}

std::string version_text(unsigned version) {
  return std::to_string(version >> 24) + "." + std::to_string(version >> 16 & 0xFFu) + "." +
         std::to_string(version >> 8 & 0xFFu);
}

}  // namespace

std::optional<UnicornLibrary> open_unicorn_library(const char *file, std::string *why) {
  void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = dlerror();
    *why = std::string("cannot load ") + file + " (" + (reason != nullptr ? reason : "no reason given") +
           ")" + install_hint();
    return std::nullopt;
  }
  UnicornLibrary library{};
  std::string missing;
  resolve(handle, "uc_open", &library.open, &missing);
  resolve(handle, "uc_close", &library.close, &missing);
  resolve(handle, "uc_ctl", &library.ctl, &missing);
  resolve(handle, "uc_strerror", &library.strerror, &missing);
  resolve(handle, "uc_emu_start", &library.emu_start, &missing);
  resolve(handle, "uc_emu_stop", &library.emu_stop, &missing);
  resolve(handle, "uc_hook_add", &library.hook_add, &missing);
  resolve(handle, "uc_hook_del", &library.hook_del, &missing);
  resolve(handle, "uc_mem_map", &library.mem_map, &missing);
  resolve(handle, "uc_mmio_map", &library.mmio_map, &missing);
  resolve(handle, "uc_mem_read", &library.mem_read, &missing);
  resolve(handle, "uc_mem_write", &library.mem_write, &missing);
  resolve(handle, "uc_reg_read", &library.reg_read, &missing);
  resolve(handle, "uc_reg_read_batch", &library.reg_read_batch, &missing);
  resolve(handle, "uc_reg_write", &library.reg_write, &missing);
  resolve(handle, "uc_reg_write_batch", &library.reg_write_batch, &missing);
  resolve(handle, "uc_version", &library.version, &missing);
  if (!missing.empty()) {
    dlclose(handle);
    *why =
        std::string(file) + " has no function " + missing + ": it is not a Unicorn 2 engine" + install_hint();
    return std::nullopt;
  }
  const unsigned version = library.version(nullptr, nullptr);
  if (version < kUnicornMinimumVersion) {
    dlclose(handle);
    *why = std::string(file) + " is Unicorn " + version_text(version) + install_hint();
    return std::nullopt;
  }
  // The handle stays open for the life of the process: engines and their hooks point into it.
  return library;
}

namespace {

std::optional<UnicornLibrary> open_configured(std::string *why) {
#ifdef POTLAMP_UNICORN_LIBRARY
  if (auto library = open_unicorn_library(POTLAMP_UNICORN_LIBRARY, why)) return library;
  std::string configured = *why;
  if (auto library = open_unicorn_library(kUnicornSoname, why)) return library;
  *why = configured;  // the file the build was made for says more than the soname's fallback
  return std::nullopt;
#else
  return open_unicorn_library(kUnicornSoname, why);
#endif
}

}  // namespace

const UnicornLibrary *unicorn_library(std::string *why) {
  static std::string reason;
  static const std::optional<UnicornLibrary> library = open_configured(&reason);
  if (!library && why != nullptr) *why = reason;
  return library ? &*library : nullptr;
}

namespace {

// The reference points into the static inside unicorn_library(), so it stays valid after this
// returns.
const UnicornLibrary &loaded_or_abort() {
  std::string why;
  if (const UnicornLibrary *library = unicorn_library(&why)) return *library;
  std::fprintf(stderr, "potlamp: %s\n", why.c_str());
  std::abort();
}

}  // namespace

const UnicornLibrary &unicorn() {
  static const UnicornLibrary &library = loaded_or_abort();  // one guard load per call after the first
  return library;
}

#if defined(__SANITIZE_ADDRESS__)
// Unicorn 2.1.1 leaks 32 bytes at each uc_close of an engine that has run (measured; 2.0.1 did
// not): LeakSanitizer is told to pass over the engine's own allocations, and reports ours.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libunicorn.so.2\n";
}
// ... without the list of suppressions used at exit, which would follow potlamp's own last line
// on standard error.
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
#endif

void check_engine(uc_err err, const char *what) {
  if (err == UC_ERR_OK) return;
  std::fprintf(stderr, "potlamp: the Unicorn engine failed (%s): %s\n", what, unicorn().strerror(err));
  std::abort();
}

}  // namespace potlamp::sim::image
