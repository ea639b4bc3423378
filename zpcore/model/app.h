/*
 * Declares a catalogue entry whose values are all Qt properties, because Base::clone() copies an
 * object by walking its meta-object: a value kept outside the properties would be missing from the
 * copy.
 */
#ifndef ZPMODEL_APP_H
#define ZPMODEL_APP_H

#include <zpcore/model/base.h>

#include <QtCore/QString>

namespace ZPModel {

// One application of the application catalogue.
class ZPCORE_EXPORT App : public Base
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId)
    Q_PROPERTY(int categoryId READ categoryId WRITE setCategoryId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString color READ color WRITE setColor)
    Q_PROPERTY(QString params READ params WRITE setParams)

public:
    // Base::clone() creates the copy through newInstance() without arguments, which needs an
    // invokable constructor; without one it returns null.
    Q_INVOKABLE explicit App(QObject *parent = nullptr);
    ~App() override;

    int id() const;
    void setId(int id);
    int categoryId() const;
    void setCategoryId(int categoryId);
    QString name() const;
    void setName(QString name);
    QString description() const;
    void setDescription(QString description);
    QString color() const;
    void setColor(QString color);
    QString params() const;
    void setParams(QString params);

private:
    int m_id = 0;
    int m_categoryId = 0;
    QString m_name;
    QString m_description;
    QString m_color;
    QString m_params;
};

} // namespace ZPModel

// Stands outside the namespace because the macro specialises a template of the global one.
Q_DECLARE_METATYPE(QList<ZPModel::App *>)

#endif // ZPMODEL_APP_H
