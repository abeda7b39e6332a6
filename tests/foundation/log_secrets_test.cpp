#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/log_secrets.h"
#include "foundation/trace_log.h"
#include "platform/http_client.h"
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
        // Nested in itself: to the end tag of the outer one.
        {"<CmlUserPassword><CmlUserPassword>x</CmlUserPassword>y</CmlUserPassword><CmlNom>A</CmlNom>",
         "<CmlUserPassword>***</CmlUserPassword><CmlNom>A</CmlNom>"},
        {"<CmlUserPassword><w:cmluserpassword a='>'/>y</CmlUserPassword>z", "<CmlUserPassword>***</CmlUserPassword>z"},
        {"<CmlUserPassword><CmlUserPassword>x</CmlUserPassword>y", "<CmlUserPassword>***"},
        // The query percent-encoded inside another value, once or twice, in either case: to the
        // "&" of its level or of the level around, or to the end of the value around.
        {"ReturnUrl=%2FCompte%3FCmlNom%3DA%26CmlUserPassword%3Dmer%25202024%26CmlTel1%3D2&lang=fr",
         "ReturnUrl=%2FCompte%3FCmlNom%3DA%26CmlUserPassword%3D***%26CmlTel1%3D2&lang=fr"},
        {"ReturnUrl=%2f%3fcmluserpassword%3dmer%2b1%26x%3d1", "ReturnUrl=%2f%3fcmluserpassword%3d***%26x%3d1"},
        {"u=%252F%253FCmlUserPassword%253Dmer%252526x%2526CmlTel1%253D2",
         "u=%252F%253FCmlUserPassword%253D***%2526CmlTel1%253D2"},
        {"u=%253FCmlUserPassword%253Dmer%26v%3D2", "u=%253FCmlUserPassword%253D***%26v%3D2"},
        {"<a href=\"/login?ReturnUrl=%3FCmlUserPassword%3Dmer\">Connexion</a>",
         "<a href=\"/login?ReturnUrl=%3FCmlUserPassword%3D***\">Connexion</a>"},
        {"Location: /login?ReturnUrl=%3FCmlUserPassword%3Dmer\r\nServer: IIS",
         "Location: /login?ReturnUrl=%3FCmlUserPassword%3D***\r\nServer: IIS"},
        {"ReturnUrl=%3FCmlUserPassword%3Dmer%2024", "ReturnUrl=%3FCmlUserPassword%3D***"},
        // A query quoted in a page, its "&" escaped.
        {"<a href=\"/x?CmlUserPassword=mer&amp;CmlNom=A\">", "<a href=\"/x?CmlUserPassword=***&amp;CmlNom=A\">"},
        // The element escaped in a page, once or twice: as an element, at its own level.
        {"&lt;CmlUserPassword&gt;mer 2024&lt;/CmlUserPassword&gt;&lt;CmlNom&gt;A&lt;/CmlNom&gt;",
         "&lt;CmlUserPassword&gt;***&lt;/CmlUserPassword&gt;&lt;CmlNom&gt;A&lt;/CmlNom&gt;"},
        {"&lt;w:CmlUserPassword type=&quot;s&quot;&gt;m&amp;lt;r&lt;/w:cmluserpassword &gt;x",
         "&lt;w:CmlUserPassword type=&quot;s&quot;&gt;***&lt;/w:cmluserpassword &gt;x"},
        {"&amp;lt;CmlUserPassword&amp;gt;a&lt;/CmlUserPassword&gt;b&amp;lt;/CmlUserPassword&amp;gt;x",
         "&amp;lt;CmlUserPassword&amp;gt;***&amp;lt;/CmlUserPassword&amp;gt;x"},
        {"&lt;CmlUserPassword&gt;&lt;CmlUserPassword&gt;x&lt;/CmlUserPassword&gt;y&lt;/CmlUserPassword&gt;z",
         "&lt;CmlUserPassword&gt;***&lt;/CmlUserPassword&gt;z"},
        {"&lt;CmlUserPassword&gt;mer 2024", "&lt;CmlUserPassword&gt;***"},
        // A form's field named by the key, whatever the quotes, the order, the attributes between,
        // the case or the naming container; an address before it is masked on its own.
        {"<input type=\"password\" name=\"CmlUserPassword\" value=\"mer 2024\" /><input name=\"CmlNom\" value=\"A\">",
         "<input type=\"password\" name=\"CmlUserPassword\" value=\"***\" /><input name=\"CmlNom\" value=\"A\">"},
        {"<input name='CmlUserPassword' value='mer\"2024'>x", "<input name='CmlUserPassword' value='***'>x"},
        {"<input value=\"mer\" id=\"pw\" name=\"ctl00$Main$CmlUserPassword\">x",
         "<input value=\"***\" id=\"pw\" name=\"ctl00$Main$CmlUserPassword\">x"},
        {"<INPUT NAME = \"cmluserpassword\" class=\"a>b\" VALUE=mer>suite",
         "<INPUT NAME = \"cmluserpassword\" class=\"a>b\" VALUE=***>suite"},
        {"<a href=\"?CmlUserPassword=K&CmlNom=A\" name=\"CmlUserPassword\" value=\"y\">",
         "<a href=\"?CmlUserPassword=***&CmlNom=A\" name=\"CmlUserPassword\" value=\"***\">"},
        {"<input name=\"CmlUserPassword\" value=\"mer 2024", "<input name=\"CmlUserPassword\" value=\"***"},
        // JSON, its quotes escaped inside the value, or the whole quoted in a JSON string.
        {"{\"CmlNom\":\"A\",\"CmlUserPassword\":\"mer \\\"2024\\\"\",\"CmlTel1\":\"2\"}",
         "{\"CmlNom\":\"A\",\"CmlUserPassword\":\"***\",\"CmlTel1\":\"2\"}"},
        {"{ \"cmlUSERpassword\" :\n \"mer\\\\\" , \"x\": 1}", "{ \"cmlUSERpassword\" :\n \"***\" , \"x\": 1}"},
        {"{\"erreur\":\"{\\\"CmlUserPassword\\\":\\\"mer \\\\\\\"2024\\\\\\\"\\\",\\\"CmlNom\\\":\\\"A\\\"}\"}",
         "{\"erreur\":\"{\\\"CmlUserPassword\\\":\\\"***\\\",\\\"CmlNom\\\":\\\"A\\\"}\"}"},
        {"{\"CmlUserPassword\": 1234, \"CmlNom\": \"A\"}", "{\"CmlUserPassword\": ***, \"CmlNom\": \"A\"}"},
        {"{'CmlUserPassword': 'mer'}", "{'CmlUserPassword': '***'}"},
        {"{\"CmlUserPassword\":\"mer 2024", "{\"CmlUserPassword\":\"***"},
        // "key: value" and "key = value": to the end of the line, an end tag or the next field.
        {"CmlUserPassword: mer 2024\r\nCmlNom: A", "CmlUserPassword: ***\r\nCmlNom: A"},
        {"CmlUserPassword = mer 2024; CmlNom = A", "CmlUserPassword = ***; CmlNom = A"},
        {"CmlUserPassword : mer 2024 & CmlNom : A", "CmlUserPassword : *** & CmlNom : A"},
        {"<p>cmluserpassword : mer 2024</p><p>suite</p>", "<p>cmluserpassword : ***</p><p>suite</p>"},
        {"CmlUserPassword = \"mer, 2024\" ; CmlNom = A", "CmlUserPassword = \"***\" ; CmlNom = A"},
        {"CmlUserPassword:mer, 2024", "CmlUserPassword:***"},
        // No end: masked to the end of the text.
        {"<CmlUserPassword>mer<CmlNom>A</CmlNom>", "<CmlUserPassword>***"},
        {"<CmlUserPassword><![CDATA[mer</CmlUserPassword>", "<CmlUserPassword>***"},
        {"<CmlUserPassword type=\"mer", "<CmlUserPassword***"},
        {"<CmlUserPassword = \"mer\">x", "<CmlUserPassword***"},
        // Nothing to mask.
        {"<CmlUserPassword/><CmlNom>A</CmlNom>", "<CmlUserPassword/><CmlNom>A</CmlNom>"},
        {"<CmlUserPasswordHint>indice</CmlUserPasswordHint>", "<CmlUserPasswordHint>indice</CmlUserPasswordHint>"},
        {"&lt;CmlUserPasswordHint&gt;indice&lt;/CmlUserPasswordHint&gt;&lt;CmlUserPassword/&gt;",
         "&lt;CmlUserPasswordHint&gt;indice&lt;/CmlUserPasswordHint&gt;&lt;CmlUserPassword/&gt;"},
        {"<input name=\"CmlUserPasswordHint\" value=\"indice\"><input name=\"CmlNom\" value=\"CmlUserPassword\">",
         "<input name=\"CmlUserPasswordHint\" value=\"indice\"><input name=\"CmlNom\" value=\"CmlUserPassword\">"},
        {"{\"CmlUserPasswordHint\":\"indice\",\"champ\":\"CmlUserPassword\"}",
         "{\"CmlUserPasswordHint\":\"indice\",\"champ\":\"CmlUserPassword\"}"},
        {"CmlUserPasswordHint: indice, CmlUserPassword%3Fx, CmlUserPassword est requis",
         "CmlUserPasswordHint: indice, CmlUserPassword%3Fx, CmlUserPassword est requis"},
        {"rien à cacher", "rien à cacher"},
    };
    for (const auto& c : cas) EXPECT_EQ(MasquerSecrets(QString::fromUtf8(c.texte)).toStdString(), c.attendu) << c.texte;
}

// An address's user info, shown in a box or written to the log, in every form an address may take,
// parsed or not: "***" in its place, the host kept; an "@" of the path or the query left alone.
TEST_F(LogSecretsTest, AnAddressNeverShowsItsUserInfo) {
    const struct {
        const char* texte;
        const char* attendu;
    } cas[] = {
        {"http://user:password@host:8080/", "http://***@host:8080/"},
        {"https://user@host/Client", "https://***@host/Client"},
        {"http://user:@host/", "http://***@host/"},
        {"HTTP://USER:PW@HOST/", "HTTP://***@HOST/"},
        {"http://us%40er:p%3Ass%2F@host/", "http://***@host/"},
        // Not parseable: a blank, an open "[", a "/", "?" or "#" of the password, an "@" of the user.
        {"http://us er:pa ss@host/", "http://***@host/"},
        {"http://user:pass@[bad/Client/CreateXML", "http://***@[bad/Client/CreateXML"},
        {"http://user:pa/ss@host/Client", "http://***@host/Client"},
        {"http://user:pa?ss@host/", "http://***@host/"},
        {"http://user:pa#ss@host/", "http://***@host/"},
        {"http://user:p/a@s@host/x?mail=a@b", "http://***@host/x?mail=a@b"},
        {"http://user:p/a@h:x/b@host/x", "http://***@host/x"},
        {"http://u@x:p@host/", "http://***@host/"},
        // IPv6 hosts.
        {"http://user:pw@[::1]:8080/a@b", "http://***@[::1]:8080/a@b"},
        {"http://[::1]:8080/a@b", "http://[::1]:8080/a@b"},
        // An "@" of the path, the query or the fragment is no user info.
        {"http://host/a@b?mail=x@y#z@w", "http://host/a@b?mail=x@y#z@w"},
        {"http://host:8080/users/a@b", "http://host:8080/users/a@b"},
        {"http://host?mail=x@y", "http://host?mail=x@y"},
        {"mailto:a@b.fr file:///home/a@b", "mailto:a@b.fr file:///home/a@b"},
        // Nor an "@" of another line after an address that does not parse.
        {"http://host:abc/\r\nfrom a@b", "http://host:abc/\r\nfrom a@b"},
        // As lines quote them: an error's cause with its query, two in a line, escaped in JSON, in
        // the Windows form, already masked.
        {"Err: -2147418113 (Adresse invalide: http://user:pw@h/Client/CreateXML?CltNom=a@b)  Source:X:10",
         "Err: -2147418113 (Adresse invalide: http://***@h/Client/CreateXML?CltNom=a@b)  Source:X:10"},
        {"from http://a:b@h1/ to https://c:d@h2:444/x", "from http://***@h1/ to https://***@h2:444/x"},
        {"{\"url\":\"http:\\/\\/user:pw@host\\/x\"}", "{\"url\":\"http:\\/\\/***@host\\/x\"}"},
        {"http:\\\\user:pw@host\\x", "http:\\\\***@host\\x"},
        {"http://***@host/", "http://***@host/"},
        // However many slashes a browser's scheme is written with, none included, and an address
        // that opens with "//" (a redirect's Location).
        {"http:///user:pw@127.0.0.1:81/", "http:///***@127.0.0.1:81/"},
        {"http:/user:pw@127.0.0.1:81/", "http:/***@127.0.0.1:81/"},
        {"http:user:pw@127.0.0.1:81/", "http:***@127.0.0.1:81/"},
        {R"(https:\\\user:pw@host/)", R"(https:\\\***@host/)"},
        {R"(Ws:\user:pw@host)", R"(Ws:\***@host)"},
        {"//user:pw@127.0.0.1:99999/x", "//***@127.0.0.1:99999/x"},
        {"Redirection vers une adresse invalide: //user:pw@h/x", "Redirection vers une adresse invalide: //***@h/x"},
        {"{\"Location\":\"\\/\\/user:pw@h\\/x\"}", "{\"Location\":\"\\/\\/***@h\\/x\"}"},
        {"file:////user:pw@h/x", "file:////***@h/x"},
        // A port after the host: the credentials go to that host, as the address names it.
        {"http://user:2024/pw@host/", "http://user:2024/pw@host/"},
        // No address: a scheme no browser reads without "//", a path, a word before "//".
        {"mailto:a@b.fr news:a@b http:a", "mailto:a@b.fr news:a@b http:a"},
        {"C:\\Users\\a@b http://h/a//b@c x//y@z", "C:\\Users\\a@b http://h/a//b@c x//y@z"},
        {"xhttp:a@b", "xhttp:a@b"},
    };
    for (const auto& c : cas) {
        const QString texte = QString::fromUtf8(c.texte);
        EXPECT_EQ(AdresseAffichable(texte).toStdString(), c.attendu) << c.texte;
        EXPECT_EQ(MasquerSecrets(texte).toStdString(), c.attendu) << c.texte;
        EXPECT_EQ(MasquerSecrets(QString::fromUtf8(c.attendu)).toStdString(), c.attendu) << c.texte;
    }
    // With a declared key in the same line, both are masked.
    EXPECT_EQ(MasquerSecrets(QStringLiteral("http://u:p@h/Commercial/CreateXML?CmlUserPassword=x&CmlNom=A")),
              QStringLiteral("http://***@h/Commercial/CreateXML?CmlUserPassword=***&CmlNom=A"));
}

// Every spelling of an address a browser or RFC 3986 reads user info from, in a box's text or a log
// line: the password ("Zq9") never shows, and the text masked reads again as it stands.
TEST_F(LogSecretsTest, NoSpellingOfAnAddressShowsItsPassword) {
    QStringList ouvertures;
    for (const char* schema : {"http:", "HTTPS:", "ftp:", "ws:"})
        for (const char* barres : {"", "/", "//", "///", "////", "\\", "\\\\", "\\/", "\\/\\/", "/\\"})
            ouvertures << QString::fromLatin1(schema) + QString::fromLatin1(barres);
    for (const char* avant : {"", " ", "\"", "(", "=", "> "})
        for (const char* barres : {"//", "\\\\", "///"})
            ouvertures << QString::fromLatin1(avant) + QString::fromLatin1(barres);
    const char* identifiants[] = {"user:Zq9",  "us er:Zq9", "user:Z/q9", "user:Zq9?x",
                                  "user:Z#q9", "u@x:Zq9",   "Zq9",       "user:Z\\q9"};
    const char* hotes[] = {"127.0.0.1:8080", "h", "[::1]:81", "127.0.0.1:99999", "h:"};
    const char* suites[] = {"", "/x", "?a=b@c", "\\x", "/Client/CreateXML?CltNom=a@b"};
    int n = 0;
    for (const QString& o : ouvertures)
        for (const char* i : identifiants)
            for (const char* h : hotes)
                for (const char* s : suites) {
                    const QString adresse =
                        o + QString::fromLatin1(i) + QLatin1Char('@') + QString::fromLatin1(h) + QString::fromLatin1(s);
                    for (const QString& texte : {adresse, QStringLiteral("Adresse Web non accessible: ") + adresse,
                                                 QStringLiteral("Err: 1 (Adresse invalide: ") + adresse +
                                                     QStringLiteral(")  Source:X:10\r\nsuite")}) {
                        ++n;
                        const QString boite = AdresseAffichable(texte), ligne = MasquerSecrets(texte);
                        EXPECT_FALSE(boite.contains(QStringLiteral("Zq9"))) << boite.toStdString();
                        EXPECT_FALSE(ligne.contains(QStringLiteral("Zq9"))) << ligne.toStdString();
                        EXPECT_TRUE(ligne.contains(QLatin1String(h))) << ligne.toStdString();
                        EXPECT_EQ(AdresseAffichable(boite), boite);
                        EXPECT_EQ(MasquerSecrets(ligne), ligne);
                    }
                }
    EXPECT_GT(n, 10000);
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
        "<CmlUserPassword><CmlUserPassword>K</CmlUserPassword>K</CmlUserPassword><CmlNom>A</CmlNom>",
        "?ReturnUrl=%2F%3FCmlUserPassword%3DK%252BK%26CmlTel1%3D2&lang=fr",
        "&lt;CmlUserPassword&gt;K K&lt;/CmlUserPassword&gt;&lt;CmlNom&gt;A&lt;/CmlNom&gt;",
        "<input name=\"CmlUserPassword\" id=\"p\" value=\"K K\"><input name=\"CmlNom\">",
        "{\"CmlUserPassword\" : \"K\\\"K\",\"CmlNom\":\"A\"}",
        "CmlUserPassword: K K\nCmlNom: A",
        "CmlUserPassword = \"K, K\"; CmlNom = A",
        // An address's user info.
        "Adresse invalide: http://K:K K/K@hote:81/Client/CreateXML?CltNom=A",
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
