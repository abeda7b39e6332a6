#include "platform/dialogs.h"

#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

// A short question under the program's caption: the box is as wide as its title in the bold face
// title bars use, whatever its buttons and text, so the caption is not cut.
TEST(MessageBoxTitle, TheBoxIsAsWideAsItsTitle) {
    struct Cas {
        const char* titre;
        QMessageBox::StandardButtons boutons;
    };
    const Cas cas[] = {
        {"Err: Ondrune: Tools Kirvo - 2026.1213.1802", QMessageBox::Yes | QMessageBox::No},
        {"Err: Ondrune: Tools Kirvo - 2026.1213.1802", QMessageBox::Ok},
        {"Options: Ondrune: Tools Kirvo - 2026.1213.1802 (Base Nord, station Ondrune Nord 1)", QMessageBox::Ok},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.titre);
        QMessageBox boite;
        boite.setWindowTitle(QString::fromUtf8(c.titre));
        boite.setText(QStringLiteral("Voulez-vous quitter le programme ?"));
        boite.setIcon(QMessageBox::Question);
        boite.setStandardButtons(c.boutons);
        LargeurPourTitre(boite);
        boite.layout()->activate();
        QFont gras = boite.font();
        gras.setBold(true);
        EXPECT_GT(boite.layout()->totalMinimumSize().width(),
                  QFontMetrics(gras).horizontalAdvance(boite.windowTitle()) + 60);
    }
}

}  // namespace
