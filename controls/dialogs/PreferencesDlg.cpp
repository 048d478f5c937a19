/*
 * Builds a preferences dialog and runs it against the global settings record. RunPreferencesDialog
 * copies the record into the dialog's public fields. exec fills the controls from those fields
 * once; after that, readControls moves control values into the fields, writeControls moves them
 * back, and UpdateControlStates enables controls by mode and decides whether the OK button is on.
 * accept selects the chosen display and closes only when the settings check out. Afterwards only
 * the dialog's fields are written into a fresh copy of the record, then the colour engine and the
 * display are applied. Most controls are created hidden and only carry values. Files are picked
 * through a chooser that a test can replace.
 */
#include "controls/dialogs/PreferencesDlg.h"

#include "controls/support/FileFilter.h"

#include "controls/dialogs/RawSettingsDlg.h"
#include "controls/support/StringTable.h"
#include "core/GlobalSettings.h"
#include "core/MessageSink.h"
#include "core/PathUtils.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "core/UseOsCmm.h"
#include "imagefile/DNGConverter.h"
#include "platform/Text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// reject ends with this code instead of QDialog::Rejected. Callers compare only against Accepted,
// so both mean cancel.
constexpr int kCancelCode = 2;

// String numbers.
constexpr int kStrImageFilter = 2004;   // TIFF and JPEG filters
constexpr int kStrExeFilter = 2010;     // program filter
constexpr int kStrNoProfile = 1001;     // the image has no profile
constexpr int kStrResetMessages = 1011; // reset the message settings?
constexpr int kStrNotAConverter = 1016; // not the converter program
constexpr int kStrOldConverter = 1023;  // converter version below 3.2
constexpr int kStrNoDdcDisplay = 3050;  // display without DDC/CI, choose it?

// Compared without regard to case. It tells an old converter apart from a wrong program.
constexpr char kConverterFileName[] = "Adobe DNG Converter.exe";

// A function-local static holds one chooser for the process, made on first use. It is empty until
// set, and empty means the real QFileDialog is used.
OpenFileChooser& CurrentOpenFileChooser()
{
    static OpenFileChooser chooser;
    return chooser;
}

// Opens on the folder and name of path; where path has no folder that
// exists, on fallback.
QString ChooseFileToOpen(QWidget* parent, const QString& title, const std::string& path,
                         const std::string& fallback, const QString& filter)
{
    // The start is the folder joined with the file name of path, so the dialog opens with that
    // name already filled in.
    const QString start =
        QString::fromStdString(DialogStartFolder(path, fallback) + GetFileNameFromPath(path));
    // A chooser that is set replaces the dialog entirely and gets the same start and filter.
    if (const OpenFileChooser& chooser = CurrentOpenFileChooser())
        return chooser(parent, title, start, filter);
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::ExistingFile);
    UseNameFilters(dialog, filter);
    // A cancel, or an accept with no file, gives an empty string, which the callers treat as
    // nothing chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QPushButton* MakeButton(const QString& text, const char* id, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(id));
    return button;
}

// Returns the same widget, so the call can wrap the new expression.
template <class Widget> Widget* Hidden(Widget* widget, const char* id)
{
    widget->setObjectName(QLatin1String(id));
    widget->hide();
    return widget;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// An empty function brings back the real dialog, because of the bool test in ChooseFileToOpen.
void SetOpenFileChooser(OpenFileChooser chooser)
{
    CurrentOpenFileChooser() = std::move(chooser);
}

// Only widgets are built here. Values go in when exec calls initDialog, so fields set between
// construction and exec take effect.
CNewProjectDlg::CNewProjectDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("131"));
    setWindowTitle(QStringLiteral("環境設定"));
    buildLayout();
    buildHiddenControls();
}

void CNewProjectDlg::buildLayout()
{
    auto* engineGroup = new QGroupBox(QStringLiteral("色変換方式"), this);
    m_useOsCmm = new QCheckBox(QStringLiteral("カラー変換に LittleCMS を使用する"), engineGroup);
    m_useOsCmm->setObjectName(QStringLiteral("1305"));
    auto* engineLayout = new QVBoxLayout(engineGroup);
    engineLayout->addWidget(m_useOsCmm);

    auto* displayGroup = new QGroupBox(QStringLiteral("ディスプレイ"), this);
    m_display = new QComboBox(displayGroup);
    m_display->setObjectName(QStringLiteral("1362"));
    // Together with the fixed size constraint below, the dialog takes the width of its longest
    // display entry.
    m_display->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_display->setMinimumContentsLength(24);
    auto* displayLayout = new QVBoxLayout(displayGroup);
    displayLayout->addWidget(m_display);

    m_skipInitMsg = new QCheckBox(QStringLiteral("［はじめに］画面を表示しない"), this);
    m_skipInitMsg->setObjectName(QStringLiteral("1405"));

    m_ok = MakeButton(QStringLiteral("OK"), "1", this);
    m_ok->setDefault(true);
    m_cancel = MakeButton(QStringLiteral("キャンセル"), "2", this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    // Both buttons call the overridden accept and reject, so the checks in accept run for OK.
    connect(m_ok, &QPushButton::clicked, this, &CNewProjectDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CNewProjectDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(engineGroup);
    layout->addWidget(displayGroup);
    layout->addWidget(m_skipInitMsg);
    layout->addStretch(1);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CNewProjectDlg::buildHiddenControls()
{
    // The template creates these without the visible style: they carry
    // their values through the dialog and are never shown.
    m_note = Hidden(new QLabel(this), "-1");

    // Button ids are the InMode values 0 to 2. checkedId gives -1 when none is checked, and
    // readControls turns that into 0.
    m_inModes = new QButtonGroup(this);
    const char* inIds[] = {"1166", "1167", "1168"};
    for (int mode = 0; mode < 3; ++mode)
        m_inModes->addButton(Hidden(new QRadioButton(this), inIds[mode]), mode);
    m_inProfiles = Hidden(new QComboBox(this), "1169");
    m_inFile = Hidden(new QLineEdit(this), "1170");
    m_inFile->setReadOnly(true);
    m_inBrowse = Hidden(new QPushButton(QStringLiteral("参照..."), this), "1171");

    // WcsMode 0 uses the profile list and 1 uses the file, as UpdateControlStates enables them.
    m_wcsModes = new QButtonGroup(this);
    const char* wcsIds[] = {"1172", "1173"};
    for (int mode = 0; mode < 2; ++mode)
        m_wcsModes->addButton(Hidden(new QRadioButton(this), wcsIds[mode]), mode);
    m_wcsProfiles = Hidden(new QComboBox(this), "1174");
    m_wcsFile = Hidden(new QLineEdit(this), "1175");
    m_wcsFile->setReadOnly(true);
    m_wcsBrowse = Hidden(new QPushButton(QStringLiteral("参照..."), this), "1176");

    // This list gets no items, so writeControls never selects in it and readControls never changes
    // AverageSize.
    m_averageSize = Hidden(new QComboBox(this), "1177");

    m_converterGroup =
        Hidden(new QGroupBox(QStringLiteral("DNG変換設定 （Windows2000/XPのみ）"), this), "1259");
    m_converterLabel = Hidden(new QLabel(QStringLiteral("DNG Converterパス"), this), "1262");
    m_converterPath = Hidden(new QLineEdit(this), "1178");
    m_converterPath->setReadOnly(true);
    m_converterBrowse = Hidden(new QPushButton(QStringLiteral("参照..."), this), "1179");
    m_versionLabel = Hidden(new QLabel(QStringLiteral("バージョン"), this), "1260");
    m_version = Hidden(new QLineEdit(this), "1180");
    m_version->setReadOnly(true);
    m_rawExtLabel = Hidden(new QLabel(QStringLiteral("RAWファイル拡張子"), this), "1265");
    m_rawExt = Hidden(new QLineEdit(this), "1264");
    m_rawExt->setReadOnly(true);
    m_rawExtEdit = Hidden(new QPushButton(QStringLiteral("編集..."), this), "1181");

    m_resetMessages = Hidden(new QPushButton(QStringLiteral("初期化する"), this), "1206");
    m_lutFile = Hidden(new QLineEdit(this), "1321");
    m_lutBrowse = Hidden(new QPushButton(QStringLiteral("..."), this), "1315");
    m_lutClear = Hidden(new QPushButton(QStringLiteral("クリア"), this), "1314");

    // A mode click goes through onModeClicked, which reads, checks and rewrites the controls.
    connect(m_inModes, &QButtonGroup::idClicked, this, [this] { onModeClicked(); });
    connect(m_wcsModes, &QButtonGroup::idClicked, this, [this] { onModeClicked(); });
    connect(m_inBrowse, &QPushButton::clicked, this, [this] { onBrowseImage(true); });
    connect(m_wcsBrowse, &QPushButton::clicked, this, [this] { onBrowseImage(false); });
    connect(m_converterBrowse, &QPushButton::clicked, this, [this] { onBrowseConverter(); });
    connect(m_rawExtEdit, &QPushButton::clicked, this, [this] { onEditRawExtensions(); });
    connect(m_resetMessages, &QPushButton::clicked, this, [this] { onResetMessages(); });
}

// initDialog runs before the event loop, so the controls show the fields as they were set before
// exec.
int CNewProjectDlg::exec()
{
    initDialog();
    return QDialog::exec();
}

void CNewProjectDlg::initDialog()
{
    // A second exec keeps the controls as they were left and does not reload them from the fields.
    if (m_initialised)
        return;
    m_initialised = true;

    // The installed profiles, in both lists in alphabetical order.
    std::vector<std::pair<std::string, std::string>> installed;
    EnumInstalledProfiles(installed);
    QStringList descriptions;
    for (const auto& [file, description] : installed)
        descriptions.append(Q(description));
    // Both lists get the same stable, case-insensitive order, so an index stands for the same
    // profile in either list.
    std::stable_sort(descriptions.begin(), descriptions.end(),
                     [](const QString& a, const QString& b) {
                         return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                     });
    if (!descriptions.isEmpty())
    {
        m_inProfiles->addItems(descriptions);
        m_wcsProfiles->addItems(descriptions);
        // An empty stored description falls back to the sRGB profile's.
        if (INProfile.empty())
            INProfile = GetSRGBProfileDescription();
        if (WcsProfile.empty())
            WcsProfile = GetSRGBProfileDescription();
        // findText gives -1 when the description is missing, and this turns it into 0, the first
        // profile.
        InProfileIndex = std::max(
            0, m_inProfiles->findText(Q(INProfile), Qt::MatchExactly | Qt::MatchCaseSensitive));
        WcsProfileIndex = std::max(
            0, m_wcsProfiles->findText(Q(WcsProfile), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }

    // The converter controls stay hidden; a converter that no longer
    // passes the check is forgotten.
    if (!DNGConvPath.empty() && !CheckDngConverter(DNGConvPath, ConverterVersion))
    {
        DNGConvPath.clear();
        ConverterVersion.clear();
    }
    // The extension text is always rebuilt from the list, never taken from storage.
    RawExtText = BuildRawExtText(RawExtensions);

    // writeControls sets the lists' selections first. UpdateControlStates then reads their texts
    // into INProfile and WcsProfile and sets the OK button.
    writeControls();
    UpdateControlStates();
    // OsCmmEnabled comes from RunPreferencesDialog.
    m_useOsCmm->setEnabled(OsCmmEnabled);

    // The displays, numbered from 1; the one in use selected.
    m_display->clear();
    // Without a Monitor the list stays empty and is disabled below.
    const std::vector<std::string> monitors =
        Monitor != nullptr ? Monitor->GetMonitorDescriptions() : std::vector<std::string>();
    for (std::size_t i = 0; i < monitors.size(); ++i)
        m_display->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(Q(monitors[i])));
    if (monitors.empty())
    {
        m_display->setEnabled(false);
    }
    else
    {
        const int current = Monitor->GetCurrentMonitorIndex();
        // An index out of range leaves nothing selected, and readControls then keeps DisplayIndex
        // as it is.
        m_display->setCurrentIndex(current >= 0 && current < m_display->count() ? current : -1);
    }
}

// The built-in filter comes first, then ";*" followed by each user extension. For example,
// extension x adds ";*x".
std::string CNewProjectDlg::BuildRawExtText(const std::vector<std::string>& userExtensions)
{
    std::string text;
    BuildBuiltinRawFilter(text);
    for (const std::string& ext : userExtensions)
        text += ";*" + ext;
    return text;
}

// Returns true in every case.
bool CNewProjectDlg::readControls()
{
    InMode = std::max(0, m_inModes->checkedId());
    WcsMode = std::max(0, m_wcsModes->checkedId());
    InFilePath = m_inFile->text().toStdString();
    WcsFilePath = m_wcsFile->text().toStdString();
    // Lists without a selection (the sampling list has no items at all)
    // keep what the record held.
    if (m_inProfiles->currentIndex() >= 0)
        InProfileIndex = m_inProfiles->currentIndex();
    if (m_wcsProfiles->currentIndex() >= 0)
        WcsProfileIndex = m_wcsProfiles->currentIndex();
    if (m_averageSize->currentIndex() >= 0)
        AverageSize = m_averageSize->currentIndex();
    DNGConvPath = m_converterPath->text().toStdString();
    ConverterVersion = m_version->text().toStdString();
    RawExtText = m_rawExt->text().toStdString();
    UseOsCmm = m_useOsCmm->isChecked() ? 1 : 0;
    if (m_display->currentIndex() >= 0)
        DisplayIndex = m_display->currentIndex();
    SkipInitMsg = m_skipInitMsg->isChecked() ? 1 : 0;
    return true;
}

void CNewProjectDlg::writeControls()
{
    if (QAbstractButton* button = m_inModes->button(InMode))
        button->setChecked(true);
    if (QAbstractButton* button = m_wcsModes->button(WcsMode))
        button->setChecked(true);
    m_inFile->setText(Q(InFilePath));
    m_wcsFile->setText(Q(WcsFilePath));
    // Only the upper bound is checked here. An index past the list leaves the selection as it is.
    if (InProfileIndex < m_inProfiles->count())
        m_inProfiles->setCurrentIndex(InProfileIndex);
    if (WcsProfileIndex < m_wcsProfiles->count())
        m_wcsProfiles->setCurrentIndex(WcsProfileIndex);
    if (AverageSize < m_averageSize->count())
        m_averageSize->setCurrentIndex(AverageSize);
    m_converterPath->setText(Q(DNGConvPath));
    m_version->setText(Q(ConverterVersion));
    m_rawExt->setText(Q(RawExtText));
    m_useOsCmm->setChecked(UseOsCmm != 0);
    if (DisplayIndex >= 0 && DisplayIndex < m_display->count())
        m_display->setCurrentIndex(DisplayIndex);
    m_skipInitMsg->setChecked(SkipInitMsg != 0);
}

// The input side uses the list in mode 1 and the file in mode 2; mode 0 enables neither. The
// working-space side uses the list in mode 0 and the file in mode 1. The result also sets the OK
// button.
bool CNewProjectDlg::UpdateControlStates()
{
    const bool haveProfiles = m_inProfiles->count() > 0;
    m_inProfiles->setEnabled(InMode == 1 && haveProfiles);
    m_inFile->setEnabled(InMode == 2);
    m_inBrowse->setEnabled(InMode == 2);
    m_wcsProfiles->setEnabled(WcsMode == 0 && haveProfiles);
    m_wcsFile->setEnabled(WcsMode == 1);
    m_wcsBrowse->setEnabled(WcsMode == 1);
    // A list with nothing selected leaves the stored description as it is.
    if (m_inProfiles->currentIndex() >= 0)
        INProfile = m_inProfiles->currentText().toStdString();
    if (m_wcsProfiles->currentIndex() >= 0)
        WcsProfile = m_wcsProfiles->currentText().toStdString();

    // Input mode 0 is always valid. For example, InMode 2 with a file that has no profile turns OK
    // off.
    const bool inValid = InMode == 1   ? haveProfiles
                         : InMode == 2 ? ImageFileHasProfile(InFilePath)
                                       : true;
    const bool wcsValid = WcsMode == 0 ? haveProfiles : ImageFileHasProfile(WcsFilePath);
    const bool valid = inValid && wcsValid;
    m_ok->setEnabled(valid);
    return valid;
}

// The order matters: readControls picks up the new mode, UpdateControlStates refreshes the enabled
// states and descriptions, and writeControls shows the result.
void CNewProjectDlg::onModeClicked()
{
    readControls();
    UpdateControlStates();
    writeControls();
}

void CNewProjectDlg::onBrowseImage(bool input)
{
    readControls();
    // A reference, so a good choice lands straight in the field for that side.
    std::string& path = input ? InFilePath : WcsFilePath;
    // Opens on the side's current file, or on the pictures folder when that path has no existing
    // folder.
    const QString chosen = ChooseFileToOpen(this, QString(), path, GetPicturesFolder(),
                                            FileDialogFilterFromTable(LoadString(kStrImageFilter)));
    if (!chosen.isEmpty())
    {
        // A file with no embedded profile is refused: the path stays as it was and an error is
        // shown.
        if (ImageFileHasProfile(chosen.toStdString()))
            path = chosen.toStdString();
        else
            ShowMessage(kStrNoProfile, {}, MessageButtons::Ok, MessageIcon::Error);
    }
    UpdateControlStates();
    writeControls();
}

void CNewProjectDlg::onBrowseConverter()
{
    const QString chosen =
        ChooseFileToOpen(this, m_converterLabel->text(), DNGConvPath, GetDocumentsFolder(),
                         FileDialogFilterFromTable(LoadString(kStrExeFilter)));
    // A cancel leaves the converter fields untouched.
    if (chosen.isEmpty())
        return;
    const std::string path = chosen.toStdString();
    std::string version;
    // Only a converter that passes the check is stored, together with the version the check
    // reports.
    if (CheckDngConverter(path, version))
    {
        DNGConvPath = path;
        ConverterVersion = version;
        writeControls();
        return;
    }
    // A file with the converter's name but failing the check gets the old-version message; any
    // other file gets the not-a-converter message.
    const bool converterName =
        platform::EqualsNoCase(GetFileNameFromPath(path), kConverterFileName);
    ShowMessage(converterName ? kStrOldConverter : kStrNotAConverter, {}, MessageButtons::Ok,
                MessageIcon::Error);
}

void CNewProjectDlg::onEditRawExtensions()
{
    readControls();
    // The editor is a child of this dialog, so it dies with it. QPointer tells whether it survived
    // exec, and unique_ptr then deletes it on every return after that.
    QPointer<CEditRAWExtDlg> editor = new CEditRAWExtDlg(this);
    GetBuiltinRawExtensions(editor->BuiltinExtensions);
    editor->UserExtensions = RawExtensions;
    const int result = editor->exec();
    // If the editor is gone, the fields are left as they were.
    if (!editor)
        return;
    const std::unique_ptr<CEditRAWExtDlg> owned(editor.data());
    if (result != QDialog::Accepted)
        return;
    RawExtensions = editor->UserExtensions;
    RawExtText = BuildRawExtText(RawExtensions);
    writeControls();
}

void CNewProjectDlg::onResetMessages()
{
    // The design asks and does nothing more.
    ShowMessage(kStrResetMessages, {}, MessageButtons::OkCancel, MessageIcon::Question);
}

// The display is tried first. If it cannot be selected and the user does not answer Yes, the
// previous display is selected again and the dialog stays open.
void CNewProjectDlg::accept()
{
    if (!readControls())
        return;
    if (Monitor != nullptr)
    {
        const int previous = Monitor->GetCurrentMonitorIndex();
        if (!Monitor->SelectMonitor(m_display->currentIndex()) &&
            ShowMessage(kStrNoDdcDisplay, {}, MessageButtons::YesNo, MessageIcon::Question) !=
                kMessageYes)
        {
            Monitor->SelectMonitor(previous);
            return;
        }
    }
    // The last check. If it fails, the controls are rewritten and the dialog stays open.
    if (UpdateControlStates())
        done(QDialog::Accepted);
    else
        writeControls();
}

void CNewProjectDlg::reject()
{
    done(kCancelCode);
}

// Returns 1 when the settings were accepted and stored. It returns 0 on a cancel, or when the
// dialog was destroyed while it ran.
int RunPreferencesDialog(QWidget* owner, bool ownPathUsable, IMonitorList* monitor,
                         const std::function<void()>& refreshMonitorProfile)
{
    GlobalSettings settings = GetGlobalSettings();
    // Read once, to seed the dialog and later to tell whether the engine changed.
    const int storedUseOsCmm = UseOsCmm.load();

    // On the heap: an owner that goes away while the dialog runs takes it
    // along, and the pointer then tells so.
    QPointer<CNewProjectDlg> dialog = new CNewProjectDlg(owner);
    dialog->INProfile = settings.INProfile;
    dialog->WcsProfile = settings.WcsProfile;
    dialog->InMode = settings.InMode;
    dialog->WcsMode = settings.WcsMode;
    dialog->InFilePath = settings.InFilePath;
    dialog->WcsFilePath = settings.WcsFilePath;
    dialog->AverageSize = settings.AverageSize;
    dialog->DNGConvPath = settings.DNGConvPath;
    dialog->RawExtensions = settings.RawExtensions;
    dialog->UseOsCmm = storedUseOsCmm;
    dialog->DisplayIndex = settings.DisplayIndex;
    dialog->SkipInitMsg = settings.SkipInitMsg;
    dialog->Monitor = monitor;
    // The own path cannot drive this monitor profile: LittleCMS stays.
    dialog->OsCmmEnabled = ownPathUsable || storedUseOsCmm != 1;

    const int result = dialog->exec();
    // If the owner took the dialog down during exec, nothing is stored.
    if (!dialog)
        return 0;
    // The dialog is deleted when the function returns.
    const std::unique_ptr<CNewProjectDlg> owned(dialog.data());
    if (result != QDialog::Accepted)
        return 0;

    // The record may have changed while the dialog ran (the frame's
    // monitor refresh): only the dialog's fields are replaced.
    settings = GetGlobalSettings();
    settings.INProfile = dialog->INProfile;
    settings.WcsProfile = dialog->WcsProfile;
    settings.InMode = dialog->InMode;
    settings.WcsMode = dialog->WcsMode;
    settings.InFilePath = dialog->InFilePath;
    settings.WcsFilePath = dialog->WcsFilePath;
    settings.AverageSize = dialog->AverageSize;
    settings.DNGConvPath = dialog->DNGConvPath;
    settings.RawExtensions = dialog->RawExtensions;
    settings.DisplayIndex = dialog->DisplayIndex;
    settings.SkipInitMsg = dialog->SkipInitMsg;
    // UseOsCmm is not in the record; it is stored on its own below.
    SetGlobalSettings(settings);

    // The new engine is stored first, so that the frame's refresh sees it;
    // the refresh may put LittleCMS back when the own path cannot drive
    // the monitor profile, and its value is the one kept.
    if (dialog->UseOsCmm != storedUseOsCmm)
    {
        UseOsCmm = dialog->UseOsCmm;
        if (refreshMonitorProfile)
            refreshMonitorProfile();
    }
    // The chosen display is selected last, after any engine refresh.
    if (monitor != nullptr)
        monitor->SelectMonitor(settings.DisplayIndex);
    return 1;
}
