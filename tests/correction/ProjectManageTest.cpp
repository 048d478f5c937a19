// The project manager's core: loading into the working image, the step
// chain with its snapshots, commits, removal, saving results and parking.

#include "correction/ProjectManage.h"

#include "core/ErrorRecord.h"
#include "core/ImageAccess.h"
#include "core/PathUtils.h"
#include "imagefile/ImageFileInfo.h"
#include "imagefile/ImageLoadSave.h"
#include "platform/File.h"
#include "tests/correction/ProjectTestSupport.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/ReplaceFailures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace projecttest;

namespace {

// The project with its protected helpers and previews in reach.
class ProjectProbe : public CProjectManage
{
public:
    // The base is built from a default-constructed string. The using-declarations make the
    // protected snapshot, park and preview members public, so the tests can store and restore
    // snapshots, park and restore the working image, and inspect or replace the previews directly.
    ProjectProbe() : CProjectManage(std::string()) {}
    using CProjectManage::m_afterPreview;
    using CProjectManage::m_beforePreview;
    using CProjectManage::m_parkPath;
    using CProjectManage::m_snapshots;
    using CProjectManage::ParkWorkingImage;
    using CProjectManage::RestoreParkedImage;
    using CProjectManage::RestoreSnapshot;
    using CProjectManage::StoreBaseSnapshot;
    using CProjectManage::StoreSnapshot;
};

// Reads one pixel through a CAccessRGBImage built over the image. The image is taken by non-const
// reference, so callers pass local or copied images. px is value-initialised, so the returned
// value is defined from the start.
RGB16 PixelAt(CRGBImage& image, int x, int y)
{
    CAccessRGBImage access(image);
    RGB16 px{};
    access.GetPixel(x, y, px);
    return px;
}

// Progress reports of one slot (fractions or percents).
struct Reports final : IProgressSink
{
    // Every value reported to this sink, in order. The tests check that the first is 0.0, the last
    // is 1.0 and all lie in [0, 1].
    std::vector<double> values;
    int cancelAt = -1; // the report index answered with false

    // Index of this report = size after the push minus one; the answer is false only when that
    // index equals cancelAt. With cancelAt 1, report 0 gets true and report 1 gets false; with the
    // default -1 no index matches, so every report is accepted.
    bool Report(double value) override
    {
        values.push_back(value);
        return static_cast<int>(values.size()) - 1 != cancelAt;
    }
    // Wraps this sink in a Progress so it can be assigned to one of the project's slots. The tests
    // set such slots back to {} once they are done with the local sink.
    Progress Slot() { return *this; }
};

// The order in which the step slots were entered.
struct StepOrder final : IProgressSink
{
    // Shared by all seven recorders, so one vector shows the order in which the steps were
    // entered; it must be set before the first report.
    std::vector<int>* order = nullptr;
    // The step number this recorder stands for; the test gives slot index i the number i + 1.
    int slot = 0;

    // Appends the slot only when it differs from the last entry, so the many reports of one step
    // collapse into one. Reports from slots 2, 2, 2, 3, 3 leave {2, 3}. Always answers true, so
    // nothing is cancelled.
    bool Report(double) override
    {
        if (order->empty() || order->back() != slot)
            order->push_back(slot);
        return true;
    }
};

// Keeps only the count form of the reports, as (done, total) pairs. Fraction reports are accepted
// and dropped.
struct SnapshotReports final : IProgressSink
{
    std::vector<std::pair<int, int>> values;
    bool Report(double) override { return true; }
    // Both counts are narrowed to int. The snapshot tests expect small pairs such as {0, 1} then
    // {1, 1} for one store or restore.
    bool Report(std::int64_t done, std::int64_t total) override
    {
        values.emplace_back(static_cast<int>(done), static_cast<int>(total));
        return true;
    }
};

// Opens the given profile bytes under a file name and returns the profile's description text. The
// tests compare it with the project's input profile text.
std::string Description(const std::vector<std::uint8_t>& bytes)
{
    CColorProfile profile = OpenProfile(bytes, "described.icm");
    std::string text;
    profile.GetDescription(text);
    return text;
}

// The raw bytes of a profile, or an empty vector for null. This lets a present profile and an
// absent one both be compared with EXPECT_EQ.
std::vector<std::uint8_t> ProfileBytes(const CColorProfile* profile)
{
    std::vector<std::uint8_t> bytes;
    if (profile != nullptr)
        profile->GetProfileBytes(bytes);
    return bytes;
}

// A gradation document whose effect shows: levels with gamma 2.
CGrayCalibDoc GammaDoc(double gamma = 2.0)
{
    // A default document. The unload test expects InGamma to read 1.0 once the documents are
    // dropped, so 2.0 (or the given value) makes the gradation step change the picture.
    CGrayCalibDoc doc;
    doc.GetParams().InGamma = gamma;
    return doc;
}

// Each test gets a fresh project with the fixture's view, shell, print dialogs and the three
// project profiles set.
class ProjectManageTest : public ProjectFixture
{
protected:
    // m_probe keeps a raw pointer to the object whose ownership moves into m_project. It is valid
    // only while m_project owns it; WorkFilesAreRemovedWithTheProject resets both together.
    ProjectManageTest()
    {
        auto probe = std::make_unique<ProjectProbe>();
        m_probe = probe.get();
        m_project = std::move(probe);
        m_project->SetImageView(&m_view);
        m_project->SetShell(&m_shell);
        m_project->SetPrintDialogs(&m_printDialogs);
        // All three profiles are given. ProjectProfilesNeedAllThree shows that a null one makes
        // this return false and leaves no input profile.
        EXPECT_TRUE(m_project->SetProjectProfiles(&m_monitor, &m_working, &m_input));
    }

    // Loads a fresh 300 x 200 gradient and returns a copy of its pixels.
    CRGBImage LoadGradient(const std::string& name = "a.tif",
                           const std::vector<std::uint8_t>& profile = {})
    {
        // m_path keeps the file's path for later checks against the current record and for
        // removal.
        m_path = AddTiff(name, 300, 200, profile);
        Load(m_path);
        // The return type is a value, so the caller gets a copy that later steps on the working
        // image do not change.
        return m_project->GetWorkingImage();
    }

    // The work folder's snapshot files.
    std::vector<std::string> SnapshotFiles() const
    {
        // Collects the paths in the application temp folder whose names start with "PMS". The
        // tests expect eight of them while a project exists: one per snapshot index 0 to 7.
        std::vector<std::string> files;
        for (const auto& item : std::filesystem::directory_iterator(GetAppTempFolder()))
        {
            const std::string name = item.path().filename().string();
            if (name.starts_with("PMS"))
                files.push_back(item.path().string());
        }
        return files;
    }

    // Aliases the object owned by m_project, with the protected members reachable.
    ProjectProbe* m_probe = nullptr;
    // Path of the file loaded last by LoadGradient.
    std::string m_path;
};

} // namespace

// ---- Loading

TEST_F(ProjectManageTest, LoadTakesTheEmbeddedProfileAndAppliesOnlyItsToneCurves)
{
    // The wide profile is embedded in the TIFF, so the loader must take it instead of the default
    // input profile.
    const std::vector<std::uint8_t> wide = WideProfileBytes();
    const CRGBImage loaded = LoadGradient("wide.tif", wide);

    // The description and the bytes must both be the embedded profile's.
    EXPECT_EQ(m_project->GetInputProfileText(), Description(wide));
    EXPECT_EQ(ProfileBytes(m_project->GetInputProfile()), wide);
    // A fresh load sits at step 0 with dirty step 0. The last view update is true, which the drop
    // tests contrast with false when the image goes away.
    EXPECT_EQ(m_project->GetCurrentStep(), 0);
    EXPECT_EQ(m_project->GetDirtyStep(), 0);
    EXPECT_TRUE(m_project->IsImageReady());
    EXPECT_EQ(m_project->GetCurrentRecord().m_path, m_path);
    EXPECT_TRUE(m_project->GetRawThumbnail().IsEmpty()); // no RAW data
    ASSERT_FALSE(m_view.updates.empty());
    EXPECT_TRUE(m_view.updates.back());

    // Linear RGB in the image's own primaries: each channel through its tone
    // table alone, no matrix mixing the channels.
    CRGBImage source = GradientImage(300, 200);
    // The raw gradient holds the device values that were written to the file; the working image
    // holds what the load made of them.
    CRGBImage working = m_project->GetWorkingImage();
    const CRGBGammaTable& trc = m_project->GetInputTRC();
    // Four sample points, including both corners. Each working channel must equal its own
    // channel's tone table entry at the device value: at (150, 100), linear.r is trc[0] at
    // device.r, with no contribution from g or b.
    for (const auto& [x, y] : {std::pair{0, 0}, {150, 100}, {299, 199}, {37, 181}})
    {
        const RGB16 device = PixelAt(source, x, y);
        const RGB16 linear = PixelAt(working, x, y);
        EXPECT_EQ(linear.r, trc[0].GetEntries()[device.r]) << x << "," << y;
        EXPECT_EQ(linear.g, trc[1].GetEntries()[device.g]) << x << "," << y;
        EXPECT_EQ(linear.b, trc[2].GetEntries()[device.b]) << x << "," << y;
    }

    // Snapshot 0 holds the loaded image: a restart brings it back.
    ASSERT_TRUE(m_probe->StoreBaseSnapshot());
    // Overwrites the working image with the unconverted gradient. The restart can then equal the
    // loaded image only if it reads snapshot 0 from its file rather than keeping memory.
    m_project->GetWorkingImage() = GradientImage(300, 200);
    m_project->ProcessToStep(0, kCompareAfter, true);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
}

TEST_F(ProjectManageTest, SnapshotZeroIsWrittenOnlyWhenAStepChangesTheImage)
{
    const CRGBImage loaded = LoadGradient();
    // Size of snapshot 0's file, or -1 when stat fails. This tells "exists but empty" (0) from
    // "absent" (-1).
    const auto written = [&] {
        struct stat info
        {};
        return ::stat(m_probe->m_snapshots[0].GetPath().c_str(), &info) == 0 ? info.st_size
                                                                               : off_t{-1};
    };
    // Nothing on the way to the first picture; the image still knows its size.
    EXPECT_EQ(written(), 0);
    // Even with nothing written, the project still reports step 0's size as the loaded 300 x 200.
    int width = 0;
    int height = 0;
    ASSERT_TRUE(m_project->GetStepImageSize(0, width, height));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);

    // Steps that change nothing, compare modes and restarts need no file.
    m_project->ProcessToStep(7, kCompareBefore, false);
    m_project->ProcessToStep(3, kCompareAfter, true);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    EXPECT_EQ(written(), 0);

    // The first step that runs writes the loaded image first, and going
    // back finds it.
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    // The committed gamma makes step 4 change the image, so snapshot 0 has to be written before it
    // runs.
    m_project->CommitGrayCalibDoc(GammaDoc());
    m_project->ProcessToStep(4, kCompareAfter, false);
    // 300 x 200 pixels at six bytes each, plus eight more bytes: 8 + 360000 = 360008.
    EXPECT_EQ(written(), 8 + 300 * 200 * 6);
    const CRGBImage atFour = m_project->GetWorkingImage();
    EXPECT_FALSE(SameImage(atFour, loaded));
    // Compare mode before shows snapshot 0, read back from the file just written.
    m_project->SetCompareMode(kCompareBefore);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    m_project->SetCompareMode(kCompareAfter);
    // A restart returns to snapshot 0. No message is raised along the way.
    m_project->ProcessToStep(0, kCompareAfter, true);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    EXPECT_TRUE(m_messages.messages.empty());

    // A new image is the new snapshot 0, written again only when needed.
    const CRGBImage other = LoadGradient("b.tif", WideProfileBytes());
    EXPECT_FALSE(SameImage(other, loaded));
    // Going to step 4 and back must land on the new image, not on the first file's snapshot.
    m_project->ProcessToStep(4, kCompareAfter, false);
    m_project->ProcessToStep(0, kCompareAfter, false);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), other));
}

TEST_F(ProjectManageTest, ASnapshotZeroThatCannotBeWrittenDropsTheImageWhenAStepNeedsIt)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    LoadGradient();
    // Makes step 4 change the picture, so it needs snapshot 0 written first.
    m_project->CommitGrayCalibDoc(GammaDoc());
    // The file can be read but not written.
    platform::File readOnly;
    // The handle is opened read-only and moved into snapshot 0, replacing the handle it had.
    // Writing snapshot 0 then fails while reading still works.
    ASSERT_TRUE(readOnly.OpenRead(m_probe->m_snapshots[0].GetPath()));
    m_probe->m_snapshots[0].GetFile() = std::move(readOnly);

    // The store fails, so the project drops its image (step -1, empty) and shows exactly one
    // kStrSnapshotFailed message.
    m_project->ProcessToStep(4, kCompareAfter, false);
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    ASSERT_EQ(m_messages.messages.size(), 1u);
    EXPECT_EQ(m_messages.messages[0].stringId, kStrSnapshotFailed);
}

TEST_F(ProjectManageTest, LoadWithoutEmbeddedProfileTakesTheDefaultInputProfile)
{
    LoadGradient("plain.tif");
    // With no embedded profile, the input profile's bytes equal the default input profile m_input.
    EXPECT_EQ(ProfileBytes(m_project->GetInputProfile()), ProfileBytes(&m_input));
    // The description must match the one read from SRGBProfileBytes().
    EXPECT_EQ(m_project->GetInputProfileText(), Description(SRGBProfileBytes()));
}

TEST_F(ProjectManageTest, ImageDescriptionByFileType)
{
    struct Case
    {
        const char* name;
        // One writer for each format. Each takes the path, the image, the profile bytes (empty
        // here) and the resolution.
        void (*write)(const std::string&, CRGBImage&, const std::vector<std::uint8_t>&, float);
        const char* text;
    };
    const Case cases[] = {
        {"a16.tif", &WriteTiff16, "TIFF(16bit) 300x200"},
        {"a8.tif", &WriteTiff8, "TIFF(8bit) 300x200"},
        {"a.jpg", &WriteJpeg, "JPEG 300x200"},
    };
    for (const Case& c : cases)
    {
        const std::string path = m_dir.File(c.name);
        CRGBImage image = GradientImage(300, 200);
        // Written at 300 dpi, which GetImageDPI must report back for every format.
        c.write(path, image, {}, 300.0f);
        CImageFileInfo entry;
        // ReadInfo answers 1 on success. The entry is appended at index GetCount(), the end of the
        // list, before it is loaded.
        ASSERT_EQ(entry.ReadInfo(path), 1) << c.name;
        ASSERT_TRUE(m_project->AddFile(entry, m_project->GetCount()));
        Load(path);
        std::string text;
        // The format text joins the type, the bit depth for TIFF, and width x height, e.g.
        // "TIFF(8bit) 300x200".
        m_project->GetImageFormatText(text);
        EXPECT_EQ(text, c.text);
        m_project->GetImageName(text);
        EXPECT_EQ(text, c.name);
        EXPECT_DOUBLE_EQ(m_project->GetImageDPI(), 300.0) << c.name;
    }
}

TEST_F(ProjectManageTest, NothingLoadedGivesEmptyAnswers)
{
    // Starts non-empty so the test shows the getters clear the string rather than leaving it.
    std::string text = "x";
    m_project->GetImageFormatText(text);
    EXPECT_TRUE(text.empty());
    m_project->GetImageName(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(m_project->GetImageDPI(), 0.0);
    EXPECT_FALSE(m_project->IsImageReady());
    int width = 0;
    int height = 0;
    EXPECT_FALSE(m_project->GetRawImageSize(width, height));
    int temperature = 0;
    int tint = 0;
    EXPECT_FALSE(m_project->GetAsShotWhiteBalance(&temperature, &tint));
    EXPECT_EQ(m_project->GetRawData(), nullptr);
    // With no preview document the tile size is 256 x 256.
    // PreviewDocumentIsAPreparedCloneAndSetsTheTile shows the same default after the preview is
    // cleared.
    m_project->GetTileSize(width, height);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
}

TEST_F(ProjectManageTest, LoadReportsFractionsAndPassesTheLoadersCancel)
{
    // cancelAt stays -1, so every load report is accepted.
    Reports reports;
    m_project->m_imageLoadSlot = reports.Slot();
    LoadGradient();
    // At least a start and an end report, 0.0 and 1.0, with every value in between kept within [0,
    // 1].
    ASSERT_GE(reports.values.size(), 2u);
    EXPECT_EQ(reports.values.front(), 0.0);
    EXPECT_EQ(reports.values.back(), 1.0);
    for (double v : reports.values)
    {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }

    // The loader's first line report is answered with 0: the picture shown
    // before stays.
    const CRGBImage shown = m_project->GetWorkingImage();
    const std::string other = AddTiff("other.tif", 400, 300);
    Reports cancelling;
    // Report 0 is accepted and report 1, the loader's first line report, is refused.
    cancelling.cancelAt = 1;
    m_project->m_imageLoadSlot = cancelling.Slot();
    // CancelWatch wraps the load slot and records whether the load was cancelled through it.
    CancelWatch watch(m_project->m_imageLoadSlot);
    // A cancelled load returns 0 but keeps step 0 and the pixels shown before. The entry's m_error
    // stays 0, unlike the broken file below, where it becomes 1.
    EXPECT_EQ(m_project->LoadImage(Entry(other), false, watch.Watched()), 0);
    EXPECT_TRUE(watch.Cancelled());
    EXPECT_EQ(m_project->GetCurrentStep(), 0);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), shown));
    EXPECT_EQ(Entry(other).m_error, 0); // a cancel is no load error
    // Clears the slot before the local sinks go out of scope.
    m_project->m_imageLoadSlot = {};
}

// A load that fails - a file refused before the working image is taken (its
// header unreadable), or one stopped once its decode had taken it - leaves
// the picture shown as it was: its step, its pixels (read again from its
// file, or from its step's snapshot, where the loader had taken them), its
// input profile, its snapshots and the documents. Without a picture shown
// there is none after it either.
TEST_F(ProjectManageTest, AFailedLoadKeepsThePictureShownAndTheDocuments)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    const std::string broken = AddTiff("broken.tif", 300, 200);
    // The file stays in the list but its content is no longer a TIFF, so its header cannot be
    // read.
    testsupport::WriteTextFile(broken, "not a TIFF any more");
    // With nothing shown before, the failed load leaves no picture, step and dirty step at -1, and
    // the entry's m_error at 1.
    EXPECT_EQ(m_project->LoadImage(Entry(broken), false), 0);
    EXPECT_EQ(Entry(broken).m_error, 1);
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_EQ(m_project->GetDirtyStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    EXPECT_FALSE(m_project->IsImageReady());

    // Its own profile: the one of the other file (the default input
    // profile) must not stay behind.
    const CRGBImage loaded = LoadGradient("shown.tif", WideProfileBytes());
    const std::string inputText = m_project->GetInputProfileText();
    // A committed document the failed loads must not reset; it is checked as InGamma 1.7.
    m_project->CommitGrayCalibDoc(GammaDoc(1.7));
    const std::string other = AddTiff("other.tif", 400, 300);
    struct Case
    {
        const char* name;
        int step;
        bool stopped; // else the broken file
    };
    const Case cases[] = {
        {"a header unreadable, the picture unprocessed", 0, false},
        {"stopped after the decode took it, the picture unprocessed", 0, true},
        {"a header unreadable, the picture at step 4", 4, false},
        {"stopped after the decode took it, the picture at step 4", 4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the picture at the case's step before the load is tried.
        m_project->ProcessToStep(c.step, kCompareAfter, false);
        ASSERT_EQ(m_project->GetCurrentStep(), c.step);
        const CRGBImage before = m_project->GetWorkingImage();
        const int dirty = m_project->GetDirtyStep();
        // stopped: the second report of the other file's load is refused, once its decode has
        // taken the working image. Otherwise the broken file fails at its header.
        if (c.stopped)
        {
            Reports stopping;
            stopping.cancelAt = 1;
            CancelWatch watch(stopping.Slot());
            EXPECT_EQ(m_project->LoadImage(Entry(other), false, watch.Watched()), 0);
            EXPECT_TRUE(watch.Cancelled());
        }
        else
        {
            EXPECT_EQ(m_project->LoadImage(Entry(broken), false), 0);
        }
        // The picture shown keeps its record, step, dirty step, input profile, pixels and
        // documents.
        EXPECT_TRUE(m_project->IsImageReady());
        EXPECT_EQ(m_project->GetCurrentStep(), c.step);
        EXPECT_EQ(m_project->GetDirtyStep(), dirty);
        EXPECT_EQ(m_project->GetCurrentRecord().m_path, m_path);
        EXPECT_EQ(m_project->GetInputProfileText(), inputText);
        EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), before));
        EXPECT_DOUBLE_EQ(m_project->GetGrayCalibDoc().GetParams().InGamma, 1.7);
        // Its snapshots are its own still: back to the start is the file's
        // picture.
        m_project->ProcessToStep(0, kCompareAfter, true);
        EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    }
    // A refused header and a cancel both pass without a message.
    EXPECT_TRUE(m_messages.messages.empty());
}

// ---- Steps and snapshots

TEST_F(ProjectManageTest, WithEveryStepDisabledTheLoadedImageStays)
{
    const CRGBImage loaded = LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc());
    // Without a policy in scope every step is disabled, so for each target from 0 to kStepCount
    // the last enabled step is 0.
    for (int step = 0; step <= CProjectManage::kStepCount; ++step)
        EXPECT_EQ(m_project->FindLastEnabledStep(step), 0);

    // The current step moves to 4 and the compare mode is taken, yet the pixels stay the loaded
    // ones because no step runs.
    m_project->ProcessToStep(4, kCompareAfter, false);
    EXPECT_EQ(m_project->GetCurrentStep(), 4);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    m_project->ProcessToStep(7, kCompareBefore, false);
    EXPECT_EQ(m_project->GetCompareMode(), kCompareBefore);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    m_project->ProcessToStep(2, kCompareAfter, true);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));

    // All zero: with restart and limit 7, and for the batch, no step is flagged.
    std::array<int, 7> flags{};
    m_project->GetStepsToProcess(true, 7, flags);
    EXPECT_EQ(flags, (std::array<int, 7>{}));
    m_project->GetBatchStepFlags(flags);
    EXPECT_EQ(flags, (std::array<int, 7>{}));
}

TEST_F(ProjectManageTest, StepsRunInSlotOrderAndEarlierStepsComeBackFromTheirSnapshots)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    const CRGBImage loaded = LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc());

    std::vector<int> order;
    // std::array keeps the seven recorders at fixed addresses for as long as the slots hold them.
    std::array<StepOrder, 7> recorders;
    for (int i = 0; i < 7; ++i)
    {
        StepOrder& recorder = recorders[static_cast<std::size_t>(i)];
        recorder.order = &order;
        // Slot index i belongs to step i + 1.
        recorder.slot = i + 1;
        m_project->m_stepSlots[static_cast<std::size_t>(i)] = recorder;
    }
    // Snapshot stores and restores report counts, which these sinks record as pairs.
    SnapshotReports stores;
    m_project->m_snapshotStoreSlot = stores;
    SnapshotReports restores;
    m_project->m_snapshotRestoreSlot = restores;

    m_project->ProcessToStep(3, kCompareAfter, false);
    // Slot 1 has no RAW data to work on and is passed by.
    EXPECT_EQ(order, (std::vector<int>{2, 3})); // no RAW data: slot 1 is passed by
    EXPECT_EQ(m_project->GetCurrentStep(), 3);
    EXPECT_EQ(m_project->GetDirtyStep(), 3);
    // Two stores, each reported as 0 of 1 and then 1 of 1.
    EXPECT_EQ(stores.values, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {0, 1}, {1, 1}}));
    const CRGBImage atThree = m_project->GetWorkingImage();

    m_project->ProcessToStep(4, kCompareAfter, false);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));
    const CRGBImage atFour = m_project->GetWorkingImage();
    // atThree and atFour differ because the committed gamma works in step 4.
    EXPECT_FALSE(SameImage(atFour, atThree)); // the gamma shows

    m_project->ProcessToStep(7, kCompareAfter, false);
    // Only the steps after 4 run; 2, 3 and 4 are not run again.
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m_project->GetDirtyStep(), 7);

    // Back and forth between steps whose snapshots are valid: read back,
    // nothing runs again.
    restores.values.clear();
    m_project->ProcessToStep(3, kCompareAfter, false);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), atThree));
    // A restore reports 0 of 1 at its start and 1 of 1 at its end.
    EXPECT_EQ(restores.values.front(), (std::pair{0, 1}));
    EXPECT_EQ(restores.values.back(), (std::pair{1, 1}));
    m_project->ProcessToStep(4, kCompareAfter, false);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), atFour));
    m_project->ProcessToStep(0, kCompareAfter, false);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    // Still six entries: moving between steps with valid snapshots runs no step, and the dirty
    // step stays 7.
    EXPECT_EQ(order.size(), 6u);
    EXPECT_EQ(m_project->GetDirtyStep(), 7);

    // A restart runs the chain again from snapshot 0.
    order.clear();
    // restart = true discards the step snapshots as a source and runs steps 2 to 4 again from
    // snapshot 0. The equal result shows the chain gives the same pixels each time.
    m_project->ProcessToStep(4, kCompareAfter, true);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), atFour));

    // Empties every slot so no Progress keeps a sink that goes out of scope with this test.
    for (Progress& slot : m_project->m_stepSlots)
        slot = {};
    m_project->m_snapshotStoreSlot = {};
    m_project->m_snapshotRestoreSlot = {};
}

TEST_F(ProjectManageTest, CompareModeShowsSnapshotZeroOrTheResult)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    const CRGBImage loaded = LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc());
    m_project->ProcessToStep(4, kCompareAfter, false);
    const CRGBImage atFour = m_project->GetWorkingImage();

    // Switching the compare mode must make the view relayout exactly once.
    const int relayouts = m_view.relayouts;
    m_project->SetCompareMode(kCompareBefore);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    EXPECT_EQ(m_view.relayouts, relayouts + 1);
    m_project->SetCompareMode(kCompareAfter);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), atFour));

    // A preview document is prepared on the result, and snapshot 0 stays
    // in view.
    m_project->SetCompareMode(kCompareBefore);
    // A preview document set in compare mode before is still prepared, which fills its tone table.
    // The picture in view stays snapshot 0.
    CGrayCalibDoc preview = GammaDoc(0.5);
    m_project->SetPreviewDoc(&preview);
    EXPECT_FALSE(static_cast<CGrayCalibDoc*>(m_project->GetPreviewDoc())->GetToneTable().IsEmpty());
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    m_project->DeletePreviewDoc();
    m_project->SetCompareMode(kCompareAfter);

    // The target equal to the current step changes only the compare mode.
    m_project->ProcessToStep(4, kCompareBefore, false);
    EXPECT_EQ(m_project->GetCompareMode(), kCompareBefore);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));

    // From compare mode 1 the steps still work on the result.
    m_project->ProcessToStep(5, kCompareAfter, false);
    EXPECT_EQ(m_project->GetCurrentStep(), 5);
    m_project->ProcessToStep(4, kCompareAfter, false);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), atFour));
}

// In compare mode 1 the view shows snapshot 0, which no preview document
// changes: a panel's changes there leave that picture alone, and a document
// whose preparation reads no pixels (the filter) is prepared without the
// working image being changed at all, so that what is kept of it (the
// filter's lightness) stays.
TEST_F(ProjectManageTest, InCompareModeOneAChangeOfThePreviewDocumentLeavesThePicture)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    const CRGBImage loaded = LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc());
    // Stops just before the filter step and shows snapshot 0, with the committed gamma in the
    // result.
    m_project->ProcessToStep(CProjectManage::kStepFilter - 1, kCompareBefore, false);
    ASSERT_EQ(m_project->GetCompareMode(), kCompareBefore);
    ASSERT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));

    CFilterDoc filter;
    CGrayCalibDoc gamma = GammaDoc(0.5);
    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a filter radius", [&] { filter.GetParams().Radius = 30; }},
        {"another radius", [&] { filter.GetParams().Radius = 200; }},
        {"an amount", [&] { filter.GetParams().Amount = 300; }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        // The generation counts changes to the working image. An equal value shows the filter's
        // preparation left it untouched.
        const std::uint64_t generation = m_project->GetWorkingGeneration();
        const std::size_t updates = m_view.updates.size();
        const int rebuilds = m_view.rebuilds;
        change.change();
        m_project->SetPreviewDoc(&filter);
        EXPECT_EQ(m_project->GetWorkingGeneration(), generation);
        EXPECT_EQ(m_view.updates.size(), updates);
        // Each change asks the view for one rebuild, with no image update, and the picture stays
        // snapshot 0.
        EXPECT_EQ(m_view.rebuilds, rebuilds + 1);
        EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    }

    // A document prepared from the pixels still gets the result of the
    // steps before it, and snapshot 0 comes back.
    const std::size_t updates = m_view.updates.size();
    // The gamma document's preparation needs the pixels, so it gets its table from the result of
    // the steps before it, while the view keeps snapshot 0 and gets no update.
    m_project->SetPreviewDoc(&gamma);
    EXPECT_FALSE(static_cast<CGrayCalibDoc*>(m_project->GetPreviewDoc())->GetToneTable().IsEmpty());
    EXPECT_EQ(m_view.updates.size(), updates);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));

    // Showing the result, a change has the view make its picture again,
    // tile by tile over the one it shows.
    m_project->SetCompareMode(kCompareAfter);
    const std::size_t shown = m_view.updates.size();
    const int rebuilds = m_view.rebuilds;
    // Showing the result, a filter change again gives exactly one rebuild and no image update.
    m_project->SetPreviewDoc(&filter);
    EXPECT_EQ(m_view.updates.size(), shown);
    EXPECT_EQ(m_view.rebuilds, rebuilds + 1);
    m_project->DeletePreviewDoc();
}

TEST_F(ProjectManageTest, ACancelledStepLeavesTheLastFinishedStep)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc());
    m_project->ProcessToStep(3, kCompareAfter, false);
    const CRGBImage atThree = m_project->GetWorkingImage();

    // The gradation step's own first report is answered with 0.
    Reports cancelling;
    cancelling.cancelAt = 1;
    m_project->m_stepSlots[3] = cancelling.Slot();
    // Steps 4 to 6 are asked for, but step 4 is cancelled, so step 3's result and dirty step 3
    // remain. A cancel raises no message.
    m_project->ProcessToStep(6, kCompareAfter, false);
    // Cleared before the local sink goes out of scope, which also lets the next run go through.
    m_project->m_stepSlots[3] = {};
    EXPECT_EQ(m_project->GetCurrentStep(), 3);
    EXPECT_EQ(m_project->GetDirtyStep(), 3);
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), atThree));
    EXPECT_TRUE(m_messages.messages.empty());

    // Without the cancel the chain goes on from there.
    m_project->ProcessToStep(6, kCompareAfter, false);
    EXPECT_EQ(m_project->GetCurrentStep(), 6);
    EXPECT_FALSE(SameImage(m_project->GetWorkingImage(), atThree));
}

TEST_F(ProjectManageTest, ACommitBeyondTheCurrentStepIsRecomputedFromTheDirtyStep)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    LoadGradient();
    // All steps have run, so the dirty step is 7 before the commit.
    m_project->ProcessToStep(7, kCompareAfter, false);
    // A gradation commit lowers the dirty step to 3, the step before the gradation step, even
    // though the current step is 7.
    m_project->CommitGrayCalibDoc(GammaDoc());
    EXPECT_EQ(m_project->GetDirtyStep(), 3);
    // Going to 6 must recompute from the step 3 snapshot with the new document.
    m_project->ProcessToStep(6, kCompareAfter, false);
    const CRGBImage recomputed = m_project->GetWorkingImage();

    // The same documents on a fresh load.
    m_project->ProcessToStep(6, kCompareAfter, true);
    EXPECT_TRUE(SameImage(recomputed, m_project->GetWorkingImage()));
}

TEST_F(ProjectManageTest, AnalysisIsMadeWhenTheColourStepsAreEntered)
{
    LoadGradient();
    // Sums a histogram's bins. The sampled pixel count is the expected sum where every sample
    // lands in one bin.
    auto total = [](const std::vector<std::uint32_t>& bins) {
        std::uint64_t sum = 0;
        for (std::uint32_t v : bins)
            sum += v;
        return sum;
    };
    // 300 x 200 samples every 4th pixel of every 4th row: 75 x 50.
    m_project->ProcessToStep(3, kCompareAfter, false);
    EXPECT_EQ(total(m_project->GetGrayHistogram()), 75u * 50u);
    m_project->ProcessToStep(4, kCompareAfter, false);
    // Only a positive count is required of the hue histogram and hue bins. Lightness and chroma
    // must hold all 3750 samples.
    EXPECT_GT(total(m_project->GetHueHistogram()), 0u);
    m_project->ProcessToStep(5, kCompareAfter, false);
    EXPECT_EQ(total(m_project->GetLightnessBins()), 75u * 50u);
    EXPECT_EQ(total(m_project->GetChromaBins()), 75u * 50u);
    EXPECT_GT(total(m_project->GetHueBins()), 0u);
}

TEST_F(ProjectManageTest, ADamagedSnapshotDropsTheImageWithAMessage)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc());
    m_project->ProcessToStep(4, kCompareAfter, false);
    // Something the drop must clear, checked through GetAfterPreview below.
    m_probe->m_afterPreview = std::make_unique<CImageEx>();

    const std::vector<std::string> files = SnapshotFiles();
    // One file per snapshot 0 to 7. Each is cut to 100 bytes, so none can be read back whole.
    ASSERT_EQ(files.size(), 8u);
    for (const std::string& file : files)
        ASSERT_EQ(::truncate(file.c_str(), 100), 0);

    // Going back to step 2 needs a snapshot, which fails. Step and dirty step become -1, the image
    // and the after preview are dropped, and one kStrSnapshotFailed message is raised.
    m_project->ProcessToStep(2, kCompareAfter, false);
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_EQ(m_project->GetDirtyStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    EXPECT_EQ(m_project->GetAfterPreview(), nullptr);
    ASSERT_EQ(m_messages.messages.size(), 1u);
    EXPECT_EQ(m_messages.messages[0].stringId, kStrSnapshotFailed);
    ASSERT_FALSE(m_view.updates.empty());
    // The last view update is false, telling the view no image remains.
    EXPECT_FALSE(m_view.updates.back());

    // Nothing more happens without an image.
    m_project->ProcessToStep(5, kCompareAfter, false);
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_EQ(m_messages.messages.size(), 1u);
}

TEST_F(ProjectManageTest, SnapshotsRoundTripAndRefuseWhatTheyDoNotHold)
{
    const CRGBImage loaded = LoadGradient();
    ASSERT_TRUE(m_probe->StoreBaseSnapshot());
    // Index 5 has not been stored yet, index 8 is past the eight snapshots, and -1 is refused for
    // storing.
    EXPECT_FALSE(m_probe->RestoreSnapshot(5, {})); // never stored
    EXPECT_FALSE(m_probe->RestoreSnapshot(8, {}));
    EXPECT_FALSE(m_probe->StoreSnapshot(-1, {}));

    SnapshotReports reports;
    // A store records the image's width and height in the snapshot alongside the file.
    ASSERT_TRUE(m_probe->StoreSnapshot(5, reports));
    EXPECT_EQ(m_probe->m_snapshots[5].m_width, 300);
    EXPECT_EQ(m_probe->m_snapshots[5].m_height, 200);
    // A smaller image over a larger one leaves a file of exactly its size.
    m_project->GetWorkingImage() = GradientImage(30, 20);
    ASSERT_TRUE(m_probe->StoreSnapshot(5, {}));
    struct stat info
    {};
    ASSERT_EQ(::stat(m_probe->m_snapshots[5].GetPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 8 + 30 * 20 * 6);
    m_project->GetWorkingImage() = CRGBImage();
    ASSERT_TRUE(m_probe->RestoreSnapshot(5, {}));
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), GradientImage(30, 20)));
    // Snapshot 0 is untouched by the stores to index 5.
    ASSERT_TRUE(m_probe->RestoreSnapshot(0, {}));
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
}

// ---- Documents

TEST_F(ProjectManageTest, CommitsLowerTheDirtyStepOnlyForADifferentDocument)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    LoadGradient();
    // slot is the document's step. expectedDirty is the step before it when the changed document
    // differs, or 7 when the commit counts as equal.
    struct Case
    {
        int slot;
        void (*commitChanged)(CProjectManage&);
        int expectedDirty;
    };
    const Case cases[] = {
        {1,
         [](CProjectManage& p) {
             // Exposure raised by 10, so the DNG document differs and dirty drops to step 0.
             CDNGParamDoc doc = p.GetDNGParamDoc();
             doc.GetParams().Exposure += 10;
             p.CommitDNGParamDoc(doc);
         },
         0},
        // A chart document whose title alone differs is equal; one whose
        // tables differ is committed.
        {2,
         [](CProjectManage& p) {
             CChartDoc doc = p.GetChartDoc();
             // Only the title differs, which the project counts as equal, so dirty stays 7 and the
             // project is not marked modified.
             doc.SetTitle("other");
             p.CommitChartDoc(doc);
         },
         7},
        {2,
         [](CProjectManage& p) {
             CChartDoc doc = p.GetChartDoc();
             // One reference value of the chart changes, so the tables differ and dirty drops to
             // 1.
             doc.GetParams().colorChartReference.SetAt(0, 0, CCIEXYZ(20.0, 21.0, 22.0));
             p.CommitChartDoc(doc);
         },
         1},
        {3,
         [](CProjectManage& p) {
             CTrimmingDoc doc = p.GetTrimmingDoc();
             doc.GetTrimRecord().SizeDPI += 50;
             p.CommitTrimmingDoc(doc);
         },
         2},
        {4, [](CProjectManage& p) { p.CommitGrayCalibDoc(GammaDoc(1.5)); }, 3},
        {5,
         [](CProjectManage& p) {
             CColorCalibDoc doc = p.GetColorCalibDoc();
             // Calibration data is copied out, changed and set back, since the offset is changed
             // through a copy here.
             CColorCalibData data = doc.GetCalibData();
             data.Offset += 5.0;
             doc.SetCalibData(data);
             p.CommitColorCalibDoc(doc);
         },
         4},
        {6,
         [](CProjectManage& p) {
             CColorChangeDoc doc = p.GetColorChangeDoc();
             // The same pattern with entry 0: read, raise HendouEffectK by 0.5, write back.
             CLChRange entry = doc.GetEntry(0);
             entry.HendouEffectK += 0.5;
             doc.SetEntry(0, entry);
             p.CommitColorChangeDoc(doc);
         },
         5},
        {7,
         [](CProjectManage& p) {
             CFilterDoc doc = p.GetFilterDoc();
             doc.GetParams().Threshold += 3;
             p.CommitFilterDoc(doc);
         },
         6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slot);
        // Through step 0, since a target equal to the current step only
        // sets the compare mode.
        m_project->ProcessToStep(0, kCompareAfter, false);
        m_project->ProcessToStep(7, kCompareAfter, false);
        ASSERT_EQ(m_project->GetDirtyStep(), 7);
        // Cleared so the flag below shows whether this commit alone marked the project.
        m_project->SetModified(false);

        // The project's own document again: nothing changes.
        CBaseDoc* own = m_project->GetDoc(c.slot);
        ASSERT_NE(own, nullptr);
        // Commits an unchanged copy of each slot's own document. Equal documents must leave dirty
        // at 7 and the project unmodified.
        switch (c.slot)
        {
        case 1:
            m_project->CommitDNGParamDoc(CDNGParamDoc(m_project->GetDNGParamDoc()));
            break;
        case 2:
            m_project->CommitChartDoc(CChartDoc(m_project->GetChartDoc()));
            break;
        case 3:
            m_project->CommitTrimmingDoc(CTrimmingDoc(m_project->GetTrimmingDoc()));
            break;
        case 4:
            m_project->CommitGrayCalibDoc(CGrayCalibDoc(m_project->GetGrayCalibDoc()));
            break;
        case 5:
            m_project->CommitColorCalibDoc(CColorCalibDoc(m_project->GetColorCalibDoc()));
            break;
        case 6:
            m_project->CommitColorChangeDoc(CColorChangeDoc(m_project->GetColorChangeDoc()));
            break;
        default:
            m_project->CommitFilterDoc(CFilterDoc(m_project->GetFilterDoc()));
            break;
        }
        EXPECT_EQ(m_project->GetDirtyStep(), 7);
        EXPECT_FALSE(m_project->IsModified());

        // A clone of the document before the change. Comparing it afterwards shows whether own now
        // holds the committed content.
        const std::unique_ptr<CBaseDoc> before = own->Clone();
        c.commitChanged(*m_project);
        EXPECT_EQ(m_project->GetDirtyStep(), c.expectedDirty);
        // Modified is set exactly when the commit was taken, i.e. when dirty dropped below 7.
        EXPECT_EQ(m_project->IsModified(), c.expectedDirty != 7);
        if (c.expectedDirty != 7)
        {
            EXPECT_FALSE(before->IsEqual(*own)); // copied in
        }
    }
    // Only slots 1 to 7 have documents; 0 and 8 give null.
    EXPECT_EQ(m_project->GetDoc(0), nullptr);
    EXPECT_EQ(m_project->GetDoc(8), nullptr);
}

TEST_F(ProjectManageTest, PreviewDocumentIsAPreparedCloneAndSetsTheTile)
{
    LoadGradient();
    CFilterDoc filter;
    filter.GetParams().Radius = 3;
    const int rebuilds = m_view.rebuilds;
    m_project->SetPreviewDoc(&filter);
    ASSERT_NE(m_project->GetPreviewDoc(), nullptr);
    // The project keeps its own copy: a different address with equal content.
    EXPECT_NE(m_project->GetPreviewDoc(), &filter);
    EXPECT_TRUE(m_project->GetPreviewDoc()->IsEqual(filter));
    // Setting a preview asks the view for one rebuild.
    EXPECT_EQ(m_view.rebuilds, rebuilds + 1);

    int width = 0;
    int height = 0;
    // A filter preview sets the tile size to the filter document's tile constants.
    m_project->GetTileSize(width, height);
    EXPECT_EQ(width, CFilterDoc::kTileWidth);
    EXPECT_EQ(height, CFilterDoc::kTileHeight);

    // Clearing the preview brings the tile width back to 256.
    m_project->SetPreviewDoc(nullptr);
    EXPECT_EQ(m_project->GetPreviewDoc(), nullptr);
    m_project->GetTileSize(width, height);
    EXPECT_EQ(width, 256);
}

TEST_F(ProjectManageTest, StepFlagsFollowTheCurrentStepAndTheLimit)
{
    ScopedStepEditionPolicy policy(StepEditionPolicy::AllStepsEnabled);
    LoadGradient();
    m_project->ProcessToStep(2, kCompareAfter, false);
    std::array<int, 7> flags{};
    // Flag index i is step i + 1. From step 2 without restart, limit 5 flags steps 3 to 5.
    m_project->GetStepsToProcess(false, 5, flags);
    EXPECT_EQ(flags, (std::array<int, 7>{0, 0, 1, 1, 1, 0, 0}));
    // With restart, steps 2 to 5 are flagged; step 1 stays 0 without RAW data.
    m_project->GetStepsToProcess(true, 5, flags);
    EXPECT_EQ(flags, (std::array<int, 7>{0, 1, 1, 1, 1, 0, 0})); // no RAW data for slot 1
    // The batch flags every enabled step from 2 to 7, with no limit.
    m_project->GetBatchStepFlags(flags);
    EXPECT_EQ(flags, (std::array<int, 7>{0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(m_project->FindLastEnabledStep(7), 7);
    // Step 1 is not enabled without RAW data, so the last enabled step up to 1 is 0.
    EXPECT_EQ(m_project->FindLastEnabledStep(1), 0);
}

TEST_F(ProjectManageTest, OutputSettingsMarkTheProjectOnlyWhenTheyChange)
{
    struct Case
    {
        const char* what;
        void (*set)(CProjectManage&, int);
        // current is the value each setting holds on a fresh project; setting it again must not
        // mark the project.
        int current;
    };
    const Case cases[] = {
        {"format", [](CProjectManage& p, int v) { p.SetOutputFormat(v); }, kOutputTiff16},
        {"option", [](CProjectManage& p, int v) { p.SetOutputOption(v); }, 2},
        {"folder",
         [](CProjectManage& p, int v) {
             // v == 0 passes the current folder back, any other value a different folder.
             p.SetOutputFolder(v == 0 ? p.GetOutputFolder() : std::string("/elsewhere/"));
         },
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_project->SetModified(false);
        c.set(*m_project, c.current);
        EXPECT_FALSE(m_project->IsModified());
        // A different value, 1 or the other folder, marks the project modified.
        c.set(*m_project, 1);
        EXPECT_TRUE(m_project->IsModified());
    }
    EXPECT_EQ(m_project->GetOutputFormat(), 1);
    EXPECT_EQ(m_project->GetOutputOption(), 1);
    EXPECT_EQ(m_project->GetOutputFolder(), "/elsewhere/");
}

TEST_F(ProjectManageTest, ParameterFileRoundTripsTheDocuments)
{
    m_project->CommitGrayCalibDoc(GammaDoc(1.25));
    CFilterDoc filter;
    filter.GetParams().Radius = 7;
    // The filter document is committed from a local copy; the project's own document is saved,
    // then reset below.
    m_project->CommitFilterDoc(filter);
    const std::string path = m_dir.File("params.qzp");
    ASSERT_TRUE(m_project->SaveParamFile(path));
    m_project->GetGrayCalibDoc().Reset();
    m_project->GetFilterDoc().Reset();
    // Loading restores both documents' values from the file, while a missing file gives false.
    ASSERT_TRUE(m_project->LoadParamFile(path));
    EXPECT_DOUBLE_EQ(m_project->GetGrayCalibDoc().GetParams().InGamma, 1.25);
    EXPECT_EQ(m_project->GetFilterDoc().GetParams().Radius, 7);
    EXPECT_FALSE(m_project->LoadParamFile(m_dir.File("missing.qzp")));
}

// An export that cannot be written (a read-only share, a full disk, a
// quota) says so, naming the file and the cause; the old file stays and no
// temporary is left.
TEST_F(ProjectManageTest, AParameterExportThatCannotBeWrittenSaysSo)
{
    const std::string path = m_dir.File("params.qzp");
    // The folder path without its last character, as the messages name it.
    const std::string folder = m_dir.Path().substr(0, m_dir.Path().size() - 1);
    const struct
    {
        const char* what;
        // Which call of the replacing write fails, and with which errno, for the scope of the
        // ScopedReplaceFailure.
        platform::ReplaceCall call;
        int err;
        int stringId;
        std::vector<std::string> args;
    } cases[] = {
        {"read-only", platform::ReplaceCall::Create, EROFS, kStrSaveFailedReadOnly, {path, folder}},
        {"full", platform::ReplaceCall::Write, ENOSPC, kStrSaveFailedNoSpace, {path, folder}},
        {"no permission", platform::ReplaceCall::Create, EACCES, kStrSaveFailedNoPermission,
         {path, folder}},
        {"quota", platform::ReplaceCall::Flush, EDQUOT, kStrSaveFailedQuota, {path}},
    };
    // Counts the folder's entries, so a temporary file left behind would show as one more.
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                             std::filesystem::directory_iterator());
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::WriteTextFile(path, "old parameters");
        const auto before = entries();
        m_messages.messages.clear();
        {
            const testsupport::ScopedReplaceFailure failing(c.call, c.err);
            EXPECT_FALSE(m_project->SaveParamFile(path));
        }
        ASSERT_EQ(m_messages.messages.size(), 1u);
        EXPECT_EQ(m_messages.messages[0].stringId, c.stringId);
        EXPECT_EQ(m_messages.messages[0].args, c.args);
        // The old file's content and the entry count are unchanged after the failed save.
        EXPECT_EQ(testsupport::ReadTextFile(path), "old parameters");
        EXPECT_EQ(entries(), before);
        // Removed so the next case starts by writing the old file again.
        std::filesystem::remove(path);
    }
}

// Image saves into a read-only folder (a read-only bind mount) and onto a
// full file system (a filled tmpfs), as 16-bit TIFF, 8-bit TIFF and JPEG,
// from the file's own samples and from the working image: each says so
// once, naming the file and the cause; the file there before is intact and
// nothing else is written.
TEST_F(ProjectManageTest, ImageSavesToAReadOnlyOrFullFolderSaySoAndWriteNothing)
{
    LoadGradient();
    const std::string shareSource = m_dir.File("share-source");
    const std::string share = m_dir.File("share");
    const std::string full = m_dir.File("full");
    // The share is a read-only bind of share-source, which already holds the old files. The tmpfs
    // gets its old files before it is filled.
    for (const std::string& folder : {shareSource, share, full})
        std::filesystem::create_directories(folder);
    for (const char* name : {"out.tif", "out.jpg"})
        testsupport::WriteTextFile(shareSource + "/" + name, "old");
    // The lambda runs with private mounts. check collects failures as text and Require stops when
    // a mount cannot be made.
    const auto run = testsupport::RunWithPrivateMounts([&](testsupport::MountChecks& check) {
        check.Require(testsupport::BindMount(shareSource, share, true, check), "read-only bind");
        // 1 << 20 bytes = 1 MiB of tmpfs. After the old files it is filled, so any further write
        // fails for lack of space.
        check.Require(testsupport::MountTmpfs(full, 1 << 20, check), "tmpfs");
        for (const char* name : {"out.tif", "out.jpg"})
            testsupport::WriteTextFile(full + "/" + name, "old");
        check.Require(testsupport::FillFileSystem(full), "tmpfs filled");
        const struct
        {
            std::string folder;
            int stringId;
        } places[] = {{share, kStrSaveFailedReadOnly}, {full, kStrSaveFailedNoSpace}};
        const struct
        {
            int format;
            const char* name;
        } formats[] = {{kOutputTiff16, "out.tif"}, {kOutputTiff8, "out.tif"}, {kOutputJpeg, "out.jpg"}};
        // First the saves read the file's own samples. After WorkingImageChanged they save the
        // window's image, so both paths are covered: 2 passes x 2 places x 3 formats = 12 saves.
        for (const bool changed : {false, true})
        {
            if (changed)
                m_project->WorkingImageChanged(); // saved from the window's image
            for (const auto& place : places)
            {
                const auto before = std::distance(std::filesystem::directory_iterator(place.folder),
                                                  std::filesystem::directory_iterator());
                for (const auto& f : formats)
                {
                    const std::string path = place.folder + "/" + f.name;
                    const std::string what = path + " format " + std::to_string(f.format) +
                                             (changed ? " (changed)" : " (from the file)");
                    m_messages.messages.clear();
                    // Each save must fail and raise exactly one message, naming the file and the
                    // folder, with the place's cause.
                    check.Expect(!m_project->SaveCorrectedImage(path, f.format, 2), what + ": fails");
                    check.Expect(m_messages.messages.size() == 1 &&
                                     m_messages.messages[0].stringId == place.stringId &&
                                     m_messages.messages[0].args ==
                                         std::vector<std::string>{path, place.folder},
                                 what + ": one message naming the file and its folder");
                    check.Expect(testsupport::ReadTextFile(path) == "old", what + ": the old file stays");
                }
                // The folder holds as many entries as before the three saves, so no temporary or
                // partial file remains.
                check.Expect(std::distance(std::filesystem::directory_iterator(place.folder),
                                           std::filesystem::directory_iterator()) == before,
                             place.folder + ": nothing else is written");
            }
        }
    });
    // The mounts may be unavailable where the test runs; the run then reports a reason and the
    // test is skipped.
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.failures, "");
}

// ---- The list

TEST_F(ProjectManageTest, RemovingTheCurrentEntryDropsTheImage)
{
    LoadGradient();
    const std::string other = AddTiff("other.tif", 300, 200);
    // Both previews are set, so the removal of the current entry can be seen to clear them.
    m_probe->m_beforePreview = std::make_unique<CImageEx>();
    m_probe->m_afterPreview = std::make_unique<CImageEx>();

    // Removing another entry leaves the current image at step 0.
    m_project->RemoveFiles({other});
    EXPECT_EQ(m_project->GetCurrentStep(), 0);
    EXPECT_FALSE(m_project->GetWorkingImage().IsEmpty());

    const std::size_t updates = m_view.updates.size();
    // Removing the current entry drops step, dirty step, pixels, the RAW thumbnail and both
    // previews. It gives exactly one view update, false, and no message.
    m_project->RemoveFiles({m_path});
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_EQ(m_project->GetDirtyStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    EXPECT_TRUE(m_project->GetRawThumbnail().IsEmpty());
    EXPECT_EQ(m_project->GetBeforePreview(), nullptr);
    EXPECT_EQ(m_project->GetAfterPreview(), nullptr);
    ASSERT_EQ(m_view.updates.size(), updates + 1);
    EXPECT_FALSE(m_view.updates.back());
    EXPECT_TRUE(m_messages.messages.empty());
}

TEST_F(ProjectManageTest, RemovalWithoutAViewStillEmptiesTheImage)
{
    LoadGradient();
    // With no view set, removal still empties the image and the step.
    m_project->SetImageView(nullptr);
    m_project->RemoveFiles({m_path});
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
}

TEST_F(ProjectManageTest, UnloadDropsProfilesListImageAndDocuments)
{
    LoadGradient();
    m_project->CommitGrayCalibDoc(GammaDoc(1.8));
    // Unload drops both profiles and the list, resets the documents (gamma 1.8 back to 1.0) and
    // the image, and redraws the view once.
    m_project->UnloadProject();
    EXPECT_EQ(m_project->GetInputProfile(), nullptr);
    EXPECT_EQ(m_project->GetWorkingProfile(), nullptr);
    EXPECT_EQ(m_project->GetCount(), 0u);
    EXPECT_DOUBLE_EQ(m_project->GetGrayCalibDoc().GetParams().InGamma, 1.0);
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    EXPECT_FALSE(m_project->IsImageReady());
    EXPECT_EQ(m_view.redraws, 1);
}

TEST_F(ProjectManageTest, PrintersAreEnumeratedOnce)
{
    FakePrintDialogs dialogs;
    m_project->SetPrintDialogs(&dialogs);
    // The fixture's project already has its printers, so new dialogs cause no enumeration.
    EXPECT_EQ(dialogs.enumerations, 0); // the project has its printers
    ProjectProbe fresh;
    fresh.SetPrintDialogs(&dialogs);
    // A fresh project enumerates once, even when the dialogs are set twice.
    fresh.SetPrintDialogs(&dialogs);
    EXPECT_EQ(dialogs.enumerations, 1);
    EXPECT_NE(fresh.GetPrinters(), nullptr);
}

TEST_F(ProjectManageTest, ProjectProfilesNeedAllThree)
{
    // A null working profile makes the call fail, and neither the input nor the default input
    // profile is set.
    EXPECT_FALSE(m_project->SetProjectProfiles(&m_monitor, nullptr, &m_input));
    EXPECT_EQ(m_project->GetInputProfile(), nullptr);
    EXPECT_EQ(m_project->GetDefaultInputProfile(), nullptr);
    const std::string path = AddTiff("a.tif", 300, 200);
    // Without profiles a load returns 0. Once all three are set, the same file loads.
    EXPECT_EQ(m_project->LoadImage(Entry(path), false), 0);
    EXPECT_TRUE(m_project->SetProjectProfiles(&m_monitor, &m_working, &m_input));
    Load(path);
}

// ---- Saving

TEST_F(ProjectManageTest, ResultGoesBesideAnExistingFileUnderAFreeName)
{
    const std::vector<std::uint8_t> wide = WideProfileBytes();
    LoadGradient("photo.tif", wide);
    const std::string out = m_dir.Path() + "out";
    std::filesystem::create_directory(out);
    // The folder is given without a trailing '/', so the result path must still come out with one
    // separator.
    m_project->SetOutputFolder(out); // without the trailing '/'
    // A file of the source's name already exists there and must not be overwritten.
    testsupport::WriteTextFile(out + "/photo.tif", "keep me");

    Reports reports;
    m_project->m_imageSaveSlot = reports.Slot();
    std::string written;
    CancelWatch watch(m_project->m_imageSaveSlot);
    // -1.0 keeps the file's own resolution; the result is 300.0 below.
    ASSERT_TRUE(m_project->SaveResultImage(Entry(m_path), -1.0, written, watch.Watched()));
    m_project->m_imageSaveSlot = {};
    // photo.tif is taken, so the next free numbered name, photo_00002.tif, is used.
    EXPECT_EQ(written, out + "/photo_00002.tif");
    EXPECT_FALSE(watch.Cancelled());
    EXPECT_EQ(testsupport::ReadTextFile(out + "/photo.tif"), "keep me");
    ASSERT_GE(reports.values.size(), 2u);
    EXPECT_EQ(reports.values.front(), 0.0);
    EXPECT_EQ(reports.values.back(), 1.0);

    // The file describes its pixels: the input profile embedded, and the
    // device values of the source back through its inverse tone curves.
    CImageFileInfo result;
    ASSERT_EQ(result.ReadInfo(written), 1);
    EXPECT_EQ(result.m_iccProfile, wide);
    EXPECT_EQ(result.m_width, 300);
    EXPECT_EQ(result.m_height, 200);
    EXPECT_FLOAT_EQ(result.m_xResolution, 300.0f);
    CRGBImage pixels;
    ASSERT_EQ(LoadTiffImage(result, pixels, nullptr, nullptr, {}), 1);
    CRGBImage source = GradientImage(300, 200);
    // Converting back through the inverse tone curves restores the device values to within 64 of
    // 65535 per channel.
    for (const auto& [x, y] : {std::pair{150, 100}, {299, 199}, {200, 50}})
    {
        const RGB16 a = PixelAt(source, x, y);
        const RGB16 b = PixelAt(pixels, x, y);
        EXPECT_NEAR(a.r, b.r, 64) << x << "," << y;
        EXPECT_NEAR(a.g, b.g, 64) << x << "," << y;
        EXPECT_NEAR(a.b, b.b, 64) << x << "," << y;
    }

    // Again: the next free number, with the resolution given.
    ASSERT_TRUE(m_project->SaveResultImage(Entry(m_path), 150.0, written));
    EXPECT_EQ(written, out + "/photo_00003.tif");
    ASSERT_EQ(result.ReadInfo(written), 1);
    EXPECT_FLOAT_EQ(result.m_xResolution, 150.0f);
}

TEST_F(ProjectManageTest, ResultFormatsTakeTheirExtensionAndEmbedTheInputProfile)
{
    const std::vector<std::uint8_t> wide = WideProfileBytes();
    LoadGradient("wide.tif", wide);
    m_project->SetOutputFolder(m_dir.Path());
    struct Case
    {
        int format;
        const char* name;
        ImageFileType type;
    };
    // wide.tif in the output folder is the source itself, so the TIFF takes _00002. wide.jpg is
    // free and keeps the plain name.
    const Case cases[] = {
        {kOutputTiff8, "wide_00002.tif", kImageFileTiff8},
        {kOutputJpeg, "wide.jpg", kImageFileJpeg},
    };
    for (const Case& c : cases)
    {
        m_project->SetOutputFormat(c.format);
        std::string written;
        ASSERT_TRUE(m_project->SaveResultImage(Entry(m_path), -1.0, written));
        EXPECT_EQ(written, m_dir.File(c.name));
        CImageFileInfo result;
        ASSERT_EQ(result.ReadInfo(written), 1) << written;
        EXPECT_EQ(result.m_type, c.type);
        EXPECT_EQ(result.m_iccProfile, wide);
    }
    // Format 7 is refused, with written left as it was.
    m_project->SetOutputFormat(7);
    std::string written = "unchanged";
    EXPECT_FALSE(m_project->SaveResultImage(Entry(m_path), -1.0, written));
    EXPECT_EQ(written, "unchanged");
}

TEST_F(ProjectManageTest, CorrectedImageIsWrittenWhereAsked)
{
    LoadGradient();
    Reports reports;
    // The corrected-image save reports through the load slot, from 0.0 to 1.0.
    m_project->m_imageLoadSlot = reports.Slot();
    const std::string path = m_dir.File("saved.jpg");
    ASSERT_TRUE(m_project->SaveCorrectedImage(path, kOutputJpeg, 4));
    m_project->m_imageLoadSlot = {};
    EXPECT_EQ(reports.values.front(), 0.0);
    EXPECT_EQ(reports.values.back(), 1.0);
    CImageFileInfo result;
    ASSERT_EQ(result.ReadInfo(path), 1);
    EXPECT_EQ(result.m_type, kImageFileJpeg);
    // For this file without an embedded profile, the JPEG embeds the sRGB profile's bytes.
    EXPECT_EQ(result.m_iccProfile, SRGBProfileBytes());
    // Format value 3 is refused.
    EXPECT_FALSE(m_project->SaveCorrectedImage(m_dir.File("x.tif"), 3, 0));
}

// ---- Parking

TEST_F(ProjectManageTest, ParkedImageComesBackWithItsInputProfile)
{
    const std::vector<std::uint8_t> wide = WideProfileBytes();
    const CRGBImage loaded = LoadGradient("wide.tif", wide);
    // Parking writes the working image to its file and empties it. The file has 8 + 300 x 200 x 6
    // = 360008 bytes and a name starting with "PMB".
    ASSERT_TRUE(m_probe->ParkWorkingImage());
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    struct stat info
    {};
    ASSERT_EQ(::stat(m_probe->m_parkPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 8 + 300 * 200 * 6);
    EXPECT_TRUE(GetFileNameFromPath(m_probe->m_parkPath).starts_with("PMB"));

    // Another entry loaded meanwhile (as the batch does) changes the input.
    const std::string plain = AddTiff("plain.tif", 120, 80);
    // With true passed, the load returns 1 and replaces the input profile with the default one.
    ASSERT_EQ(m_project->LoadImage(Entry(plain), true), 1);
    EXPECT_NE(ProfileBytes(m_project->GetInputProfile()), wide);

    // Restoring brings back the parked pixels together with the parked image's input profile, its
    // text and step 0.
    ASSERT_TRUE(m_probe->RestoreParkedImage());
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
    EXPECT_EQ(ProfileBytes(m_project->GetInputProfile()), wide);
    EXPECT_EQ(m_project->GetInputProfileText(), Description(wide));
    EXPECT_EQ(m_project->GetCurrentStep(), 0);
    // Nothing parked: nothing to do.
    EXPECT_TRUE(m_probe->RestoreParkedImage());
    EXPECT_TRUE(SameImage(m_project->GetWorkingImage(), loaded));
}

TEST_F(ProjectManageTest, ADamagedParkFileDropsTheImage)
{
    LoadGradient();
    ASSERT_TRUE(m_probe->ParkWorkingImage());
    // Cut to 1000 bytes, far short of the parked image. The restore fails, drops the image and
    // raises one kStrSnapshotFailed message.
    ASSERT_EQ(::truncate(m_probe->m_parkPath.c_str(), 1000), 0);
    EXPECT_FALSE(m_probe->RestoreParkedImage());
    EXPECT_EQ(m_project->GetCurrentStep(), -1);
    EXPECT_TRUE(m_project->GetWorkingImage().IsEmpty());
    ASSERT_EQ(m_messages.messages.size(), 1u);
    EXPECT_EQ(m_messages.messages[0].stringId, kStrSnapshotFailed);
}

TEST_F(ProjectManageTest, WorkFilesAreRemovedWithTheProject)
{
    // The fixture's project already holds eight snapshot files and a park file, with nothing
    // loaded.
    const std::vector<std::string> snapshots = SnapshotFiles();
    EXPECT_EQ(snapshots.size(), 8u);
    const std::string park = m_probe->m_parkPath;
    EXPECT_EQ(::access(park.c_str(), F_OK), 0);
    // Destroying the project removes all of its work files. m_probe is cleared because it pointed
    // into the destroyed object.
    m_project.reset();
    m_probe = nullptr;
    EXPECT_TRUE(SnapshotFiles().empty());
    EXPECT_NE(::access(park.c_str(), F_OK), 0);
}
