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

void readCatalogue(const ___genericlist &record)
{
    std::unique_ptr<GenericList> list(static_cast<GenericList *>(GenericList::toParameter(&record, nullptr)));
    const int count = record.entry_size();

    std::unique_ptr<AppCategories> categories(AppCategories::fromGeneric(list.get()));
    checkItems(categories.get(), categories->value(), count);
    std::unique_ptr<AppCategories> categoriesCopy = cloneOf(categories.get());
    checkItems(categoriesCopy.get(), categoriesCopy->value(), count);
    for (int i = 0; i < count; ++i) {
        const ___generic &entry = record.entry(i);
        const int apps = entry.gl_size() > 0 ? entry.gl(0).entry_size() : 0;
        AppCategory *category = categories->value().at(i);
        AppCategory *categoryCopy = categoriesCopy->value().at(i);
        checkItems(category, category->apps(), apps);
        checkItems(categoryCopy, categoryCopy->apps(), apps);
        checkSameValues(category, categoryCopy);
        for (int j = 0; j < apps; ++j)
            checkSameValues(category->apps().at(j), categoryCopy->apps().at(j));
    }

    std::unique_ptr<SoftwareCategories> softwareCategories(SoftwareCategories::fromGeneric(list.get()));
    checkItems(softwareCategories.get(), softwareCategories->value(), count);
    std::unique_ptr<SoftwareCategories> softwareCategoriesCopy = cloneOf(softwareCategories.get());
    checkItems(softwareCategoriesCopy.get(), softwareCategoriesCopy->value(), count);
    for (int i = 0; i < count; ++i)
        checkSameValues(softwareCategories->value().at(i), softwareCategoriesCopy->value().at(i));

    std::unique_ptr<Softwares> softwares(Softwares::fromGeneric(list.get()));
    checkItems(softwares.get(), softwares->value(), count);
    std::unique_ptr<Softwares> softwaresCopy = cloneOf(softwares.get());
    checkItems(softwaresCopy.get(), softwaresCopy->value(), count);
    for (int i = 0; i < count; ++i)
        checkSameValues(softwares->value().at(i), softwaresCopy->value().at(i));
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
