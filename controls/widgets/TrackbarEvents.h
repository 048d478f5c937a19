#pragma once
// A QSlider reporting as the dialogs' trackbars do. While the thumb is
// dragged every move is ThumbTrack; releasing it gives ThumbPosition, then
// EndTrack. A press on the groove pages the thumb toward the pointer for as
// long as the button is held: each page is Step, and EndTrack follows once,
// when the button comes up, so that press to release is one change, as a
// drag is. A change by keyboard or wheel gives Step, then EndTrack. A value
// the program writes is reported like a keyboard change: owners write their
// sliders under a QSignalBlocker.

#include <QObject>

#include <functional>

class QSlider;

enum class TrackbarCode
{
    ThumbTrack,
    ThumbPosition,
    EndTrack,
    Step,
};

// Calls handler(code) for each event of the slider, as long as context lives.
void ConnectTrackbar(QSlider* slider, QObject* context, std::function<void(TrackbarCode)> handler);
