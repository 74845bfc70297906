/*
 * Death tests check that fatalError stops the process, printing "Fatal error" and any message
 * given.
 */
#include <gtest/gtest.h>

#include "foundation/FatalError.h"

namespace {

TEST(FatalError, StopsWithItsMessageOrTheBareLine) {
    EXPECT_DEATH(fatalError("the outlet \"x\" is not connected"), "Fatal error: the outlet \"x\" is not connected");
    EXPECT_DEATH(fatalError(), "Fatal error");
}

}  // namespace
