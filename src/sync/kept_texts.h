#pragma once
// The web's whole texts of the fields that hold only their cut.
//
// A local field is fixed-width and in the record's code page: a longer web text is stored cut, a
// character the code page lacks replaced. An import keeps the web's whole text beside the record
// (the record manager forgets it once the field changes, whoever changes it), and every query built
// from the record sends that text in place of its cut: no request shortens or damages what the web
// holds, while a field changed locally goes as it stands.
//
// Kept texts that belong to no field of the family (left by another program, or by a record of
// another layout) are never sent: a read sets them aside and removes them from the record through
// the block that read them, with one log line (never their value), and the fields go as they stand.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "database/btrieve.h"
#include "sync/sync_engine.h"

// What the queries of a record take from beside it: its kept texts and the stored bytes they stand
// for.
struct TextesEnreg {
    std::vector<BtrAnnexe> annexes;
    QByteArray stocke;
};

// The web's texts of a row that the record's fields cannot hold whole: each imported field's that
// its field would cut or damage, and each worked-out text whose fields hold one of those.
std::vector<BtrAnnexe> TextesCoupes(const FamilleSynchro& f, const LigneListeWeb& ligne);
// The texts the record keeps (gardes) for fields of the family that an import's texts (annexes)
// no longer need.
std::vector<BtrAnnexe> TextesARetirer(const FamilleSynchro& f, const std::vector<BtrAnnexe>& gardes,
                                      const std::vector<BtrAnnexe>& annexes);

// One log line for each field of the record whose web text is kept beside it (never the value: it
// may be a user id or a password). quoi says how the text came to be kept.
void LoggerCoupes(const FamilleSynchro& f, const std::vector<BtrAnnexe>& textes, const QString& code,
                  const LigneListeWeb& ligne, const QString& quoi);

// The texts kept beside the record the family's position is on (read by key just before). False
// on a failure, reported.
bool LireTextesIci(const FamilleSynchro& f, int16_t base, int16_t station, const QString& code, const char* cle,
                   std::vector<BtrAnnexe>& annexes);
// Sets the texts ecrire and removes those of the ranges of retirer, beside the record the family's
// position is on (just written). False on a failure, reported: the caller's transaction then
// undoes the record's write too.
bool EcrireTextes(const FamilleSynchro& f, int16_t base, int16_t station, const QString& code, const char* cle,
                  const std::vector<BtrAnnexe>& ecrire, const std::vector<BtrAnnexe>& retirer);
// The texts of the record just read into the buffer through the family's position.
std::optional<TextesEnreg> LireTextesLus(const FamilleSynchro& f, int16_t base, int16_t station, const char* cle);

// The query of the record in the buffer with the web's whole text in place of each field's cut,
// from the texts kept beside it, as the web holds them (blanks around included). A field that holds
// only blanks of the web's text is sent as that text, not as the stand-in the family puts for a
// blank field. A kept text that belongs to no field of the family (set aside when read) is never
// sent.
QString RequeteEntiere(const FamilleSynchro& f, QString requete, const TextesEnreg& t);
// The same, the texts read by the record's code first. Nullopt when they cannot be read (reported):
// sent without them, the request could cut what the web holds, so it waits for the next run.
std::optional<QString> RequeteEntiereParCode(const FamilleSynchro& f, int16_t base, int16_t station,
                                             const QString& requete, const char* cle);

// The record in the buffer is linked to an item the web lists as synchronised (ligne): each field
// that holds exactly the web's text as far as it can, with no text kept for it (texts lost with a
// file put back from a copy, or a store rebuilt), gets the web's text kept beside the record, so
// that no later request cuts it. A field that holds anything else is left alone, and so is a
// worked-out text whose range holds anything but what the import of the row writes there. Nothing
// is read or written when no field of the row is cut.
void ApprendreTextesWeb(const FamilleSynchro& f, int16_t base, int16_t station, const LigneListeWeb& ligne,
                        const char* cle);

// The audit's test of a family that compares one label: the trimmed text of that column against
// the label its queries send for the record in the buffer (the web holds what was sent). With the
// label's field, a field that holds the web's text as far as it can (cut to its width, characters
// outside the code page replaced) holds the same label.
std::function<bool(const LigneListeWeb&)> LibelleWebDiffere(int colonne, QString (*libelleEnvoye)(),
                                                            TexteEnreg champ = {});
