// The web-service double as scripts/run starts it, on a file of the sample site: what the program
// sent before the double ended, even killed, is there at the next start, and a file that is not
// the double's keeps it from starting and is left as it was.
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "support/fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

class WebDoubleStateTest : public KirvoTest {
protected:
    void SetUp() override {
        KirvoTest::SetUp();
        etat = tmp.path() + QStringLiteral("/site/web/double.json");
        client.HttpUtilisateur = QStringLiteral("kirvo");
        client.HttpMotDePasse = QStringLiteral("kirvo");
        client.DelaiMaxMs = 5000;
    }
    void TearDown() override {
        arreter();
        KirvoTest::TearDown();
    }
    void lancer(QProcess& p) {
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kirvo_web_double"),
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), etat});
    }
    // Starts the double and keeps its address; false when it does not come up.
    bool demarrer() {
        lancer(double_);
        if (!double_.waitForStarted(10000)) return false;
        while (!double_.canReadLine())
            if (!double_.waitForReadyRead(10000)) return false;
        adresse = QString::fromUtf8(double_.readLine()).trimmed();
        return adresse.startsWith(QStringLiteral("http://127.0.0.1:"));
    }
    // Ends the double as a crash or a power cut would: no time to write anything more.
    void tuer() {
        client.fermerConnexions();
        double_.kill();
        double_.waitForFinished(10000);
    }
    void arreter() {
        if (double_.state() == QProcess::NotRunning) return;
        client.fermerConnexions();
        double_.terminate();
        if (!double_.waitForFinished(10000)) double_.kill();
        double_.waitForFinished(10000);
    }
    // The answer to a request, or "" when it failed.
    QByteArray demander(const QString& suite) {
        const QString fichier = tmp.path() + QStringLiteral("/reponse.xml");
        try {
            client.HttpRequeteVersFichier(adresse + suite, fichier);
            client.HttpFinRequete();
        } catch (const AppError& e) {
            client.HttpFinRequete();
            ADD_FAILURE() << suite.toStdString() << ": " << e.description.toStdString();
            return QByteArray();
        }
        return LireFichierTest(fichier);
    }
    int creer(const QString& code, const QString& nom) {
        const QByteArray r = demander(QStringLiteral("Client/CreateXML?CltIdQD=%1&CltNom=%2").arg(code, nom));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<Id>(\\d+)</Id>")).match(QString::fromUtf8(r));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    QString etat;
    QString adresse;
    QProcess double_;
    ClientHttp client;
};

TEST_F(WebDoubleStateTest, WhatTheProgramSentIsThereAtTheNextStartEvenAfterAKill) {
    ASSERT_TRUE(demarrer());
    const int id = creer(QStringLiteral("CLT00099"), QStringLiteral("Fleurs"));
    ASSERT_GT(id, 0);
    demander(QStringLiteral("TauxRemplissage/UpdateXML?TrpDate=2026-12-20&TrpStation=1&TrpNature=P&TrpTaux=42"));
    tuer();

    ASSERT_TRUE(demarrer());
    const QByteArray cree = demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=%1").arg(id));
    EXPECT_TRUE(cree.contains("<CltIdQD>CLT00099</CltIdQD>")) << cree.constData();
    EXPECT_TRUE(cree.contains("<CltNom>Fleurs</CltNom>"));
    // The sample lists it started with are kept too, and a new item gets an id of its own.
    EXPECT_TRUE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=101")).contains("Boulangerie Martin"));
    EXPECT_TRUE(demander(QStringLiteral("TauxRemplissage/GetXML?TrpDate=2026-12-20&TrpStation=1"))
                    .contains("<TrpTaux>42</TrpTaux>"));
    const int suivant = creer(QStringLiteral("CLT00100"), QStringLiteral("Primeurs"));
    EXPECT_GT(suivant, id);
    // A deletion is kept as well, through an ordinary end this time.
    demander(QStringLiteral("Client/DeleteXML?CltIdWeb=%1").arg(id));
    arreter();

    ASSERT_TRUE(demarrer());
    EXPECT_FALSE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=%1").arg(id)).contains("CLT00099"));
    EXPECT_TRUE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=%1").arg(suivant)).contains("Primeurs"));
}

TEST_F(WebDoubleStateTest, AFileThatIsNotTheDoublesKeepsItFromStartingAndIsKept) {
    EcrireFichierTest(etat, "{\"listes\": [");
    QProcess p;
    lancer(p);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString erreur = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(erreur.contains(etat + QStringLiteral(": n'est pas un état du double"))) << erreur.toStdString();
    EXPECT_EQ(LireFichierTest(etat), QByteArray("{\"listes\": ["));
}

}  // namespace
