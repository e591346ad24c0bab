// The fonts of Varnel's windows. The layouts were drawn for a narrow 8-point sans-serif that
// Linux systems lack, so the closest sans-serif at hand is condensed until its letters are as
// wide as the layouts expect; texts then fit the places the windows give them.
#pragma once

#include <QFont>

namespace varnel {

// A sans-serif at pointSize whose average letter is as wide as the layouts assume.
QFont DesignFont(double pointSize, bool bold = false, bool italic = false);

}  // namespace varnel
