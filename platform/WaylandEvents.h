#pragma once
// Listeners of Wayland events, as libwayland's generated code declares
// them: a struct of one function pointer per event, each of which must be
// set (libwayland calls every event it receives).

// A handler that ignores an event, of the listener slot's own type:
//     QB_IGNORE(listener, current_mode);
template <typename Slot> struct QbIgnoreEvent;
template <typename... Args> struct QbIgnoreEvent<void (*)(Args...)>
{
    static void Event(Args...) {}
};
#define QB_IGNORE(listener, slot) (listener).slot = QbIgnoreEvent<decltype((listener).slot)>::Event
