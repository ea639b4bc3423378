#ifndef ZPCORE_ZPGRIDACTIONBUTTON_H
#define ZPCORE_ZPGRIDACTIONBUTTON_H

#include <zpcore/zpcore_global.h>
#include <zpcore/model/base.h>

#include <QtWidgets/QToolButton>

// A link-style tool button for a table cell: an action on its row, carrying
// the row's entity. The button neither owns nor watches the entity.
class ZPCORE_EXPORT ZPGridActionButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(ZPModel::Base *model READ model WRITE setModel)

public:
    explicit ZPGridActionButton(QWidget *parent = nullptr);
    ~ZPGridActionButton() override;

    ZPModel::Base *model() const;
    void setModel(ZPModel::Base *model);

    // Lets every event pass; a subclass sees the button's own events here first.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZPModel::Base *m_model = nullptr;
};

#endif // ZPCORE_ZPGRIDACTIONBUTTON_H
