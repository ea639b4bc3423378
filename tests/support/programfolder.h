#ifndef ZPTEST_PROGRAMFOLDER_H
#define ZPTEST_PROGRAMFOLDER_H

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <functional>

namespace ZPTest {

// A program copied into a temporary folder of its own: what the library finds
// beside the program there is what the test puts there.
class ProgramCopy
{
public:
    explicit ProgramCopy(const QString &program);

    bool isValid() const { return m_valid; }
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Runs the copy with the arguments, from another working folder, and
    // gives its standard output; false when it does not end normally with 0.
    bool run(const QStringList &arguments, QByteArray *output) const;

private:
    QTemporaryDir m_dir;
    QString m_program;
    bool m_valid = false;
};

// Runs the test program from a copy of itself in a temporary folder, so that
// everything it keeps beside the program (settings, downloads, cache) is its
// own and goes away afterwards. In the copy, run is called with the arguments.
int runInTemporaryProgramFolder(int argc, char **argv, const std::function<int(int, char **)> &run);

} // namespace ZPTest

// Like QTEST_APPLESS_MAIN with the given application class, from a temporary
// program folder.
#define ZPTEST_PROGRAM_FOLDER_MAIN_WITH(Application, TestObject)                    \
    int main(int argc, char **argv)                                                 \
    {                                                                               \
        return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) { \
            Application app(c, v);                                                  \
            TestObject test;                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                              \
            return QTest::qExec(&test, c, v);                                       \
        });                                                                         \
    }

// Like QTEST_GUILESS_MAIN, from a temporary program folder.
#define ZPTEST_PROGRAM_FOLDER_MAIN(TestObject) ZPTEST_PROGRAM_FOLDER_MAIN_WITH(QCoreApplication, TestObject)

#endif // ZPTEST_PROGRAMFOLDER_H
