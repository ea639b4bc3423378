/*
 * Lets one set of headers export symbols under ZPCORE_LIBRARY and import them otherwise.
 */
#ifndef ZPCORE_GLOBAL_H
#define ZPCORE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(ZPCORE_LIBRARY)
#  define ZPCORE_EXPORT Q_DECL_EXPORT
#else
#  define ZPCORE_EXPORT Q_DECL_IMPORT
#endif

#endif // ZPCORE_GLOBAL_H
