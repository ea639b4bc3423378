#ifndef ZPTEST_PROGRAMFOLDER_H
#define ZPTEST_PROGRAMFOLDER_H

#include <functional>

namespace ZPTest {

// Runs the test program from a copy of itself in a temporary folder, so that
// everything it keeps beside the program (settings, downloads, cache) is its
// own and goes away afterwards. In the copy, run is called with the arguments.
int runInTemporaryProgramFolder(int argc, char **argv, const std::function<int(int, char **)> &run);

} // namespace ZPTest

// Like QTEST_GUILESS_MAIN, from a temporary program folder.
#define ZPTEST_PROGRAM_FOLDER_MAIN(TestObject)                                      \
    int main(int argc, char **argv)                                                 \
    {                                                                               \
        return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) { \
            QCoreApplication app(c, v);                                             \
            TestObject test;                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                              \
            return QTest::qExec(&test, c, v);                                       \
        });                                                                         \
    }

#endif // ZPTEST_PROGRAMFOLDER_H
