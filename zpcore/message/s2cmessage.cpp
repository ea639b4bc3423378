/*
 * Turns the records of a received reply into a list of value objects and entities.
 * SocketClient::parse picks the parser by the reply's type; single values go through appendRecord
 * and structured ones through appendEntity. Records are read in ascending order without gaps, so a
 * value's position in the list equals its record's index, and readers such as
 * SocketClient::dispatch rely on that. The parsers keep no state between calls. dispatch checks
 * the record limit only after the parser returns, so a finished list may still be deleted
 * undelivered.
 */
#include "s2cmessage.h"
#include "message.h"
#include "parameters.h"

#include <zpcore/core/corefuncs.h>
#include <zpcore/core/logger.h>
#include <zpcore/model/appcategories.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/string.h>
#include <zpcore/model/user.h>

#include <memory>

namespace S2CMessage {

namespace {

// Reads the record at index as T and appends the value; returns it.
template <typename T, typename Value>
Value *appendRecord(ZPModel::Parameters *parameters, ZPModel::Message *message, int index)
{
    // The cast is unchecked: T and Value must be a matching pair, such as bool with Boolean or
    // QString with String.
    auto *value = static_cast<Value *>(message->parameter<T>(index));
    parameters->append(value);
    return value;
}

// Reads the generic record at index, appends the entity that read builds
// from it and drops the record.
template <typename Record, typename Read>
void appendEntity(ZPModel::Parameters *parameters, ZPModel::Message *message, int index, Read read)
{
    // The record lives until this function returns, after the append, so the entity that read
    // builds must not keep pointers into it.
    const std::unique_ptr<Record> record(static_cast<Record *>(message->parameter<Record>(index)));
    parameters->append(read(record.get()));
}

// A reply of one generic list, read into an Entity.
template <typename Entity>
ZPModel::Parameters *readGenericList(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    // Read is deduced from the function passed here, so an Entity whose fromGeneric is overloaded
    // would not compile.
    appendEntity<ZPModel::GenericList>(parameters, message, 0, Entity::fromGeneric);
    return parameters;
}

} // namespace

ZPModel::Parameters *User::profile(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    appendEntity<ZPModel::Generic>(parameters, message, 0, ZPModel::User::fromGeneric);
    return parameters;
}

ZPModel::Parameters *User::validate(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    appendRecord<bool, ZPModel::Boolean>(parameters, message, 0);
    // Read whatever the first value says, unlike in login, so the list has two entries either way.
    appendRecord<QString, ZPModel::String>(parameters, message, 1);
    return parameters;
}

ZPModel::Parameters *User::login(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    const auto *succeeded = appendRecord<bool, ZPModel::Boolean>(parameters, message, 0);
    appendRecord<QString, ZPModel::String>(parameters, message, 1);
    // A refused login ends with two entries; dispatch looks for the user at position 2 only when
    // the value at 0 is true.
    if (!succeeded->value())
        return parameters;

    // Both branches must return the same type, since the lambda's return type is deduced from
    // them.
    appendEntity<ZPModel::Generic>(parameters, message, 2, [](ZPModel::Generic *record) {
        if (ZPCore::CoreFuncs::GetClientType() == ZPCore::Enums::WebClient) {
            LOG_INFO() << "web client parse generic";
            return ZPModel::User::fromGeneric2(record);
        }
        LOG_INFO() << "normal client parse generic";
        return ZPModel::User::fromGeneric(record);
    });
    appendRecord<QString, ZPModel::String>(parameters, message, 3);
    return parameters;
}

ZPModel::Parameters *Connection::init(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    appendRecord<bool, ZPModel::Boolean>(parameters, message, 0);
    return parameters;
}

ZPModel::Parameters *Wsus::getWsusServer(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    appendRecord<QString, ZPModel::String>(parameters, message, 0);
    return parameters;
}

ZPModel::Parameters *AppCategory::list(ZPModel::Message *message)
{
    return readGenericList<ZPModel::AppCategories>(message);
}

ZPModel::Parameters *Software::categoryList(ZPModel::Message *message)
{
    return readGenericList<ZPModel::SoftwareCategories>(message);
}

ZPModel::Parameters *Software::list(ZPModel::Message *message)
{
    return readGenericList<ZPModel::Softwares>(message);
}

ZPModel::Parameters *Software::categoryAndSoftwareList(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    appendEntity<ZPModel::GenericList>(parameters, message, 0,
                                       ZPModel::SoftwareCategories::fromGeneric);
    appendEntity<ZPModel::GenericList>(parameters, message, 1, ZPModel::Softwares::fromGeneric);
    return parameters;
}

ZPModel::Parameters *Exchange::exchangeBegin(ZPModel::Message *message)
{
    auto *parameters = new ZPModel::Parameters;
    const auto *text = appendRecord<QString, ZPModel::String>(parameters, message, 0);
    // With a non-empty text the list ends at one entry, so readers must test the text before they
    // use position 1.
    if (text->value().isEmpty())
        appendRecord<int, ZPModel::Integer>(parameters, message, 1);
    return parameters;
}

} // namespace S2CMessage
