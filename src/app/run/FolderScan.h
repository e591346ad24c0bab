// Folders given where files are expected (dropped on the main window, named on either
// program's command line): the pictures under them, found by the extensions Varnel reads.
#pragma once

#include <string>
#include <vector>

namespace varnel {

// True when the path names a folder (a link to a folder included).
bool IsFolder(const std::string& path);

// Every file under the folder, at any depth, whose extension a registered format reads, sorted
// by path. Hidden files and folders (names starting with a dot) are skipped, and links to
// folders are not followed, so that the scan ends and stays inside the tree the user named; a
// link to a file counts as that file. A subfolder that cannot be read is skipped; a folder
// that cannot be read at all raises EFOpenError "Cannot open file %s". Pictures deeper than
// the longest path the system opens are listed too, so that they fail when converted, each
// with its path, rather than go missing.
std::vector<std::string> PicturesInFolder(const std::string& folder);

// Where the output of a picture found under a named folder goes: the output folder, with the
// picture's place below the named folder mirrored in it.
std::string MirroredFolder(const std::string& outputFolder, const std::string& namedFolder, const std::string& picture);

}  // namespace varnel
