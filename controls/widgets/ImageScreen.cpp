/*
 * Shows one image full screen as a slide show and tells its owner, through notify messages, what
 * the user asks for. Two timers drive it: the slide timer asks for the next image on each tick,
 * and the cursor timer hides a pointer that has not moved, along with the control bar. The control
 * bar's commands come back through OnSlideShowCommand, and a pause there holds the slide timer
 * until Play. The fitted copy of the image is cached for one size and dropped whenever the image
 * or the window size changes.
 */
#include "controls/widgets/ImageScreen.h"

#include "controls/dialogs/SlideShowSettingDlg.h"
#include "controls/support/DevicePainting.h"
#include "controls/support/DevicePixels.h"
#include "controls/support/PointerState.h"
#include "controls/widgets/ImageScreenLogic.h"
#include "core/ImageEx.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

CImageScreen::CImageScreen(QWidget* parent, std::string iniPath)
    : CControlWidget(parent), m_iniPath(std::move(iniPath)), m_pointer(&SystemPointerState())
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The interval is kept in milliseconds; the destructor writes it back to the same file.
    m_nInterval = ReadSlideInterval(m_iniPath);
    connect(&m_slideTimer, &QTimer::timeout, this, [this] { OnTimer(kSlideTimer); });
    connect(&m_cursorTimer, &QTimer::timeout, this, [this] { OnTimer(kCursorTimer); });
}

CImageScreen::~CImageScreen()
{
    WriteSlideInterval(m_nInterval, m_iniPath);
}

void CImageScreen::SetImage(const CImageEx* image)
{
    // Only the pointer is kept and paint reads it, so the image must outlive its use here or be
    // replaced first.
    m_image = image;
    m_fitted = QImage();
    update();
}

void CImageScreen::setPointerState(const IPointerState* pointer)
{
    // A null pointer state falls back to the system's, so m_pointer is never null.
    m_pointer = pointer != nullptr ? pointer : &SystemPointerState();
}

void CImageScreen::ShowOnScreen(QScreen* screen)
{
    QScreen* target = screen != nullptr ? screen : QGuiApplication::primaryScreen();
    if (target != nullptr)
    {
        setScreen(target);
        setGeometry(target->geometry());
    }
    // A Wayland compositor places windows itself and ignores a window's
    // rectangle: the window asks to be full screen on its screen's output.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
}

void CImageScreen::StartSlideShow()
{
    if (!m_slideTimer.isActive())
        StartSlideTimer();
    // The cursor position is sampled now, so the first cursor tick compares against this point.
    m_lastCursorPos = m_pointer->globalCursorPosition();
    m_cursorTimer.start(kCursorRestInterval);
    // The control bar is made once and reused by later calls.
    if (m_controlBar == nullptr)
    {
        m_controlBar = new CSlideShowDlg(this);
        m_controlBar->setNotifyMessage(UWM_SLIDESHOW_COMMAND);
        connect(m_controlBar, &CSlideShowDlg::notify, this,
                [this](int message, int code, qint64) {
                    if (message == UWM_SLIDESHOW_COMMAND)
                        OnSlideShowCommand(code);
                });
        placeControlBar();
        m_controlBar->raise();
        // If the cursor is already hidden, the bar starts hidden too, and showCursorAgain brings
        // both back.
        m_controlBar->setVisible(!m_cursorHidden);
    }
}

void CImageScreen::ReleaseImage()
{
    // Only the fitted copy is dropped; m_image stays set.
    m_fitted = QImage();
    repaint();
}

void CImageScreen::StartSlideTimer()
{
    if (m_paused)
        return;
    // An interval of zero or less would give a timer that fires continuously, so it is raised to 1
    // ms.
    m_slideTimer.start(std::max(1, m_nInterval));
}

void CImageScreen::StopSlideTimer()
{
    m_slideTimer.stop();
}

void CImageScreen::OnSlideShowCommand(int code)
{
    switch (code)
    {
    case CSlideShowDlg::kPlay:
        m_paused = false;
        // If the timer is already running, its countdown is left as it is rather than restarted.
        if (!m_slideTimer.isActive())
            StartSlideTimer();
        break;
    case CSlideShowDlg::kPause:
        m_paused = true;
        StopSlideTimer();
        break;
    case CSlideShowDlg::kPrevious:
        // Nothing is stopped when no owner is listening.
        if (notifyMessage() != 0)
        {
            StopSlideTimer();
            sendNotify(kPreviousImage, 0);
        }
        break;
    case CSlideShowDlg::kNext:
        // The slide timer keeps running, so the next automatic change still follows on its old
        // schedule.
        sendNotify(kNextImage, 0);
        break;
    case CSlideShowDlg::kClose:
        // The close is queued, so the owner handles it only after this handler has returned.
        postNotify(kCloseShow);
        break;
    case CSlideShowDlg::kSettings:
        runSettings();
        break;
    default:
        break;
    }
}

// The show stands still while the settings are open; afterwards it goes on
// with the new interval, unless it was paused.
void CImageScreen::runSettings()
{
    StopSlideTimer();
    m_cursorTimer.stop();
    if (m_cursorHidden)
        showCursorAgain();
    CSlideShowSettingDlg dialog(this);
    // Integer division: for example, 2500 ms shows as 2 seconds, and confirming the dialog stores
    // 2000 ms.
    dialog.m_nSeconds = m_nInterval / 1000;
    if (dialog.exec() == kDialogOk)
        m_nInterval = dialog.m_nSeconds * 1000;
    // This does nothing while the show is paused.
    StartSlideTimer();
    // The rest position is sampled again, so time spent in the dialog does not count as rest.
    m_lastCursorPos = m_pointer->globalCursorPosition();
    m_cursorTimer.start(kCursorRestInterval);
}

void CImageScreen::OnTimer(int timerId)
{
    if (timerId == kSlideTimer)
    {
        sendNotify(kNextImage, 0);
    }
    else if (timerId == kCursorTimer)
    {
        const QPoint position = m_pointer->globalCursorPosition();
        // The cursor is hidden once its position is unchanged across one whole cursor interval.
        if (position == m_lastCursorPos && !m_cursorHidden)
            hideRestingCursor();
        m_lastCursorPos = position;
    }
}

void CImageScreen::paint(QPainter& painter) const
{
    painter.fillRect(rect(), Qt::black);
    if (m_image == nullptr || m_image->IsNull())
        return;
    const int width = m_image->GetWidth();
    const int height = m_image->GetHeight();
    // Fitted into the screen's own pixels and drawn pixel for pixel, so
    // that the desktop's scale (200 %, 150 %) stretches nothing again.
    const double ratio = PainterDeviceRatio(painter);
    const CRect place =
        FitImageRect(CRect(0, 0, devicepixels::DeviceSide(this->width(), ratio),
                           devicepixels::DeviceSide(this->height(), ratio)),
                     width, height);
    if (place.IsRectEmpty())
        return;
    const QSize size(place.Width(), place.Height());
    // The cached copy is scaled again only when the fitted size changes.
    if (m_fitted.size() != size)
    {
        // The image's rows as they lie (blue, green, red, padded rows),
        // smoothed while scaled as a halftone stretch would.
        const QImage rows(m_image->GetBits(), width, height, m_image->GetPitch(),
                          QImage::Format_BGR888);
        m_fitted = ResizedForScreen(rows, size);
    }
    const CStDevicePixels devicePixels(painter, ratio);
    painter.drawImage(QPoint(place.left, place.top), m_fitted);
}

void CImageScreen::postNotify(int code)
{
    const int message = notifyMessage();
    if (message == 0)
        return;
    // The emission is queued, so the owner runs after this event handler has returned.
    QMetaObject::invokeMethod(
        this, [this, message, code] { emit notify(message, code, 0); }, Qt::QueuedConnection);
}

void CImageScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        postNotify(kEnter);
    else if (event->key() == Qt::Key_Escape)
        postNotify(kEscape);
    CControlWidget::keyPressEvent(event);
}

void CImageScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        postNotify(kClicked);
    CControlWidget::mousePressEvent(event);
}

void CImageScreen::mouseMoveEvent(QMouseEvent* event)
{
    if (m_cursorHidden)
    {
        // The move is measured from the last cursor sample, and IsCursorWakeMove decides whether
        // it is large enough to show the cursor again.
        const QPoint moved = event->globalPosition().toPoint() - m_lastCursorPos;
        if (IsCursorWakeMove(moved.x(), moved.y()))
            showCursorAgain();
    }
    CControlWidget::mouseMoveEvent(event);
}

void CImageScreen::resizeEvent(QResizeEvent* event)
{
    // A new window size needs a new fitted copy, and the control bar must move to the new
    // top-right corner.
    m_fitted = QImage();
    placeControlBar();
    CControlWidget::resizeEvent(event);
}

void CImageScreen::hideRestingCursor()
{
    setCursor(Qt::BlankCursor);
    m_cursorHidden = true;
    if (m_controlBar != nullptr)
        m_controlBar->hide();
}

void CImageScreen::showCursorAgain()
{
    unsetCursor();
    m_cursorHidden = false;
    if (m_controlBar != nullptr)
        m_controlBar->show();
}

void CImageScreen::placeControlBar()
{
    if (m_controlBar != nullptr)
        m_controlBar->move(width() - m_controlBar->width(), 0);
}
