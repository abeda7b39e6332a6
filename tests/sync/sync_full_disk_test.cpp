// A synchronisation on a disk that fills up: told as a full disk, nothing created twice nor deleted
// on the web for a record the file still holds, and one web copy per record once a run with room
// has ended. Driven through the client family.
#include "sync_fixture.h"

#include "database/btrieve.h"
#include "entities/client_family.h"
#include "platform/record_manager.h"
#include "shell/main_window.h"
#include "support/scripted_dialogs.h"
#include "sync/sync_engine.h"
#include "sync/web_requests.h"

#include <QAction>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <memory>
#include <string>

namespace {

class FullDisk : public SyncTest {
protected:
    void TearDown() override {
        BtrFautesDisque({});
        AccesWeb() = AccesWebParDefaut();
        SyncTest::TearDown();
    }
    // From the first creation the web confirms on, every write to the database files meets that
    // error; passagere: until the next request only.
    void fauteApresCreation(int erreur, bool passagere = false) {
        auto armee = std::make_shared<bool>(false);
        const AccesWebSynchro defaut = AccesWebParDefaut();
        AccesWeb().requete = [defaut, armee, passagere](const FamilleSynchro& f, const QString& adresse,
                                                        const QString& operation, const QString& requete,
                                                        const char* cle) {
            if (passagere) *armee = false;
            const ReponseWeb r = defaut.requete(f, adresse, operation, requete, cle);
            if (operation == QStringLiteral("CreateXML") && r.lue && r.id != 0) *armee = true;
            return r;
        };
        BtrFautesDisque(
            [armee, erreur](const char*, char quoi, int64_t) { return *armee && quoi == 'w' ? erreur : 0; });
    }
    QStringList boites() const {
        QStringList r;
        for (const BoiteAffichee& b : TestDialogs().shown) r << b.prompt;
        return r;
    }
    int copiesWeb(const QString& code) {
        int n = 0;
        for (const auto& e : double_.elements(double_web::Client))
            n += e.statut != double_web::Supprime && e.idQD.trimmed() == code ? 1 : 0;
        return n;
    }
};

// A renamed client, a readdressed one and a new one, each with its journal entry; the disk fills
// as the new client's web id is written. The run stops there, sending nothing more, and its end
// says it met a full disk; the next run with room leaves one web copy per client.
TEST_F(FullDisk, ADiskFullAtTheWebIdsWriteStopsTheRunAndTheNextLeavesOneCopyPerRecord) {
    const auto [idA, idB] = deuxClientsModifies();
    client(QStringLiteral("N"), QStringLiteral("Nouveau"), 'O', 'C', 0);
    entree('P', 1, QStringLiteral("N"), 'C', 0);
    envois();
    fauteApresCreation(ENOSPC);
    FenetreDeTest fenetre(url, double_);

    fenetre.get()->MnuSynchroniserPub[2]->trigger();

    // Nothing after the creation whose id the disk refused: no second creation, no update.
    EXPECT_EQ(envois(), (QStringList{QStringLiteral("GetByIdWeb:%1").arg(idA), QStringLiteral("GetByIdWeb:%1").arg(idB),
                                     QStringLiteral("CreateXML:N")}));
    const QStringList b = boites();
    ASSERT_EQ(b.size(), 2) << b.join('\n').toStdString();
    EXPECT_TRUE(b[0].contains(QStringLiteral("Err: 18: The disk is full"))) << b[0].toStdString();
    EXPECT_TRUE(b[1].startsWith(QStringLiteral("Synchronisation terminée avec des erreurs : le disque est plein (")))
        << b[1].toStdString();
    EXPECT_TRUE(
        b[1].contains(QStringLiteral("1 écriture(s) locale(s) refusée(s), la synchronisation s'est arrêtée là. "
                                     "Libérez de la place sur ce disque")))
        << b[1].toStdString();
    const QStringList bilan = lignesLog().filter(QStringLiteral("Client: requests answered: "));
    ASSERT_EQ(bilan.size(), 1);
    EXPECT_TRUE(bilan[0].endsWith(QStringLiteral("; local writes refused: 1, stopped: disk full")))
        << bilan[0].toStdString();
    EXPECT_EQ(lignesLog().filter(QStringLiteral("[N] not written: Err: 18: The disk is full")).size(), 1);
    EXPECT_EQ(lignesLog().filter(QStringLiteral("its web id not stored: created again by the next run")).size(), 1);
    EXPECT_EQ(clesJournal().filter(QRegularExpression(QStringLiteral("^P"))),
              (QStringList{QStringLiteral("P0301A"), QStringLiteral("P0301B"), QStringLiteral("P0301N")}));
    EXPECT_EQ(copiesWeb(QStringLiteral("N")), 1);

    // Room again: the next run ends clean, one web copy per client.
    BtrFautesDisque({});
    TestDialogs().shown.clear();
    fenetre.get()->MnuSynchroniserPub[2]->trigger();
    EXPECT_TRUE(boites().isEmpty()) << boites().join('\n').toStdString();
    verifierEnPhase(FamilleTestClient());
    EXPECT_EQ(lire(QStringLiteral("A")).nom, QStringLiteral("A modifié"));
}

// A web id whose write failed for another cause than room: the run goes on, and the journal step
// updates the copy the local pass created rather than create a second one.
TEST_F(FullDisk, AClientTheLocalPassCreatedIsNotCreatedAgainByTheJournalStep) {
    client(QStringLiteral("N"), QStringLiteral("Nouveau"), 'O', 'C', 0);
    entree('P', 1, QStringLiteral("N"), 'C', 0);
    envois();
    fauteApresCreation(EIO, true);
    TestDialogs().answers.assign(5, Mb::Abort);

    synchroniser();

    const QStringList e = envois();
    EXPECT_EQ(e.filter(QStringLiteral("CreateXML")).size(), 1) << e.join(' ').toStdString();
    EXPECT_EQ(copiesWeb(QStringLiteral("N")), 1);
    const ClientLocal n = lire(QStringLiteral("N"));
    EXPECT_NE(n.idWeb, 0);
    EXPECT_TRUE(e.contains(QStringLiteral("UpdateXML:%1").arg(n.idWeb))) << e.join(' ').toStdString();
    EXPECT_TRUE(clesJournal().filter(QRegularExpression(QStringLiteral("^P"))).isEmpty());
    // The refused write is counted, has its line, and the run's end is not a clean one.
    EXPECT_EQ(lignesLog().filter(QStringLiteral("; local writes refused: 1")).size(), 1);
    EXPECT_EQ(lignesLog().filter(QStringLiteral("[N] not written: Err: ")).size(), 1);
    EXPECT_EQ(BilanDuRun().ecrituresRefusees, 1);
    EXPECT_FALSE(BilanDuRun().vide());
}

// Three copies of one code on the web, the record linked to the last: the audit deletes the other
// two, whatever their order.
TEST_F(FullDisk, TheAuditDeletesEveryCopyNoRecordLinks) {
    const int a = web(QStringLiteral("D"), QStringLiteral("D"));
    const int b = web(QStringLiteral("D"), QStringLiteral("D"));
    const int c = web(QStringLiteral("D"), QStringLiteral("D"));
    client(QStringLiteral("D"), QStringLiteral("D"), 'O', 'O', c);
    envois();

    SynchroniserPub_01_Client_06(0, 1, url, QStringLiteral("Client"));

    EXPECT_EQ(envois(), (QStringList{QStringLiteral("DeleteXML:%1").arg(a), QStringLiteral("DeleteXML:%1").arg(b)}));
    EXPECT_EQ(copiesWeb(QStringLiteral("D")), 1);
    EXPECT_TRUE(double_.element(double_web::Client, c).has_value());
}

// ---- A deletion entry is sent only for a record gone from the file -----------------------------

struct CasEntreeSuppression {
    const char* nom;
    bool enregistrement;  // the record is still in the file
    int autreId;          // it holds another web id than the entry's (0: the entry's)
    bool envoyee;         // DeleteXML sent
};

const CasEntreeSuppression kCasEntreeSuppression[] = {
    {"record_still_in_the_file", true, 0, false},
    {"record_holding_another_web_id", true, 4242, true},
    {"record_gone", false, 0, true},
};

class DeletionEntry : public SyncTest, public ::testing::WithParamInterface<CasEntreeSuppression> {};

TEST_P(DeletionEntry, OnlyARecordGoneFromTheFileHasItsWebCopyDeleted) {
    const CasEntreeSuppression& c = GetParam();
    const int id = web(QStringLiteral("00000003"), QStringLiteral("Trois"));
    if (c.enregistrement)
        client(QStringLiteral("00000003"), QStringLiteral("Trois"), 'O', 'O', c.autreId ? c.autreId : id);
    entree('P', 1, QStringLiteral("00000003"), 'S', id);
    envois();

    SynchroniserPub_01_Client_02(0, 1, url, QStringLiteral("Client"));

    EXPECT_EQ(envois(), c.envoyee ? QStringList{QStringLiteral("DeleteXML:%1").arg(id)} : QStringList{});
    EXPECT_EQ(double_.element(double_web::Client, id).has_value(), !c.envoyee);
    EXPECT_TRUE(clesJournal().filter(QRegularExpression(QStringLiteral("^P"))).isEmpty());
    EXPECT_EQ(lignesLog()
                  .filter(QStringLiteral("journal entry [P030100000003] dropped: record still in the file, its web "
                                         "copy kept (IdWeb: [%1])")
                              .arg(id))
                  .size(),
              c.envoyee ? 0 : 1);
    if (c.enregistrement) {
        EXPECT_EQ(lire(QStringLiteral("00000003")).idWeb, c.autreId ? c.autreId : id);
    }
}

INSTANTIATE_TEST_SUITE_P(Client, DeletionEntry, ::testing::ValuesIn(kCasEntreeSuppression),
                         [](const auto& i) { return std::string(i.param.nom); });

// ---- An answer the disk has no room for is a full disk, not an unreachable service ------------

TEST_F(FullDisk, AnAnswerTheDiskRefusesIsToldAsAFullDisk) {
    const int id = web(QStringLiteral("A"), QStringLiteral("A"));
    client(QStringLiteral("A"), QStringLiteral("A"), 'O', 'O', id);
    client(QStringLiteral("B"), QStringLiteral("B"), 'O', 'C', 0);
    envois();
    FenetreDeTest fenetre(url, double_);
    {
        // Files past a few bytes cannot grow: the first answer is cut there.
        LimiteTailleFichier limite(16);
        fenetre.get()->MnuSynchroniserPub[2]->trigger();
    }

    // The service answered the look-up; nothing went after it.
    EXPECT_EQ(envois(), QStringList{QStringLiteral("GetByIdWeb:%1").arg(id)});
    const QStringList b = boites();
    ASSERT_EQ(b.size(), 1) << b.join('\n').toStdString();
    EXPECT_TRUE(b[0].startsWith(QStringLiteral("Synchronisation terminée avec des erreurs : le disque est plein (") +
                                QFileInfo(DossierReponsesWeb()).absolutePath() + QStringLiteral(") : ")))
        << b[0].toStdString();
    EXPECT_TRUE(b[0].contains(QStringLiteral("Libérez de la place sur ce disque"))) << b[0].toStdString();
    EXPECT_TRUE(lignesLog().filter(QStringLiteral("unreachable")).isEmpty());
    EXPECT_EQ(lignesLog().filter(QStringLiteral("Fichier réponse non écrit: ")).size(), 1);
    const QStringList bilan = lignesLog().filter(QStringLiteral("Client: requests answered: "));
    ASSERT_EQ(bilan.size(), 1);
    EXPECT_TRUE(bilan[0].endsWith(QStringLiteral("; local writes refused: 1, stopped: disk full")))
        << bilan[0].toStdString();

    // The search button's list says the same in its own box.
    TestDialogs().shown.clear();
    {
        LimiteTailleFichier limite(16);
        EXPECT_FALSE(RechercherSurLeWeb(1, 1));
    }
    ASSERT_EQ(boites().size(), 1);
    EXPECT_EQ(boites()[0], TexteDisquePleinReponse());
}

}  // namespace
