#ifndef ZPCORE_PBMESSAGE_H
#define ZPCORE_PBMESSAGE_H

// The wire schema's generated classes, with the export macro they are built with.
#include <zpcore/zpcore_global.h>
#include <zpcore/model/pbmessage.pb.h>

#endif // ZPCORE_PBMESSAGE_H
