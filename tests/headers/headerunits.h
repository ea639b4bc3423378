#ifndef ZPTEST_HEADERUNITS_H
#define ZPTEST_HEADERUNITS_H

#include <QtCore/QStringList>

// Each is defined in a file that includes one header of the library alone.
QStringList socketClientUnitClasses();
QStringList entityUnitClasses();

#endif // ZPTEST_HEADERUNITS_H
