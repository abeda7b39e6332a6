/*
 * Collects the reason an end gives and whether a signal caused it, then at the end flushes the log
 * lists through TraceLogForce. Whatever stays unwritten is reported once on the standard error,
 * with the reason and a count of lost lines.
 */
#include "foundation/end_log.h"

#include "foundation/daily_log.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/log_secrets.h"
#include "platform/program_end.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

QString g_raison;
// Set after the first report so later calls stay silent until ReinitialiserJournalFin.
bool g_ditSurErreurStandard = false;
bool g_finParSignal = false;

QString nomProgramme() {
    const QString n =
        QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QString();
    return n.isEmpty() ? QStringLiteral("QD3_Tools_Kirvo") : n;
}

void direSurErreurStandard(const QString& ligne) {
    const QByteArray octets = (nomProgramme() + QStringLiteral(": ") + ligne + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(octets.constData(), 1, size_t(octets.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

void NoterRaisonFin(const QString& raison) {
    // A blank reason trims to empty, so a later one can still take its place.
    if (g_raison.isEmpty()) g_raison = raison.trimmed();
}

QString RaisonFin() { return g_raison; }

void NoterFinParSignal() { g_finParSignal = true; }
bool FinParSignal() { return g_finParSignal; }

void EcrireJournalFin() {
    ListesLog& l = Listes();
    // The temporary lines go after ListeLog's own, so they are written in the order they were
    // logged.
    if (l.ListeLogTemp.count() > 0) {
        l.ListeLog.append(l.ListeLogTemp.lines());
        l.ListeLogTemp.clear();
    }
    try {
        TraceLogForce(l.ListeLog, QString(), false, false, QStringLiteral("EcrireJournalFin"));
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {}
    // For example, 3 lines still pending plus 2 left in the list give "5 log line(s) not written".
    const int restant = LignesEnAttente() + l.ListeLog.count();
    if (restant == 0 || g_ditSurErreurStandard) return;
    g_ditSurErreurStandard = true;
    // The reason may quote secrets, so it is masked before it reaches the standard error.
    direSurErreurStandard(MasquerSecrets(g_raison.isEmpty() ? QStringLiteral("ended") : g_raison));
    const QString ou = CheminLog.trimmed().isEmpty() ? QStringLiteral("no log folder known yet")
                                                     : QStringLiteral("log folder: ") + CheminLog;
    direSurErreurStandard(QString::number(restant) + QStringLiteral(" log line(s) not written (") + ou +
                          QLatin1Char(')'));
}

void ReinitialiserJournalFin() {
    g_raison.clear();
    g_ditSurErreurStandard = false;
    g_finParSignal = false;
}
