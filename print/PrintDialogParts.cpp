/*
 * Helpers for the print dialog: they fill its combo boxes from the system printers and the open
 * printer, switch the open printer to the chosen one while keeping the ticket of the one left, ask
 * where PDF output goes, and show a notice when no printer is installed. PDF naming goes through a
 * replaceable chooser held in a function-local static, so the file dialog can be swapped out and
 * later put back.
 */
#include "print/PrintDialogParts.h"

#include "core/ColorProfile.h"
#include "core/PathUtils.h"
#include "print/PrintJob.h"
#include "print/PrinterSettings.h"

#include "core/MessageSink.h"

#include <QComboBox>
#include <QFileDialog>

namespace {

constexpr int kStrUnusablePrinter = 11086; // "使用できないプリンタを選択しました。"
constexpr int kStrNoPrinterInstalled = 11072; // "印刷する前にプリンタをインストールする必要があります。"

PdfFileChooser& CurrentPdfFileChooser()
{
    // Created on first use and empty until a chooser is set; while empty, NamePdfOutput uses the
    // file dialog.
    static PdfFileChooser chooser;
    return chooser;
}

} // namespace

PdfFileChooser SetPdfFileChooser(PdfFileChooser chooser)
{
    // The old chooser is moved out before the new one goes in, so the caller can restore it later.
    PdfFileChooser before = std::move(CurrentPdfFileChooser());
    CurrentPdfFileChooser() = std::move(chooser);
    return before;
}

void FillPrinterCombo(QComboBox& combo, const CSystemPrinters& printers)
{
    combo.clear();
    for (const std::string& name : printers.PrinterNames())
        combo.addItem(QString::fromStdString(name));
}

void RestoreKeptTicket(CPrinterSettings& printer, const CSystemPrinters& printers)
{
    if (const PrintTicket* kept = printers.FindSavedDevMode(printer.DeviceName()))
        printer.SetDevMode(*kept);
}

bool OpenChosenPrinter(QComboBox& combo, CPrinterSettings& printer, CSystemPrinters& printers)
{
    const std::string name = combo.currentText().toStdString();
    const std::string previous = printer.DeviceName();
    // The ticket of the printer being left is kept under its name, so RestoreKeptTicket can bring
    // it back when that printer is chosen again.
    if (printer.IsOpen())
        printers.SaveDevMode(previous, printer.DevMode());
    if (printer.OpenPrinterDevMode(name))
        return true;
    ShowMessage(kStrUnusablePrinter, {}, MessageButtons::Ok, MessageIcon::Warning);
    // Goes back to the previous printer's entry; findText gives -1 when that name is not listed,
    // which clears the selection.
    combo.setCurrentIndex(combo.findText(QString::fromStdString(previous)));
    return false;
}

bool NamePdfOutput(CPrinterSettings& printer, QWidget* owner, const QString& caption,
                   const QString& suggestedName)
{
    // A printer that is not a PDF printer needs no file name, so this counts as success.
    if (!printer.IsPdfPrinter())
        return true;
    const std::string previous = printer.OutputFile();
    const QString folder =
        QString::fromStdString(DialogStartFolder(previous, GetDocumentsFolder()));
    const PdfFileChooser& chooser = CurrentPdfFileChooser();
    const QString path =
        chooser ? chooser(owner, caption, folder + suggestedName)
                : QFileDialog::getSaveFileName(owner, caption, folder + suggestedName,
                                               QStringLiteral("PDF (*.pdf)"));
    // An empty path is taken as a cancel: false, and the output file stays as it was.
    if (path.isEmpty())
        return false;
    printer.SetOutputFile(path.toStdString());
    return true;
}

QString PdfNameFor(const std::string& imageName)
{
    const std::string name = GetFileNameFromPath(imageName);
    const std::string extension = GetFileExtFromPath(name);
    // Cuts the extension's length off the end of the bare file name and appends ".pdf".
    return QString::fromStdString(name.substr(0, name.size() - extension.size()) + ".pdf");
}

void TellNoPrinterInstalledOnce(CSystemPrinters& printers)
{
    if (printers.TakeNoPrinterNotice())
        ShowMessage(kStrNoPrinterInstalled, {}, MessageButtons::Ok, MessageIcon::Information);
}

void FillPaperCombo(QComboBox& combo, CPrinterSettings& printer)
{
    std::vector<std::pair<int, std::string>> papers;
    printer.ApplyDevMode(papers);
    combo.clear();
    for (const auto& [id, name] : papers)
        combo.addItem(QString::fromStdString(name), id);
}

void FillBinCombo(QComboBox& combo, const CPrinterSettings& printer)
{
    combo.clear();
    for (const auto& [id, name] : printer.Bins())
        combo.addItem(QString::fromStdString(name), id);
    combo.setEnabled(combo.count() > 0);
}

int FillPrinterProfileCombo(QComboBox& combo, std::vector<std::string>& paths,
                            const CPrinterSettings& printer, bool associatedOnly)
{
    combo.clear();
    paths.clear();
    // With no open printer, both the combo and the paths stay empty.
    if (!printer.IsOpen())
        return -1;
    const std::string saved = LoadPrinterProfileChoice(printer.DeviceName());
    const std::string own = printer.AssociatedProfile();
    if (associatedOnly)
    {
        if (!own.empty())
            paths.push_back(own);
    }
    else
    {
        paths = ListPrinterProfiles();
    }
    // The combo rows follow the order of paths, so a row index is also an index into paths.
    for (const std::string& path : paths)
    {
        std::string description;
        GetProfileDescriptionFromFile(description, path);
        combo.addItem(QString::fromStdString(description));
    }
    int selected = -1;
    // The saved choice is matched by file name only and wins over the printer's own profile, which
    // is matched by full path; -1 leaves nothing selected.
    for (std::size_t i = 0; i < paths.size() && selected < 0; ++i)
        if (!saved.empty() && GetFileNameFromPath(paths[i]) == saved)
            selected = static_cast<int>(i);
    for (std::size_t i = 0; i < paths.size() && selected < 0; ++i)
        if (!own.empty() && paths[i] == own)
            selected = static_cast<int>(i);
    combo.setCurrentIndex(selected);
    return selected;
}
