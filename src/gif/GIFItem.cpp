/*
 * Passes warnings up to the owning image, wraps the stream methods in file streams, and keeps an
 * ordered list that is the sole owner of its items. Without an owning image a warning is dropped.
 * List order is the order of writing, and an item leaves the list before it is freed.
 */
#include "gif/GIFItem.h"

#include "gif/GIFImage.h"

namespace varnel {

void TGIFItem::ReportWarning(int severity, const std::string& message) {
    if (ownerImage_ != nullptr) ownerImage_->ReportWarning(this, severity, message);
}

void TGIFItem::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmCreate);
    SaveToStream(stream);
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGIFList::ReportWarning(int severity, const std::string& message) {
    if (ownerImage_ != nullptr) ownerImage_->ReportWarning(this, severity, message);
}

void TGIFList::SaveToStream(TStream& stream) {
    for (const auto& item : members_) item->SaveToStream(stream);
}

int TGIFList::AppendItem(std::unique_ptr<TGIFItem> item) {
    members_.push_back(std::move(item));
    return ItemCount() - 1;
}

// A negative index turns into a huge size_t, so at() throws for it just as for one past the end,
// before the list has changed.
void TGIFList::DeleteItem(int index) {
    // Unlink first, so that the item's destructor never sees itself listed.
    std::unique_ptr<TGIFItem> item = std::move(members_.at(static_cast<size_t>(index)));
    members_.erase(members_.begin() + index);
    item.reset();
}

std::unique_ptr<TGIFItem> TGIFList::RemoveItem(TGIFItem* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    std::unique_ptr<TGIFItem> removed = std::move(members_[static_cast<size_t>(index)]);
    // The moved-from slot holds null; erasing it shifts the items behind it down by one index.
    members_.erase(members_.begin() + index);
    return removed;
}

int TGIFList::IndexOf(const TGIFItem* item) const {
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TGIFList::ClearItems() {
    // Front to back, each item unlinked before it is freed.
    std::vector<std::unique_ptr<TGIFItem>> items = std::move(members_);
    members_.clear();
    for (auto& item : items) item.reset();
}

}  // namespace varnel
