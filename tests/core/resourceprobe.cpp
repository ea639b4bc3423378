// Started by the system tests: reads a file's version resource and one of its
// icons through the library with at most 1 GiB of address space more than it
// holds at start, and reports them, one "key=value" line each.
//   zpcore_resource_probe FILE INDEX

#include <zpcore/core/commonfunc.h>

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>

#include <sys/resource.h>
#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

bool limitAddressSpace(rlim_t more)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const rlim_t pages = statm.readLine().split(' ').value(0).toULongLong(&ok);
    struct rlimit limit;
    if (!ok || ::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = qMin(pages * rlim_t(::sysconf(_SC_PAGESIZE)) + more, limit.rlim_max);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's allocator maps its memory inside ranges it reserves at
// start, beyond the address-space limit: its own limit on what it maps holds.
extern "C" const char *__asan_default_options()
{
    return "mmap_limit_mb=1024";
}
#endif

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 || !limitAddressSpace(rlim_t(1) << 30))
        return 2;
    const QString file = arguments.at(1);
    const QPixmap icon = CommonFunc::extractIcon(file, arguments.at(2).toInt());
    const QString iconSize = QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height());
    QTextStream out(stdout);
    out << "version=" << CommonFunc::getFileVersion(file) << '\n'
        << "description=" << CommonFunc::getFileDescription(file) << '\n'
        << "icon=" << (icon.isNull() ? QStringLiteral("none") : iconSize) << '\n';
    return 0;
}
