#pragma once
// Secret values (a salesperson's password on the web service) travel in request queries and
// answers, and a query can end up in a text the program writes: the address in an HTTP client's
// error, an answer's content in a reader's error, a web value. Every log line, incident line and
// debug line goes through MasquerSecrets, which writes "***" in place of the value of each
// declared key, in one pass over the text:
//     "...&CmlUserPassword=abc%2B1&CmlTel1=..."  -> "...&CmlUserPassword=***&CmlTel1=..."
//     "<w:CmlUserPassword type=\"s\"><![CDATA[a<b]]></w:CmlUserPassword>"
//                                                -> "<w:CmlUserPassword type=\"s\">***</w:CmlUserPassword>"
// A query value runs to the next pair ("&", a key, "="; the "&" may be written "&amp;"): the
// program's own queries are percent-encoded, so that is where their values end; in a decoded one a
// blank, a quote, a tag or a line may be part of the value, and the mask goes on over them (to the
// end of the text when no pair follows). The program therefore logs its queries encoded, never
// decoded. An element's content is masked whatever its attributes or prefix, over CDATA sections,
// comments and elements of the same name nested in it, up to its end tag, or to the end of the
// text when it has none; its attributes too when they name a key or its start tag has no end.
// What a web page or an error may quote is masked as well, each to where its own syntax ends it:
//     "ReturnUrl=%2F%3FCmlUserPassword%3Dabc%26CmlTel1%3D2"  (once or twice encoded: "%253D")
//                                                -> "ReturnUrl=%2F%3FCmlUserPassword%3D***%26CmlTel1%3D2"
//     "&lt;CmlUserPassword&gt;abc&lt;/CmlUserPassword&gt;"  (an element escaped, once or more)
//     "<input name=\"CmlUserPassword\" value=\"abc\">"     (a form's field, its value attribute)
//     "{\"CmlUserPassword\": \"a\\\"b\"}"                  (a JSON member, its string to its closing quote)
//     "CmlUserPassword: abc" and "CmlUserPassword = abc" (to the end of the line, an end tag or the
//                                                 next field: ",", ";" or "&", a name and ":" or "=")
// Keys and names are compared without regard to case; "CmlUserPasswordHint" is another name. The
// families declare their keys when they are built.
// An address's user info is a secret too, whatever the keys: "http://user:pw@host/" is written
// "http://***@host/", the host left to name the server (AdresseAffichable, which the boxes use).
#include <QString>
#include <QStringList>

void DeclarerCleSecrete(const QString& cle);
QStringList ClesSecretes();
QString MasquerSecrets(const QString& texte);
// The text masked, then, when longer than longueur characters, its start with the length of the
// whole ("... [20306 characters]"). The cut is made before a masked form rather than inside it, so
// that the text stays as it is when the line it goes into is masked again.
QString MasquerEtCouper(const QString& texte, qsizetype longueur);
