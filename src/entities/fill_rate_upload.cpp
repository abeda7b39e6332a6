/*
 * Uploads the fill rates held in the fill grid to the web service, one station sheet at a time.
 * SynchroniserPub_06_Remplissage checks the period and runs the computation. Only when the
 * computation is complete does it call SynchroniserPub_06_Remplissage_01 for each selected
 * station; that function first clears each day of the period on the web, then sends one update per
 * grid row that has a kind, a date and some text. Each row's query is built from its cells, with
 * colours written as RGB hex by DeRGB. The station tallies add up into one log line and, on
 * failure, one message, and g_arretSansReponse keeps whether the last run stopped without any
 * answer.
 */
#include "entities/fill_rate_upload.h"

#include "database/site_startup.h"
#include "fill/fill_computation.h"
#include "fill/fill_property_grid.h"
#include "fill/fill_settings.h"
#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "foundation/proc.h"
#include "foundation/shell_link.h"
#include "foundation/trace_log.h"
#include "platform/spread_grid.h"
#include "sync/dispatcher.h"
#include "grids/list_grids.h"
#include "sync/query_text.h"
#include "sync/sync_engine.h"
#include "sync/web_requests.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

namespace {

// The grid's plain backgrounds: a cell on one of them goes without its colour.
bool fondOrdinaire(int32_t b) {
    return b == CouleurGrille::Fond || b == Remp::FondJourImpair || b == Remp::FondJourPair;
}

// One cell: its text as the grid shows it, ";" and its colour unless the background is a plain
// one, then "|" (left out for the day total).
QString segment(const SpreadGrid& g, int c, int r, bool fermer, bool& bNonVide) {
    const QString t = g.textAt(c, r);
    const int32_t b = g.backColorAt(c, r);
    // A cell that holds only blanks does not count as content.
    if (!TrimBlancs(t).isEmpty()) bNonVide = true;
    QString s = t;
    // Example: a cell "12" on a non-plain background gives "12;" followed by the six hex digits of
    // DeRGB, then "|" when fermer is set.
    if (!fondOrdinaire(b)) s += QLatin1Char(';') + DeRGB(b);
    if (fermer) s += QLatin1Char('|');
    return s;
}

QString texteDate(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
QString deuxChiffres(int n) { return N2S(n, 2, 0, QStringLiteral("0")); }

// What an upload that did not go through leaves to the user: the stations whose cleared days
// miss rows on the web, and the one way to mend them.
QString texteRelance(const QStringList& incompletes) {
    QString t;
    // With stations "2" and "5 (Nord)", the text reads "...pour la station 2, la station 5 (Nord).
    // Relancez l'envoi du remplissage."
    if (!incompletes.isEmpty())
        t = QStringLiteral("Jours effacés sur le Web sans être tous renvoyés pour la station ") +
            incompletes.join(QStringLiteral(", la station ")) + QStringLiteral(". ");
    return t + QStringLiteral("Relancez l'envoi du remplissage.");
}

// Reset at the start of each run, and set only when a run stops on an unreachable service.
bool g_arretSansReponse = false;

}  // namespace

// Example: 0x00336699 has red 0x99, green 0x66 and blue 0x33, so it gives "996633".
QString DeRGB(int32_t couleur) {
    const auto hex = [](int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); };
    return hex(DeRGB_Rouge(couleur)) + hex(DeRGB_Vert(couleur)) + hex(DeRGB_Bleu(couleur));
}

// Red sits in the low byte, green in the next and blue in the third; the top byte is ignored.
int DeRGB_Rouge(int32_t couleur) { return int(uint32_t(couleur) & 0xFF); }
int DeRGB_Vert(int32_t couleur) { return int((uint32_t(couleur) >> 8) & 0xFF); }
int DeRGB_Bleu(int32_t couleur) { return int((uint32_t(couleur) >> 16) & 0xFF); }

QDate JourDeLaGrille(const QString& texte) {
    // Reads dd, mm and yy at positions 0, 3 and 6, whatever separates them, and the year becomes
    // 2000 + yy. A day or month out of range gives an invalid QDate, which the caller skips.
    if (texte.size() < 8) return {};
    bool okJ = false, okM = false, okA = false;
    const int j = texte.mid(0, 2).toInt(&okJ);
    const int m = texte.mid(3, 2).toInt(&okM);
    const int a = texte.mid(6, 2).toInt(&okA);
    if (!okJ || !okM || !okA) return {};
    return QDate(2000 + a, m, j);
}

QString SynchroniserPub_06_Remplissage_80_Parametres_03_Delete(int16_t station, const QDate& jour) {
    ChaineRequete q;
    // The day goes as yyyy-MM-dd and the station on two zero-filled digits.
    q.ajouter(QStringLiteral("TrpDate"), texteDate(jour)).ajouter(QStringLiteral("TrpStation"), deuxChiffres(station));
    return q.texte();
}

QString SynchroniserPub_06_Remplissage_80_Parametres_02_Update(SpreadGrid& grille, int16_t station, const QDate& jour,
                                                               int16_t nature, int32_t row, bool& bNonVide) {
    Proc p(Cle::SynchroniserPub_06_Remplissage_80_Parametres_02_Update);
    // Cleared first because segment only ever sets it, so it ends true only when some cell of the
    // row holds non-blank text.
    bNonVide = false;
    QString heures, tranches, total;
    p(10, [&] {
        // Hour columns run through NbColonnes inclusive and tranche columns stop before ColTotal,
        // each cell closed by "|"; the total alone gets no closing "|".
        for (int c = Remp::ColHeure0; c <= Remp::NbColonnes; ++c) heures += segment(grille, c, row, true, bNonVide);
        for (int c = Remp::ColTranche0; c < Remp::ColTotal; ++c) tranches += segment(grille, c, row, true, bNonVide);
        total = segment(grille, Remp::ColTotal, row, false, bNonVide);
    });
    ChaineRequete q;
    q.ajouter(QStringLiteral("TrpDate"), texteDate(jour))
        .ajouter(QStringLiteral("TrpStation"), deuxChiffres(station))
        .ajouter(QStringLiteral("TrpNature"), deuxChiffres(nature))
        .ajouter(QStringLiteral("TrpHeure"), heures)
        .ajouter(QStringLiteral("TrpTranche"), tranches)
        .ajouter(QStringLiteral("TrpTranches"), total);
    return q.texte();
}

BilanRemplissage SynchroniserPub_06_Remplissage_01(SpreadGrid& grille, int16_t base, int16_t station,
                                                   const QString& url, const QString& entite, const QDate& d1,
                                                   const QDate& d2, EnvoisWeb& envois) {
    Proc p(Cle::SynchroniserPub_06_Remplissage_01);
    BilanRemplissage b;
    // True when accepted; a failure is counted in echecs.
    const auto compter = [&](IssueEnvoi i, int& accepte, int& echecs) {
        if (i == IssueEnvoi::Accepte)
            ++accepte;
        else if (i == IssueEnvoi::Echec)
            ++echecs;
        else
            b.injoignable = true;
        return i == IssueEnvoi::Accepte;
    };

    // Every day's rates go before the first row is sent. The period is the computation's, which
    // bounds it. A day whose deletion failed still gets its rows: each replaces its own kind.
    const qint64 n = std::min<qint64>(d1.daysTo(d2) + 1, Remp::JoursMax);
    QSet<QDate> effaces;
    for (qint64 k = 0; k < n && !b.injoignable && !bFermetureEnCours; ++k) {
        const QDate jour = d1.addDays(k);
        const IssueEnvoi i = envois.envoyer(url, entite, OperationWeb::DeleteXML,
                                            SynchroniserPub_06_Remplissage_80_Parametres_03_Delete(station, jour));
        // A deletion whose answer the disk had no room for was answered by the service: the day is
        // taken as cleared, so that the end names it among those to send again.
        if (i == IssueEnvoi::DisquePlein) ++b.suppressions;
        // For DisquePlein, compter returns false and sets injoignable, so that day is recorded as
        // cleared and is the last one tried.
        if (compter(i, b.suppressions, b.joursEnEchec) || i == IssueEnvoi::DisquePlein) effaces.insert(jour);
    }
    // Stopped before every row went: the days cleared hold only what was sent before.
    const auto arret = [&] {
        b.incomplet = b.incomplet || !effaces.isEmpty();
        return b;
    };
    if (b.injoignable || bFermetureEnCours) return arret();

    int nbLignes = 0;
    // A failure while switching to the station's sheet ends the station as stopped early.
    if (!p(20, [&] {
            grille.setSheet(station);
            nbLignes = grille.maxRows();
        }))
        return arret();
    int r = 1;
    for (; r <= nbLignes && !b.injoignable && !bFermetureEnCours; ++r) {
        int16_t nature = 0;
        QDate jour;
        p(30, [&] {
            // Column 4 names the row's kind and column 3 its day; a kind the settings leave off
            // for this row is treated as none.
            nature = int16_t(NatureDuLibelle(grille.textAt(4, r)));
            if (nature != 0 && !ParametresRemplissage.ligne(NatureDeLigne(r))) nature = 0;
            if (nature != 0) jour = JourDeLaGrille(grille.textAt(3, r));
        });
        if (nature == 0 || !jour.isValid()) continue;
        bool bNonVide = false;
        const QString requete =
            SynchroniserPub_06_Remplissage_80_Parametres_02_Update(grille, station, jour, nature, r, bNonVide);
        // A row whose cells are all blank is not sent, even on a day that was just cleared.
        if (!bNonVide) continue;
        // Only a refused row on a cleared day makes the station incomplete; on a day that was not
        // cleared, nothing was removed beforehand.
        if (!compter(envois.envoyer(url, entite, OperationWeb::UpdateXML, requete), b.lignes, b.lignesEnEchec) &&
            effaces.contains(jour))
            b.incomplet = true;
    }
    // r stays at or below nbLignes only when injoignable or a closing cut the loop short; a full
    // pass leaves r at nbLignes + 1 and returns b as it is.
    return r <= nbLignes ? arret() : b;
}

bool RemplissageArreteSansReponse() { return g_arretSansReponse; }

void SynchroniserPub_06_Remplissage(const QString& url) {
    Proc p(Cle::SynchroniserPub_06_Remplissage);
    // Cleared so that a result from an earlier run does not carry over into this one.
    g_arretSansReponse = false;
    const QString cle = QString::fromLatin1(Cle::SynchroniserPub_06_Remplissage);
    const QString entite = EntiteWeb::TauxRemplissage;
    const auto journal = [&](const QString& texte) {
        TraceLog(-1, -1, -1, entite + QStringLiteral(": ") + texte, false);
    };

    p(10, [&] {
        // The tab is shown only when the link offers a callback.
        if (LiensSynchronisation().afficherOnglet) LiensSynchronisation().afficherOnglet(GrillePubNo::Remplissage);
    });
    p(20, [&] { InitStructureData(1, 6); });
    // The period the property grid shows (the settings' own period without one).
    QDateTime d1 = ParametresRemplissage.DateDebut, d2 = ParametresRemplissage.DateFin;
    p(30, [&] {
        QDateTime debut, fin;
        if (PeriodeAffichee(debut, fin)) {
            d1 = debut;
            d2 = fin;
        }
    });
    // A period the computation refuses leaves the grid as it was, and nothing is sent.
    bool valide = false;
    p(40, [&] { valide = ControlePeriodeRemplissage(d1, d2); });
    if (!valide) {
        journal(QStringLiteral("nothing sent, the period is refused"));
        return;
    }
    p(50, [&] { InitGeneralTableurPub(6, true, true); });
    bool calcule = false;
    p(60, [&] { calcule = Remplissage(d1, d2); });
    // The outcome is read even when calcule is false, so an incomplete computation gets its own
    // message; during a closing the run returns with nothing logged.
    const IssueRemplissage issue = DerniereIssueRemplissage();
    if (!calcule || issue != IssueRemplissage::Complete) {
        if (bFermetureEnCours) return;
        if (issue == IssueRemplissage::Incomplete) {
            journal(QStringLiteral("nothing sent, the fill computation is incomplete"));
            MsgBoxMain(QStringLiteral("Le calcul du remplissage est incomplet : la lecture de la publicité planifiée a "
                                      "échoué. Aucun taux de remplissage n'est envoyé."),
                       Mb::OKOnly | Mb::Exclamation);
        } else {
            journal(QStringLiteral("nothing sent, the fill computation did not run through"));
        }
        return;
    }
    SpreadGrid* grille = GrilleRemplissage();
    if (!grille) return;

    BilanRemplissage total;
    // The failures are told in the one message at the end.
    EnvoisWeb envois(QString::fromLatin1(Cle::SynchroniserPub_06_Remplissage_01), false);
    QStringList incompletes;
    {
        // The block bounds the lifetime of attente, so it ends before the summary is logged and
        // before any message is shown.
        FrmMsgOuverte attente(cle);
        const int16_t base = NoBaseCourante;
        int nbStations = 0;
        p(80, [&] {
            // The station count is the smallest of the base's count, NbStationsBase and the grid's
            // sheet count.
            nbStations = std::min({int(BaseInfo.at(size_t(base)).NbStation), NbStationsBase, grille->sheetCount()});
        });
        for (int i = 1; i <= nbStations && !total.injoignable && !bFermetureEnCours; ++i) {
            p(90, [&] { LabelMsgInit(entite + QStringLiteral(" / Station: ") + QString::number(i)); });
            // Station flags are indexed from 0 and stations from 1.
            if (!ParametresRemplissage.Station[size_t(i - 1)]) continue;
            const BilanRemplissage b =
                SynchroniserPub_06_Remplissage_01(*grille, base, int16_t(i), url, entite, d1.date(), d2.date(), envois);
            total.lignes += b.lignes;
            total.suppressions += b.suppressions;
            total.lignesEnEchec += b.lignesEnEchec;
            total.joursEnEchec += b.joursEnEchec;
            // This is assigned, not accumulated: the loop stops as soon as a station comes back
            // unreachable, so that station's value is the one that counts.
            total.injoignable = b.injoignable;
            if (b.incomplet) {
                QString nom = QString::number(i);
                p(95, [&] {
                    const QString lib = TrimBlancs(BaseInfo.at(size_t(base)).Stations.at(size_t(i - 1)).Lib);
                    if (!lib.isEmpty()) nom += QStringLiteral(" (") + lib + QLatin1Char(')');
                });
                incompletes << nom;
            }
        }
    }

    // Example: 40 rows and 7 days with 2 failures log "40 row(s) sent, 7 day(s) cleared, 2
    // failure(s)", followed by the ending envois adds.
    QString bilan = QString::number(total.lignes) + QStringLiteral(" row(s) sent, ") +
                    QString::number(total.suppressions) + QStringLiteral(" day(s) cleared, ") +
                    QString::number(total.echecs()) + QStringLiteral(" failure(s)") + envois.finLigneBilan();
    if (!incompletes.isEmpty())
        bilan += QStringLiteral(", days cleared but not all sent again for station(s) ") +
                 incompletes.join(QStringLiteral(", "));
    journal(bilan);
    if (bFermetureEnCours) return;
    if (total.injoignable) {
        // g_arretSansReponse is set only here, from whether envois got no answer at all.
        g_arretSansReponse = envois.arreteSansAucuneReponse();
        p(100, [&] { SignalerServiceInjoignable(url, texteRelance(incompletes)); });
        return;
    }
    if (total.echecs() == 0) return;
    p(110, [&] {
        // Example: 40 rows accepted and 2 refused give "2 ligne(s) sur 42", and the day count
        // likewise adds cleared days and failed days.
        QString texte = QStringLiteral("Envoi du remplissage terminé avec des échecs : ") +
                        QString::number(total.lignesEnEchec) + QStringLiteral(" ligne(s) sur ") +
                        QString::number(total.lignes + total.lignesEnEchec) + QStringLiteral(" et ") +
                        QString::number(total.joursEnEchec) + QStringLiteral(" jour(s) sur ") +
                        QString::number(total.suppressions + total.joursEnEchec) +
                        QStringLiteral(" n'ont pas été acceptés par le service Web.");
        const ErreursService& erreurs = envois.erreursService();
        if (!erreurs.vide()) {
            QString t = erreurs.texte();
            // The service's error text is capitalised so that it starts a sentence of its own.
            t[0] = t[0].toUpper();
            texte += QLatin1Char(' ') + t + QLatin1Char('.');
        }
        texte += QLatin1Char(' ') + texteRelance(incompletes);
        MsgBoxMain(texte, Mb::OKOnly | Mb::Exclamation);
    });
}
