#pragma once
// The options window's text boxes whose text goes into an 8-bit file or datagram, and the word
// the user gets when a box refuses what was typed or pasted.
class QLineEdit;
class QString;

// Tells, beside the box, why what was typed or pasted was refused: a tip, never a modal box (the
// refusal comes from inside the box's own key handler).
void DireSaisieRefusee(QLineEdit* boite, const QString& pourquoi);

// The box takes no character the code page has no byte for (written, it would come back as "?"),
// and no more than longueurMax characters when one is given; a refusal is told beside the box.
void LimiterAuCp1252(QLineEdit* boite, int longueurMax = 0);
