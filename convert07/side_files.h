// The side files of a 0.07 installation: the news, yesterday's-news and fame
// texts get their 0.08 names, the old per-player .MIL files go, and the
// comments file gets its new name.
#pragma once

void RenameSideFiles();
void DeleteOldMilFiles();
void RenameCommentsFile();

// --check: what the three steps above would do, one line each (the renames,
// the .MIL files that would go, the comments file). Returns false when a run
// would stop on a file error there. Changes nothing.
bool ShowSideFileChecks();
