#ifndef ZPCORE_STYLESHEETS_H
#define ZPCORE_STYLESHEETS_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QString>

namespace ZPCore {

// The application-wide style sheet that the library's widgets build on. The
// library does not apply it: a host installs it with
// QApplication::setStyleSheet(ZPCore::Stylesheets::initial).
class ZPCORE_EXPORT Stylesheets
{
public:
    static const QString initial;
};

} // namespace ZPCore

#endif // ZPCORE_STYLESHEETS_H
