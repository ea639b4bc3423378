#ifndef ZPTEST_OTHERUSER_H
#define ZPTEST_OTHERUSER_H

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

class QProcess;

namespace ZPTest {

// Programs of the build tree run as the user nobody. The build tree may lie
// where nobody cannot go (a home folder of mode 0700), so the programs run
// from copies in a temporary folder under /tmp that every user can enter,
// with every shared object the library's build makes beside them. The folder
// goes with the object.
class NobodysPrograms
{
public:
    explicit NobodysPrograms(const QStringList &programs);

    // Why no program can run as another user here; empty when they can.
    static QString unavailableReason();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    // Starts the copy of the program (given as to the constructor) as nobody,
    // in the copies' folder.
    void start(QProcess *process, const QString &program, const QStringList &arguments) const;

private:
    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace ZPTest

// Declares NobodysPrograms variable(programs) in a test function; skips the
// rest of the test, saying why, where no program can run as another user.
#define ZPTEST_NOBODYS_PROGRAMS(variable, programs)                                            \
    if (const QString reason = ZPTest::NobodysPrograms::unavailableReason(); !reason.isEmpty()) \
        QSKIP(qPrintable(reason));                                                             \
    const ZPTest::NobodysPrograms variable(programs);                                          \
    QVERIFY2(variable.isValid(), qPrintable(variable.errorString()))

#endif // ZPTEST_OTHERUSER_H
