#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The connection's timer needs an application, though no test runs its loop.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
