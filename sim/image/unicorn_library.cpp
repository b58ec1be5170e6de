#include "sim/image/unicorn_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace potlamp::sim::image {

namespace {

template <typename Function>
bool resolve(void *handle, const char *name, Function *to, std::string *missing) {
  *to = reinterpret_cast<Function>(dlsym(handle, name));
  if (*to == nullptr && missing->empty()) *missing = name;
  return *to != nullptr;
}

std::string install_hint() {
  return "; image mode needs the Unicorn engine: install the package libunicorn2 (libunicorn-dev to build "
         "potlamp)";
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
  resolve(handle, "uc_mem_map", &library.mem_map, &missing);
  resolve(handle, "uc_mmio_map", &library.mmio_map, &missing);
  resolve(handle, "uc_mem_read", &library.mem_read, &missing);
  resolve(handle, "uc_mem_write", &library.mem_write, &missing);
  resolve(handle, "uc_reg_read", &library.reg_read, &missing);
  resolve(handle, "uc_reg_read_batch", &library.reg_read_batch, &missing);
  resolve(handle, "uc_reg_write", &library.reg_write, &missing);
  if (!missing.empty()) {
    dlclose(handle);
    *why =
        std::string(file) + " has no function " + missing + ": it is not a Unicorn 2 engine" + install_hint();
    return std::nullopt;
  }
  // The handle stays open for the life of the process: engines and their hooks point into it.
  return library;
}

const UnicornLibrary *unicorn_library(std::string *why) {
  static std::string reason;
  static const std::optional<UnicornLibrary> library = open_unicorn_library(kUnicornSoname, &reason);
  if (!library && why != nullptr) *why = reason;
  return library ? &*library : nullptr;
}

namespace {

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

void check_engine(uc_err err, const char *what) {
  if (err == UC_ERR_OK) return;
  std::fprintf(stderr, "potlamp: the Unicorn engine failed (%s): %s\n", what, unicorn().strerror(err));
  std::abort();
}

}  // namespace potlamp::sim::image
