#ifndef ZPTEST_SERVICEPROCESSES_H
#define ZPTEST_SERVICEPROCESSES_H

#include <QtCore/QList>
#include <QtCore/QString>

namespace ZPTest {

// Processes that a service manager started for services of the platform root
// (they carry the root and a launch mark in their environment).
QList<qint64> serviceProcesses(const QString &platformRoot);

// Kills them and forgets the root's service database, so that a run starts
// clean even after an earlier run was killed.
void resetServices(const QString &platformRoot);

} // namespace ZPTest

#endif // ZPTEST_SERVICEPROCESSES_H
