#ifndef ZPCORE_TABLEOVERLAY_P_H
#define ZPCORE_TABLEOVERLAY_P_H

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ZPControl {

// The loading indicator, its text and the error text that a table shows in a
// centred column over its rows; the column is the table's layout, without
// margins. The error starts hidden.
class TableOverlay
{
public:
    // makeIndicator makes the loading indicator on the table.
    template <typename MakeIndicator>
    TableOverlay(QWidget *table, MakeIndicator makeIndicator)
        : error(new QLabel(table))
        , loading(makeIndicator())
        , loadingText(new QLabel(table))
        , column(new QVBoxLayout)
    {
        error->setObjectName(QStringLiteral("error"));
        error->hide();
        loading->setObjectName(QStringLiteral("loading"));
        loading->setAlignment(Qt::AlignCenter);
        column->setAlignment(Qt::AlignCenter);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(loading);
        column->addWidget(loadingText);
        column->addWidget(error);
        table->setLayout(column);
    }

    void setErrorText(const QString &text) { error->setText(text); }
    void setErrorVisible(bool visible) { error->setVisible(visible); }
    void setLoadingText(const QString &text) { loadingText->setText(text); }
    void setLoadingVisible(bool visible)
    {
        loading->setVisible(visible);
        loadingText->setVisible(visible);
    }

    QLabel *const error;
    QLabel *const loading;
    QLabel *const loadingText;
    QVBoxLayout *const column;
};

} // namespace ZPControl

#endif // ZPCORE_TABLEOVERLAY_P_H
