// Test entry shared by every test program: runs the tests, then ends the process at once, as
// the application does, without waiting for detached background threads (logo, device id,
// usage events) or racing them through static destructors.

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::fflush(nullptr);
    ::_exit(rc);
}
