#pragma once
// An unchanged image saved from its own file's samples.
//
// The working image is linear 16-bit RGB (the input tone curves applied),
// which suits the correction steps and the previews but cannot hold every
// level of a gamma-encoded file: the darkest codes of a 16-bit Adobe RGB
// file (257 / 65535 is a third of a linear 16-bit step) have no linear
// value of their own, so encoding the working image back turns them black.
// Where nothing has changed the image since it was loaded, the save reads
// the file again and writes the samples as they were decoded, in the
// encoding the embedded profile describes:
//   same profile, same depth     the samples themselves, bit for bit;
//   8-bit source, 16-bit output  v x 257;
//   16-bit source, 8-bit output  the nearest 8-bit level, (v x 255) / 65535
//                                rounded (what any identity conversion
//                                gives);
//   another output profile       the colour engine's transform from the
//                                source's profile to the output's, on the
//                                samples at 16 bits, then to the output's
//                                depth as above.
// No copy of the samples is kept between the load and the save: the file
// is read again, and only while it is still the very file that was
// loaded, with the very samples. The file must have the device and inode,
// size and modification time of the status read before its decode (a
// file put in its place, or written to, is not that file), and the
// samples read for the save the digest of those the load decoded
// (SampleDigest.h): a file rewritten with its modification time put back,
// before or during the save, gives other samples. Its change time may
// have moved: it moves with the permissions, the links and the extended
// attributes too (a file manager's tags and ratings), which leave the
// samples as they were. A stamp without a digest (of a record that was
// not loaded) asks for the change time of the status as well.

#include "core/Progress.h"
#include "imagefile/ReloadCache.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class CImageFileInfo;

// What identifies the file an image was loaded from.
struct SourceFileStamp
{
    std::string path;
    int type = 0; // ImageFileType: 0 16-bit TIFF, 1 8-bit TIFF, 2 JPEG
    int width = 0;
    int height = 0;
    ReloadFileStatus status; // read before the decode
    std::optional<std::uint64_t> samplesDigest; // of the samples decoded
};

// The stamp of the file a record was just loaded from, with the file's
// status read (ReadReloadFileStatus) before its decode began and the
// record's digest of the samples it decoded. False for a
// record whose samples are not read back from its file (DNG and camera RAW
// files are developed, not decoded), for a file that cannot be found and
// for one whose status is no longer that one (changed during the load).
bool StampSourceFile(const CImageFileInfo& record, const ReloadFileStatus& beforeDecode,
                     SourceFileStamp& stamp);

// Whether the stamped file is still the one whose status the stamp holds:
// its identity, size and modification time (with a digest of the samples,
// which the save checks as it reads them), else its whole status.
bool IsSourceFileUnchanged(const SourceFileStamp& stamp);

// Whether two stamps (of two loads) are of the same picture read from the
// same file: the same path, kind and size, the same file (device and inode)
// of the same size and modification time, and the same digest of the
// samples decoded; stamps without a digest need the same whole status.
bool IsSameSourceSamples(const SourceFileStamp& a, const SourceFileStamp& b);

// SaveFromSourceFile's answer when the source cannot give its samples (the
// file changed or went, it no longer decodes to its size, the output's
// size or type is not one a source can give, or there is no profile to
// convert from): nothing was written and the caller saves the working
// image instead.
inline constexpr int kSourceSaveUnavailable = -1;

// Writes the output record (path, type 0, 1 or 2, size, resolution, ICC
// profile, JPEG quality level) from the stamped file's samples, whose
// encoding sourceProfile describes. 1 when written; 0 when cancelled
// (progress answered false) or when writing failed, which is shown through
// the message sink as the working-image saves show it; or
// kSourceSaveUnavailable. The target is replaced only by a complete file.
int SaveFromSourceFile(const SourceFileStamp& source, std::span<const std::uint8_t> sourceProfile,
                       const CImageFileInfo& output, Progress progress);

// After SaveFromSourceFile wrote output (its answer 1): where output
// replaced the stamped file itself (the stamp's path now names the file
// output's path names) with the very samples the load decoded (a TIFF of
// the stamp's kind, 16 or 8 bits, whose profile is sourceProfile, so that
// nothing was converted), the stamp is made the new file's: the picture is
// still its file's, and the next save is again from its samples. The
// stamp keeps the digest of the samples, which that save checks as it
// reads them. False, the stamp as it was, in every other case.
bool FollowSaveOverSource(SourceFileStamp& stamp, std::span<const std::uint8_t> sourceProfile,
                          const CImageFileInfo& output);
