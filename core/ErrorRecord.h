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
void ClearErrorFiles();
// A copy of the recorded paths, in the order they were added.
std::vector<std::string> GetErrorFiles();
bool IsRecordingErrorFiles();

// One file: message 1009 with its path; two or more: message 1010 with
// their number; none: nothing. OK button only. The list is emptied.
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

// The message that tells the user of a failed write: its string number and
// arguments. Every writer of a file the user asked for tells its failure
// through this one mapping.
struct FileErrorMessage
{
    int stringId = 0;
    std::vector<std::string> args;
};
FileErrorMessage DescribeFileError(const platform::FileError& error);

// Shows DescribeFileError's message with the error icon, OK button only.
void ShowFileWriteError(const platform::FileError& error);
