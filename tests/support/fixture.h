#pragma once
// Every test starts from a fresh program state: fake clock, empty lists, flags down.
#include "platform/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

class KirvoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Lines of the holding list and of the log list, in order.
    QStringList lignesLog() const;
    FakeClock horloge;
    QTemporaryDir tmp;
};

// Writes a file whole, creating its folders.
void EcrireFichierTest(const QString& chemin, const QByteArray& contenu);
// A file's bytes, or "<absent>" when it cannot be read.
QByteArray LireFichierTest(const QString& chemin);
// An answer of the web service kept in tests/support/reponses/ (odd bytes no test writes inline).
QString ReponseDeTest(const QString& nom);

// A file-size limit on the whole process while it lives (SIGXFSZ ignored): a write past it fails
// with "file too large", the way a full disk fails it.
class LimiteTailleFichier {
public:
    explicit LimiteTailleFichier(rlim_t octets);
    ~LimiteTailleFichier();
    LimiteTailleFichier(const LimiteTailleFichier&) = delete;
    LimiteTailleFichier& operator=(const LimiteTailleFichier&) = delete;

private:
    rlimit avant_{};
    void (*ancien_)(int) = nullptr;
};

// Puts back every global the lower layers own to its start-of-run value.
void ReinitialiserEtatProgramme();
