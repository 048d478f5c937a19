/*
 * One process-wide flag, false until set and read back as stored.
 */
#include "controls/support/EndWithoutQuestions.h"

namespace {

bool g_ending = false;

} // namespace

void SetEndingWithoutQuestions(bool ending)
{
    g_ending = ending;
}

bool IsEndingWithoutQuestions()
{
    return g_ending;
}
