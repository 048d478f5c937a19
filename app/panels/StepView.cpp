/*
 * Each step panel shares this behaviour. The constructor makes the common buttons and wires them
 * to the CViewCommon operations. OnEnterStep processes the project up to the step and copies the
 * project's document for slot step + 1 into the panel's working copy. OnLeaveStep drops the
 * preview and, on OK, commits the working copy back. m_preview decides what the project previews:
 * the working copy, or a reset clone of it. A panel that wants OK and Cancel below a scrolling
 * form must call MakeFormLayout before AddCommonButtonRows, which looks for m_scroll and the
 * panel's own layout.
 */
#include "app/panels/StepView.h"

#include "app/shell/ProgressAdapters.h"
#include "correction/BaseDoc.h"
#include "correction/ProjectManage.h"
#include "correction/ProjectServices.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QHideEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

CStepView::CStepView(int step, std::unique_ptr<CBaseDoc> document, QWidget* parent)
    : QWidget(parent), CViewCommon(this), m_document(std::move(document)), m_step(step)
{
    // Each button's object name is its ID written as text; for example, the reset button is named
    // "1037".
    m_resetButton = new QPushButton(QStringLiteral("リセット"), this);
    m_resetButton->setObjectName(QString::number(kIdResetButton));
    m_importButton = new QPushButton(QStringLiteral("読込..."), this);
    m_importButton->setObjectName(QString::number(kIdImportButton));
    m_previewCheck = new QCheckBox(QStringLiteral("プレビュー"), this);
    m_previewCheck->setObjectName(QString::number(kIdPreviewCheck));
    m_previewCheck->setChecked(m_preview);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QString::number(kIdOkButton));
    m_cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancelButton->setObjectName(QString::number(kIdCancelButton));

    connect(m_resetButton, &QPushButton::clicked, this, [this] { ResetParameters(); });
    connect(m_importButton, &QPushButton::clicked, this, [this] { ImportParametersDialog(); });
    // clicked, not toggled: a check the panel writes is not a user change.
    connect(m_previewCheck, &QCheckBox::clicked, this, [this](bool on) { OnPreviewToggled(on); });
    connect(m_okButton, &QPushButton::clicked, this, [this] { NotifyOk(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { NotifyCancel(); });
}

CStepView::~CStepView() = default;

std::unique_ptr<CBaseDoc> CStepView::MakeDefaultDocument() const
{
    // Cloning keeps the panel's document class, and Reset then brings the copy to that class's
    // defaults, which the project previews while the check is off.
    std::unique_ptr<CBaseDoc> fresh = m_document->Clone();
    fresh->Reset();
    return fresh;
}

void CStepView::SetProjectPreviewDoc()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    if (m_preview)
    {
        project->SetPreviewDoc(m_document.get());
        return;
    }
    const std::unique_ptr<CBaseDoc> fresh = MakeDefaultDocument();
    project->SetPreviewDoc(fresh.get());
}

void CStepView::OnEnterStep()
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    {
        // The braces limit the progress helper to the processing call; it is gone before the
        // document is copied.
        CSetupCallbackForViewChange progress(project, window(), m_step, false);
        project->ProcessToStep(m_step, project->GetCompareMode(), false);
    }
    // Slot is step + 1, so step 0 reads slot 1. When the project has no document there, the panel
    // keeps its working copy as it was.
    if (const CBaseDoc* current = project->GetDoc(GetSlot()))
        m_document->Assign(*current);
    // The document is replaced before the preview is set and before the controls are written, so
    // both see the project's values.
    OnDocumentReplaced();
    SetProjectPreviewDoc();
    SyncData(true);
}

void CStepView::OnLeaveStep(bool commit)
{
    CProjectManage* project = GetProject();
    if (project == nullptr)
        return;
    // The preview document goes before the tiles are rebuilt, so the view is rebuilt without it.
    // Cancel (commit false) leaves the project's document untouched.
    project->DeletePreviewDoc();
    if (IProjectImageView* view = project->GetImageView())
        view->RebuildTiles();
    if (commit)
        project->CommitDoc(GetSlot(), *m_document);
}

void CStepView::ApplyDocument()
{
    // With the preview off, nothing is handed over; the project keeps the default document set on
    // entering or on toggling.
    if (m_preview && GetProject() != nullptr)
        GetProject()->SetPreviewDoc(m_document.get());
}

void CStepView::SetPreview(bool on)
{
    m_preview = on;
    // The blocker keeps the check's signals quiet while the code sets it. The project's preview
    // document is not changed here.
    const QSignalBlocker quiet(m_previewCheck);
    m_previewCheck->setChecked(on);
}

void CStepView::OnPreviewToggled(bool on)
{
    // The controls are read into the document before the switch and written back afterwards. That
    // way a value being typed is kept across the toggle.
    UpdateControls(true);
    m_preview = on;
    SetProjectPreviewDoc();
    NotifyPreview(on);
    UpdateControls(false);
}

void CStepView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        SyncData(true);
}

void CStepView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        SyncData(false);
}

void CStepView::AddCommonButtonRows(QVBoxLayout* layout, bool withPreview)
{
    auto* row = new QHBoxLayout;
    row->addWidget(m_resetButton);
    row->addWidget(m_importButton);
    row->addStretch(1);
    row->addWidget(m_previewCheck);
    // Without the preview, the check stays in the row but is hidden.
    m_previewCheck->setVisible(withPreview);
    layout->addLayout(row);
    layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_okButton);
    bottom->addWidget(m_cancelButton);
    auto* panelLayout = qobject_cast<QVBoxLayout*>(this->layout());
    // Without a form from MakeFormLayout, or when the panel's layout is not a vertical box, OK and
    // Cancel follow the stretch inside the given layout.
    if (m_scroll == nullptr || panelLayout == nullptr)
    {
        layout->addLayout(bottom);
        return;
    }
    // A form taller than the pane scrolls; OK and Cancel stay below it, in
    // view at any height of the window, in line with the form's controls.
    const QMargins margins = layout->contentsMargins();
    // The left, right and bottom margins match the form's, so the buttons line up with its
    // controls; the top margin is 0 because the scroll area is directly above.
    bottom->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    // MakeFormLayout put these two on the form; giving them back to the panel takes them out of
    // the scroll area.
    m_okButton->setParent(this);
    m_cancelButton->setParent(this);
    panelLayout->addLayout(bottom);
}

QVBoxLayout* CStepView::MakeFormLayout()
{
    // This becomes the panel's own layout, which AddCommonButtonRows later finds through layout().
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // A resizable widget makes the form follow the viewport's width and scroll only vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(m_scroll);
    m_scroll->setWidget(form);
    outer->addWidget(m_scroll);
    auto* layout = new QVBoxLayout(form);
    // The buttons were made on the panel; the form holds them from now on.
    for (QWidget* button : {static_cast<QWidget*>(m_resetButton), static_cast<QWidget*>(m_importButton),
                            static_cast<QWidget*>(m_previewCheck), static_cast<QWidget*>(m_okButton),
                            static_cast<QWidget*>(m_cancelButton)})
        button->setParent(form);
    return layout;
}
