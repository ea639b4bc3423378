/*
 * Wraps one 64-bit number as a model object, set directly or read from a message.
 */
#include "integer64.h"
#include "pbmessage.h"

namespace ZPModel {

Integer64::Integer64(const qint64 &value, QObject *parent)
    : Base(parent)
    , m_value(value)
{
}

Integer64::~Integer64() = default;

qint64 Integer64::value() const
{
    return m_value;
}

void Integer64::setValue(qint64 value)
{
    m_value = value;
}

Base *Integer64::toParameter(const google::protobuf::Message *message, QObject *parent)
{
    // Unchecked cast: the message must be a ___int64.
    const auto *record = static_cast<const ___int64 *>(message);
    return new Integer64(record->value(), parent);
}

} // namespace ZPModel
