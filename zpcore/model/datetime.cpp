/*
 * Wraps one date and time as a model object, converted from the 64-bit number of an ___int64
 * record.
 */
#include "datetime.h"
#include "pbmessage.h"
#include <zpcore/core/commonfunc.h>

namespace ZPModel {

DateTime::DateTime(const QDateTime &value, QObject *parent)
    : Base(parent)
    , m_value(value)
{
}

DateTime::~DateTime() = default;

QDateTime DateTime::value() const
{
    return m_value;
}

void DateTime::setValue(QDateTime value)
{
    m_value = std::move(value);
}

Base *DateTime::toParameter(const google::protobuf::Message *message, QObject *parent)
{
    const auto *record = static_cast<const ___int64 *>(message);
    // The record's number is signed; the cast keeps its 64 bits, so -1 is passed as
    // 18446744073709551615.
    return new DateTime(ZPCore::CommonFunc::fromBinaryDatetime(quint64(record->value())), parent);
}

} // namespace ZPModel
