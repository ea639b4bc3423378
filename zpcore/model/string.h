#ifndef ZPMODEL_STRING_H
#define ZPMODEL_STRING_H

#include <zpcore/model/base.h>

#include <QtCore/QString>

namespace ZPModel {

// A text parameter; travels as UTF-8.
class ZPCORE_EXPORT String : public Base
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit String(const QString &value = QLatin1String(""), QObject *parent = nullptr);
    ~String() override;

    QString value() const;
    void setValue(QString value);

    // Reads a ___string record into a new object.
    static Base *toParameter(const google::protobuf::Message *message, QObject *parent);

private:
    QString m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_STRING_H
