// The batch conversion run: loads every file of the list by its extension, lets one
// destination graphic take it over, saves it next to the source with the destination's
// extension, reports each failure in its own box, removes the converted entries and shows a
// summary. Free of any toolkit: it talks to a progress window and to message boxes. Up to N
// files convert at once on worker threads, while everything shown stays in list order.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/run/FileList.h"
#include "app/run/MessageBoxes.h"
#include "app/run/ProgressWindow.h"
#include "app/run/RunOptions.h"
#include "image/FormatDescriptor.h"

namespace varnel {

// The destination table, indexed by the format combo box's item: every registered format
// that writes, in destination order.
std::vector<const TFormatDescriptor*> DestinationFormats();

// Every option a run may be given: the destinations' in destination order, then those of the
// conversion's own steps; an option that several formats declare (the background) once.
std::vector<const TOptionDescriptor*> ProgramOptions();

// The destination of a combo index; any index outside the table raises "Programm error:
// undefined destination graphic format!".
const TFormatDescriptor& DestinationAt(int index);

// The output path: the source path with its extension replaced by the extension text.
std::string OutputPathFor(const std::string& sourcePath, const std::string& extensionText);
// The same file name in another folder; an empty folder gives the path next to the source.
std::string OutputPathFor(const std::string& sourcePath, const std::string& extensionText,
                          const std::string& outputFolder);

// The gauge value while file position (0-based) of total is converted: rounded to the nearest
// integer, an exact half going to the even neighbour.
int ProgressPercent(int position, int total);

// Converts every entry to the destination format; afterwards only the entries that failed,
// kept an existing output or never started are left. Each file is converted on its own, on one
// of options.Jobs worker threads. The progress window, the boxes and the list
// are used on the calling thread only, and exactly as if the files were converted one after
// another in list order: the status and gauge of the first file not yet done, each box once
// every earlier file is done (the workers go on meanwhile), then the removal pass and the
// summary. A stop asked for through the progress window makes the files being converted give up
// and starts no other.
// Where an output path exists when a file is about to be written, options.Overwrite decides;
// asking shows one "Confirm" box at a time, in list order, while that file's worker waits.
// Files of the list that share a path (one's output is another's output or source) are
// converted one after the other in list order, so a later one finds an earlier one's output.
void ConvertFileList(IProgressWindow& progress, IFileList& files, const TFormatDescriptor& destination,
                     IMessageBoxes& boxes, const TRunOptions& options = {});
void ConvertFileList(IProgressWindow& progress, std::vector<TFileListEntry>& files, const TFormatDescriptor& destination,
                     IMessageBoxes& boxes, const TRunOptions& options = {});

}  // namespace varnel
