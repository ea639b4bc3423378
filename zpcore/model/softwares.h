#ifndef ZPMODEL_SOFTWARES_H
#define ZPMODEL_SOFTWARES_H

#include <zpcore/model/software.h>

namespace ZPModel {

class GenericList;

// The software list: packages in list order.
class ZPCORE_EXPORT Softwares : public Base
{
    Q_OBJECT
    Q_PROPERTY(QList<Software*> value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit Softwares(QObject *parent = nullptr);
    ~Softwares() override;

    // Setting the list neither reparents nor deletes the packages it points to.
    QList<Software *> value() const;
    void setValue(QList<Software *> value);

    // Takes the package over as a child and appends it; anything but a
    // package is left alone.
    Q_INVOKABLE void addSoftware(Base *software);

    // Reads the software-list reply into a new list that the caller owns;
    // the generic list is only read.
    static Softwares *fromGeneric(GenericList *genericList);

private:
    QList<Software *> m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_SOFTWARES_H
