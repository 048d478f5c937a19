#pragma once
// The record of files that could not be read during one user action
// (adding files, opening a list), shown to the user once the action is
// over, and the message box for the last system error.
//
// The record is process-wide. It is guarded by a lock of its own, since
// image records may be probed from the thumbnail thread as well.

#include "platform/FileError.h"

#include <string>
#include <vector>

// String 1009: an unsupported file format, then a line with the path ("%s").
inline constexpr int kStrErrorFileOne = 1009;
// String 1010: "%d" files could not be read.
inline constexpr int kStrErrorFileMany = 1010;
// String 30020: "%s", the system's text of an error number.
inline constexpr int kStrSystemErrorText = 30020;

// Records failed files for as long as it lives: construction empties the
// list and starts recording, destruction stops recording (the list stays
// for ShowErrorFiles). Not nested: the inner object's end stops recording.
class CRecordErrorFile
{
public:
    CRecordErrorFile();
    virtual ~CRecordErrorFile();
    CRecordErrorFile(const CRecordErrorFile&) = delete;
    CRecordErrorFile& operator=(const CRecordErrorFile&) = delete;
};

// Appends the path while a CRecordErrorFile lives; otherwise does nothing.
void AddErrorFile(const std::string& path);
// Appends a file that could not be read at all (the error of
// DiagnoseFileRead: missing, not a regular file, a share that is gone ...)
// while a CRecordErrorFile lives; ShowErrorFiles tells it with its cause.
void AddUnreadableFile(const platform::FileError& error);
void ClearErrorFiles();
// A copy of the recorded paths, in the order they were added.
std::vector<std::string> GetErrorFiles();
bool IsRecordingErrorFiles();

// One file: message 1009 with its path; two or more: message 1010 with
// their number; none: nothing. Then each unreadable file with its cause
// (ShowFileReadError). OK button only. The list is emptied.
void ShowErrorFiles();

// Message 30020 with the system's text of the error number (strerror),
// error icon; errno when err is 0.
void ShowLastErrorBox(int err = 0);

// Strings 30030 to 30040: a file that could not be saved, one text for each
// cause a user meets (platform::FileErrorCause), naming the file and, where
// the cause is the place's, its folder; the last one gives the system's own
// text for the causes the others do not name.
inline constexpr int kStrSaveFailedReadOnly = 30030;       // file, folder
inline constexpr int kStrSaveFailedNoSpace = 30031;        // file, folder
inline constexpr int kStrSaveFailedQuota = 30032;          // file
inline constexpr int kStrSaveFailedNoPermission = 30033;   // file, folder
inline constexpr int kStrSaveFailedNotSupported = 30034;   // file, folder
inline constexpr int kStrSaveFailedInUse = 30035;          // file
inline constexpr int kStrSaveFailedGone = 30036;           // file, folder
inline constexpr int kStrSaveFailedNameTooLong = 30037;    // file
inline constexpr int kStrSaveFailedNameNotAllowed = 30038; // file
inline constexpr int kStrSaveFailedIoError = 30039;        // file
inline constexpr int kStrSaveFailedOther = 30040;          // file, the system's text

// Strings 30050 to 30056 and 1014: a file that could not be opened, each
// beginning "ファイルオープンに失敗しました。" with the file's path, then
// the cause: the same causes as a save's, as far as a read meets them.
inline constexpr int kStrOpenFailedNoPermission = 30050; // file, folder
inline constexpr int kStrOpenFailedGone = 30051;         // file, folder
inline constexpr int kStrOpenFailedInUse = 30052;        // file
inline constexpr int kStrOpenFailedNameTooLong = 30053;  // file
inline constexpr int kStrOpenFailedIoError = 30054;      // file
inline constexpr int kStrOpenFailedNotAFile = 30055;     // file
inline constexpr int kStrOpenFailedOther = 30056;        // file, the system's text
// The file reads whole: its contents are no picture that can be read.
inline constexpr int kStrOpenFailedContents = 1014; // file

// Strings 30060 to 30064: the batch's log misses lines because its
// temporary in the work folder could not take them (the log, the temporary,
// its folder; the last one: the log, the temporary, the system's text).
inline constexpr int kStrBatchLogShortNoSpace = 30060;
inline constexpr int kStrBatchLogShortQuota = 30061;
inline constexpr int kStrBatchLogShortIoError = 30062;
inline constexpr int kStrBatchLogShortGone = 30063;
inline constexpr int kStrBatchLogShortOther = 30064;

// The message that tells the user of a failed write or read: its string
// number and arguments. Every writer of a file the user asked for, and
// every reader that tells why a file could not be opened, says its failure
// through this one mapping of causes to texts.
struct FileErrorMessage
{
    int stringId = 0;
    std::vector<std::string> args;
};
FileErrorMessage DescribeFileError(const platform::FileError& error);

// Shows the message with the error icon, OK button only.
void ShowFileErrorMessage(FileErrorMessage message);
// Shows DescribeFileError's message with the error icon, OK button only.
void ShowFileWriteError(const platform::FileError& error);

// A file that could not be opened (error.step Read, DiagnoseFileRead):
// its path and the cause; err 0 says the file read whole and its contents
// failed.
FileErrorMessage DescribeFileReadError(const platform::FileError& error);
// Shows DescribeFileReadError's message with the error icon, OK only.
void ShowFileReadError(const platform::FileError& error);

// The batch's log (logPath, where the user finds it) misses the lines its
// temporary (error.path, in the work folder) could not take.
FileErrorMessage DescribeShortBatchLog(const std::string& logPath,
                                       const platform::FileError& error);
