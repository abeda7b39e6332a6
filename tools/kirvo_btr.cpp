// Maintenance utility of a base's record-manager files: create, list, dump, load.
#include "kirvo_btr/btr_utility.h"
#include "platform/file_size_limit.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // A file-size limit fails the write (status 18, said), instead of killing the load.
    IgnorerSignalTailleFichier();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Every write of the output checked, its close included (KirvoBtr).
    SortieDescripteur sortie(STDOUT_FILENO);
    QTextStream out(&sortie);
    QTextStream err(stderr);
    const int rc = KirvoBtr(args, out, err);
    err.flush();
    return rc;
}
