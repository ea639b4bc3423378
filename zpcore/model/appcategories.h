#ifndef ZPMODEL_APPCATEGORIES_H
#define ZPMODEL_APPCATEGORIES_H

#include <zpcore/model/appcategory.h>

namespace ZPModel {

class GenericList;

// The application catalogue: its categories in catalogue order.
class ZPCORE_EXPORT AppCategories : public Base
{
    Q_OBJECT
    Q_PROPERTY(QList<AppCategory*> value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit AppCategories(QObject *parent = nullptr);
    ~AppCategories() override;

    // Setting the list neither reparents nor deletes the categories it points to.
    QList<AppCategory *> value() const;
    void setValue(QList<AppCategory *> value);

    // Takes the category over as a child and appends it; anything but a
    // category is left alone.
    Q_INVOKABLE void addAppCategory(Base *value);

    // Reads the catalogue reply into a new catalogue that the caller owns;
    // the list is only read.
    static AppCategories *fromGeneric(GenericList *genericList);

private:
    QList<AppCategory *> m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_APPCATEGORIES_H
