/*
 * Speaks wp_color_manager_v1 on a private event queue beside Qt's connection. Get binds the
 * registry once, records the compositor's features, named curves, primaries and intents, and
 * passes other globals to KWin's output reader. Refusal checks a ParametricColor against what was
 * announced. Create builds an image description and waits through roundtrips for the answer.
 * DescribeSurface sets that description on a window, keeping one management object per wl_surface.
 * OutputDescription reads an output's primaries and curve back. AddWaylandColorState gathers all
 * of this for the view decision. Built without QB_WAYLAND_COLOR, every call answers no.
 */
#include "controls/support/WaylandColor.h"

#ifdef QB_WAYLAND_COLOR

#include "color-management-v1-client-protocol.h"
#include "platform/File.h"
#include "platform/KWinOutputs.h"
#include "platform/WaylandEvents.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cmath>
#include <map>
#include <set>

namespace {

// Protocol chromaticities are integers in millionths.
constexpr double kMillion = 1000000.0;

ColorTransfer TransferOfNamed(std::uint32_t tf)
{
    // Named curves outside these four become Unknown, which Refusal turns away.
    switch (tf)
    {
    case WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_SRGB:
        return ColorTransfer::SRGB;
    case WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22:
        return ColorTransfer::Gamma22;
    case WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_EXT_LINEAR:
        return ColorTransfer::Linear;
    case WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_ST2084_PQ:
        return ColorTransfer::PQ;
    default:
        return ColorTransfer::Unknown;
    }
}

// The named primaries the decision can tell.
bool PrimariesOfNamed(std::uint32_t named, ColorPrimaries& p)
{
    // False leaves p untouched, so an unlisted name keeps whatever primaries p held.
    switch (named)
    {
    case WP_COLOR_MANAGER_V1_PRIMARIES_SRGB:
        p = SRGBPrimaries();
        return true;
    case WP_COLOR_MANAGER_V1_PRIMARIES_BT2020:
        p = ColorPrimaries{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
        return true;
    case WP_COLOR_MANAGER_V1_PRIMARIES_DISPLAY_P3:
        p = ColorPrimaries{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
        return true;
    case WP_COLOR_MANAGER_V1_PRIMARIES_ADOBE_RGB:
        p = ColorPrimaries{0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290};
        return true;
    default:
        return false;
    }
}

} // namespace

struct CWaylandColor::Impl
{
    // Qt's own connection; the destructor leaves it alone.
    wl_display* display = nullptr;
    // A private queue: roundtrips on it dispatch only this object's events, never Qt's.
    wl_event_queue* queue = nullptr;
    // A display wrapper set on the private queue, so the registry and everything bound through it
    // deliver their events there.
    wl_display* wrapper = nullptr;
    wl_registry* registry = nullptr;
    wp_color_manager_v1* manager = nullptr;
    // These four sets are filled by the manager's events during Get's second roundtrip; Parametric
    // and Refusal read them.
    std::set<std::uint32_t> features;
    std::set<std::uint32_t> namedTransfers;
    std::set<std::uint32_t> namedPrimaries;
    std::set<std::uint32_t> intents;

    // KWin's output devices, read where KWin offers them.
    std::unique_ptr<platform::KWinOutputDevices> kwin =
        std::make_unique<platform::KWinOutputDevices>();

    // The windows' surfaces described, by the wl_surface.
    std::map<wl_surface*, wp_color_management_surface_v1*> surfaces;

    ~Impl()
    {
        // Surface objects go first, then the manager and registry, then the wrapper and the queue
        // they were made on.
        for (auto& [surface, managed] : surfaces)
            wp_color_management_surface_v1_destroy(managed);
        kwin.reset();
        if (manager != nullptr)
            wp_color_manager_v1_destroy(manager);
        if (registry != nullptr)
            wl_registry_destroy(registry);
        if (wrapper != nullptr)
            wl_proxy_wrapper_destroy(wrapper);
        if (queue != nullptr)
            wl_event_queue_destroy(queue);
    }

    // False once the connection has failed; every wait loop stops on it.
    bool Roundtrip() { return wl_display_roundtrip_queue(display, queue) >= 0; }

    static void Global(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
                       std::uint32_t version)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string name = interface;
        // Only the first manager global is bound, at version 1; every other global is offered to
        // the KWin reader.
        if (name == wp_color_manager_v1_interface.name && self->manager == nullptr)
        {
            self->manager = static_cast<wp_color_manager_v1*>(
                wl_registry_bind(registry, id, &wp_color_manager_v1_interface, 1));
            // One static listener serves every Impl; the data pointer carries the Impl each event
            // belongs to.
            static wp_color_manager_v1_listener listener = [] {
                wp_color_manager_v1_listener l{};
                l.supported_intent = [](void* d, wp_color_manager_v1*, std::uint32_t v) {
                    static_cast<Impl*>(d)->intents.insert(v);
                };
                l.supported_feature = [](void* d, wp_color_manager_v1*, std::uint32_t v) {
                    static_cast<Impl*>(d)->features.insert(v);
                };
                l.supported_tf_named = [](void* d, wp_color_manager_v1*, std::uint32_t v) {
                    static_cast<Impl*>(d)->namedTransfers.insert(v);
                };
                l.supported_primaries_named = [](void* d, wp_color_manager_v1*, std::uint32_t v) {
                    static_cast<Impl*>(d)->namedPrimaries.insert(v);
                };
                QB_IGNORE(l, done);
                return l;
            }();
            wp_color_manager_v1_add_listener(self->manager, &listener, self);
        }
        else
            self->kwin->Offer(registry, id, interface, version);
    }

    bool Parametric() const
    {
        // Both the parametric feature and the perceptual intent are needed, since DescribeSurface
        // always asks for perceptual.
        return manager != nullptr &&
               features.count(WP_COLOR_MANAGER_V1_FEATURE_PARAMETRIC) != 0 &&
               intents.count(WP_COLOR_MANAGER_V1_RENDER_INTENT_PERCEPTUAL) != 0;
    }

    // Why the compositor cannot take the description; empty where it can.
    std::string Refusal(const ParametricColor& d) const
    {
        if (!Parametric())
            return "wp_color_manager_v1 without parametric descriptions";
        // With set_tf_power, a power curve can stand in where a named curve is missing.
        const bool power = features.count(WP_COLOR_MANAGER_V1_FEATURE_SET_TF_POWER) != 0;
        switch (d.transfer)
        {
        case ColorTransfer::SRGB:
            // sRGB is accepted when named as sRGB, named as gamma 2.2 or sent as a power curve,
            // the order in which Create tries them.
            if (namedTransfers.count(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_SRGB) == 0 &&
                namedTransfers.count(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22) == 0 && !power)
                return "the compositor names no such transfer function";
            break;
        case ColorTransfer::Gamma22:
            if (namedTransfers.count(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22) == 0 && !power)
                return "the compositor names no such transfer function";
            break;
        case ColorTransfer::Linear:
            if (namedTransfers.count(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_EXT_LINEAR) == 0)
                return "the compositor names no such transfer function";
            break;
        case ColorTransfer::Power:
            if (!power)
                return "the compositor takes no power transfer function";
            break;
        case ColorTransfer::Unknown:
        // PQ and unknown curves are refused: only SDR transfer functions are sent.
        case ColorTransfer::PQ:
            return "no SDR transfer function";
        }
        // Primaries pass when they are sRGB and sRGB is named, or when the compositor takes
        // explicit primaries.
        if (!(d.primaries == SRGBPrimaries() &&
              namedPrimaries.count(WP_COLOR_MANAGER_V1_PRIMARIES_SRGB) != 0) &&
            features.count(WP_COLOR_MANAGER_V1_FEATURE_SET_PRIMARIES) == 0)
            return "the compositor takes no primaries of a client's";
        return std::string();
    }

    // The image description of the description, ready; null (with the
    // reason) where the compositor cannot take it.
    wp_image_description_v1* Create(const ParametricColor& d, std::string* failure);
};

namespace {

struct DescriptionWait
{
    // Set by either answer; the wait loops stop on it.
    bool done = false;
    // Set only by the ready answer.
    bool ready = false;
    std::string reason;
};

// The failed event records the compositor's reason and the ready event marks success; both end the
// wait.
const wp_image_description_v1_listener kDescriptionListener = {
    [](void* data, wp_image_description_v1*, std::uint32_t, const char* msg) {
        auto* wait = static_cast<DescriptionWait*>(data);
        wait->done = true;
        wait->reason = msg != nullptr ? msg : "";
    },
    [](void* data, wp_image_description_v1*, std::uint32_t) {
        auto* wait = static_cast<DescriptionWait*>(data);
        wait->done = true;
        wait->ready = true;
    }};

struct InformationWait
{
    bool done = false;
    ParametricColor told;
};

const wp_image_description_info_v1_listener& InformationListener()
{
    static const wp_image_description_info_v1_listener listener = [] {
        wp_image_description_info_v1_listener l{};
        // done arrives after every other event, so info.told is complete when the wait ends.
        l.done = [](void* data, wp_image_description_info_v1* info) {
            static_cast<InformationWait*>(data)->done = true;
            wp_image_description_info_v1_destroy(info);
        };
        // An ICC file the program does not read: its descriptor closed.
        l.icc_file = [](void*, wp_image_description_info_v1*, std::int32_t fd, std::uint32_t) {
            platform::File unread;
            unread.Adopt(fd);
        };
        l.primaries = [](void* data, wp_image_description_info_v1*, std::int32_t rx,
                         std::int32_t ry, std::int32_t gx, std::int32_t gy, std::int32_t bx,
                         std::int32_t by, std::int32_t wx, std::int32_t wy) {
            // Millionths back to chromaticity: 312700 gives 0.3127.
            static_cast<InformationWait*>(data)->told.primaries =
                ColorPrimaries{rx / kMillion, ry / kMillion, gx / kMillion, gy / kMillion,
                               bx / kMillion, by / kMillion, wx / kMillion, wy / kMillion};
        };
        l.primaries_named = [](void* data, wp_image_description_info_v1*, std::uint32_t named) {
            PrimariesOfNamed(named, static_cast<InformationWait*>(data)->told.primaries);
        };
        l.tf_power = [](void* data, wp_image_description_info_v1*, std::uint32_t eexp) {
            auto& told = static_cast<InformationWait*>(data)->told;
            told.transfer = ColorTransfer::Power;
            // The exponent comes in ten-thousandths: 22000 gives 2.2.
            told.power = eexp / 10000.0;
        };
        l.tf_named = [](void* data, wp_image_description_info_v1*, std::uint32_t tf) {
            static_cast<InformationWait*>(data)->told.transfer = TransferOfNamed(tf);
        };
        QB_IGNORE(l, luminances);
        QB_IGNORE(l, target_primaries);
        QB_IGNORE(l, target_luminance);
        QB_IGNORE(l, target_max_cll);
        QB_IGNORE(l, target_max_fall);
        return l;
    }();
    return listener;
}

int Millions(double v)
{
    // Rounded to millionths: 0.3127 gives 312700.
    return static_cast<int>(std::lround(v * kMillion));
}

} // namespace

wp_image_description_v1* CWaylandColor::Impl::Create(const ParametricColor& d,
                                                     std::string* failure)
{
    const auto fail = [&](const std::string& reason) -> wp_image_description_v1* {
        if (failure != nullptr)
            *failure = reason;
        return nullptr;
    };
    // Refusal is checked first, so no creator object is made for a description the compositor
    // could not take.
    const std::string refusal = Refusal(d);
    if (!refusal.empty())
        return fail(refusal);
    const bool power = features.count(WP_COLOR_MANAGER_V1_FEATURE_SET_TF_POWER) != 0;
    wp_image_description_creator_params_v1* creator =
        wp_color_manager_v1_create_parametric_creator(manager);
    // The transfer function: named where the compositor names it, else a
    // power (the sRGB curve as gamma 2.2 where sRGB is not named).
    const auto named = [&](std::uint32_t tf) { return namedTransfers.count(tf) != 0; };
    switch (d.transfer)
    {
    case ColorTransfer::SRGB:
        if (named(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_SRGB))
            wp_image_description_creator_params_v1_set_tf_named(
                creator, WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_SRGB);
        else if (named(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22))
            wp_image_description_creator_params_v1_set_tf_named(
                creator, WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22);
        else
            wp_image_description_creator_params_v1_set_tf_power(creator, 22000);
        break;
    case ColorTransfer::Gamma22:
        if (named(WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22))
            wp_image_description_creator_params_v1_set_tf_named(
                creator, WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_GAMMA22);
        else
            wp_image_description_creator_params_v1_set_tf_power(creator, 22000);
        break;
    case ColorTransfer::Linear:
        wp_image_description_creator_params_v1_set_tf_named(
            creator, WP_COLOR_MANAGER_V1_TRANSFER_FUNCTION_EXT_LINEAR);
        break;
    case ColorTransfer::Power:
    // Unknown and PQ never get here because Refusal turns them away; Power gets here only when the
    // power feature is offered.
    case ColorTransfer::Unknown:
    case ColorTransfer::PQ:
        if (power)
            wp_image_description_creator_params_v1_set_tf_power(
                creator, static_cast<std::uint32_t>(std::lround(d.power * 10000.0)));
        break;
    }
    if (d.primaries == SRGBPrimaries() &&
        namedPrimaries.count(WP_COLOR_MANAGER_V1_PRIMARIES_SRGB) != 0)
        wp_image_description_creator_params_v1_set_primaries_named(
            creator, WP_COLOR_MANAGER_V1_PRIMARIES_SRGB);
    else
    {
        const ColorPrimaries& p = d.primaries;
        wp_image_description_creator_params_v1_set_primaries(
            creator, Millions(p.rx), Millions(p.ry), Millions(p.gx), Millions(p.gy),
            Millions(p.bx), Millions(p.by), Millions(p.wx), Millions(p.wy));
    }
    wp_image_description_v1* description = wp_image_description_creator_params_v1_create(creator);
    DescriptionWait wait;
    wp_image_description_v1_add_listener(description, &kDescriptionListener, &wait);
    // Roundtrips on the private queue until the compositor answers or the connection fails; wait
    // lives on the stack, so the loop must end before this function returns.
    while (!wait.done && Roundtrip())
    {
    }
    if (!wait.ready)
    {
        wp_image_description_v1_destroy(description);
        // A connection lost before any answer gives no reason, hence "no answer".
        return fail(wait.reason.empty() ? "no answer" : wait.reason);
    }
    return description;
}

CWaylandColor::CWaylandColor(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CWaylandColor::~CWaylandColor() = default;

CWaylandColor* CWaylandColor::Get()
{
    // Tried once per process: a failure is not retried, and every later call returns the same
    // pointer or null.
    static std::unique_ptr<CWaylandColor> made;
    static bool tried = false;
    if (tried)
        return made.get();
    tried = true;
    // Only under Qt's Wayland platform is there a wl_display to use.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native != nullptr ? static_cast<wl_display*>(native->nativeResourceForIntegration(
                                            QByteArrayLiteral("wl_display")))
                                      : nullptr;
    if (display == nullptr)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    impl->queue = wl_display_create_queue(display);
    impl->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(impl->wrapper), impl->queue);
    impl->registry = wl_display_get_registry(impl->wrapper);
    static const wl_registry_listener registryListener = {
        &Impl::Global, [](void* data, wl_registry*, std::uint32_t id) {
            static_cast<Impl*>(data)->kwin->Remove(id);
        }};
    wl_registry_add_listener(impl->registry, &registryListener, impl.get());
    // The globals, then their first events (the manager's features, each
    // output device's state).
    if (!impl->Roundtrip() || !impl->Roundtrip())
        return nullptr;
    made.reset(new CWaylandColor(std::move(impl)));
    return made.get();
}

bool CWaylandColor::ColorManagerOffered() const
{
    // Offered counts only when parametric descriptions with the perceptual intent are possible.
    return m_impl->Parametric();
}

bool CWaylandColor::CanDescribe(const ParametricColor& description) const
{
    return m_impl->Refusal(description).empty();
}

ParametricColor CWaylandColor::OutputDescription(const QScreen* screen)
{
    ParametricColor none;
    if (!m_impl->Parametric() || screen == nullptr)
        return none;
    auto* output = static_cast<wl_output*>(QGuiApplication::platformNativeInterface()
                                               ->nativeResourceForScreen(QByteArrayLiteral("output"),
                                                                         const_cast<QScreen*>(screen)));
    if (output == nullptr)
        return none;
    // Asked through a wrapper of Qt's wl_output on the program's queue.
    auto* wrapped = static_cast<wl_output*>(wl_proxy_create_wrapper(output));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), m_impl->queue);
    wp_color_management_output_v1* managed =
        wp_color_manager_v1_get_output(m_impl->manager, wrapped);
    // The wrapper can go right away: the output object made through it stays on the private queue.
    wl_proxy_wrapper_destroy(wrapped);
    wp_image_description_v1* description =
        wp_color_management_output_v1_get_image_description(managed);
    DescriptionWait wait;
    wp_image_description_v1_add_listener(description, &kDescriptionListener, &wait);
    while (!wait.done && m_impl->Roundtrip())
    {
    }
    InformationWait info;
    // Information is asked for only when the description came back ready.
    if (wait.ready)
    {
        wp_image_description_info_v1* information =
            wp_image_description_v1_get_information(description);
        wp_image_description_info_v1_add_listener(information, &InformationListener(), &info);
        while (!info.done && m_impl->Roundtrip())
        {
        }
    }
    wp_image_description_v1_destroy(description);
    wp_color_management_output_v1_destroy(managed);
    // The told description is returned only after the info's done event; a failed description or a
    // lost connection gives the default one.
    return info.done ? info.told : none;
}

bool CWaylandColor::KWinOutput(const QString& name, KWinColorSource& source, std::string& iccPath)
{
    // A roundtrip first, so KWin's output list takes in recent changes; its result is not checked.
    m_impl->Roundtrip();
    for (const platform::KWinOutputState& output : m_impl->kwin->Outputs())
    {
        // Outputs are matched by Qt's screen name.
        if (QString::fromStdString(output.name) != name)
            continue;
        source = output.source;
        iccPath = output.iccProfilePath;
        return true;
    }
    return false;
}

namespace {

wl_surface* SurfaceOf(QWindow* window)
{
    if (window == nullptr || window->handle() == nullptr)
        return nullptr;
    return static_cast<wl_surface*>(QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
        QByteArrayLiteral("surface"), window));
}

} // namespace

bool CWaylandColor::DescribeSurface(QWindow* window, const ParametricColor& description,
                                    std::string* failure)
{
    wl_surface* surface = SurfaceOf(window);
    if (surface == nullptr)
    {
        if (failure != nullptr)
            *failure = "the window has no surface";
        return false;
    }
    wp_image_description_v1* made = m_impl->Create(description, failure);
    if (made == nullptr)
        return false;
    // operator[] inserts a null entry for a surface not yet seen, filled just below, so each
    // wl_surface gets one management object.
    wp_color_management_surface_v1*& managed = m_impl->surfaces[surface];
    if (managed == nullptr)
    {
        // Made through a wrapper, so the management object's events come to the private queue
        // rather than Qt's.
        auto* wrapped = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), m_impl->queue);
        managed = wp_color_manager_v1_get_surface(m_impl->manager, wrapped);
        wl_proxy_wrapper_destroy(wrapped);
    }
    wp_color_management_surface_v1_set_image_description(
        managed, made, WP_COLOR_MANAGER_V1_RENDER_INTENT_PERCEPTUAL);
    // The description object is released once the request that uses it has been made.
    wp_image_description_v1_destroy(made);
    // Taken with the surface's next commit.
    if (!m_impl->Roundtrip())
    {
        if (failure != nullptr)
            *failure = "the compositor ended the connection";
        return false;
    }
    // Asks Qt for a frame, whose commit carries the new description.
    window->requestUpdate();
    return true;
}

void CWaylandColor::UndescribeSurface(QWindow* window)
{
    wl_surface* surface = SurfaceOf(window);
    const auto found = m_impl->surfaces.find(surface);
    // A window never described has nothing to take off.
    if (surface == nullptr || found == m_impl->surfaces.end())
        return;
    wp_color_management_surface_v1_destroy(found->second);
    m_impl->surfaces.erase(found);
    m_impl->Roundtrip();
}

void AddWaylandColorState(const QScreen* screen, OutputColorState& state)
{
    CWaylandColor* wayland = CWaylandColor::Get();
    if (wayland == nullptr || screen == nullptr)
        return;
    // A native Wayland connection exists here, so the window does not run through XWayland.
    state.viaXWayland = false;
    KWinColorSource source = KWinColorSource::Unknown;
    std::string iccPath;
    // An output listed by KWin marks the compositor as KWin and brings its colour source and ICC
    // path.
    if (wayland->KWinOutput(screen->name(), source, iccPath))
    {
        state.compositor = DesktopCompositor::KWin;
        state.kwinSource = source;
        state.kwinIccPath = iccPath;
    }
    state.colorManagerOffered = wayland->ColorManagerOffered();
    if (state.colorManagerOffered)
    {
        // An output description the compositor would not take back from
        // a client (a power curve without set_tf_power) is no target: the
        // view then goes to sRGB.
        const ParametricColor told = wayland->OutputDescription(screen);
        if (wayland->CanDescribe(told))
            state.outputDescription = told;
    }
}

#else

// The build without the protocols: Get always returns null and every query answers no, so callers
// take their non-Wayland path.
struct CWaylandColor::Impl
{
};

CWaylandColor::CWaylandColor(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CWaylandColor::~CWaylandColor() = default;
CWaylandColor* CWaylandColor::Get()
{
    return nullptr;
}
bool CWaylandColor::ColorManagerOffered() const
{
    return false;
}
bool CWaylandColor::CanDescribe(const ParametricColor&) const
{
    return false;
}
ParametricColor CWaylandColor::OutputDescription(const QScreen*)
{
    return ParametricColor();
}
bool CWaylandColor::KWinOutput(const QString&, KWinColorSource&, std::string&)
{
    return false;
}
bool CWaylandColor::DescribeSurface(QWindow*, const ParametricColor&, std::string* failure)
{
    if (failure != nullptr)
        *failure = "built without the Wayland colour-management protocols";
    return false;
}
void CWaylandColor::UndescribeSurface(QWindow*) {}
void AddWaylandColorState(const QScreen*, OutputColorState&) {}

#endif
