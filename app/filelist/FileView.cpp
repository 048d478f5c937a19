/*
 * Runs the file-list panel: the table of the project's image files, the buttons and combos around
 * it, thumbnails, and the loading of list files, images and correction parameters into the
 * project. The table model holds pointers to the project's entries. Any change to those entries
 * therefore goes DetachRows, then the project's change, then FillListRows. A worker thread makes
 * thumbnails and converts camera RAW files to DNG. Its results arrive through OnThumbnailReady on
 * the panel's thread, and ApplyThumbnailResult writes them into the entries and the caches.
 * m_currentImagePath names the entry the project has loaded, and LoadImage, OnDeleteFiles, NewList
 * and LoadList keep it in step.
 */
#include "app/filelist/FileView.h"

#include "app/shell/ChromivelApp.h"
#include "app/shell/MainFrameLogic.h"
#include "app/shell/ProgressAdapters.h"
#include "controls/dialogs/BrowseDir.h"
#include "controls/dialogs/PreferencesDlg.h"
#include "controls/dialogs/SaveAlartDlg.h"
#include "controls/dialogs/SaveImageFileDlg.h"
#include "controls/dialogs/ViewerAboutDlg.h"
#include "controls/support/FileFilter.h"
#include "controls/support/ResourceImages.h"
#include "controls/support/StringTable.h"
#include "controls/widgets/FileTableCtrl.h"
#include "core/ColorProfile.h"
#include "core/ErrorRecord.h"
#include "core/GlobalSettings.h"
#include "core/ImageEx.h"
#include "core/IniFile.h"
#include "core/MessageSink.h"
#include "core/PathUtils.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "core/TempFiles.h"
#include "correction/ProjectManage.h"
#include "imagefile/LoadThumbnail.h"
#include "imagefile/ReloadCache.h"
#include "monitor/DetailModeSheet.h"
#include "monitor/Display.h"
#include "monitor/ManualModeDlg.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

// QString::fromStdString reads the bytes as UTF-8, so file names and LUT names pass to the widgets
// unchanged.
QString Text(const std::string& s)
{
    return QString::fromStdString(s);
}

// The comparison expects the extension with its leading dot, as GetFileExtFromPath gives it here:
// "IMG_0001.JPG" gives ".JPG", lowered to ".jpg", which is true.
bool IsJpegName(const std::string& path)
{
    std::string ext = GetFileExtFromPath(path);
    // Only the ASCII capitals are lowered, so the bytes of a UTF-8 name outside A to Z stay as
    // they are.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return ext == ".jpg" || ext == ".jpeg";
}

// The DDC/CI busy value around the detail-mode wizard: 1 from the
// object's construction, 0 again on every way out of its scope (an
// exception included), so that the agent never finds the channel held by
// a wizard that has ended. Dismiss() leaves the value as it is, for a
// wizard that the program's shutdown interrupted: the monitor object's end
// has written the shutdown's value then.
class DdcBusyScope
{
public:
    DdcBusyScope() { SetDdcBusyFlag(1); }
    ~DdcBusyScope()
    {
        // After Dismiss the destructor writes nothing, so the value last written by someone else
        // stands.
        if (m_active)
            SetDdcBusyFlag(0);
    }
    DdcBusyScope(const DdcBusyScope&) = delete;
    DdcBusyScope& operator=(const DdcBusyScope&) = delete;
    void Dismiss() { m_active = false; }

private:
    // True from construction until Dismiss.
    bool m_active = true;
};

// A flag of an object set for the scope and cleared on the way out, as
// long as the object still exists then.
class FlagScope
{
public:
    // The QPointer becomes null when the owner is destroyed, so the destructor then leaves alone a
    // flag that was a member of the dead object.
    FlagScope(QObject* owner, bool& flag) : m_owner(owner), m_flag(flag) { m_flag = true; }
    ~FlagScope()
    {
        if (m_owner)
            m_flag = false;
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    QPointer<QObject> m_owner;
    bool& m_flag;
};

// Waits in a local event loop that a timer ends: the windows keep
// painting and answering meanwhile.
void WaitInEventLoop(int ms)
{
    // The timer is parented to the loop, so it cannot fire into a loop that has already ended.
    // Input is handled while the loop runs, so the caller must expect its own handlers to run
    // meanwhile.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Both bounds count as inside: InRange(2, 0, 2, 1) gives 2, and InRange(5, 0, 2, 1) gives the
// fallback 1.
int InRange(int value, int low, int high, int fallback)
{
    return value < low || value > high ? fallback : value;
}

// The texts of the thumbnail-size combo (display modes 0..2) and of the
// zoom combo (index 0 fits the image to the window; 1..12 are the zoom
// table of ZoomFactorForIndex).
const char* const kThumbnailSizeTexts[] = {"なし", "小", "大"};
const char* const kZoomTexts[] = {"全体表示", "400%", "300%", "200%", "150%", "100%", "67%",
                                  "50%",      "33%",  "25%",  "17%",  "13%",  "6%"};

// A thumbnail read from the cache (rows of blue, green, red) as a QImage.
QImage ToQImage(const CImageEx& image)
{
    // An image with no width or height gives a null QImage, which the list paints as no picture.
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width <= 0 || height <= 0)
        return {};
    // RGB32 leaves no padding to handle on the QImage side. Each source row is fetched on its own
    // through GetPixelAddress, so any padding at the source's row ends is skipped as well.
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* p = image.GetPixelAddress(0, y);
        auto* q = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The source advances three bytes per pixel. qRgb takes them in reverse order (p[2], p[1],
        // p[0]) to turn blue-green-red into red-green-blue, fully opaque.
        for (int x = 0; x < width; ++x, p += 3)
            q[x] = qRgb(p[2], p[1], p[0]);
    }
    return out;
}

} // namespace

// Maps a load state to the string ID of its message. Every state other than no memory or a failed
// converter reads as "could not open".
int LoadFailureMessage(int loadState)
{
    switch (loadState)
    {
    case kLoadStateNoMemory:
        return kStrNoMemory;
    case kLoadStateConverter:
        return kStrConverterFailed;
    default:
        return kStrOpenFailed;
    }
}

// Any integer outside its range falls back to its default. An nJpegQuality of 7 becomes 2, and an
// nShowThumbnail of -1 becomes 1. Without an entry in the file, the copy and register paths start
// in the pictures folder, the list path starts in the documents folder, and the save folder is
// empty.
FileViewSettings ReadFileViewSettings(const std::string& iniPath, const std::string& picturesFolder,
                                      const std::string& documentsFolder)
{
    static constexpr const char* kSection = "FileView";
    const CIniFile ini(iniPath);
    FileViewSettings s;
    s.showThumbnail = InRange(ini.GetInt(kSection, "nShowThumbnail", 1), 0, 2, 1);
    s.copyPath = ini.GetString(kSection, "strCopyPath", picturesFolder);
    s.registerPath = ini.GetString(kSection, "strResistPath", picturesFolder);
    s.saveFolder = ini.GetString(kSection, "strSaveFilePath", "");
    s.saveFormat = InRange(ini.GetInt(kSection, "nSaveFormat", 0), 0, 2, 0);
    s.jpegQuality = InRange(ini.GetInt(kSection, "nJpegQuality", 2), 0, 4, 2);
    s.listPath = ini.GetString(kSection, "strListPath", documentsFolder);
    return s;
}

// Only the thumbnail mode, the register path and the list path are written. The copy path, save
// folder, save format and JPEG quality are kept in memory only, for as long as the panel lives.
void WriteFileViewSettings(const std::string& iniPath, const FileViewSettings& settings)
{
    static constexpr const char* kSection = "FileView";
    CIniFile ini(iniPath);
    ini.SetInt(kSection, "nShowThumbnail", settings.showThumbnail);
    ini.SetString(kSection, "strResistPath", settings.registerPath);
    ini.SetString(kSection, "strListPath", settings.listPath);
}

// Columns 0 to 3 give number, name, LUT and folder. Any other column gives -1, which OnListNotify
// treats as "not sortable".
int SortKeyOfColumn(int column)
{
    static constexpr int kKeyOfColumn[4] = {kSortByNumber, kSortByName, kSortByLut, kSortByFolder};
    return column >= 0 && column < 4 ? kKeyOfColumn[column] : -1;
}

// The inverse of SortKeyOfColumn. The key at index 1 has no column and gives -1, as does any key
// outside the table, and UpdateSortMark then leaves the header as it is.
int ColumnOfSortKey(int key)
{
    static constexpr int kColumnOfKey[kSortKeyCount] = {0, -1, 1, 2, 3};
    return key >= 0 && key < kSortKeyCount ? kColumnOfKey[key] : -1;
}

// The folder of the converted file, as GetFolderFromPath returns it, is joined directly to the
// title of the RAW file. So IMG_1.CR2 converted into some folder becomes IMG_1.dng there.
// MakeUniqueFileName may then change that name in place before it is returned.
std::string ConvertedDngName(const std::string& rawPath, const std::string& convertedFile)
{
    std::string name = GetFolderFromPath(convertedFile) + GetFileTitleFromPath(rawPath) + ".dng";
    MakeUniqueFileName(name);
    return name;
}

// ---- Construction

CFileView::CFileView(QWidget* parent)
    : QWidget(parent), CViewCommon(this), m_thumbnailLoader(std::make_unique<CLoadThumbnail>())
{
    // Settings are read first: SetItemHeight below needs showThumbnail. The loader starts before
    // RefreshList because FillListRows already hands RAW entries to it.
    LoadSettings(GetIniFilePath());
    CreateControls();
    m_screenShow = std::make_unique<CScreenShow>(*this);
    SetDataValid();
    StartThumbnailLoader();
    m_list->SetItemHeight(m_settings.showThumbnail);
    UpdateControls(false);
    RefreshList();
}

CFileView::~CFileView()
{
    // Settings are written before anything is torn down, so they are kept even if stopping the
    // worker takes its full time limit.
    SaveSettings(GetIniFilePath());
    // The views go while the panel still exists; the thumbnail worker is
    // waited for only so long: a file that does not answer must not hold
    // the window open.
    m_screenShow.reset();
    m_thumbnailLoader->Stop(kThumbnailStopLimit);
}

// The object name is the numeric command ID. An icon of 0 means no icon. Text is placed beside the
// icon only when there are both; a button with text and no icon keeps the icon-only style.
QToolButton* CFileView::MakeButton(int id, int icon, int tip, const QString& text)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QString::number(id));
    if (icon != 0)
    {
        button->setIcon(LoadIconResource(icon));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    if (!text.isEmpty())
    {
        button->setText(text);
        if (icon != 0)
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setAutoRaise(false);
    button->setToolTip(LoadString(tip));
    return button;
}

void CFileView::CreateControls()
{
    // The list's object name is its control ID, as the buttons' are.
    m_list = new CFileTableCtrl(this);
    m_list->setObjectName(QStringLiteral("1021"));
    m_list->InsertColumn(0, LoadString(kStrColumnNumber), Qt::AlignRight, kNumberColumnWidth);
    m_list->InsertColumn(1, LoadString(kStrColumnFileName), Qt::AlignLeft, 170);
    m_list->InsertColumn(2, LoadString(kStrColumnLut), Qt::AlignLeft, 100);
    m_list->InsertColumn(3, LoadString(kStrColumnPath), Qt::AlignLeft, 540);
    // The table asks for a row's picture while painting it. GetThumbnail answers from memory or
    // the disk cache at once, or asks the worker and answers with nothing for now.
    m_list->ThumbnailProvider = [this](int row) { return GetThumbnail(row); };
    m_list->setNotifyMessage(1);
    // The notification's first argument is dropped. The code and the row or column travel on to
    // OnListNotify.
    connect(m_list, &CFileTableCtrl::notify, this,
            [this](int, int code, qint64 value) { OnListNotify(code, value); });

    // The second argument of each button is its icon, the third its tooltip string.
    m_addButton = MakeButton(1002, kIconAddFiles, kStrTipAdd, {});
    m_deleteButton = MakeButton(1001, kIconDeleteFiles, kStrTipDelete, {});
    m_loadButton = MakeButton(1014, kIconLoadList, kStrTipLoadList, {});
    m_saveButton = MakeButton(1006, kIconSaveList, kStrTipSaveList, {});
    m_preferencesButton = MakeButton(1308, kIconPreferences, kStrTipPreferences, {});
    m_wizardButton = MakeButton(1392, kIconMonitorWizard, kStrTipMonitorWizard, {});
    m_helpButton = MakeButton(1389, kIconHelp, kStrTipHelp, {});
    m_aboutButton = MakeButton(1309, kIconAbout, kStrTipAbout, {});
    m_showButton = MakeButton(1000, 0, kStrTipShow, QStringLiteral("表示"));
    m_previousButton = MakeButton(1313, kIconPreviousImage, kStrTipPrevious, {});
    m_nextButton = MakeButton(1314, kIconNextImage, kStrTipNext, {});
    m_fullScreenButton = MakeButton(1315, kIconFullScreen, kStrTipFullScreen, {});
    m_slideShowButton = MakeButton(1320, kIconSlideShow, kStrTipSlideShow, {});

    connect(m_addButton, &QToolButton::clicked, this, &CFileView::OnFileOpen);
    connect(m_deleteButton, &QToolButton::clicked, this, &CFileView::OnDeleteFiles);
    connect(m_loadButton, &QToolButton::clicked, this, &CFileView::OnLoadList);
    connect(m_saveButton, &QToolButton::clicked, this, &CFileView::OnSaveList);
    connect(m_preferencesButton, &QToolButton::clicked, this, &CFileView::OnPreferences);
    connect(m_wizardButton, &QToolButton::clicked, this, &CFileView::RunMonitorWizard);
    connect(m_helpButton, &QToolButton::clicked, this, &CFileView::OnHelp);
    connect(m_aboutButton, &QToolButton::clicked, this, &CFileView::OnAbout);
    connect(m_showButton, &QToolButton::clicked, this, &CFileView::OnShow);
    connect(m_previousButton, &QToolButton::clicked, this, &CFileView::OnPrevious);
    connect(m_nextButton, &QToolButton::clicked, this, &CFileView::OnNext);
    connect(m_fullScreenButton, &QToolButton::clicked, this, &CFileView::OnFullScreen);
    connect(m_slideShowButton, &QToolButton::clicked, this, &CFileView::OnSlideShow);

    // Combos as narrow as their shortest useful line, so that the panel fits
    // the right pane's 320 pixels.
    auto makeCombo = [this](int id, int tip, int characters) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::number(id));
        combo->setToolTip(LoadString(tip));
        // The combo's width follows the minimum content length given in characters, not its
        // longest item, so a long LUT name cannot widen the panel.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(characters);
        return combo;
    };
    m_thumbnailCombo = makeCombo(1242, kStrTipThumbnailSize, 2);
    // The items' order is the order of display modes 0 to 2, so the combo index is stored directly
    // as showThumbnail.
    for (const char* text : kThumbnailSizeTexts)
        m_thumbnailCombo->addItem(QString::fromUtf8(text));
    m_zoomCombo = makeCombo(1022, kStrTipZoom, 4);
    for (const char* text : kZoomTexts)
        m_zoomCombo->addItem(QString::fromUtf8(text));
    m_lutCombo = makeCombo(1322, kStrTipLut, 8);
    m_lutCombo->addItem(Text(std::string(kNoLutName)));
    // The handlers skip every change made while IsUpdating() is true, so indexes set by the code
    // itself, as in SetProject and SelectLutOfEntry, start no work.
    connect(m_thumbnailCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!IsUpdating())
            OnThumbnailSizeChanged();
    });
    connect(m_zoomCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!IsUpdating())
            OnZoomChanged();
    });
    connect(m_lutCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!IsUpdating())
            OnLutChanged();
    });

    auto makeLabel = [this](int id, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::number(id));
        return label;
    };
    // The value labels ignore their text width when laid out, so a long profile name is cut rather
    // than widening the panel. The text can be selected with the mouse for copying.
    auto makeValue = [this](int id) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(id));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMinimumWidth(40);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    m_imageLabel = makeValue(1027);
    m_inputSpaceLabel = makeValue(1028);
    m_displaySpaceLabel = makeValue(1030);
    m_workingSpaceLabel = makeValue(1319);
    QLabel* imageCaption = makeLabel(1310, QStringLiteral("画像:"));
    QLabel* inputCaption = makeLabel(1311, QStringLiteral("入力色空間:"));
    QLabel* displayCaption = makeLabel(1318, QStringLiteral("表示色空間:"));
    QLabel* lutCaption = makeLabel(1323, QStringLiteral("色補正:"));
    QLabel* thumbnailCaption = makeLabel(-1, QStringLiteral("サムネイル:"));
    QLabel* zoomCaption = makeLabel(-1, QStringLiteral("表示倍率:"));
    // Captions without an ID carry an empty object name rather than "-1".
    thumbnailCaption->setObjectName(QString());
    zoomCaption->setObjectName(QString());
    // The working colour space label takes no room in the layout, though SetWorkingColorSpaceText
    // still sets its text.
    m_workingSpaceLabel->hide();

    // The list's own commands along the top; the list fills the middle;
    // below it what concerns the image shown: showing and stepping, the
    // view's settings and the image's colour spaces.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    for (QToolButton* b : {m_addButton, m_deleteButton})
        top->addWidget(b);
    top->addSpacing(6);
    for (QToolButton* b : {m_loadButton, m_saveButton})
        top->addWidget(b);
    top->addStretch(1);
    for (QToolButton* b : {m_preferencesButton, m_wizardButton, m_helpButton, m_aboutButton})
        top->addWidget(b);

    auto* steps = new QHBoxLayout;
    steps->setSpacing(2);
    steps->addWidget(m_showButton);
    steps->addSpacing(6);
    for (QToolButton* b : {m_previousButton, m_nextButton})
        steps->addWidget(b);
    steps->addStretch(1);
    for (QToolButton* b : {m_fullScreenButton, m_slideShowButton})
        steps->addWidget(b);

    auto* settings = new QGridLayout;
    settings->setHorizontalSpacing(6);
    settings->setVerticalSpacing(3);
    settings->addWidget(thumbnailCaption, 0, 0);
    settings->addWidget(m_thumbnailCombo, 0, 1);
    settings->addWidget(zoomCaption, 0, 2);
    settings->addWidget(m_zoomCombo, 0, 3);
    settings->addWidget(lutCaption, 1, 0);
    settings->addWidget(m_lutCombo, 1, 1, 1, 3);
    settings->setColumnStretch(1, 1);
    settings->setColumnStretch(3, 2);

    auto* info = new QGridLayout;
    info->setHorizontalSpacing(6);
    info->setVerticalSpacing(1);
    info->addWidget(imageCaption, 0, 0);
    info->addWidget(m_imageLabel, 0, 1);
    info->addWidget(inputCaption, 1, 0);
    info->addWidget(m_inputSpaceLabel, 1, 1);
    info->addWidget(displayCaption, 2, 0);
    info->addWidget(m_displaySpaceLabel, 2, 1);
    info->addWidget(m_workingSpaceLabel, 3, 1);
    info->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(top);
    // Stretch factor 1 gives the list all the height the rows of buttons, combos and labels leave
    // over.
    layout->addWidget(m_list, 1);
    layout->addLayout(steps);
    layout->addLayout(settings);
    layout->addLayout(info);
}

void CFileView::StartThumbnailLoader()
{
    // The worker's announcement becomes a call on the panel's own thread;
    // the loader guarantees that it no longer calls once it is stopped.
    m_thumbnailLoader->Start([this] {
        // The queued call runs later on the panel's event loop, never on the worker's thread.
        // Several announcements may queue several calls, and a call that finds no result left
        // returns at once.
        QMetaObject::invokeMethod(this, &CFileView::OnThumbnailReady, Qt::QueuedConnection);
    });
}

void CFileView::SetProject(CProjectManage* project)
{
    CViewCommon::SetProject(project);
    // While m_updating is set, the combo handlers skip the clearing and refilling below.
    m_updating = 1;
    CStFlag guard(m_updating);
    m_lutCombo->clear();
    m_lutCombo->addItem(Text(std::string(kNoLutName)));
    if (project != nullptr)
    {
        for (const std::string& name : project->GetLUTNames())
            m_lutCombo->addItem(Text(name));
    }
    m_lutIndex = 0;
    m_lutCombo->setCurrentIndex(0);
}

void CFileView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SyncData(true);
}

void CFileView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    SyncData(false);
}

// ---- Settings

void CFileView::LoadSettings(const std::string& iniPath)
{
    // The pictures and documents folders are the defaults for paths that the INI file lacks.
    m_settings = ReadFileViewSettings(iniPath, GetPicturesFolder(), GetDocumentsFolder());
}

void CFileView::SaveSettings(const std::string& iniPath)
{
    WriteFileViewSettings(iniPath, m_settings);
}

// ---- Labels

void CFileView::SetProfileLabel(const QString& text)
{
    m_displaySpaceLabel->setText(text);
    // The tooltip repeats the text because the label may be too narrow to show all of it.
    m_displaySpaceLabel->setToolTip(text);
}

void CFileView::SetImageText(const QString& text)
{
    m_imageLabel->setText(text);
}

void CFileView::SetInputColorSpaceText(const QString& text)
{
    m_inputSpaceLabel->setText(text);
    m_inputSpaceLabel->setToolTip(text);
}

void CFileView::SetWorkingColorSpaceText(const QString& text)
{
    m_workingSpaceLabel->setText(text);
}

QString CFileView::GetImageText() const
{
    return m_imageLabel->text();
}

QString CFileView::GetInputColorSpaceText() const
{
    return m_inputSpaceLabel->text();
}

QString CFileView::GetDisplayColorSpaceText() const
{
    return m_displaySpaceLabel->text();
}

QString CFileView::GetWorkingColorSpaceText() const
{
    return m_workingSpaceLabel->text();
}

// ---- Data exchange

bool CFileView::readControls()
{
    // A combo with no current line (index -1) leaves the stored value as it was.
    if (m_thumbnailCombo->currentIndex() >= 0)
        m_settings.showThumbnail = m_thumbnailCombo->currentIndex();
    if (m_zoomCombo->currentIndex() >= 0)
        m_zoomIndex = m_zoomCombo->currentIndex();
    if (m_lutCombo->currentIndex() >= 0)
        m_lutIndex = m_lutCombo->currentIndex();
    // Reading the controls always sets the project back to showing all entries.
    if (CProjectManage* project = GetProject())
        project->SetDisplayFilter(kShowAll);
    return true;
}

void CFileView::writeControls()
{
    // The load button is always enabled, while the save button is not touched here.
    const CProjectManage* project = GetProject();
    // Images can be registered and shown only once the project can convert
    // them (its working and input profiles are set).
    const bool ready = project != nullptr && project->GetInputProfile() != nullptr &&
                       project->GetWorkingProfile() != nullptr;
    m_showButton->setEnabled(ready);
    m_addButton->setEnabled(ready);
    m_deleteButton->setEnabled(ready);
    m_loadButton->setEnabled(true);
    m_thumbnailCombo->setCurrentIndex(m_settings.showThumbnail);
    m_zoomCombo->setCurrentIndex(std::clamp(m_zoomIndex, 0, m_zoomCombo->count() - 1));
    // An out-of-range LUT index leaves the combo on the line it is on.
    if (m_lutIndex >= 0 && m_lutIndex < m_lutCombo->count())
        m_lutCombo->setCurrentIndex(m_lutIndex);
}

// ---- The list

void CFileView::SetZoomIndex(int index)
{
    // The new index reaches the combo before ZoomChanged is sent, so listeners see the combo
    // already matching.
    m_zoomIndex = index;
    UpdateControls(false);
    Notify(PanelNotify::ZoomChanged);
}

// With LUT names {"A", "B"}, an index of 2 gives "B". An index of 0, or 3 and above, gives the
// no-LUT name, as does having no project.
std::string CFileView::GetCurrentLutName() const
{
    const CProjectManage* project = GetProject();
    if (project == nullptr || m_lutIndex <= 0 ||
        m_lutIndex > static_cast<int>(project->GetLUTNames().size()))
        return std::string(kNoLutName);
    return project->GetLUTNames()[static_cast<std::size_t>(m_lutIndex - 1)];
}

std::string CFileView::GetListTitle() const
{
    // The list has a title only once it has been loaded from, or saved to, a file.
    return m_currentListFile.empty() ? std::string() : GetFileNameFromPath(m_currentListFile);
}

bool CFileView::IsCommandEnabled(int index) const
{
    // Commands 0 and 1 follow the load and save buttons' state, and 43, 44 and 47 need only a
    // project. Every other index is disabled.
    switch (index)
    {
    case 0:
        return m_loadButton->isEnabled();
    case 1:
        return m_saveButton->isEnabled();
    case 43:
    case 44:
    case 47:
        return GetProject() != nullptr;
    default:
        return false;
    }
}

void CFileView::UpdateSortMark()
{
    CProjectManage* project = GetProject();
    // With no project, or nothing shown, the header's sort mark is left as it is.
    if (project == nullptr || project->GetShownCount() == 0)
        return;
    const int key = project->GetSortKey();
    const int column = ColumnOfSortKey(key);
    if (column < 0)
        return;
    m_list->SortColumn = column;
    // SortFlag is true for an ascending sort of the project's current key.
    m_list->SortFlag = project->GetSortDirection(key) == kSortAscending;
    m_list->RedrawHeader();
}

void CFileView::FillListRows()
{
    CFileTableModel* model = m_list->fileModel();
    CProjectManage* project = GetProject();
    // With no project every row is blank, but the table still gets its minimum number of rows.
    const int shown = project ? static_cast<int>(project->GetShownCount()) : 0;
    // At least the 40 rows; rows beyond them exist only for entries.
    model->setRowTotal(std::max(kFileListMinimumRows, shown));
    for (int row = 0; row < model->rowCount(); ++row)
    {
        const CImageFileInfo* entry =
            row < shown ? project->GetShownItem(static_cast<std::size_t>(row)) : nullptr;
        if (entry == nullptr)
        {
            model->setRow(row, nullptr, QStringList(), false);
            continue;
        }
        const QStringList texts = {
            QString::asprintf("%3d", entry->m_number + 1),
            Text(GetFileNameFromPath(entry->m_path)),
            Text(entry->m_lutName),
            Text(GetFolderFromPath(entry->m_path)),
        };
        model->setRow(row, entry, texts, entry->m_check != 0);
    }
    if (project == nullptr)
    {
        // RowCount stays 0 without a project, even though blank rows exist.
        m_list->RowCount = 0;
        return;
    }
    // The number column widens to the largest number in the list (the
    // entries are numbered 1..count), never below its own width, so that
    // 100 and above are not cut.
    const int numberWidth = std::max(
        kNumberColumnWidth,
        m_list->firstColumnWidthFor(
            QString::asprintf("%3d", static_cast<int>(project->GetCount()))));
    if (m_list->columnWidth(0) < numberWidth)
        m_list->setColumnWidth(0, numberWidth);
    // Camera RAW files are converted in the background as soon as they are
    // listed, shown or not, so that their entries become DNG files.
    for (std::size_t i = 0; i < project->GetCount(); ++i)
    {
        const CImageFileInfo& entry = project->GetItem(i);
        // Entries that already failed, or whose conversion failed, are not sent to the worker
        // again.
        if (IsRawExtension(GetFileExtFromPath(entry.m_path)) && entry.m_error == 0 &&
            entry.m_state != kLoadStateConverter)
            m_thumbnailLoader->RequestThumbnail(entry.m_path);
    }
    // RowCount is the project's total, not the number of entries the filter shows.
    m_list->RowCount = static_cast<int>(project->GetCount());
}

void CFileView::DetachRows()
{
    // The rows stop pointing into the project's entries before those entries are removed, sorted
    // or replaced. FillListRows attaches them again afterwards.
    CFileTableModel* model = m_list->fileModel();
    for (int row = 0; row < model->rowCount(); ++row)
        model->setEntry(row, nullptr);
}

void CFileView::RefreshList()
{
    // The list is left alone only when there is no project and the panel is hidden.
    if (GetProject() == nullptr && !isVisible())
        return;
    // The sort mark is set before the rows are filled, so both reflect the same key.
    UpdateSortMark();
    FillListRows();
    UpdateControls(true);
    UpdateControls(false);
}

CImageFileInfo* CFileView::EntryOfRow(int row) const
{
    CProjectManage* project = GetProject();
    // The model holds const pointers. The entry is looked up by address among the project's own
    // entries to give a pointer that can be changed, and to confirm the row still belongs to this
    // project. Blank rows give null.
    const CImageFileInfo* shown = m_list->fileModel()->entry(row);
    if (project == nullptr || shown == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < project->GetCount(); ++i)
    {
        if (&project->GetItem(i) == shown)
            return &project->GetItem(i);
    }
    return nullptr;
}

int CFileView::RowOfPath(const std::string& path) const
{
    const CFileTableModel* model = m_list->fileModel();
    for (int row = 0; row < model->rowCount(); ++row)
    {
        const CImageFileInfo* entry = model->entry(row);
        if (entry != nullptr && entry->m_path == path)
            return row;
    }
    // -1 when no row shows an entry with that path, for example because the filter hides it.
    return -1;
}

std::vector<int> CFileView::SelectedRows() const
{
    std::vector<int> rows;
    if (m_list->selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Sorted ascending, so front() is the topmost selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CFileView::SelectLutOfEntry(const CImageFileInfo& entry)
{
    const int line = m_lutCombo->findText(Text(entry.m_lutName));
    m_updating = 1;
    CStFlag guard(m_updating);
    m_lutCombo->setCurrentIndex(line < 0 ? 0 : line);
}

void CFileView::OnListNotify(int code, qint64 value)
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    const int row = static_cast<int>(value);
    switch (code)
    {
    case 0: // activated
        // The combo follows the entry's LUT before the controls are read, so ShowItem applies the
        // entry's LUT and not the one last picked.
        if (const CImageFileInfo* entry = EntryOfRow(row))
            SelectLutOfEntry(*entry);
        UpdateControls(true);
        ShowItem(row);
        break;
    case 1: // check boxes
    {
        const CFileTableModel* model = m_list->fileModel();
        // Every row's box is copied to its entry, not only the row that changed.
        for (int r = 0; r < model->rowCount(); ++r)
        {
            if (CImageFileInfo* entry = EntryOfRow(r))
                entry->m_check = model->isChecked(r) ? 1 : 0;
        }
        project->SetListChanged(true);
        UpdateControls(true);
        // A filtered list changes its rows when a mark changes.
        if (project->GetDisplayFilter() != kShowAll)
        {
            DetachRows();
            FillListRows();
        }
        UpdateControls(false);
        break;
    }
    case 2: // heading
        // value carries the clicked column here: column 2 sorts by LUT, and column 0 by number.
        if (project->GetShownCount() > 0 && SortKeyOfColumn(row) >= 0)
        {
            DetachRows();
            project->SetSortKey(SortKeyOfColumn(row));
            UpdateSortMark();
            FillListRows();
        }
        break;
    case 3: // moved to by keyboard
        ShowItem(row);
        break;
    case 4: // clicked
        if (const CImageFileInfo* entry = EntryOfRow(row))
            SelectLutOfEntry(*entry);
        UpdateControls(true);
        break;
    default:
        break;
    }
}

void CFileView::ShowItem(int row)
{
    CProjectManage* project = GetProject();
    CImageFileInfo* entry = EntryOfRow(row);
    if (project == nullptr || entry == nullptr)
        return;
    // A step below 0 counts as 0 here. It is replaced below by kStepCount when the project has no
    // input or working profile, or no image yet. So a project at step -1 loads at kStepCount.
    int step = std::max<int>(project->GetCurrentStep(), 0);
    if (project->GetInputProfile() == nullptr || project->GetWorkingProfile() == nullptr ||
        project->GetCurrentStep() < 0)
        step = CProjectManage::kStepCount;
    UpdateControls(true);
    // Indexes 0 to GetLUTCount() are applied, 0 meaning no LUT. Anything else leaves the project's
    // LUT as it is.
    if (m_lutIndex >= 0 && m_lutIndex <= static_cast<int>(project->GetLUTCount()))
        project->SetLUTIndex(m_lutIndex);
    LoadImage(*entry, step);
}

void CFileView::OnShow()
{
    const std::vector<int> rows = SelectedRows();
    // Only the topmost selected row is shown.
    if (!rows.empty())
        ShowItem(rows.front());
}

bool CFileView::LoadImage(CImageFileInfo& entry, int step)
{
    CProjectManage* project = GetProject();
    // Choosing the entry already shown reloads nothing and counts as success. Without a project
    // the result is false.
    if (project == nullptr || entry.m_path == m_currentImagePath)
        return project != nullptr;
    bool loaded = false;
    {
        // The progress object lives only for the load, so the file-load progress has ended before
        // the view-change progress begins.
        CSetupCallbackForFileLoad progress(project, window());
        // The project's LoadImage reports success only as 1. Any other value is treated as
        // failure.
        loaded = project->LoadImage(entry, false) == 1;
    }
    if (loaded)
    {
        CSetupCallbackForViewChange progress(project, window(), step, false);
        project->ProcessToStep(step, project->GetCompareMode(), false);
    }
    // The rows are refilled on failure too, so the entry's error state is painted.
    FillListRows();
    NotifyRefresh();
    if (entry.m_error != 0 || !loaded)
    {
        if (project->GetCurrentStep() < 0)
        {
            // The project has no image (none was shown, or the picture
            // shown could not be brought back): no entry is shown any
            // more, so choosing any entry again, this one or the one shown
            // before, loads it; the entry of a picture that is gone is not
            // left chosen.
            const int gone = m_currentImagePath.empty() ? -1 : RowOfPath(m_currentImagePath);
            if (gone >= 0 && m_list->selectionModel() != nullptr)
                m_list->selectionModel()->select(m_list->model()->index(gone, 0),
                                                 QItemSelectionModel::Deselect |
                                                     QItemSelectionModel::Rows);
            m_currentImagePath.clear();
        }
        else
        {
            // The picture shown stays: its entry is chosen again, with its
            // LUT.
            ShowCurrentEntryAgain();
        }
        // A file that could not be read is named with the cause: looked
        // at again, it tells whether it is missing, unreadable or not a
        // file at all, or reads whole and its contents failed.
        if (entry.m_state == kLoadStateNoMemory || entry.m_state == kLoadStateConverter)
            ShowMessage(LoadFailureMessage(entry.m_state), {}, MessageButtons::Ok,
                        MessageIcon::Error);
        else
            ShowFileReadError(platform::DiagnoseFileRead(entry.m_path));
        return false;
    }
    // Recorded only after success, so a failed load never marks the entry as shown.
    m_currentImagePath = entry.m_path;
    return true;
}

void CFileView::ShowCurrentEntryAgain()
{
    CProjectManage* project = GetProject();
    if (project == nullptr || m_currentImagePath.empty())
        return;
    m_list->clearSelection();
    // If the shown entry has no row, for example under a filter, nothing more is done.
    if (m_list->SelectItemByPath(m_currentImagePath) < 0)
        return;
    if (const CImageFileInfo* current = EntryOfRow(RowOfPath(m_currentImagePath)))
        SelectLutOfEntry(*current);
    UpdateControls(true);
    if (m_lutIndex >= 0 && m_lutIndex <= static_cast<int>(project->GetLUTCount()))
        project->SetLUTIndex(m_lutIndex);
    // The LUT is reapplied before the display conversion is refreshed, so the screen shows the
    // entry with its own LUT.
    project->RefreshDisplayConversion();
    RefreshScreenImage();
}

void CFileView::OnDeleteFiles()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    const std::vector<int> rows = SelectedRows();
    std::vector<std::string> paths;
    // The paths are collected before DetachRows, because EntryOfRow needs the rows still attached.
    for (int row : rows)
    {
        if (const CImageFileInfo* entry = EntryOfRow(row))
        {
            paths.push_back(entry->m_path);
            if (entry->m_path == m_currentImagePath)
                m_currentImagePath.clear();
        }
    }
    if (paths.empty())
        return;
    DetachRows();
    project->RemoveFiles(paths);
    FillListRows();
    UpdateControls(true);
    UpdateControls(false);
    m_list->clearSelection();
    // The shown entry, if it is still listed, is selected again with its LUT.
    if (!m_currentImagePath.empty() && m_list->SelectItemByPath(m_currentImagePath) >= 0)
    {
        if (const CImageFileInfo* current = EntryOfRow(RowOfPath(m_currentImagePath)))
            SelectLutOfEntry(*current);
        UpdateControls(true);
    }
    NotifyRefresh();
}

// ---- The monitor wizard

void CFileView::RunMonitorWizard()
{
    // The pause before the detail-mode wizard keeps the window answering:
    // a second press meanwhile must not start a second wizard.
    if (m_wizardRunning)
        return;
    // The monitors are looked for again before the monitor is asked for, so it is the one known
    // now.
    if (m_hooks.findMonitors)
        m_hooks.findMonitors();
    CDisplay* monitor = m_hooks.monitor ? m_hooks.monitor() : nullptr;
    if (monitor == nullptr)
        return;
    // The frame's flag from start-up decides, not the monitor's state now:
    // a monitor that answered then gets the detail-mode wizard even when it
    // has been switched off since.
    if (m_hooks.monitorAnswered && m_hooks.monitorAnswered())
        RunDetailModeWizard(*monitor);
    else
        RunManualMode(*monitor);
}

void CFileView::RunDetailModeWizard(CDisplay& monitor)
{
    // The pause runs an event loop, in which the panel may be destroyed. The pointer tells
    // afterwards whether it still exists.
    QPointer<CFileView> self(this);
    // Declared before the busy scope, so on the way out the busy value is cleared first and the
    // running flag last.
    const FlagScope running(this, m_wizardRunning);
    DdcBusyScope busy;
    // A pause hook, when set, replaces the local event loop.
    if (m_wizardPause)
        m_wizardPause(kWizardPauseMs);
    else
        WaitInEventLoop(kWizardPauseMs);
    // With the panel gone, the busy scope is dismissed, and the running flag is skipped by
    // FlagScope because its owner is gone.
    if (!self)
    {
        busy.Dismiss();
        return;
    }
    CDetailModeSheet sheet(window(),
                           m_wizardClock != nullptr ? *m_wizardClock : platform::SystemClock());
    sheet.SetMonitor(&monitor);
    sheet.SetConverter(GetProject());
    sheet.SetWizardMode();
    sheet.exec();
}

void CFileView::RunManualMode(CDisplay& monitor)
{
    // Only the low 16 bits of ModelCode are used. A code whose low 16 bits are 0 opens no dialog.
    const int modelCode = static_cast<std::uint16_t>(monitor.ModelCode);
    if (modelCode == 0)
        return;
    // Manual mode sets the running flag but does not mark the DDC/CI channel busy.
    const FlagScope running(this, m_wizardRunning);
    CManualModeDlg dialog(modelCode, monitor.DeviceID, monitor.AdapterName, window());
    dialog.SetConverter(GetProject());
    if (m_hooks.displayProfile)
        dialog.SetPreviousProfile(m_hooks.displayProfile());
    dialog.exec();
}

// ---- Buttons

void CFileView::OnPreferences()
{
    // A preferences hook, when set, replaces the dialog and the clearing of the cache.
    if (m_hooks.preferences)
    {
        m_hooks.preferences();
        return;
    }
    // A nonzero result from the dialog empties the reload image cache, so images are read again
    // under the new preferences.
    if (RunPreferencesDialog(window(), false, nullptr) != 0)
        ClearReloadImageCache();
}

void CFileView::OnAbout()
{
    if (m_hooks.about)
    {
        m_hooks.about();
        return;
    }
    CViewerAboutDlg dialog(window());
    dialog.exec();
}

void CFileView::OnHelp()
{
    // The help hook, when set, replaces the application's help.
    if (m_hooks.help)
        m_hooks.help();
    else
        CChromivelApp::Instance().OnHelp(window());
}

void CFileView::OnPrevious()
{
    // Stepping only moves the list's selection. Any showing that follows comes through the list's
    // notifications.
    m_list->SelectPrevItem();
}

void CFileView::OnNext()
{
    m_list->SelectNextItem();
}

void CFileView::OnFullScreen()
{
    m_screenShow->OnFullScreen();
}

void CFileView::OnSlideShow()
{
    m_screenShow->OnSlideShow();
}

void CFileView::RefreshScreenImage()
{
    m_screenShow->RefreshScreenImage();
}

void CFileView::SetCachePaused(bool paused)
{
    m_screenShow->SetPaused(paused);
}

bool CFileView::IsCachePaused() const
{
    return m_screenShow->IsPaused();
}

void CFileView::OnThumbnailSizeChanged()
{
    // The controls are read first, so SetItemHeight gets the mode just picked.
    UpdateControls(true);
    m_list->SetItemHeight(m_settings.showThumbnail);
}

void CFileView::OnZoomChanged()
{
    UpdateControls(true);
    Notify(PanelNotify::ZoomChanged);
    UpdateControls(false);
}

void CFileView::OnLutChanged()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // Painting is held off while the selected entries change, so the rows do not repaint once per
    // entry.
    m_list->setUpdatesEnabled(false);
    // The index before reading the controls tells whether the pick really changed.
    const int before = m_lutIndex;
    UpdateControls(true);
    const std::string name = GetCurrentLutName();
    bool currentSelected = false;
    for (int row : SelectedRows())
    {
        if (CImageFileInfo* entry = EntryOfRow(row))
        {
            entry->m_lutName = name;
            // Notes whether the shown entry is among those changed, since only then does the
            // screen need the new LUT.
            currentSelected = currentSelected || entry->m_path == m_currentImagePath;
        }
    }
    // The list counts as changed only when the LUT index changed. Picking the same line again
    // marks nothing.
    if (m_lutIndex != before)
        project->SetListChanged(true);
    if (currentSelected && !m_currentImagePath.empty())
    {
        if (m_lutIndex >= 0 && m_lutIndex <= static_cast<int>(project->GetLUTCount()))
            project->SetLUTIndex(m_lutIndex);
        project->RefreshDisplayConversion();
        RefreshScreenImage();
    }
    FillListRows();
    m_list->setUpdatesEnabled(true);
    m_list->viewport()->update();
}

// ---- Thumbnails

QImage CFileView::GetThumbnail(int row)
{
    const CImageFileInfo* entry = m_list->fileModel()->entry(row);
    if (entry == nullptr)
        return {};
    // Paths already looked at are answered from memory, including those with an empty picture, so
    // painting never asks twice.
    const auto known = m_thumbnailImages.find(entry->m_path);
    if (known != m_thumbnailImages.end())
        return known->second;
    bool hasThumbnail = false;
    // A nonzero answer means the disk cache knows the path. A known path with no thumbnail is
    // remembered as an empty picture.
    if (HasCachedThumbnail(entry->m_path, &hasThumbnail) != 0)
    {
        CImageEx image;
        QImage picture;
        if (hasThumbnail && LoadCachedThumbnail(entry->m_path, image) != 0)
            picture = ToQImage(image);
        m_thumbnailImages[entry->m_path] = picture;
        return picture;
    }
    // An unknown path goes to the worker. The row paints without a picture now and is repainted
    // once OnThumbnailReady has the result.
    m_thumbnailLoader->RequestThumbnail(entry->m_path);
    return {};
}

bool CFileView::ApplyThumbnailResult(const std::string& path, const std::string& thumbnailFile,
                                     const std::string& dngFile, int convertFailed)
{
    CProjectManage* project = GetProject();
    CImageFileInfo* entry = nullptr;
    if (project != nullptr)
    {
        for (std::size_t i = 0; i < project->GetCount() && entry == nullptr; ++i)
        {
            if (project->GetItem(i).m_path == path)
                entry = &project->GetItem(i);
        }
    }
    // An entry being loaded keeps its file: the conversion's result is
    // dropped and made again later.
    if (entry == nullptr || ((!dngFile.empty() || convertFailed != 0) && IsLoading(path)))
        return false;

    // A failed conversion marks only RAW entries as in error. The cache records an empty thumbnail
    // for the path either way, and the path is dropped from memory so the next paint asks the
    // cache.
    if (convertFailed != 0)
    {
        if (entry->m_type == kImageFileRaw)
        {
            entry->m_error = 1;
            entry->m_state = kLoadStateConverter;
        }
        // Nothing to show for it; the cache remembers that, so that painting
        // does not ask again.
        AddReloadThumbnail(std::string(), path);
        m_thumbnailImages.erase(path);
        return false;
    }
    // A plain thumbnail: the memory copy is dropped, so the next paint reads the new one from the
    // cache.
    if (dngFile.empty())
    {
        m_thumbnailImages.erase(path);
        return AddReloadThumbnail(thumbnailFile, path);
    }

    // A camera RAW file converted: the DNG takes its name and its place.
    const int row = RowOfPath(path);
    const std::string named = ConvertedDngName(path, dngFile);
    // If the DNG cannot be renamed, nothing changes, and the false result has the converted files
    // deleted.
    if (std::rename(dngFile.c_str(), named.c_str()) != 0)
        return false;
    // The record is read again from the DNG; where the probe does not take
    // DNG files, the entry keeps what it knew and only moves to the DNG.
    CImageFileInfo renamed = *entry;
    if (renamed.ReadInfo(named) == 1)
    {
        *entry = renamed;
    }
    else
    {
        entry->m_path = named;
        entry->m_type = kImageFileDng;
        entry->m_detectedType = kImageFileDng;
    }
    // The DNG's cached picture is dropped and its thumbnail stored under the new name, so the row
    // shows the converted image.
    m_thumbnailImages.erase(named);
    AddReloadThumbnail(thumbnailFile, named);
    // An entry not shown in any row keeps its new path. Only shown rows get the new pointer and
    // texts.
    if (row >= 0)
    {
        CFileTableModel* model = m_list->fileModel();
        model->setEntry(row, entry);
        model->setText(row, 1, Text(GetFileNameFromPath(named)));
        model->setText(row, 3, Text(GetFolderFromPath(named)));
    }
    return true;
}

void CFileView::OnThumbnailReady()
{
    std::string path;
    std::string thumbnailFile;
    std::string dngFile;
    int convertFailed = 0;
    bool any = false;
    // Every waiting result is taken in one call, however many announcements were queued.
    while (m_thumbnailLoader->TakeResult(path, thumbnailFile, dngFile, convertFailed))
    {
        any = true;
        const bool used = ApplyThumbnailResult(path, thumbnailFile, dngFile, convertFailed);
        if (!used)
        {
            if (!thumbnailFile.empty())
                std::remove(thumbnailFile.c_str());
            if (!dngFile.empty())
                std::remove(dngFile.c_str());
        }
    }
    if (!any)
        return;
    // The rows in sight paint their new pictures and names.
    m_list->viewport()->update();
    UpdateControls(false);
}

// ---- The full-screen view's questions

std::vector<CImageFileInfo> CFileView::ScreenEntries() const
{
    std::vector<CImageFileInfo> entries;
    const CFileTableModel* model = m_list->fileModel();
    for (int row = 0; row < model->rowCount(); ++row)
    {
        const CImageFileInfo* entry = model->entry(row);
        // Entries fill the rows from the top, so the first blank row ends the list.
        if (entry == nullptr)
            break;
        entries.push_back(*entry);
    }
    return entries;
}

int CFileView::ScreenFirstSelectedRow() const
{
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

bool CFileView::ScreenEnsureImageLoaded()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return false;
    // With no entry shown, the topmost selected entry is loaded first. With nothing selected there
    // is nothing to load.
    if (m_currentImagePath.empty())
    {
        const int row = ScreenFirstSelectedRow();
        if (row < 0)
            return false;
        ShowItem(row);
    }
    // The result is the project's state after any loading, not whether this call loaded anything.
    return project->IsImageReady();
}

QRect CFileView::ScreenMonitorRect() const
{
    return m_hooks.monitorRect ? m_hooks.monitorRect() : QRect();
}

std::string CFileView::ScreenProfileName(const QScreen* screen)
{
    return m_hooks.screenProfile ? m_hooks.screenProfile(screen) : std::string();
}

// ---- Colour spaces and lists

void CFileView::LoadColorSpaceProfiles()
{
    // Both profiles are cleared first and set only when both open. Any failure leaves both null
    // rather than one without the other.
    m_colorSpaceProfile.reset();
    m_sRGBProfile.reset();
    std::string inProfile, wcsProfile, inFilePath, wcsFilePath;
    int inMode = 0, wcsMode = 0;
    if (!GetColorSpaceSettings(inProfile, wcsProfile, inMode, wcsMode, inFilePath, wcsFilePath))
        return;
    auto working = std::make_unique<CColorProfile>();
    const std::string workingPath =
        wcsMode == 1 && !wcsFilePath.empty() ? wcsFilePath : FindProfileByDescription(wcsProfile);
    auto sRGB = std::make_unique<CColorProfile>();
    if (workingPath.empty() || !working->Open(workingPath) || !OpenSRGBProfile(*sRGB))
        return;
    m_colorSpaceProfile = std::move(working);
    m_sRGBProfile = std::move(sRGB);
}

void CFileView::NewList()
{
    CProjectManage* project = GetProject();
    // Pending thumbnail work and the remembered pictures belong to the old entries and are dropped
    // before the list is emptied.
    m_thumbnailLoader->ClearAll();
    m_thumbnailImages.clear();
    LoadColorSpaceProfiles();
    DetachRows();
    if (project != nullptr)
    {
        project->UnloadProject();
        project->OnMonitorProfileLoaded(GetMonitorProfile(), m_colorSpaceProfile.get(),
                                        m_sRGBProfile.get());
    }
    m_currentListFile.clear();
    // The project has no image any more: the entry shown before loads again
    // when it is chosen.
    m_currentImagePath.clear();
    RefreshList();
    UpdateControls(false);
    NotifyRefresh();
}

void CFileView::LoadList(const std::string& path)
{
    CProjectManage* project = GetProject();
    // The user may cancel at the save question, and then the list stays as it is.
    if (project == nullptr || !QuerySaveList())
        return;
    m_thumbnailLoader->ClearAll();
    m_thumbnailImages.clear();
    m_list->setUpdatesEnabled(false);
    // The list path is remembered before opening, so the next dialog starts there even when the
    // file fails to open.
    m_settings.listPath = path;
    m_currentListFile = path;
    m_currentImagePath.clear();
    LoadColorSpaceProfiles();
    DetachRows();
    bool opened = false;
    {
        // The progress object ends with this block, before the panel refreshes.
        CSetupCallbackForFileListLoad progress(project, window());
        opened = project->OpenListFile(path, GetMonitorProfile(), m_colorSpaceProfile.get(),
                                       m_sRGBProfile.get());
    }
    if (opened)
    {
        RefreshList();
        UpdateControls(false);
        NotifyRefresh();
    }
    else
    {
        // A failed open leaves an empty list, which also forgets the list file's name.
        NewList();
    }
    // A new list starts at its first entry, wherever the old one was
    // scrolled to, with none of its entries chosen: none is shown yet, and
    // the rows chosen in the old list are other entries now.
    if (m_list->selectionModel() != nullptr)
        m_list->selectionModel()->clear();
    m_list->scrollToTop();
    m_list->setUpdatesEnabled(true);
    m_list->viewport()->update();
}

bool CFileView::QuerySaveList()
{
    CProjectManage* project = GetProject();
    // Nothing to lose means no question: no project, an empty list, or nothing changed.
    if (project == nullptr || project->GetCount() == 0 ||
        !(project->IsListChanged() || project->IsModified()))
        return true;
    const bool showNote = project->CountType4() > 0;
    int answer = CSaveAlartDlg::kCancel;
    if (m_saveQuestion)
    {
        // A question hook, when set, replaces the dialog and gets the same note flag.
        answer = m_saveQuestion(showNote);
    }
    else
    {
        CSaveAlartDlg dialog(window());
        dialog.m_bShowConvertNote = showNote ? 1 : 0;
        answer = dialog.exec();
    }
    // Save counts only when the list was written: a cancelled or failed
    // save keeps the window, and the question comes again.
    if (answer == CSaveAlartDlg::kSave)
        return SaveListAs();
    // Don't Save goes on without saving. Cancel, and any other answer, stops the caller.
    return answer == CSaveAlartDlg::kDontSave;
}

std::vector<std::string> CFileView::Choose(FileDialogKind kind, const std::string& given,
                                           const QString& filter)
{
    const bool images = kind == FileDialogKind::OpenImages || kind == FileDialogKind::OpenFolder;
    // The dialog opens in the folder of the given path, or the default folder for images or for
    // other files, with the given file name appended.
    const std::string start =
        DialogStartFolder(given, images ? GetPicturesFolder() : GetDocumentsFolder()) +
        GetFileNameFromPath(given);
    // A chooser hook, when set, replaces every dialog and gets the start path and filter as built
    // here.
    if (m_chooser)
        return m_chooser(kind, start, filter);
    std::vector<std::string> chosen;
    if (kind == FileDialogKind::OpenFolder)
    {
        CBrowseDir browse(window());
        browse.SetInitialFolder(Text(start));
        if (browse.Browse())
            chosen.push_back(browse.GetFolderPath().toStdString());
        return chosen;
    }
    QFileDialog dialog(window());
    // The patterns match whatever the letter case (cameras write
    // "IMG_0001.JPG"), as extensions are compared everywhere else.
    UseNameFilters(dialog, filter);
    switch (kind)
    {
    case FileDialogKind::OpenImages:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setDirectory(Text(GetFolderFromPath(start)));
        dialog.setDefaultSuffix(LoadString(kStrImageExtension));
        // The dialog starts on the combined image filter, TIFF and JPEG
        // files together.
        if (const QStringList names = dialog.nameFilters(); names.size() >= kImageFilterIndex)
            dialog.selectNameFilter(names[kImageFilterIndex - 1]);
        break;
    case FileDialogKind::OpenList:
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(LoadString(kStrListFileExtension));
        break;
    case FileDialogKind::SaveList:
    case FileDialogKind::SaveParameters:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(LoadString(kind == FileDialogKind::SaveList
                                               ? kStrListFileExtension
                                               : kStrParamFileExtension));
        break;
    case FileDialogKind::OpenFolder:
        break;
    }
    // Opening images sets only the folder, so no file is preselected. The other dialogs also
    // preselect the given file name.
    if (kind != FileDialogKind::OpenImages)
    {
        dialog.setDirectory(Text(GetFolderFromPath(start)));
        dialog.selectFile(Text(GetFileNameFromPath(start)));
    }
    if (dialog.exec() != QDialog::Accepted)
        return chosen;
    for (const QString& file : dialog.selectedFiles())
        chosen.push_back(file.toStdString());
    return chosen;
}

bool CFileView::SaveListAs()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return false;
    const std::vector<std::string> chosen =
        Choose(FileDialogKind::SaveList, m_settings.listPath,
               FileDialogFilterFromTable(LoadString(kStrListFileFilter)));
    if (chosen.empty())
        return false;
    // The wait cursor is restored before the result is looked at, so a failed save does not leave
    // it set.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = project->SaveListFile(chosen.front());
    QApplication::restoreOverrideCursor();
    if (!saved)
        return false;
    // The path is remembered only after a successful save, so a failed save leaves the list path
    // and title as they were.
    m_settings.listPath = chosen.front();
    m_currentListFile = chosen.front();
    UpdateControls(false);
    NotifyRefresh();
    return true;
}

void CFileView::OnFileOpen()
{
    const std::vector<std::string> chosen =
        Choose(FileDialogKind::OpenImages, m_settings.registerPath,
               FileDialogFilterFromTable(LoadString(kStrImageFileFilter)));
    if (chosen.empty())
        return;
    // One file remembers its own path; several remember the folder of the first.
    m_settings.registerPath =
        chosen.size() == 1 ? chosen.front() : GetFolderFromPath(chosen.front());
    {
        CRecordErrorFile record;
        // ShowErrorFiles runs only after the CRecordErrorFile object has gone out of scope.
        if (m_addFiles)
            m_addFiles(chosen, true);
    }
    ShowErrorFiles();
}

void CFileView::OnFolderOpen()
{
    const std::vector<std::string> chosen =
        Choose(FileDialogKind::OpenFolder, GetFolderFromPath(m_settings.registerPath), QString());
    if (chosen.empty())
        return;
    const QString folder = Text(chosen.front());
    m_settings.registerPath = AddBackslash(chosen.front());
    std::vector<std::string> files;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QDir dir(folder);
        // Only the folder itself is listed, hidden files included, sorted by name. Subfolders are
        // not entered, and only JPEG names are kept.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        {
            const std::string path = dir.filePath(name).toStdString();
            if (IsJpegName(path))
                files.push_back(path);
        }
        QApplication::restoreOverrideCursor();
    }
    {
        CRecordErrorFile record;
        // A folder only registers its files, even a single one.
        if (!files.empty() && m_addFiles)
            m_addFiles(files, false);
    }
    ShowErrorFiles();
}

void CFileView::OnLoadList()
{
    const std::vector<std::string> chosen =
        Choose(FileDialogKind::OpenList, m_settings.listPath,
               FileDialogFilterFromTable(LoadString(kStrListFileFilter)));
    if (!chosen.empty())
        LoadList(chosen.front());
}

void CFileView::OnSaveList()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // Entries counted by CountType4 make the save ask for confirmation first, and Cancel stops it.
    if (project->CountType4() > 0 &&
        ShowMessage(kStrListHasConverting, {}, MessageButtons::OkCancel) != kMessageOk)
        return;
    SaveListAs();
}

void CFileView::SaveImage(int format, int quality, const std::string& path)
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // Folder, format and quality are kept for the next save of this session.
    m_settings.saveFolder = GetFolderFromPath(path);
    m_settings.saveFormat = format;
    m_settings.jpegQuality = quality;
    CSetupCallbackForFileSave progress(project, window());
    project->SaveCorrectedImage(path, format, quality);
}

// ---- Parameters

bool CFileView::ImportParameters(const std::string& path)
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return false;
    // The step and compare mode are taken before the parameters load, so the image is brought back
    // to where it was.
    const int step = std::max<int>(project->GetCurrentStep(), 0);
    const int mode = project->GetCompareMode();
    // The parameter path is updated even when the file then fails to load.
    if (GetParameterPath() != nullptr)
        *GetParameterPath() = path;
    if (!project->LoadParamFile(path))
    {
        ShowMessage(kStrParamFileNotFound, {}, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    if (project->IsImageReady())
    {
        // The file's trimming was set up on some other image: it is fitted to
        // the image after the last enabled step that can change its size.
        int width = 0;
        int height = 0;
        // Without a size for the chart step's image, the trimming is left as the file set it.
        if (project->GetStepImageSize(CProjectManage::kStepChart, width, height))
        {
            // An image without a resolution counts as 300 dpi.
            CTrimmingDoc trimming;
            trimming.Assign(project->GetTrimmingDoc());
            trimming.SetOriginalSize(false, width, height,
                                     static_cast<int>(project->GetImageDPI()));
            project->CommitTrimmingDoc(trimming);
        }
        CSetupCallbackForViewChange progress(project, window(), step, true);
        project->ProcessToStep(step, mode, true);
    }
    NotifyRefresh();
    return true;
}

void CFileView::ExportParameters()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    const std::string start = GetParameterPath() ? *GetParameterPath() : std::string();
    // The dialog starts at the last parameter path, or at the default folder when there is none.
    const std::vector<std::string> chosen =
        Choose(FileDialogKind::SaveParameters, start,
               FileDialogFilterFromTable(LoadString(kStrParamFileFilter)));
    if (chosen.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = project->SaveParamFile(chosen.front());
    QApplication::restoreOverrideCursor();
    // The parameter path changes only on a successful save.
    if (saved && GetParameterPath() != nullptr)
        *GetParameterPath() = chosen.front();
    UpdateControls(false);
}

void CFileView::ResetAllParameters()
{
    CProjectManage* project = GetProject();
    if (project == nullptr ||
        ShowMessage(kStrResetParameters, {}, MessageButtons::OkCancel) != kMessageOk)
        return;
    const int step = std::max<int>(project->GetCurrentStep(), 0);
    const int mode = project->GetCompareMode();
    // Slots run from 1 to kStepCount inclusive. A slot without a document is skipped.
    for (int slot = 1; slot <= CProjectManage::kStepCount; ++slot)
    {
        if (CBaseDoc* doc = project->GetDoc(slot))
            doc->Reset();
    }
    if (project->IsImageReady())
    {
        CSetupCallbackForViewChange progress(project, window(), step, false);
        project->ProcessToStep(step, mode, true);
    }
    NotifyRefresh();
}

void CFileView::OnEnterStep()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // Only a project that has an image is processed again, to m_reprocessStep. The list's sort
    // mark and rows are refreshed either way.
    if (project->GetCurrentStep() >= 0)
    {
        CSetupCallbackForViewChange progress(project, window(), m_reprocessStep, false);
        project->ProcessToStep(m_reprocessStep, project->GetCompareMode(), false);
    }
    UpdateSortMark();
    FillListRows();
}
