#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "settings/file/settings_decoder.h"

namespace settings::file {
namespace {

struct Decoding {
  std::string yaml;
  base::MaybeError error;
};

// Types a plain scalar of 200,000 digits on a thread with a 256 KiB stack:
// no form of a value is matched by recursion over its characters.
TEST(SettingsDecoder, TypesALongScalarOnASmallStack) {
  Decoding decoding{"ToFile: " + std::string(200000, '1') + "\n", std::nullopt};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto& work = *static_cast<Decoding*>(argument);
        token::Configuration record;
        work.error = DecodeSettings(work.yaml, record);
        return nullptr;
      },
      &decoding);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
  ASSERT_TRUE(decoding.error);
  EXPECT_EQ(decoding.error->text,
            "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1111111...` into bool");
}

}  // namespace
}  // namespace settings::file
