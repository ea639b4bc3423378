// Run by the tests as another user: what the library may do with that
// user's rights.
//   systemhelper kill IMAGE DESCRIPTION   prints "found=0|1"
//   systemhelper admin                    prints "admin=0|1"
//   systemhelper settime ISO-DATE-TIME    prints "set=0|1"

#include <zpcore/core/commonfunc.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

using ZPCore::CommonFunc;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("kill")) {
        QMultiHash<QString, QString> processes;
        processes.insert(arguments.at(2), arguments.at(3));
        out << "found=" << CommonFunc::killProcess(processes) << '\n';
        return 0;
    }
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("admin")) {
        out << "admin=" << CommonFunc::isRunAsAdmin() << '\n';
        return 0;
    }
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("settime")) {
        out << "set=" << CommonFunc::setTime(QDateTime::fromString(arguments.at(2), Qt::ISODateWithMs)) << '\n';
        return 0;
    }
    return 2;
}
