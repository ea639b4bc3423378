#ifndef ZPCORE_TESTS_DESCRIPTORS_H
#define ZPCORE_TESTS_DESCRIPTORS_H

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace ZPTest {

// Lets the process open `free` more descriptors, counted above the highest
// one open, and keeps the limit it had in `saved`; false when the limit
// cannot be set. Each descriptor test runs in a child process: the lowered
// limit must not reach the test itself.
inline bool allowDescriptors(int free, rlim_t *saved)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    *saved = limit.rlim_cur;
    const QStringList open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    int highest = 2;
    for (const QString &fd : open)
        highest = qMax(highest, fd.toInt());
    limit.rlim_cur = rlim_t(highest + 1 + free);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

inline bool restoreDescriptors(rlim_t saved)
{
    rlimit limit;
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && (limit.rlim_cur = saved, ::setrlimit(RLIMIT_NOFILE, &limit) == 0);
}

// Enough for every call of the descriptor tests to find what it needs.
const int mostDescriptors = 16;

// Runs `call` with 0, 1, 2... mostDescriptors descriptors left to open and
// prints what each try gave, one line each; `prepare` runs before each try
// and `after` once the descriptors are back, its text added to the line.
// The child's exit code: 0, or 3 when the limit cannot be set.
inline int printShortOfDescriptors(const std::function<QString()> &call,
                                   const std::function<void()> &prepare = [] {},
                                   const std::function<QString(const QString &)> &after =
                                       [](const QString &) { return QString(); })
{
    for (int free = 0; free <= mostDescriptors; ++free) {
        prepare();
        rlim_t saved = 0;
        if (!allowDescriptors(free, &saved))
            return 3;
        const QString result = call();
        if (!restoreDescriptors(saved))
            return 3;
        std::printf("%s\n", qPrintable(result + after(result)));
    }
    return 0;
}

// Runs this test program as the descriptor test's child with `arguments` and
// checks its lines: each is the call's own `answer` or `outOfDescriptors`,
// the first try runs out and the last one answers. Empty when all holds,
// else what went wrong.
inline QString checkShortOfDescriptors(const QStringList &arguments, const QString &answer,
                                       const QString &outOfDescriptors)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QStringLiteral("the child failed: exit code %1").arg(child.exitCode());
    const QStringList results = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                         Qt::SkipEmptyParts);
    const QString all = results.join(QLatin1String(" | "));
    if (results.size() != mostDescriptors + 1 || results.first() != outOfDescriptors || results.last() != answer)
        return QStringLiteral("expected %1 first and %2 last, got: %3").arg(outOfDescriptors, answer, all);
    for (const QString &result : results) {
        if (result != outOfDescriptors && result != answer)
            return QStringLiteral("unexpected answer \"%1\" among: %2").arg(result, all);
    }
    return QString();
}

} // namespace ZPTest

#endif // ZPCORE_TESTS_DESCRIPTORS_H
