// A hostsim::Result as GoogleTest reads it: `ASSERT_TRUE(testsupport::Succeeded(file.Open(path)))`
// fails with the result's reason.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Result.h"

namespace testsupport {

template <typename T>
::testing::AssertionResult Succeeded(const hostsim::Result<T, std::string>& result) {
    if (result) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << result.Why();
}

}  // namespace testsupport
