#ifndef ZPCORE_ZPPAGEROLLWIDGET_H
#define ZPCORE_ZPPAGEROLLWIDGET_H

#include <zpcore/zpcore_global.h>
#include <zpcore/controls/zpwidget.h>

#include <QtCore/QStringList>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QTimer;

namespace ZPCore {
class HttpGet;
}

namespace ZPControl {

class ZPPushButton;

// Shows one picture at a time over its whole area and fades to the previous
// or next one. Pictures come from the constructor, from addPic, or are
// downloaded one after the other into the image cache.
class ZPCORE_EXPORT ZPPageRollWidget : public ZPWidget
{
    Q_OBJECT

public:
    // A height or width of -1 leaves that side to the layout.
    ZPPageRollWidget(QString picture, int height, int width, QWidget *parent);
    ~ZPPageRollWidget() override;

    void addPic(QString path);
    // Shows the picture at once, or the first picture when it cannot be read.
    bool setBackPic(QString path);
    // Automatic mode hides the buttons and steps forwards every msec.
    void setIsAuto(bool isAuto, int msec);
    // Addresses separated by line feeds, downloaded in order.
    void setUrlDownList(QString list);

protected:
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void onLastBtn_clicked();
    void onNextBtn_clicked();
    void onfadeIn_fadeOut();
    void onDownLoad_finished(int id, QString filePath);
    void onAutorun();

private:
    void initUI();
    void placeButtons(const QSize &size);
    void startFade();

    ZPPushButton *lastBtn = nullptr;
    ZPPushButton *nextBtn = nullptr;
    QLabel *picture = nullptr;
    QHBoxLayout *layout = nullptr;
    QTimer *fadeTimer = nullptr;
    QTimer *autoTimer = nullptr;
    QGraphicsOpacityEffect *effect = nullptr;
    float opacity = 1.0f;
    bool fadingIn = false;
    QString nextPicture;
    QStringList urls;
    QStringList pictures;
    ZPCore::HttpGet *downloader = nullptr;
    int index = 0;
};

} // namespace ZPControl

#endif // ZPCORE_ZPPAGEROLLWIDGET_H
