/*
 * Plays a looping image in a row and creates the text label when setText() is first called.
 */
#include "zploading.h"

#include <QtGui/QMovie>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace ZPControl {

ZPLoading::ZPLoading(QWidget *parent)
    : QWidget(parent)
{
    auto *movieLabel = new QLabel(this);
    // A label does not own its movie, so this widget is made the parent.
    auto *movie = new QMovie(QStringLiteral("://resources/images/loading_20.gif"), QByteArrayLiteral("gif"), this);
    movie->start();
    movieLabel->setMovie(movie);

    loadingLayout = new QHBoxLayout(this);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(movieLabel);
}

ZPLoading::~ZPLoading() = default;

void ZPLoading::setText(const QString &text)
{
    // Reusing the label also avoids adding a second stretch.
    if (textLabel) {
        textLabel->setText(text);
        return;
    }
    textLabel = new QLabel(text, this);
    loadingLayout->addWidget(textLabel);
    loadingLayout->addStretch();
}

} // namespace ZPControl
