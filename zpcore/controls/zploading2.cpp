#include "zploading2.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <cmath>

namespace {

constexpr qreal low = 0.3;
constexpr qreal high = 0.8;

// A sweep's end value can carry a rounding difference (0.8 + (0.3 - 0.8)).
bool endedAt(qreal value, qreal end)
{
    return std::abs(value - end) < 1e-6;
}

} // namespace

ZPLoading2::ZPLoading2(QWidget *parent)
    : QLabel(parent)
{
    setPixmap(QPixmap(QStringLiteral("://resources/images/logo_64.png")));
    setStyleSheet(QStringLiteral("ZPLoading2 {}"));
    effect = new QGraphicsOpacityEffect(this);
    animation = new QPropertyAnimation(effect, "opacity", this);
    connect(animation, &QPropertyAnimation::finished, this, &ZPLoading2::on_loadingAnimation_finished);
    animation->setDuration(200);
    animation->setStartValue(low);
    animation->setEndValue(high);
    setGraphicsEffect(effect);
    // Marked as shown or hidden by hand, so that a parent being shown shows
    // the logo without going through setVisible: it appears still, at the
    // effect's initial opacity, until it is shown itself.
    setAttribute(Qt::WA_WState_ExplicitShowHide);
}

ZPLoading2::~ZPLoading2() = default;

void ZPLoading2::setVisible(bool visible)
{
    if (visible) {
        if (animation->state() != QAbstractAnimation::Running) {
            animation->setStartValue(low);
            animation->setEndValue(high);
        }
        animation->start();
        QWidget::setVisible(true);
        hiding = false;
        return;
    }
    if (animation->state() != QAbstractAnimation::Running) {
        QWidget::setVisible(false);
        return;
    }
    effect->setOpacity(0.5);
    hiding = true;
}

void ZPLoading2::on_loadingAnimation_finished()
{
    const qreal end = effect->opacity();
    if (endedAt(end, low)) {
        animation->setStartValue(low);
        animation->setEndValue(high);
        animation->start();
    } else if (endedAt(end, high)) {
        animation->setStartValue(high);
        animation->setEndValue(hiding ? 0.0 : low);
        animation->start();
    } else {
        QWidget::setVisible(false);
    }
}
