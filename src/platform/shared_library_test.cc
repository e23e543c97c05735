/*
 * Opens the real C library by its glibc name and binds a function from it, then checks the failure
 * texts for an absent library and an absent symbol.
 */
#include "platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace velkorin::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SharedLibraryTest, BindsAFunctionOfALibraryOpenedByItsSoname) {
  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().Text();
  // Bind deduces Fn from this pointer's type, so the call below needs no cast.
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(libc->Bind("strlen", length));
  EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibraryTest, FailuresNameTheLibraryAndWhatIsMissing) {
  auto missing = SharedLibrary::Open("libvelkorin-absent.so.0");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Text(), StartsWith("cannot load libvelkorin-absent.so.0: "));
  EXPECT_THAT(missing.error().Text(), HasSubstr("No such file"));

  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc);
  void (*absent)() = nullptr;
  auto bound = libc->Bind("velkorin_no_such_function", absent);
  ASSERT_FALSE(bound);
  EXPECT_THAT(bound.error().Text(), StartsWith("cannot load libc.so.6: "));
  EXPECT_THAT(bound.error().Text(), HasSubstr("velkorin_no_such_function"));
  // A failed Bind returns before it assigns, so the caller's pointer keeps its value.
  EXPECT_EQ(absent, nullptr);
}

}  // namespace
}  // namespace velkorin::platform
