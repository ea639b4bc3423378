// libFuzzer target: the entity readers. The input is read as a generic list
// record for the catalogue containers and as a generic record for the user;
// each entity must hold one item per record, own its items, and copy into an
// equal entity.

#include <zpcore/model/app.h>
#include <zpcore/model/appcategories.h>
#include <zpcore/model/appcategory.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/software.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwarecategory.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/user.h>

#include <google/protobuf/stubs/logging.h>

#include <QtCore/QMetaProperty>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

using namespace ZPModel;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T>
std::unique_ptr<T> cloneOf(T *object)
{
    std::unique_ptr<T> copy(qobject_cast<T *>(object->clone(nullptr)));
    check(copy != nullptr && !copy->parent());
    return copy;
}

// Every property that is not a list of objects reads the same in both.
void checkSameValues(const QObject *a, const QObject *b)
{
    const QMetaObject *meta = a->metaObject();
    check(meta == b->metaObject());
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (QByteArray(property.typeName()).startsWith("QList<"))
            continue;
        check(property.read(a) == property.read(b));
    }
}

template <typename Item>
void checkItems(const QObject *container, const QList<Item *> &items, int count)
{
    check(items.size() == count);
    for (const Item *item : items)
        check(item->parent() == container);
}

// Reads the list as a container and copies it: both hold one item per
// record and their items read the same. Gives both.
template <typename Container>
std::pair<std::unique_ptr<Container>, std::unique_ptr<Container>> readContainer(GenericList *list, int count)
{
    std::unique_ptr<Container> container(Container::fromGeneric(list));
    checkItems(container.get(), container->value(), count);
    std::unique_ptr<Container> copy = cloneOf(container.get());
    checkItems(copy.get(), copy->value(), count);
    for (int i = 0; i < count; ++i)
        checkSameValues(container->value().at(i), copy->value().at(i));
    return {std::move(container), std::move(copy)};
}

void readCatalogue(const ___genericlist &record)
{
    std::unique_ptr<GenericList> list(static_cast<GenericList *>(GenericList::toParameter(&record, nullptr)));
    const int count = record.entry_size();

    const auto categories = readContainer<AppCategories>(list.get(), count);
    for (int i = 0; i < count; ++i) {
        const ___generic &entry = record.entry(i);
        const int apps = entry.gl_size() > 0 ? entry.gl(0).entry_size() : 0;
        AppCategory *category = categories.first->value().at(i);
        AppCategory *categoryCopy = categories.second->value().at(i);
        checkItems(category, category->apps(), apps);
        checkItems(categoryCopy, categoryCopy->apps(), apps);
        for (int j = 0; j < apps; ++j)
            checkSameValues(category->apps().at(j), categoryCopy->apps().at(j));
    }
    readContainer<SoftwareCategories>(list.get(), count);
    readContainer<Softwares>(list.get(), count);
}

void readUser(const ___generic &record)
{
    std::unique_ptr<Generic> generic(static_cast<Generic *>(Generic::toParameter(&record, nullptr)));
    for (User *(*read)(Generic *) : {&User::fromGeneric, &User::fromGeneric2}) {
        std::unique_ptr<User> user(read(generic.get()));
        check(user && !user->parent());
        checkSameValues(user.get(), cloneOf(user.get()).get());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = (google::protobuf::SetLogHandler(nullptr), true);
    Q_UNUSED(silenced)

    // The outcome of the parse is ignored, as the message reader ignores it:
    // what was read before a fault stays.
    ___genericlist list;
    list.ParseFromArray(data, int(size));
    readCatalogue(list);
    ___generic generic;
    generic.ParseFromArray(data, int(size));
    readUser(generic);
    return 0;
}
