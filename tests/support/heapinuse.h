#ifndef ZPCORE_TESTS_HEAPINUSE_H
#define ZPCORE_TESTS_HEAPINUSE_H

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <malloc.h>

// Bytes the process's heap hands out at the moment, small blocks and mapped
// ones together.
inline qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Whether a large block shows in heapInUse(): some allocators hide it.
inline bool heapInUseShowsBlocks()
{
    const qint64 before = heapInUse();
    const QByteArray block(8 * 1024 * 1024, 'x');
    return heapInUse() - before >= block.size();
}

#endif // ZPCORE_TESTS_HEAPINUSE_H
