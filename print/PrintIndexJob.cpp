/*
 * Prints the index pages of a CIndexImage on a QPrinter, with a window-modal progress window that
 * follows each file's load and develop stages and each finished cell, and that can be cancelled.
 * PrintIndex makes the printer from the settings, fills in the printer name and associated profile
 * of the request, and hands over to PrintIndexOn. PrintIndexOn prepares the cells' colour path,
 * opens the output and prints the chosen pages through the model's PrintPage, with the progress
 * window as its sink. It then commits or aborts the document. CStSetPrintIndexCallback keeps the
 * model's cache worker stopped for the run, and CIndexCellConversion turns each cell's 16-bit
 * pixels into 8-bit rows for painting.
 */
#include "print/PrintIndexJob.h"

#include "controls/support/EventPump.h"
#include "controls/support/MessageText.h"
#include "controls/support/StringTable.h"
#include "core/ColorDisplay.h"
#include "core/ColorProfile.h"
#include "core/ImageEx.h"
#include "core/MessageSink.h"
#include "core/RGBImage.h"
#include "core/RowBands.h"
#include "core/SRGBProfile.h"
#include "print/PrintJob.h"
#include "print/PrinterSettings.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The caption of the progress window.
const char* const kProgressCaption = "インデックス印刷 処理中...";

} // namespace

// ---- CPrintIndexProgDlg ------------------------------------------------

CPrintIndexProgDlg::CPrintIndexProgDlg(QWidget* owner)
    : QDialog(owner), m_stepBar(new QProgressBar(this)), m_overallBar(new QProgressBar(this)),
      m_fileText(new QLabel(this)), m_pageText(new QLabel(this)),
      m_cancelButton(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this))
{
    setObjectName(QStringLiteral("195"));
    setWindowTitle(QString::fromUtf8(kProgressCaption));
    m_stepBar->setObjectName(QStringLiteral("1255"));
    m_overallBar->setObjectName(QStringLiteral("1256"));
    m_fileText->setObjectName(QStringLiteral("1257"));
    m_pageText->setObjectName(QStringLiteral("1258"));
    m_cancelButton->setObjectName(QStringLiteral("2"));
    m_stepBar->setRange(0, 100);
    m_stepBar->setValue(0);
    // A range of 0..0 shows Qt's busy bar until SetTotalCells gives the bar the cell count.
    m_overallBar->setRange(0, 0);
    m_overallBar->setValue(0);
    m_stepBar->setTextVisible(false);
    m_overallBar->setTextVisible(false);
    m_fileText->setTextFormat(Qt::PlainText);
    m_pageText->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_fileText);
    layout->addWidget(m_stepBar);
    layout->addWidget(m_pageText);
    layout->addWidget(m_overallBar);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    // reject() is overridden to set only the cancel flag, so the window stays open until the job
    // asks for that flag.
    connect(m_cancelButton, &QPushButton::clicked, this, &CPrintIndexProgDlg::reject);

    // The load reports into sink 0 and develop step k into sink k+1, so each sink carries its own
    // stage number.
    for (std::size_t stage = 0; stage < m_sinks.size(); ++stage)
        m_sinks[stage] = std::make_unique<StageSink>(*this, static_cast<int>(stage));
    m_develop.load = *m_sinks[0];
    for (std::size_t step = 0; step < m_develop.steps.size(); ++step)
        m_develop.steps[step] = *m_sinks[step + 1];
}

CPrintIndexProgDlg::~CPrintIndexProgDlg() = default;

void CPrintIndexProgDlg::CreateModeless()
{
    // The window is modal to the owner's top-level window, so the owner can't be used while
    // printing; without an owner it is simply shown.
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
    show();
}

void CPrintIndexProgDlg::SetTotalCells(int n)
{
    // A negative count becomes 0. For example, 30 cells set the overall bar to 0..30 and start the
    // count again.
    m_total = std::max(n, 0);
    m_done = 0;
    m_overallBar->setRange(0, m_total);
    m_overallBar->setValue(0);
}

void CPrintIndexProgDlg::UpdatePageText()
{
    // Until a total is set there is no percent to show, so the page text is left as it is.
    if (m_total == 0)
        return;
    const std::string text =
        FormatMessageText(LoadString(kStrIndexPageText).toStdString(),
                          {std::to_string(m_currentPage),
                           std::to_string(IndexDonePercent(m_done, m_total))});
    m_pageText->setText(QString::fromStdString(text));
}

void CPrintIndexProgDlg::SetFileName(const std::string& name)
{
    m_fileName = name;
    // A new file clears the cancel taken for the file before it, and its step bar starts again
    // from 0.
    m_cancelTaken = false;
    m_fileText->setText(QString::fromStdString(name));
    m_stepBar->setValue(0);
}

void CPrintIndexProgDlg::SetSteps(const std::array<int, 7>& flags)
{
    m_shares = IndexStepSharesOf(flags);
}

void CPrintIndexProgDlg::SetStepText(double x, int stage)
{
    // PumpEvents lets the Cancel click and repaints through while the job runs on this thread.
    PumpEvents();
    // The stage is kept to 0..7, so the stage name's string id stays between kStrIndexStageFirst
    // and kStrIndexStageFirst + 7.
    stage = std::clamp(stage, 0, 7);
    const std::string text = FormatMessageText(
        LoadString(kStrIndexStepText).toStdString(),
        {m_fileName, LoadString(kStrIndexStageFirst + stage).toStdString()});
    m_fileText->setText(QString::fromStdString(text));
    m_stepBar->setValue(IndexStepBar(m_shares, x, stage));
}

void CPrintIndexProgDlg::SetStepProgress(int stage)
{
    PumpEvents();
    m_stepBar->setValue(IndexStepBar(m_shares, 1.0, stage));
}

bool CPrintIndexProgDlg::OnStageProgress(int stage, double value)
{
    // The load reports a fraction, the steps a percent.
    SetStepText(stage == 0 ? value : value / 100.0, stage);
    // Both kinds of report end as a fraction: stage 0 with 0.4 gives 0.4, and stage 3 with 40 also
    // gives 0.4. A cancel is remembered in m_cancelTaken until the next SetFileName, and false
    // goes back to the reporting stage.
    if (TakeCancel())
    {
        m_cancelTaken = true;
        return false;
    }
    return true;
}

bool CPrintIndexProgDlg::TakeCancel()
{
    PumpEvents();
    // The flag is read and cleared together, so one click cancels once; later checks answer false
    // until Cancel is pressed again.
    const bool cancel = m_cancel;
    m_cancel = false;
    return cancel;
}

bool CPrintIndexProgDlg::CellDone()
{
    PumpEvents();
    m_stepBar->setValue(100);
    // The overall bar stops at the total even when more cells come in than were counted; m_done
    // still counts on for the page text.
    if (m_done < m_total)
        m_overallBar->setValue(m_done + 1);
    ++m_done;
    UpdatePageText();
    // False means Cancel was pressed since the last check.
    return !TakeCancel();
}

void CPrintIndexProgDlg::reject()
{
    m_cancel = true;
}

void CPrintIndexProgDlg::closeEvent(QCloseEvent* event)
{
    m_cancel = true;
    // Closing the window counts as Cancel and is ignored; the window goes away with the job's
    // progress object.
    event->ignore();
}

int CPrintIndexProgDlg::StepBarValue() const
{
    return m_stepBar->value();
}

int CPrintIndexProgDlg::OverallBarValue() const
{
    return m_overallBar->value();
}

int CPrintIndexProgDlg::OverallBarMaximum() const
{
    return m_overallBar->maximum();
}

QString CPrintIndexProgDlg::FileText() const
{
    return m_fileText->text();
}

QString CPrintIndexProgDlg::PageText() const
{
    return m_pageText->text();
}

// ---- CStSetPrintIndexCallback ------------------------------------------

CStSetPrintIndexCallback::CStSetPrintIndexCallback(CIndexImage& index, CPrintIndexProgDlg&)
    : m_index(index)
{
    // The worker stays stopped for this object's life, and the destructor restarts it on every way
    // out of the print scope, cancel and failure included.
    m_index.StopCacheThread();
}

CStSetPrintIndexCallback::~CStSetPrintIndexCallback()
{
    m_index.RestartCacheThread();
}

// ---- The job -------------------------------------------------------------

int IndexPrintResultMessage(IndexPrintResult result)
{
    // Printed and NothingToPrint need no message and answer 0.
    switch (result)
    {
    case IndexPrintResult::Cancelled:
        return kStrIndexPrintCancelled;
    case IndexPrintResult::Failed:
        return kStrIndexPrintFailed;
    case IndexPrintResult::Printed:
    case IndexPrintResult::NothingToPrint:
        break;
    }
    return 0;
}

std::string IndexDocumentName(bool titleOn, const std::string& title,
                              const std::string& applicationName, const std::string& documentText,
                              bool currentPageOnly, int currentPage)
{
    // With the title off and only page 3 printed, an application name "App" and document text
    // "Index" give "App Index - P3".
    std::string name = titleOn ? title : applicationName + " " + documentText;
    if (currentPageOnly)
        name += " - P" + std::to_string(currentPage);
    return name;
}

// ---- The colour path of the cells ----------------------------------------

bool CIndexCellConversion::Prepare(PrintColorPath path, const std::string& chosenProfile,
                                   const std::string& associatedProfile, int& messageId,
                                   std::string& reason)
{
    // Any conversion kept from an earlier print is dropped, so DrawCell builds a new one for the
    // first cell's colour space.
    m_conversion.reset();
    m_setup = PrintConversionSetup();
    m_setup.path = path;
    m_setup.chosenProfile = chosenProfile;
    m_setup.associatedProfile = associatedProfile;
    // The destination is tried with an sRGB source: what can refuse (the
    // profile, its class) is settled before the first page.
    CPixelConversion probe;
    // On failure, messageId and reason describe the problem for ShowMessage.
    return PreparePrintConversion(m_setup, probe, messageId, reason);
}

bool CIndexCellConversion::DrawCell(QPainter& painter, const CRGBImage& image,
                                    const LogColorSpace& colorSpace, const CRect& destination)
{
    // An empty image draws nothing and answers false.
    if (image.IsEmpty())
        return false;
    // The conversion is built again only when the cell's colour space differs byte for byte from
    // the last one; cells that share a space reuse it.
    if (!m_conversion || std::memcmp(&m_source, &colorSpace, sizeof colorSpace) != 0)
    {
        auto conversion = std::make_unique<CPixelConversion>();
        PrintConversionSetup setup = m_setup;
        setup.source = &colorSpace;
        int messageId = 0;
        std::string reason;
        // A failed setup leaves the previous conversion and its source in place.
        if (!PreparePrintConversion(setup, *conversion, messageId, reason))
            return false;
        m_conversion = std::move(conversion);
        m_source = colorSpace;
    }
    const int width = image.GetWidth();
    // Format_BGR888 has 3 bytes a pixel, and Qt pads scan lines to 4 bytes. For that reason the
    // conversion below writes with bytesPerLine as the stride and not width times 3.
    QImage rows(width, image.GetHeight(), QImage::Format_BGR888);
    if (rows.isNull())
        return false;
    const RGB16* pixels = image.GetPixels();
    const std::size_t stride = static_cast<std::size_t>(width);
    // Each band [first, end) reads its source rows from first times width pixels on and writes the
    // same scan lines, so no two bands touch the same rows.
    RunRowBands(image.GetHeight(), {}, [&](int first, int end) {
        m_conversion->ConvertRows16(pixels + static_cast<std::size_t>(first) * stride, stride,
                                    rows.scanLine(first), static_cast<int>(rows.bytesPerLine()),
                                    width, end - first);
    });
    // The converted rows are scaled into the destination rectangle.
    painter.drawImage(QRect(destination.left, destination.top, destination.Width(),
                            destination.Height()),
                      rows);
    return true;
}

namespace {

// Ends a document that must not be printed: the print run is aborted; a
// file it was writing goes with its CPrintFileOutput, so no partial
// document is left.
void AbortDocument(QPainter& painter, QPrinter& printer)
{
    printer.abort();
    // The painter may not have begun, so only an active one is ended.
    if (painter.isActive())
        painter.end();
}

} // namespace

IndexPrintResult PrintIndexOn(CIndexImage& index, QPrinter& printer, QWidget* owner,
                              const IndexPrintRequest& request)
{
    const int count = index.GetPathCount();
    const int cellsPerPage = index.CellsPerPage();
    const int pageCount = IndexPageCount(count, cellsPerPage);
    if (!index.IsReady() || pageCount == 0)
        return IndexPrintResult::NothingToPrint;
    // A current page outside 1..pageCount is clamped; for example, page 5 of 3 prints page 3.
    const int current = std::clamp(index.CurrentPage(), 1, pageCount);
    // A model with no layout yet takes the printer's page size in device pixels and its vertical
    // resolution.
    if (index.PageWidth() <= 0 || index.PageHeight() <= 0 || index.Resolution() <= 0)
        index.SetPageLayout(printer.width(), printer.height(), printer.logicalDpiY());

    // The cells' colour path, checked before anything is printed; one
    // message when it cannot be made.
    CIndexCellConversion conversion;
    int messageId = 0;
    std::string reason;
    if (!conversion.Prepare(index.ColorMode, index.PrinterProfile, request.associatedProfile,
                            messageId, reason))
    {
        ShowMessage(messageId, {reason});
        return IndexPrintResult::Failed;
    }
    // The conversion lives on this stack, so every exit below sets the cell painter back to null.
    index.SetCellPainter(&conversion);

    printer.setDocName(QString::fromStdString(IndexDocumentName(
        index.Options.title, index.Title, request.applicationName,
        LoadString(kStrIndexPrintDocument).toStdString(), request.currentPageOnly, current)));
    // The output is kept only by Commit after a clean end; otherwise the partial file goes away
    // with this object.
    CPrintFileOutput output(printer);
    QPainter painter;
    if (!output.Open() || !painter.begin(&printer))
    {
        index.SetCellPainter(nullptr);
        return IndexPrintResult::Failed;
    }
    // Pictures go into the document as they are, never recompressed.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);

    IndexPrintResult result = IndexPrintResult::Printed;
    {
        // The closing brace destroys the callback guard, which restarts the cache worker, and then
        // the progress window, before the cell painter is cleared.
        CPrintIndexProgDlg progress(owner);
        progress.CreateModeless();
        CStSetPrintIndexCallback callbacks(index, progress);

        // Printing only the current page prints one page with its own cell count; otherwise every
        // page and every path is printed.
        const int first = request.currentPageOnly ? current : 1;
        const int last = request.currentPageOnly ? current : pageCount;
        progress.SetPageCount(request.currentPageOnly ? 1 : pageCount);
        progress.SetTotalCells(request.currentPageOnly
                                   ? IndexCellsOnPage(count, cellsPerPage, current)
                                   : count);
        for (int page = first; page <= last; ++page)
        {
            progress.SetCurrentPage(page);
            progress.UpdatePageText();
            // begin already opened the first page, so a new page is started only before each later
            // page.
            if (page > first && !printer.newPage())
            {
                result = IndexPrintResult::Failed;
                break;
            }
            bool cancelled = false;
            if (!index.PrintPage(painter, page, cancelled, &progress))
            {
                // PrintPage sets cancelled when Cancel was reported, which tells a cancel apart
                // from a failure.
                result = cancelled ? IndexPrintResult::Cancelled : IndexPrintResult::Failed;
                break;
            }
        }
        // Any result other than Printed aborts the document.
        if (result != IndexPrintResult::Printed)
            AbortDocument(painter, printer);
        else if (!painter.end() || !output.Commit())
            result = IndexPrintResult::Failed;
    }
    index.SetCellPainter(nullptr);
    if (result != IndexPrintResult::Printed)
        return result;

    // Only a successful print on a printer profile remembers that profile for this printer.
    if (index.ColorMode == PrintColorPath::PrinterProfile && !index.PrinterProfile.empty())
        StorePrinterProfileChoice(request.printerName, index.PrinterProfile);
    return result;
}

IndexPrintResult PrintIndex(CIndexImage& index, CPrinterSettings& printer, QWidget* owner,
                            const IndexPrintRequest& request)
{
    // Nothing to print opens no printer (the PDF printer would ask for a
    // file name first).
    if (!index.IsReady() || index.PageCount() == 0)
        return IndexPrintResult::NothingToPrint;
    QPrinter* dc = printer.CreatePrinterDC();
    // Without a printer the job fails before any progress window is shown.
    if (!dc)
        return IndexPrintResult::Failed;
    // An empty printer name and an empty associated profile are filled from the settings; values
    // given in the request are kept.
    IndexPrintRequest named = request;
    if (named.printerName.empty())
        named.printerName = printer.DeviceName();
    if (named.associatedProfile.empty())
        named.associatedProfile = printer.AssociatedProfile();
    return PrintIndexOn(index, *dc, owner, named);
}
