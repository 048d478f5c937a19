/*
 * Tests the index print job, which prints a CIndexImage model of three TIFF cells laid out two to
 * a page into a PDF through PrintIndexOn or PrintIndex. Each test reads the PDF back for its page
 * count, title and embedded images. The fixture creates the three images and sets up a 300 dpi A4
 * PDF QPrinter, and Build must run before a job so the index has its model and page layout.
 * WhileProgressShows hooks a zero-interval timer into the event loop, so a test can read or cancel
 * the progress dialog while the job runs. The last tests check the dialog's bars and texts on
 * their own, and the document names.
 */
#include "print/PrintIndexJob.h"

#include "controls/support/StringTable.h"
#include "print/PrinterSettings.h"
#include "tests/correction/ProjectTestSupport.h"
#include "tests/print/PdfReadBack.h"
#include "tests/support/TestEnv.h"

#include <QImage>
#include <QPrinter>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ASSERT_NE returns from this void helper when the file cannot be opened, so nothing is written; a
// short write is only reported and does not stop the test.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// F_OK asks only whether the path exists, not whether it can be read.
bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

class PrintIndexJobTest : public projecttest::ProjectFixture
{
protected:
    PrintIndexJobTest()
        : m_data("XDG_DATA_HOME", m_dir.Path() + "data"), m_pdf(m_dir.File("index.pdf"))
    {
        // Each image is 80 x 60 pixels, smaller than a cell, so the first test can expect every
        // embedded image at exactly this size.
        for (const char* name : {"a.tif", "b.tif", "c.tif"})
            m_paths.push_back(AddTiff(name, 80, 60));
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(QString::fromStdString(m_pdf));
        // At 300 dpi the printer's width and height in device pixels are what Build hands to
        // SetPageLayout.
        m_printer.setResolution(300);
        m_printer.setPageSize(QPageSize(QPageSize::A4));
    }

    // A model of the three images on 2 x 1 pages, laid out on the printer.
    void Build(CIndexImage& index)
    {
        index.SetWorkerPause(1ms);
        // Two columns by one row splits three cells over two pages: two on page 1 and the third on
        // page 2, so a last-page print holds one cell.
        index.Options.columns = 2;
        index.Options.rows = 1;
        index.ColorMode = PrintColorPath::NoPrinterProfile;
        ASSERT_TRUE(index.Build());
        // The layout comes from the printer's device size, so it must follow Build;
        // PrintsToThePdfPrinter calls SetPageLayout again with its settings' page.
        index.SetPageLayout(m_printer.width(), m_printer.height(), m_printer.resolution());
    }

    // Runs f on every pass of the event loop while the job shows its
    // progress dialog.
    void WhileProgressShows(std::function<void(CPrintIndexProgDlg&)> f)
    {
        // An interval of 0 fires on every pass of the event loop, so the lambda runs while the job
        // processes events with its dialog open.
        m_watch.setInterval(0);
        // Connections pile up on m_watch, and f is copied into the lambda with its captures. The
        // cancel test disconnects before each case so that an earlier case's lambda, whose
        // captured locals are gone, no longer runs.
        QObject::connect(&m_watch, &QTimer::timeout, [this, f] {
            // The dialog is looked up by its object name under m_owner; dynamic_cast gives null
            // for any other QDialog, and a hidden dialog is ignored.
            auto* dialog =
                dynamic_cast<CPrintIndexProgDlg*>(m_owner.findChild<QDialog*>("195"));
            if (dialog && dialog->isVisible())
                f(*dialog);
        });
        m_watch.start();
    }

    // The colour directory (the sRGB path installs its profile there).
    testsupport::ScopedEnv m_data;
    std::string m_pdf;
    std::vector<std::string> m_paths;
    QPrinter m_printer;
    QWidget m_owner;
    QTimer m_watch;
};

TEST_F(PrintIndexJobTest, PrintsOnePagePerIndexPageWithTheCellsAsImages)
{
    CIndexImage index(*m_project);
    Build(index);
    // Starts true and stays true only if the cache thread was seen stopped on every tick while the
    // dialog showed.
    bool workerStoppedMeanwhile = true;
    WhileProgressShows([&](CPrintIndexProgDlg&) {
        workerStoppedMeanwhile = workerStoppedMeanwhile && !index.IsCacheThreadRunning();
    });

    IndexPrintRequest request;
    request.applicationName = "CHROMIVEL";
    EXPECT_EQ(PrintIndexOn(index, m_printer, &m_owner, request), IndexPrintResult::Printed);
    EXPECT_TRUE(workerStoppedMeanwhile);
    EXPECT_TRUE(index.IsCacheThreadRunning()); // started again afterwards
    // After the job no dialog remains as a child of the owner.
    EXPECT_EQ(m_owner.findChild<QDialog*>("195"), nullptr);

    ASSERT_EQ(ReadPdfInfo(m_pdf).pages, 2);
    const std::vector<PdfImage> images = PdfImages(m_pdf);
    ASSERT_EQ(images.size(), 3u);
    // Expected page of each embedded image in order, from the 2 x 1 layout.
    const int pages[] = {1, 1, 2};
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        EXPECT_EQ(images[i].page, pages[i]);
        // Each cell at its own pixels (smaller than its cell), stored
        // losslessly.
        EXPECT_EQ(images[i].width, 80);
        EXPECT_EQ(images[i].height, 60);
        EXPECT_NE(images[i].encoding, "jpeg");
    }
    // The title is the request's application name, a space, then the loaded document string.
    EXPECT_EQ(ReadPdfInfo(m_pdf).title, "CHROMIVEL " + LoadString(kStrIndexPrintDocument).toStdString());
}

// The same job through the program's own file printer, laid out on the
// page its settings give.
TEST_F(PrintIndexJobTest, PrintsToThePdfPrinter)
{
    CPrinterSettings settings;
    ASSERT_TRUE(settings.OpenPrinterDevMode(kPdfPrinterName));
    const std::string pdf = m_dir.File("pdf-printer.pdf");
    settings.SetOutputFile(pdf);
    const PageGeometry page = settings.GetPageGeometry();
    ASSERT_GT(page.printableWidth, 0);

    CIndexImage index(*m_project);
    Build(index);
    // Replaces the fixture's layout with the printable size and vertical dpi from the PDF
    // printer's settings.
    index.SetPageLayout(page.printableWidth, page.printableHeight, page.dpiY);
    EXPECT_EQ(PrintIndex(index, settings, &m_owner, {}), IndexPrintResult::Printed);
    EXPECT_EQ(ReadPdfInfo(pdf).pages, 2);
    EXPECT_EQ(PdfImages(pdf).size(), 3u);
}

TEST_F(PrintIndexJobTest, TheCurrentPageAloneCountsItsOwnCells)
{
    CIndexImage index(*m_project);
    Build(index);
    index.Options.title = true;
    index.Title = "Holiday";
    // With the title option on and only page 2 printed, the PDF title becomes the index title plus
    // " - P2".
    ASSERT_TRUE(index.SetPage(2));
    int total = -1;
    // The value is read on every tick, so total ends as the last maximum the dialog showed.
    WhileProgressShows([&](CPrintIndexProgDlg& dialog) { total = dialog.OverallBarMaximum(); });

    // The profile printed with is remembered for the printer.
    index.ColorMode = PrintColorPath::PrinterProfile;
    index.PrinterProfile = m_dir.File("Glossy Paper.icc");
    // The profile is written to the path only after it is set; the job needs a readable profile at
    // that path to print.
    WriteBytes(index.PrinterProfile, projecttest::WideProfileBytes());
    IndexPrintRequest request;
    request.currentPageOnly = true;
    request.printerName = "Studio";
    EXPECT_EQ(PrintIndexOn(index, m_printer, &m_owner, request), IndexPrintResult::Printed);
    EXPECT_EQ(total, 1); // the last page holds one of the three
    EXPECT_EQ(ReadPdfInfo(m_pdf).pages, 1);
    EXPECT_EQ(ReadPdfInfo(m_pdf).title, "Holiday - P2");
    // Only the file name is stored under the request's printer name, not the full path.
    EXPECT_EQ(LoadPrinterProfileChoice("Studio"), "Glossy Paper.icc");
}

// Cancel pressed while a cell develops, or after a cell: either way the
// job ends as cancelled (not failed), nothing more is drawn and the
// document is discarded; a file of its name from before stays as it was.
TEST_F(PrintIndexJobTest, CancelEndsTheJobAsCancelledAndLeavesNoDocument)
{
    struct Case
    {
        const char* what;
        // The cell count at which reject is called; with 0 it fires on the first tick, before any
        // cell is done.
        int pressAfterCells; // cells done when Cancel is pressed
        int doneAtTheEnd;
        bool fileBefore = false;
    };
    const Case cases[] = {
        {"during the first development", 0, 0},
        {"after the first cell", 1, 1},
        {"over the print of yesterday", 1, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the previous case's PDF so that its absence can be checked afterwards.
        std::remove(m_pdf.c_str());
        if (c.fileBefore)
            testsupport::WriteTextFile(m_pdf, "the print of yesterday");
        CIndexImage index(*m_project);
        Build(index);
        int done = -1;
        bool pressed = false;
        m_watch.disconnect();
        WhileProgressShows([&](CPrintIndexProgDlg& dialog) {
            done = dialog.DoneCells();
            // pressed makes reject happen once per case, even though the lambda keeps running on
            // later ticks.
            if (!pressed && dialog.DoneCells() >= c.pressAfterCells)
            {
                pressed = true;
                dialog.reject();
            }
        });

        const IndexPrintResult result = PrintIndexOn(index, m_printer, &m_owner, {});
        // Stops the timer so it does not tick into the next case.
        m_watch.stop();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(result, IndexPrintResult::Cancelled);
        EXPECT_EQ(IndexPrintResultMessage(result), kStrPrintCancelled);
        // done stays at the count seen when Cancel was pressed, so no further cell was drawn.
        EXPECT_EQ(done, c.doneAtTheEnd);
        if (c.fileBefore)
            EXPECT_EQ(testsupport::ReadTextFile(m_pdf), "the print of yesterday");
        else
            EXPECT_FALSE(Exists(m_pdf));
        // The cache thread runs again even after a cancelled job.
        EXPECT_TRUE(index.IsCacheThreadRunning());
    }
}

TEST_F(PrintIndexJobTest, ACellThatCannotBeDevelopedFailsTheJob)
{
    CIndexImage index(*m_project);
    Build(index);
    index.StopCacheThread();
    // The return of 0 proves that b.tif existed and is now gone, so its cell has no file to
    // develop from.
    ASSERT_EQ(std::remove(m_paths[1].c_str()), 0);

    const IndexPrintResult result = PrintIndexOn(index, m_printer, &m_owner, {});
    EXPECT_EQ(result, IndexPrintResult::Failed);
    EXPECT_EQ(IndexPrintResultMessage(result), kStrIndexPrintFailed);
    EXPECT_FALSE(Exists(m_pdf));
}

// A colour path that cannot be prepared prints nothing (never the cells
// unconverted) and says so once, whatever the number of cells.
TEST_F(PrintIndexJobTest, AColourPathThatCannotBeMadePrintsNothing)
{
    struct Case
    {
        const char* what;
        std::string profile;
        int message;
    };
    // An empty profile path and a path to a missing file, each expected to give its own message
    // id.
    const Case cases[] = {
        {"no profile chosen", "", 11084},
        {"a profile that does not open", m_dir.File("missing.icc"), kStrPrintConversionFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that exactly one message can be counted for that case.
        m_messages.messages.clear();
        CIndexImage index(*m_project);
        Build(index);
        index.ColorMode = PrintColorPath::PrinterProfile;
        index.PrinterProfile = c.profile;
        EXPECT_EQ(PrintIndexOn(index, m_printer, &m_owner, {}), IndexPrintResult::Failed);
        // One message, although the layout holds three cells.
        ASSERT_EQ(m_messages.messages.size(), 1u);
        EXPECT_EQ(m_messages.messages[0].stringId, c.message);
        EXPECT_FALSE(Exists(m_pdf));
    }
}

// The cells go through the chosen printer profile: a wide-gamut profile
// changes the printed pixels against the sRGB path.
TEST_F(PrintIndexJobTest, CellsAreConvertedToThePrinterProfile)
{
    const std::string profile = m_dir.File("wide.icc");
    WriteBytes(profile, projecttest::WideProfileBytes());
    // Both prints set the same profile path, so only ColorMode differs between them.
    const auto printedPixels = [&](PrintColorPath path) {
        std::remove(m_pdf.c_str());
        CIndexImage index(*m_project);
        Build(index);
        index.ColorMode = path;
        index.PrinterProfile = profile;
        EXPECT_EQ(PrintIndexOn(index, m_printer, &m_owner, {}), IndexPrintResult::Printed);
        // Different prefixes keep the two extracted images from overwriting each other.
        const std::string prefix = m_dir.File(path == PrintColorPath::PrinterProfile ? "w" : "s");
        return FirstEmbeddedImage(m_pdf, prefix).convertToFormat(QImage::Format_RGB32);
    };
    const QImage srgb = printedPixels(PrintColorPath::NoPrinterProfile);
    const QImage wide = printedPixels(PrintColorPath::PrinterProfile);
    ASSERT_EQ(srgb.size(), QSize(80, 60));
    ASSERT_EQ(wide.size(), QSize(80, 60));
    // A saturated corner of the gradient moves inwards in the wider space.
    const QColor s = srgb.pixelColor(79, 0);
    const QColor w = wide.pixelColor(79, 0);
    EXPECT_NE(s, w);
    // Passes when the wide path's red is no higher than the sRGB path's red.
    EXPECT_LT(w.red(), s.red() + 1);
}

TEST_F(PrintIndexJobTest, NothingMarkedPrintsNothing)
{
    // Clearing m_check on every entry leaves no image marked for the index.
    for (const std::string& path : m_paths)
        Entry(path).m_check = 0;
    CIndexImage index(*m_project);
    Build(index);
    const IndexPrintResult result = PrintIndexOn(index, m_printer, &m_owner, {});
    EXPECT_EQ(result, IndexPrintResult::NothingToPrint);
    // NothingToPrint maps to message id 0, so no message is shown.
    EXPECT_EQ(IndexPrintResultMessage(result), 0);
    EXPECT_FALSE(Exists(m_pdf));
}

TEST(PrintIndexProgDlgTest, BarsTextsAndTheCancelRequest)
{
    CPrintIndexProgDlg dialog;
    dialog.SetTotalCells(4);
    dialog.SetCurrentPage(2);
    dialog.SetSteps({0, 0, 0, 1, 0, 0, 0});
    dialog.SetFileName("a.tif");
    EXPECT_EQ(dialog.FileText(), QStringLiteral("a.tif"));

    // Step 4 (gradation) at 50 %: the load has 0..50, the step 50..100.
    EXPECT_TRUE(dialog.OnStageProgress(4, 50.0));
    EXPECT_EQ(dialog.FileText(), QStringLiteral("a.tif - ") + LoadString(11095));
    // The step's 50 % of its 50..100 share gives 50 + 25 = 75.
    EXPECT_EQ(dialog.StepBarValue(), 75);
    EXPECT_TRUE(dialog.OnStageProgress(0, 0.5)); // the load reports a fraction
    // Half of the load's 0..50 share gives 25.
    EXPECT_EQ(dialog.StepBarValue(), 25);
    // Finishing step 4 fills the bar to 100.
    dialog.SetStepProgress(4);
    EXPECT_EQ(dialog.StepBarValue(), 100);

    EXPECT_TRUE(dialog.CellDone());
    EXPECT_TRUE(dialog.CellDone());
    // Two CellDone calls out of SetTotalCells(4) make 2 of 4, which the page text shows as 50 %.
    EXPECT_EQ(dialog.OverallBarValue(), 2);
    EXPECT_EQ(dialog.OverallBarMaximum(), 4);
    EXPECT_EQ(dialog.PageText(), QStringLiteral("2 ページを処理中 [ 全体の 50 % 終了 ]"));

    // A cancel is taken once, by whichever comes first.
    dialog.reject();
    EXPECT_FALSE(dialog.CancelTaken());
    // The pending reject is taken by the next progress report, which returns false; CancelTaken
    // turns true only then, and the report after it returns true again.
    EXPECT_FALSE(dialog.OnStageProgress(1, 10.0));
    EXPECT_TRUE(dialog.CancelTaken());
    EXPECT_TRUE(dialog.OnStageProgress(1, 20.0));
    dialog.SetFileName("b.tif");
    // Starting the next file clears CancelTaken.
    EXPECT_FALSE(dialog.CancelTaken());
    dialog.reject();
    // This time CellDone takes the reject, returning false once.
    EXPECT_FALSE(dialog.CellDone());
    EXPECT_TRUE(dialog.CellDone());
}

TEST(PrintIndexJobNameTest, DocumentNames)
{
    // When the first flag is true, the title alone is the name. Otherwise the application name and
    // document word are joined by a space, and the fifth flag appends " - P" and the page number.
    EXPECT_EQ(IndexDocumentName(true, "Trip", "CHROMIVEL", "Index", false, 3), "Trip");
    EXPECT_EQ(IndexDocumentName(false, "Trip", "CHROMIVEL", "Index", false, 3),
              "CHROMIVEL Index");
    EXPECT_EQ(IndexDocumentName(false, "", "CHROMIVEL", "Index", true, 3),
              "CHROMIVEL Index - P3");
}

} // namespace
