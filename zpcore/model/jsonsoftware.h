#ifndef ZPMODEL_JSONSOFTWARE_H
#define ZPMODEL_JSONSOFTWARE_H

#include <zpcore/model/software.h>
#include <zpcore/model/softwarecategory.h>

namespace ZPModel {

// Holds one software list and one category list without owning what they
// point to.
class ZPCORE_EXPORT JsonSoftWare : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Software*> softs READ softs WRITE setSofts)
    Q_PROPERTY(QList<SoftwareCategory*> catetories READ catetories WRITE setCatetories)

public:
    JsonSoftWare();
    ~JsonSoftWare() override;

    QList<Software *> softs() const;
    void setSofts(QList<Software *> softs);
    QList<SoftwareCategory *> catetories() const;
    void setCatetories(QList<SoftwareCategory *> catetories);

private:
    QList<Software *> m_softs;
    QList<SoftwareCategory *> m_catetories;
};

} // namespace ZPModel

#endif // ZPMODEL_JSONSOFTWARE_H
