/*
 * Declares the record object for one category, which SoftwareCategories fills from a generic
 * record and takes over as a child.
 */
#ifndef ZPMODEL_SOFTWARECATEGORY_H
#define ZPMODEL_SOFTWARECATEGORY_H

#include <zpcore/model/base.h>

#include <QtCore/QString>

namespace ZPModel {

// One category of the software catalogue.
class ZPCORE_EXPORT SoftwareCategory : public Base
{
    Q_OBJECT
    Q_PROPERTY(int categoryID READ categoryID WRITE setCategoryID)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int count READ count WRITE setCount)

public:
    Q_INVOKABLE explicit SoftwareCategory(QObject *parent = nullptr);
    ~SoftwareCategory() override;

    int categoryID() const;
    void setCategoryID(int categoryID);
    QString name() const;
    void setName(QString name);
    int count() const;
    void setCount(int count);

private:
    // The zeros and the empty name are what remains when a record does not have the expected
    // shape.
    int m_categoryID = 0;
    QString m_name;
    int m_count = 0;
};

} // namespace ZPModel

// Lets a QVariant hold the list.
Q_DECLARE_METATYPE(QList<ZPModel::SoftwareCategory *>)

#endif // ZPMODEL_SOFTWARECATEGORY_H
