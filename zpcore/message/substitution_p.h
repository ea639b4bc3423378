#ifndef ZPMODEL_SUBSTITUTION_P_H
#define ZPMODEL_SUBSTITUTION_P_H

#include <QtCore/qglobal.h>

namespace ZPModel {

// Replaces each of size bytes by the table's byte at its value. to may equal
// from or lie before it: every group of bytes is read before its place in to
// is written.
void substitute(const unsigned char *table, const char *from, char *to, int size);

// Writes the ASCII characters at the start of from to to, each as the
// table's byte at its value; returns how many there were.
int narrowAsciiSubstituted(const unsigned char *table, const ushort *from, char *to, int size);

} // namespace ZPModel

#endif // ZPMODEL_SUBSTITUTION_P_H
