// The main window's list widget as a conversion run's file list: each item carries its path
// as the file system spells it and its conversion mark; the removal pass deletes items in
// place, so the surviving entries keep their selection and the view stays where it was.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "app/run/FileList.h"

namespace varnel {

// Item data roles of the list's entries.
inline constexpr int kPathRole = Qt::UserRole;
inline constexpr int kMarkRole = Qt::UserRole + 1;
// The dropped folder a picture was found under, empty for a file added as itself.
inline constexpr int kFolderRole = Qt::UserRole + 2;

class TListWidgetFileList : public IFileList {
public:
    // Takes the paths at once: workers read them while the widget belongs to the UI thread.
    explicit TListWidgetFileList(QListWidget& list);
    int Count() const override { return list_.count(); }
    std::string Path(int index) const override { return paths_[static_cast<size_t>(index)]; }
    void SetConvertedMark(int index, int mark) override;
    void DeleteConverted() override;

private:
    QListWidget& list_;
    std::vector<std::string> paths_;
};

}  // namespace varnel
