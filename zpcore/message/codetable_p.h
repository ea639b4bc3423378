#ifndef ZPMODEL_CODETABLE_P_H
#define ZPMODEL_CODETABLE_P_H

#include <QtCore/QByteArray>

namespace ZPModel {

// One entry for each byte value.
const int codeTableSize = 256;

// The size of a frame's length field and of each record's length.
const int lengthSize = 4;

// What a thread keeps between frames: the last body buffer, one wire message
// of each record type, the last text record and the connection's last sent
// frame, so that the next one of a similar size reuses their memory instead
// of allocating and freeing it all again (a list of a few thousand entries is
// megabytes: freed at once, the heap hands it back to the system and faults
// it in anew on the next reply). Anything larger than this is released after
// use.
const int keptBytesLimit = 2 << 20;

// The position of each byte in the table, which turns received bytes back
// into the sent ones: false when the table is not a permutation of the 256
// byte values, which leaves no way back.
bool inverseCodeTable(const QByteArray &codeTable, unsigned char *inverse);

} // namespace ZPModel

#endif // ZPMODEL_CODETABLE_P_H
