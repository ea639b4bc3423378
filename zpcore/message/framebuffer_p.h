#ifndef ZPMODEL_FRAMEBUFFER_P_H
#define ZPMODEL_FRAMEBUFFER_P_H

#include <QtCore/QByteArray>

namespace ZPModel {

// An empty buffer with room for a frame of that many bytes: the memory of a
// body decoded earlier in this thread where it is large enough.
QByteArray frameBuffer(int size);

// The position of each byte in the table, which turns received bytes back
// into the sent ones: false when the table is not a permutation of the 256
// byte values, which leaves no way back.
bool inverseCodeTable(const QByteArray &codeTable, unsigned char *inverse);

} // namespace ZPModel

#endif // ZPMODEL_FRAMEBUFFER_P_H
