// libFuzzer target: the reply parsers. The input is a received body (type and
// records); every parser reads it and must give the parameters its reply
// type promises, whatever the records hold, each a child of the parameters.

#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>
#include <zpcore/message/s2cmessage.h>
#include <zpcore/model/appcategories.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/string.h>
#include <zpcore/model/user.h>

#include <google/protobuf/stubs/logging.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Builds one message from the input and passes that same object to the reply parsers in turn. For
// each reply, the classes of the parameters are collected in order and compared with the list that
// reply must have. Two replies have a list that depends on their first value, so that value is
// read from the parameters just parsed. The parameters are held in one pointer that each parse
// replaces, so they must be looked at before the next call.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The classes of the parameters, in order; each one a child of the parameters.
QList<const QMetaObject *> classesOf(ZPModel::Parameters *parameters)
{
    QList<const QMetaObject *> classes;
    // A null from at() marks the end of the parameters, so no count is needed.
    for (int index = 0; ZPModel::Base *value = parameters->at(index); ++index) {
        check(value->parent() == parameters);
        // Meta-objects are compared by address, so the exact class must match; a subclass in its
        // place would fail.
        classes << value->metaObject();
    }
    return classes;
}

template <typename Parse>
QList<const QMetaObject *> parse(ZPModel::Message *message, Parse parser, std::unique_ptr<ZPModel::Parameters> *kept)
{
    // Deletes the parameters of the reply before, and their children with them; pointers into them
    // are dead from here on.
    kept->reset(parser(message));
    // The unique_ptr must be the sole owner: a QObject parent would delete the parameters a second
    // time.
    check(kept->get() && !kept->get()->parent());
    return classesOf(kept->get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The comma expression runs the call once, on the first input, and gives the static a value. A
    // null handler keeps protobuf from logging each malformed record.
    static const bool silenced = (google::protobuf::SetLogHandler(nullptr), true);
    Q_UNUSED(silenced)
    using namespace ZPModel;
    const QMetaObject *boolean = &Boolean::staticMetaObject;
    const QMetaObject *string = &String::staticMetaObject;
    const QMetaObject *user = &User::staticMetaObject;

    Message message;
    message.fromBytes(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // Declared after the message, so the last parameters are destroyed before it.
    std::unique_ptr<Parameters> p;

    check(parse(&message, S2CMessage::User::profile, &p) == QList<const QMetaObject *>{user});
    check(parse(&message, S2CMessage::User::validate, &p) == (QList<const QMetaObject *>{boolean, string}));

    const QList<const QMetaObject *> login = parse(&message, S2CMessage::User::login, &p);
    // The first value decides the length: true needs four parameters, with a user and a second
    // string after the first two, while false needs just the boolean and a string.
    if (static_cast<Boolean *>(p->at(0))->value())
        check(login == (QList<const QMetaObject *>{boolean, string, user, string}));
    else
        check(login == (QList<const QMetaObject *>{boolean, string}));

    check(parse(&message, S2CMessage::Connection::init, &p) == QList<const QMetaObject *>{boolean});
    check(parse(&message, S2CMessage::Wsus::getWsusServer, &p) == QList<const QMetaObject *>{string});
    check(parse(&message, S2CMessage::AppCategory::list, &p)
          == QList<const QMetaObject *>{&AppCategories::staticMetaObject});
    check(parse(&message, S2CMessage::Software::categoryList, &p)
          == QList<const QMetaObject *>{&SoftwareCategories::staticMetaObject});
    check(parse(&message, S2CMessage::Software::list, &p) == QList<const QMetaObject *>{&Softwares::staticMetaObject});
    check(parse(&message, S2CMessage::Software::categoryAndSoftwareList, &p)
          == (QList<const QMetaObject *>{&SoftwareCategories::staticMetaObject, &Softwares::staticMetaObject}));

    const QList<const QMetaObject *> exchange = parse(&message, S2CMessage::Exchange::exchangeBegin, &p);
    // Here an empty first string calls for an integer after it, and a string with text must stand
    // alone. So "" with an integer passes, and "a" with an integer aborts.
    if (static_cast<String *>(p->at(0))->value().isEmpty())
        check(exchange == (QList<const QMetaObject *>{string, &Integer::staticMetaObject}));
    else
        check(exchange == QList<const QMetaObject *>{string});
    return 0;
}
