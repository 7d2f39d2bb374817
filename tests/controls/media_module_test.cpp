// Films and sounds play through the media module, loaded by the first player: it lies
// where the programs look for it, and one that cannot be loaded gives the reason.
#include <gtest/gtest.h>

#include <string>

#include "controls/qt/media_backend.h"
#include "support/qt_app.h"

namespace vorn::controls {
namespace {

TEST(MediaModule, FoundBesideTheProgramOrRefusedWithTheReason) {
  testkit::EnsureQtApp();
  std::string error;
  const MediaModule* module = LoadedMediaModule(&error);
  ASSERT_TRUE(module) << error;
  const std::unique_ptr<MediaBackend> player = module->NewPlayer(false, {});
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->Player());

  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"/nonexistent/vorn_media.so",
       "the media module /nonexistent/vorn_media.so cannot be loaded"},
      {"libz.so.1", "it has no vorn_media_module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(LoadMediaModule(c.path, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vorn::controls
