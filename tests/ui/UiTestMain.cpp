#include <gtest/gtest.h>

#include <QApplication>

// Our own main instead of gtest_main's: Qt classes need the application object. The offscreen
// platform is set here as well as by CTest, so the test list made at discovery time works too.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
