/*
 * Asks the user for a folder: the dialog starts at a remembered folder that falls back to the
 * pictures folder, a replaceable chooser function shared process-wide runs instead of the system
 * dialog when one is set, and a pick is kept only when the result is not empty.
 */
#include "controls/dialogs/BrowseDir.h"

#include "core/PathUtils.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace {

// One chooser for every instance; it starts empty, so the system dialog is used.
CBrowseDir::FolderChooser& Chooser()
{
    static CBrowseDir::FolderChooser chooser;
    return chooser;
}

QString SystemFolderDialog(QWidget* owner, const QString& title, const QString& initialFolder)
{
    return QFileDialog::getExistingDirectory(owner, title, initialFolder,
                                             QFileDialog::ShowDirsOnly);
}

} // namespace

CBrowseDir::CBrowseDir(QWidget* owner)
    : Title(QStringLiteral("フォルダを選択してください。")), m_owner(owner),
      m_initialFolder(QString::fromStdString(GetPicturesFolder()))
{}

void CBrowseDir::SetInitialFolder(const QString& path)
{
    if (!path.isEmpty() && QFileInfo(path).isDir())
        m_initialFolder = path;
    else
        m_initialFolder = QString::fromStdString(GetPicturesFolder());
}

bool CBrowseDir::Browse()
{
    const FolderChooser& chooser = Chooser();
    const QString chosen = chooser ? chooser(m_owner, Title, m_initialFolder)
                                   : SystemFolderDialog(m_owner, Title, m_initialFolder);
    // An empty answer is a cancel and leaves the previous path unchanged.
    if (chosen.isEmpty())
        return false;
    m_path = chosen;
    return true;
}

QString CBrowseDir::GetFolderPath() const
{
    return QString::fromStdString(RemoveBackslash(m_path.toStdString()));
}

CBrowseDir::FolderChooser CBrowseDir::SetFolderChooser(FolderChooser chooser)
{
    // Returns the old chooser so a caller can restore it.
    return std::exchange(Chooser(), std::move(chooser));
}
