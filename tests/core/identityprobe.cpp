// Started by the inventory tests inside a network namespace of their own:
// reports the computer identity as the library sees that namespace's
// interfaces, one "key=value" line each.

#include <zpcore/core/commonfunc.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

using ZPCore::CommonFunc;

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QString computerId = CommonFunc::getComputerId();
    out << "allMac=" << CommonFunc::getAllMac() << '\n'
        << "macAddress=" << QString::number(CommonFunc::getMacAddress(), 16) << '\n'
        << "computerId=" << (computerId.isNull() ? QStringLiteral("(null)") : computerId) << '\n'
        << "hostIpAddress=" << CommonFunc::getHostIpAddress() << '\n';
    return 0;
}
