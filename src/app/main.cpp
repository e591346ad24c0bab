// The desktop program: registers the file formats, creates the main window, the About window
// and the progress window in that order, shows the main window and runs until it closes. Files
// and folders named on the command line start in the list; when the program already runs for
// this user, they go to its window instead and this start ends.
#include <algorithm>

#include "app/AboutFrm.h"
#include "app/Application.h"
#include "app/ConvertFrm.h"
#include "app/InstanceChannel.h"
#include "app/MainFrm.h"
#include "app/QtDesktop.h"
#include "app/run/FormatUnits.h"

namespace {

// How long a start waits for a running instance to take its files.
constexpr int kHandoverTimeoutMs = 3000;

}  // namespace

int main(int argc, char** argv) {
    using namespace varnel;
    InitializeFormatUnits();
    struct FormatUnitsFinalizer {
        ~FormatUnitsFinalizer() { FinalizeFormatUnits(); }
    } finalizer;

    // Qt takes its own options (such as -platform) from the arguments; the rest are paths.
    TApplication application(argc, argv);
    const std::vector<std::string> paths = StartPaths(argc, argv);
    const QString instanceName = InstanceServerName();
    if (!paths.empty() && HandPathsToAnyRunningInstance(instanceName, paths, kHandoverTimeoutMs)) return 0;

    TQtDesktop desktop;
    application.SetDesktop(&desktop);

    TfrmMain frmMain(desktop);
    auto* frmAbout = new TfrmAbout(desktop, &frmMain);
    auto* frmConvert = new TfrmConvert(&frmMain);
    frmMain.SetAboutWindow(frmAbout);
    frmMain.SetProgressWindow(frmConvert);

    TInstanceServer instanceServer;
    // A window opened beside others stands below and right of the one before it.
    frmMain.SetCascadeStep(std::max(0, instanceServer.ListenOnFreeSlot(instanceName)));
    QObject::connect(&instanceServer, &TInstanceServer::PathsArrived, &frmMain,
                     [&](const std::vector<std::string>& handed) {
                         RunHandler(desktop, [&] { frmMain.ReceivePaths(handed); });
                     });

    frmMain.show();
    if (!paths.empty()) RunHandler(desktop, [&] { frmMain.AddPaths(paths); });
    return application.exec();
}
