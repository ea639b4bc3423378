#ifndef ZPMODEL_SOFTWARECATEGORIES_H
#define ZPMODEL_SOFTWARECATEGORIES_H

#include <zpcore/model/softwarecategory.h>

namespace ZPModel {

class GenericList;

// The software categories in list order.
class ZPCORE_EXPORT SoftwareCategories : public Base
{
    Q_OBJECT
    Q_PROPERTY(QList<SoftwareCategory*> value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit SoftwareCategories(QObject *parent = nullptr);
    ~SoftwareCategories() override;

    // Setting the list neither reparents nor deletes the categories it points to.
    QList<SoftwareCategory *> value() const;
    void setValue(QList<SoftwareCategory *> value);

    // Takes the category over as a child and appends it.
    Q_INVOKABLE void addSoftwareCategory(SoftwareCategory *softwareCategory);

    // Reads the category-list reply into a new list that the caller owns;
    // the generic list is only read.
    static SoftwareCategories *fromGeneric(GenericList *genericList);

private:
    QList<SoftwareCategory *> m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_SOFTWARECATEGORIES_H
