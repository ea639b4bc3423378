/*
 * Draws a frameless dialog's look into two images and lays a title row and the caller's content
 * over them. Setters for colours, logo and title store values that resizeEvent() uses when it next
 * renders the active and inactive images. showLook() hands both to the shadow window, after a
 * redraw and again on an activation change. Moving the window has two routes that share
 * inDragBand(): winEvent() answers the native hit test, and the mouse handlers serve systems that
 * send none.
 */
#include "zpdialog.h"

#include "zpshadowwindow.h"

#include <zpcore/core/configure.h>
#include <zpcore/core/consts.h>
#include <zpcore/platform/windowmessages.h>

#include <QtGui/QCursor>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ZPControl {

namespace {

// Last row of the drag band, inclusive: y 0 to 34 drags. It is fixed and does not follow
// setTitleHeight().
const int dragBandBottom = 34;

const QString defaultLogo = QStringLiteral("://resources/images/logo_16_white.png");

// The deployment's logo table ("alias=image;..."), with the library's own
// logo for every other alias.
QString logoFor(const QString &alias)
{
    // With alias "b", the entry " b = y.png" splits at its first equals sign and both halves are
    // trimmed, giving "y.png". Entries without a name before the sign are skipped, and the first
    // match wins.
    if (!alias.isEmpty()) {
        const QStringList entries = ZPCore::Configure::getCustomerLogosFromLicense().split(QLatin1Char(';'));
        for (const QString &entry : entries) {
            const int equals = entry.indexOf(QLatin1Char('='));
            if (equals > 0 && entry.leftRef(equals).trimmed() == alias)
                return entry.mid(equals + 1).trimmed();
        }
    }
    return defaultLogo;
}

int titleMargin(int titleHeight)
{
    // Centres the 20-pixel buttons in the title row: a height of 32 gives 6 above and below. The
    // 20 must match the button heights in the style sheets.
    return (titleHeight - 20) / 2;
}

} // namespace

ZPDialog::ZPDialog(QWidget *parent)
    : QDialog(parent)
    , headerColor(QStringLiteral("#078abb"))
    , hightlightColor(QStringLiteral("#69b5d1"))
{
    // The program name is shared by the whole process, so constructing a dialog can change it; an
    // empty setting leaves the current name alone.
    const QString programName = ZPCore::Configure::getProgramNameFromLicense();
    if (!programName.isEmpty())
        ZPCore::Consts::programName = programName;

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_NoSystemBackground);
    // No Qt::WA_PaintOnScreen: Qt 5 paints such widgets only through a
    // paint engine of their own, which a plain widget does not have.
    setAttribute(Qt::WA_TranslucentBackground);

    shadowWindow = new ZPShadowWindow(this);

    closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setToolTip(QStringLiteral("关闭"));
    // Rules of equal specificity are settled by order, so the grey of the deactivate state beats
    // hover, and pressed beats both. That state is a dynamic property which event() sets.
    closeButton->setStyleSheet(QStringLiteral(
        "QToolButton {background:#c75050 url(://resources/images/window_close.png) no-repeat center center; "
        "border:none; min-width:40px; max-width:40px; min-height:20px; max-height:20px; border-radius:2px}"
        "QToolButton:disabled{background-image:url(://resources/images/window_close_d.png)}"
        "QToolButton:hover {background-color:#e04343}"
        "QToolButton[state='deactivate'] {background-color:#888}"
        "QToolButton:pressed {background-color:#993d3d}"));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::close);

    minimiseButton = new QToolButton(this);
    minimiseButton->setObjectName(QStringLiteral("minimiseButton"));
    minimiseButton->setFocusPolicy(Qt::NoFocus);
    minimiseButton->setToolTip(QStringLiteral("最小化"));
    // An explicit hide keeps the button hidden when the dialog is shown, until
    // setMinimiseButtonVisible(true).
    minimiseButton->hide();
    minimiseButton->setStyleSheet(QStringLiteral(
        "QToolButton {background:transparent url(://resources/images/window_minimise.png) no-repeat center center; "
        "border:none; min-width:30px; max-width:30px; min-height:20px; max-height:20px; border-radius:2px}"
        "QToolButton:disabled{background-image:url(://resources/images/window_minimise_d.png)}"
        "QToolButton:hover {background-color:#3665b3}"
        "QToolButton:pressed {background-color:#3d6099}"));
    connect(minimiseButton, &QToolButton::clicked, this, &ZPDialog::on_minimiseButton_clicked);

    titleLayout = new QHBoxLayout;
    titleLayout->setAlignment(Qt::AlignTop);
    titleLayout->setSpacing(2);
    titleLayout->setContentsMargins(0, titleMargin(titleHeight), 5, titleMargin(titleHeight));
    // The leading stretch takes the spare width and pushes the buttons to the right.
    titleLayout->addStretch();
    titleLayout->addWidget(minimiseButton);
    titleLayout->addWidget(closeButton);

    m_frameLayout = new QVBoxLayout(this);
    m_frameLayout->setSpacing(0);
    // Keeps the content inside the same inset that resizeEvent() leaves around the shadow window.
    m_frameLayout->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    m_frameLayout->addLayout(titleLayout);
    m_frameLayout->setAlignment(Qt::AlignTop);
}

ZPDialog::~ZPDialog()
{
    // A title row taken out by setShowTitle(false) has no parent left to free it.
    if (m_frameLayout->indexOf(titleLayout) < 0)
        delete titleLayout;
}

QVBoxLayout *ZPDialog::frameLayout()
{
    return m_frameLayout;
}

void ZPDialog::setWindowTitle(const QString &title)
{
    // The title is kept separately because drawBackground() paints this copy. The base setter is
    // not virtual, so a call through a QWidget pointer changes the Qt title but not the painted
    // one.
    this->title = title;
    QDialog::setWindowTitle(title);
}

void ZPDialog::setTitleHeight(const int &height)
{
    // The button margins change at once, while the painted band takes the new height at the next
    // resize.
    titleHeight = height;
    titleLayout->setContentsMargins(0, titleMargin(height), 3, titleMargin(height));
}

void ZPDialog::setShowTitle(const bool &show)
{
    showTitle = show;
    // Testing for the row makes repeated calls harmless. removeItem() detaches the layout without
    // deleting it, so the same row can be inserted again at the top.
    const bool rowPresent = m_frameLayout->indexOf(titleLayout) >= 0;
    if (!show && rowPresent) {
        m_frameLayout->removeItem(titleLayout);
        closeButton->hide();
    } else if (show && !rowPresent) {
        m_frameLayout->insertLayout(0, titleLayout);
        closeButton->show();
    }
}

void ZPDialog::setShowLogo(const bool &show)
{
    showLogo = show;
}

void ZPDialog::setFocusOutEffectEnabled(const bool &enabled)
{
    // Read by showLook() and by the activation handling, so it takes effect at the next resize or
    // activation change.
    focusOutEffectEnabled = enabled;
}

void ZPDialog::setHeaderColor(const QColor &color)
{
    headerColor = color;
}

void ZPDialog::setHightlightColor(const QColor &color)
{
    hightlightColor = color;
}

void ZPDialog::setCloseButtonEnabled(const bool &enabled)
{
    closeButton->setEnabled(enabled);
}

void ZPDialog::setMinimiseButtonEnabled(const bool &enabled)
{
    minimiseButton->setEnabled(enabled);
}

void ZPDialog::setMinimiseButtonVisible(const bool &visible)
{
    minimiseButton->setVisible(visible);
}

void ZPDialog::on_minimiseButton_clicked()
{
    setWindowState(Qt::WindowMinimized);
}

QImage ZPDialog::drawBackground(const QColor &headerTop, const QColor &headerBottom, const QImage &logo)
{
    // For a 400 x 300 window with title height 32, the panel is 390 x 290 and the body runs from y
    // 16 to 290. The header covers y 0 to 32 and so hides the body's rounded top corners.
    const QSize size = frameGeometry().size();
    const int w = size.width();
    const int h = size.height();
    const int th = titleHeight;

    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; clearing them also keeps the area outside the
    // rounded corners transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath panel;
    // The 10 is twice shadowMargin, so the panel matches the size resizeEvent() gives the shadow
    // window; change them together.
    panel.addRoundedRect(0, 0, w - 10, h - 10, 5, 5);

    QPainterPath body;
    body.addRoundedRect(0, th / 2, w - 10, h - 10 - th / 2, 5, 5);
    painter.fillPath(body, QColor(QStringLiteral("#f7f7f7")));

    if (showTitle) {
        QPainterPath band;
        band.addRect(0, 0, w, th);
        // Intersecting with the panel rounds the band's top corners and leaves its lower edge
        // straight.
        const QPainterPath header = band.intersected(panel);
        painter.fillPath(header, headerBottom);

        QLinearGradient gradient(0, 0, 0, th);
        gradient.setColorAt(0, headerTop);
        gradient.setColorAt(1, headerBottom);
        // Shifted by one pixel, the gradient leaves a thin line of the bottom colour along the top
        // and left edges.
        painter.fillPath(header.translated(1, 1), gradient);

        // The logo is null when it is switched off or its image could not be loaded.
        if (!logo.isNull())
            painter.drawImage(8, 9, logo);

        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor(QStringLiteral("#fff")));
        // 200 lies outside Qt's weight scale on purpose: it is the weight the
        // header has always been drawn with.
        painter.setFont(QFont(font().family(), 10, 200));
        painter.drawText(QPoint(30, 22), title);
    }
    return image;
}

void ZPDialog::showLook()
{
    shadowWindow->setImage(focusOutEffectEnabled, isActiveWindow(), activeBackground, inactiveBackground);
}

void ZPDialog::resizeEvent(QResizeEvent *event)
{
    // Both looks show the same logo: the deployment's settings are read once.
    QImage logo;
    if (showTitle && showLogo)
        logo = QImage(logoFor(ZPCore::Configure::getCustomerAliasFromLicense()));
    // Both looks are rendered here, so an activation change needs no redrawing, just another
    // showLook().
    activeBackground = drawBackground(headerColor, hightlightColor, logo);
    inactiveBackground = drawBackground(QColor(QStringLiteral("#bbb")), QColor(QStringLiteral("#ccc")), logo);
    showLook();
    const int m = shadowMargin;
    // A 400 x 300 dialog puts the shadow window at (5, 5) with size 390 x 290.
    shadowWindow->setGeometry(m, m, width() - 2 * m, height() - 2 * m);
    QDialog::resizeEvent(event);
}

bool ZPDialog::event(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool lookActive = isActiveWindow() || !focusOutEffectEnabled;
        // Qt does not re-evaluate style sheet selectors when a dynamic property changes, hence the
        // unpolish and polish that follow. An empty state does not match the deactivate rule.
        closeButton->setProperty("state", lookActive ? QString() : QStringLiteral("deactivate"));
        closeButton->style()->unpolish(closeButton);
        closeButton->style()->polish(closeButton);
        closeButton->update();
        showLook();
    }
    return QDialog::event(event);
}

// The dialog paints nothing itself; its look is handed to the shadow window as images.
void ZPDialog::paintEvent(QPaintEvent *)
{
}

void ZPDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        minimiseButton->repaint();
    QDialog::changeEvent(event);
}

// Takes a position in dialog coordinates. The buttons are cut out of the band so that presses on
// them still reach them as clicks.
bool ZPDialog::inDragBand(const QPoint &pos) const
{
    if (!showTitle)
        return false;
    // A hidden minimise button keeps a geometry at the window's top-left
    // corner, which must not stop the drag there.
    const QRect band(QPoint(0, 0), QPoint(frameGeometry().width() - 1, dragBandBottom));
    return band.contains(pos) && !closeButton->geometry().contains(pos)
        && !(minimiseButton->isVisible() && minimiseButton->geometry().contains(pos));
}

bool ZPDialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    if (eventType == ZP_NATIVE_MSG_EVENT_TYPE)
        return winEvent(static_cast<MSG *>(message), result);
    return QDialog::nativeEvent(eventType, message, result);
}

bool ZPDialog::winEvent(tagMSG *message, long *result)
{
    if (!showTitle || message->message != WM_NCHITTEST)
        return QWidget::nativeEvent(ZP_NATIVE_MSG_EVENT_TYPE, message, result);
    // Returning false leaves the point to ordinary hit testing. Answering HTCAPTION makes Windows
    // treat it as a title bar and move the window itself.
    if (!inDragBand(mapFromGlobal(QCursor::pos())))
        return false;
    *result = HTCAPTION;
    return true;
}

// No window system here sends the hit test: a press in the drag band hands
// the move to the window system where it offers one, else the dialog follows
// the mouse until the button is released.
void ZPDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && inDragBand(event->pos())) {
        event->accept();
        // The handle is null until a native window exists, and startSystemMove() returns false
        // where unsupported; both cases fall through to the manual drag.
        QWindow *window = windowHandle();
        if (window && window->startSystemMove())
            return;
        dragging = true;
        // Pressing at (510, 210) with the window at (500, 200) stores (10, 10); moving the mouse
        // to (530, 215) then places the window at (520, 205).
        dragOffset = event->globalPos() - frameGeometry().topLeft();
        return;
    }
    QDialog::mousePressEvent(event);
}

void ZPDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging) {
        move(event->globalPos() - dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void ZPDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button during a drag does not end it.
    if (dragging && event->button() == Qt::LeftButton) {
        dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

} // namespace ZPControl
