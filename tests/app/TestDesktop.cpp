/*
 * Records each box and modal dialog, then replies from answers or callbacks the test supplied.
 */
#include "TestDesktop.h"

namespace varnel::test {

TModalResult TTestDesktop::MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    Boxes.push_back({text, kind, buttons});
    // Runs before the answer is picked, so the callback can still add one to Answers.
    if (OnBox) OnBox(Boxes.back());
    if (Answers.empty()) return TModalResult::mrOk;
    const TModalResult answer = Answers.front();
    Answers.pop_front();
    return answer;
}

int TTestDesktop::ExecuteModal(QDialog& dialog) {
    Modals.push_back(&dialog);
    return OnModal ? OnModal(dialog) : QDialog::Rejected;
}

}  // namespace varnel::test
