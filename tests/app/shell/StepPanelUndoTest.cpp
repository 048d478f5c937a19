// Undo and redo of the step panels as the user reaches them: values typed
// into the panels' numeric fields and confirmed, arrows pressed beside a
// field, undone with Ctrl+Z (and the 編集 menu) and redone with
// Ctrl+Shift+Z in order, the fields and the preview following.

#include "app/panels/ViewCommon.h"
#include "app/panels/trimming/TrimmingView.h"
#include "app/shell/MainFrame.h"
#include "controls/widgets/EditEx.h"
#include "controls/widgets/UpDown.h"
#include "correction/ChartDoc.h"
#include "correction/ProjectManage.h"
#include "correction/TrimmingDoc.h"
#include "tests/app/GradientTiff.h"
#include "tests/app/SimulatedMonitorWindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class StepPanelUndoTest : public SimulatedMonitorWindowTest
{
protected:
    // The window started with a 640 x 480 image and the step's panel shown.
    QWidget& EnterStep(FrameCommand step, int index)
    {
        Start();
        frame->AddFiles({WriteGradientTiff16(folders.File("images/photo.tif"), 640, 480)});
        EXPECT_TRUE(frame->GetProject().IsImageReady());
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        EXPECT_TRUE(frame->ExecuteCommand(step));
        EXPECT_EQ(frame->GetCurrentStepIndex(), index);
        return *frame->GetPanel(index);
    }

    template <class T> static T* Control(QWidget& panel, int id)
    {
        T* control = panel.findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    // Types the text over the field's own and confirms it with Enter.
    static void TypeAndEnter(CEditEx* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // A click on another field of the panel: the focus leaves the one typed
    // into, which confirms it once more.
    static void ClickElsewhere(CEditEx* other) { QTest::mouseClick(other, Qt::LeftButton); }

    static void Undo() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }
    static void Redo()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                        Qt::ControlModifier | Qt::ShiftModifier);
    }

    // The 編集 menu's entry as a click on it finds it: the menu opened
    // first, so that its entries show their rules' answers.
    QAction* EditMenuEntry(FrameCommand command)
    {
        for (QAction* popup : frame->menuBar()->actions())
        {
            if (popup->menu() == nullptr || !popup->menu()->actions().contains(frame->GetAction(command)))
                continue;
            QMetaObject::invokeMethod(popup->menu(), "aboutToShow");
            return frame->GetAction(command);
        }
        ADD_FAILURE() << "no menu holds the command";
        return nullptr;
    }

    const CViewCommon& Panel() const { return *frame->GetCurrentStepView(); }

    // The trimming frame the project previews.
    TrimmingRecord Previewed()
    {
        const auto* doc = dynamic_cast<const CTrimmingDoc*>(frame->GetProject().GetPreviewDoc());
        EXPECT_NE(doc, nullptr);
        return doc != nullptr ? doc->GetTrimRecord() : TrimmingRecord{};
    }
};

// 幅 = 300 and 左 = 100, each typed and confirmed with Enter, the focus then
// leaving the field: two steps, undone one by one and redone in order; a
// further Ctrl+Z with nothing left to undo changes nothing.
TEST_F(StepPanelUndoTest, TypedValuesOfANumericFieldAreStepsInOrder)
{
    QWidget& panel = EnterStep(FrameCommand::StepTrimming, 3);
    CEditEx* width = Control<CEditEx>(panel, CTrimmingView::kIdWidthEdit);
    CEditEx* left = Control<CEditEx>(panel, CTrimmingView::kIdLeftEdit);
    CEditEx* top = Control<CEditEx>(panel, CTrimmingView::kIdTopEdit);
    ASSERT_TRUE(width && left && top);
    const QString widthBefore = width->text();
    const int previewedWidth = Previewed().TrmWidth;
    ASSERT_EQ(widthBefore, QStringLiteral("640"));
    ASSERT_EQ(left->text(), QStringLiteral("0"));

    TypeAndEnter(width, QStringLiteral("300"));
    TypeAndEnter(left, QStringLiteral("100"));
    ClickElsewhere(top);
    ASSERT_EQ(width->text(), QStringLiteral("300"));
    ASSERT_EQ(left->text(), QStringLiteral("100"));
    EXPECT_EQ(Previewed().TrmWidth, 300);
    EXPECT_EQ(Previewed().TrmPosX, 100);

    Undo();
    EXPECT_EQ(left->text(), QStringLiteral("0"));
    EXPECT_EQ(width->text(), QStringLiteral("300"));
    EXPECT_EQ(Previewed().TrmPosX, 0);
    EXPECT_EQ(Previewed().TrmWidth, 300);
    Undo();
    EXPECT_EQ(width->text(), widthBefore);
    EXPECT_EQ(left->text(), QStringLiteral("0"));
    EXPECT_EQ(Previewed().TrmWidth, previewedWidth);
    EXPECT_FALSE(Panel().CanUndo());
    Undo(); // nothing left: nothing changes, neither the fields nor the steps
    EXPECT_EQ(width->text(), widthBefore);
    EXPECT_EQ(left->text(), QStringLiteral("0"));
    EXPECT_EQ(top->text(), QStringLiteral("0"));
    EXPECT_EQ(Previewed().TrmWidth, previewedWidth);
    EXPECT_TRUE(Panel().CanRedo());

    Redo();
    EXPECT_EQ(width->text(), QStringLiteral("300"));
    EXPECT_EQ(left->text(), QStringLiteral("0"));
    Redo();
    EXPECT_EQ(left->text(), QStringLiteral("100"));
    EXPECT_EQ(Previewed().TrmPosX, 100);
    EXPECT_EQ(Previewed().TrmWidth, 300);
    EXPECT_FALSE(Panel().CanRedo());
}

// The 編集 menu after a click elsewhere in the panel: its 元に戻す undoes
// the value typed last and stays offered while there is more to undo.
TEST_F(StepPanelUndoTest, TheEditMenuUndoesTheLastTypedValueAfterTheFocusLeftIt)
{
    QWidget& panel = EnterStep(FrameCommand::StepTrimming, 3);
    CEditEx* width = Control<CEditEx>(panel, CTrimmingView::kIdWidthEdit);
    CEditEx* left = Control<CEditEx>(panel, CTrimmingView::kIdLeftEdit);
    CEditEx* top = Control<CEditEx>(panel, CTrimmingView::kIdTopEdit);
    ASSERT_TRUE(width && left && top);
    TypeAndEnter(width, QStringLiteral("300"));
    TypeAndEnter(left, QStringLiteral("100"));
    ClickElsewhere(top);

    QAction* undo = EditMenuEntry(FrameCommand::Undo);
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(left->text(), QStringLiteral("0"));
    EXPECT_EQ(Previewed().TrmPosX, 0);
    undo = EditMenuEntry(FrameCommand::Undo);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(width->text(), QStringLiteral("640"));
    EXPECT_FALSE(EditMenuEntry(FrameCommand::Undo)->isEnabled());

    QAction* redo = EditMenuEntry(FrameCommand::Redo);
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(width->text(), QStringLiteral("300"));
}

// A value typed and not yet confirmed when Ctrl+Z is pressed is a step of
// its own: undone first, and redone by Ctrl+Shift+Z.
TEST_F(StepPanelUndoTest, CtrlZWhileTypingUndoesTheTypedValueFirst)
{
    QWidget& panel = EnterStep(FrameCommand::StepTrimming, 3);
    CEditEx* width = Control<CEditEx>(panel, CTrimmingView::kIdWidthEdit);
    CEditEx* left = Control<CEditEx>(panel, CTrimmingView::kIdLeftEdit);
    ASSERT_TRUE(width && left);
    TypeAndEnter(width, QStringLiteral("300"));
    QTest::mouseClick(left, Qt::LeftButton);
    left->selectAll();
    QTest::keyClicks(left, QStringLiteral("100"));

    Undo();
    EXPECT_EQ(left->text(), QStringLiteral("0"));
    EXPECT_EQ(width->text(), QStringLiteral("300"));
    Undo();
    EXPECT_EQ(width->text(), QStringLiteral("640"));
    Redo();
    Redo();
    EXPECT_EQ(left->text(), QStringLiteral("100"));
    EXPECT_EQ(Previewed().TrmPosX, 100);
}

// A field with arrows beside it: the typed value and each press of an
// arrow are steps of their own.
TEST_F(StepPanelUndoTest, TypedValuesAndArrowsOfASpinFieldAreStepsInOrder)
{
    QWidget& panel = EnterStep(FrameCommand::StepTrimming, 3);
    CEditEx* height = Control<CEditEx>(panel, CTrimmingView::kIdHeightEdit);
    CEditEx* top = Control<CEditEx>(panel, CTrimmingView::kIdTopEdit);
    auto* arrows = Control<CUpDown>(panel, CTrimmingView::kIdTopUpDown);
    ASSERT_TRUE(height && top && arrows);
    TypeAndEnter(height, QStringLiteral("200"));
    TypeAndEnter(top, QStringLiteral("40"));
    QToolButton* up = nullptr;
    for (QToolButton* button : arrows->findChildren<QToolButton*>())
        if (button->arrowType() == Qt::UpArrow)
            up = button;
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton);
    ASSERT_EQ(top->text(), QStringLiteral("41"));
    EXPECT_EQ(Previewed().TrmPosY, 41);

    for (const char* expected : {"40", "0"})
    {
        Undo();
        EXPECT_EQ(top->text(), QString::fromLatin1(expected));
        EXPECT_EQ(Previewed().TrmPosY, QString::fromLatin1(expected).toInt());
    }
    Undo();
    EXPECT_EQ(height->text(), QStringLiteral("480"));
    for (const char* expected : {"0", "40", "41"})
    {
        Redo();
        EXPECT_EQ(top->text(), QString::fromLatin1(expected));
    }
    EXPECT_EQ(height->text(), QStringLiteral("200"));
    EXPECT_FALSE(Panel().CanRedo());
}

// The chart panel's grey-scale count typed from 6 to 8: one step, the
// field and the document following undo and redo.
TEST_F(StepPanelUndoTest, TheGreyScaleCountTypedIsAStep)
{
    QWidget& panel = EnterStep(FrameCommand::StepChart, 2);
    auto* grey = Control<QCheckBox>(panel, 1042);
    CEditEx* count = Control<CEditEx>(panel, 1043);
    ASSERT_TRUE(grey && count);
    if (!grey->isChecked())
        QTest::mouseClick(grey, Qt::LeftButton);
    ASSERT_TRUE(count->isEnabled());
    ASSERT_EQ(count->text(), QStringLiteral("6"));
    auto* doc = dynamic_cast<CChartDoc*>(frame->GetCurrentStepView()->GetDocument());
    ASSERT_NE(doc, nullptr);
    const bool greyWasOn = doc->GetParams().UseGrayScale != 0;

    TypeAndEnter(count, QStringLiteral("8"));
    QTest::keyClick(count, Qt::Key_Tab); // the focus leaves the field
    ASSERT_EQ(doc->GetParams().grayScaleTable.GetColumns(), 8);

    Undo();
    EXPECT_EQ(count->text(), QStringLiteral("6"));
    EXPECT_EQ(doc->GetParams().grayScaleTable.GetColumns(), 6);
    EXPECT_EQ(doc->GetParams().UseGrayScale != 0, greyWasOn);
    Redo();
    EXPECT_EQ(count->text(), QStringLiteral("8"));
    EXPECT_EQ(doc->GetParams().grayScaleTable.GetColumns(), 8);
}

} // namespace
