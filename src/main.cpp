// Creates the application and the main window, then runs the program in it: the window's load
// brings the program up, its unload ends the event loop, and the run gives the exit status.
#include "shell/langue.h"
#include "shell/main_window.h"
#include "shell/shutdown.h"
#include "shell/startup.h"
#include "platform/file_size_limit.h"
#include "shell/startup_probe.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // A file-size limit fails the write (a full disk, said), instead of killing the program.
    IgnorerSignalTailleFichier();
    PreparerSignauxFin();
    QApplication app(argc, argv);

    // French whatever the machine's language: dates, calendars, standard buttons and dialogs.
    InstallerFrancais();

    Frm_Main frm;
    InstallerSondeDemarrage(frm);
    return ExecuterProgramme(frm);
}
