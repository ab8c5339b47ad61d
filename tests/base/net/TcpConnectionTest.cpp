#include "base/net/TcpConnection.h"

#include "base/common/Exception.h"

#include <gtest/gtest.h>

// This program never starts the library: no maker of connections is installed.
namespace Tessra {
namespace {

TEST(TcpConnectionTest, WithoutTheLibraryNoConnectionIsMade) {
    try {
        makeTcpConnection();
        ADD_FAILURE() << "a connection without a maker";
    } catch (Exception const& error) {
        EXPECT_EQ(error.getMessage(), String("No network connections: the library has not been started"));
    }
}

} // namespace
} // namespace Tessra
