// The desktop program: registers the file formats, creates the main window, the About window
// and the progress window in that order, shows the main window and runs until it closes.
#include "app/AboutFrm.h"
#include "app/Application.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/QtDesktop.h"
#include "app/run/FormatUnits.h"

int main(int argc, char** argv) {
    using namespace varnel;
    InitializeFormatUnits();
    struct FormatUnitsFinalizer {
        ~FormatUnitsFinalizer() { FinalizeFormatUnits(); }
    } finalizer;

    // Qt takes its own options (such as -platform) from the arguments; Varnel reads none.
    TApplication application(argc, argv);
    TQtDesktop desktop;
    application.SetDesktop(&desktop);

    TfrmMain frmMain(desktop);
    auto* frmAbout = new TfrmAbout(desktop, &frmMain);
    auto* frmConvert = new TfrmConvert(&frmMain);
    frmMain.SetAboutWindow(frmAbout);
    frmMain.SetProgressWindow(frmConvert);
    frmMain.show();
    return application.exec();
}
