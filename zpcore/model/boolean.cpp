/*
 * Wraps one bool as a model object that can be read from a wire record.
 */
#include "boolean.h"
#include "pbmessage.h"

namespace ZPModel {

Boolean::Boolean(const bool &value, QObject *parent)
    : Base(parent)
    , m_value(value)
{
}

Boolean::~Boolean() = default;

bool Boolean::value() const
{
    return m_value;
}

void Boolean::setValue(bool value)
{
    m_value = value;
}

// The cast is unchecked, so the message must be a ___bool and not null.
Base *Boolean::toParameter(const google::protobuf::Message *message, QObject *parent)
{
    const auto *record = static_cast<const ___bool *>(message);
    return new Boolean(record->value(), parent);
}

} // namespace ZPModel
