#include "options/text_boxes.h"

#include "platform/cp1252.h"

#include <QLineEdit>
#include <QString>
#include <QToolTip>
#include <QValidator>

#include <utility>

namespace {

// Refuses a text holding a character the code page cannot write, and keeps the first one met
// for the word to the user.
class ValidateurCp1252 : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& texte, int&) const override {
        for (QChar c : texte)
            if (!IsCp1252(c)) {
                refuse_ = c;
                return Invalid;
            }
        return Acceptable;
    }
    // The character last refused, then forgotten.
    QChar prendreRefus() const { return std::exchange(refuse_, QChar()); }

private:
    mutable QChar refuse_;
};

}  // namespace

void DireSaisieRefusee(QLineEdit* boite, const QString& pourquoi) {
    QToolTip::showText(boite->mapToGlobal(QPoint(0, boite->height())), pourquoi, boite);
}

void LimiterAuCp1252(QLineEdit* boite, int longueurMax) {
    if (longueurMax > 0) boite->setMaxLength(longueurMax);
    auto* validateur = new ValidateurCp1252(boite);
    boite->setValidator(validateur);
    QObject::connect(boite, &QLineEdit::inputRejected, boite, [boite, validateur] {
        if (const QChar c = validateur->prendreRefus(); !c.isNull())
            // A box that hides what it holds (a password) does not show the character either.
            DireSaisieRefusee(boite, QStringLiteral("Caractère refusé : ") +
                                         (boite->echoMode() == QLineEdit::Normal
                                              ? QStringLiteral("« ") + c + QStringLiteral(" » n'existe")
                                              : QStringLiteral("il n'existe")) +
                                         QStringLiteral(" pas dans le jeu de caractères Windows-1252 des fichiers et "
                                                        "des messages du programme."));
        else
            DireSaisieRefusee(boite, QStringLiteral("Texte limité à ") + QString::number(boite->maxLength()) +
                                         QStringLiteral(" caractères : la suite n'a pas été prise."));
    });
}
