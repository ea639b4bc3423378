#ifndef ZPCORE_ZPLOADING2_H
#define ZPCORE_ZPLOADING2_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// The 64-pixel logo whose opacity pulses between 0.3 and 0.8 while it is
// shown, and which fades out before it hides.
class ZPCORE_EXPORT ZPLoading2 : public QLabel
{
    Q_OBJECT

public:
    explicit ZPLoading2(QWidget *parent = nullptr);
    ~ZPLoading2() override;

    void setVisible(bool visible) override;

private Q_SLOTS:
    void on_loadingAnimation_finished();

private:
    QGraphicsOpacityEffect *effect;
    QPropertyAnimation *animation;
    bool hiding = false;
};

#endif // ZPCORE_ZPLOADING2_H
