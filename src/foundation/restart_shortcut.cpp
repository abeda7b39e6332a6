/*
 * Keeps an autostart desktop entry that starts the program again with a "/Wait=" delay, asks the
 * session to end, waits a given time, and opens files through the desktop. It also turns failed
 * launch codes into French messages and installs an error hook that restarts the computer when
 * automation is lost. Each method runs its work as numbered steps of a Proc. When step 10 fails,
 * CreateShortCutStartUp carries on to its own check of the folder, which shows that a failing step
 * does not end the method.
 */
#include "foundation/restart_shortcut.h"

#include "foundation/conversions.h"
#include "foundation/daily_log.h"
#include "foundation/error_routine.h"
#include "foundation/file_ops.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/proc.h"
#include "foundation/shell_link.h"
#include "foundation/system_info.h"
#include "foundation/trace_log.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/external_programs.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace {

constexpr int kAuPremierPlan = 0x10000;  // the box is brought to the foreground
// Both the entry's file name and its Name key; FichierRaccourciDemarrage and step 10 of
// CreateShortCutStartUp build the same path from it.
const QString kNomEntree = QStringLiteral("Ondrune - Tools-Kirvo");
const QString kCible = QStringLiteral("QD3_Tools_Kirvo");

// A value of a desktop entry: backslashes and line breaks escaped.
QString valeurEntree(const QString& s) {
    QString r;
    // Only these four characters change; a tab, for example, becomes a backslash and "t".
    for (QChar c : s) {
        if (c == QLatin1Char('\\'))
            r += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            r += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            r += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            r += QStringLiteral("\\t");
        else
            r += c;
    }
    return r;
}

// One argument of the Exec key: quoted when it holds a reserved character, "%" doubled so that
// it is never read as a field code.
QString argumentExec(const QString& a) {
    static const QString reserves = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted too, so it still counts as an argument ("" rather than nothing).
    bool quote = a.isEmpty();
    for (QChar c : a)
        if (reserves.contains(c)) quote = true;
    QString r;
    if (quote) {
        r += QLatin1Char('"');
        for (QChar c : a) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                r += QLatin1Char('\\');
            r += c;
        }
        r += QLatin1Char('"');
    } else {
        r = a;
    }
    // "%" is doubled after quoting, so unquoted arguments get it as well: "50%" becomes "50%%".
    r.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return r;
}

QByteArray contenuEntree(int32_t delai) {
    // DossierApplication is taken to end with a separator: the target is appended to it directly,
    // and Path drops its last character. An empty folder stays empty.
    const QString cible = DossierApplication + kCible;
    QString dossier = DossierApplication;
    if (!dossier.isEmpty()) dossier.chop(1);
    QString t;
    t += QStringLiteral("[Desktop Entry]\n");
    t += QStringLiteral("Type=Application\n");
    t += QStringLiteral("Name=") + valeurEntree(kNomEntree) + QLatin1Char('\n');
    // The quoted argument is escaped again by valeurEntree, as the Exec value is itself a string:
    // a\b becomes "a\\b" and then "a\\\\b" in the file.
    t += QStringLiteral("Exec=") +
         valeurEntree(argumentExec(cible) + QLatin1Char(' ') +
                      argumentExec(QStringLiteral("/Wait=") + QString::number(delai))) +
         QLatin1Char('\n');
    t += QStringLiteral("Path=") + valeurEntree(dossier) + QLatin1Char('\n');
    t += QStringLiteral("Icon=") + valeurEntree(cible) + QLatin1Char('\n');
    t += QStringLiteral("Comment=") + valeurEntree(QStringLiteral("Lancer le Tools-Kirvo Ondrune")) + QLatin1Char('\n');
    t += QStringLiteral("Terminal=false\n");
    t += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return t.toUtf8();
}

}  // namespace

QString DossierDemarrage() { return CheckRep(GetSpecialFolderLocation(Csidl::Startup)); }

QString FichierRaccourciDemarrage() { return DossierDemarrage() + kNomEntree + QStringLiteral(".desktop"); }

// action -1 writes the entry and 0 removes it; any other value only clamps delai. delai is changed
// in place, even when nothing is written: 500 becomes 1000 and 200000 becomes 120000.
void CreateShortCutStartUp(int16_t action, int32_t& delai, const QString& caller) {
    Proc p(Cle::CreateShortCutStartUp, Trace::None);
    QString chemin;
    // A file in use gets its own box naming the entry path. Every other error goes to
    // GestionDesErreurs, tagged "caller:CreateShortCutStartUp".
    p.handler([&](int) {
        if (DerniereErreur.Number == ErrFichierUtilise)
            MsgBox(QStringLiteral("Impossible de créer le raccourci:") + chemin, Mb::Critical | kAuPremierPlan,
                   CaptionFrmMain());
        else
            GestionDesErreurs(-1, caller + QLatin1Char(':') + QString::fromLatin1(Cle::CreateShortCutStartUp));
        return true;
    });
    QString dossier;
    p(10, [&] {
        dossier = DossierDemarrage();
        chemin = dossier + kNomEntree + QStringLiteral(".desktop");
        if (dossier.isEmpty()) throw AppError::runtime(76, chemin);
    });
    p(20, [&] {
        if (delai < 1000)
            delai = 1000;
        else if (delai > 120000)
            delai = 120000;
    });
    // Reached even when step 10 failed; with no startup folder there is nothing to write or
    // delete.
    if (dossier.isEmpty()) return;
    if (action == -1) {
        p(30, [&] {
            if (!QDir().mkpath(dossier)) throw AppError::runtime(76, dossier);
        });
        p(40, [&] {
            // QSaveFile writes to a temporary file and replaces the entry only on commit, so a
            // failed write leaves any earlier entry whole.
            QSaveFile f(chemin);
            if (!f.open(QIODevice::WriteOnly)) throw AppError::runtime(75, chemin);
            f.write(contenuEntree(delai));
            if (!f.commit()) throw AppError::runtime(75, chemin);
        });
    } else if (action == 0) {
        bool present = false;
        p(50, [&] { present = File_Exist(chemin, QString::fromLatin1(Cle::CreateShortCutStartUp), false); });
        // Deletion is tried only when step 50 found the file; a missing entry is not an error.
        if (present) p(60, [&] { File_Delete(chemin, 0); });
    }
}

void ShutdownWindows(uint32_t flags) {
    Proc p(Cle::ShutdownWindows, Trace::None);
    p(10, [] { TraceLogForce(Listes().ListeLog, QString(), false, false, QString()); });
    // No privilege to take here: the session manager decides whether the request is allowed.
    p(20, [&] { Lanceur().exitSession(flags | FinSession::Force); });
}

void WaitOnDuration(int32_t duration) {
    Proc p(Cle::WaitOnDuration, Trace::None);
    p(10, [&] {
        // Elapsed time is taken as an absolute difference, so a counter going backwards cannot
        // stall the loop. The loop ends only once more than duration ms have passed: 0 waits at
        // least 1 ms, and a negative value returns on the first turn. A closing program ends the
        // wait early.
        const uint64_t debut = GetTickCount64();
        for (;;) {
            if (bFermetureEnCours) return;
            const uint64_t n = GetTickCount64();
            const uint64_t ecart = n >= debut ? n - debut : debut - n;
            if (int64_t(ecart) > int64_t(duration)) return;
            // Events are processed on each turn, so the interface keeps running during the wait;
            // without an application object the loop only sleeps.
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
            // A millisecond's pause between turns keeps the wait from spinning a processor.
            HorlogeSysteme().sleepMs(1);
        }
    });
}

EchecLancement MessageEchecLancement(int32_t r) {
    // Codes with no number of their own are reported as objet + r; r = 11, for example, gives
    // -2147220445.
    constexpr int32_t objet = -2147220456;  // &H80040418
    // Some codes share a number: 29 and 30 both give 285, with different messages. 0 and 8 share a
    // number and message, as do 27 and 31.
    switch (r) {
        case 0:
        case 8:
            return {7, QStringLiteral("Dépassement de mémoire")};
        case 2:
            return {53, QStringLiteral("Fichier non trouvé")};
        case 3:
            return {76, QStringLiteral("Chemin d'accès non trouvé")};
        case 5:
        case 26:
            return {75, QStringLiteral("Violation de partage: Erreur d'accès au Dossier/Fichier")};
        case 11:
            return {objet + r, QStringLiteral("Cet exécutable est invalide ou corrompu")};
        case 27:
        case 31:
            return {objet + r, QStringLiteral("Il n'y a aucune application associée à ce type de fichier")};
        case 28:
            return {286, QStringLiteral(
                             "Le fichier ne peut être ouvert car le délai d'attente est dépassé. Réessayez plus tard")};
        case 29:
            return {285, QStringLiteral(
                             "Le fichier ne peut être ouvert car la transaction DDE a échoué. Réessayez plus tard")};
        case 30:
            return {285, QStringLiteral(
                             "Le fichier ne peut être ouvert car l'application est occupée. Réessayez plus tard")};
        case 32:
            return {48, QStringLiteral("Le fichier dll ne peut être trouvé")};
        default:
            return {objet + r, QStringLiteral("Erreur à l'ouverture ou l'impression du fichier sélectionné")};
    }
}

namespace {

// A failed launch: the trapped error, then the box with its French message and the file.
void SignalerEchecLancement(Proc& p, int32_t r, const QString& file) {
    const EchecLancement e = MessageEchecLancement(r);
    // The error is raised inside a step of the caller's Proc, then the box follows as the next
    // step, so both are reported under that Proc.
    p(20, [&] { throw AppError(e.numero, e.message, QStringLiteral("QD3_Tools_Kirvo.ExecuterProgrammeExterne")); });
    p(30,
      [&] { MsgBox(e.message + QStringLiteral("\r\n\r\n") + file, Mb::Critical | kAuPremierPlan, CaptionFrmMain()); });
}

}  // namespace

int32_t ExecuterProgrammeExterne(const QString& operation, const QString& file, const QStringList& parameters,
                                 const QString& folder, int32_t) {
    Proc p(Cle::ExecuterProgrammeExterne, Trace::None);
    int32_t r = 0;
    // An opener that fails after the wait is told the same way when it ends, unless the program
    // is ending by then: no box then, as the windows are going away.
    const SuiteOuverture plusTard = [file](int resultat) {
        if (bFermetureEnCours) return;
        Proc tard(Cle::ExecuterProgrammeExterne, Trace::None);
        SignalerEchecLancement(tard, resultat, file);
    };
    p(10, [&] { r = OuvrirAvecLeBureau(operation, file, parameters, folder, plusTard); });
    // Only a result above 32 counts as success. If step 10 fails, r stays 0, which reports the
    // memory message with number 7.
    if (r > 32) return r;
    SignalerEchecLancement(p, r, file);
    return r;
}

void InstallerRedemarrageSurErreurAutomation() {
    // Any other error number is left alone. The entry is written before the restart request, with
    // a 10000 ms delay that is inside the clamp, so the program starts again when the session
    // comes back.
    SetTraitementErreurSpecial([](int32_t numero, int16_t zone) {
        if (numero != ErrAutomationDeconnectee) return;
        // A blank frame: only the text line is written, as an incident of the report's zone.
        TraceLogEncadre(zone, -1, -1, QStringLiteral("Reboot the Computer because of Automation Error"),
                        QStringLiteral(" = "), true);
        int32_t delai = 10000;
        CreateShortCutStartUp(-1, delai, QString::fromLatin1(Cle::GestionDesErreurs));
        ShutdownWindows(FinSession::Redemarrage);
    });
}
