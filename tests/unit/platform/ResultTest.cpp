// The errno helpers every platform file builds its errors with: the text is the system's own,
// from strerror_r, whichever of its two forms the C library declares.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/Result.h"

namespace quibnet {
namespace {

TEST(ErrnoErrorTest, TextsAreTheSystemsInEachForm) {
    struct Case {
        Error error;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {errnoError(ENOENT), "No such file or directory", ENOENT},
        {errnoError("eventfd", EMFILE), "eventfd: Too many open files", EMFILE},
        {errnoError("Cannot open", "/run/x.lock", EACCES), "Cannot open /run/x.lock: Permission denied", EACCES},
        // A value the system has no text for still says which it was.
        {errnoError(123456), "Unknown error 123456", 123456},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text, c.text);
        EXPECT_EQ(c.error.code, c.code) << c.text;
    }
    EXPECT_EQ(errnoText(EINVAL), "Invalid argument");
}

}  // namespace
}  // namespace quibnet
