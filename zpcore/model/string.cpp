/*
 * Wraps one text as a model object, set directly or converted from a message by textFromWire.
 */
#include "string.h"
#include "pbmessage.h"
#include "wiretext_p.h"

namespace ZPModel {

String::String(const QString &value, QObject *parent)
    : Base(parent)
    , m_value(value)
{
}

String::~String() = default;

QString String::value() const
{
    return m_value;
}

void String::setValue(QString value)
{
    m_value = std::move(value);
}

Base *String::toParameter(const google::protobuf::Message *message, QObject *parent)
{
    // Unchecked cast: the message must be a ___string.
    const auto *record = static_cast<const ___string *>(message);
    return new String(textFromWire(record->value()), parent);
}

} // namespace ZPModel
