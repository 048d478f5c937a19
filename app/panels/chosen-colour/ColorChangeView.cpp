/*
 * Edits the colour-change step: a fixed number of rows, each holding a source LCh range (minimum,
 * centre, maximum) and a target colour. One row at a time is active (m_active, -1 for none), and
 * its range fills three histogram bars and nine edit/up-down pairs, one per axis (hue, lightness,
 * chroma) and bound. Every control reports to OnNotify, which routes by message number to the bar,
 * edit, up-down, activation and row handlers. Most handlers save the undo state, read the controls
 * into the document (UpdateControls(true)), change the entry or m_active, write the controls back
 * (UpdateControls(false)) and hand the document to the project's preview (ApplyDocument). Colour
 * picks from the preview arrive through SetColorSample and SetDragAndDropLab.
 */
#include "app/panels/chosen-colour/ColorChangeView.h"

#include "app/panels/StepPanelLogic.h"
#include "app/panels/chosen-colour/ColorChangeViewLogic.h"
#include "app/shell/KeyState.h"

#include "controls/dialogs/ColorSearchDlg.h"
#include "controls/dialogs/DialogCodes.h"
#include "controls/dialogs/HendouCustomDlg.h"
#include "controls/widgets/ColorChangeList.h"
#include "controls/widgets/ColorPatchCtrl.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/EditExLogic.h"
#include "controls/widgets/HistogramGraphCtrl.h"
#include "controls/widgets/UpDown.h"
#include "core/PathUtils.h"
#include "correction/ColorChangeDoc.h"
#include "correction/ProjectManage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

using colorchangeview::Axis;
using colorchangeview::AxisRange;
using colorchangeview::Bound;

namespace {

// The loops index m_axes and the per-axis tables both by position in this array and by AxisIndex,
// so this order must match the enum's values.
constexpr std::array<Axis, 3> kAxes = {Axis::Hue, Axis::Lightness, Axis::Chroma};
// As for kAxes, position here must equal BoundIndex, which also picks the grid column and the
// offset of each edit and up-down.
constexpr std::array<Bound, 3> kBounds = {Bound::Minimum, Bound::Centre, Bound::Maximum};

int AxisIndex(Axis axis)
{
    // The enum value is used directly as the index into m_axes and into the k...Ids, kBarMessages
    // and kBarKinds tables.
    return static_cast<int>(axis);
}

int BoundIndex(Bound bound)
{
    return static_cast<int>(bound);
}

// Design IDs: bars, the first edit and the first up-down of each axis.
constexpr std::array<int, 3> kBarIds = {1092, 1104, 1115};
// An axis's three edits are named kEditIds[a] + b, with b the bound index; for example, the
// lightness maximum edit is 1108 + 2 = 1110.
constexpr std::array<int, 3> kEditIds = {1097, 1108, 1119};
// Each up-down's number is both its object name and its notify message, and OnNotify matches
// kUpDownIds[a] + b; for example, the hue centre up-down reports as 1101.
constexpr std::array<int, 3> kUpDownIds = {1100, 1111, 1122};
// The bars' notify messages, in kAxes order; OnNotify compares each message against these first.
constexpr std::array<int, 3> kBarMessages = {UWM_COLORCHANGE_HUE_SLIDER,
                                             UWM_COLORCHANGE_LIGHTNESS_SLIDER,
                                             UWM_COLORCHANGE_CHROMA_SLIDER};
// Histogram kinds of the bars: hue 8, lightness 6, chroma 7.
constexpr std::array<int, 3> kBarKinds = {CHistogramGraphCtrl::kKindHue, 6, 7};
// The up-downs report under their own IDs.
constexpr int kBarWidth = 256;
// Together with kBarWidth, the bar's fixed size; the bar's width equals the 256 bins (0..255) the
// bars work in.
constexpr int kBarHeight = 40;

// The edits' ranges: hue takes any value (the panel wraps it), lightness
// and chroma their scales.
constexpr double kHueEditLimit = 99999.9;

// Picks which of the entry's three source colours a bound refers to; a value outside the three
// cases falls back to the centre.
const CCIELCh& BoundColour(const CLChRange& entry, Bound bound)
{
    switch (bound)
    {
    case Bound::Minimum:
        return entry.LChBeforMin;
    case Bound::Centre:
        return entry.LChBeforCenter;
    case Bound::Maximum:
        return entry.LChBeforMax;
    }
    return entry.LChBeforCenter;
}

// The writable overload reuses the const lookup; casting the constness away is sound here because
// the entry passed in is itself non-const.
CCIELCh& BoundColour(CLChRange& entry, Bound bound)
{
    return const_cast<CCIELCh&>(BoundColour(static_cast<const CLChRange&>(entry), bound));
}

// Reads one axis of one bound: for example, hue and maximum read LChBeforMax at the hue component,
// which this file elsewhere uses as index 2 (lightness 0, chroma 1).
double BoundValue(const CLChRange& entry, Axis axis, Bound bound)
{
    return BoundColour(entry, bound)[colorchangeview::AxisComponent(axis)];
}

// The edit's text for a value, as the edit itself would show it.
QString ShownText(double value)
{
    // Change checks compare this text with the edit's text, so a value such as 180.04 and an edit
    // showing "180.0" count as equal; the one decimal must match the edits' Decimals.
    return QString::fromStdString(FormatReal(value, 1));
}

// Turns the edit's notifications off while the value is written, so OnEditChanged does not treat
// the panel's own write as a user change; the flag is put back as it was, not forced on.
void SetEditDoubleQuiet(double value, CEditEx& edit)
{
    const bool was = edit.NotifyEnabled;
    edit.NotifyEnabled = false;
    edit.SetDouble(value);
    edit.NotifyEnabled = was;
}

// Copies the three 16-bit channels of the project's output pixel into the patch's colour type.
RGBColor ToRGBColor(const RGB16& pixel)
{
    return RGBColor{pixel.r, pixel.g, pixel.b};
}

} // namespace

// BuildForm must run before UpdateControls(false), which writes into the controls it creates;
// SetDataValid marks those controls as existing.
CColorChangeView::CColorChangeView(QWidget* parent)
    : CStepView(kStep, std::make_unique<CColorChangeDoc>(), parent)
{
    BuildForm();
    LoadSettings(GetIniFilePath());
    SetDataValid();
    UpdateControls(false);
}

CColorChangeView::~CColorChangeView() = default;

// The list's rows and the document's entries share one index, so both must have the same count.
static_assert(CColorChangeView::kRowCount == CColorChangeDoc::kEntryCount);

// m_document is created as a CColorChangeDoc in the constructor, which is what makes these static
// casts hold.
const CColorChangeDoc& CColorChangeView::Document() const
{
    return static_cast<const CColorChangeDoc&>(*m_document);
}

CColorChangeDoc& CColorChangeView::Document()
{
    return static_cast<CColorChangeDoc&>(*m_document);
}

void CColorChangeView::BuildForm()
{
    // Every widget below is parented to the widget that owns the form layout.
    QVBoxLayout* form = MakeFormLayout();
    QWidget* formWidget = form->parentWidget();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    // Row 0 of the grid labels the columns; column b holds the bound whose BoundIndex is b.
    const std::array<const char*, 3> headers = {"最小", "中心", "最大"};
    for (int b = 0; b < 3; ++b)
        grid->addWidget(new QLabel(QString::fromUtf8(headers[b]), formWidget), 0, b,
                        Qt::AlignHCenter);
    const std::array<const char*, 3> axisNames = {"色相", "明度", "彩度"};
    // Each axis takes three grid rows: its name, its bar and its edit/up-down pairs; hue takes
    // rows 1–3, lightness 4–6 and chroma 7–9.
    int gridRow = 1;
    for (Axis axis : kAxes)
    {
        const int a = AxisIndex(axis);
        AxisControls& controls = m_axes[a];
        grid->addWidget(new QLabel(QString::fromUtf8(axisNames[a]), formWidget), gridRow++, 0, 1, 3);

        controls.bar = new CHistogramGraphCtrl(formWidget);
        controls.bar->setObjectName(QString::number(kBarIds[a]));
        controls.bar->setFixedSize(kBarWidth, kBarHeight);
        controls.bar->setNotifyMessage(kBarMessages[a]);
        // Bars start with all-zero bins until a project supplies its histograms.
        std::vector<std::uint32_t> empty(colorchangeview::kBinCount, 0u);
        controls.bar->SetHistogram(empty, kBarKinds[a]);
        connect(controls.bar, &CHistogramGraphCtrl::notify, this, &CColorChangeView::OnNotify);
        grid->addWidget(controls.bar, gridRow++, 0, 1, 3, Qt::AlignLeft);

        for (Bound bound : kBounds)
        {
            const int b = BoundIndex(bound);
            auto* edit = new CEditEx(formWidget);
            edit->setObjectName(QString::number(kEditIds[a] + b));
            edit->Mode = EditMode::Real;
            edit->Decimals = 1;
            // Hue edits accept almost any value because the panel wraps hue; lightness and chroma
            // are limited to 0 up to the axis scale.
            if (axis == Axis::Hue)
            {
                edit->RealMin = -kHueEditLimit;
                edit->RealMax = kHueEditLimit;
            }
            else
            {
                edit->RealMin = 0.0;
                edit->RealMax = colorchangeview::AxisScale(axis);
            }
            edit->setMaximumWidth(64);
            // The edit's message is the first edit message plus a*3 + b; for example, the chroma
            // maximum (a = 2, b = 2) reports as +8. OnNotify recomputes the same sum.
            edit->setNotifyMessage(UWM_COLORCHANGE_EDIT_FIRST + a * 3 + b);
            connect(edit, &CEditEx::notify, this, &CColorChangeView::OnNotify);

            auto* upDown = new CUpDown(Qt::Vertical, formWidget);
            upDown->setObjectName(QString::number(kUpDownIds[a] + b));
            if (axis == Axis::Hue)
            {
                // Hue up-downs count in tenths and wrap at their ends; OnUpDown also passes their
                // position through WrapHueTenths before using it.
                upDown->SetRange(-1, 3600);
                upDown->SetWrap(true);
            }
            else
            {
                // Lightness and chroma up-downs count tenths from 0 up to the axis scale.
                upDown->SetRange(0, colorchangeview::ValueToTenths(colorchangeview::AxisScale(axis)));
            }
            upDown->setNotifyMessage(kUpDownIds[a] + b);
            connect(upDown, &CUpDown::notify, this, &CColorChangeView::OnNotify);

            controls.edits[b] = edit;
            controls.upDowns[b] = upDown;
            auto* pair = new QHBoxLayout;
            pair->setSpacing(0);
            pair->addWidget(edit);
            pair->addWidget(upDown);
            grid->addLayout(pair, gridRow, b);
        }
        ++gridRow;
    }
    // Initial values before the first refresh.
    const std::array<std::array<double, 3>, 3> initial = {{{175, 180, 185}, {45, 50, 55}, {45, 50, 55}}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            SetEditDoubleQuiet(initial[a][b], *m_axes[a].edits[b]);
    // The columns keep their natural width; a wider pane widens nothing.
    grid->setColumnStretch(3, 1);
    form->addLayout(grid);

    m_onlyInRangeCheck = new QCheckBox(QStringLiteral("色相/明度範囲内のデータのみ"), formWidget);
    m_onlyInRangeCheck->setObjectName(QStringLiteral("1125"));
    // The option is a panel field rather than part of the document, so no undo state is saved; the
    // read-then-write round trip stores it and, through writeControls, refreshes the chroma
    // histogram.
    connect(m_onlyInRangeCheck, &QCheckBox::clicked, this, [this] {
        UpdateControls(true);
        UpdateControls(false);
    });
    form->addWidget(m_onlyInRangeCheck);

    auto* row = new QHBoxLayout;
    m_showAffectedCheck = new QCheckBox(QStringLiteral("影響範囲表示"), formWidget);
    m_showAffectedCheck->setObjectName(QStringLiteral("1126"));
    // Unlike the other option, this one also affects what ApplyDocument puts into the document
    // (the affected-range element), so the preview is handed over again.
    connect(m_showAffectedCheck, &QCheckBox::clicked, this, [this] {
        UpdateControls(true);
        UpdateControls(false);
        ApplyDocument();
    });
    row->addWidget(m_showAffectedCheck);
    row->addStretch(1);
    m_deleteButton = new QPushButton(QStringLiteral("削除"), formWidget);
    m_deleteButton->setObjectName(QStringLiteral("1038"));
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
    row->addWidget(m_deleteButton);
    form->addLayout(row);

    m_hendouLabel = new QLabel(QStringLiteral("変動補正"), formWidget);
    m_hendouLabel->setObjectName(QStringLiteral("1258"));
    m_hendouLabel->hide();

    m_subList = new CColorChangeSubList(formWidget);
    // The list keeps room for at least three rows.
    m_subList->setMinimumHeight(m_subList->RowHeight() * 3);
    // Each row's controls report on messages offset by the row index (for example, row 3's arrow
    // reports on kColorChangeArrowFirst + 3). OnRowCommand checks the message against the row
    // number carried in the value. Activation uses one shared message for all rows.
    for (int i = 0; i < kRowCount; ++i)
    {
        CColorChangeSubElement* element = m_subList->Rows[i];
        element->SetSourcePatchMessage(kColorChangeSourcePatchFirst + i);
        element->SetTargetPatchMessage(kColorChangeTargetPatchFirst + i);
        element->ArrowMessage = kColorChangeArrowFirst + i;
        element->SettingsMessage = kColorChangeSettingsFirst + i;
        element->CheckMessage = kColorChangeCheckFirst + i;
        element->ActivationMessage = UWM_COLORCHANGE_ACTIVE_ELEMENT;
    }
    connect(m_subList, &CColorChangeSubList::notify, this, &CColorChangeView::OnNotify);
    form->addWidget(m_subList, 100);

    AddCommonButtonRows(form);
}

// ---- Accessors

CHistogramGraphCtrl* CColorChangeView::Bar(Axis axis) const
{
    return Controls(axis).bar;
}

CEditEx* CColorChangeView::Edit(Axis axis, Bound bound) const
{
    return Controls(axis).edits[BoundIndex(bound)];
}

CUpDown* CColorChangeView::UpDown(Axis axis, Bound bound) const
{
    return Controls(axis).upDowns[BoundIndex(bound)];
}

CColorChangeView::AxisControls& CColorChangeView::Controls(Axis axis)
{
    return m_axes[AxisIndex(axis)];
}

const CColorChangeView::AxisControls& CColorChangeView::Controls(Axis axis) const
{
    return m_axes[AxisIndex(axis)];
}

CLChRange& CColorChangeView::Entry(int index)
{
    // The writable lookup clamps the index, so -1 reaches entry 0 and kRowCount reaches the last
    // entry; the read-only one goes through the document's GetEntry.
    return Document().GetParams().entries[static_cast<std::size_t>(std::clamp(index, 0, kRowCount - 1))];
}

const CLChRange& CColorChangeView::Entry(int index) const
{
    return Document().GetEntry(index);
}

bool CColorChangeView::HasImage() const
{
    // Colour patches, the variation check boxes and the histograms depend on the project having an
    // image ready.
    return GetProject() != nullptr && GetProject()->IsImageReady();
}

CCIEXYZ CColorChangeView::White() const
{
    // A default white is used when no project is attached.
    return GetProject() != nullptr ? GetProject()->GetWhiteXYZ() : CCIEXYZ();
}

AxisRange CColorChangeView::StoredRange(Axis axis) const
{
    // With no active row the caller receives a default AxisRange; writeControls and the handlers
    // only read the range while a row is active.
    if (m_active < 0)
        return {};
    const CLChRange& entry = Entry(m_active);
    return {BoundValue(entry, axis, Bound::Minimum), BoundValue(entry, axis, Bound::Centre),
            BoundValue(entry, axis, Bound::Maximum)};
}

// ---- Steps and preview

void CColorChangeView::OnEnterStep()
{
    // Without a project the bars are cleared and nothing else is refreshed.
    CProjectManage* project = GetProject();
    if (project == nullptr)
    {
        const std::vector<std::uint32_t> empty(colorchangeview::kBinCount, 0u);
        for (int a = 0; a < 3; ++a)
            m_axes[a].bar->SetHistogram(empty, kBarKinds[a]);
        return;
    }
    // The document is kept from before the base class enters the step; if entering changed it, the
    // active row index may no longer mean the same row, so it is dropped.
    const std::unique_ptr<CBaseDoc> held = m_document->Clone();
    CStepView::OnEnterStep();
    if (!m_document->IsEqual(*held))
        m_active = -1;
    // Preview first, then histograms, then controls; writeControls draws the bar markers over the
    // histograms set here.
    ApplyDocument();
    SetBarHistograms();
    UpdateControls(false);
}

void CColorChangeView::OnLeaveStep(bool commit)
{
    // The affected-range element that ApplyDocument may have set is cleared before the base class
    // ends the step, so it does not travel with the document the step leaves behind.
    Document().SetActiveElement(-1);
    CStepView::OnLeaveStep(commit);
}

void CColorChangeView::ApplyDocument()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // With preview off, the project gets what SetProjectPreviewDoc gives it instead of this
    // panel's document.
    if (!m_preview)
    {
        SetProjectPreviewDoc();
        return;
    }
    // The project keeps a member-wise clone, affected-range element
    // included.
    Document().SetActiveElement(m_showAffected ? m_active : -1);
    project->SetPreviewDoc(m_document.get());
}

void CColorChangeView::OnPreviewToggled(bool on)
{
    // The controls are read before the preview state changes and written back after it, so a value
    // still in an edit survives the toggle.
    UpdateControls(true);
    m_preview = on;
    ApplyDocument();
    NotifyPreview(on);
    UpdateControls(false);
}

void CColorChangeView::SetBarHistograms()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // Lightness and hue always show the project's whole histograms; chroma may be filtered by the
    // active row, so it has its own refresh.
    Bar(Axis::Lightness)->SetHistogram(project->GetLightnessBins(), kBarKinds[AxisIndex(Axis::Lightness)]);
    Bar(Axis::Hue)->SetHistogram(project->GetHueBins(), kBarKinds[AxisIndex(Axis::Hue)]);
    RefreshChromaHistogram();
}

void CColorChangeView::RefreshChromaHistogram()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    CHistogramGraphCtrl* bar = Bar(Axis::Chroma);
    const int kind = kBarKinds[AxisIndex(Axis::Chroma)];
    // The full chroma histogram is shown unless "only in range" is on and a row is active. In that
    // case it is the project's chroma histogram limited to the active row's lightness bounds
    // (component 0) and hue bounds (component 2), as ChromaFilter turns them into limits.
    if (!m_onlyInRange || m_active < 0)
    {
        bar->SetHistogram(project->GetChromaBins(), kind);
        return;
    }
    const CLChRange& entry = Entry(m_active);
    const colorchangeview::ChromaFilterBins filter = colorchangeview::ChromaFilter(
        entry.LChBeforMin[0], entry.LChBeforMax[0], entry.LChBeforMin[2], entry.LChBeforMax[2]);
    std::vector<std::uint32_t> bins(colorchangeview::kBinCount, 0u);
    project->GetChromaHistogram(bins, filter.lightnessLow, filter.lightnessHigh, filter.hueLow,
                                filter.hueHigh);
    bar->SetHistogram(bins, kind);
}

// ---- Data exchange

bool CColorChangeView::readControls()
{
    // Reads the panel's two options and the active row's nine bounds; nothing else in the document
    // is written here apart from the variation flags.
    m_onlyInRange = m_onlyInRangeCheck->isChecked();
    if (m_active >= 0)
    {
        CLChRange& entry = Entry(m_active);
        // An edit is taken over only when it shows another value than the
        // element holds: the edits show tenths, and reading back an
        // unchanged edit would round the element's own values.
        for (Axis axis : kAxes)
            for (Bound bound : kBounds)
            {
                const CEditEx& edit = *Edit(axis, bound);
                const double stored = BoundValue(entry, axis, bound);
                if (edit.text() == ShownText(stored))
                    continue;
                // Writes the edit's value into the axis component of that bound's source colour.
                BoundColour(entry, bound)[colorchangeview::AxisComponent(axis)] = edit.GetDouble();
                // A new centre is no longer the colour picked there.
                if (bound == Bound::Centre)
                    entry.RectData = CRect();
            }
    }
    // Without an image writeControls unchecks every box, so reading them then would clear every
    // row's variation flag; the flags are read only when an image is present.
    if (HasImage())
        for (int i = 0; i < kRowCount; ++i)
            Entry(i).Hendou = m_subList->Rows[i]->Check->isChecked() ? 1 : 0;
    m_showAffected = m_showAffectedCheck->isChecked();
    return true;
}

void CColorChangeView::writeControls()
{
    // A row whose image rectangle is empty is undefined (its list row is disabled below), so it
    // cannot stay active.
    if (m_active >= 0 && Entry(m_active).RectImage.IsRectEmpty())
        m_active = -1;
    const bool active = m_active >= 0;
    // The range controls accept input only for an active row whose variation correction is off.
    const bool editable = active && Entry(m_active).Hendou == 0;

    for (const AxisControls& controls : m_axes)
    {
        controls.bar->setEnabled(editable);
        for (int b = 0; b < 3; ++b)
        {
            controls.edits[b]->setEnabled(editable);
            controls.upDowns[b]->setEnabled(editable);
        }
    }
    m_onlyInRangeCheck->setEnabled(true);
    m_showAffectedCheck->setEnabled(active);
    m_deleteButton->setEnabled(active);
    m_onlyInRangeCheck->setChecked(m_onlyInRange);
    m_showAffectedCheck->setChecked(m_showAffected);

    // Rows: the active one marked; the focus follows it inside the list.
    for (int i = 0; i < kRowCount; ++i)
        m_subList->Rows[i]->SetActive(i == m_active);
    // The focus moves to the active row's source patch only when it already lies inside the list
    // but in another row; focus outside the list is left alone.
    if (active)
    {
        CColorChangeSubElement* row = m_subList->Rows[m_active];
        const QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && m_subList->isAncestorOf(focus) && !row->isAncestorOf(focus))
            row->SourcePatch->setFocus(Qt::OtherFocusReason);
    }

    for (Axis axis : kAxes)
        for (Bound bound : kBounds)
        {
            // With no active row, every edit shows 0.0 and every up-down sits at 0.
            const double value = active ? BoundValue(Entry(m_active), axis, bound) : 0.0;
            SetEditDoubleQuiet(value, *Edit(axis, bound));
            UpDown(axis, bound)->SetPos(colorchangeview::ValueToTenths(value));
        }

    if (HasImage())
    {
        // Each row's source patch shows its range centre and its target patch shows LChAfter. Both
        // go LCh → Lab → XYZ under the project's white, then through the project's output
        // conversion in a single call.
        const CCIEXYZ white = White();
        for (int i = 0; i < kRowCount; ++i)
        {
            CColorChangeSubElement* row = m_subList->Rows[i];
            const CLChRange& entry = Entry(i);
            const bool defined = !entry.RectImage.IsRectEmpty();
            row->setEnabled(defined);
            const std::array<CCIEXYZ, 2> colours = {
                CColorChangeDoc::LChToLab(entry.LChBeforCenter).ToXYZ(white),
                CColorChangeDoc::LChToLab(entry.LChAfter).ToXYZ(white)};
            std::array<RGB16, 2> shown{};
            GetProject()->XYZToOutputRGB(colours.data(), shown.data(), shown.size());
            row->SourcePatch->SetColor(ToRGBColor(shown[0]));
            row->TargetPatch->SetColor(ToRGBColor(shown[1]));
            row->Check->setEnabled(defined);
            row->Check->setChecked(defined && entry.Hendou != 0);
            // The settings button only opens for a defined row with variation correction on.
            row->Settings->setEnabled(defined && entry.Hendou != 0);
        }
    }
    else
    {
        // Without an image no row shows variation correction.
        for (CColorChangeSubElement* row : m_subList->Rows)
            row->Check->setChecked(false);
    }
    for (CColorChangeSubElement* row : m_subList->Rows)
        row->update();

    // The active row or the "only in range" option may have changed, so the filtered chroma
    // histogram is rebuilt.
    RefreshChromaHistogram();

    for (Axis axis : kAxes)
    {
        CHistogramGraphCtrl* bar = Bar(axis);
        const double scale = colorchangeview::AxisScale(axis);
        if (active)
        {
            const AxisRange range = StoredRange(axis);
            // The green marker shows the centre's bin and the selection spans the minimum to
            // maximum bins. With no row active the selection is emptied (start == end == 0) and
            // the green marker keeps its last position.
            bar->GreenMarker = static_cast<std::int16_t>(colorchangeview::ValueToBin(range.centre, scale));
            bar->RangeStart = static_cast<std::int16_t>(colorchangeview::ValueToBin(range.min, scale));
            bar->RangeEnd = static_cast<std::int16_t>(colorchangeview::ValueToBin(range.max, scale));
        }
        else
        {
            bar->RangeStart = 0;
            bar->RangeEnd = 0;
        }
        bar->update();
    }
}

// ---- Notifications

void CColorChangeView::OnNotify(int message, int code, qint64 value)
{
    // For each axis this checks the bar, then its three edits, then its three up-downs, using the
    // same numbering as BuildForm.
    for (int a = 0; a < 3; ++a)
    {
        if (message == kBarMessages[a])
        {
            OnBar(kAxes[a], code);
            return;
        }
        for (int b = 0; b < 3; ++b)
        {
            if (message == UWM_COLORCHANGE_EDIT_FIRST + a * 3 + b)
            {
                OnEditChanged(kAxes[a], kBounds[b]);
                return;
            }
            if (message == kUpDownIds[a] + b)
            {
                OnUpDown(kAxes[a], kBounds[b], code, static_cast<int>(value));
                return;
            }
        }
    }
    if (message == UWM_COLORCHANGE_ACTIVE_ELEMENT)
    {
        OnVWActiveChange(static_cast<int>(value));
        return;
    }
    // Any message from the first source-patch message up to, but not including, the first strength
    // message is a row command; the variation dialog's own reports go to its own connection in
    // OnSettings.
    if (message >= kColorChangeSourcePatchFirst && message < kColorChangeStrengthFirst)
        OnRowCommand(message, code, static_cast<int>(value));
}

// The bars work in bins 0..255 of their axis's scale. A press leaves the
// selection empty: it is set back from the edits, so a click changes
// nothing. A drag writes the selection into the minimum and maximum edits.
// On release a range that no longer holds its centre is taken back.
void CColorChangeView::OnBar(Axis axis, int code)
{
    // The panel's own writes to the bar are ignored, like every other control report made while
    // the update guard is up.
    if (IsUpdating())
        return;
    CHistogramGraphCtrl* bar = Bar(axis);
    const double scale = colorchangeview::AxisScale(axis);
    // Code 1 is a change of the selection during a press or drag.
    if (code == 1)
    {
        if (m_active < 0)
            return;
        const AxisRange stored = StoredRange(axis);
        // An empty selection (as a press leaves it) is redrawn from the stored minimum and
        // maximum, so a plain click changes no value and saves no undo state.
        if (bar->RangeStart == bar->RangeEnd)
        {
            bar->RangeStart = static_cast<std::int16_t>(colorchangeview::ValueToBin(stored.min, scale));
            bar->RangeEnd = static_cast<std::int16_t>(colorchangeview::ValueToBin(stored.max, scale));
            bar->update();
            return;
        }
        // Only the first change of a drag saves the undo state; m_barChanged remembers that this
        // drag actually changed something, for the check on release.
        if (BeginEdit() == 0)
        {
            SaveUndoState(*m_document);
            m_barChanged = true;
        }
        const double min = colorchangeview::BinToValue(bar->RangeStart, scale);
        const double max = colorchangeview::BinToValue(bar->RangeEnd, scale);
        // Only an edit whose shown text differs is rewritten, so the bound the drag did not move
        // keeps its exact stored value (readControls skips edits that still show the stored text).
        if (ShownText(min) != Edit(axis, Bound::Minimum)->text())
            SetEditDoubleQuiet(min, *Edit(axis, Bound::Minimum));
        if (ShownText(max) != Edit(axis, Bound::Maximum)->text())
            SetEditDoubleQuiet(max, *Edit(axis, Bound::Maximum));
        // The drag updates the document and the controls but not the preview, which is applied
        // once on release.
        UpdateControls(true);
        UpdateControls(false);
        return;
    }
    // Code 2 is the release; any other code is ignored.
    if (code != 2)
        return;
    EndEdit();
    if (m_barChanged && m_active >= 0 && colorchangeview::CentreOutside(axis, StoredRange(axis)))
    {
        // A range that no longer holds its centre is taken back for good. Saving the restored
        // document as the pending state then counts as no step, because the document equals it,
        // but it does tell the frame the parameters changed.
        RevertLastStep();
        SaveUndoState(*m_document);
        UpdateControls(true);
        UpdateControls(false);
    }
    m_barChanged = false;
    // The preview follows on every release, including one that reverted the drag.
    ApplyDocument();
}

void CColorChangeView::TakeBound(Axis axis, Bound bound, double typed)
{
    // The typed value is first adjusted by CorrectBound against the row's current range. It is
    // then shown in the edit and read into the document; the caller writes the controls back.
    const double corrected = colorchangeview::CorrectBound(axis, bound, typed, StoredRange(axis));
    SetEditDoubleQuiet(corrected, *Edit(axis, bound));
    UpdateControls(true);
}

void CColorChangeView::OnEditChanged(Axis axis, Bound bound)
{
    if (IsUpdating() || m_active < 0)
        return;
    const CEditEx& edit = *Edit(axis, bound);
    // A commit of an unchanged text (the focus leaving) is no change.
    if (edit.text() == ShownText(BoundValue(Entry(m_active), axis, bound)))
        return;
    SaveUndoState(*m_document);
    TakeBound(axis, bound, edit.GetDouble());
    UpdateControls(false);
    ApplyDocument();
}

// The up-downs step in tenths; a scroll saves one undo state and previews
// when it ends.
void CColorChangeView::OnUpDown(Axis axis, Bound bound, int code, int position)
{
    if (IsUpdating())
        return;
    // The end of a scroll closes the edit that its first step opened and applies the preview once;
    // an end with no scroll in progress does nothing.
    if (code == CUpDown::kEndScroll)
    {
        if (!IsEditing())
            return;
        EndEdit();
        ApplyDocument();
        return;
    }
    if (code != CUpDown::kThumbPosition || m_active < 0)
        return;
    if (axis == Axis::Hue)
    {
        // Hue positions are wrapped and the up-down is set to the wrapped value before it is used.
        position = WrapHueTenths(position);
        UpDown(axis, bound)->SetPos(position);
    }
    if (BeginEdit() == 0)
        SaveUndoState(*m_document);
    // Positions are tenths; for example, 1805 becomes 180.5.
    TakeBound(axis, bound, position / 10.0);
    UpdateControls(false);
}

void CColorChangeView::OnVWActiveChange(int row)
{
    if (IsUpdating())
        return;
    // The controls are read before the switch, so a value left in an edit is stored in the row
    // that was active; an index outside the rows means no active row.
    UpdateControls(true);
    m_active = static_cast<short>(row >= 0 && row < kRowCount ? row : -1);
    UpdateControls(false);
    // The preview only depends on the active row while affected-range display is on.
    if (m_showAffected)
        ApplyDocument();
}

void CColorChangeView::Undo()
{
    StepAndShowRow(false);
}

void CColorChangeView::Redo()
{
    StepAndShowRow(true);
}

void CColorChangeView::StepAndShowRow(bool redo)
{
    const ColorChangeParams before = Document().GetParams();
    if (redo)
        CStepView::Redo();
    else
        CStepView::Undo();
    if (m_active >= 0)
        return;
    // After a step with no row active, the first defined row that the step changed becomes active.
    // For example, undoing a delete (which cleared m_active) brings the restored row back into
    // focus.
    for (int i = 0; i < kRowCount; ++i)
    {
        if (Entry(i) == before.entries[static_cast<std::size_t>(i)] ||
            Entry(i).RectImage.IsRectEmpty())
            continue;
        OnVWActiveChange(i);
        return;
    }
}

// ---- Colour picks

void CColorChangeView::SetColorSample(const CCIELab& lab)
{
    // The modifier keys are taken from the system key state at the moment of the pick.
    ApplyColorSample(lab, SystemKeyState().modifiersDown());
}

void CColorChangeView::ApplyColorSample(const CCIELab& lab, Qt::KeyboardModifiers modifiers)
{
    const CCIELCh lch = CColorChangeDoc::LabToLCh(lab);
    const std::array<int, 3> markers = colorchangeview::SampleMarkers(lch);
    // Red markers show the sampled colour on every bar, whether or not a range changes.
    for (int a = 0; a < 3; ++a)
    {
        m_axes[a].bar->RedMarker = static_cast<std::int16_t>(markers[a]);
        m_axes[a].bar->update();
    }

    // Ctrl widens the active row's range to take in the sample and Alt narrows its hue range; both
    // pressed at once count as neither.
    bool widen = modifiers.testFlag(Qt::ControlModifier);
    bool narrow = modifiers.testFlag(Qt::AltModifier);
    if (widen && narrow)
        widen = narrow = false;
    if ((!widen && !narrow) || m_active < 0 || IsUpdating())
        return;

    // The document is cloned before any bound is taken, because TakeBound reads the controls into
    // the document. The undo state is saved only when the first axis actually changes, so a pick
    // that changes nothing saves none.
    const std::unique_ptr<CBaseDoc> before = m_document->Clone();
    bool changed = false;
    const auto take = [&](Axis axis, const AxisRange& was, const AxisRange& now) {
        if (!changed)
            SaveUndoState(*before);
        changed = true;
        if (now.min != was.min)
            TakeBound(axis, Bound::Minimum, now.min);
        if (now.max != was.max)
            TakeBound(axis, Bound::Maximum, now.max);
    };
    if (widen)
    {
        for (Axis axis : kAxes)
        {
            const AxisRange was = StoredRange(axis);
            const double value = lch[colorchangeview::AxisComponent(axis)];
            if (const auto now = colorchangeview::WidenBySample(axis, was, value))
                take(axis, was, *now);
        }
    }
    else
    {
        // Narrowing only ever touches hue, component 2 of the sample.
        const AxisRange was = StoredRange(Axis::Hue);
        if (const auto now = colorchangeview::NarrowHueBySample(was, lch[2]))
            take(Axis::Hue, was, *now);
    }
    if (!changed)
        return;
    UpdateControls(false);
    ApplyDocument();
}

void CColorChangeView::SetDragAndDropLab(const CRect& rect, const CCIELab& lab, const QPoint& screenPoint)
{
    CProjectManage* project = GetProject();
    if (project == nullptr || IsUpdating())
        return;
    // The row whose source or target patch lies under the point, within
    // the part of the list that is shown.
    QWidget* viewport = m_subList->viewport();
    // The drop point must lie in the visible part of the list; rows scrolled out of view are not
    // hit.
    if (!viewport->isVisible() || !viewport->rect().contains(viewport->mapFromGlobal(screenPoint)))
        return;
    int row = -1;
    bool onSource = false;
    for (int i = 0; i < kRowCount && row < 0; ++i)
    {
        CColorChangeSubElement* element = m_subList->Rows[i];
        const QWidget* child = element->childAt(element->mapFromGlobal(screenPoint));
        if (child == element->SourcePatch || child == element->TargetPatch)
        {
            row = i;
            onSource = child == element->SourcePatch;
        }
    }
    if (row < 0)
        return;

    // The undo state is saved before the controls are read, and the drop then makes the hit row
    // active.
    SaveUndoState(*m_document);
    UpdateControls(true);
    m_active = static_cast<short>(row);
    CLChRange& entry = Entry(row);
    const CCIELCh lch = CColorChangeDoc::LabToLCh(lab);
    // A drop on the source patch defines the row anew. The ranges are built around the sample from
    // the project's histograms; with "only in range" on, chroma is taken from the histogram
    // limited to the new lightness and hue ranges. A whole-image rectangle makes the row count as
    // defined.
    if (onSource)
    {
        using colorchangeview::RangeAroundValue;
        const auto lightness = RangeAroundValue(Axis::Lightness, project->GetLightnessBins(), lch[0]);
        const auto hue = RangeAroundValue(Axis::Hue, project->GetHueBins(), lch[2]);
        std::vector<std::uint32_t> chromaBins = project->GetChromaBins();
        if (m_onlyInRange)
        {
            const auto filter = colorchangeview::ChromaFilter(lightness.min, lightness.max, hue.min, hue.max);
            chromaBins.assign(colorchangeview::kBinCount, 0u);
            project->GetChromaHistogram(chromaBins, filter.lightnessLow, filter.lightnessHigh,
                                        filter.hueLow, filter.hueHigh);
        }
        const auto chroma = RangeAroundValue(Axis::Chroma, chromaBins, lch[1]);
        entry.LChBeforMin = CCIELCh(lightness.min, chroma.min, hue.min);
        entry.LChBeforCenter = lch;
        entry.LChBeforMax = CCIELCh(lightness.max, chroma.max, hue.max);
        entry.LChSetting = lch;
        entry.RectData = rect;
        const CRGBImage& image = project->GetWorkingImage();
        entry.RectImage = CRect(0, 0, image.GetWidth(), image.GetHeight());
    }
    // A drop on either patch sets the target colour to the sample.
    entry.LChAfter = lch;
    UpdateControls(false);
    ApplyDocument();
}

// ---- Rows

void CColorChangeView::OnRowCommand(int message, int code, int row)
{
    if (IsUpdating() || row < 0 || row >= kRowCount)
        return;
    // The source patch acts on press and the target patch on release.
    if (message == kColorChangeSourcePatchFirst + row)
    {
        if (code == CColorPatchCtrl::kPressed)
            OnSourcePatch(row);
    }
    else if (message == kColorChangeTargetPatchFirst + row)
    {
        if (code == CColorPatchCtrl::kReleased)
            OnTargetPatchReleased(row);
    }
    else if (message == kColorChangeArrowFirst + row)
        OnArrow(row);
    else if (message == kColorChangeSettingsFirst + row)
        OnSettings(row);
    else if (message == kColorChangeCheckFirst + row)
        OnCheck(row);
}

void CColorChangeView::OnSourcePatch(int row)
{
    // Only the active row changes; the document is not touched and no undo state is saved.
    UpdateControls(true);
    m_active = static_cast<short>(row);
    UpdateControls(false);
}

void CColorChangeView::OnArrow(int row)
{
    SaveUndoState(*m_document);
    UpdateControls(true);
    CLChRange& entry = Entry(row);
    // The target is set back to the source centre, so the row maps its colour onto itself.
    entry.LChAfter = entry.LChBeforCenter;
    m_active = static_cast<short>(row);
    UpdateControls(false);
    ApplyDocument();
}

void CColorChangeView::OnCheck(int row)
{
    // The box already shows the new state: the undo state is the document
    // before it is read.
    SaveUndoState(*m_document);
    UpdateControls(true);
    m_active = static_cast<short>(row);
    UpdateControls(false);
    ApplyDocument();
    // The bars are redrawn at once, since the range controls may have just been enabled or
    // disabled.
    for (const AxisControls& controls : m_axes)
        controls.bar->repaint();
}

void CColorChangeView::OnDelete()
{
    if (m_active < 0)
        return;
    SaveUndoState(*m_document);
    UpdateControls(true);
    // The row goes back to its reset values and no row stays active.
    CColorChangeDoc::ResetEntry(Entry(m_active));
    m_active = -1;
    UpdateControls(false);
    ApplyDocument();
}

// The colour search runs on the element's target; its live reports reach
// OnSearchColor. OK keeps the result with the document before the dialog
// as the undo state; anything else puts that document back.
void CColorChangeView::OnTargetPatchReleased(int row)
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    m_active = static_cast<short>(row);
    // The snapshot is the document before the dialog; live reports from the dialog change the
    // target while the dialog is open.
    const std::unique_ptr<CBaseDoc> snapshot = m_document->Clone();
    const CCIEXYZ white = White();
    CColorSearchDlg dialog(this);
    // The lambda holds a reference to the dialog, which lives until exec returns.
    dialog.Converter = project;
    dialog.setNotifyMessage(UWM_COLORCHANGE_SUBLIST);
    dialog.SetStartColor(CColorChangeDoc::LChToLab(Entry(row).LChAfter).ToXYZ(white));
    connect(&dialog, &CColorSearchDlg::notify, this,
            [this, &dialog](int message, int code, qint64) {
                if (message == UWM_COLORCHANGE_SUBLIST)
                    OnSearchColor(code, dialog.GetResultColor());
            });
    if (dialog.exec() == kDialogOk)
    {
        // On OK the final result is stored and the snapshot becomes the undo state, so one undo
        // reverses the whole search.
        Entry(row).LChAfter = CColorChangeDoc::LabToLCh(dialog.GetResultColor().ToLab(white));
        SaveUndoState(*snapshot);
    }
    else
    {
        m_document->Assign(*snapshot);
    }
    UpdateControls(true);
    UpdateControls(false);
    ApplyDocument();
}

void CColorChangeView::OnSearchColor(int code, const CCIEXYZ& xyz)
{
    // Only the dialog's change reports, and only while a row is active, alter the target.
    if (code != CColorSearchDlg::kChanged || m_active < 0)
        return;
    Entry(m_active).LChAfter = CColorChangeDoc::LabToLCh(xyz.ToLab(White()));
    UpdateControls(true);
    UpdateControls(false);
    ApplyDocument();
}

// The variation dialog reports its sliders live; OK keeps the final
// values with the element as it was before the dialog as the undo state,
// Cancel puts the values from before back.
void CColorChangeView::OnSettings(int row)
{
    UpdateControls(true);
    m_active = static_cast<short>(row);
    // The variation values from before the dialog, which both OK and Cancel need.
    const double strengthBefore = Entry(row).HendouEffectK;
    const double rangeBefore = Entry(row).HendouRangeDeltaE;

    CHendouCustomDlg dialog(this);
    dialog.StrengthMessage = kColorChangeStrengthFirst + row;
    dialog.RangeMessage = kColorChangeRangeFirst + row;
    dialog.StrengthPos = colorchangeview::StrengthPosition(strengthBefore);
    dialog.RangePos = colorchangeview::RangePosition(rangeBefore);
    // Each slider report is read into the document and previewed at once, under the usual
    // read-then-write round trip.
    connect(&dialog, &CHendouCustomDlg::notify, this, [this, &dialog, row](int message, int, qint64) {
        UpdateControls(true);
        if (message == dialog.StrengthMessage)
            Entry(row).HendouEffectK = dialog.StrengthValue();
        else if (message == dialog.RangeMessage)
            Entry(row).HendouRangeDeltaE = dialog.RangeValue();
        UpdateControls(false);
        ApplyDocument();
    });
    if (dialog.exec() == kDialogOk)
    {
        // Live reports have already changed the document, so the undo state is a clone with this
        // row's two values set back to those from before the dialog.
        const std::unique_ptr<CBaseDoc> undo = m_document->Clone();
        CLChRange& was = static_cast<CColorChangeDoc&>(*undo).GetParams().entries[static_cast<std::size_t>(row)];
        was.HendouEffectK = strengthBefore;
        was.HendouRangeDeltaE = rangeBefore;
        Entry(row).HendouEffectK = dialog.StrengthValue();
        Entry(row).HendouRangeDeltaE = dialog.RangeValue();
        SaveUndoState(*undo);
    }
    else
    {
        Entry(row).HendouEffectK = strengthBefore;
        Entry(row).HendouRangeDeltaE = rangeBefore;
    }
    UpdateControls(false);
    ApplyDocument();
}
