#ifndef ZPCORE_ZPINFOLABEL_H
#define ZPCORE_ZPINFOLABEL_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QLabel>

namespace ZPControl {

// An inline status line: a text with a small error, information or success
// icon in red, blue or green; it takes no width while hidden.
class ZPCORE_EXPORT ZPInfoLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ZPInfoLabel(QWidget *parent = nullptr);
    ~ZPInfoLabel() override;

    void showInfo(const QString &text);
    void showNormalInfo(const QString &text);
    void showSuccessInfo(const QString &text);
    void hideInfo();

private:
    void showLook(const QString &look, const QString &text);

    QString baseStyleSheet;
};

} // namespace ZPControl

#endif // ZPCORE_ZPINFOLABEL_H
