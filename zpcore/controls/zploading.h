#ifndef ZPCORE_ZPLOADING_H
#define ZPCORE_ZPLOADING_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QWidget>

class QHBoxLayout;
class QLabel;

namespace ZPControl {

// A "loading" indicator: the animated 20-pixel loading image, optionally
// followed by a text.
class ZPCORE_EXPORT ZPLoading : public QWidget
{
    Q_OBJECT

public:
    explicit ZPLoading(QWidget *parent = nullptr);
    ~ZPLoading() override;

    // Shows the text to the right of the animation; a later call replaces it.
    void setText(const QString &text);

private:
    QLabel *textLabel = nullptr;
    QHBoxLayout *loadingLayout;
};

} // namespace ZPControl

#endif // ZPCORE_ZPLOADING_H
