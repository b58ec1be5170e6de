// Image mode opens the engine's library at its first use: a missing library, one without the
// engine's functions or one older than 2.1 is refused with the reason and how to get the engine.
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
  EXPECT_GE(library->version(nullptr, nullptr), sim::image::kUnicornMinimumVersion);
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
    EXPECT_NE(why.find("install the package libunicorn2t64 2.1 or newer"), std::string::npos) << why;
  }
}

// The system's own libunicorn.so.2, found by its soname: on Debian 12 that is 2.0.1, which the
// build's fetched 2.1 must win over.
TEST(UnicornLibrary, AnEngineOlderThan21IsRefusedWithItsVersion) {
  std::string why;
  if (open_unicorn_library(sim::image::kUnicornSoname, &why))
    GTEST_SKIP() << "the system's engine is 2.1 or newer";
  if (why.find("cannot load") != std::string::npos) GTEST_SKIP() << "no system engine: " << why;
  EXPECT_NE(why.find("libunicorn.so.2 is Unicorn 2.0."), std::string::npos) << why;
  EXPECT_NE(why.find("scripts/demo.sh fetches"), std::string::npos) << why;
}

}  // namespace
}  // namespace potlamp::test
