// Image mode opens the engine's library at its first use: a missing library or one without the
// engine's functions is refused with the reason and the package to install.
#include "sim/image/unicorn_library.h"

#include <gtest/gtest.h>

#include <string>

namespace potlamp::test {
namespace {

using sim::image::open_unicorn_library;

TEST(UnicornLibrary, TheInstalledEngineOpensWithEveryFunction) {
  std::string why;
  const sim::image::UnicornLibrary *library = sim::image::unicorn_library(&why);
  ASSERT_NE(library, nullptr) << why;
  EXPECT_EQ(sim::image::unicorn_library(), library);  // opened once
  EXPECT_STREQ(library->strerror(UC_ERR_OK), "OK (UC_ERR_OK)");
}

TEST(UnicornLibrary, AMissingOrForeignLibraryIsRefusedWithThePackageToInstall) {
  struct Case {
    const char *file;
    const char *reason;
  };
  for (const Case &c :
       {Case{"libpotlamp-no-such-engine.so.2", "cannot load libpotlamp-no-such-engine.so.2 ("},
        Case{"libc.so.6", "libc.so.6 has no function uc_open"}}) {
    std::string why;
    EXPECT_FALSE(open_unicorn_library(c.file, &why)) << c.file;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_NE(why.find("install the package libunicorn2"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace potlamp::test
