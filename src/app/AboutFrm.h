// TfrmAbout, the About window ("Info"): the program's name, version and contact address, a few
// words about it, and four buttons that all close it; "I don't like it." complains first.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/BevelPanel.h"
#include "app/Desktop.h"
#include "app/PictureControl.h"

namespace varnel {

// A read-only line that reports a click, like a link.
class TClickEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(IDesktop& desktop, QWidget* parent = nullptr);

    // Opens the address as a mail link; when no mail program starts, shows the address in a
    // box whose text can be selected and copied.
    void edtEMailClick();
    void btnDontLikeClick();

    TBevelPanel* Panel1;
    TPictureControl* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Label1;
    QLabel* lblDateAndAuthor;
    QLabel* Comments;
    TClickEdit* edtEMail;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label5;
    QLabel* Label4;
    TPictureControl* Image1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn3;
    QPushButton* BitBtn2;
    QPushButton* btnDontLike;

protected:
    // Escape presses the cancel button "Cool!!", which closes the window like the others.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    IDesktop& desktop_;
};

}  // namespace varnel
