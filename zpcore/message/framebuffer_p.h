#ifndef ZPMODEL_FRAMEBUFFER_P_H
#define ZPMODEL_FRAMEBUFFER_P_H

#include <QtCore/QByteArray>

namespace ZPModel {

// An empty buffer with room for a frame of that many bytes: the memory of a
// body decoded earlier in this thread where it is large enough.
QByteArray frameBuffer(int size);

} // namespace ZPModel

#endif // ZPMODEL_FRAMEBUFFER_P_H
