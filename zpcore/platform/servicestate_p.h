#ifndef ZPCORE_PLATFORM_SERVICESTATE_P_H
#define ZPCORE_PLATFORM_SERVICESTATE_P_H

// The service manager's state record of a service, the whole of the file
// "<key>.state" in its database.

#include "servicemanager.h"

#include <QtCore/QtGlobal>

// What changes while a service runs, kept apart from its configuration in a
// fixed-size record that one write replaces: a status report costs no more
// than that write.
struct StateRecord
{
    SERVICE_STATUS status;
    qint64 pid;
    qint64 pidStart;
    quint8 ready;
    quint8 deletePending;
    char launch[46];
};

#endif // ZPCORE_PLATFORM_SERVICESTATE_P_H
