#pragma once
// The program is ending without questions: a termination signal (the
// desktop session ending, `kill`, Ctrl+C) asked for an end that nobody may
// be there to answer a question for. A dialog that asks before it closes
// (the monitor wizards' "色調整ウィザードを中止します。よろしいですか？")
// closes then as its cancel does after a Yes, without asking.
//
// Set on the user-interface thread by the program's signal handling, read
// by the dialogs' close handling.

void SetEndingWithoutQuestions(bool ending);
bool IsEndingWithoutQuestions();
