#ifndef ZPMODEL_MESSAGE_H
#define ZPMODEL_MESSAGE_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/enums.h>
#include <zpcore/message/parameters.h>

#include <QtCore/QByteArray>
#include <QtCore/QPair>
#include <QtCore/QVector>
#include <QtCore/QObject>

class SocketClient;

namespace ZPModel {

class Base;

// One message exchanged with the message server, and its frame: a 4-byte
// little-endian length in clear, then the type and length-prefixed records
// behind the substitution layer.
class ZPCORE_EXPORT Message : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout)
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes)
    Q_PROPERTY(int reply READ reply WRITE setReply)
    Q_PROPERTY(ZPCore::Enums::C2SMessageType c2sType READ c2sType WRITE setC2sType)
    Q_PROPERTY(ZPCore::Enums::S2CMessageType s2cType READ s2cType WRITE setS2cType)
    Q_PROPERTY(ZPModel::Parameters* parameters READ parameters WRITE setParameters)

public:
    Message();
    ~Message() override;

    int timeout() const;
    void setTimeout(int timeout);
    QByteArray bytes() const;
    void setBytes(QByteArray bytes);
    int reply() const;
    void setReply(int reply);
    ZPCore::Enums::C2SMessageType c2sType() const;
    void setC2sType(ZPCore::Enums::C2SMessageType type);
    // 0 for a type that is not one of the enumeration's values.
    ZPCore::Enums::S2CMessageType s2cType() const;
    void setS2cType(ZPCore::Enums::S2CMessageType type);

    Parameters *parameters();
    // Takes the new parameters as a child; the old ones are deleted later.
    void setParameters(Parameters *parameters);

    // The frame of an outgoing message, in clear and substituted through a
    // 256-byte table (an empty result for a table of another size).
    QByteArray toBytes();
    QByteArray toEncryptedBytes(const QByteArray &codeTable);

    // Decodes a received body (all that follows the length field). A body
    // handed over as the only reference is decoded where it lies. A table that
    // is not a permutation of the 256 byte values cannot be reversed and gives
    // an empty body.
    void fromBytes(QByteArray body);
    void fromEncryptedBytes(const QByteArray &codeTable, QByteArray body);

    // Decodes the received record at index as a new value object that the
    // caller owns: int, bool, QString, qint64, Generic or GenericList.
    // A missing or malformed record gives the class's defaults.
    template <typename T>
    Base *parameter(int index)
    {
        Q_UNUSED(index)
        return nullptr;
    }

private:
    friend class ::SocketClient;
    // For a message that the client has just decoded: no one has seen its
    // first parameters yet, so they go at once instead of later.
    void replaceUnseenParameters(Parameters *parameters);
    // Puts the substituted frame into frame, in its memory when no other
    // copy shares it. False for a table of another size than 256.
    bool encodeFrame(const QByteArray &codeTable, QByteArray &frame);

    int m_timeout = 0;
    QByteArray m_bytes;
    int m_reply = 1;
    ZPCore::Enums::C2SMessageType m_c2sType = ZPCore::Enums::C2SMessageType(0);
    // As it came on the wire: only the enumeration's own values are read back
    // as a type.
    int m_s2cType = 0;
    // The received records, as places in the decoded body.
    QByteArray m_recordBytes;
    QVector<QPair<int, int>> m_records;
    // Set when a record read would have cost far more than its size and was
    // read as an empty one instead.
    bool m_recordsOverLimit = false;
    Parameters *m_parameters;
};

class Generic;
class GenericList;

template <> ZPCORE_EXPORT Base *Message::parameter<int>(int index);
template <> ZPCORE_EXPORT Base *Message::parameter<bool>(int index);
template <> ZPCORE_EXPORT Base *Message::parameter<QString>(int index);
template <> ZPCORE_EXPORT Base *Message::parameter<qint64>(int index);
template <> ZPCORE_EXPORT Base *Message::parameter<Generic>(int index);
template <> ZPCORE_EXPORT Base *Message::parameter<GenericList>(int index);

} // namespace ZPModel

#endif // ZPMODEL_MESSAGE_H
