#ifndef ZPCORE_ANALYZER_H
#define ZPCORE_ANALYZER_H

// The request builders (C2SMessage) and the reply parsers (S2CMessage).
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/s2cmessage.h>

#endif // ZPCORE_ANALYZER_H
