#ifndef ZPMODEL_APPCATEGORY_H
#define ZPMODEL_APPCATEGORY_H

#include <zpcore/model/app.h>

namespace ZPModel {

// One category of the application catalogue and its applications.
class ZPCORE_EXPORT AppCategory : public Base
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QList<App*> apps READ apps WRITE setApps)

public:
    Q_INVOKABLE explicit AppCategory(QObject *parent = nullptr);
    ~AppCategory() override;

    int id() const;
    void setId(int id);
    QString name() const;
    void setName(QString name);
    // Setting the list neither reparents nor deletes the applications it points to.
    QList<App *> apps() const;
    void setApps(QList<App *> apps);

    // Takes the application over as a child and appends it; anything but an
    // application is left alone.
    Q_INVOKABLE void addApp(Base *app);

private:
    int m_id = 0;
    QString m_name;
    QList<App *> m_apps;
};

} // namespace ZPModel

Q_DECLARE_METATYPE(QList<ZPModel::AppCategory *>)

#endif // ZPMODEL_APPCATEGORY_H
