/*
 * Prints one image on one page. PrintImage puts the colour path's ICM method into the ticket only
 * while the printer is made; PrintImageOnPrinter then checks the trimmed image and its destination
 * and prepares the colour conversion and the resampling axes, all before any document starts. It
 * then opens the file output and draws the page band by band, each band resampled and converted on
 * several threads. The destination goes from tenths of a millimetre to page dots
 * (PrintDestinationRect), is held on the printable area (PrintDestinationOnPage), and is scaled to
 * device pixels (PrintDeviceRect). CPrintFileOutput points a file-writing printer at a temporary
 * from Open (before the painter begins) to Commit (after it ends).
 */
#include "print/PrintJob.h"

#include "controls/dialogs/ProgDlg.h"
#include "controls/support/EventPump.h"
#include "controls/support/WaitCursor.h"
#include "core/ColorDisplay.h"
#include "core/ColorProfile.h"
#include "core/ErrorRecord.h"
#include "core/IniFile.h"
#include "core/MessageSink.h"
#include "core/PathUtils.h"
#include "core/RGBImage.h"
#include "core/Resample.h"
#include "core/RowBands.h"
#include "core/SRGBProfile.h"
#include "platform/FileReplace.h"
#include "print/PageGeometry.h"
#include "print/PrinterSettings.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// One section shared by StorePrinterProfileChoice and LoadPrinterProfileChoice, keyed by the
// printer's name.
constexpr const char* kPrinterProfileSection = "PrinterICCProfile";
constexpr int kStrPrintFailed = 11079;        // "印刷に失敗しました。"
constexpr int kStrChoosePrinterProfile = 11084; // "プリンタのICCプロファイルを指定してください。"
constexpr int kStrNoMemory = 11087;           // "メモリが足りません。"
constexpr int kStrConverting = 11202;         // "色変換処理中..."

// Every failed outcome carries kStrPrintFailed for the caller to show, with the job's own reason
// kept in detail.
PrintJobOutcome Failure(std::string detail)
{
    PrintJobOutcome outcome;
    outcome.result = PrintJobResult::Failed;
    outcome.messageId = kStrPrintFailed;
    outcome.detail = std::move(detail);
    return outcome;
}

// The conversion of the request's colour path; on failure the message the
// job shows and the reason.
struct ColourPreparation
{
    bool ok = false;
    int messageId = 0;
    std::string reason;
};

// The monitor profile becomes the proof profile only when proofWithMonitor is set, and
// PreparePrintConversion uses a proof only on the PrinterProfile path.
ColourPreparation PrepareConversion(const PrintImageRequest& request,
                                    const std::string& associatedProfile,
                                    CPixelConversion& conversion)
{
    PrintConversionSetup setup;
    setup.path = request.path;
    setup.chosenProfile = request.printerProfilePath;
    setup.associatedProfile = associatedProfile;
    if (request.proofWithMonitor)
        setup.proofProfile = request.monitorProfilePath;
    setup.source = request.colorSpace;
    ColourPreparation result;
    result.ok = PreparePrintConversion(setup, conversion, result.messageId, result.reason);
    return result;
}

// Ends a document that must not come out: the queue's job is cancelled;
// a file it was writing goes with its CPrintFileOutput.
void AbortDocument(QPrinter& printer, QPainter& painter)
{
    // The printer is aborted while the painter may still be active; the painter is ended
    // afterwards only if abort left it active.
    printer.abort();
    if (painter.isActive())
        painter.end();
}

} // namespace

struct CPrintFileOutput::Impl
{
    explicit Impl(QPrinter& p) : printer(p) {}

    QPrinter& printer;
    QString fileName; // the file the user chose; empty for a printer that writes none
    // The replacement file holding the temporary, which takes fileName only in a successful
    // Commit.
    platform::ReplacementFile file;
    // True from a successful Open until Commit; only then does the destructor give the printer its
    // own file name back.
    bool open = false;

    // The temporary as the printer opens it: its descriptor's own name, so
    // that an unnamed temporary is written as a named one is.
    QString TemporaryPath() const
    {
        // With descriptor 7 this gives /proc/self/fd/7, so the printer and the check in
        // DocumentFault reach the temporary through the Linux proc file system.
        return QStringLiteral("/proc/self/fd/%1").arg(file.Fd());
    }

    // The printer writes its document through its own descriptor and keeps
    // a failed write to itself: a whole PDF ends with its end-of-file
    // marker, which a document cut short (a full disk) lacks. 0 for a whole
    // document, else the likely error.
    int DocumentFault() const
    {
        // Reads at most the last 32 bytes: a 10-byte document is read whole, a 5000-byte one from
        // byte 4968. A temporary that cannot be opened or sized counts as EIO.
        platform::File reader;
        std::uint64_t size = 0;
        if (!reader.OpenRead(TemporaryPath().toStdString()) || !reader.Size(&size))
            return EIO;
        constexpr std::uint64_t kTail = 32;
        std::string tail(static_cast<std::size_t>(std::min(size, kTail)), '\0');
        // An empty document has no tail to read, so it skips the read and is treated as cut short.
        if (size > 0 && reader.ReadAt(size - tail.size(), tail.data(), tail.size()) &&
            tail.find("%%EOF") != std::string::npos)
            return 0;
        // Without the end marker, the cause is asked of the target's folder together with the size
        // that was written.
        return platform::CauseOfShortFile(platform::FileError{file.Target()}.Folder(), size);
    }
};

CPrintFileOutput::CPrintFileOutput(QPrinter& printer) : m_impl(std::make_unique<Impl>(printer))
{
    // Taken at construction, before Open replaces the printer's name with the temporary's path.
    m_impl->fileName = printer.outputFileName();
}

CPrintFileOutput::~CPrintFileOutput()
{
    if (m_impl->open)
        m_impl->printer.setOutputFileName(m_impl->fileName);
}

bool CPrintFileOutput::Open()
{
    Impl& d = *m_impl;
    // An empty name means the printer writes no file, so there is nothing to redirect; a second
    // Open changes nothing.
    if (d.fileName.isEmpty() || d.open)
        return true;
    platform::FileError error;
    if (!d.file.Open(d.fileName.toStdString(), &error))
    {
        ShowFileWriteError(error);
        return false;
    }
    // A first block tells a full disk before any page is made.
    const std::string block(1 << 16, '\0');
    // 64 KiB of zeros is written, then the file is cut back to zero length and rewound, so the
    // printer starts on an empty file at offset 0. A failure in any of the three steps is reported
    // as a write error on the target.
    if (!d.file.Output().WriteAll(block) || !d.file.Output().Resize(0) ||
        !d.file.Output().Rewind())
    {
        ShowFileWriteError(platform::MakeFileError(d.file.Target(), platform::FileStep::Write));
        return false;
    }
    // Set before the printer is redirected, so that any later path through the destructor restores
    // the user's name.
    d.open = true;
    d.printer.setOutputFileName(d.TemporaryPath());
    return true;
}

bool CPrintFileOutput::Commit()
{
    Impl& d = *m_impl;
    // Without an open temporary, success only for a printer that writes no file; an Open that
    // failed or never ran gives false.
    if (!d.open)
        return d.fileName.isEmpty();
    // The name is given back and open cleared first, so each failure below leaves the printer with
    // its own name and the temporary uncommitted.
    d.printer.setOutputFileName(d.fileName);
    d.open = false;
    if (const int fault = d.DocumentFault(); fault != 0)
    {
        ShowFileWriteError(platform::MakeFileError(d.file.Target(), platform::FileStep::Write, fault));
        return false;
    }
    platform::FileError error;
    if (!d.file.Commit(&error))
    {
        ShowFileWriteError(error);
        return false;
    }
    return true;
}

bool PreparePrintConversion(const PrintConversionSetup& setup, CPixelConversion& conversion,
                            int& messageId, std::string& reason)
{
    // Records the message and reason for the caller and returns false, so each refusal is a single
    // return.
    const auto refuse = [&](int id, std::string why) {
        messageId = id;
        reason = std::move(why);
        return false;
    };
    std::string destinationPath;
    CColorProfile proofProfile;
    const CColorProfile* proof = nullptr;
    switch (setup.path)
    {
    case PrintColorPath::PrinterProfile:
        // Without a choice, the printer's own profile (the dialogs' checks
        // normally see to a choice).
        destinationPath = setup.chosenProfile.empty() ? setup.associatedProfile : setup.chosenProfile;
        if (destinationPath.empty())
            return refuse(kStrChoosePrinterProfile, "no printer profile is chosen");
        // Only this path opens a proof; the other paths ignore setup.proofProfile.
        if (!setup.proofProfile.empty())
        {
            if (!proofProfile.OpenDeviceProfile(setup.proofProfile))
                return refuse(kStrPrintConversionFailed,
                              "the monitor profile cannot be opened: " + setup.proofProfile);
            proof = &proofProfile;
        }
        break;
    case PrintColorPath::PrinterAssociated:
        // A named profile of the printer is used as it stands; an empty one falls through to sRGB.
        if (!setup.associatedProfile.empty())
        {
            destinationPath = setup.associatedProfile;
            break;
        }
        // A printer that names no profile of its own gets sRGB, as
        // NoPrinterProfile does.
        [[fallthrough]];
    case PrintColorPath::NoPrinterProfile:
        EnsureSRGBProfileInstalled();
        destinationPath = GetSRGBProfileFileName();
        break;
    // Reached only by a value outside the three named paths.
    default:
        return refuse(kStrPrintConversionFailed, "unknown colour path");
    }

    CColorProfile destination;
    if (!destination.OpenDeviceProfile(destinationPath))
        return refuse(kStrPrintConversionFailed, "the profile cannot be opened: " + destinationPath);
    std::string why;
    // The conversion takes 16-bit RGB pixels; the reason from Prepare is given the destination
    // path.
    if (!conversion.Prepare(setup.source, destination, proof, &why, PixelInput::Rgb16))
        return refuse(kStrPrintConversionFailed, why + ": " + destinationPath);
    // Success clears both outputs, so the caller never sees a stale message or reason.
    messageId = 0;
    reason.clear();
    return true;
}

PrintDotsRect PrintDestinationRect(const PrintImageRequest& request, int dpiX, int dpiY)
{
    const PrintMargins& trim = request.trimTenthMM;
    PrintDotsRect rect;
    // Summed in doubles (exact for ints): the margins of an extreme scale
    // lie at the ends of int's range.
    rect.x = TenthMMToDots(static_cast<double>(request.originX) + trim.left, dpiX);
    rect.y = TenthMMToDots(static_cast<double>(request.originY) + trim.top, dpiY);
    rect.width =
        TenthMMToDots(static_cast<double>(request.printWidth) - trim.left - trim.right, dpiX);
    rect.height =
        TenthMMToDots(static_cast<double>(request.printHeight) - trim.top - trim.bottom, dpiY);
    return rect;
}

PrintDotsRect PrintDestinationOnPage(const PrintImageRequest& request, const PageGeometry& page)
{
    PrintDotsRect rect = PrintDestinationRect(request, page.dpiX, page.dpiY);
    // A tenth over the edge and half a tenth of rounding of the area's
    // size, in dots (at least one).
    const auto hold = [](int& start, int& size, int area, int dpi) {
        // At 600 dpi, 1.5 × 600 / 254 is about 3.54, so the slack is 4 dots; at 300 dpi it is 2
        // dots. Any positive dpi gives at least 1.
        const std::int64_t slack = static_cast<std::int64_t>(std::ceil(1.5 * dpi / 254.0));
        std::int64_t first = start;
        // A negative size is taken as zero, and the end is summed in 64 bits so it cannot
        // overflow.
        std::int64_t last = std::int64_t{start} + std::max(size, 0);
        // Only an overhang within the slack counts; anything further off is left where the user
        // put it.
        const bool overStart = first < 0 && first >= -slack;
        const bool overEnd = last > area && last <= std::int64_t{area} + slack;
        if (!overStart && !overEnd)
            return;
        // With area 4800 and slack 4, start −3 and size 4800 is moved to 0..4800; start −3 and
        // size 4803 is too wide, so it is cut to 0..4800. Because length ≤ area, the clamp's upper
        // bound is never below 0.
        if (last - first <= area)
        {
            // Moved onto the area whole, at the size the layout shows.
            const std::int64_t length = last - first;
            first = std::clamp<std::int64_t>(first, 0, area - length);
            last = first + length;
        }
        else
        {
            // Wider than the area: narrowed to it on the side that is near.
            if (overStart)
                first = 0;
            if (overEnd)
                last = area;
        }
        start = static_cast<int>(first);
        size = static_cast<int>(last - first);
    };
    hold(rect.x, rect.width, page.printableWidth, page.dpiX);
    hold(rect.y, rect.height, page.printableHeight, page.dpiY);
    return rect;
}

PrintDotsRect PrintDeviceRect(const PrintDotsRect& dots, int dpiX, int dpiY, int deviceDpi)
{
    // A resolution of zero or less gives an empty rectangle, which the job refuses as leaving no
    // device pixel.
    if (dpiX <= 0 || dpiY <= 0 || deviceDpi <= 0)
        return {};
    const auto scale = [deviceDpi](int v, int dpi) {
        // At 300 dpi scaled to 600, dot 101 becomes device pixel 202.
        return static_cast<int>(std::llround(static_cast<double>(v) * deviceDpi / dpi));
    };
    const int left = scale(dots.x, dpiX);
    const int top = scale(dots.y, dpiY);
    // The far edges are rounded too, so that neighbouring rectangles meet.
    return {left, top, scale(dots.x + dots.width, dpiX) - left,
            scale(dots.y + dots.height, dpiY) - top};
}

int IcmMethodOfPath(PrintColorPath path)
{
    switch (path)
    {
    case PrintColorPath::PrinterAssociated:
        return 2;
    case PrintColorPath::PrinterProfile:
        return 1;
    case PrintColorPath::NoPrinterProfile:
        break;
    }
    // NoPrinterProfile, and any value outside the enum, gives 3.
    return 3;
}

bool StorePrinterProfileChoice(const std::string& printerName, const std::string& profilePath)
{
    if (printerName.empty())
        return false;
    // Only the profile's file name is stored, without its folder; an empty printer name stores
    // nothing and returns false.
    return CIniFile(GetIniFilePath())
        .SetString(kPrinterProfileSection, printerName, GetFileNameFromPath(profilePath));
}

std::string LoadPrinterProfileChoice(const std::string& printerName)
{
    if (printerName.empty())
        return {};
    // Gives an empty string when nothing is stored for the printer.
    return CIniFile(GetIniFilePath()).GetString(kPrinterProfileSection, printerName, "");
}

PrintJobOutcome PrintImageOnPrinter(QPrinter& printer, const PageGeometry& page,
                                    const std::string& associatedProfile,
                                    const PrintImageRequest& request, QWidget* progressParent)
{
    const CRGBImage* image = request.image;
    if (!image || image->IsEmpty())
        return Failure("no image");
    // Negative trims are taken as zero.
    const PrintMargins trim{std::max(request.trimPixels.left, 0), std::max(request.trimPixels.top, 0),
                            std::max(request.trimPixels.right, 0),
                            std::max(request.trimPixels.bottom, 0)};
    const int visibleWidth = image->GetWidth() - trim.left - trim.right;
    const int visibleHeight = image->GetHeight() - trim.top - trim.bottom;
    if (visibleWidth <= 0 || visibleHeight <= 0)
        return Failure("the trimming leaves no pixel");
    if (!page.HasResolution() || printer.resolution() <= 0)
        return Failure("the printer has no resolution");
    const PrintDotsRect dots = PrintDestinationOnPage(request, page);
    if (dots.width <= 0 || dots.height <= 0)
        return Failure("the print size leaves no dot");
    // The layout's dots are relative to the printable area at the page's
    // resolution; the painter draws in the printer's own device pixels.
    const int deviceDpi = printer.resolution();
    // The device rectangle must also fit within CRGBImage::kMaxDimension on each axis.
    const PrintDotsRect dest = PrintDeviceRect(dots, page.dpiX, page.dpiY, deviceDpi);
    if (dest.width <= 0 || dest.height <= 0 || dest.width > CRGBImage::kMaxDimension ||
        dest.height > CRGBImage::kMaxDimension)
        return Failure("the print size leaves no device pixel");

    // Keeps the wait cursor until the function returns, on every path.
    const WaitCursorGuard wait;
    // Everything that can refuse is settled before the document starts, so
    // a conversion that cannot be made leaves no page (and no file) behind.
    CPixelConversion conversion;
    const ColourPreparation colour = PrepareConversion(request, associatedProfile, conversion);
    if (!colour.ok)
    {
        // Only a conversion that cannot be made shows its reason; the missing-profile message is a
        // warning without one.
        if (colour.messageId == kStrPrintConversionFailed)
            ShowMessage(colour.messageId, {colour.reason}, MessageButtons::Ok, MessageIcon::Error);
        else
            ShowMessage(colour.messageId, {}, MessageButtons::Ok, MessageIcon::Warning);
        return Failure(colour.reason);
    }
    ResampleAxis horizontal;
    ResampleAxis vertical;
    try
    {
        // Each axis maps the visible span, from its trim offset, onto the destination's device
        // length; running out of memory is the only failure caught here.
        horizontal.Prepare(trim.left, visibleWidth, dest.width, image->GetWidth());
        vertical.Prepare(trim.top, visibleHeight, dest.height, image->GetHeight());
    }
    catch (const std::bad_alloc&)
    {
        ShowMessage(kStrNoMemory, {}, MessageButtons::Ok, MessageIcon::Error);
        return Failure("no memory for the resampling");
    }

    printer.setDocName(QString::fromStdString(request.documentName));
    // Declared before the painter, so the painter is destroyed first and the output's destructor
    // then restores the printer's name.
    CPrintFileOutput output(printer);
    if (!output.Open())
        return Failure("the output file cannot be written");
    QPainter painter;
    // On failure the destructor gives the printer its name back and the temporary is never
    // committed.
    if (!painter.begin(&printer))
        return Failure("the document cannot be started");
    painter.setRenderHint(QPainter::LosslessImageRendering);

    // The painter starts at the sheet's corner in full-page mode and at the
    // printable area's otherwise.
    const double sx = deviceDpi / static_cast<double>(page.dpiX);
    const double sy = deviceDpi / static_cast<double>(page.dpiY);
    QPointF painterOrigin;
    if (!printer.fullPage())
        painterOrigin = printer.pageRect(QPrinter::DevicePixel).topLeft() -
                        printer.paperRect(QPrinter::DevicePixel).topLeft();
    painter.translate(std::round(page.offsetX * sx) - painterOrigin.x(),
                      std::round(page.offsetY * sy) - painterOrigin.y());

    CProgDlg progress(kStrConverting, progressParent);
    // Progress is counted in device rows, so SetPos(end) after each band advances it by that
    // band's height.
    progress.SetRange(0, dest.height);
    progress.HideCancelButton();
    progress.Create();

    const RGB16* pixels = image->GetPixels();
    const std::size_t sourceStride = static_cast<std::size_t>(image->GetWidth());
    const std::size_t rowPixels = static_cast<std::size_t>(dest.width);
    // With 128 band rows and a height of 300, the bands are rows 0–128, 128–256 and 256–300.
    const int bandRows = std::clamp(request.bandRows, 1, dest.height);
    // One buffer sized for a full band is reused by every band; if it cannot be allocated it stays
    // empty, so the first band reports no memory and the document is aborted.
    std::vector<RGB16> resampled;
    try
    {
        resampled.resize(rowPixels * static_cast<std::size_t>(bandRows));
    }
    catch (const std::bad_alloc&)
    {
        resampled.clear();
    }
    for (int first = 0; first < dest.height; first += bandRows)
    {
        const int end = std::min(first + bandRows, dest.height);
        QImage band(dest.width, end - first, QImage::Format_BGR888);
        // Atomic because worker threads set it while resampling.
        std::atomic<bool> memoryShort{resampled.empty() || band.isNull()};
        if (!memoryShort)
            RunRowBands(
                end - first, {},
                [&](int a, int b) {
                    // Each worker range [a, b) writes only its own rows of the buffer and of the
                    // band, so the threads never touch the same memory.
                    RGB16* rows = resampled.data() + static_cast<std::size_t>(a) * rowPixels;
                    if (!ResampleRows(pixels, sourceStride, horizontal, vertical, dest.width,
                                      first + a, first + b, rows, rowPixels))
                    {
                        memoryShort = true;
                        return;
                    }
                    // Converts the 16-bit rows into the band's 8-bit BGR scan lines, at the stride
                    // of the QImage.
                    conversion.ConvertRows16(rows, rowPixels, band.scanLine(a),
                                             static_cast<int>(band.bytesPerLine()), dest.width,
                                             b - a);
                },
                static_cast<int>(request.threads));
        if (memoryShort)
        {
            progress.hide();
            ShowMessage(kStrNoMemory, {}, MessageButtons::Ok, MessageIcon::Error);
            AbortDocument(printer, painter);
            return Failure("no memory for a band");
        }
        // Drawn one device pixel per image pixel in the translated coordinates, with the band
        // moved down by its first row.
        painter.drawImage(QPoint(dest.x, dest.y + first), band);
        progress.SetPos(end);
        // Lets the progress dialog repaint between bands; it has no cancel button.
        PumpEvents();
    }
    // If the document cannot be ended, Commit is never reached and the temporary is not committed.
    if (!painter.end())
        return Failure("the document cannot be completed");
    if (!output.Commit())
        return Failure("the output file cannot be completed");
    PrintJobOutcome printed;
    printed.result = PrintJobResult::Printed;
    printed.messageId = 0;
    return printed;
}

PrintJobOutcome PrintImage(CPrinterSettings& settings, const PrintImageRequest& request,
                           QWidget* progressParent)
{
    // The ticket tells the printer how colour is managed, for this job only.
    const PrintTicket before = settings.DevMode();
    const bool icm = (before.fields & kTicketIcmMethod) != 0;
    if (icm)
        settings.SetICMMethod(IcmMethodOfPath(request.path));
    QPrinter* printer = settings.CreatePrinterDC();
    if (icm)
        settings.SetICMMethod(before.icmMethod);
    if (!printer)
        return Failure("no printer can be made");
    PrintJobOutcome outcome = PrintImageOnPrinter(*printer, settings.GetPageGeometry(),
                                                  settings.AssociatedProfile(), request,
                                                  progressParent);
    // The choice is stored only for a printed job that has an explicit chosen profile; a fallback
    // to the printer's own profile is not stored, and a failure to store does not change the
    // outcome.
    if (outcome.result == PrintJobResult::Printed && request.path == PrintColorPath::PrinterProfile &&
        !request.printerProfilePath.empty())
        StorePrinterProfileChoice(settings.DeviceName(), request.printerProfilePath);
    return outcome;
}
