// zplicense: prepares a deployment's license store, the settings a program
// of the platform reads from the file "license" in its folder.
//
//   zplicense FOLDER NAME=VALUE... NAME=@FILE...
//
// NAME=@FILE stores the contents of FILE (a PEM text, say); NAME= removes
// the setting.

#include <zpcore/core/configure.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        err << "usage: zplicense FOLDER NAME=VALUE|NAME=@FILE..." << Qt::endl;
        return 2;
    }

    ZPCore::Configure license(QDir(arguments.first()).filePath(QStringLiteral("license")), nullptr);
    for (const QString &argument : arguments.mid(1)) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            err << "zplicense: not NAME=VALUE: " << argument << Qt::endl;
            return 2;
        }
        const QString name = argument.left(equals);
        QString value = argument.mid(equals + 1);
        if (value.startsWith(QLatin1Char('@'))) {
            QFile file(value.mid(1));
            if (!file.open(QIODevice::ReadOnly)) {
                err << "zplicense: cannot read " << file.fileName() << ": " << file.errorString() << Qt::endl;
                return 1;
            }
            value = QString::fromUtf8(file.readAll());
        }
        const bool stored = value.isEmpty() ? (license.remove(name), true) : license.set(name, value);
        if (!stored) {
            err << "zplicense: cannot store " << name << Qt::endl;
            return 1;
        }
    }
    return 0;
}
