// A desktop for the window tests: it records every box, error, URL and modal window instead of
// showing them, and answers boxes and modal windows from queues the test fills.
#pragma once

#include <QDialog>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/Desktop.h"

namespace varnel::test {

class TTestDesktop : public IDesktop {
public:
    struct TBox {
        std::string Text;
        TMsgDlgType Kind;
        TMsgDlgButtons Buttons;
    };

    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    void ShowTopLevelError(const std::string& message) override { Errors.push_back(message); }
    // Runs OnModal when set (it plays the user), else answers Rejected.
    int ExecuteModal(QDialog& dialog) override;
    // Records the URL and answers UrlsOpen.
    bool OpenUrl(const std::string& url) override {
        Urls.push_back(url);
        return UrlsOpen;
    }

    std::vector<TBox> Boxes;
    // Answers for the next boxes; mrOk when empty.
    std::deque<TModalResult> Answers;
    std::vector<std::string> Errors;
    std::vector<std::string> Urls;
    // Whether the desktop has a handler for the URLs it is given.
    bool UrlsOpen = true;
    std::vector<QDialog*> Modals;
    std::function<int(QDialog&)> OnModal;
    // Called for every box as it is shown (the screenshot tool photographs the screen here).
    std::function<void(const TBox&)> OnBox;
};

}  // namespace varnel::test
