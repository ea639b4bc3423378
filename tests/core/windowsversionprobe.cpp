// Started by the tests with a version record and a "systeminfo" of their
// choice: reports what the library makes of the Windows version.

#include "../support/logcapture.h"

#include <zpcore/core/commonfunc.h>

#include <QtCore/QTextStream>

using ZPCore::CommonFunc;

int main(int argc, char *argv[])
{
    const int calls = argc > 1 ? QByteArray(argv[1]).toInt() : 1;
    QTextStream out(stdout);
    LogCapture capture;
    out << "name=" << CommonFunc::getWindowsName() << '\n';
    for (const QString &message : capture.messages())
        out << "log=" << QString(message).replace(QLatin1Char('\n'), QLatin1String("\\n")) << '\n';
    for (int i = 1; i < calls; ++i)
        CommonFunc::getWindowsName();
    out << "version=" << CommonFunc::getWindowsVersion() << '\n';
    out << "sp=" << CommonFunc::getSPVersion() << '\n';
    out << "windows7=" << CommonFunc::isWindows7() << '\n';
    out << "server2008R2=" << CommonFunc::isWindowsServer2008R2() << '\n';
    out << "server=" << CommonFunc::isWindowsServer() << '\n';
    out << "wow64=" << CommonFunc::isWow64() << '\n';
    return 0;
}
