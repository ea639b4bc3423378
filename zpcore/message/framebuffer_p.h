#ifndef ZPMODEL_FRAMEBUFFER_P_H
#define ZPMODEL_FRAMEBUFFER_P_H

#include <QtCore/QByteArray>

namespace ZPModel {

class Message;

// An empty buffer with room for a frame of that many bytes: the memory of a
// body decoded earlier in this thread where it is large enough.
QByteArray frameBuffer(int size);

// Decodes a received frame, its length field included, where it lies: the
// body moves over the length field as it is substituted back.
void decodeFrame(Message *message, const QByteArray &codeTable, QByteArray frame);

} // namespace ZPModel

#endif // ZPMODEL_FRAMEBUFFER_P_H
