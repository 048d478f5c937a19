#include "core/ErrorRecord.h"

#include "core/MessageSink.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

struct ErrorRecord
{
    std::mutex lock;
    bool recording = false;
    std::vector<std::string> files;
    std::vector<platform::FileError> unreadable;
};

ErrorRecord& Record()
{
    static ErrorRecord record;
    return record;
}

} // namespace

CRecordErrorFile::CRecordErrorFile()
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    record.recording = true;
    record.files.clear();
    record.unreadable.clear();
}

CRecordErrorFile::~CRecordErrorFile()
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    record.recording = false;
}

void AddErrorFile(const std::string& path)
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    if (record.recording)
        record.files.push_back(path);
}

void AddUnreadableFile(const platform::FileError& error)
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    if (record.recording)
        record.unreadable.push_back(error);
}

void ClearErrorFiles()
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    record.files.clear();
    record.unreadable.clear();
}

std::vector<std::string> GetErrorFiles()
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    return record.files;
}

bool IsRecordingErrorFiles()
{
    ErrorRecord& record = Record();
    std::lock_guard guard(record.lock);
    return record.recording;
}

void ShowErrorFiles()
{
    std::vector<std::string> files;
    std::vector<platform::FileError> unreadable;
    {
        ErrorRecord& record = Record();
        std::lock_guard guard(record.lock);
        files.swap(record.files);
        unreadable.swap(record.unreadable);
    }
    // The message box runs a nested event loop: the lock is not held there.
    if (files.size() == 1)
        ShowMessage(kStrErrorFileOne, {files.front()}, MessageButtons::Ok);
    else if (files.size() > 1)
        ShowMessage(kStrErrorFileMany, {std::to_string(files.size())}, MessageButtons::Ok);
    for (const platform::FileError& error : unreadable)
        ShowFileReadError(error);
}

void ShowLastErrorBox(int err)
{
    if (err == 0)
        err = errno;
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    ShowMessage(kStrSystemErrorText, {text != nullptr ? std::string(text) : std::string()},
                MessageButtons::Ok, MessageIcon::Error);
}

namespace {

// The text of one cause in one kind of message: its string, and whether the
// file's folder follows the file among the arguments. A string of 0: the
// kind's text for other causes, with the system's own.
struct CauseText
{
    int id = 0;
    bool folder = false;
};

// Each cause a user meets, in each kind of message that says it.
struct CauseTexts
{
    platform::FileErrorCause cause;
    CauseText save;
    CauseText open;
    CauseText logShort;
};

constexpr CauseTexts kCauseTexts[] = {
    {platform::FileErrorCause::ReadOnly, {kStrSaveFailedReadOnly, true}, {}, {}},
    {platform::FileErrorCause::NoSpace,
     {kStrSaveFailedNoSpace, true},
     {},
     {kStrBatchLogShortNoSpace, true}},
    {platform::FileErrorCause::Quota,
     {kStrSaveFailedQuota, false},
     {},
     {kStrBatchLogShortQuota, true}},
    {platform::FileErrorCause::NoPermission,
     {kStrSaveFailedNoPermission, true},
     {kStrOpenFailedNoPermission, true},
     {}},
    {platform::FileErrorCause::NotSupported, {kStrSaveFailedNotSupported, true}, {}, {}},
    {platform::FileErrorCause::InUse, {kStrSaveFailedInUse, false}, {kStrOpenFailedInUse, false}, {}},
    {platform::FileErrorCause::Gone,
     {kStrSaveFailedGone, true},
     {kStrOpenFailedGone, true},
     {kStrBatchLogShortGone, true}},
    {platform::FileErrorCause::NameTooLong,
     {kStrSaveFailedNameTooLong, false},
     {kStrOpenFailedNameTooLong, false},
     {}},
    {platform::FileErrorCause::NameNotAllowed, {kStrSaveFailedNameNotAllowed, false}, {}, {}},
    {platform::FileErrorCause::IoError,
     {kStrSaveFailedIoError, false},
     {kStrOpenFailedIoError, false},
     {kStrBatchLogShortIoError, true}},
    {platform::FileErrorCause::NotAFile, {}, {kStrOpenFailedNotAFile, false}, {}},
};

// The kind's text for the error's cause; `lead` are the arguments before
// the file's (the log of a short log). The kind's text for other causes
// takes the system's text after the file.
FileErrorMessage Describe(const platform::FileError& error, CauseText CauseTexts::*kind,
                          int otherId, std::vector<std::string> lead = {})
{
    FileErrorMessage message{otherId, std::move(lead)};
    message.args.push_back(error.path);
    const platform::FileErrorCause cause = error.Cause();
    for (const CauseTexts& texts : kCauseTexts)
    {
        const CauseText& text = texts.*kind;
        if (texts.cause != cause || text.id == 0)
            continue;
        message.stringId = text.id;
        if (text.folder)
            message.args.push_back(error.Folder());
        return message;
    }
    message.args.push_back(error.SystemText());
    return message;
}

} // namespace

FileErrorMessage DescribeFileError(const platform::FileError& error)
{
    return Describe(error, &CauseTexts::save, kStrSaveFailedOther);
}

void ShowFileErrorMessage(FileErrorMessage message)
{
    ShowMessage(message.stringId, std::move(message.args), MessageButtons::Ok, MessageIcon::Error);
}

void ShowFileWriteError(const platform::FileError& error)
{
    ShowFileErrorMessage(DescribeFileError(error));
}

FileErrorMessage DescribeFileReadError(const platform::FileError& error)
{
    if (!error.Failed())
        return {kStrOpenFailedContents, {error.path}};
    return Describe(error, &CauseTexts::open, kStrOpenFailedOther);
}

void ShowFileReadError(const platform::FileError& error)
{
    ShowFileErrorMessage(DescribeFileReadError(error));
}

FileErrorMessage DescribeShortBatchLog(const std::string& logPath, const platform::FileError& error)
{
    return Describe(error, &CauseTexts::logShort, kStrBatchLogShortOther, {logPath});
}
