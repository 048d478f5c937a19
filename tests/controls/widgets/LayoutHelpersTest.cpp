/*
 * Checks the layout helpers one widget at a time: the anchor arithmetic and CBoundToWnd's relayout
 * from recorded geometry, CBrowseDir's path trimming and initial folder, CLinkText's click targets
 * and look, CStaticTextEx's drawing, and CSwitchIconCtrl's loading of an icon per state. The
 * fixtures replace static hooks in SetUp (the folder chooser, the URL opener, the icon loader)
 * with lambdas that record what they are asked. TearDown clears each hook, so no real dialog,
 * browser or resource is used and no lambda outlives the fixture it captures. Rendering checks
 * paint into images and inspect single pixels or ink bounds.
 */
#include "controls/dialogs/BrowseDir.h"
#include "controls/widgets/BoundToWnd.h"
#include "controls/widgets/LinkText.h"
#include "controls/widgets/StaticTextEx.h"
#include "controls/widgets/SwitchIconCtrl.h"
#include "core/PathUtils.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

namespace {

// ---- Anchors -------------------------------------------------------------

TEST(BoundToWndLogicTest, AnchoredEdgesFollowOnlyRightAndBottom)
{
    // Each case gives the anchors as left, top, right, bottom, the size change, and the expected
    // edges of the recorded rect, whose left is 10, top 20, right 60 and bottom 50.
    struct Case
    {
        BoundAnchors anchors;
        int dx, dy;
        BoundEdges expected;
    };
    const BoundEdges recorded{10, 20, 60, 50};
    // An anchored right edge moves by dx, and the left edge moves with it unless it is also
    // anchored; bottom and top do the same with dy. So {0, 0, 1, 1} by 40, 30 moves every edge,
    // while {1, 1, 1, 1} keeps left 10 and top 20 and moves right to 100 and bottom to 80.
    const Case cases[] = {
        // keeps its left edge and width, stretches in height
        {{0, 1, 0, 1}, 40, 30, {10, 20, 60, 80}},
        // moves right and down, same size
        {{0, 0, 1, 1}, 40, 30, {50, 50, 100, 80}},
        // stretches both ways
        {{1, 1, 1, 1}, 40, 30, {10, 20, 100, 80}},
        // left and top alone change nothing
        {{1, 1, 0, 0}, 40, 30, recorded},
        {{0, 0, 0, 0}, 40, 30, recorded},
        // only 1 counts as anchored on the right and bottom
        {{0, 0, 2, -1}, 40, 30, recorded},
        // shrinking moves anchored edges left and up
        {{0, 0, 1, 1}, -15, -5, {-5, 15, 45, 45}},
        {{1, 1, 1, 1}, -70, -40, {10, 20, -10, 10}},
    };
    for (const Case& c : cases)
    {
        // AnchoredEdges does not clamp: shrinking {1, 1, 1, 1} by 70, 40 puts right at -10, left
        // of the left edge at 10, and the relayout test below shows the widget then coming out
        // empty.
        const BoundEdges edges = AnchoredEdges(recorded, c.anchors, c.dx, c.dy);
        EXPECT_EQ(edges, c.expected) << c.anchors.left << c.anchors.top << c.anchors.right
                                     << c.anchors.bottom << " by " << c.dx << "," << c.dy;
    }
}

// The 200 x 100 parent and the geometries set before AddControl form the reference, and each
// Relayout applies the size difference to that reference, not to the current geometry.
TEST(BoundToWndTest, RelayoutStartsFromTheRecordedLayoutEachTime)
{
    QWidget parent;
    parent.resize(200, 100);
    auto* list = new QWidget(&parent);
    auto* button = new QWidget(&parent);
    auto* fixed = new QWidget(&parent);
    list->setGeometry(10, 10, 80, 60);
    button->setGeometry(150, 70, 40, 20);
    fixed->setGeometry(5, 80, 30, 10);

    CBoundToWnd bound(&parent);
    bound.AddControl(list, 0, 1, 0, 1);
    bound.AddControl(button, 0, 0, 1, 1);
    bound.AddControl(fixed, 1, 1, 0, 0);

    // Growing by 60 x 30: the list, anchored at the bottom, grows from 60 to 90 high; the button,
    // anchored right and bottom, moves from (150, 70) to (210, 100); the fixed child, anchored
    // only left and top, stays where it is.
    parent.resize(260, 130);
    bound.Relayout();
    bound.Relayout(); // a second pass changes nothing
    EXPECT_EQ(list->geometry(), QRect(10, 10, 80, 90));
    EXPECT_EQ(button->geometry(), QRect(210, 100, 40, 20));
    EXPECT_EQ(fixed->geometry(), QRect(5, 80, 30, 10));

    // Below the reference size: anchored edges move left and up.
    parent.resize(180, 60);
    // Shrinking by 20 x 40 from the reference gives the list a height of 60 - 40 = 20 and puts the
    // button at (130, 30).
    bound.Relayout();
    EXPECT_EQ(list->geometry(), QRect(10, 10, 80, 20));
    EXPECT_EQ(button->geometry(), QRect(130, 30, 40, 20));

    // So small that the stretched list would turn inside out: it is empty.
    parent.resize(180, 30);
    // A change of -70 in height puts the list's bottom at 70 - 70 = 0, above its top at 10, and
    // the geometry comes out with height 0.
    bound.Relayout();
    EXPECT_EQ(list->geometry().height(), 0);

    // Back at the reference size, the recorded layout.
    parent.resize(200, 100);
    bound.Relayout();
    EXPECT_EQ(list->geometry(), QRect(10, 10, 80, 60));
    EXPECT_EQ(button->geometry(), QRect(150, 70, 40, 20));

    // A child destroyed since is skipped.
    delete button;
    // The deleted button is not touched; the list, anchored only at the bottom, ignores the
    // 100-pixel widening, and the unchanged height keeps it at its reference.
    parent.resize(300, 100);
    bound.Relayout();
    EXPECT_EQ(list->geometry(), QRect(10, 10, 80, 60));
}

// ---- Folder chooser ------------------------------------------------------

class BrowseDirTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Records the title and initial folder the chooser is given and returns `answer`; an empty
        // string acts as a cancel.
        CBrowseDir::SetFolderChooser(
            [this](QWidget*, const QString& title, const QString& initial) {
                askedTitle = title;
                askedInitial = initial;
                return answer;
            });
    }
    // Clears the hook, whose lambda captures this fixture, before the fixture is destroyed.
    void TearDown() override { CBrowseDir::SetFolderChooser({}); }

    QString answer;
    QString askedTitle;
    QString askedInitial;
};

TEST_F(BrowseDirTest, FolderPathLosesOneTrailingSlashButTheRootStays)
{
    struct Case
    {
        const char* chosen;
        const char* path;
    };
    // Only one trailing slash is removed: "/data//" keeps one, and the root "/" is not shortened
    // to nothing.
    const Case cases[] = {
        {"/home/x/", "/home/x"}, {"/home/x", "/home/x"}, {"/", "/"}, {"/data//", "/data/"}};
    for (const Case& c : cases)
    {
        CBrowseDir browse;
        answer = QString::fromUtf8(c.chosen);
        ASSERT_TRUE(browse.Browse());
        EXPECT_EQ(browse.GetFolderPath(), QString::fromUtf8(c.path)) << c.chosen;
    }
}

TEST_F(BrowseDirTest, OpensOnAnExistingInitialFolderAndKeepsThePathOnCancel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CBrowseDir browse;
    EXPECT_EQ(browse.Title, QStringLiteral("フォルダを選択してください。"));

    // An existing folder is passed to the chooser unchanged.
    browse.SetInitialFolder(folder.path());
    answer = QStringLiteral("/srv/images/");
    ASSERT_TRUE(browse.Browse());
    EXPECT_EQ(askedTitle, browse.Title);
    EXPECT_EQ(askedInitial, folder.path());

    // A folder that is gone, or none: the pictures folder, never the
    // process's working folder.
    const QString pictures = QString::fromStdString(GetPicturesFolder());
    EXPECT_EQ(CBrowseDir().InitialFolder(), pictures);
    browse.SetInitialFolder(folder.path() + QStringLiteral("/missing"));
    EXPECT_EQ(browse.InitialFolder(), pictures);
    // An empty answer is a cancel: Browse returns false and keeps the trimmed path from the
    // previous choice.
    answer.clear();
    EXPECT_FALSE(browse.Browse());
    EXPECT_EQ(askedInitial, pictures);
    EXPECT_EQ(browse.GetFolderPath(), QStringLiteral("/srv/images"));
}

// ---- Link text -----------------------------------------------------------

class LinkTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Records each URL instead of opening it and reports success.
        CLinkText::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { CLinkText::SetUrlOpener({}); }

    std::vector<QUrl> opened;
};

TEST_F(LinkTextTest, ClickOpensTheTargetOrElseTheText)
{
    CLinkText link;
    link.setText(QStringLiteral("https://example.org/chromivel"));
    link.resize(link.sizeHint());
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));

    // With no Target the text itself is opened; after that the Target wins, the right button opens
    // nothing, and a plain local path becomes a file URL.
    QTest::mouseClick(&link, Qt::LeftButton);
    link.Target = QStringLiteral("https://example.org/support");
    QTest::mouseClick(&link, Qt::LeftButton);
    QTest::mouseClick(&link, Qt::RightButton);
    link.Target = QStringLiteral("/usr/share/doc/readme.txt");
    QTest::mouseClick(&link, Qt::LeftButton);

    const std::vector<QUrl> expected = {
        QUrl(QStringLiteral("https://example.org/chromivel")),
        QUrl(QStringLiteral("https://example.org/support")),
        QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/readme.txt"))};
    EXPECT_EQ(opened, expected);
}

TEST_F(LinkTextTest, LooksLikeALink)
{
    CLinkText link;
    link.setText(QStringLiteral("www.example.org"));
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link.TextColor(), MakeColorRef(0, 0, 255));
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // The text is drawn in blue: the bluest pixel of the rendering is
    // clearly blue.
    link.resize(link.sizeHint());
    QImage image(link.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    link.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int bluest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c(image.pixel(x, y));
            // Blueness is blue minus the larger of red and green, so black, white and grey score 0
            // and only clearly blue ink passes 128.
            bluest = std::max(bluest, c.blue() - std::max(c.red(), c.green()));
        }
    EXPECT_GT(bluest, 128);
}

// ---- Coloured static text ------------------------------------------------

// The bounding box of the pixels that differ from background.
QRect InkBox(const QImage& image, QRgb background)
{
    // Unites a 1 x 1 rect for each differing pixel; if no pixel differs the box stays empty, which
    // the caller checks.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(StaticTextExTest, DrawsInItsColourAndTheParentsFontWithoutBackground)
{
    QWidget parent;
    QFont big = parent.font();
    big.setPixelSize(40);
    parent.setFont(big);
    auto* text = new CStaticTextEx(&parent);
    QFont small = text->font();
    small.setPixelSize(8);
    text->setFont(small);
    text->setText(QStringLiteral("Hg"));
    text->resize(200, 80);
    EXPECT_EQ(text->TextColor(), RefFromColor(text->palette().color(QPalette::WindowText)));
    text->SetTextColor(MakeColorRef(255, 0, 0));

    const QRgb background = qRgb(0, 255, 0);
    QImage image(text->size(), QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    text->paint(painter);
    painter.end();

    const QRect ink = InkBox(image, background);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.left(), 10);
    EXPECT_LT(ink.top(), 20);
    EXPECT_GT(ink.height(), 20); // the parent's 40-pixel font, not the label's 8
    // The bottom-right corner keeps the green fill, so the label paints no background.
    EXPECT_EQ(image.pixel(199, 79), background);
    // Redness is red minus green: the green background scores negative and black scores 0, so only
    // red ink passes 128.
    int reddest = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            reddest = std::max(reddest, qRed(image.pixel(x, y)) - qGreen(image.pixel(x, y)));
    EXPECT_GT(reddest, 128);
}

// ---- Switched icon -------------------------------------------------------

class SwitchIconCtrlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The loader counts each call by id and returns a solid 32 x 32 icon in that id's colour.
        // kColours.at would throw for 999, but the count is taken first, so a load of 999 would
        // still show in loads.
        CSwitchIconCtrl::SetIconLoader([this](int id) {
            ++loads[id];
            QPixmap pixmap(32, 32);
            pixmap.fill(kColours.at(id));
            return QIcon(pixmap);
        });
        icon.resize(32, 32);
        icon.AddIcon(158, 0);
        icon.AddIcon(180, 1);
        icon.AddIcon(157, 2);
        icon.AddIcon(158, 3);
        icon.AddIcon(999, 2); // a later pair of state 2 does not count
    }
    void TearDown() override { CSwitchIconCtrl::SetIconLoader({}); }

    // Renders the whole control afresh on each call and reads one pixel.
    QColor At(int x, int y) const { return QColor(icon.renderToImage().pixel(x, y)); }

    const std::map<int, QColor> kColours = {
        {158, QColor(Qt::green)}, {180, QColor(Qt::gray)}, {157, QColor(Qt::red)}};
    std::map<int, int> loads;
    CSwitchIconCtrl icon;
};

TEST_F(SwitchIconCtrlTest, LoadsAnIconOnlyWhenItsNumberChanges)
{
    EXPECT_EQ(icon.IconId(), 0);
    icon.SetState(1);
    // Repeating a state loads nothing, so 180 is loaded only once.
    icon.SetState(1);
    EXPECT_EQ(icon.IconId(), 180);
    EXPECT_EQ(loads[180], 1);

    icon.SetState(0);
    icon.SetState(3); // the same icon for another state
    EXPECT_EQ(icon.IconId(), 158);
    EXPECT_EQ(loads[158], 1);

    icon.SetState(2);
    EXPECT_EQ(icon.IconId(), 157);
    EXPECT_EQ(loads.count(999), 0u);
    EXPECT_EQ(At(16, 16), QColor(Qt::red));

    icon.SetState(42); // no pair: the picture goes
    EXPECT_EQ(icon.IconId(), 0);
    // With no picture, the rendered control is black at that point.
    EXPECT_EQ(At(16, 16), QColor(Qt::black));
    icon.SetState(2);
    // Clearing the picture drops the loaded icon, so returning to state 2 loads 157 a second time.
    EXPECT_EQ(loads[157], 2);
}

TEST_F(SwitchIconCtrlTest, DrawsIntoTheSizeTheOwnerSets)
{
    icon.SetState(0);
    EXPECT_EQ(At(30, 30), QColor(Qt::green)); // its own 32 x 32
    // The draw size sets both the size hint and the drawn area: the icon fills 0 to 15 at the top
    // left, and the rest of the 32 x 32 control renders black.
    icon.SetDrawSize(16, 16);
    EXPECT_EQ(icon.sizeHint(), QSize(16, 16));
    EXPECT_EQ(At(8, 8), QColor(Qt::green));
    EXPECT_EQ(At(15, 15), QColor(Qt::green));
    EXPECT_EQ(At(16, 16), QColor(Qt::black));
    EXPECT_EQ(At(30, 2), QColor(Qt::black));
}

} // namespace
