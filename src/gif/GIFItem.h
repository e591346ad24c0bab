// The building blocks of the GIF document tree: TGIFItem, one block-level element that reads
// and writes itself, and TGIFList, an ordered list that owns its items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace varnel {

class TGIFImage;

class TGIFItem {
public:
    // The owning image is borrowed; it may be null for an item outside any image.
    explicit TGIFItem(TGIFImage* ownerImage) : ownerImage_(ownerImage) {}
    virtual ~TGIFItem() = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    TGIFImage* OwnerImage() const { return ownerImage_; }
    // The lowest GIF version the item needs: 1 for "87a", 2 for "89a".
    virtual int FormatVersion() const { return 1; }
    // Forwards to the owning image's warning report with this item as sender.
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);

private:
    TGIFImage* ownerImage_;
};

class TGIFList {
public:
    explicit TGIFList(TGIFImage* ownerImage) : ownerImage_(ownerImage) {}
    virtual ~TGIFList() { ClearItems(); }
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    TGIFImage* OwnerImage() const { return ownerImage_; }
    virtual void ReportWarning(int severity, const std::string& message);
    // Every item in list order.
    virtual void SaveToStream(TStream& stream);

    int ItemCount() const { return static_cast<int>(members_.size()); }
    TGIFItem* ItemAt(int index) const { return members_.at(static_cast<size_t>(index)).get(); }
    int AppendItem(std::unique_ptr<TGIFItem> item);
    // Unlinks and frees.
    void DeleteItem(int index);
    // Unlinks without freeing: the caller receives the item (null when it is not listed).
    std::unique_ptr<TGIFItem> RemoveItem(TGIFItem* item);
    int IndexOf(const TGIFItem* item) const;
    void ClearItems();

private:
    TGIFImage* ownerImage_;
    std::vector<std::unique_ptr<TGIFItem>> members_;
};

}  // namespace varnel
