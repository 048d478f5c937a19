/*
 * These are the shared editing operations behind every panel. Undo and redo are stacks of
 * whole-document clones. SaveUndoState takes a pending snapshot before a change, and that snapshot
 * becomes an undo step only once a later state differs from it, so a saved state that nothing
 * changed leaves no step. Importing and resetting parameters both go through the same snapshot,
 * then write the controls and apply the document. UpdateControls moves values between controls and
 * document, with m_updating stopping re-entry while controls are written. The parameter file
 * dialog can be replaced for every panel through one shared chooser.
 */
#include "app/panels/ViewCommon.h"

#include "controls/support/FileFilter.h"
#include "controls/support/StringTable.h"
#include "controls/widgets/EditEx.h"
#include "core/IniFile.h"
#include "core/MessageSink.h"
#include "core/PathUtils.h"
#include "correction/BaseDoc.h"
#include "correction/ParamFile.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace {

// The chooser is a single function-local static shared by all panels; while it is empty, the real
// dialog is shown.
CViewCommon::ParameterFileChooser& Chooser()
{
    static CViewCommon::ParameterFileChooser chooser;
    return chooser;
}

// Returns nullopt when the dialog is cancelled or nothing is selected.
std::optional<QString> ShowOpenDialog(QWidget* owner, const QString& folder,
                                      const QString& fileName, const QString& filter)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(LoadString(kStrParamFileExtension));
    dialog.setDirectory(folder);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

CViewCommon::CViewCommon(QWidget* owner) : m_owner(owner) {}

CViewCommon::~CViewCommon() = default;

void CViewCommon::Notify(PanelNotify code)
{
    // A panel that is its own window has not been placed in the frame yet.
    if (m_owner == nullptr || m_owner->window() == m_owner)
        return;
    m_notifier.sendNotify(static_cast<int>(code), 0);
}

bool CViewCommon::ImportParameters(const std::string& path)
{
    CBaseDoc* document = GetDocument();
    if (document == nullptr)
        return false;
    // The file is read into a copy first, so that a file that cannot be
    // read leaves the document and its undo state as they were.
    CParamFileReader file;
    std::unique_ptr<CBaseDoc> loaded = document->Clone();
    // A file that cannot be opened and one whose parameters do not load both get the same warning.
    if (!file.Load(path) || !loaded->LoadParams(file))
    {
        ShowMessage(kStrParamFileNotFound, {}, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    // The state before the import becomes the pending undo step.
    SaveUndoState(*document);
    document->Assign(*loaded);
    OnDocumentReplaced();
    UpdateControls(false);
    ApplyDocument();
    return true;
}

void CViewCommon::Undo()
{
    if (GetDocument() == nullptr)
        return;
    ConfirmFocusedField();
    StepBetween(m_undoDocs, &m_redoDocs);
}

void CViewCommon::Redo()
{
    if (GetDocument() == nullptr)
        return;
    ConfirmFocusedField();
    StepBetween(m_redoDocs, &m_undoDocs);
}

void CViewCommon::RevertLastStep()
{
    // No target stack: the document goes back to the last saved state, and the state it had is not
    // kept for redo.
    StepBetween(m_undoDocs, nullptr);
}

void CViewCommon::StepBetween(std::vector<std::unique_ptr<CBaseDoc>>& from,
                              std::vector<std::unique_ptr<CBaseDoc>>* to)
{
    CBaseDoc* document = GetDocument();
    if (document == nullptr)
        return;
    // A change since the last step is a step of its own (and drops the
    // redo steps); a saved state that nothing changed is none.
    SettlePendingStep(*document);
    m_pendingDoc.reset();
    if (from.empty())
        return;
    // Example: the pending snapshot is A and the document is B. The settle step pushed A onto undo
    // and cleared redo. Undo now pushes B onto redo and sets the document to A, which it pops from
    // undo.
    if (to != nullptr)
        to->push_back(document->Clone());
    document->Assign(*from.back());
    from.pop_back();
    UpdateControls(false);
    ApplyDocument();
    NotifyChanged();
}

bool CViewCommon::PendingStepChanged() const
{
    if (m_pendingDoc == nullptr)
        return false;
    // GetDocument is not const for the panels' sake; it only answers here.
    const CBaseDoc* document = const_cast<CViewCommon*>(this)->GetDocument();
    return document != nullptr && !m_pendingDoc->IsEqual(*document);
}

void CViewCommon::SettlePendingStep(const CBaseDoc& reached)
{
    if (m_pendingDoc == nullptr || m_pendingDoc->IsEqual(reached))
        return;
    m_undoDocs.push_back(std::move(m_pendingDoc));
    // Past kMaxUndoSteps, the oldest step is dropped from the front.
    if (m_undoDocs.size() > kMaxUndoSteps)
        m_undoDocs.erase(m_undoDocs.begin());
    // Any new step makes the redo steps unreachable, so they are cleared.
    m_redoDocs.clear();
}

void CViewCommon::ConfirmFocusedField()
{
    if (m_owner == nullptr)
        return;
    QWidget* focus = QApplication::focusWidget();
    // While the application has no focused widget, the panel window's last focused widget is used
    // instead.
    if (focus == nullptr)
        focus = m_owner->window()->focusWidget();
    auto* field = qobject_cast<CEditEx*>(focus);
    // Only an enabled field inside this panel is confirmed, so a value still being typed is taken
    // before the undo or redo step.
    if (field != nullptr && m_owner->isAncestorOf(field) && field->isEnabled())
        field->ValidateAndNotify();
}

bool CViewCommon::UpdateControls(bool save)
{
    // During a write, the controls' change handlers that call back in return at once without
    // reading.
    if (m_updating != 0)
        return true;
    if (save)
        return readControls();
    // The flag is set for the write so that re-entry is caught by the test above.
    m_updating = 1;
    CStFlag guard(m_updating);
    writeControls();
    return true;
}

void CViewCommon::LoadSettings(const std::string& iniPath)
{
    const std::string section = GetSectionName();
    // A panel without a section name keeps its current preview setting.
    if (section.empty())
        return;
    const CIniFile ini(iniPath);
    // fPreview defaults to the current setting, so a missing key changes nothing; any non-zero
    // value turns the preview on.
    SetPreview(ini.GetInt(section, "fPreview", GetPreview() ? 1 : 0) != 0);
}

int CViewCommon::BeginEdit()
{
    // m_editing is left set; the previous value is returned to the caller.
    const int was = m_editing;
    m_editing = 1;
    return was;
}

void CViewCommon::SaveUndoState(const CBaseDoc& document)
{
    // The change before this one ended where this one starts: a panel may
    // save the state it took before changing the document.
    SettlePendingStep(document);
    m_pendingDoc = document.Clone();
    NotifyChanged();
}

void CViewCommon::SyncData(bool toControls)
{
    // While m_dataValid is 0, neither direction does anything.
    if (m_dataValid == 0)
        return;
    if (toControls)
    {
        UpdateControls(false);
        return;
    }
    UpdateControls(true);
    DropUndoRedo();
}

void CViewCommon::DropUndoRedo()
{
    m_pendingDoc.reset();
    m_undoDocs.clear();
    m_redoDocs.clear();
}

std::optional<std::string> CViewCommon::ChooseParameterFile(const std::string& start) const
{
    const QString folder = QString::fromStdString(DialogStartFolder(start, GetDocumentsFolder()));
    const QString fileName = QString::fromStdString(GetFileNameFromPath(start));
    const QString filter = FileDialogFilterFromTable(LoadString(kStrParamFileFilter));
    const std::optional<QString> chosen =
        Chooser() ? Chooser()(m_owner, folder, fileName, filter)
                  : ShowOpenDialog(m_owner, folder, fileName, filter);
    if (!chosen)
        return std::nullopt;
    return chosen->toStdString();
}

void CViewCommon::ImportParametersDialog()
{
    // Without a stored path, the dialog starts from an empty path and the chosen path is not
    // remembered.
    const std::string current = m_parameterPath != nullptr ? *m_parameterPath : std::string();
    const std::optional<std::string> path = ChooseParameterFile(current);
    if (!path)
        return;
    if (m_parameterPath != nullptr)
        *m_parameterPath = *path;
    // ImportParameters shows its own warning when the file does not load.
    ImportParameters(*path);
}

void CViewCommon::ResetParameters()
{
    CBaseDoc* document = GetDocument();
    if (document == nullptr)
        return;
    // The snapshot taken before resetting makes the reset undoable like any other change.
    SaveUndoState(*document);
    document->Reset();
    UpdateControls(false);
    ApplyDocument();
}

void CViewCommon::SetEditIntQuiet(int value, CEditEx& edit)
{
    // Notification is turned off so that setting the value does not count as the user's edit.
    edit.NotifyEnabled = false;
    edit.SetInt(value);
    edit.NotifyEnabled = true;
}

void CViewCommon::SetEditRealQuiet(double value, CEditEx& edit)
{
    edit.NotifyEnabled = false;
    edit.SetDouble(value);
    edit.NotifyEnabled = true;
}

CViewCommon::ParameterFileChooser CViewCommon::SetParameterFileChooser(ParameterFileChooser chooser)
{
    // The previous chooser is returned so that a test can put it back; an empty chooser brings the
    // real dialog back.
    ParameterFileChooser previous = std::move(Chooser());
    Chooser() = std::move(chooser);
    return previous;
}
