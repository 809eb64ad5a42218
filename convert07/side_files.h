// The side files of a 0.07 installation: the news, yesterday's-news and fame
// texts get their 0.08 names, the old per-player .MIL files go, and the
// comments file gets its new name.
#pragma once

void RenameSideFiles();
void DeleteOldMilFiles();
void RenameCommentsFile();
