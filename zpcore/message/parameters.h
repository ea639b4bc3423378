#ifndef ZPMODEL_PARAMETERS_H
#define ZPMODEL_PARAMETERS_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>

namespace ZPModel {

class Base;

// The ordered parameters of a message and their serialized records. Every
// value is a child of the Parameters and dies with it.
class ZPCORE_EXPORT Parameters : public QObject
{
    Q_OBJECT

public:
    explicit Parameters(QObject *parent = nullptr);
    ~Parameters() override;

    // Takes the value over, stores it under the next index and, when the value
    // has a wire form, appends its record (length, then bytes). Null is ignored.
    void append(Base *value);

    QByteArray bytes() const;

    Base *at(int index) const { return m_values.value(index, nullptr); }

private:
    QMap<int, Base *> m_values;
    int m_nextIndex = 0;
    QByteArray m_bytes;
};

} // namespace ZPModel

#endif // ZPMODEL_PARAMETERS_H
