#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/log_secrets.h"
#include "foundation/trace_log.h"
#include "support/fixture.h"

namespace {

class LogSecretsTest : public KirvoTest {
protected:
    void SetUp() override {
        KirvoTest::SetUp();
        DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    }
};

// Every form in which a web text may carry a password, as it reaches the log.
TEST_F(LogSecretsTest, EveryFormOfAPasswordIsMaskedToItsEnd) {
    const struct {
        const char* texte;
        const char* attendu;
    } cas[] = {
        // A decoded query: blanks, quotes, tags, "&", tabs and lines may be part of the value.
        {"x?CmlNom=A&CmlUserPassword=mer 2024&CmlTel1=2", "x?CmlNom=A&CmlUserPassword=***&CmlTel1=2"},
        {"CmlUserPassword=mer\"2024'x&CmlTel1=2", "CmlUserPassword=***&CmlTel1=2"},
        {"CmlUserPassword=mer<b>2024&CmlTel1=2", "CmlUserPassword=***&CmlTel1=2"},
        {"CmlUserPassword=mer&2024&&x&=y&CmlTel1=2", "CmlUserPassword=***&CmlTel1=2"},
        {"CmlUserPassword=mer\t20\r\n24&CmlTel1=2", "CmlUserPassword=***&CmlTel1=2"},
        {"refusée: CmlUserPassword=mer 2024 (code 3)", "refusée: CmlUserPassword=***"},
        {"cmluserpassword=Mer 2024", "cmluserpassword=***"},
        // An element, whatever its attributes, prefix, case or content, up to its end tag.
        {"<CmlUserPassword type=\"s\">mer 2024</CmlUserPassword><CmlNom>A</CmlNom>",
         "<CmlUserPassword type=\"s\">***</CmlUserPassword><CmlNom>A</CmlNom>"},
        {"<CmlUserPassword >mer</CmlUserPassword ><CmlNom>A</CmlNom>",
         "<CmlUserPassword >***</CmlUserPassword ><CmlNom>A</CmlNom>"},
        {"<CmlUserPassword note='a>b'>mer</CmlUserPassword>", "<CmlUserPassword note='a>b'>***</CmlUserPassword>"},
        {"<w:CmlUserPassword>mer</w:CmlUserPassword><w:CmlNom>A</w:CmlNom>",
         "<w:CmlUserPassword>***</w:CmlUserPassword><w:CmlNom>A</w:CmlNom>"},
        {"<W:CMLUSERPASSWORD>mer</w:cmlUserPassword>", "<W:CMLUSERPASSWORD>***</w:cmlUserPassword>"},
        {"<CmlUserPassword><![CDATA[mer</CmlUserPassword>2024]]></CmlUserPassword><CmlNom>A</CmlNom>",
         "<CmlUserPassword>***</CmlUserPassword><CmlNom>A</CmlNom>"},
        {"<CmlUserPassword><!-- </CmlUserPassword> -->mer</CmlUserPassword>", "<CmlUserPassword>***</CmlUserPassword>"},
        {"<CmlUserPassword>mer<b>2024</b></CmlUserPassword>", "<CmlUserPassword>***</CmlUserPassword>"},
        {"<CmlUserPassword></CmlUserPassword>", "<CmlUserPassword>***</CmlUserPassword>"},
        // No end: masked to the end of the text.
        {"<CmlUserPassword>mer<CmlNom>A</CmlNom>", "<CmlUserPassword>***"},
        {"<CmlUserPassword><![CDATA[mer</CmlUserPassword>", "<CmlUserPassword>***"},
        {"<CmlUserPassword type=\"mer", "<CmlUserPassword***"},
        // Nothing to mask.
        {"<CmlUserPassword/><CmlNom>A</CmlNom>", "<CmlUserPassword/><CmlNom>A</CmlNom>"},
        {"<CmlUserPasswordHint>indice</CmlUserPasswordHint>", "<CmlUserPasswordHint>indice</CmlUserPasswordHint>"},
        {"rien à cacher", "rien à cacher"},
    };
    for (const auto& c : cas) EXPECT_EQ(MasquerSecrets(QString::fromUtf8(c.texte)).toStdString(), c.attendu) << c.texte;
}

// The cut comes after the masking, wherever the password lies around it: no part of the password
// is left, and the text cut stays as it is when the line it goes into is masked again.
TEST_F(LogSecretsTest, ACutNeverLeavesPartOfAPassword) {
    constexpr qsizetype kCoupe = 300;
    const char* formes[] = {
        // The password is made of "K" alone: the program's own query, and what the web may send.
        "?CmlIdQD=00000001&CmlNom=Martin&CmlUserPassword=K%2BK%20K&CmlTel1=0102",
        "?CmlIdQD=00000001&CmlUserPassword=K K\"K<K&CmlTel1=0102",
        "<w:CmlUserPassword type=\"s\"><![CDATA[K<K]]></w:CmlUserPassword><CmlNom>A</CmlNom>",
    };
    for (const char* forme : formes) {
        const QString f = QString::fromUtf8(forme);
        for (qsizetype debut = kCoupe - f.size() - 5; debut <= kCoupe + 5; ++debut) {
            const QString texte = QString(debut, QLatin1Char('x')) + f + QString(40, QLatin1Char('y'));
            const QString coupe = MasquerEtCouper(texte, kCoupe);
            EXPECT_FALSE(coupe.contains(QLatin1Char('K'))) << forme << " at " << debut << ": " << coupe.toStdString();
            EXPECT_TRUE(coupe.endsWith(QStringLiteral(" characters]"))) << forme << " at " << debut;
            EXPECT_LE(coupe.indexOf(QStringLiteral("... [")), kCoupe) << forme << " at " << debut;
            EXPECT_EQ(MasquerSecrets(coupe).toStdString(), coupe.toStdString()) << forme << " at " << debut;
        }
    }
}

// The log, the incident lists, the framed report and the debug list all get the text masked.
TEST_F(LogSecretsTest, NoListGetsThePassword) {
    const QString texte = QStringLiteral("Err: <w:CmlUserPassword><![CDATA[mer<2024]]></w:CmlUserPassword>");
    TraceLog(-1, -1, -1, texte, true);
    TraceLogEncadre(-1, -1, -1, texte, QStringLiteral("="), true);
    TraceDebugEcran(texte);
    QStringList textes = lignesLog() + Listes().ListeDebug.lines();
    for (int z = 0; z < Listes().nbListesIncidents(); ++z) textes += Listes().incidents(z).lines();
    EXPECT_EQ(textes.filter(QStringLiteral("<w:CmlUserPassword>***</w:CmlUserPassword>")).size(), 5)
        << textes.join('\n').toStdString();
    EXPECT_TRUE(textes.filter(QStringLiteral("2024")).isEmpty()) << textes.join('\n').toStdString();
}

}  // namespace
