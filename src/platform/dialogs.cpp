/*
 * Holds the real dialogs behind DialogProvider. Message boxes decode the style bits (buttons in
 * the low three, icon in 0x70, default button in 256/512) and turn the clicked toolkit button back
 * into an Mb answer. The file and folder pickers use the toolkit's dialog with a proxy that
 * rewrites its list in the program's locale. A global pointer picks the provider, and SetDialogues
 * swaps it. Without a QApplication, each method returns a default answer and shows nothing.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

// The file list's sizes and dates in the program's locale: the list itself writes them in the
// machine's. A folder's type is written as the desktop's type names of the files are ("document
// texte brut"): the toolkit's own word has no French translation.
class ListeFichiersLocale : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Only display text in columns 1 to 3 is rewritten, and only when the source is a
    // QFileSystemModel; every other index and role passes through unchanged. A folder keeps the
    // source's own size text, and a file keeps its own type text.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* fichiers = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (fichiers && role == Qt::DisplayRole && index.column() >= 1 && index.column() <= 3) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == 3) return QLocale().toString(fichiers->lastModified(source), QLocale::ShortFormat);
            if (index.column() == 1 && !fichiers->isDir(source))
                return QLocale().formattedDataSize(fichiers->size(source));
            if (index.column() == 2 && fichiers->isDir(source)) return QStringLiteral("dossier");
        }
        return QIdentityProxyModel::data(index, role);
    }
};

class RealDialogs : public DialogProvider {
public:
    // The low three bits pick the button set, bits 0x70 pick the icon, and DefaultButton2/3 pick
    // the default button. Any unknown value falls back to OK alone with no icon.
    int msgBox(const QString& prompt, int style, const QString& title) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Mb::ReponseParDefaut(style);
        QMessageBox box;
        box.setWindowTitle(title);
        box.setText(prompt);
        switch (style & 0x70) {
            case Mb::Critical:
                box.setIcon(QMessageBox::Critical);
                break;
            case Mb::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case Mb::Exclamation:
                box.setIcon(QMessageBox::Warning);
                break;
            case Mb::Information:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
        }
        // Each pair links a toolkit button to its Mb answer, in display order. That order is what
        // the default-button index and the fallback answer count on.
        QList<QPair<QMessageBox::StandardButton, int>> buttons;
        switch (style & 0x7) {
            case Mb::OKCancel:
                buttons = {{QMessageBox::Ok, Mb::OK}, {QMessageBox::Cancel, Mb::Cancel}};
                break;
            case Mb::AbortRetryIgnore:
                buttons = {{QMessageBox::Abort, Mb::Abort},
                           {QMessageBox::Retry, Mb::Retry},
                           {QMessageBox::Ignore, Mb::Ignore}};
                break;
            case Mb::YesNoCancel:
                buttons = {{QMessageBox::Yes, Mb::Yes}, {QMessageBox::No, Mb::No}, {QMessageBox::Cancel, Mb::Cancel}};
                break;
            case Mb::YesNo:
                buttons = {{QMessageBox::Yes, Mb::Yes}, {QMessageBox::No, Mb::No}};
                break;
            case Mb::RetryCancel:
                buttons = {{QMessageBox::Retry, Mb::Retry}, {QMessageBox::Cancel, Mb::Cancel}};
                break;
            default:
                buttons = {{QMessageBox::Ok, Mb::OK}};
                break;
        }
        QMessageBox::StandardButtons set;
        for (auto& b : buttons) set |= b.first;
        box.setStandardButtons(set);
        // DefaultButton3 is tested first, so a style with both bits set picks the third button.
        // With YesNo plus DefaultButton3, def is 2, which is not below the size of 2, so no
        // default is set and the toolkit chooses one.
        int def = (style & Mb::DefaultButton3) ? 2 : (style & Mb::DefaultButton2) ? 1 : 0;
        if (def < buttons.size()) box.setDefaultButton(buttons[def].first);
        LargeurPourTitre(box);
        // exec returns the StandardButton that was clicked, and it is matched against each pair's
        // first member.
        const int r = box.exec();
        for (auto& b : buttons)
            if (b.first == r) return b.second;
        // Closed with Escape or the title bar: Cancel where there is one, else the first answer.
        for (auto& b : buttons)
            if (b.second == Mb::Cancel) return Mb::Cancel;
        return buttons.front().second;
    }
    bool inputBox(const QString& prompt, const QString& title, QString& value) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
        bool ok = false;
        // The current value is the dialog's starting text; the caller's value is overwritten only
        // when the dialog is accepted.
        QString v = QInputDialog::getText(nullptr, title, prompt, QLineEdit::Normal, value, &ok);
        if (ok) value = v;
        return ok;
    }
    QString pickFolder(const QString& title, const QString& start) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
        QFileDialog d(nullptr, title, start);
        DialogueFichiersLocal(d);
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly);
        // Both a cancelled dialog and an accepted one with no selection give an empty string,
        // which callers read as cancelled.
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().constFirst()
                                                                             : QString();
    }
    QString pickOpenFile(const QString& title, const QString& dir, const QString& filter) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
        QFileDialog d(nullptr, title, dir, filter);
        DialogueFichiersLocal(d);
        d.setFileMode(QFileDialog::ExistingFile);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().constFirst()
                                                                             : QString();
    }
};

RealDialogs g_real;
// This starts on the static real provider; a provider installed later is not owned here.
DialogProvider* g_dialogs = &g_real;

}  // namespace

// This returns the answer of each set's first button. Low bits 6 and 7, which match no set, give
// OK just as OKOnly does.
int Mb::ReponseParDefaut(int style) {
    switch (style & 0x7) {
        case OKCancel:
            return OK;
        case AbortRetryIgnore:
            return Abort;
        case YesNoCancel:
        case YesNo:
            return Yes;
        case RetryCancel:
            return Retry;
        default:
            return OK;
    }
}

void LargeurPourTitre(QMessageBox& boite) {
    auto* grille = qobject_cast<QGridLayout*>(boite.layout());
    if (!grille || boite.windowTitle().isEmpty()) return;
    // Title bars draw their text in a bold face, beside an icon and three buttons about as wide as
    // the bar is high; the box's own measure of its title counts far less.
    QFont gras = boite.font();
    gras.setBold(true);
    // The bar height is at least 16 px. For example, a 200 px bold title with a 24 px bar gives a
    // spacer 200 + 5×24 = 320 px wide.
    const int barre = std::max(boite.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &boite), 16);
    const int largeur = QFontMetrics(gras).horizontalAdvance(boite.windowTitle()) + 5 * barre;
    // The spacer sits in a new row spanning every column. Its Minimum policy stops the layout from
    // making the box narrower than largeur.
    grille->addItem(new QSpacerItem(largeur, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grille->rowCount(), 0, 1,
                    grille->columnCount());
}

DialogProvider& Dialogues() { return *g_dialogs; }
// The pointer is stored, not owned, so an installed provider must outlive its use.
void SetDialogues(DialogProvider* provider) { g_dialogs = provider ? provider : &g_real; }

void DialogueFichiersLocal(QFileDialog& dialogue) {
    // The desktop's own dialog would speak the desktop's language.
    dialogue.setOption(QFileDialog::DontUseNativeDialog);
    // Native dialogs must be turned off first, because the proxy only takes effect on the
    // toolkit's own dialog. The proxy is parented to the dialog and is destroyed with it.
    dialogue.setProxyModel(new ListeFichiersLocale(&dialogue));
}
