#ifndef ZPMODEL_CODETABLE_H
#define ZPMODEL_CODETABLE_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>

namespace ZPModel {

// The substitution table the message server shares with the library:
// 256 bytes, a permutation of all byte values.
ZPCORE_EXPORT QByteArray baseCodeTable();

// The table of a connection whose message offset is offset: the bytes of
// table from position offset on, then its first offset bytes. An offset
// below 1 leaves the table as it is.
ZPCORE_EXPORT QByteArray rotateCodeTable(const QByteArray &table, int offset);

} // namespace ZPModel

#endif // ZPMODEL_CODETABLE_H
