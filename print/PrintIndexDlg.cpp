/*
 * Lays out images as a grid of cells over printed pages, shows the current page in a preview and
 * prints the pages. CPrintIndexDlg builds its widgets and reads the saved grid, printer and
 * parameter file from the ini file in OnInitDialog, and writes them back in done. Each change to
 * the grid, order, size, flags, title or correction goes into the options of m_index (a
 * CIndexImage), and Redraw then repaints the preview through the page drawer set in the
 * constructor. m_index also emits cellReady for single entries, and OnCellReady paints just that
 * cell onto the preview's buffer. CIndexPreviewCtrl fits the paper inside itself and keeps the
 * printable area as an image in device pixels, which it remakes on resize or on a change of screen
 * scale.
 */
#include "print/PrintIndexDlg.h"

#include "controls/support/DevicePainting.h"
#include "controls/support/DevicePixels.h"
#include "controls/support/ScreenProfile.h"
#include "controls/support/StringTable.h"
#include "controls/support/WaitCursor.h"
#include "controls/widgets/UpDown.h"
#include "core/IniFile.h"
#include "core/MessageSink.h"
#include "core/PathUtils.h"
#include "correction/ProjectManage.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "print/IndexImage.h"
#include "print/MyEdit.h"
#include "print/PrintDialogParts.h"
#include "print/PrintImageDlg.h"
#include "print/PrintIndexJob.h"
#include "print/PrinterSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// String-table ids; the two range messages get kIndexGridMin and kIndexGridMax as their two
// arguments in ValidateSettings.
constexpr int kStrColumnsRange = 11074;   // "配置の列数は %d から %d まで設定可能です。"
constexpr int kStrRowsRange = 11075;      // "配置の行数は %d から %d まで設定可能です。"
// Shown by ValidateSettings when m_index reports that the parameter file is not ready.
constexpr int kStrParamFileMissing = 11203; // "補正パラメータファイルを指定してください。"
// The extension id is the file dialog's default suffix; the filter id holds pipe-separated pairs
// that FileDialogFilter converts.
constexpr int kStrParamExtension = 2002;  // "qzp"
constexpr int kStrParamFilter = 2003;     // "補正パラメータファイル(*.qzp)|*.qzp||"

// Keys in kPrintSection of the ini file, read in OnInitDialog and written in done.
constexpr const char* kColumnsKey = "IndexColNum";
constexpr const char* kRowsKey = "IndexRowNum";
constexpr const char* kParamFileKey = "ParamFilePath";
// Used when a stored grid value is below kIndexGridMin.
constexpr int kDefaultColumns = 5;
constexpr int kDefaultRows = 4;
// The size slider runs 0..4; the picture size is 4 - its position.
constexpr int kSizeSliderStart = 2;

// Gap in pixels kept between the preview control's edge and the paper, on all four sides.
constexpr int kPreviewMargin = 5;

// Converts the std::string values used by the printer and index code into Qt text.
QString Text(const std::string& s)
{
    return QString::fromStdString(s);
}

// "補正パラメータファイル(*.qzp)|*.qzp||" as a file dialog's filter.
QString FileDialogFilter(const QString& pipes)
{
    // Parts alternate description and pattern; SkipEmptyParts drops the empty pieces left by the
    // trailing "||". For "Desc(*.x)|*.x||" the parts are "Desc(*.x)" and "*.x", and only
    // "Desc(*.x)" is kept, since a Qt filter reads its patterns from the parentheses. A last part
    // without a partner is dropped by the i + 1 bound.
    const QStringList parts = pipes.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    // Several pairs become one Qt filter string separated by ";;".
    return filters.join(QStringLiteral(";;"));
}

// Returns an empty string when the user cancels, which OnBrowseParamFile treats as no choice.
std::string ChooseParamFileByDialog(QWidget* owner, const std::string& current)
{
    // Starts in the folder DialogStartFolder picks from the current path and the documents folder,
    // with the current file name appended so the dialog preselects it.
    const QString start =
        Text(DialogStartFolder(current, GetDocumentsFolder()) + GetFileNameFromPath(current));
    QFileDialog dialog(owner, QString(), start, FileDialogFilter(LoadString(kStrParamFilter)));
    // Only a single file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(LoadString(kStrParamExtension));
    // Any result other than Accepted, or an accepted dialog with no file, gives an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

// ---------------------------------------------------------------------------
// The preview

CIndexPreviewCtrl::CIndexPreviewCtrl(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(240, 320);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// All six values must share one unit; the dialog passes millimetres. Storing them alone does
// nothing visible, so Relayout recomputes the rectangles and the buffer at once.
void CIndexPreviewCtrl::SetPaperLayout(int paperWidth, int paperHeight, int printableWidth,
                                       int printableHeight, int offsetX, int offsetY)
{
    m_paperWidth = paperWidth;
    m_paperHeight = paperHeight;
    m_printableWidth = printableWidth;
    m_printableHeight = printableHeight;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    Relayout();
}

// The paper fitted whole: the smaller of the two scales, so a paper of any
// aspect in a control of any aspect stays inside it.
void CIndexPreviewCtrl::Relayout()
{
    // The area the paper may use is the control's rectangle less kPreviewMargin on each side.
    const QRect client = rect().adjusted(kPreviewMargin, kPreviewMargin, -kPreviewMargin,
                                         -kPreviewMargin);
    // A zero or negative paper size, or a control too small after the margins, clears the paper,
    // printable rectangle and buffer; paintEvent then draws only the background.
    if (m_paperWidth <= 0 || m_paperHeight <= 0 || client.width() <= 0 || client.height() <= 0)
    {
        m_paper = m_printable = QRect();
        m_page = QImage();
        update();
        return;
    }
    // Example: a 200 x 400 client with a 100 x 100 paper gives scales 2 and 4; the smaller, 2,
    // makes the paper 200 x 200, and centring puts its top (400 - 200) / 2 = 100 pixels below the
    // client's top.
    const double scale = std::min(static_cast<double>(client.width()) / m_paperWidth,
                                  static_cast<double>(client.height()) / m_paperHeight);
    const int width = static_cast<int>(m_paperWidth * scale);
    const int height = static_cast<int>(m_paperHeight * scale);
    m_paper = QRect(client.left() + (client.width() - width) / 2,
                    client.top() + (client.height() - height) / 2, width, height);
    // The printable area sits inside the paper at the scaled physical offset; all four values are
    // truncated toward zero.
    m_printable = QRect(m_paper.left() + static_cast<int>(m_offsetX * scale),
                        m_paper.top() + static_cast<int>(m_offsetY * scale),
                        static_cast<int>(m_printableWidth * scale),
                        static_cast<int>(m_printableHeight * scale));
    // The page buffer holds the printable area in the screen's own pixels.
    m_ratio = devicePixelRatioF() > 0.0 ? devicePixelRatioF() : 1.0;
    // The buffer is sized to the printable rectangle rounded to device pixels, so one buffer pixel
    // matches one screen pixel.
    const CRect onScreen = PageOnScreen();
    const QSize pixels(onScreen.Width(), onScreen.Height());
    // The buffer is only remade, and redrawn in full, when its pixel size changes; a relayout that
    // keeps the size keeps the drawn contents.
    if (pixels != m_page.size())
    {
        // An empty size gives a null image, which RedrawPage, DrawOnPage and paintEvent all skip.
        m_page = pixels.isEmpty() ? QImage() : QImage(pixels, QImage::Format_RGB32);
        RedrawPage();
    }
    update();
}

// QRect's right() and bottom() are inclusive, so adding 1 gives edges one past the last pixel
// before the rectangle is converted with m_ratio. paintEvent uses the same call, so drawing and
// sizing agree.
CRect CIndexPreviewCtrl::PageOnScreen() const
{
    return devicepixels::DeviceNearest(
        CRect(m_printable.left(), m_printable.top(), m_printable.right() + 1,
              m_printable.bottom() + 1),
        m_ratio);
}

// Clears the whole buffer to white and then lets the page drawer paint it; with no drawer set the
// page stays white.
void CIndexPreviewCtrl::RedrawPage()
{
    if (m_page.isNull())
        return;
    m_page.fill(Qt::white);
    if (m_drawer)
    {
        QPainter painter(&m_page);
        m_drawer(painter, CRect(0, 0, m_page.width(), m_page.height()));
    }
    update();
}

// Paints over what is already in the buffer without clearing it, so single cells can be added to a
// drawn page. The inner scope ends the painter before update asks for a repaint.
void CIndexPreviewCtrl::DrawOnPage(const PageDrawer& draw)
{
    if (m_page.isNull() || !draw)
        return;
    {
        QPainter painter(&m_page);
        draw(painter, CRect(0, 0, m_page.width(), m_page.height()));
    }
    update();
}

void CIndexPreviewCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Three layers: a light background, the paper in a darker grey, and the white page buffer over
    // the printable part, so unprintable margins show as the darker grey.
    painter.fillRect(rect(), QColor(224, 224, 224));
    if (m_paper.isEmpty())
        return;
    painter.fillRect(m_paper, QColor(168, 168, 168));
    if (!m_page.isNull())
    {
        // Pixel for pixel on the screen.
        const CStDevicePixels devicePixels(painter, m_ratio);
        const CRect page = PageOnScreen();
        // The buffer is drawn at the device-pixel origin of the same rectangle that sized it.
        painter.drawImage(QPoint(page.left, page.top), m_page);
    }
}

void CIndexPreviewCtrl::resizeEvent(QResizeEvent*)
{
    // Every resize recomputes the fit; the buffer is redrawn only if its pixel size changed.
    Relayout();
}

// Deferring the check through the event queue reads the ratio after the screen change event has
// been handled. A change that keeps the same ratio does not remake the page.
bool CIndexPreviewCtrl::event(QEvent* event)
{
    // Another screen, or the same one at another scale: the page is made
    // again in that screen's pixels.
    if (event->type() == QEvent::ScreenChangeInternal)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (devicePixelRatioF() != m_ratio)
                    Relayout();
            },
            Qt::QueuedConnection);
    // Every event, including the screen change, still reaches QWidget.
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------
// Construction

CPrintIndexDlg::CPrintIndexDlg(CProjectManage& project, CSystemPrinters& printers,
                               QWidget* parent)
    : CDataDialog(parent), m_project(project), m_printers(printers),
      m_printer(std::make_unique<CPrinterSettings>()),
      m_index(std::make_unique<CIndexImage>(project))
{
    // m_chooseParamFile is the hook OnBrowseParamFile calls; by default it opens the file dialog
    // with this dialog as owner.
    setWindowTitle(LoadString(kStrIndexPrintDocument));
    m_chooseParamFile = [this](const std::string& current) {
        return ChooseParamFileByDialog(this, current);
    };
    BuildControls();
    // The page drawer is set after BuildControls because m_preview is created there; it paints the
    // current page of m_index into the target rectangle.
    m_preview->SetPageDrawer([this](QPainter& painter, const CRect& target) {
        m_index->DrawPreviewPage(painter, target);
    });
    // Cells reported by m_index are painted one at a time through OnCellReady.
    connect(m_index.get(), &CIndexImage::cellReady, this, &CPrintIndexDlg::OnCellReady);
    // The follower watches the preview's screen; its changed signal hands the new display profile
    // to m_index.
    m_screenProfile = new CScreenProfileFollower(m_preview);
    connect(m_screenProfile, &CScreenProfileFollower::changed, this,
            &CPrintIndexDlg::OnScreenProfileChanged);
}

// done stops the worker too; stopping it here covers a dialog destroyed without done having run.
CPrintIndexDlg::~CPrintIndexDlg()
{
    // The worker posts to this dialog: it ends before the dialog does.
    m_index->StopCacheThread();
}

// The object name is the numeric id, and the id also keys m_controls; groupId is the value the
// group reports through idClicked and checkedId.
QRadioButton* CPrintIndexDlg::MakeRadio(int id, const QString& text, QButtonGroup* group,
                                        int groupId)
{
    auto* radio = new QRadioButton(text, this);
    radio->setObjectName(QString::number(id));
    group->addButton(radio, groupId);
    m_controls[id] = radio;
    return radio;
}

// toggled fires for changes made in code as well as by the user; OnFlag receives the box's id to
// pick the option it sets.
QCheckBox* CPrintIndexDlg::MakeCheck(int id, const QString& text)
{
    auto* check = new QCheckBox(text, this);
    check->setObjectName(QString::number(id));
    m_controls[id] = check;
    connect(check, &QCheckBox::toggled, this, [this, id](bool on) { OnFlag(id, on); });
    return check;
}

// The edit and its spin share the kIndexGridMin..kIndexGridMax range, and both send notify to
// onNotify with their own id as the message, so onNotify can keep the pair in step. The new spin
// is returned through spin.
CMyEdit* CPrintIndexDlg::MakeGridEdit(int id, int spinId, CUpDown** spin)
{
    auto* edit = new CMyEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setAlignment(Qt::AlignRight);
    edit->setFixedWidth(48);
    edit->Maximum = kIndexGridMax;
    edit->Minimum = kIndexGridMin;
    edit->Mode = EditMode::Integer;
    edit->Decimals = 0;
    edit->setNotifyMessage(id);
    connect(edit, &CMyEdit::notify, this, &CPrintIndexDlg::onNotify);
    m_controls[id] = edit;
    *spin = new CUpDown(Qt::Vertical, this);
    (*spin)->setObjectName(QString::number(spinId));
    (*spin)->SetRange(kIndexGridMin, kIndexGridMax);
    (*spin)->setNotifyMessage(spinId);
    connect(*spin, &CUpDown::notify, this, &CPrintIndexDlg::onNotify);
    m_controls[spinId] = *spin;
    return edit;
}

void CPrintIndexDlg::BuildControls()
{
    // ---- Printer and paper
    auto* printerBox = new QGroupBox(QStringLiteral("プリンタ"), this);
    m_printerCombo = new QComboBox(this);
    m_printerCombo->setObjectName(QString::number(kIdPrinter));
    m_controls[kIdPrinter] = m_printerCombo;
    auto* properties = new QPushButton(QStringLiteral("プリンタのプロパティ..."), this);
    properties->setObjectName(QString::number(kIdProperties));
    m_controls[kIdProperties] = properties;
    auto* printerGrid = new QGridLayout(printerBox);
    printerGrid->addWidget(new QLabel(QStringLiteral("プリンタ名："), this), 0, 0);
    printerGrid->addWidget(m_printerCombo, 0, 1);
    printerGrid->addWidget(properties, 1, 1, Qt::AlignRight);
    printerGrid->setColumnStretch(1, 1);

    auto* paperBox = new QGroupBox(QStringLiteral("用紙"), this);
    m_paperCombo = new QComboBox(this);
    m_paperCombo->setObjectName(QString::number(kIdPaper));
    m_controls[kIdPaper] = m_paperCombo;
    m_paperSizeText = new QLabel(this);
    m_paperSizeText->setObjectName(QString::number(kIdPaperSize));
    m_binCombo = new QComboBox(this);
    m_binCombo->setObjectName(QString::number(kIdBin));
    m_controls[kIdBin] = m_binCombo;
    m_orientationGroup = new QButtonGroup(this);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(MakeRadio(kIdPortrait, QStringLiteral("縦"), m_orientationGroup, 0));
    orientation->addWidget(MakeRadio(kIdLandscape, QStringLiteral("横"), m_orientationGroup, 1));
    orientation->addStretch(1);
    auto* paperGrid = new QGridLayout(paperBox);
    paperGrid->addWidget(new QLabel(QStringLiteral("用紙サイズ："), this), 0, 0);
    paperGrid->addWidget(m_paperCombo, 0, 1);
    paperGrid->addWidget(m_paperSizeText, 1, 1);
    paperGrid->addWidget(new QLabel(QStringLiteral("給紙方法："), this), 2, 0);
    paperGrid->addWidget(m_binCombo, 2, 1);
    paperGrid->addWidget(new QLabel(QStringLiteral("印刷の向き："), this), 3, 0);
    paperGrid->addLayout(orientation, 3, 1);
    paperGrid->setColumnStretch(1, 1);

    // ---- The grid
    auto* layoutBox = new QGroupBox(QStringLiteral("レイアウト"), this);
    m_orderGroup = new QButtonGroup(this);
    auto* order = new QHBoxLayout;
    order->addWidget(MakeRadio(kIdAcross, QStringLiteral("横方向"), m_orderGroup, 0));
    order->addWidget(MakeRadio(kIdDown, QStringLiteral("縦方向"), m_orderGroup, 1));
    order->addStretch(1);
    m_columns = MakeGridEdit(kIdColumns, kIdColumnsSpin, &m_columnsSpin);
    m_rows = MakeGridEdit(kIdRows, kIdRowsSpin, &m_rowsSpin);
    auto* grid = new QHBoxLayout;
    grid->addWidget(new QLabel(QStringLiteral("列："), this));
    grid->addWidget(m_columns);
    grid->addWidget(m_columnsSpin);
    grid->addSpacing(16);
    grid->addWidget(new QLabel(QStringLiteral("行："), this));
    grid->addWidget(m_rows);
    grid->addWidget(m_rowsSpin);
    grid->addStretch(1);
    m_size = new QSlider(Qt::Horizontal, this);
    m_size->setObjectName(QString::number(kIdSize));
    m_size->setRange(0, kIndexSizeMax);
    m_size->setPageStep(1);
    m_size->setTickPosition(QSlider::TicksBelow);
    m_size->setTickInterval(1);
    m_controls[kIdSize] = m_size;
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(QStringLiteral("小"), this));
    size->addWidget(m_size, 1);
    size->addWidget(new QLabel(QStringLiteral("大"), this));
    auto* layoutGrid = new QGridLayout(layoutBox);
    layoutGrid->addWidget(new QLabel(QStringLiteral("配置数："), this), 0, 0);
    layoutGrid->addLayout(grid, 0, 1);
    layoutGrid->addWidget(new QLabel(QStringLiteral("並び順："), this), 1, 0);
    layoutGrid->addLayout(order, 1, 1);
    layoutGrid->addWidget(new QLabel(QStringLiteral("画像の大きさ："), this), 2, 0);
    layoutGrid->addLayout(size, 2, 1);
    layoutGrid->setColumnStretch(1, 1);

    // ---- What the page shows
    auto* showBox = new QGroupBox(QStringLiteral("印刷する項目"), this);
    auto* showGrid = new QGridLayout(showBox);
    showGrid->addWidget(MakeCheck(kIdFileName, QStringLiteral("ファイル名")), 0, 0);
    showGrid->addWidget(MakeCheck(kIdImageSize, QStringLiteral("画像サイズ")), 0, 1);
    showGrid->addWidget(MakeCheck(kIdFrame, QStringLiteral("枠")), 0, 2);
    showGrid->addWidget(MakeCheck(kIdPageNumber, QStringLiteral("ページ番号")), 1, 0);
    showGrid->addWidget(MakeCheck(kIdTitle, QStringLiteral("タイトル：")), 2, 0);
    m_titleText = new QLineEdit(this);
    m_titleText->setObjectName(QString::number(kIdTitleText));
    m_titleText->setEnabled(false);
    m_controls[kIdTitleText] = m_titleText;
    showGrid->addWidget(m_titleText, 2, 1, 1, 2);

    // ---- Corrections
    auto* correctionBox = new QGroupBox(QStringLiteral("画像の補正"), this);
    m_correctionCombo = new QComboBox(this);
    m_correctionCombo->setObjectName(QString::number(kIdCorrection));
    m_correctionCombo->addItems({QStringLiteral("補正しない"), QStringLiteral("画像毎に補正"),
                                 QStringLiteral("現在の補正パラメータで補正"),
                                 QStringLiteral("指定の補正パラメータで補正")});
    m_controls[kIdCorrection] = m_correctionCombo;
    m_paramFile = new QLineEdit(this);
    m_paramFile->setObjectName(QString::number(kIdParamFile));
    m_paramFile->setReadOnly(true);
    m_controls[kIdParamFile] = m_paramFile;
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QString::number(kIdBrowse));
    m_browse->setFixedWidth(32);
    m_browse->setEnabled(false);
    m_controls[kIdBrowse] = m_browse;
    auto* paramRow = new QHBoxLayout;
    paramRow->addWidget(m_paramFile, 1);
    paramRow->addWidget(m_browse);
    auto* correctionLayout = new QVBoxLayout(correctionBox);
    correctionLayout->addWidget(m_correctionCombo);
    correctionLayout->addLayout(paramRow);

    // ---- Colour management
    auto* colorBox = new QGroupBox(QStringLiteral("カラーマネージメント"), this);
    m_pathGroup = new QButtonGroup(this);
    // The printer-associated path keeps its id in the group but its radio is hidden, so the user
    // can only pick a profile or no colour management.
    MakeRadio(kIdPathInsideDC, QStringLiteral("プリンタに関連付けられたプロファイル"), m_pathGroup,
              static_cast<int>(PrintColorPath::PrinterAssociated))
        ->hide();
    auto* byProfile = MakeRadio(kIdPathPrinterProfile, QStringLiteral("プリンタのICCプロファイルを指定"),
                                m_pathGroup, static_cast<int>(PrintColorPath::PrinterProfile));
    auto* none = MakeRadio(kIdPathNone, QStringLiteral("カラーマネージメントしない"), m_pathGroup,
                           static_cast<int>(PrintColorPath::NoPrinterProfile));
    // A profile is the starting choice, which matches the profile combo and checkbox starting
    // enabled.
    byProfile->setChecked(true);
    m_profileCombo = new QComboBox(this);
    m_profileCombo->setObjectName(QString::number(kIdProfile));
    m_profileCombo->setMinimumContentsLength(24);
    m_profileCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_controls[kIdProfile] = m_profileCombo;
    m_associatedOnly = new QCheckBox(QStringLiteral("プリンタに関連付けられたプロファイルのみ表示"), this);
    m_associatedOnly->setObjectName(QString::number(kIdAssociatedOnly));
    m_controls[kIdAssociatedOnly] = m_associatedOnly;
    auto* colorLayout = new QGridLayout(colorBox);
    colorLayout->addWidget(byProfile, 0, 0, 1, 2);
    colorLayout->addWidget(m_profileCombo, 1, 1);
    colorLayout->addWidget(m_associatedOnly, 2, 1);
    colorLayout->addWidget(none, 3, 0, 1, 2);
    colorLayout->setColumnMinimumWidth(0, 16);
    colorLayout->setColumnStretch(1, 1);

    // ---- Print range
    auto* rangeBox = new QGroupBox(QStringLiteral("印刷範囲"), this);
    m_rangeGroup = new QButtonGroup(this);
    auto* range = new QHBoxLayout(rangeBox);
    // All pages is the starting range; id 1, current page only, is what OnPrint checks.
    MakeRadio(kIdAllPages, QStringLiteral("全ページ"), m_rangeGroup, 0)->setChecked(true);
    range->addWidget(m_controls[kIdAllPages]);
    range->addWidget(MakeRadio(kIdCurrentPage, QStringLiteral("現在のページ"), m_rangeGroup, 1));
    range->addStretch(1);

    // ---- The preview and its page
    m_preview = new CIndexPreviewCtrl(this);
    m_preview->setObjectName(QString::number(kIdPreview));
    m_controls[kIdPreview] = m_preview;
    m_previous = new QPushButton(QStringLiteral("<"), this);
    m_previous->setObjectName(QString::number(kIdPrevious));
    m_next = new QPushButton(QStringLiteral(">"), this);
    m_next->setObjectName(QString::number(kIdNext));
    // Not auto-default, so Enter in the dialog goes to the print button, which is the default.
    for (QPushButton* b : {m_previous, m_next})
    {
        b->setFixedWidth(40);
        b->setAutoDefault(false);
    }
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QString::number(kIdPageLabel));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setMinimumWidth(80);
    auto* pages = new QHBoxLayout;
    pages->addStretch(1);
    pages->addWidget(m_previous);
    pages->addWidget(m_pageLabel);
    pages->addWidget(m_next);
    pages->addStretch(1);

    m_print = new QPushButton(QStringLiteral("印刷"), this);
    m_print->setObjectName(QString::number(kIdPrint));
    m_print->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QString::number(kIdClose));
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_print);
    buttons->addWidget(close);

    auto* left = new QVBoxLayout;
    for (QWidget* box : std::initializer_list<QWidget*>{printerBox, paperBox, layoutBox, showBox,
                                                        correctionBox, colorBox, rangeBox})
        left->addWidget(box);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(m_preview, 1);
    right->addLayout(pages);
    right->addLayout(buttons);
    // The preview column takes the spare width; the settings column keeps its natural size.
    auto* main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addLayout(right, 1);

    // ---- Handlers
    connect(m_printerCombo, &QComboBox::activated, this, [this] { OnSelchangePrinter(); });
    connect(properties, &QPushButton::clicked, this, [this] { OnProperties(); });
    connect(m_paperCombo, &QComboBox::activated, this, [this] { OnSelchangePaper(); });
    connect(m_binCombo, &QComboBox::activated, this, [this] { OnSelchangeBin(); });
    // Orientation id 1 is landscape, matching the mapping in ShowDevModeSettings.
    connect(m_orientationGroup, &QButtonGroup::idClicked, this,
            [this](int id) { OnOrientation(id == 1); });
    connect(m_orderGroup, &QButtonGroup::idClicked, this, [this](int id) { OnOrder(id); });
    // valueChanged also fires when OnInitDialog sets the slider, which OnSize ignores through
    // m_updating.
    connect(m_size, &QSlider::valueChanged, this, [this](int position) { OnSize(position); });
    connect(m_titleText, &QLineEdit::textChanged, this, [this] { OnTitleText(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { OnPage(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnPage(+1); });
    connect(m_correctionCombo, &QComboBox::activated, this,
            [this](int mode) { OnCorrectionMode(mode); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowseParamFile(); });
    // Choosing a colour path only enables or disables the profile controls; the path itself is
    // read when printing.
    connect(m_pathGroup, &QButtonGroup::idClicked, this, [this] { EnableProfileControls(); });
    // Toggling the filter fills the profile list again for the current printer.
    connect(m_associatedOnly, &QCheckBox::toggled, this, [this] { SelectSavedProfile(); });
    connect(m_print, &QPushButton::clicked, this, [this] { OnPrint(); });
    // Close ends the dialog with kDialogOk; the settings are saved in done.
    connect(close, &QPushButton::clicked, this, [this] { done(kDialogOk); });
}

// ---------------------------------------------------------------------------
// Running

int CPrintIndexDlg::exec()
{
    // If initialisation fails, for example with no usable printer, the dialog is never shown and
    // exec reports cancel.
    if (!OnInitDialog())
        return kDialogCancel;
    return QDialog::exec();
}

// The worker is stopped before anything else. The printer name is saved only if one is open; the
// grid is saved from the spins' positions.
void CPrintIndexDlg::done(int code)
{
    m_index->StopCacheThread();
    CIniFile ini(GetIniFilePath());
    if (m_printer->IsOpen())
        ini.SetString(kPrintSection, kDefaultPrinterKey, m_printer->DeviceName());
    ini.SetInt(kPrintSection, kColumnsKey, m_columnsSpin->GetPos());
    ini.SetInt(kPrintSection, kRowsKey, m_rowsSpin->GetPos());
    ini.SetString(kPrintSection, kParamFileKey, m_index->ParamFile());
    QDialog::done(code);
}

bool CPrintIndexDlg::OnInitDialog()
{
    WaitCursorGuard wait;
    // Without a printer of its own the machine still prints into a PDF
    // file: said once a run, and the dialog goes on with the file printer.
    TellNoPrinterInstalledOnce(m_printers);

    // The cells are made for the screen the dialog opens on (its owner's).
    m_screenProfile->Follow();
    m_index->Build();

    // The grid as it was left; a value below 1 is the default, one above
    // the dialog's own range its largest grid (a settings file edited by
    // hand must not make pages of millions of cells).
    CIniFile ini(GetIniFilePath());
    // Example: a stored column count of 0 becomes 5, and one above kIndexGridMax becomes
    // kIndexGridMax.
    int columns = ini.GetInt(kPrintSection, kColumnsKey, kDefaultColumns);
    int rows = ini.GetInt(kPrintSection, kRowsKey, kDefaultRows);
    if (columns < kIndexGridMin)
        columns = kDefaultColumns;
    if (rows < kIndexGridMin)
        rows = kDefaultRows;
    columns = std::min(columns, kIndexGridMax);
    rows = std::min(rows, kIndexGridMax);
    // The options are set before the controls, since the controls' notifications are ignored below
    // and would not carry these values over.
    m_index->Options.columns = columns;
    m_index->Options.rows = rows;
    // Size and slider position mirror each other as size = kIndexSizeMax - position, the same
    // formula OnSize uses.
    m_index->Options.size = kIndexSizeMax - kSizeSliderStart;
    m_index->Options.order = IndexOrder::AcrossThenDown;

    // While m_updating is set, onNotify and OnSize ignore the notifications these calls raise.
    m_updating = true;
    m_columnsSpin->SetPos(columns);
    m_rowsSpin->SetPos(rows);
    m_columns->SetValue(columns);
    m_rows->SetValue(rows);
    m_size->setValue(kSizeSliderStart);
    m_orderGroup->button(0)->setChecked(true);
    m_updating = false;
    // The label and the page buttons are refreshed once the grid is known.
    UpdatePageLabel();

    const std::string saved = ini.GetString(kPrintSection, kDefaultPrinterKey, "");
    FillPrinterCombo(*m_printerCombo, m_printers);
    // Opens the saved printer or another one; a negative index means none could be opened, and the
    // dialog stops there with an error.
    const int index = OpenStartPrinter(*m_printer, m_printers, saved);
    if (index < 0)
    {
        ShowMessage(kStrPrintNoUsablePrinter, {}, MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    m_printerCombo->setCurrentIndex(index);
    // Fills the paper, bin and profile lists for the opened printer and lays out the page.
    OnPrinterChanged();

    const std::string paramFile = ini.GetString(kPrintSection, kParamFileKey, "");
    // A saved parameter file is used only if it still exists as a regular file.
    if (!paramFile.empty() && platform::IsRegularFile(paramFile))
        m_index->SetParamFilePath(paramFile);
    ShowParamFile();
    return true;
}

// Order matters: the kept ticket is restored before the paper and bin lists are filled, and
// ShowDevModeSettings then selects from those lists.
void CPrintIndexDlg::OnPrinterChanged()
{
    if (!m_printer->IsOpen())
        return;
    WaitCursorGuard wait;
    RestoreKeptTicket(*m_printer, m_printers);
    FillPaperCombo(*m_paperCombo, *m_printer);
    FillBinCombo(*m_binCombo, *m_printer);
    // Also runs UpdatePaperLayout, so the preview and the page count follow the new printer.
    ShowDevModeSettings();
    SelectSavedProfile();
    // One copy of each page: the index is printed once.
    if (m_printer->DevMode().fields & kTicketCopies)
        m_printer->SetCopies(1);
}

// A ticket without a paper name is first given the printer's first paper. findData returns -1 when
// the ticket's value is not in a list, which leaves that combo without a selection.
void CPrintIndexDlg::ShowDevModeSettings()
{
    if (m_printer->GetPaperName() == nullptr)
        m_printer->SelectFirstPaper();
    const PrintTicket& ticket = m_printer->DevMode();
    m_paperCombo->setCurrentIndex(m_paperCombo->findData(ticket.paper));
    m_binCombo->setCurrentIndex(m_binCombo->findData(ticket.bin));
    // Orientation is shown only if the ticket carries it; value 2 checks the landscape button, any
    // other value portrait.
    if (ticket.fields & kTicketOrientation)
        m_orientationGroup->button(ticket.orientation == 2 ? 1 : 0)->setChecked(true);
    UpdatePaperLayout();
}

// Fills the profile combo and m_profilePaths together; OnPrint reads m_profilePaths by the combo's
// index.
void CPrintIndexDlg::SelectSavedProfile()
{
    FillPrinterProfileCombo(*m_profileCombo, m_profilePaths, *m_printer,
                            m_associatedOnly->isChecked());
}

void CPrintIndexDlg::EnableProfileControls()
{
    const bool byProfile =
        m_pathGroup->checkedId() == static_cast<int>(PrintColorPath::PrinterProfile);
    m_profileCombo->setEnabled(byProfile);
    m_associatedOnly->setEnabled(byProfile);
}

// Only the file name is shown; the browse button is enabled only in the parameter-file correction
// mode.
void CPrintIndexDlg::ShowParamFile()
{
    m_paramFile->setText(Text(GetFileNameFromPath(m_index->ParamFile())));
    m_browse->setEnabled(m_index->CorrectionMode() == kIndexModeParamFile);
}

// ---------------------------------------------------------------------------
// The page

void CPrintIndexDlg::UpdatePaperLayout()
{
    if (!m_printer->IsOpen())
        return;
    WaitCursorGuard wait;
    // Millimetres feed the size text and the preview's proportions; the dot sizes below feed
    // m_index.
    int paperW = 0, paperH = 0, printW = 0, printH = 0, offsetX = 0, offsetY = 0;
    m_printer->GetPhysicalSizeMM(paperW, paperH);
    m_printer->GetPrintableSizeMM(printW, printH);
    m_printer->GetPhysicalOffsetMM(offsetX, offsetY);
    m_paperSizeText->setText(QString::fromLatin1(FormatPaperSize(paperW, paperH)));

    // The page in printer pixels, as the job paints it.
    int dotsW = 0, dotsH = 0, dpiX = 0, dpiY = 0;
    m_printer->GetPrintableSize(dotsW, dotsH);
    m_printer->GetLogPixels(dpiX, dpiY);
    // Only the vertical resolution is compared and passed on as the page's resolution.
    const bool changed = dotsW != m_index->PageWidth() || dotsH != m_index->PageHeight() ||
                         dpiY != m_index->Resolution();
    m_index->SetPageLayout(dotsW, dotsH, dpiY);
    // A page of a new size goes back to page 1, unless there are no pages or page 1 is already
    // shown.
    if (changed && m_index->PageCount() > 0 && m_index->CurrentPage() != 1)
        m_index->SetPage(1);
    // The preview's page is drawn whenever its buffer is made anew, and
    // drawn again here for a page of a new size in the same buffer.
    m_preview->SetPaperLayout(paperW, paperH, printW, printH, offsetX, offsetY);
    if (changed)
        Redraw();
    UpdatePageLabel();
}

void CPrintIndexDlg::Redraw()
{
    m_preview->RedrawPage();
}

// With no pages the label reads "0 / 0" and both arrows are off, since 0 > 1 and 0 < 0 are both
// false.
void CPrintIndexDlg::UpdatePageLabel()
{
    const int count = m_index->PageCount();
    const int page = count > 0 ? m_index->CurrentPage() : 0;
    m_pageLabel->setText(QStringLiteral("%1 / %2").arg(page).arg(count));
    m_previous->setEnabled(page > 1);
    m_next->setEnabled(page < count);
    // No marked image, or a grid without cells: nothing to print.
    m_print->setEnabled(count > 0);
}

bool CPrintIndexDlg::SetColumns(int columns)
{
    return ChangeGrid(columns, true);
}

bool CPrintIndexDlg::SetRows(int rows)
{
    return ChangeGrid(rows, false);
}

// The edited number must lie within 1..10. The page that holds the first
// picture of the current page stays in view.
bool CPrintIndexDlg::ChangeGrid(int value, bool columns)
{
    if (value < kIndexGridMin || value > kIndexGridMax)
        return false;
    int& edited = columns ? m_index->Options.columns : m_index->Options.rows;
    if (value == edited)
        return true;
    WaitCursorGuard wait;
    // Zero-based index of the first cell shown: with 20 cells a page on page 3 it is 40. It is
    // taken before the grid changes.
    const int first = m_index->CellsPerPage() * (m_index->CurrentPage() - 1);
    // edited refers into m_index->Options, so this assignment changes the grid before the page is
    // looked up again.
    edited = value;
    // The page is capped at the page count and never drops below 1, even with no pages.
    const int page = std::min(IndexPageOfCell(first, m_index->CellsPerPage()),
                              std::max(1, m_index->PageCount()));
    // The worker starts again on the page now shown.
    if (!m_index->SetPage(page))
        m_index->RestartCacheThread();
    Redraw();
    UpdatePageLabel();
    return true;
}

// ---------------------------------------------------------------------------
// Handlers

void CPrintIndexDlg::onNotify(int message, int code, qint64 value)
{
    if (m_updating)
        return;
    m_updating = true;
    switch (message)
    {
    case kIdColumns:
        // An edit's value moves its spin only if the grid accepted it.
        if (SetColumns(m_columns->GetValue()))
            m_columnsSpin->SetPos(m_columns->GetValue());
        break;
    case kIdRows:
        if (SetRows(m_rows->GetValue()))
            m_rowsSpin->SetPos(m_rows->GetValue());
        break;
    case kIdColumnsSpin:
        // A spin acts only on thumb-position notifications; value is its new position.
        if (code == CUpDown::kThumbPosition && SetColumns(static_cast<int>(value)))
            m_columns->SetValue(static_cast<int>(value));
        break;
    case kIdRowsSpin:
        if (code == CUpDown::kThumbPosition && SetRows(static_cast<int>(value)))
            m_rows->SetValue(static_cast<int>(value));
        break;
    default:
        break;
    }
    m_updating = false;
}

// OnPrinterChanged runs only when the chosen printer was opened.
void CPrintIndexDlg::OnSelchangePrinter()
{
    if (OpenChosenPrinter(*m_printerCombo, *m_printer, m_printers))
        OnPrinterChanged();
}

void CPrintIndexDlg::OnProperties()
{
    if (!m_printer->IsOpen())
        return;
    // The paper list is filled again only when the properties dialog reports true; the ticket's
    // settings are shown in either case.
    if (m_printer->ShowProperties(this))
        FillPaperCombo(*m_paperCombo, *m_printer);
    ShowDevModeSettings();
}

void CPrintIndexDlg::OnSelchangePaper()
{
    // Each paper item's data is the paper value set on the printer.
    m_printer->SetPaperSize(m_paperCombo->currentData().toInt());
    UpdatePaperLayout();
}

void CPrintIndexDlg::OnSelchangeBin()
{
    m_printer->SetBin(m_binCombo->currentData().toInt());
    // After a new bin the paper list is filled again, and then the ticket is shown in the
    // controls.
    FillPaperCombo(*m_paperCombo, *m_printer);
    ShowDevModeSettings();
}

void CPrintIndexDlg::OnOrientation(bool landscape)
{
    if (landscape)
        m_printer->SetLandscape();
    else
        m_printer->SetPortrait();
    UpdatePaperLayout();
}

void CPrintIndexDlg::OnOrder(int order)
{
    // Order id 1 is down then across; any other id is across then down. An unchanged order does
    // not redraw.
    const IndexOrder wanted = order == 1 ? IndexOrder::DownThenAcross : IndexOrder::AcrossThenDown;
    if (wanted == m_index->Options.order)
        return;
    m_index->Options.order = wanted;
    Redraw();
}

void CPrintIndexDlg::OnSize(int position)
{
    if (m_updating)
        return;
    // Example: the starting position kSizeSliderStart (2) gives size kIndexSizeMax - 2.
    const int size = kIndexSizeMax - position;
    if (size == m_index->Options.size)
        return;
    m_index->Options.size = size;
    Redraw();
}

void CPrintIndexDlg::OnFlag(int id, bool on)
{
    IndexPageOptions& o = m_index->Options;
    // Any id other than the four named ones sets the page number flag.
    bool* flag = id == kIdFileName    ? &o.fileName
                 : id == kIdImageSize ? &o.imageSize
                 : id == kIdFrame     ? &o.frame
                 : id == kIdTitle     ? &o.title
                                      : &o.pageNumber;
    // The title box enables its text field even when the flag already had that value.
    if (id == kIdTitle)
        m_titleText->setEnabled(on);
    if (*flag == on)
        return;
    *flag = on;
    Redraw();
}

void CPrintIndexDlg::OnTitleText()
{
    const std::string text = m_titleText->text().toStdString();
    // The text is taken, and the page redrawn, only while the title flag is on and the text
    // differs from Title.
    if (!m_index->Options.title || text == m_index->Title)
        return;
    m_index->Title = text;
    Redraw();
}

void CPrintIndexDlg::OnPage(int step)
{
    const int page = m_index->CurrentPage() + step;
    // A step below page 1 is refused here; SetPage returning false refuses a page past the end,
    // and nothing is redrawn.
    if (page < 1 || !m_index->SetPage(page))
        return;
    Redraw();
    UpdatePageLabel();
}

void CPrintIndexDlg::OnCorrectionMode(int mode)
{
    // The combo index is the correction mode itself. The worker is restarted so cells are made
    // again with the new correction.
    m_index->SetCorrectionMode(mode);
    m_index->RestartCacheThread();
    ShowParamFile();
    Redraw();
}

void CPrintIndexDlg::OnBrowseParamFile()
{
    // With no hook set, or an empty or missing path chosen, the current file is kept.
    const std::string chosen = m_chooseParamFile ? m_chooseParamFile(m_index->ParamFile()) : "";
    if (chosen.empty() || !platform::IsRegularFile(chosen))
        return;
    m_index->SetParamFilePath(chosen);
    ShowParamFile();
    Redraw();
}

void CPrintIndexDlg::OnScreenProfileChanged()
{
    // The new screen profile goes to m_index and the page is repainted for it.
    m_index->SetDisplayProfile(m_screenProfile->Current().Share());
    Redraw();
}

void CPrintIndexDlg::OnCellReady(int entry)
{
    // Only that entry is painted, over the buffer's current contents; the whole buffer is the
    // target, as for a full page.
    m_preview->DrawOnPage([this, entry](QPainter& painter, const CRect& target) {
        m_index->DrawCellIfShown(painter, target, entry);
    });
}

// ---------------------------------------------------------------------------
// Printing

bool CPrintIndexDlg::ValidateSettings()
{
    // The range messages take the minimum and maximum as arguments. A line edit has its text
    // selected so the next keystroke replaces it, and focus goes to the control named.
    const auto refuse = [](int messageId, QWidget* control) {
        ShowMessage(messageId, {std::to_string(kIndexGridMin), std::to_string(kIndexGridMax)},
                    MessageButtons::Ok, MessageIcon::Warning);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
        control->setFocus();
        return false;
    };
    // Checks run in this order and stop at the first failure: columns, rows, a chosen profile when
    // printing by profile, then the parameter file.
    const int columns = m_columns->GetValue();
    if (columns < kIndexGridMin || columns > kIndexGridMax)
        return refuse(kStrColumnsRange, m_columns);
    const int rows = m_rows->GetValue();
    if (rows < kIndexGridMin || rows > kIndexGridMax)
        return refuse(kStrRowsRange, m_rows);
    if (m_pathGroup->checkedId() == static_cast<int>(PrintColorPath::PrinterProfile) &&
        m_profileCombo->currentIndex() < 0)
    {
        ShowMessage(kStrPrintNoProfile, {}, MessageButtons::Ok, MessageIcon::Warning);
        m_profileCombo->setFocus();
        return false;
    }
    if (!m_index->IsParamFileReady())
    {
        ShowMessage(kStrParamFileMissing, {}, MessageButtons::Ok, MessageIcon::Warning);
        m_browse->setFocus();
        return false;
    }
    return true;
}

void CPrintIndexDlg::OnPrint()
{
    if (!ValidateSettings())
        return;
    // A false return from naming the output ends the print before any printer setting is changed.
    if (!NamePdfOutput(*m_printer, this, windowTitle(),
                       LoadString(kStrIndexPrintDocument) + QStringLiteral(".pdf")))
        return;

    const PrintColorPath path = static_cast<PrintColorPath>(m_pathGroup->checkedId());
    // The ticket says how colour is managed for this job only.
    const PrintTicket before = m_printer->DevMode();
    if (before.fields & kTicketIcmMethod)
        m_printer->SetICMMethod(IcmMethodOfPath(path));
    m_index->ColorMode = path;
    const int profile = m_profileCombo->currentIndex();
    // An index outside m_profilePaths, including -1 for no selection, gives an empty profile path.
    m_index->PrinterProfile = profile >= 0 && profile < static_cast<int>(m_profilePaths.size())
                                  ? m_profilePaths[static_cast<std::size_t>(profile)]
                                  : std::string();

    IndexPrintRequest request;
    // Range id 1 prints the current page only; id 0 prints all pages.
    request.currentPageOnly = m_rangeGroup->checkedId() == 1;
    request.applicationName = platform::ApplicationName();
    const IndexPrintResult result = PrintIndex(*m_index, *m_printer, this, request);
    if (before.fields & kTicketIcmMethod)
        m_printer->SetICMMethod(before.icmMethod);
    // The worker went on from the cells as they stood: the preview shows
    // them again.
    Redraw();
    // A message id of 0 means there is nothing to tell; a cancelled job is reported as information
    // and every other result as an error.
    if (const int message = IndexPrintResultMessage(result); message != 0)
        ShowMessage(message, {}, MessageButtons::Ok,
                    result == IndexPrintResult::Cancelled ? MessageIcon::Information
                                                          : MessageIcon::Error);
}
