/*
 * Wraps one int as a model object, set directly or read from a message.
 */
#include "integer.h"
#include "pbmessage.h"

namespace ZPModel {

Integer::Integer(const int &value, QObject *parent)
    : Base(parent)
    , m_value(value)
{
}

Integer::~Integer() = default;

int Integer::value() const
{
    return m_value;
}

void Integer::setValue(int value)
{
    m_value = value;
}

Base *Integer::toParameter(const google::protobuf::Message *message, QObject *parent)
{
    // Unchecked cast: the message must be a ___int32.
    const auto *record = static_cast<const ___int32 *>(message);
    return new Integer(record->value(), parent);
}

} // namespace ZPModel
