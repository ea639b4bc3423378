/*
 * Cycles through a list of picture paths with a fade between them. The buttons and the automatic
 * timer both move index and call startFade(); fadeTimer then drives onfadeIn_fadeOut(), which dims
 * the label, swaps the picture at the low point and brightens it again. Downloads run alongside:
 * each finished one requests the next address and appends its file to the same list, so the cycle
 * grows while it runs.
 */
#include "zppagerollwidget.h"

#include "zppushbutton.h"

#include <zpcore/core/httpget.h>

#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace ZPControl {

ZPPageRollWidget::ZPPageRollWidget(QString picturePath, int height, int width, QWidget *parent)
    : ZPWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    initUI();
    if (height != -1) {
        setFixedHeight(height);
        picture->setFixedHeight(height);
    }
    if (width != -1) {
        setFixedWidth(width);
        picture->setFixedWidth(width);
    }
    lastBtn->show();
    nextBtn->show();
    autoTimer->stop();
    pictures.append(picturePath);
    setBackPic(picturePath);
    effect->setOpacity(1.0);
}

ZPPageRollWidget::~ZPPageRollWidget()
{
    // The label owns its effect; taking it off deletes it.
    picture->setGraphicsEffect(nullptr);
    // Created without a parent, so it has to be deleted here.
    delete downloader;
}

void ZPPageRollWidget::initUI()
{
    picture = new QLabel;
    // setBackPic() puts the picture into the palette's Window brush, which the label paints only
    // when it fills its own background.
    picture->setAutoFillBackground(true);
    effect = new QGraphicsOpacityEffect;
    picture->setGraphicsEffect(effect);
    lastBtn = new ZPPushButton(QStringLiteral("<"), this);
    connect(lastBtn, &ZPPushButton::clicked, this, &ZPPageRollWidget::onLastBtn_clicked);
    nextBtn = new ZPPushButton(QStringLiteral(">"), this);
    placeButtons(size());
    connect(nextBtn, &ZPPushButton::clicked, this, &ZPPageRollWidget::onNextBtn_clicked);
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture);
    // The layout makes the picture the newest child, drawn and hit above the
    // buttons; they belong on top of it.
    lastBtn->raise();
    nextBtn->raise();
    fadeTimer = new QTimer(this);
    fadeTimer->setInterval(50);
    connect(fadeTimer, &QTimer::timeout, this, &ZPPageRollWidget::onfadeIn_fadeOut);
    downloader = new ZPCore::HttpGet;
    connect(downloader, &ZPCore::HttpGet::finished, this, &ZPPageRollWidget::onDownLoad_finished);
    autoTimer = new QTimer(this);
    connect(autoTimer, &QTimer::timeout, this, &ZPPageRollWidget::onAutorun);
}

void ZPPageRollWidget::placeButtons(const QSize &size)
{
    // In a 500 by 300 widget the buttons are 100 by 30 at y 240, with x 25 and 375, so 25 pixels
    // stay free at either edge.
    const int w = size.width();
    const int h = size.height();
    const int y = int(h * 0.8);
    const int bw = int(w * 0.2);
    const int bh = int(h * 0.1);
    lastBtn->setGeometry(int(w * 0.05), y, bw, bh);
    nextBtn->setGeometry(int(w * 0.75), y, bw, bh);
}

void ZPPageRollWidget::addPic(QString path)
{
    pictures.append(path);
}

bool ZPPageRollWidget::setBackPic(QString path)
{
    QPixmap pixmap;
    if (!pixmap.load(path) && !pictures.isEmpty())
        pixmap.load(pictures.first());
    QPalette palette = this->palette();
    // A texture brush repeats at its own size, so the pixmap is stretched to the label to appear
    // just once.
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(picture->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(pixmap));
    picture->setPalette(palette);
    return true;
}

void ZPPageRollWidget::setIsAuto(bool isAuto, int msec)
{
    lastBtn->setVisible(!isAuto);
    nextBtn->setVisible(!isAuto);
    if (isAuto) {
        autoTimer->setInterval(msec);
        autoTimer->start();
    } else {
        autoTimer->stop();
    }
}

void ZPPageRollWidget::setUrlDownList(QString list)
{
    urls = list.split(QLatin1Char('\n'));
    // Only the first download starts here; onDownLoad_finished() requests the others by their
    // position in urls.
    if (!urls.isEmpty())
        downloader->downloadImage(0, urls.at(0));
}

void ZPPageRollWidget::resizeEvent(QResizeEvent *event)
{
    placeButtons(event->size());
    picture->setFixedSize(event->size());
}

void ZPPageRollWidget::startFade()
{
    // The current opacity is kept: a click during a fade dims from where it stands and replaces
    // the picture to come.
    fadingIn = false;
    nextPicture = pictures.at(index);
    fadeTimer->start();
}

void ZPPageRollWidget::onNextBtn_clicked()
{
    if (pictures.isEmpty())
        return;
    if (++index >= pictures.size())
        index = 0;
    startFade();
}

void ZPPageRollWidget::onLastBtn_clicked()
{
    if (pictures.isEmpty())
        return;
    if (--index < 0)
        index = pictures.size() - 1;
    startFade();
}

void ZPPageRollWidget::onAutorun()
{
    // A single picture would only fade to itself.
    if (pictures.size() > 1)
        onNextBtn_clicked();
}

void ZPPageRollWidget::onfadeIn_fadeOut()
{
    if (!fadingIn) {
        // Each 50 ms tick changes the opacity by about 0.1. From 1.0 it falls below 0.4, and the
        // tick that sees this swaps the picture and still dims to about 0.3; later ticks climb
        // back to 1.0, where the timer stops.
        if (opacity < 0.4) {
            fadingIn = true;
            setBackPic(nextPicture);
        }
        opacity = float(double(opacity) - 0.1);
    } else if (opacity >= 1.0) {
        fadeTimer->stop();
    } else {
        opacity = float(double(opacity) + 0.1);
    }
    effect->setOpacity(opacity);
}

void ZPPageRollWidget::onDownLoad_finished(int id, QString filePath)
{
    if (id + 1 < urls.size())
        downloader->downloadImage(id + 1, urls.at(id + 1));
    pictures.append(filePath);
}

} // namespace ZPControl
