#ifndef ZPMODEL_GENERIC_H
#define ZPMODEL_GENERIC_H

#include <zpcore/model/base.h>

#include <QtCore/QStringList>

class ___generic;

namespace ZPModel {

class GenericList;

// A positional record of typed lists; what each entry means is fixed per
// message type by its reader.
class ZPCORE_EXPORT Generic : public Base
{
    Q_OBJECT
    Q_PROPERTY(QStringList s READ s WRITE setS)
    Q_PROPERTY(QList<bool> b READ b WRITE setB)
    Q_PROPERTY(QList<int> i32 READ i32 WRITE setI32)
    Q_PROPERTY(QList<qint64> i64 READ i64 WRITE setI64)
    Q_PROPERTY(QList<double> d READ d WRITE setD)
    Q_PROPERTY(QList<float> f READ f WRITE setF)
    Q_PROPERTY(QList<GenericList*> gl READ gl WRITE setGl)

public:
    Q_INVOKABLE explicit Generic(QObject *parent = nullptr);
    ~Generic() override;

    QStringList s() const;
    void setS(QStringList s);
    QList<bool> b() const;
    void setB(QList<bool> b);
    QList<int> i32() const;
    void setI32(QList<int> i32);
    QList<qint64> i64() const;
    void setI64(QList<qint64> i64);
    QList<double> d() const;
    void setD(QList<double> d);
    QList<float> f() const;
    void setF(QList<float> f);
    // Setting the list neither reparents nor deletes the lists it points to.
    QList<GenericList *> gl() const;
    void setGl(QList<GenericList *> gl);

    // Reads a record into a new tree: every nested list is a child of its record.
    static Base *toParameter(const ___generic *message, QObject *parent);

private:
    QStringList m_s;
    QList<bool> m_b;
    QList<int> m_i32;
    QList<qint64> m_i64;
    QList<double> m_d;
    QList<float> m_f;
    QList<GenericList *> m_gl;
};

} // namespace ZPModel

Q_DECLARE_METATYPE(QList<ZPModel::Generic *>)

#endif // ZPMODEL_GENERIC_H
