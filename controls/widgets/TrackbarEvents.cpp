#include "controls/widgets/TrackbarEvents.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSlider>

namespace {

// Follows the mouse on one slider: a press held on the groove pages the
// thumb toward the pointer again and again, and all of it, from the press
// to the release, is one change of the user's, as a drag is. The trackbar
// reports such pages as Step and sends EndTrack once, when the button
// comes up (or the slider goes away under the pointer).
class TrackbarMouse final : public QObject
{
public:
    TrackbarMouse(QSlider* slider, std::function<void(TrackbarCode)> handler)
        : QObject(slider), m_slider(slider), m_handler(std::move(handler))
    {
        slider->installEventFilter(this);
    }

    // A value change that is no drag of the thumb.
    void Stepped()
    {
        if (m_held)
        {
            m_stepped = true;
            m_handler(TrackbarCode::Step);
            return;
        }
        m_handler(TrackbarCode::Step);
        m_handler(TrackbarCode::EndTrack);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_slider)
            return false;
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_held = true;
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            {
                // The slider stops paging first, so that no page falls
                // after the end of the change.
                static_cast<QObject*>(m_slider)->event(event);
                Finish();
                return true;
            }
            break;
        case QEvent::Hide:
        case QEvent::EnabledChange:
            Finish();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Finish()
    {
        m_held = false;
        if (!m_stepped)
            return;
        m_stepped = false;
        m_handler(TrackbarCode::EndTrack);
    }

    QSlider* m_slider;
    std::function<void(TrackbarCode)> m_handler;
    bool m_held = false;
    bool m_stepped = false;
};

} // namespace

void ConnectTrackbar(QSlider* slider, QObject* context, std::function<void(TrackbarCode)> handler)
{
    auto* mouse = new TrackbarMouse(slider, handler);
    QObject::connect(slider, &QSlider::valueChanged, context, [slider, mouse, handler](int) {
        if (slider->isSliderDown())
        {
            handler(TrackbarCode::ThumbTrack);
            return;
        }
        mouse->Stepped();
    });
    QObject::connect(slider, &QSlider::sliderReleased, context, [handler] {
        handler(TrackbarCode::ThumbPosition);
        handler(TrackbarCode::EndTrack);
    });
}
